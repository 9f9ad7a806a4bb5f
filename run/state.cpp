// The run's records and its hook records (run/state.h), with their one
// reset.
#include "run/state.h"

RunState run_state;
RunWindowHooks run_window_hooks;
RunPanelHooks run_panel_hooks;
RunMouseHooks run_mouse_hooks;
RunProgressHooks run_progress_hooks;
RunDialogHooks run_dialog_hooks;
RunReaderHooks run_reader_hooks;
RunEditorHooks run_editor_hooks;
InstanceSync instance_sync;
PluginRunState plugin_run;

void reset_run_state() {
  // A fresh record forgets timer5 and both FILE pointers without releasing them, so a running
  // timer must be killed and open streams closed before this.
  run_state = RunState{};
  instance_sync = InstanceSync{};
  plugin_run = PluginRunState{};
  run_window_hooks = RunWindowHooks{};
  run_panel_hooks = RunPanelHooks{};
  run_mouse_hooks = RunMouseHooks{};
  run_progress_hooks = RunProgressHooks{};
  run_dialog_hooks = RunDialogHooks{};
  run_reader_hooks = RunReaderHooks{};
  run_editor_hooks = RunEditorHooks{};
}
