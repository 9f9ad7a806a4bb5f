// The traced-stroke program. Its words are plain integers in least
// increments, so the controller reads them whatever its decimal point
// setting; the text is built whole before the file is touched.
#include "output/traced_path_nc.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/messages.h"
#include "core/services.h"
#include "core/state.h"
#include "nc/state.h"
#include "platform/files.h"
#include "platform/ui.h"

namespace {

// Turns the traced points into NC text and saves it as a whole file. write_traced_path_nc passes
// the shared traced_points and the control point's Z to traced_path_nc_text, which relies on modal
// G00 and G01 and converts each coordinate through truncated_increments. An empty text means no
// points, so the target is left alone; that and a failed save both end in tell.
constexpr MessagePair kNoTracedPoints{"トレースした点がありません", "There are no traced points to write."};
constexpr MessagePair kNotWritten{"ファイルを書き込めません", "The file could not be written."};
constexpr double kApproachHeight = 5.0;  // mm above a stroke's first point

void add_word(std::string& text, char address, int64_t v) {
  text += address;
  text += std::to_string(v);  // integers only: no locale reaches them
}

void add_start_character_line(std::string& text) {
  const char c = controller_settings.eor;
  if (c == ' ' || c == '\0') return;
  text += c;
  text += '\n';
}

void tell(const std::string& path, const MessagePair& why, const std::string& detail) {
  const std::string what(message_text(why));
  write_log_entry(path + " - " + what + (detail.empty() ? std::string() : " (" + detail + ")") + "\n");
  if (command_line_options.batch == 0) show_message_box(path + "\n" + what, std::string(kMessageCaption), kMbOk | kMbIconError);
}

}  // namespace

int64_t truncated_increments(double mm) {
  // A unit of zero or less falls back to 1000 increments per mm, so 12.3456 mm gives 12345.
  const int32_t unit = controller_settings.unit > 0 ? controller_settings.unit : 1000;
  const double v = std::trunc(mm * unit);
  if (!std::isfinite(v)) return 0;
  // 2^63 is exact as a double; anything at or beyond it does not fit.
  constexpr double kLimit = 9223372036854775808.0;
  if (v >= kLimit) return std::numeric_limits<int64_t>::max();
  // The test is strict because -2^63 itself fits in an int64_t, while +2^63 does not.
  if (v < -kLimit) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(v);
}

// With 1000 increments per mm, a control Z of 50 and one point (10, 20, -1), the lines are
// G92X0Y0Z50000, G00X10000Y20000, Z4000, G01X10000Y20000Z-1000, G00Z50000 and X0Y0.
std::string traced_path_nc_text(const TracedPointList& list, double control_z) {
  const int32_t count = std::min<int32_t>(list.count, static_cast<int32_t>(list.points.size()));
  if (count <= 0) return {};
  std::string text;
  add_start_character_line(text);
  const int64_t g92_z = truncated_increments(control_z);
  text += "G92X0Y0";
  add_word(text, 'Z', g92_z);
  text += '\n';
  for (int32_t i = 0; i < count; ++i) {
    const TracedPoint& p = list.points[static_cast<size_t>(i)];
    // A point's joined flag links it to the next point, so a 0 on the previous point starts a new
    // stroke here.
    const bool stroke_starts = i == 0 || list.points[static_cast<size_t>(i - 1)].joined == 0;
    if (stroke_starts) {
      if (i > 0) {
        text += "G00";
        add_word(text, 'Z', g92_z);
        text += '\n';
      }
      // Later strokes need no G00 here: the lift line just written has already put it in force.
      if (i == 0) text += "G00";
      add_word(text, 'X', truncated_increments(p.x));
      add_word(text, 'Y', truncated_increments(p.y));
      text += '\n';
      add_word(text, 'Z', truncated_increments(static_cast<double>(p.z) + kApproachHeight));
      text += "\nG01";
    }
    add_word(text, 'X', truncated_increments(p.x));
    add_word(text, 'Y', truncated_increments(p.y));
    add_word(text, 'Z', truncated_increments(p.z));
    text += '\n';
  }
  // The lift has its own line before X0Y0, so the return across the work starts only at the
  // control height.
  text += "G00";
  add_word(text, 'Z', g92_z);
  text += "\nX0Y0\n";
  add_start_character_line(text);
  return text;
}

int write_traced_path_nc(const std::string& path) {
  const std::string text = traced_path_nc_text(traced_points, control_point.z);
  if (text.empty()) {
    tell(path, kNoTracedPoints, {});
    return 0;
  }
  std::string error;
  if (!replace_file_atomically(path, text, &error)) {
    tell(path, kNotWritten, error);
    return 0;
  }
  return 1;
}
