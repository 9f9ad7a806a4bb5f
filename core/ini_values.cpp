// The value forms of the INI file: mode words, colours, the two work-box
// texts and the trimmed numbers they are written with, the light angles
// and thread counts derived from their keys.
//
// Invariants: parsing never fails half-way into a record (the work-box
// parsers fill a copy and store it whole); numbers are read and written in
// the C locale.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "core/ini_settings.h"
#include "core/services.h"
#include "core/table_syntax.h"
#include "platform/text.h"

namespace {

int clamp_color_byte(double value) { return std::clamp(truncate_to_int(value), 0, 255); }

double degrees(double radians) { return radians * 180.0 / std::numbers::pi; }

// One axis of INITIAL SIZE2: the side word is the first of `letters` from
// the position; the three numbers follow after commas.
bool parse_axis_definition(const std::string& line, int32_t& pos, std::string_view letters, char low,
                           char high, WorkAxisDefinition& axis) {
  const int32_t at = find_first_of_from(line, pos, letters);
  if (at < 0) return false;
  const char c = ascii_upper(line[static_cast<std::size_t>(at)]);
  axis.side = c == low ? kSideLow : c == high ? kSideHigh : kSideCentre;
  pos = at;
  parse_comma_double(pos, line, axis.size);
  parse_comma_double(pos, line, axis.first_margin);
  parse_comma_double(pos, line, axis.second_margin);
  return true;
}

const char* side_word(int32_t side, const char* low, const char* high) {
  return side == kSideLow ? low : side == kSideHigh ? high : "CENTER";
}

}  // namespace

int32_t match_mode_word(std::string_view value, const ModeWord* words, std::size_t count, int32_t other) {
  for (std::size_t i = 0; i < count; ++i)
    if (starts_with_ignore_case(value, words[i].word)) return words[i].code;
  return other;
}

ColorRef parse_ini_color(std::string_view value) {
  if (equals_ignore_case(value, "BLACK")) return make_color(0, 0, 0);
  if (equals_ignore_case(value, "WHITE")) return make_color(255, 255, 255);
  const std::string line(value);
  int32_t pos = 0;
  double red = 0, green = 0, blue = 0;
  parse_next_double(pos, line, red);
  parse_comma_double(pos, line, green);
  parse_comma_double(pos, line, blue);
  return make_color(clamp_color_byte(red), clamp_color_byte(green), clamp_color_byte(blue));
}

int parse_initial_size(std::string_view text) {
  const std::size_t open = text.find('(');
  if (open == std::string_view::npos) return kIniFailed;
  const std::string line(text);
  int32_t pos = static_cast<int32_t>(open) + 1;
  WorkDefinition d = work_definition;
  parse_next_double(pos, line, d.min_corner.x);
  parse_comma_double(pos, line, d.min_corner.y);
  parse_comma_double(pos, line, d.min_corner.z);
  parse_comma_double(pos, line, d.max_corner.x);
  parse_comma_double(pos, line, d.max_corner.y);
  parse_comma_double(pos, line, d.max_corner.z);
  work_definition = d;
  return kIniOk;
}

int parse_initial_size2(std::string_view text) {
  // The side words are matched by their first letter, in either case, so
  // "left" reads as LEFT.
  const std::string line(text);
  int32_t pos = 0;
  WorkDefinition d = work_definition;
  if (!parse_axis_definition(line, pos, "LRClrc", 'L', 'R', d.axis[0])) return kIniFailed;
  if (!parse_axis_definition(line, pos, "FBCfbc", 'F', 'B', d.axis[1])) return kIniFailed;
  if (!parse_axis_definition(line, pos, "BTCbtc", 'B', 'T', d.axis[2])) return kIniFailed;
  work_definition = d;
  return kIniOk;
}

std::string format_number_trimmed(double value) {
  // truncate_to_int saturates and maps NaN to 0, so neither passes for a
  // whole number here.
  const int32_t whole = truncate_to_int(value);
  if (static_cast<double>(whole) == value) return format_c("%d", whole);
  if (!std::isfinite(value)) return {};
  std::string text = format_c("%f", value);
  while (!text.empty() && text.back() == '0') text.pop_back();
  // Six decimals lose 1/3 and 1e-7, and 1e300 in "%f" has 301 digits, more
  // than a value of 255 characters holds six of; those take the shortest
  // exact form instead.
  constexpr std::size_t kTrimmedLength = 20;
  if (text.size() > kTrimmedLength || text_to_double(text) != value) text = format_shortest(value);
  return text;
}

std::string format_initial_size() {
  const WorkDefinition& wdef = work_definition;
  const double values[6] = {wdef.min_corner.x, wdef.min_corner.y, wdef.min_corner.z,
                            wdef.max_corner.x, wdef.max_corner.y, wdef.max_corner.z};
  std::string text = "(";
  for (int i = 0; i < 6; ++i) {
    if (i > 0) text += ",";
    text += format_number_trimmed(values[i]);
  }
  return text + ")";
}

std::string format_initial_size2() {
  const WorkDefinition& wdef = work_definition;
  const char* words[3] = {side_word(wdef.axis[0].side, "LEFT", "RIGHT"),
                          side_word(wdef.axis[1].side, "FRONT", "BACK"),
                          side_word(wdef.axis[2].side, "BOTTOM", "TOP")};
  std::string text = "(";
  for (int i = 0; i < 3; ++i) {
    if (i > 0) text += ",";
    text += words[i];
    text += ",";
    text += format_number_trimmed(wdef.axis[i].size) + ",";
    text += format_number_trimmed(wdef.axis[i].first_margin) + ",";
    text += format_number_trimmed(wdef.axis[i].second_margin);
  }
  return text + ")";
}

int32_t compute_any_pause(const CheckSettings& c) {
  return c.interference == 2 || c.arbor_check == 4 || c.height_check == 3 || c.chip_check == 3 ||
                 c.spindle_check == 2
             ? 1
             : 0;
}

void set_light_vector(IniSettings& s, const Vec3& v) {
  const double length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
  // A vector without direction (length 0, or not a finite number) keeps the
  // light straight above.
  const Vec3 l = length > 0.0 && std::isfinite(length) ? Vec3{v.x / length, v.y / length, v.z / length}
                                                       : Vec3{0.0, 0.0, 1.0};
  s.light_vector = l;
  const double t = std::sqrt(l.x * l.x + l.y * l.y);
  if (t == 0.0) {
    s.light_azimuth = 0.0;
    s.light_elevation = 0.0;
    return;
  }
  double azimuth = degrees(std::acos(std::clamp(l.x / t, -1.0, 1.0)));
  if (l.y < 0.0) azimuth = 360.0 - azimuth;
  s.light_azimuth = azimuth;
  s.light_elevation = degrees(std::asin(std::clamp(t, -1.0, 1.0)));
}

int32_t parse_thread_count(std::string_view value) {
  static constexpr ModeWord kWords[] = {{"NO", 0}, {"OFF", 0}, {"ON", 1}, {"YES", 1}};
  const int32_t word = match_mode_word(value, kWords, -1);
  if (word == 0) return 0;
  // The count sizes thread tables and starts threads: a negative number
  // means no pool (as 0 does) and the top is bounded.
  if (word == 1) return std::clamp(get_processor_count(), 1, kMaxThreadCount);
  return std::clamp(text_to_int(value), 0, kMaxThreadCount);
}
