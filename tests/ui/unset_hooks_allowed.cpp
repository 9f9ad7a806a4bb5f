// The hooks this executable's tests may call while unset.
// The window's tests wire what they observe; these calls stay unset in the tests that do not.
// A name ending in '.' stands for its whole record.
#include "support/unset_hooks_fail.h"

const std::vector<std::string_view>& unset_hooks_allowed() {
  static const std::vector<std::string_view> allowed = {
      "tool_table_hooks.alloc_tool_model",
      "tool_table_hooks.clear_plugin_tools",
      "tool_table_hooks.first_tool_window_page",
      "tool_table_hooks.forget_contact_tool",
      "tool_table_hooks.select_tool",
      "drawing_hooks.cutting_state",
      "drawing_hooks.mouse_mode",
      "drawing_hooks.spin_timer_running",
      "drawing_hooks.run_drawing",
      "drawing_hooks.repaint_command_panel",
      "drawing_hooks.reader_plugin_count",
      "run_reader_hooks.reader_plugin_selected",
      "nc_reader_hooks.follow_line_in_editor",
      "nc_reader_hooks.add_progress",
      "picking_hooks.draw_measured_fields",
  };
  return allowed;
}
