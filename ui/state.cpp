// The run's records and the motion stepping's hook record (ui/state.h).
#include "ui/state.h"

RunState run_state;
MotionStepHooks motion_step_hooks;

void reset_ui_state() {
  run_state = RunState{};
  motion_step_hooks = MotionStepHooks{};
}
