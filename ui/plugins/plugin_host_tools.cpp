// The tool values the tool-defining entries exchange, their conversions to
// and from the tool records, the reader's tool at the run start, kvnccom's
// tools from NC comments and the reader's path elements.
#include <cmath>
#include <cstring>

#include "core/state.h"
#include "core/tool_table.h"
#include "cutting/current_tool.h"
#include "cutting/stamp.h"
#include "cutting/state.h"
#include "nc/state.h"
#include "plugins/korvan_plugin.h"
#include "run/control_point.h"
#include "ui/commands/menu_commands.h"
#include "ui/plugins/plugin_host_internal.h"
#include "ui/state.h"
#include "ui/window/tool_window.h"

namespace {

constexpr double kRadiansPerDegree = 0.0174532925199433;
constexpr int32_t kKindByCorner = 7;  // a cutter given by its corner radius

// True for n = 0. NaN and infinities of either sign are refused alike, so the range tests that
// follow in the callers compare real numbers.
bool finite_all(const float* v, int n) {
  for (int k = 0; k < n; ++k)
    if (!std::isfinite(v[k])) return false;
  return true;
}

// Guarded copies of the tool values for one call: an answer that writes
// past a pair, the name or the holder arrays is caught by the guards.
struct ToolBuffers {
  GuardedArray<float> corner{2}, bottom{2}, side{2}, extra{2};
  GuardedText name{KV_TEXT_SIZE};
  // The name of `a` is copied at its full size, so it must not be longer than KV_TEXT_SIZE.
  void load(const PluginToolArgs& a) {
    std::memcpy(corner.data(), a.corner, sizeof a.corner);
    std::memcpy(bottom.data(), a.bottom, sizeof a.bottom);
    std::memcpy(side.data(), a.side, sizeof a.side);
    std::memcpy(extra.data(), a.extra, sizeof a.extra);
    std::memcpy(name.data(), a.name.data(), a.name.size());
    // The entry gets the name as a C string, so it is ended here even when the record's bytes hold
    // no terminator.
    name.data()[KV_TEXT_SIZE - 1] = '\0';
  }
  // The guards are tested before the first copy, so a false return leaves the pairs and the name
  // of `a` as they were. The scalars are not covered by this: the entry writes them straight into
  // `a`.
  bool store(PluginToolArgs& a) {
    if (!corner.sound() || !bottom.sound() || !side.sound() || !extra.sound() || !name.sound()) return false;
    std::memcpy(a.corner, corner.data(), sizeof a.corner);
    std::memcpy(a.bottom, bottom.data(), sizeof a.bottom);
    std::memcpy(a.side, side.data(), sizeof a.side);
    std::memcpy(a.extra, extra.data(), sizeof a.extra);
    std::memcpy(a.name.data(), name.data(), a.name.size());
    return true;
  }
};

struct LengthBuffers {
  GuardedArray<float> values{3};
  void load(const PluginLengthArgs& a) { std::memcpy(values.data(), a.values, sizeof a.values); }
  bool store(PluginLengthArgs& a) {
    if (!values.sound()) return false;
    std::memcpy(a.values, values.data(), sizeof a.values);
    return true;
  }
};

struct ArborBuffers {
  GuardedArray<float> diameters{KV_ARBOR_DIAMETERS}, heights{KV_ARBOR_STEPS};
  GuardedArray<int32_t> modes{KV_ARBOR_STEPS};
  void load(const PluginArborArgs& a) {
    std::memcpy(diameters.data(), a.diameters, sizeof a.diameters);
    std::memcpy(heights.data(), a.heights, sizeof a.heights);
    std::memcpy(modes.data(), a.step_modes, sizeof a.step_modes);
  }
  bool store(PluginArborArgs& a) {
    if (!diameters.sound() || !heights.sound() || !modes.sound()) return false;
    std::memcpy(a.diameters, diameters.data(), sizeof a.diameters);
    std::memcpy(a.heights, heights.data(), sizeof a.heights);
    std::memcpy(a.step_modes, modes.data(), sizeof a.step_modes);
    return true;
  }
};

// One call of a tool entry of the KVREADTOOL form, with the NC text and the
// result of kvnccom's entries when `text` is set. False when the answer is
// refused.
bool call_tool_entry(void* entry, const char* text, PluginToolArgs& a, int32_t& result, const std::string& file) {
  // The pairs and the name go through the buffers, while kind, diameter and the other scalars are
  // passed as addresses inside `a`. After a false return `a` may therefore hold part of the
  // refused answer, and the caller must drop it.
  ToolBuffers b;
  b.load(a);
  // `text` decides the signature the pointer is cast to, so it must be null exactly for the
  // reader's entries. Those have no result argument, and `result` then keeps what the caller put
  // there.
  if (text != nullptr) {
    reinterpret_cast<KVNCCOMTOOL_fn>(entry)(text, &a.kind, &a.diameter, b.corner.data(), &a.e_width, &a.f_height,
                                            b.bottom.data(), b.side.data(), b.extra.data(), &a.effective_length,
                                            b.name.data(), &a.shift, &a.pen, &result);
  } else {
    reinterpret_cast<KVREADTOOL_fn>(entry)(&a.kind, &a.diameter, b.corner.data(), &a.e_width, &a.f_height,
                                           b.bottom.data(), b.side.data(), b.extra.data(), &a.effective_length,
                                           b.name.data(), &a.shift, &a.pen);
  }
  // store() has to come first: plugin_tool_args_sound judges the values in `a`, and the pairs and
  // the name reach it only through store().
  if (!b.store(a) || !plugin_tool_args_sound(a)) {
    report_plugin_fault(file, "answered a tool past its buffers or with numbers out of range");
    return false;
  }
  return true;
}

// Works as call_tool_entry does, for the length values: three numbers go through guards, the level
// and the three lengths are written directly into `a`, and a refused answer must not be taken into
// a record.
bool call_length_entry(void* entry, const char* text, PluginLengthArgs& a, int32_t& result, const std::string& file) {
  LengthBuffers b;
  b.load(a);
  if (text != nullptr) {
    reinterpret_cast<KVNCCOMTOOLLEN_fn>(entry)(text, &a.level, &a.overhang, &a.neck_length, &a.taper_length,
                                               b.values.data(), &result);
  } else {
    reinterpret_cast<KVREADTOOLLEN_fn>(entry)(&a.level, &a.overhang, &a.neck_length, &a.taper_length, b.values.data());
  }
  if (!b.store(a) || !plugin_length_args_sound(a)) {
    report_plugin_fault(file, "answered a tool length past its buffers or out of range");
    return false;
  }
  return true;
}

bool call_arbor_entry(void* entry, const char* text, PluginArborArgs& a, int32_t& result, const std::string& file) {
  ArborBuffers b;
  b.load(a);
  if (text != nullptr) {
    reinterpret_cast<KVNCCOMARBOR_fn>(entry)(text, &a.defined, &a.kind, &a.steps, b.diameters.data(),
                                             b.heights.data(), b.modes.data(), &result);
  } else {
    reinterpret_cast<KVREADARBOR_fn>(entry)(&a.defined, &a.kind, &a.steps, b.diameters.data(), b.heights.data(),
                                            b.modes.data());
  }
  // The soundness test bounds `steps` by the size of the height and mode arrays, so a count that
  // passes can be used to walk them.
  if (!b.store(a) || !plugin_arbor_args_sound(a)) {
    report_plugin_fault(file, "answered a holder of more than 10 steps or past its buffers");
    return false;
  }
  return true;
}

// The selection reads the tool table, so tool 0's cutter, length and holder have to be in place
// before this call.
void select_tool_zero() {
  select_tool_widened(0, kRenewAsRead);
  repaint_tool_window_if_shown();
}

// The run and the table each keep their own number of the current tool. They are set together,
// with the prepared tool, so that none still names the tool used before.
void make_tool_zero_current() {
  run_state.current_tool = 0;
  run_state.prepared_tool = 0;
  tool_table.current_tool = 0;
}

// The tool values preset from tool 0 for a tool entry: its record, no shift
// and no pen given.
PluginToolArgs tool_zero_args() {
  PluginToolArgs a;
  tool_to_plugin_args(tool_table.cutter[0], a);
  // tool_to_plugin_args leaves bottom[1] alone, so the start of the bottom cone has to be put in
  // here.
  a.bottom[0] = tool_table.cutter[0].bottom_angle;
  a.bottom[1] = tool_table.cutter[0].bottom_cone_start;
  // These two values mean "not given". If the entry leaves them as they are, take_tool_zero keeps
  // the shift and pen that tool 0 already has.
  a.shift = KV_NO_SHIFT;
  a.pen = -1;
  return a;
}

// A tool answer becomes tool 0's shape; its shift and pen when given.
void take_tool_zero(const PluginToolArgs& a) {
  CutterRecord& c = tool_table.cutter[0];
  // An empty name in the answer leaves the record's name as it stands; the callers clear that name
  // before the call.
  if (a.name[0] != '\0') c.name = std::string(a.name.data());
  tool_from_plugin_args(c, a);
  // A negative kind means that no tool was answered. It is tested after the conversion, so the
  // record already carries the negative kind, which apply_reader_tool looks at to see whether a
  // tool came.
  if (c.kind < 0) return;
  // The conversion copies the numbers as given; the dimensions that follow from others are worked
  // out here, before the record counts as defined.
  derive_tool_geometry(c);
  c.defined = 1;
  if (a.shift != KV_NO_SHIFT) tool_table.shift[0] = a.shift;
  if (a.pen >= 0) tool_table.pen[0] = a.pen;
}

// kvnccom's three entries on `text` (the NC line, or the path for the F
// entries); `per_run` honours the "not again in this run" answers.
void apply_nccom(const char* text, bool file) {
  // Works in the order tool, length, holder, each with its own entry, so a library may answer one
  // without the others. Everything is written to index 0 of the tables, hence the return when
  // there are no cutters.
  if (tool_table.cutter.empty()) return;
  const std::string& lib = plugin_table.singles[kPluginNcComment].file_name;
  bool made_current = false, any = false;
  void* tool = single_plugin_entry(kPluginNcComment, file ? "TOOLF" : "TOOL");
  // A 2 in nccom_done stops further calls of that entry for NC lines. The file form ignores the
  // mark and does not set it either, so a newly chosen path is always asked about.
  if (tool != nullptr && (file || plugin_table.nccom_done[0] != 2)) {
    PluginToolArgs a = tool_zero_args();
    int32_t result = 0;
    tool_table.cutter[0].name.reset();
    if (call_tool_entry(tool, text, a, result, lib)) {
      // A result above 0 means that the answer is to be taken. A 1 takes it and lets the entry see
      // the next line too; a 2 takes it and ends the asking; a 0 leaves the mark unset and the
      // answer unused.
      if (!file && result == 2) plugin_table.nccom_done[0] = 2;
      if (result > 0) {
        take_tool_zero(a);
        tool_table.cutter[0].defined = 1;
        make_tool_zero_current();
        made_current = any = true;
      }
    }
  }
  void* length = single_plugin_entry(kPluginNcComment, file ? "TOOLLENF" : "TOOLLEN");
  if (length != nullptr && (file || plugin_table.nccom_done[1] != 2)) {
    PluginLengthArgs a;
    length_to_plugin_args(tool_table.length[0], a);
    int32_t result = 0;
    if (call_length_entry(length, text, a, result, lib)) {
      if (!file && result == 2) plugin_table.nccom_done[1] = 2;
      if (result > 0) {
        length_from_plugin_args(tool_table.length[0], a);
        // The current tool holds its own copy of the length. It is renewed here because a comment
        // that gives a length but no tool does not reach the selection at the end.
        current_tool.length = tool_table.length[0];
        any = true;
      }
    }
  }
  void* arbor = single_plugin_entry(kPluginNcComment, file ? "ARBORF" : "ARBOR");
  if (arbor != nullptr && (file || plugin_table.nccom_done[2] != 2)) {
    PluginArborArgs a;
    arbor_to_plugin_args(tool_table.arbor[0], a);
    int32_t result = 0;
    if (call_arbor_entry(arbor, text, a, result, lib)) {
      if (!file && result == 2) plugin_table.nccom_done[2] = 2;
      if (result > 0) {
        arbor_from_plugin_args(tool_table.arbor[0], a);
        // The holder is copied for the same reason as the length: without a new tool there is no
        // selection to carry it over.
        current_tool.holder = tool_table.arbor[0];
        any = true;
      }
    }
  }
  // The tool is the chosen file's: a file that defines none keeps none.
  if (file) plugin_table.nccom_file_tool = made_current ? 1 : 0;
  // The selection waits until length and holder have been taken, so that it works on the complete
  // tool 0 rather than on the new cutter with the old holder.
  if (made_current && any) select_tool_zero();
}

bool finite3(const double* v) { return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]); }

// Accepts 0 to 3, the NURBS code, and a tool change written as KV_MOTION_TOOL_CHANGE plus the tool
// number. With 20 tools the numbers 0 to 19 pass and 20 is refused, so the number can index the
// tool table.
bool motion_code_sound(int32_t code) {
  return (code >= 0 && code <= 3) || code == KV_MOTION_NURBS ||
         (code >= KV_MOTION_TOOL_CHANGE && code - KV_MOTION_TOOL_CHANGE < tool_count());
}

}  // namespace

// The kind carries flags for the second numbers of the pairs: 1000 says that bottom[1] holds the
// cone start, 100 added to a kind says that side[1] holds the upper diameter, and 1100 says both.
// The record gets the plain kind; without a flag the second numbers are not taken for these
// fields.
void tool_from_plugin_args(CutterRecord& c, const PluginToolArgs& a) {
  c.kind = a.kind;
  c.diameter = a.diameter;
  c.e_width = a.e_width;
  c.f_height = a.f_height;
  c.effective_length = a.effective_length;
  c.corner_radius = a.corner[0];
  c.bottom_angle = a.bottom[0];
  c.side_angle = a.side[0];
  c.chip_width = a.extra[0];
  // Cleared first, because the record is reused: an upper diameter or cone start left from the
  // tool before would otherwise shape this one.
  c.upper_diameter = 0;
  c.bottom_cone_start = 0;
  // The two exact values must be tested before the general one. In the last branch 1100 would
  // become 1000 and 1000 would become 900, neither of them a plain kind.
  if (c.kind == 1100) {
    c.bottom_cone_start = a.bottom[1];
    c.upper_diameter = a.side[1];
    c.kind = 0;
  } else if (c.kind == 1000) {
    c.bottom_cone_start = a.bottom[1];
    c.kind = 0;
  } else if (c.kind >= 100) {
    c.upper_diameter = a.side[1];
    c.kind -= 100;
  }
  // Tested after the flag is removed, so that 107 arrives here as 7 with its upper diameter
  // already taken. With diameter 10, a corner of 0 gives a flat cutter, 5 a ball, and 2 a bull
  // with e_width 3 and f_height 2.
  if (c.kind == kKindByCorner) {
    const float r = c.corner_radius;
    c.reserved = a.corner[1];
    c.t_slot_1 = a.extra[0];
    c.t_slot_2 = a.extra[1];
    // The cutting length is raised to the corner radius, so that the rounded part fits within it.
    if (c.effective_length < r) c.effective_length = r;
    c.e_width = c.diameter / 2 - r;
    c.f_height = r;
    c.bottom_angle = c.side_angle = c.chip_width = 0;
    // Doubling a float is exact, so the ball is found only when the diameter is precisely twice
    // the radius: diameter 10 with a corner of 4.99 stays a bull.
    c.kind = r == 0 ? kCutterFlat : (2 * r == c.diameter ? kCutterBall : kCutterBull);
  } else {
    c.reserved = c.t_slot_1 = c.t_slot_2 = 0;
  }
}

// The reverse of tool_from_plugin_args, with the 100 flag but without 1000 or 1100: kind 0 with an
// upper diameter of 12 goes out as 100 with side[1] = 12. The name, shift, pen and bottom[1] are
// not written, so the caller must see to them.
void tool_to_plugin_args(const CutterRecord& c, PluginToolArgs& a) {
  a.kind = c.kind + (c.upper_diameter > 0 ? 100 : 0);
  a.diameter = c.diameter;
  a.e_width = c.e_width;
  a.f_height = c.f_height;
  a.effective_length = c.effective_length;
  a.corner[0] = c.corner_radius;
  a.side[0] = c.side_angle;
  a.bottom[0] = c.bottom_angle;
  // extra[0] has two uses: the first slot value for kind 7 and the chip width for the other kinds.
  // The kind must be known before it is read or written.
  if (c.kind == kKindByCorner) {
    a.corner[1] = c.reserved;
    a.extra[0] = c.t_slot_1;
    a.extra[1] = c.t_slot_2;
  } else {
    a.extra[0] = c.chip_width;
  }
  // The upper diameter travels in side[1], so that kind + 100 is never
  // announced with whatever the pair last held.
  if (c.upper_diameter > 0) a.side[1] = c.upper_diameter;
}

void length_from_plugin_args(ToolLenRecord& l, const PluginLengthArgs& a) {
  l.level = a.level;
  l.overhang = a.overhang;
  l.neck_length = a.neck_length;
  l.taper_length = a.taper_length;
  l.shank_diameter = a.values[0];
  // The two angles are taken at this level alone. At another level the record keeps its earlier
  // angles, whatever the entry left in values[1] and values[2].
  if (a.level == kLength3) {
    l.a_angle = a.values[1];
    l.b_angle = a.values[2];
  }
}

void length_to_plugin_args(const ToolLenRecord& l, PluginLengthArgs& a) {
  a.level = l.level;
  a.overhang = l.overhang;
  a.neck_length = l.neck_length;
  a.taper_length = l.taper_length;
  a.values[0] = l.shank_diameter;
  a.values[1] = l.a_angle;
  a.values[2] = l.b_angle;
}

// Both arrays are copied whole and not just up to `steps`, so no height or mode of the holder
// before stays behind the new ones. The answer must have passed plugin_arbor_args_sound.
void arbor_from_plugin_args(ArborRecord& r, const PluginArborArgs& a) {
  r.defined = a.defined;
  r.kind = a.kind;
  r.steps = a.steps;
  for (int k = 0; k < KV_ARBOR_DIAMETERS; ++k) r.diameter[static_cast<std::size_t>(k)] = a.diameters[k];
  for (int k = 0; k < KV_ARBOR_STEPS; ++k) {
    r.height[static_cast<std::size_t>(k)] = a.heights[k];
    r.step_mode[static_cast<std::size_t>(k)] = a.step_modes[k];
  }
}

void arbor_to_plugin_args(const ArborRecord& r, PluginArborArgs& a) {
  a.defined = r.defined;
  a.kind = r.kind;
  a.steps = r.steps;
  for (int k = 0; k < KV_ARBOR_DIAMETERS; ++k) a.diameters[k] = r.diameter[static_cast<std::size_t>(k)];
  for (int k = 0; k < KV_ARBOR_STEPS; ++k) {
    a.heights[k] = r.height[static_cast<std::size_t>(k)];
    a.step_modes[k] = r.step_mode[static_cast<std::size_t>(k)];
  }
}

// Overwrites the dimensions that follow from others, so the ones it reads must be in the record
// first. Which are given depends on the kind: a ball gives its diameter, while a taper ball gives
// corner radius and side angle and gets its diameter from them. Kinds without a case stay as they
// are.
void derive_tool_geometry(CutterRecord& c) {
  switch (c.kind) {
    case kCutterBall:
      c.corner_radius = c.f_height = c.diameter / 2;
      return;
    case kCutterBull:
      c.f_height = c.corner_radius;
      // The flat part reaches from the axis to where the corner begins: diameter 10 with corner 2
      // gives 3.
      c.e_width = c.diameter / 2 - c.corner_radius;
      return;
    case kCutterTaperBall: {
      c.bottom_angle = 0;
      const double a = c.side_angle * kRadiansPerDegree;
      // The bracket equals (1 - sin a) / cos a. With the angle measured from the axis, this is
      // where the sides, prolonged past the ball, meet the plane of its tip. At 0 degrees the
      // diameter is 2r; at 30 degrees with r = 5 it is 10 * 0.577, about 5.77. It must be set
      // before the upper diameter is computed from it.
      c.diameter = static_cast<float>(2 * c.corner_radius * (std::sin(a) * std::tan(a) - std::tan(a) + std::cos(a)));
      if (c.upper_diameter > 0)
        compute_upper_diameter(c.diameter, c.corner_radius, 0, c.side_angle, c.effective_length, c.upper_diameter);
      return;
    }
    case kCutterRadiusMill: {
      const double r = c.corner_radius, f = c.f_height;
      // `t` is the sideways reach of an arc of radius r at height f above its lowest point, and
      // the full r once f reaches r. With r = 5 and f = 2 it is sqrt(25 - 9) = 4, so diameter 30
      // leaves 15 - 5 - 4 = 6. The max keeps a negative f from giving the root of a negative
      // number.
      const double t = r > f ? std::sqrt(std::max(0.0, r * r - (r - f) * (r - f))) : r;
      c.e_width = static_cast<float>(c.diameter / 2 - r - t);
      return;
    }
    case 0:
      if (c.upper_diameter > 0)
        compute_upper_diameter(c.diameter, c.corner_radius, c.bottom_angle, c.side_angle, c.effective_length,
                               c.upper_diameter);
      return;
    default:
      return;
  }
}

int plugin_tool_args_sound(const PluginToolArgs& a) {
  const float scalars[] = {a.diameter, a.e_width, a.f_height, a.effective_length, a.shift};
  if (!finite_all(scalars, 5) || !finite_all(a.corner, 2) || !finite_all(a.bottom, 2) || !finite_all(a.side, 2) ||
      !finite_all(a.extra, 2))
    return 0;
  // take_tool_zero builds a string from the name's start up to its terminator, so a name without
  // one would be read past its end.
  if (std::memchr(a.name.data(), '\0', a.name.size()) == nullptr) return 0;
  return a.diameter >= 0 && a.diameter < 1e6f ? 1 : 0;
}

// Levels run from 0 to 13. The three values are tested at each level, also where
// length_from_plugin_args takes just the first.
int plugin_length_args_sound(const PluginLengthArgs& a) {
  const float scalars[] = {a.overhang, a.neck_length, a.taper_length};
  return finite_all(scalars, 3) && finite_all(a.values, 3) && a.level >= 0 && a.level <= 13 ? 1 : 0;
}

int plugin_arbor_args_sound(const PluginArborArgs& a) {
  return a.steps >= 0 && a.steps <= KV_ARBOR_STEPS && a.kind >= kArbor && a.kind <= kArbor3 &&
                 finite_all(a.diameters, KV_ARBOR_DIAMETERS) && finite_all(a.heights, KV_ARBOR_STEPS)
             ? 1
             : 0;
}

// The order matters: OPEN tells the library the NC path before anything is asked, then come tool,
// length and holder, then the selection, and last the start point. An entry that is missing is
// passed over, and a refused answer leaves the others to be asked.
void apply_reader_tool() {
  const PluginMember* m = selected_reader_member();
  if (m == nullptr || tool_table.cutter.empty()) return;
  const std::string& lib = m->library.file_name;
  const int r = plugin_table.selected_reader;
  if (void* open = plugin_member_entry(kPluginReader, r, "OPEN"))
    reinterpret_cast<KVREADOPEN_fn>(open)(nc_reader.path.c_str());
  bool defined = false;
  int32_t unused = 0;
  if (void* tool = plugin_member_entry(kPluginReader, r, "TOOL")) {
    tool_table.cutter[0].kind = 0;
    tool_table.cutter[0].name.reset();
    PluginToolArgs a = tool_zero_args();
    if (call_tool_entry(tool, nullptr, a, unused, lib)) {
      take_tool_zero(a);
      if (tool_table.cutter[0].kind >= 0) {
        // The holder and length belonged to the tool before. They are cleared between TOOL and the
        // next two entries, which start from these records and may then fill them for the new
        // tool.
        tool_table.arbor[0] = ArborRecord{};
        tool_table.length[0].level = kLengthNone;
        make_tool_zero_current();
        defined = true;
      }
    }
  }
  if (void* length = plugin_member_entry(kPluginReader, r, "TOOLLEN")) {
    PluginLengthArgs a;
    length_to_plugin_args(tool_table.length[0], a);
    if (call_length_entry(length, nullptr, a, unused, lib)) length_from_plugin_args(tool_table.length[0], a);
  }
  if (void* arbor = plugin_member_entry(kPluginReader, r, "ARBOR")) {
    PluginArborArgs a;
    arbor_to_plugin_args(tool_table.arbor[0], a);
    if (call_arbor_entry(arbor, nullptr, a, unused, lib)) arbor_from_plugin_args(tool_table.arbor[0], a);
  }
  if (defined) select_tool_zero();
  if (void* start = plugin_member_entry(kPluginReader, r, "STARTPOINT")) {
    GuardedArray<double> p(3);
    // Preset with the present start, so an entry that changes just one coordinate keeps the other
    // two.
    for (int k = 0; k < 3; ++k) p.data()[k] = run_state.run_start_point[k];
    reinterpret_cast<KVREADSTARTPOINT_fn>(start)(p.data());
    if (!p.sound() || !finite3(p.data())) {
      report_plugin_fault(lib, "answered a start point that is no point");
      return;
    }
    const Vec3 v{p.data()[0], p.data()[1], p.data()[2]};
    // The start, the control point, the stamp's previous point and the motion block all have to
    // name the same place; otherwise the first move would begin from a point left over from
    // before.
    run_state.run_start_point = v;
    move_control_point(v);
    set_stamp_previous_point(v);
    motion_block.end = motion_block.target = motion_block.previous_target = v;
  }
}

void apply_nccom_line_plugin(const std::string& line) {
  // The TOOL entry is required even though the length and holder entries are separate: a library
  // without it is not asked for those either.
  if (!menu_command_state.nc_comment_tools_on || single_plugin_entry(kPluginNcComment, "TOOL") == nullptr) return;
  apply_nccom(line.c_str(), false);
}

void apply_nccom_file_plugin(const std::string& nc_path) {
  if (!menu_command_state.nc_comment_tools_on || single_plugin_entry(kPluginNcComment, "TOOLF") == nullptr) return;
  apply_nccom(nc_path.c_str(), true);
}

// Gives 1 with the element in plugin_block, or 0 with `end` set. `end` is set at the start, so
// each early return, be it no reader, no PATH entry, the end of the data or a refused element,
// stops the program.
int read_path_plugin(int* end) {
  *end = 1;
  const PluginMember* m = selected_reader_member();
  void* path = m != nullptr ? plugin_member_entry(kPluginReader, plugin_table.selected_reader, "PATH") : nullptr;
  if (path == nullptr) return 0;
  // These stand when the entry does not write them: plane 17, the XY plane of G17, and no colour.
  int32_t line = 0, motion = 0, plane = 17, color = -1, at_end = 0;
  double feed = 0;
  GuardedArray<kv_path_value> unused(1), value(1);
  GuardedArray<double> target(3), centre(3);
  reinterpret_cast<KVREADPATH_fn>(path)(&line, &motion, unused.data(), target.data(), centre.data(), &plane, &feed,
                                        value.data(), &color, &at_end);
  // The end is looked at before the element, so the last answer need not carry a sound one.
  if (at_end) return 0;
  const bool sound = unused.sound() && value.sound() && target.sound() && centre.sound() && finite3(target.data()) &&
                     finite3(centre.data()) && std::isfinite(feed) && motion_code_sound(motion) &&
                     (plane == 17 || plane == 18 || plane == 19) && line >= 0;
  if (!sound) {
    // The rest of the program cannot be trusted: the data ends here.
    report_plugin_fault(m->library.file_name, "PATH answered an element that is not one; the program ends there");
    return 0;
  }
  *end = 0;
  plugin_path_line = line;
  PluginBlock& b = plugin_block;
  b.motion_code = motion;
  b.target = {target.data()[0], target.data()[1], target.data()[2]};
  b.centre = {centre.data()[0], centre.data()[1], centre.data()[2]};
  b.plane = plane;
  b.feed = feed;
  // A colour outside the table does not refuse the element; it counts as none given.
  plugin_table.last_color_index = color >= 0 && color < KV_PATH_COLORS ? color : -1;
  std::memcpy(plugin_table.path_value.data(), value.data(), plugin_table.path_value.size());
  return 1;
}

// Also copies the motion and target into the search's own record. At the end of the data that
// record keeps the last element read.
int read_path_plugin2(int* end) {
  const int r = read_path_plugin(end);
  if (r) {
    plugin_search.motion = plugin_block.motion_code;
    for (int k = 0; k < 3; ++k) plugin_search.target[k] = plugin_block.target[k];
  }
  return r;
}
