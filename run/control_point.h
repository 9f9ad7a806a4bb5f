// The control point's moves outside the interpreter: the window's jog, its
// dialog and keys, the check runs that put it back, the reader plug-in's
// start point, the plug-in run's end and the work's definitions, loads and
// undo all move the tool through these verbs, so that the interpreter
// (nc/) and the run (run/) are the only writers of the point.
//
// Invariants:
//  - A placement on a work also moves the point a run returns to
//    (run_state.run_start_point): after a definition or a load the run
//    starts from, and comes back to, the placed point.
//  - Nothing here draws: the caller shows the moved point.
#pragma once

#include <cstdint>

#include "core/geometry_types.h"

// The control point becomes `point` (program coordinates, mm).
void move_control_point(const Vec3& point);

// The control point and `other` change places (the I and J keys' points,
// the undo snapshot's point).
void exchange_control_point(Vec3& other);

// The control point and the program origin return to their values at the
// run's start (run_state.run_start_point and run_start_origin).
void return_to_run_start();

// The control point on the work just defined or loaded, by `rule`
// (ControlPointChoice): kControlPointBoxTop at (origin X, origin Y, top Z)
// of work_grid, kControlPointCurrent where it is but raised to top Z when
// below it, kControlPointSpecify at `specified`; any other value as
// BOX-TOP. The point a run returns to follows it.
void place_control_point_on_work(int32_t rule, const Vec3& specified);
