// The work offset: grows or shrinks the surface by a distance along the
// surface normal (the envelope of balls), horizontally (the highest or
// lowest height within a disc) or along Z, on the whole work or on painted
// points only. The whole-work kernel runs on its own worker threads while
// the calling thread keeps the progress display and the message loop alive
// and lets Escape stop the workers.
//
// Invariants:
//  - While workers run, nobody writes the kernel tables or the source, and
//    each worker writes only the destination rows of its own record.
//  - Every thread an offset starts is joined before the kernel tables are
//    released and before the offset returns, Escape included.
//  - The dispatcher's work-operation gate (work_run_hooks) is set while an
//    offset may pump messages and cleared on every way out.
//  - Every variant reads the work as it was before the call: the other
//    pair, which the caller's undo snapshot filled, or a temporary copy
//    when the work keeps no undo pair.
#pragma once

#include <cstdint>

#include "cutting/state.h"
#include "work/state.h"

// What the offsets answer.
enum OffsetResult : int32_t {
  kOffsetNoMemory = -1,  // the kernel tables or a copy could not be made ("Memory over! Try again!")
  kOffsetNothing = 0,    // nothing to do: a value of 0 or not finite, no work
  kOffsetDone = 1,       // every point was offset
  kOffsetStopped = 2,    // Escape stopped it; what was done stays done
};

// Heights at or below this are no data: such points are never offset.
inline constexpr float kOffsetNoDataLimit = -100000.0f;

// The kernel of an offset by `v` at `pitch` on a grid of nx x ny points
// into offset_job: n = trunc(|v| / pitch) bounded by max(nx, ny) - 1 (no
// neighbour lies further away), the half-width per row distance
// trunc(sqrt(Q - i^2)) with Q = trunc(v^2 / pitch^2) and its negation, and
// the float32 profile v sqrt(1 - d^2 / v^2). 1, or 0 when the tables
// cannot be allocated (the job's tables then empty).
int build_offset_kernel(float v, double pitch, int32_t nx, int32_t ny);
// Releases the kernel tables.
void release_offset_kernel();

// The kernel for the rows [first_row, end_row) of `record`, from
// offset_job's source into its destination, in offset_job.direction. On
// its own thread it tests the cancel flag between points, adds its points
// to the progress count once per row and stores exit code 1; called
// directly it also pumps messages when allowed and, when Escape is down
// outside batch mode, ends the current row (the next row starts again at
// its first point).
void offset_rows_worker(OffsetRowRecord& record);

// The kernel offset of the work-sized height array `source` into
// `destination` (nx * ny of the work grid each, distinct), at the grid's
// pitch, over ini_settings.offset_thread_count threads (0: on the calling
// thread). Threads start only while the cutting pool is stopped; one that
// cannot be started has its rows done on the calling thread. The calling
// thread waits in ticks of 100 ms, handing the progress count's growth to
// the display, pumping messages when allowed and testing Escape outside
// batch mode. OffsetResult; kOffsetNoMemory with the message shown (logged
// in batch mode) and nothing changed when the tables cannot be allocated.
int offset_height_field(float* destination, const float* source, float v);

// Normal or horizontal offset (offset_job.direction) of the whole work by
// v, then MarkState 0, top Z the highest height, with v < 0 the bottom Z
// and origin Z lowered to the lowest height below the bottom, and every
// current attribute byte and line tag 0. Nothing changes for v = 0, a v
// that is not finite, or when memory runs out. OffsetResult.
int offset_whole_work(float v);

// Offsets `heights` (the work grid's N points) in place by v through a
// temporary copy, in offset_job.direction. OffsetResult.
int offset_height_copy(float* heights, float v);

// Painted points spread their offset height by ini_settings.offset_value
// onto painted points (inside) or onto every point (outside); MarkState 0;
// changed targets lose their attribute byte and line tag, with v > 0 top Z
// rises to them. Escape outside batch mode ends the current source row.
// OffsetResult.
int offset_painted_points_inside();
int offset_painted_points_outside();

// Z offset by ini_settings.offset_value of every point, or of the points
// whose current attribute has the paint bit: height = source + v,
// attribute and line tag 0, top Z raised; with v < 0 top Z recomputed and
// bottom Z and origin Z lowered to the lowest height below the bottom.
// OffsetResult.
int shift_work_z();
int shift_painted_points_z();
