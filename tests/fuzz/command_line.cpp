// Fuzz harness of the command line: the input's lines are the arguments,
// read into the options and their records. Strict: what was taken is in
// range (finite numbers, pitches above 0, a box with each maximum above its
// minimum, kinds and levels within their tables) and the rules after the
// scan hold (an operation kept has a model and an output model).
#include <cmath>
#include <string>
#include <vector>

#include "core/state.h"
#include "fuzz/fuzz_support.h"
#include "ui/batch/command_line.h"
#include "ui/state.h"

namespace {

bool finite(const Vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

void check_taken() {
  const CommandLineOptions& o = command_line_options;
  const IniSettings& s = ini_settings;
  if (o.pitches_given && !(s.work_pitch > 0.0 && std::isfinite(s.work_pitch) && s.move_pitch >= 0.0 &&
                           std::isfinite(s.move_pitch)))
    fuzz_fail("pitches %g %g taken", s.work_pitch, s.move_pitch);
  const WorkDefinition& d = work_definition;
  if (o.work_box_given && !(finite(d.min_corner) && finite(d.max_corner) && d.max_corner.x > d.min_corner.x &&
                            d.max_corner.y > d.min_corner.y && d.max_corner.z > d.min_corner.z))
    fuzz_fail("a work box taken with a maximum not above its minimum");
  if (o.start_point_given && !finite(s.control_point)) fuzz_fail("a start point not finite");
  if (!finite(o.move_values) || !std::isfinite(s.offset_value) || !std::isfinite(s.difference.margin) ||
      !std::isfinite(s.difference.spread_radius) || !std::isfinite(o.swing_angle))
    fuzz_fail("a value not finite");
  if (o.output_kind < 0 || o.output_kind > 9) fuzz_fail("output kind %d", o.output_kind);
  if (o.run_level < -1 || o.run_level > 7) fuzz_fail("run level %d", o.run_level);
  if (o.simulation_plugin < 0 || o.simulation_plugin > 3) fuzz_fail("plug-in %d", o.simulation_plugin);
  if (main_window.font_height_given < 0 || main_window.font_height_given > 200) fuzz_fail("font height");
  if (o.processor_number < -1 || o.processor_number > 99) fuzz_fail("processor %d", o.processor_number);
  if (o.strip_pen < 0 || o.strip_pen > 8 || o.rotate_mode < 0 || o.rotate_mode > 5) fuzz_fail("pen or mode");
  const bool operation = o.offset_kind || o.merge_priority || o.move_mode || o.rotate_mode || o.paint_kind ||
                         o.strip_pen || o.modifier_slot || o.difference_paint;
  if (operation && (!o.model_given || o.output_kind == kOutputNone || o.nc_given))
    fuzz_fail("an operation kept without its model and output, or with an NC program");
  if (o.nc_given == 0 && o.run_level != -1) fuzz_fail("a run level without an NC program");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  reset_fuzz_state();
  reset_ui_state();
  std::vector<std::string> items;
  std::string item;
  for (size_t k = 0; k < size; ++k) {
    if (data[k] == '\n') {
      items.push_back(item);
      item.clear();
    } else {
      item.push_back(static_cast<char>(data[k]));
    }
  }
  if (!item.empty()) items.push_back(item);
  parse_command_line(items);
  if (fuzz_strict()) check_taken();
  return 0;
}
