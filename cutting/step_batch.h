// A batch of steps, of one motion or of several, for the runs that draw
// nothing per step. The stepping keeps each step's inputs and whether it
// follows the stamp before, in step order; the pool then, in three phases,
// prepares the steps' stamps (runs of steps per worker), cuts them (the
// rows the batch spans are cut into bands of about equal work; a worker
// takes one band at a time and applies to it, in step order, every step
// that reaches it) and merges each step's results from its bands' records
// (runs of steps per worker); the run loop takes them step by step in step
// order.
//
// Invariants: every cell sees the same steps in the same order as in a
// stamp after stamp run, and each step's results are merged from its
// bands in band (row) order with the volumes added row by row, so the
// results do not depend on the number of workers nor on which worker took
// which band. What the batch cut can be undone from a copy of the cells
// its footprints cover, which each band keeps before it is cut.
#pragma once

#include <cstdint>

#include "core/geometry_types.h"

// The steps per batch: cut_thread_tables.step_batch (0: a stamp per step,
// no batch) times the run's step_batch_growth.
int32_t step_batch_size();
// The batches of the next run start at the set size again.
void forget_step_batch_growth();
// 1 when the steps of the coming motion in `run_mode` may be batched: a
// run that draws nothing per step, a pool of two stripes or more (any pool
// with its shortcuts off), a grid, a general tool (not a Kegaki
// tool nor a radius mill), no marks that would follow every cut (the
// radius offset's PENKI) and no ARBOR CHECK OUTPUT, whose required
// lengths the next step's reach depends on.
int step_batch_applies(int run_mode);

// Starts an empty batch.
void begin_step_batch();
// Adds the step now in stamp_inputs (set_stamp_step) with its displacement
// and resets the stamp's results; its stamp is prepared when the batch is
// cut.
void add_batch_step(double dx, double dy, double dz);
int32_t batch_step_count();
// The steps of a straight motion: its start and end, its step count n and
// its step per step index (mm on x, y, z).
struct BatchLine {
  Vec3 start, end, line_step;
  int32_t n = 1;
};
// The control point of step i (1..n) of a straight motion: start + i *
// line_step on each axis, the last step exactly at the end.
Vec3 batch_line_point(const BatchLine& line, int32_t i);
// Adds steps first .. first + count - 1 of the straight motion `line` at
// once, with the displacement (dx, dy, dz) of each; the stamp inputs of the
// step (set_stamp_step) and its stamp's order (follow_previous_stamp) are
// laid out by the pool when the batch is cut. Leaves the last stamp and
// the stamp's results as the steps added one by one would.
void add_batch_line_steps(const BatchLine& line, int32_t first, int32_t count, double dx, double dy, double dz);
// The previous point and the control point of step k of the batch whose
// results are taken.
void batch_step_points(int32_t k, Vec3& previous, Vec3& point);
// A new motion's steps follow: the stamp inputs but the step's own (set by
// set_stamp_step) are those the next added step finds.
void begin_batch_motion();
// Prepares every step's stamp, keeps a copy of the cells the batch's
// footprints cover and cuts them, on the pool when `allow_pool` and the
// steps are enough to pay for its wake-ups. kStampDone, or kStampStripeFailed with
// the grid and the last stamp put back as they were before the batch.
int cut_step_batch(int allow_pool);
// Hands the batch now filled to the pool and returns at once, so that the
// stepping fills the other batch meanwhile; nothing else may use the pool
// or the grid until finish_launched_step_batch. Without a pool the finish
// cuts it.
int launch_step_batch();
// 1 while a launched batch is not finished.
int batch_is_launched();
// Waits for the launched batch (cut again on the calling thread when the
// pool failed) and makes it the batch whose results are taken:
// kStampDone, or kStampStripeFailed with the grid as it was before it.
int finish_launched_step_batch();
// Takes the launched batch back before its results are taken: waits for
// the pool, puts the grid back as it was before the batch and makes it the
// batch the stepping fills again, its steps kept.
void withdraw_launched_step_batch();
// 1 when a step of the batch whose results are taken set 3 x 3 marks, so
// that taking its results writes to the grid.
int taken_batch_has_marks();
// The batch whose results are taken is the one cut last (cut_step_batch
// or finish_launched_step_batch); the four calls below are about it.
// 1 when step k (0 the first) of the batch set 3 x 3 marks, which must go
// on before the steps after it cut.
int batch_step_has_marks(int32_t k);
// The results of step k as its own stamp would have left them:
// stamp_result, contact_record, required_tool_lengths, the work and mark
// states and stamp_job, with its marks set on the grid. stamp_inputs must
// hold step k.
void take_batch_step_results(int32_t k);
// Puts the grid back as it was just after step k's cut (before its marks)
// and the last stamp back to step k's, for the steps after it to be
// stamped one by one.
void rewind_step_batch(int32_t k);
// Cuts step k of the batch by itself on the calling thread, after a rewind
// to the step before it: its results are then taken as those of any step.
void cut_batch_step_alone(int32_t k);
// 1 while the grid holds the cut of steps of the batch whose results are
// taken after the step taken last: a query of the grid must then read it
// as that step left it (hold_taken_step_cells).
int grid_is_ahead_of_taken_step();
// Puts the cells of rows first_row .. last_row and columns first_column ..
// last_column as the step taken last left them (the copy kept before the
// batch, cut again by the steps up to it that reach them), until
// release_taken_step_cells puts back what the batch left. Nothing when the
// grid is not ahead there. The cells around the box may change meanwhile.
void hold_taken_step_cells(int32_t first_row, int32_t last_row, int32_t first_column, int32_t last_column);
void release_taken_step_cells();
