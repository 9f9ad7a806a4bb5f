// The hooks this executable's tests may call while unset.
// The run's tests drive the run without the window's wiring: what they do not observe stays unset.
// A name ending in '.' stands for its whole record.
#include "support/unset_hooks_fail.h"

const std::vector<std::string_view>& unset_hooks_allowed() {
  static const std::vector<std::string_view> allowed = {
      "work_menu_hooks.enable_work_menus",
      "work_view_hooks.refit_and_repaint_view",
      "work_menu_hooks.refresh_menu_checks",
      "work_view_hooks.set_eye_distance_from_work",
      "work_view_hooks.set_rotation_centre_work_centre",
      "stamp_view_hooks.project_point",
      "run_progress_hooks.update_nc_read_progress",
      "run_window_hooks.redraw_region",
      "run_window_hooks.repaint_tool_window",
      "run_reader_hooks.reader_plugin_selected",
      "tool_table_hooks.select_tool",
      "tool_table_hooks.forget_contact_tool",
      "tool_table_hooks.first_tool_window_page",
      "tool_table_hooks.clear_plugin_tools",
      "tool_table_hooks.alloc_tool_model",
      "block_word_hooks.apply_nccom_line_plugin",
  };
  return allowed;
}
