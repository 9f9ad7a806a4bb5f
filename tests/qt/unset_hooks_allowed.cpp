// The hooks this executable's tests may call while unset.
// The panel's tests draw the panel without the start-up wiring: what they do not observe stays unset.
// A name ending in '.' stands for its whole record.
#include "support/unset_hooks_fail.h"

const std::vector<std::string_view>& unset_hooks_allowed() {
  static const std::vector<std::string_view> allowed = {
      "drawing_hooks.cutting_state",
      "drawing_hooks.mouse_mode",
      "drawing_hooks.reader_plugin_count",
      "drawing_hooks.repaint_command_panel",
      "drawing_hooks.run_drawing",
      "run_reader_hooks.reader_plugin_selected",
  };
  return allowed;
}
