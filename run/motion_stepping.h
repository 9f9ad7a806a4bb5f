// The motion stepping of a run: decides whether the current block moves,
// splits its motion into n interpolation steps and at every step moves the
// control point, lowers the work under the tool (stamp_tool), tests the
// tool's load limits, sets the cutting and sound state, redraws by
// `RunMode` and handles the alarm state.
//
// Invariants:
//  - The step count is at least 1 and no division by the move pitch is
//    made unless the pitch is positive and finite.
//  - A completed motion leaves the control point exactly at the block's end
//    point; the previous step point is set before the control point moves.
//  - No allocation per step.
#pragma once

#include <cstdint>

#include "core/geometry_types.h"

// What the hand-off tells the run loop.
enum MotionResult : int32_t {
  kMotionNextBlock = 0,      // nothing more to do for this block
  kMotionAfterStepping = 1,  // stepped: the loop writes a pending interference entry
  kMotionEndRun = 2,         // end the run
  kMotionToCut = 3,          // begin_motion_hand_off only: the motion is to be cut
};
// "next block", "after stepping", "end run"; "unknown" for another code.
const char* motion_result_name(int code);

// The step count of a motion of `length` mm at move pitch `move_pitch` mm:
// ceil(length / move_pitch); for a Kegaki tool (`kegaki` 1) of cutter
// `diameter` mm at least trunc(2 length / diameter + 0.99); 1 when that is
// 0. A pitch that is not positive and finite, a length that is not finite
// or a count beyond int32 makes the motion one step.
int32_t compute_motion_step_count(double length, double move_pitch, int kegaki, double diameter);

// The fast run's step count: trunc(length / move_pitch + 0.99), 1 when
// that is 0, always 1 for a pure Z move (`pure_z` 1); 1 for a pitch that is
// not positive and finite or a count beyond int32.
int32_t compute_fast_step_count(double length, double move_pitch, int pure_z);

// The length (mm) of the current block's motion with displacement `d`
// (end - start): |d| for a rapid or line; for an arc sqrt(arc length^2 +
// d_normal^2), or with the rotation on sqrt(arc length^2 + helix rise^2).
double compute_motion_length(const Vec3& d);

// The tip of the tool at control point z (mm, program coordinates): z plus
// the program origin's z (stamp_inputs) minus the tool shift, as the stamp
// measures it. A tip
// strictly above the work top cuts nothing.
double tool_tip_z(double z);

// Hands the current block (motion_block, modal_state) to the stepping:
// finishes it, skips what does not move, steps what does into stamp_tool.
// Reads run_state, ini_settings, controller_settings, current_tool,
// tool_table; writes control_point, run_state (cutting state, pure-Z flag,
// step length, abnormal-end and limit-alarm flags), stamp_inputs (its
// program origin becomes the modal one, its step position is the control
// point minus the work origin in x and y),
// contact_record (on a LIMIT violation), required_tool_lengths.tool_used.
// Returns a MotionResult.
int hand_off_motion();
// The block's path drawn into the window with the cut-path pens (the
// real-cutting modes with PATH(START), cut and show with PATH(RESULT)), and
// the path-only display of the two path modes (tool-tip or command-point
// pens).
void draw_block_path();
void draw_block_path_only(int run_mode);

// A pending length cancel under G49MODE KEEP (state 1): the block raised
// by the last length value on the tool axis; 1 when the block ends there.
// State 2 becomes 0 (0 returned).
int take_length_cancel();

// The hand-off up to the cut, shared by the normal and the fast run: the
// block finished, zero moves, paths, the path-only display, NURBS and the
// air test. Returns kMotionToCut with `d` (end - start) when the motion is
// to be cut, else the MotionResult the block ends with. The fast run
// (run_state.fast_run) marks no tool as used, skips the NC error test here
// and shows the position of every motion in skip cutting.
int begin_motion_hand_off(Vec3& d);
// The motion of displacement `d` cut in steps into stamp_tool, from its
// length (below the controller's least motion: next block) and step count
// (the fast run's own, without the Kegaki rule or the peak filter).
// Returns a MotionResult.
int step_motion(const Vec3& d);

// One step's stamp at the control point (already moved there) from
// `previous`, by RunMode: the stamp inputs, the pump, the fresh result and
// dirty rectangle, the position panel, stamp_tool with the step's
// displacement, the watched-point hit. 0 when the stamp could not cut as
// asked (the abnormal-end flag is then set): the run ends.
int stamp_step(const Vec3& previous, int32_t step_index, double dx, double dy, double dz);
// The work and the tool redrawn after a judged step by RunMode: every
// cutting or alarm step in RunMode 1; in RunMode 2 the motion's last step
// (`last_step`) and alarm steps.
void redraw_after_step(bool last_step);
// The abort key during the steps: the loop stopped, the abnormal-end flag
// and the exit code set. 1 when it was pressed. The fast run tests it only
// in skip cutting, on a motion's last step (`last_step`) or an alarm step.
int abort_step_if_asked(bool last_step);

// What the look at a step's results reads of its block: taken when the
// step is stamped, since a batch's steps are judged after it is cut, when
// later blocks may have been read.
struct StepContext {
  int32_t motion_type = 0;
  double feed = 0;  // mm/min
  int32_t line_number = 0;
  int32_t spindle_direction = 0;  // 1 M03, -1 M04, 0 M05
  double spindle_speed = 0;
  int32_t tool = 0;  // the current tool's number
};
// The context of a step of the current block (motion_block, modal_state,
// current_tool).
StepContext step_context_of_block();

// The cutting state of a step after its stamp: air (a feed motion 2, a
// rapid 0, the air sound on a change), cutting (1, the cutting sound) or
// alarm (4) by the checks, the spindle, the contacts and the load limits.
void judge_step_state(int motion_type);
// The same for a step of `step`'s block.
void judge_step_state_of(const StepContext& step);
// The cutting state a whole motion in the air of `motion_type` leaves.
void take_air_state(int motion_type);
// 1 when no step of the block's motion (a straight line or an arc in the
// plane) can bring the shank, holder or attachment down to the highest
// material of the work. Read while batches may be in flight: the highest
// material is the one known from the run's start.
bool holder_stays_above_work();

// The load limit test of one stamp of step length `s` mm (not optimising,
// not a rapid, the stamp cut, the current tool's LimitRecord kind not 0).
// Returns 1 when a LIMIT or LIMITS limit was exceeded (the limit-alarm flag
// is then set and the contact record holds the violation), else 0.
int test_load_limits(double s);
// The same for a step of `step`'s block (its control point in control_point).
int test_load_limits_of(const StepContext& step, double s);

// The steps of the runs that draw nothing per step are cut in batches
// (cutting/step_batch.h); a batch may stay open past the end of a motion
// whose steps can raise no alarm. Whatever must see the grid or the steps'
// results as the steps left them closes it first: the batch is cut and the
// steps' results taken in step order. A MotionResult: kMotionEndRun when a
// step ended the run, else kMotionAfterStepping.
int close_step_batch();
// 1 while steps wait in the open batch.
int step_batch_is_open();
// Forgets how the run's batches were cut (at the run's end): the next run
// batches its steps again.
void forget_step_batch_tally();
// The run loop reset the stamp class: after the open batch's steps are
// taken, the class is reset again.
void note_stamp_class_reset();
