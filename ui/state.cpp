// The run's records and the hook records of the run (ui/state.h).
#include "ui/state.h"

#include "ui/plugin_host.h"

RunState run_state;
StatusBarState status_bar;
MainWindowState main_window;
MotionStepHooks motion_step_hooks;
RunHooks run_hooks;
WindowHooks window_hooks;

void reset_ui_state() {
  run_state = RunState{};
  status_bar = StatusBarState{};
  main_window = MainWindowState{};
  motion_step_hooks = MotionStepHooks{};
  run_hooks = RunHooks{};
  window_hooks = WindowHooks{};
  // Forgets the plug-in libraries without closing them: tests load their own.
  reset_plugin_state();
  reset_plugin_run_state();
}
