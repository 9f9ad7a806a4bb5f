// The run's records and its hook records (run/state.h), with their one
// reset.
#include "run/state.h"

RunState run_state;
MotionStepHooks motion_step_hooks;
RunHooks run_hooks;

void reset_run_state() {
  run_state = RunState{};
  motion_step_hooks = MotionStepHooks{};
  run_hooks = RunHooks{};
}
