// The stepping of a NURBS block in a cutting run: span by span along the
// curve of nurbs_point_list, each step's point finished like a block's end
// and stamped like a line step.
//
// Invariants: no allocation per step; a completed curve leaves the control
// point at the block's end point (the curve's point at its last knot).
#pragma once

#include <cstdint>

#include "core/geometry_types.h"

// Steps the current NURBS block (motion type 132), already finished by the
// hand-off, into stamp_tool. Writes motion_block (target, start, end and at
// the end motion type 0), control_point, stamp_inputs, run_state. Returns a
// MotionResult: kMotionAfterStepping, or kMotionEndRun on an abnormal end,
// an abort or a pause the alarm asks for.
int step_nurbs_motion();

// One step of a curve: the control point is at the step's point (the
// block's end, finished), `previous` the point before; `step` counts from 1
// in its span and `last_of_span` marks the span's last. Sets `limit` when a
// load limit was hit. Returns kMotionAfterStepping to go on.
using NurbsStep = int (*)(const Vec3& previous, int32_t step, bool last_of_span, int& limit);
// Walks the current NURBS block span by span, m = trunc(span length /
// PITCH(MOVE)) + 1 steps each, handing every step to `step`; after each
// span an abnormal end, or an alarm step whose pause reasons ask for it,
// ends the walk. The block's start is kept and its motion type becomes 0.
// Returns the MotionResult.
int walk_nurbs_curve(NurbsStep step);

