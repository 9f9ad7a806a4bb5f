// The stepping of a NURBS block in a cutting run: span by span along the
// curve of nurbs_point_list, each step's point finished like a block's end
// and stamped like a line step.
//
// Invariants: no allocation per step; a completed curve leaves the control
// point at the block's end point (the curve's point at its last knot).
#pragma once

// Steps the current NURBS block (motion type 132), already finished by the
// hand-off, into stamp_tool. Writes motion_block (target, start, end and at
// the end motion type 0), control_point, stamp_inputs, run_state. Returns a
// MotionResult: kMotionAfterStepping, or kMotionEndRun on an abnormal end,
// an abort or a pause the alarm asks for.
int step_nurbs_motion();

// motion_step_hooks.step_nurbs_motion and run_hooks.free_nurbs_buffers.
void install_nurbs_stepping_hooks();
