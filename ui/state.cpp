// The window's records (ui/state.h) and the one reset of the window's side.
#include "ui/state.h"

#include "run/instance_sync.h"
#include "ui/window/command_panel.h"
#include "ui/commands/menu_commands.h"
#include "ui/window/progress.h"
#include "ui/input/input_line_search.h"
#include "ui/plugins/plugin_host.h"

// Defines the global records that the window's code shares and puts them back to their start
// values. Most are reset by assigning a freshly constructed struct, so the member initialisers in
// the header are the single source of the defaults. The panel, progress and menu command records
// go through reset functions of their own. Records that hold a mapping or a window handle need
// that resource released before the handle is cleared.
StatusBarState status_bar;
MainWindowState main_window;
ChildWindowRequests child_window_requests;
InstanceSyncMapping instance_sync_mapping;
EditorLink editor_link;
CommandPanel command_panel;
MenuCommandState menu_command_state;
WorkModelCommandState work_model_commands;
ProgressState progress_state;
PluginTable plugin_table;
PluginSearchState plugin_search;
int32_t plugin_path_line = 0;
ToolWindowState tool_window;
CommandMenuWindowState command_menu_window;

void reset_ui_state() {
  status_bar = StatusBarState{};
  main_window = MainWindowState{};
  child_window_requests = ChildWindowRequests{};
  difference_display_testing = DifferenceDisplayTesting{};
  editor_link = EditorLink{};
  // The run forgets the shared bytes before they are unmapped.
  attach_instance_sync(0, nullptr);
  batch_job = BatchJob{};
  work_edit_state = WorkEditState{};
  work_dialogs = WorkDialogState{};
  settings_dialog_state = SettingsDialogState{};
  // Closed explicitly, and only after the run has been detached above; mode 0 then marks that
  // nothing is mapped.
  instance_sync_mapping.memory.close();
  instance_sync_mapping.mode = 0;
  reset_command_panel_state();
  reset_progress_state();
  reset_menu_command_state();
  work_model_commands = WorkModelCommandState{};
  reset_mouse_interaction();
  reset_file_dialog_state();
  // Forgets the plug-in libraries without closing them: tests load their own.
  reset_plugin_state();
  // The child windows go with the records that name them.
  if (tool_window.window != 0) destroy_child_window(tool_window.window);
  // The handle must be read before the assignments below set it to 0, or the window could no
  // longer be found to destroy.
  if (command_menu_window.window != 0) destroy_child_window(command_menu_window.window);
  tool_window = ToolWindowState{};
  command_menu_window = CommandMenuWindowState{};
}

DifferenceDisplayTesting difference_display_testing;
BatchJob batch_job;

WorkEditState work_edit_state;
WorkDialogState work_dialogs;
SettingsDialogState settings_dialog_state;
FileDialogState file_dialog_state;
// The defaults are not all zero: the open filters restart at 1, 1, 3, 1, 1, 3 and chosen_plugin at
// -1.
void reset_file_dialog_state() { file_dialog_state = FileDialogState{}; }

MouseInteraction mouse_interaction;
void reset_mouse_interaction() { mouse_interaction = MouseInteraction{}; }

// Library handles are dropped with the table, so any unloading has to come first.
void reset_plugin_state() {
  plugin_table = PluginTable{};
  plugin_search = PluginSearchState{};
  plugin_path_line = 0;
}

