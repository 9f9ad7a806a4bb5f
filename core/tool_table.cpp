// The tool table reader and the arbor files.
//
// Invariants:
//  - Every read starts from undefined tools; the table on disk is the only
//    source of tools 1..MAX MAGAZINE.
//  - A tool's lines follow its MAGAZINE line; each line is scanned for keys
//    left to right, a key's values are read where it stands, and the scan
//    goes on at the next letter after them.
//  - Holders never have more than 10 steps; a Kegaki tool has no length
//    record and no holder.
#include "core/tool_table.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <span>
#include <string_view>
#include <vector>

#include "core/messages.h"
#include "core/state.h"
#include "core/table_paths.h"
#include "core/table_syntax.h"
#include "platform/files.h"
#include "platform/text.h"
#include "platform/ui.h"

ToolTableHooks tool_table_hooks;

namespace {

constexpr double kDegree = 0.0174532925199433;  // pi / 180
constexpr double kPi = 3.14159265358979323846;
constexpr std::string_view kScanStop = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz(\n";
constexpr MessagePair kDrillName{"ドリル", "Drill"};

int32_t line_size(const std::string& line) { return static_cast<int32_t>(line.size()); }
int32_t clamp_pos(const std::string& line, int32_t pos) { return std::min(pos, line_size(line)); }

// ---------------------------------------------------------------------------
// Holders

// One holder line ("ARBOR ...", "ARBOR2 ...", "ARBOR3 ..."), the numbers
// starting at `pos`. The record is marked defined with its kind; its arrays
// are not cleared first.
void read_arbor_values(const std::string& line, int32_t pos, int kind, ArborRecord& a) {
  a.defined = 1;
  a.kind = kind;
  float d, h;
  if (kind == kArbor) {
    int steps = 0;
    for (int i = 0; i < kMaxArborSteps; ++i) {
      if (i == 0) parse_next_float(pos, line, d);
      else parse_comma_float(pos, line, d);
      if (d == 0) break;
      parse_comma_float(pos, line, h);
      a.diameter[static_cast<std::size_t>(i)] = d;
      a.height[static_cast<std::size_t>(i)] = h;
      ++steps;
    }
    a.steps = steps;
  } else if (kind == kArbor2) {
    // A zero diameter after a zero height ends the list; that last pair of
    // zeros is not a step. One pair beyond ten is read for the end test only.
    int steps = 0;
    float previous_height = 0;
    for (int i = 0; i <= kMaxArborSteps; ++i) {
      if (i == 0) parse_next_float(pos, line, d);
      else parse_comma_float(pos, line, d);
      parse_comma_float(pos, line, h);
      if (i >= 1 && d == 0 && previous_height == 0) {
        --steps;
        break;
      }
      if (i == kMaxArborSteps) break;
      a.diameter[static_cast<std::size_t>(i)] = d;
      a.height[static_cast<std::size_t>(i)] = h;
      previous_height = h;
      ++steps;
    }
    a.steps = std::max(steps, 0);
  } else {
    parse_next_float(pos, line, d);
    a.diameter[0] = d;
    int steps = 0;
    // Triples beyond ten are ignored, so the end is never searched past them.
    for (int i = 0; i < kMaxArborSteps; ++i) {
      float m;
      parse_comma_float(pos, line, h);
      parse_comma_float(pos, line, m);
      parse_comma_float(pos, line, d);
      if (h == 0 && d == 0) break;
      a.height[static_cast<std::size_t>(i)] = h;
      a.step_mode[static_cast<std::size_t>(i)] = truncate_to_int(m);
      a.diameter[static_cast<std::size_t>(i) + 1] = d;
      ++steps;
    }
    a.steps = steps;
  }
}

// A key of a family that shares a prefix, with the number it stands for.
struct NumberedKey {
  std::string_view key;
  int number;
};

// The first of `keys` at `pos`, if any: its number and its length. A key
// that is the prefix of another comes after it.
bool numbered_key_at(const std::string& line, int32_t pos, std::span<const NumberedKey> keys, int& number,
                     int32_t& length) {
  for (const NumberedKey& k : keys) {
    if (key_at(line, pos, k.key)) {
      number = k.number;
      length = static_cast<int32_t>(k.key.size());
      return true;
    }
  }
  return false;
}

// The holder key at `pos`, if any: its kind and its length.
bool holder_key_at(const std::string& line, int32_t pos, int& kind, int32_t& length) {
  static constexpr NumberedKey kKeys[] = {{"ARBOR3", kArbor3}, {"ARBOR2", kArbor2}, {"ARBOR", kArbor}};
  return numbered_key_at(line, pos, kKeys, kind, length);
}

void clear_holder(ArborRecord& a) {
  a.defined = 0;
  a.steps = 0;
  std::fill(a.diameter.begin(), a.diameter.begin() + 10, 0.0f);
  std::fill(a.height.begin(), a.height.end(), 0.0f);
}

// The file name after an ATL key: the rest of the line after blanks, tabs,
// '=' and double-byte blanks.
std::string atl_file_name(const std::string& line, int32_t pos) {
  skip_blank_tab_equals(pos, line);
  std::string_view rest = std::string_view(line).substr(static_cast<std::size_t>(clamp_pos(line, pos)));
  while (!rest.empty() && (rest.back() == '\n' || rest.back() == '\r')) rest.remove_suffix(1);
  return std::string(rest);
}

// ---------------------------------------------------------------------------
// Shapes

// How one value of a shape key's list is read.
enum ValueRead : uint8_t {
  kNoValue = 0,               // the list has ended
  kAfterComma,                // the number after the next ','; the list's first: the first number after the key
  kAfterSemicolon,            // the number after a ';' that comes before the next ','
  kAfterSemicolonIfPositive,  // that, when the value before it is above 0; else 0, and nothing is read
};

using CutterField = float CutterRecord::*;

struct ShapeValue {
  ValueRead read = kNoValue;
  CutterField field = nullptr;  // nullptr: the value is read and dropped
};

// A shape key: the values it reads in the order of the line (its name
// follows them), the kind it gives, what it derives from them and the
// fields it leaves at 0. The derivation runs before the clearing, so it may
// still use a value of an earlier shape that the key clears.
struct ShapeKey {
  std::string_view key;
  std::array<ShapeValue, 9> values;
  int32_t kind;                          // unless the derivation decides it
  void (*derive)(CutterRecord& cutter);  // nullptr: nothing derived
  std::array<CutterField, 7> cleared;    // nullptr entries are none
  bool ends_shapes = false;              // no shape key is taken after it on the line
};

constexpr CutterField kDiameter = &CutterRecord::diameter;
constexpr CutterField kCornerRadius = &CutterRecord::corner_radius;
constexpr CutterField kEWidth = &CutterRecord::e_width;
constexpr CutterField kFHeight = &CutterRecord::f_height;
constexpr CutterField kBottomAngle = &CutterRecord::bottom_angle;
constexpr CutterField kConeStart = &CutterRecord::bottom_cone_start;
constexpr CutterField kSideAngle = &CutterRecord::side_angle;
constexpr CutterField kUpperDiameter = &CutterRecord::upper_diameter;
constexpr CutterField kChipWidth = &CutterRecord::chip_width;
constexpr CutterField kBladeLength = &CutterRecord::effective_length;

bool name_begins_kegaki(const CutterRecord& cutter) {
  return cutter.name && starts_with_ignore_case(*cutter.name, "KEGAKI");
}

void derive_cutter(CutterRecord& cutter) {
  if (cutter.side_angle > 0 && cutter.upper_diameter > 0)
    compute_upper_diameter(cutter.diameter, cutter.corner_radius, cutter.bottom_angle, cutter.side_angle,
                           cutter.effective_length, cutter.upper_diameter);
  const float d = cutter.diameter, r = cutter.corner_radius, a1 = cutter.bottom_angle, a2 = cutter.side_angle;
  if (2 * r == d && a1 == 0 && a2 == 0) {
    cutter.kind = kCutterBall;
  } else if (d > 0 && r == 0 && a1 == 0 && a2 == 0) {
    cutter.kind = kCutterFlat;
  } else if (d > 0 && r > 0 && a1 == 0 && a2 == 0) {
    cutter.kind = kCutterBull;
  } else if (r > 0 && cutter.f_height == r && cutter.e_width == 0 && a1 == 0 && a2 > 0) {
    const double rad = a2 * kDegree;
    const double taper_d = 2.0 * r * (1.0 - std::sin(rad)) / std::cos(rad);
    cutter.kind = std::fabs(d - taper_d) < 1e-5 ? kCutterTaperBall : kCutterOther;
  } else {
    cutter.kind = kCutterOther;
  }
}

void derive_drill(CutterRecord& cutter) {
  cutter.e_width = cutter.diameter / 2;
  // The side angle this tool held before the key clears it (0 after the
  // reset): the shoulder height of a drill defined over an earlier shape.
  cutter.f_height = static_cast<float>((cutter.diameter / 2) * std::tan(cutter.side_angle * kDegree));
  if (!cutter.name) cutter.name = std::string(message_text(kDrillName));
}

void derive_ball(CutterRecord& cutter) { cutter.corner_radius = cutter.f_height = cutter.diameter / 2; }

void derive_flat(CutterRecord& cutter) {
  if (name_begins_kegaki(cutter)) cutter.kind = kCutterKegaki;
}

void derive_bull(CutterRecord& cutter) {
  const float r = cutter.corner_radius;
  if (r > 0) {
    cutter.kind = kCutterBull;
    cutter.e_width = cutter.diameter / 2 - r;
    cutter.f_height = r;
  } else if (r < 0) {
    cutter.kind = kCutterOther;
    cutter.e_width = 0;
    cutter.f_height = -r;
  } else {
    cutter.kind = kCutterFlat;
    cutter.e_width = cutter.f_height = 0;
  }
}

void derive_taper_ball(CutterRecord& cutter) {
  const double a2 = cutter.side_angle * kDegree;
  const double r = cutter.corner_radius;
  cutter.diameter = static_cast<float>(2.0 * r * (std::cos(a2) + std::tan(a2) * (std::sin(a2) - 1.0)));
  if (cutter.upper_diameter > 0)
    compute_upper_diameter(cutter.diameter, cutter.corner_radius, 0.0f, cutter.side_angle, cutter.effective_length,
                           cutter.upper_diameter);
}

void derive_t_throw(CutterRecord& cutter) {
  const float r = cutter.corner_radius;
  if (cutter.effective_length < r) cutter.effective_length = r;
  cutter.e_width = cutter.diameter / 2 - r;
  cutter.f_height = r;
  cutter.kind = r == 0 ? kCutterFlat : (2 * r == cutter.diameter ? kCutterBall : kCutterBull);
}

void derive_radius_mill(CutterRecord& cutter) {
  cutter.e_width = static_cast<float>(compute_radius_mill_offset(cutter.diameter, cutter.corner_radius, cutter.f_height));
  cutter.effective_length = cutter.corner_radius;
}

constexpr ShapeValue kComma(CutterField field) { return {kAfterComma, field}; }

// In the order they are tried; OVALR before OVAL, its prefix.
const ShapeKey kShapeKeys[] = {
    {"CUTTER",
     {kComma(kDiameter), kComma(kCornerRadius), kComma(kEWidth), kComma(kFHeight), kComma(kBottomAngle),
      {kAfterSemicolonIfPositive, kConeStart}, kComma(kSideAngle), {kAfterSemicolonIfPositive, kUpperDiameter},
      kComma(kBladeLength)},
     kCutterOther, derive_cutter, {kChipWidth}},
    {"DRILL", {kComma(kDiameter), kComma(kBottomAngle), kComma(kBladeLength)}, kCutterOther, derive_drill,
     {kCornerRadius, kSideAngle, kChipWidth}, true},
    {"BALL", {kComma(kDiameter), kComma(kBladeLength)}, kCutterBall, derive_ball,
     {kEWidth, kBottomAngle, kConeStart, kSideAngle, kChipWidth}},
    {"FLAT", {kComma(kDiameter), kComma(kBladeLength)}, kCutterFlat, derive_flat,
     {kCornerRadius, kEWidth, kFHeight, kBottomAngle, kConeStart, kSideAngle, kChipWidth}},
    {"BULL", {kComma(kDiameter), kComma(kCornerRadius), kComma(kBladeLength)}, kCutterBull, derive_bull,
     {kBottomAngle, kConeStart, kSideAngle, kChipWidth}},
    {"KEGAKI", {kComma(kDiameter), kComma(kBladeLength)}, kCutterKegaki, nullptr,
     {kCornerRadius, kEWidth, kFHeight, kBottomAngle, kConeStart, kSideAngle, kChipWidth}},
    {"TAPERBALL",
     {kComma(kCornerRadius), kComma(kSideAngle), {kAfterSemicolon, kUpperDiameter}, kComma(kBladeLength)},
     kCutterTaperBall, derive_taper_ball, {kEWidth, kFHeight, kBottomAngle, kConeStart, kChipWidth}},
    {"VERTICAL", {kComma(kDiameter), kComma(kChipWidth), kComma(kBladeLength)}, kCutterVertical, nullptr,
     {kCornerRadius, kEWidth, kFHeight, kBottomAngle, kConeStart, kSideAngle}},
    {"OVALR", {kComma(kDiameter), kComma(kFHeight), kComma(kEWidth), kComma(kCornerRadius), kComma(kBladeLength)},
     kCutterOval, nullptr, {kBottomAngle, kConeStart, kSideAngle, kChipWidth}},
    {"OVAL", {kComma(kDiameter), kComma(kFHeight), kComma(kEWidth), kComma(kBladeLength)}, kCutterOval, nullptr,
     {kCornerRadius, kBottomAngle, kConeStart, kSideAngle, kChipWidth}},
    {"T-THROW",
     {kComma(kDiameter), kComma(kBladeLength), kComma(kCornerRadius), kComma(nullptr), kComma(nullptr)},
     kCutterBull, derive_t_throw, {kBottomAngle, kConeStart, kSideAngle, kChipWidth}},
    {"RADIUS", {kComma(kDiameter), kComma(kCornerRadius), kComma(kFHeight)}, kCutterRadiusMill, derive_radius_mill,
     {kBottomAngle, kConeStart, kSideAngle, kChipWidth}},
};

// The values and the name of a shape key into the tool's cutter, `pos`
// just after the key.
void read_shape(const ShapeKey& shape, const std::string& line, int32_t& pos, CutterRecord& cutter) {
  float before = 0;  // the value read just before, for a conditional one
  for (std::size_t i = 0; i < shape.values.size() && shape.values[i].read != kNoValue; ++i) {
    const ShapeValue& value = shape.values[i];
    float v = 0;
    if (i == 0) parse_next_float(pos, line, v);
    else if (value.read == kAfterComma) parse_comma_float(pos, line, v);
    else if (value.read == kAfterSemicolon || before > 0) parse_semicolon_float(pos, line, v);
    if (value.field != nullptr) cutter.*value.field = v;
    before = v;
  }
  parse_quoted_or_word(pos, line, cutter.name);
  cutter.kind = shape.kind;
  if (shape.derive != nullptr) shape.derive(cutter);
  for (CutterField field : shape.cleared)
    if (field != nullptr) cutter.*field = 0;
}

// ---------------------------------------------------------------------------
// Lengths, limits and feeds

bool is_kegaki(int tool) { return tool_table.cutter[static_cast<std::size_t>(tool)].kind == kCutterKegaki; }

void read_length(const std::string& line, int32_t& pos, int tool, int level) {
  ToolLenRecord& l = tool_table.length[static_cast<std::size_t>(tool)];
  parse_next_float(pos, line, l.overhang);
  if (level >= 2) {
    parse_comma_float(pos, line, l.neck_length);
    parse_comma_float(pos, line, l.taper_length);
    if (level == 3) {
      parse_comma_float(pos, line, l.a_angle);
      parse_comma_float(pos, line, l.b_angle);
    }
    parse_comma_float(pos, line, l.shank_diameter);
  }
  if (!is_kegaki(tool)) l.level = level;
}

// The length key at `pos`, if any: its level and its length.
bool length_key_at(const std::string& line, int32_t pos, int& level, int32_t& length) {
  static constexpr NumberedKey kKeys[] = {
      {"LENGTH2A", kLength2}, {"LENGTH2", kLength2}, {"LENGTH3A", kLength3}, {"LENGTH3", kLength3}, {"LENGTH", kLength1}};
  return numbered_key_at(line, pos, kKeys, level, length);
}

void read_limit(const std::string& line, int32_t& pos, int tool, bool rate) {
  LimitRecord& limits = tool_table.limit[static_cast<std::size_t>(tool)];
  const int32_t key_length = rate ? 6 : 5;
  const char after = pos + key_length < line_size(line) ? line[static_cast<std::size_t>(pos + key_length)] : '\0';
  const bool p_form = ascii_upper(after) == 'P';
  limits.kind = rate ? (p_form ? kLimitSP : kLimitS) : (p_form ? kLimitP : kLimit);
  pos = clamp_pos(line, pos + key_length + (p_form ? 2 : 1));
  const float d = tool_table.cutter[static_cast<std::size_t>(tool)].diameter;
  float value;
  parse_next_float(pos, line, value);
  if (find_first_of_from(line, pos, ",") < 0) {
    if (find_first_of_from(line, pos, "%") >= 0) scale_by_circle_area(value, d);
    limits.limit.fill(value);
    return;
  }
  for (std::size_t k = 0; k < 4; ++k) {
    if (k > 0) parse_comma_float(pos, line, value);
    if (has_percent_before_comma(line, pos)) scale_by_circle_area(value, d);
    limits.limit[k] = value;
  }
}

void read_opt_feed(const std::string& line, int32_t& pos, int tool) {
  OptFeedRecord& o = tool_table.opt_feed[static_cast<std::size_t>(tool)];
  const int32_t at = pos + 6;
  const char letter = at < line_size(line) ? ascii_upper(line[static_cast<std::size_t>(at)]) : '\0';
  const std::size_t k = letter == 'D' ? 3 : letter == 'U' ? 2 : letter == 'V' ? 1 : 0;
  pos = clamp_pos(line, at);
  o.on[k] = 1;
  parse_next_float(pos, line, o.feed[k][0]);
  int count = 0;
  while (count < 19) {
    float threshold, feed;
    parse_comma_float(pos, line, threshold);
    if (threshold == 0) break;
    parse_comma_float(pos, line, feed);
    if (feed == 0) break;
    o.threshold[k][static_cast<std::size_t>(count)] = threshold;
    o.feed[k][static_cast<std::size_t>(count) + 1] = feed;
    ++count;
  }
  o.pair_count[k] = count;
}

// ---------------------------------------------------------------------------
// The keyword scan of one line

// Tests the non-shape keys at `pos`. Returns false when the line ends here.
bool read_other_key(const std::string& line, int32_t& pos, int tool, bool& matched) {
  matched = true;
  const std::size_t t = static_cast<std::size_t>(tool);
  int kind;
  int32_t length;
  int level;
  if (length_key_at(line, pos, level, length)) {
    pos += length;
    read_length(line, pos, tool, level);
  } else if (holder_key_at(line, pos, kind, length)) {
    pos = clamp_pos(line, pos + length + 1);
    ArborRecord& a = tool_table.arbor[t];
    read_arbor_values(line, pos, kind, a);
    if (is_kegaki(tool)) a.defined = 0;
  } else if (key_at(line, pos, "ATL")) {
    std::string name = atl_file_name(line, pos + 3);
    read_arbor_file(name, tool_table.arbor[t]);
    return false;
  } else if (key_at(line, pos, "SHIFT")) {
    pos = clamp_pos(line, pos + 6);
    parse_next_float(pos, line, tool_table.shift[t]);
  } else if (key_at(line, pos, "PEN")) {
    pos = clamp_pos(line, pos + 4);
    float pen;
    parse_next_float(pos, line, pen);
    tool_table.pen[t] = std::clamp(truncate_to_int(pen), 0, 7);
  } else if (key_at(line, pos, "LIMITS")) {
    read_limit(line, pos, tool, true);
  } else if (key_at(line, pos, "LIMIT")) {
    read_limit(line, pos, tool, false);
  } else if (key_at(line, pos, "OPT-F")) {
    read_opt_feed(line, pos, tool);
  } else if (key_at(line, pos, "NAME=")) {
    return false;
  } else {
    matched = false;
  }
  return true;
}

void scan_tool_line(const std::string& line, int32_t pos, int tool) {
  skip_blank_equals(pos, line);
  bool shapes_ended = false;  // after a DRILL no shape key counts
  CutterRecord& cutter = tool_table.cutter[static_cast<std::size_t>(tool)];
  while (pos >= 0 && pos < line_size(line) - 1) {
    bool matched = false;
    if (!shapes_ended) {
      for (const ShapeKey& shape : kShapeKeys) {
        if (!key_at(line, pos, shape.key)) continue;
        pos = clamp_pos(line, pos + static_cast<int32_t>(shape.key.size()));
        read_shape(shape, line, pos, cutter);
        shapes_ended = shape.ends_shapes;
        matched = true;
        break;
      }
    }
    if (!matched) {
      if (!read_other_key(line, pos, tool, matched)) return;
      if (!matched) ++pos;
    }
    pos = find_first_of_from(line, clamp_pos(line, pos), kScanStop);
    if (pos < 0) return;
  }
}

// ---------------------------------------------------------------------------
// The read's frame

// Tool n back to the undefined tool of a reset.
void undefine_tool(int n) {
  const std::size_t t = static_cast<std::size_t>(n);
  tool_table.cutter[t] = CutterRecord{};
  tool_table.length[t].level = kLengthNone;
  clear_holder(tool_table.arbor[t]);
  tool_table.limit[t] = LimitRecord{};
  tool_table.shift[t] = 0;
  tool_table.pen[t] = 0;
  tool_table.opt_feed[t].on.fill(0);
}

void reset_tools() {
  for (int n = 0; n < tool_count(); ++n) undefine_tool(n);
  table_file_state.header_arbor.status = kTableMissingReported;
  table_file_state.header_arbor.path.clear();
  tool_table.missing_arbor_files.clear();
  tool_table.missing_arbor_reported = 0;
  tool_table_hooks.forget_contact_tool();
  tool_table.largest_tool = 11;
  tool_table.initial_tool = 1;
  tool_table.current_tool = 1;
  tool_table.header_arbor.defined = 0;
}

int max_magazine() { return std::min(std::max(ini_settings.max_magazine, 1), tool_count() - 1); }

// "MAGAZINE n": the tool of the lines that follow, or -1 to stop reading.
int start_tool(const std::string& line) {
  const int n = text_to_int(std::string_view(line).substr(static_cast<std::size_t>(clamp_pos(line, 8))));
  if (n < 1 || n > max_magazine()) return -1;
  const std::size_t t = static_cast<std::size_t>(n);
  tool_table.largest_tool = std::max(tool_table.largest_tool, n);
  tool_table.cutter[t].defined = 1;
  tool_table.length[t].level = kLengthNone;
  if (tool_table.header_arbor.defined) tool_table.arbor[t] = tool_table.header_arbor;
  else tool_table.arbor[t].defined = 0;
  tool_table.shift[t] = 0;
  tool_table.pen[t] = 0;
  tool_table.opt_feed[t].on.fill(0);
  return n;
}

void read_header_line(const std::string& line) {
  int kind;
  int32_t length;
  if (key_at(line, 0, "ATL")) {
    std::string name = atl_file_name(line, 3);
    read_arbor_file(name, tool_table.header_arbor, true);
    table_file_state.header_arbor.path = name;
  } else if (holder_key_at(line, 0, kind, length)) {
    read_arbor_values(line, clamp_pos(line, length + 1), kind, tool_table.header_arbor);
  }
}

void read_initial_tool_line(const std::string& line) {
  int32_t pos = 1;
  float value;
  parse_next_float(pos, line, value);
  const int n = truncate_to_int(value);
  if (n < 0 || n > max_magazine()) return;
  tool_table.initial_tool = n;
  tool_table.current_tool = n;
}

// Height of the holder's top above the tip: the overhang and every step.
double holder_top_height(int n) {
  const std::size_t t = static_cast<std::size_t>(n);
  double z = tool_table.length[t].overhang;
  const ArborRecord& a = tool_table.arbor[t];
  if (a.defined)
    for (int k = 0; k < std::min(a.steps, kMaxArborSteps); ++k) z += a.height[static_cast<std::size_t>(k)];
  return z;
}

void apply_tool_base_point() {
  const int mode = ini_settings.tool_base_point;
  if (mode == 0) return;
  for (int n = 0; n < tool_count(); ++n) {
    const std::size_t t = static_cast<std::size_t>(n);
    const CutterRecord& c = tool_table.cutter[t];
    if (!c.defined) continue;
    double add = 0;
    switch (mode) {
      case 1: add = (c.kind == kCutterBall || c.kind == kCutterTaperBall) ? c.corner_radius : 0.0; break;
      case 2:
        add = tool_table_hooks.corner_centre_height(n);
        break;
      case 3: add = c.bottom_angle == 0 ? c.corner_radius : 0.0; break;
      case 4: add = tool_table.length[t].overhang; break;
      case 5: add = holder_top_height(n); break;
      default: break;
    }
    tool_table.shift[t] = static_cast<float>(tool_table.shift[t] + add);
  }
}

// ---------------------------------------------------------------------------
// Values no tool can have

// The first value of tool n that no tool can have, as "name value"; empty
// when every value is sound. Lengths must be finite and within
// kMaxToolDimension; angles, limits and feeds finite.
struct ValueCheck {
  std::string problem;
  void length(const char* name, float v) {
    if (problem.empty() && !(std::fabs(v) <= kMaxToolDimension)) problem = format_c("%s %g", name, v);
  }
  void finite(const char* name, float v) {
    if (problem.empty() && !std::isfinite(v)) problem = format_c("%s %g", name, v);
  }
};

void check_holder(ValueCheck& v, const ArborRecord& a) {
  if (!a.defined) return;
  const int steps = std::clamp(a.steps, 0, kMaxArborSteps);
  for (int k = 0; k <= steps; ++k) v.length("holder diameter", a.diameter[static_cast<std::size_t>(k)]);
  for (int k = 0; k < steps; ++k) v.length("holder height", a.height[static_cast<std::size_t>(k)]);
}

// A value of a record that the check reads, in the order it is checked.
template <class Record>
struct CheckedValue {
  const char* name;  // as the message names it
  float Record::*field;
  bool is_length;  // within kMaxToolDimension; else finite only
};

constexpr CheckedValue<CutterRecord> kCheckedCutterValues[] = {
    {"diameter", kDiameter, true},
    {"corner radius", kCornerRadius, true},
    {"E width", kEWidth, true},
    {"F height", kFHeight, true},
    {"bottom-cone start", kConeStart, true},
    {"upper diameter", kUpperDiameter, true},
    {"chip width", kChipWidth, true},
    {"effective length", kBladeLength, true},
    {"bottom angle", kBottomAngle, false},
    {"side angle", kSideAngle, false},
};

constexpr CheckedValue<ToolLenRecord> kCheckedLengthValues[] = {
    {"overhang", &ToolLenRecord::overhang, true},
    {"neck length", &ToolLenRecord::neck_length, true},
    {"taper length", &ToolLenRecord::taper_length, true},
    {"shank diameter", &ToolLenRecord::shank_diameter, true},
    {"A angle", &ToolLenRecord::a_angle, false},
    {"B angle", &ToolLenRecord::b_angle, false},
};

template <class Record, std::size_t N>
void check_values(ValueCheck& v, const Record& record, const CheckedValue<Record> (&values)[N]) {
  for (const CheckedValue<Record>& value : values) {
    if (value.is_length) v.length(value.name, record.*value.field);
    else v.finite(value.name, record.*value.field);
  }
}

std::string unsound_tool_value(int n) {
  const std::size_t t = static_cast<std::size_t>(n);
  ValueCheck v;
  check_values(v, tool_table.cutter[t], kCheckedCutterValues);
  v.length("shift", tool_table.shift[t]);
  const ToolLenRecord& length = tool_table.length[t];
  if (length.level != kLengthNone) check_values(v, length, kCheckedLengthValues);
  check_holder(v, tool_table.arbor[t]);
  const LimitRecord& lim = tool_table.limit[t];
  if (lim.kind != kLimitNone)
    for (float x : lim.limit) v.finite("limit", x);
  const OptFeedRecord& o = tool_table.opt_feed[t];
  for (std::size_t k = 0; k < 4; ++k) {
    if (!o.on[k]) continue;
    const int pairs = std::clamp(o.pair_count[k], 0, 19);
    for (int i = 0; i <= pairs; ++i) v.finite("OPT-F feed", o.feed[k][static_cast<std::size_t>(i)]);
    for (int i = 0; i < pairs; ++i) v.finite("OPT-F threshold", o.threshold[k][static_cast<std::size_t>(i)]);
  }
  return v.problem;
}

constexpr MessagePair kUnsoundTools{
    "工具設定ファイルに有限でないか10 mを超える数値があります。次の工具は定義しません:",
    "The TTL-file holds numbers that are not finite or beyond 10 m; these tools are not defined:"};
constexpr std::size_t kMaxListedTools = 10;

// Leaves every tool with an unsound value undefined; one box lists them
// (the first ten) with the value that refused each.
void refuse_unsound_tools() {
  std::vector<std::string> refused;
  for (int n = 1; n < tool_count(); ++n) {
    if (!tool_table.cutter[static_cast<std::size_t>(n)].defined) continue;
    const std::string problem = unsound_tool_value(n);
    if (problem.empty()) continue;
    undefine_tool(n);
    refused.push_back(format_c("MAGAZINE %d: ", n) + problem);
  }
  if (refused.empty()) return;
  std::string text(message_text(kUnsoundTools));
  text += "\n" + to_display_utf8(table_file_state.tool_table.path);
  for (std::size_t i = 0; i < refused.size() && i < kMaxListedTools; ++i) text += "\n" + refused[i];
  if (refused.size() > kMaxListedTools) text += format_c("\n(+%zu)", refused.size() - kMaxListedTools);
  show_message_box(text, std::string(kMessageCaption), kMbOk | kMbTopmost);
}

void finish_read() {
  for (int n = 0; n < tool_count(); ++n) {
    const std::size_t t = static_cast<std::size_t>(n);
    if (tool_table.cutter[t].kind == kCutterKegaki) tool_table.length[t].level = kLengthNone;
    if (tool_table.length[t].level == kLengthNone) tool_table.arbor[t].defined = 0;
  }
  if (!command_line_options.batch) tool_table_hooks.alloc_tool_model();
  apply_tool_base_point();
  const int given = command_line_options.tool_number;
  if (given >= 1 && given <= max_magazine()) {
    tool_table.initial_tool = given;
    tool_table.current_tool = given;
  }
  tool_table_hooks.select_tool(tool_table.current_tool, 1, 0.0);
  tool_table_hooks.select_tool(tool_table.current_tool, 0, -1.0);
  tool_table_hooks.first_tool_window_page();
  tool_table_hooks.clear_plugin_tools();
}

int (*tool_table_reader_for_test)() = nullptr;

}  // namespace

void set_tool_table_reader_for_test(int (*reader)()) { tool_table_reader_for_test = reader; }

int read_tool_table() {
  if (tool_table_reader_for_test != nullptr) return tool_table_reader_for_test();
  if (tool_count() == 0) alloc_tool_arrays();
  reset_tools();
  TableFile& table = table_file_state.tool_table;
  std::FILE* stream = open_definition_table(table);
  if (!stream) return 0;
  std::string line;
  int tool = 0;  // 0 until the first MAGAZINE line: the header
  while (read_table_line(stream, line)) {
    if (!line.empty() && line[0] == 'I') {
      read_initial_tool_line(line);
    } else if (!line.empty() && line[0] == '#') {
      continue;
    } else if (key_at(line, 0, "MAGAZINE")) {
      tool = start_tool(line);
      if (tool < 0) break;
      scan_tool_line(line, 10, tool);
    } else if (tool == 0) {
      read_header_line(line);
    } else {
      scan_tool_line(line, 0, tool);
    }
  }
  std::fclose(stream);
  refuse_unsound_tools();
  finish_read();
  return 1;
}

int read_arbor_file(std::string& name, ArborRecord& record, bool header) {
  clear_holder(record);
  name = normalize_separators(name);
  if (name.find('/') == std::string::npos) name = get_directory_part(table_file_state.tool_table.path) + name;
  if (header) table_file_state.header_arbor.last_write_time = file_last_write_time(name);
  std::FILE* stream = open_for_reading(name, "rb");
  if (header) table_file_state.header_arbor.status = stream ? kTableRead : kTableMissing;
  if (!stream && !header) tool_table.missing_arbor_files.push_back(name);
  if (!stream) return 0;
  std::string line;
  int found = 0;
  while (read_table_line(stream, line)) {
    if (!line.empty() && line[0] == '#') continue;
    int kind;
    int32_t length;
    if (holder_key_at(line, 0, kind, length)) {
      read_arbor_values(line, clamp_pos(line, length + 1), kind, record);
      found = 1;
      break;
    }
  }
  std::fclose(stream);
  return found;
}

void compute_upper_diameter(float d, float r, float a1, float a2, float h, float& upper) {
  const double ra1 = a1 * kDegree, ra2 = a2 * kDegree;
  const double lower = 2.0 * (d / 2.0 + r * std::sin(ra2) / std::tan((ra1 + ra2) / 2.0 + kPi / 4.0));
  const double cap = 2.0 * (d / 2.0 + (h - (d / 2.0) * std::tan(ra1)) * std::tan(ra2));
  upper = static_cast<float>(std::min(std::max(static_cast<double>(upper), lower), cap));
}

double compute_radius_mill_offset(double d, double r, double f) {
  if (r > f) return d / 2 - r - std::sqrt(std::max(0.0, r * r - (r - f) * (r - f)));
  return d / 2 - 2 * r;
}

void scale_by_circle_area(float& value, float d) {
  value = static_cast<float>(static_cast<double>(value) * d * d * kPi / 400.0);
}

int has_percent_before_comma(const std::string& text, int32_t pos) {
  // Only the item's own text counts: a '%' of a later item is not its own.
  for (int32_t i = std::max(pos, 0); i < line_size(text); ++i) {
    const char c = text[static_cast<std::size_t>(i)];
    if (c == '%') return 1;
    if (c == ',') return 0;
  }
  return 0;
}
