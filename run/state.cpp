// The run's records and its hook records (run/state.h), with their one
// reset.
#include "run/state.h"

RunState run_state;
MotionStepHooks motion_step_hooks;
RunHooks run_hooks;
InstanceSync instance_sync;
PluginRunState plugin_run;

void reset_run_state() {
  run_state = RunState{};
  instance_sync = InstanceSync{};
  plugin_run = PluginRunState{};
  motion_step_hooks = MotionStepHooks{};
  run_hooks = RunHooks{};
}
