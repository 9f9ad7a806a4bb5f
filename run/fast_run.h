// The fast run: the normal run's start, block loop, tool change, stops and
// end, with most motions cut whole by the sweeps (sweep_tool_along_motion)
// instead of being stepped. Commands kCmdFastSkip (RunMode 2, drawn after
// each motion) and kCmdFastCutAndShow (RunMode 3, nothing drawn until the
// end); a suspended fast run resumes by kCmdFastResumeBase + RunMode.
//
// Invariants:
//  - run_state.fast_run and cutting_run_flags.fast_run are 1 from the
//    handler's entry with a fast command to the end of that run (or its
//    abort while suspended), and the clearance radii are those of the fast
//    run exactly while they are.
//  - Between hand-offs the grid may lack the cut of the motions kept in the
//    sweep's batch; every point sees the motions in program order all the
//    same, so the work is bit for bit that of motion after motion.
//  - The fast run writes no optimiser output, limit-point file, check
//    result file or tool length line, and tests no load limits.
#pragma once

#include "run/state.h"

// 1 for kCmdFastSkip and kCmdFastCutAndShow.
int is_fast_run_command(int command_id);

// Sets the fast flags and computes the clearance radii for them.
void enter_fast_run();
// Clears the fast flags and computes the clearance radii again; nothing
// when no fast run was entered.
void leave_fast_run();

// The fast run's hand-off of the current block: the shared hand-off up to
// the cut, then a whole rapid, line or arc the sweep takes
// (motion_goes_to_sweep) in one call, judged for its cutting state and
// drawn by RunMode, or the motion stepped with the fast run's step count
// when the sweep declines it. Returns a MotionResult.
int hand_off_fast_motion();

// Motions whose cut may wait (no alarm, watched point, mark or stop can
// come of them) are kept in the sweep's batch and cut together on the
// pool; the batch is cut, and each motion's cutting state judged in
// order, before anything that must see the grid as the motions so far
// left it: a motion that may not wait, a stepped motion, a tool change,
// a pause, a grid query of the interpreter, the run's end.
// close_fast_sweep_batch does that (a MotionResult: kMotionEndRun when the
// batch could not be cut); close_run_batches also takes the stepped run's
// open batch (close_step_batch) after it.
int close_fast_sweep_batch();
int close_run_batches();
// A motion in the air while swept motions wait: it joins them, its cutting
// state set in their order when they are judged. 0 when none waits.
int keep_air_move_with_sweeps();
