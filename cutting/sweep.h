// The whole-motion sweep of the fast run: one call lowers every grid point
// under the area a motion sweeps to the lowest height of the tool's envelope
// along it, in closed form, instead of stepping the stamp. It covers level
// lines of any tool, sloped lines of a ball, G17 arcs of any tool and G18 /
// G19 arcs of a ball; every other motion is declined and must be stepped.
//
// Invariants:
//  - The motion's start (the part of the tool behind it) is left to the
//    previous motion, except for G18 / G19 arcs, which cut both ends.
//  - Envelope heights are computed in double and rounded to float32; a
//    point is lowered only when that height is strictly below it.
//  - Results never depend on the number of stripes: each stripe owns whole
//    lines of the case (rows, or columns where it walks along Y) and its
//    own slot; 3 x 3 marks, flags, contact extents and the screen box are
//    merged by the calling thread after the join, in stripe order.
//  - The MotionBlock is only read; no volume is summed and no cut class is
//    kept (stamp_result.stamp_class and clearance_state stay as they were).
#pragma once

#include <cstdint>

#include "nc/state.h"

// What sweep_tool_along_motion did.
enum SweepResult : int32_t {
  kSweepTreated = 0,    // the motion was treated whole (perhaps nothing was cut)
  kSweepDeclined = -1,  // the caller must step the motion with stamp_tool
};
// "treated", "declined"; "unknown" for another code.
const char* sweep_result_name(int code);

// 1 when the fast run hands `block` to the sweep rather than stepping it
// (with the current tool and the modal state): a rapid or line that does
// not move along Z alone, level or with a ball tool; an arc level along its
// plane's normal, in G17 or with a ball tool. Radius mills and Kegaki tools,
// which have stamps of their own, are always stepped. 0 otherwise.
int motion_goes_to_sweep(const MotionBlock& block);

// 1 when the current tool may be swept as a ball: a ball end mill (cutter
// kind 1) whose profile is a sphere (profile class 1).
int tool_sweeps_as_ball();

// Sweeps the current tool along motion_block (from its start to its end,
// program coordinates, with modal_state's active program origin) over the
// grid arrays given: heights, attributes and line tags (null when no line
// tags are kept) of nx by ny points at `pitch` mm; run_mode 2 (skip cutting:
// lowered points are re-projected and stamp_screen_box is reset and grown)
// or 3 (cut and show the result). Reads work_grid (origins, top, coordinate
// table, screen points), current_tool, ini_settings.checks,
// controller_settings and stamp_inputs (line tag, radius alarm, watched
// point, batch flag, display step, control point). Writes the lowered
// points, stamp_result (cut, taper_contact, holder_contact, watched_hit;
// chip_violation, height_violation, attachment_contact and the volumes
// cleared), contact_record (extended, never reset), work_grid.mark_state
// and work_state (kWorkCut when anything was cut). Returns kSweepTreated,
// or kSweepDeclined for a motion it cannot treat whole (outside the gate of
// motion_goes_to_sweep, a G18 / G19 arc that passes an extreme point of its
// circle, a G17 arc of no radius), having lowered nothing; also when a
// stripe failed (a worker out of memory), after lowering part of it, which
// stepping the motion completes.
int sweep_tool_along_motion(float* current_heights, uint8_t* current_attributes, int32_t* line_tags, int32_t nx,
                            int32_t ny, int32_t last_column, int32_t last_row, double pitch, int32_t run_mode);

// The batch of swept motions, for a run whose motions may wait for the
// ones after them. After begin_sweep_batch each sweep_tool_along_motion
// that treats its motion keeps the motion's case instead of cutting it
// (kSweepTreated with nothing lowered yet, stamp_result untouched by the
// cut); a declined motion is not kept. cut_sweep_batch then cuts every
// kept case: on the pool, when it runs, as bands of rows, each band taking
// every case in motion order, so that every point sees the same cases in
// the same order as motion after motion and the grid is bit for bit what
// the motions swept one by one leave. The cases may not set marks that
// reach past their point (the PENKI and rapid marks, the holder check's
// contacts): the run keeps motions that could out of the batch.
void begin_sweep_batch();
// 1 between begin_sweep_batch and cut_sweep_batch (or clear_sweep_batch).
int sweep_batch_collecting();
// The motions kept so far.
int32_t sweep_batch_motion_count();
// Cuts the kept cases and stops collecting. kSweepTreated, or
// kSweepDeclined when not even the calling thread could cut a band (out
// of memory), the grid then partly cut.
int cut_sweep_batch();
// 1 when motion m (0 the first kept) of the batch cut last lowered a point.
int sweep_batch_motion_cut(int32_t m);
// Stops collecting and forgets the kept motions.
void clear_sweep_batch();

// In batch mode a full batch may be cut while the run goes on: the batch
// collected so far goes to the pool (its bands started) and collecting
// goes on in a fresh one. 1 when launched; 0 when no pool of two stripes
// or more runs, a batch is in flight already or nothing was kept. Nothing
// else may use the pool, nor read or write the grid, until
// finish_launched_sweep_batch.
int launch_sweep_batch();
// 1 while a launched batch is not finished.
int sweep_batch_launched();
// Waits for the launched batch (bands a worker failed cut on the calling
// thread) and merges each of its motions' cut flags: kSweepTreated (also
// when none was in flight), or kSweepDeclined as cut_sweep_batch.
int finish_launched_sweep_batch();
// 1 when motion m of the batch finished last by finish_launched_sweep_batch
// lowered a point.
int sweep_flight_motion_cut(int32_t m);
