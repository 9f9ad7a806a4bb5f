// The block scan: motion and plane words, coordinate words, work coordinate
// systems, arc words and the completion of a block.
//
// Every word takes effect when it is read, so the order of the words in a
// line matters ("X10 G91" adds nothing to X; "G91 X10" does).
#include "nc/interp.h"

#include <cmath>

#include "core/state.h"
#include "nc/block_words.h"
#include "nc/nc_reader.h"
#include "nc/nc_words.h"
#include "nc/scan_helpers.h"
#include "nc/state.h"
#include "nc/transform.h"

namespace {

ModalState& ms() { return modal_state; }
MotionBlock& mb() { return motion_block; }
const ControllerSettings& cs() { return controller_settings; }


char at(const std::string& line, int32_t i) { return char_at(line, i); }

// The external offset, entry 0 of the work offsets.
const Vec3& external_offset() { return offset_memory.work[0]; }

const Vec3& work_offset(int32_t system) {
  return offset_memory.work[static_cast<std::size_t>(system)];
}

bool valid_work_system(int32_t system) { return system >= 0 && system < kWorkOffsetEntries; }

// The sign flag of the letter that drives internal axis a ("-X" style
// definitions negate what is read).
bool axis_negated(int a) {
  const char letter = cs().axis_letter[static_cast<std::size_t>(a)];
  for (std::size_t k = 0; k < 3; ++k)
    if (letter == "XYZ"[k] || letter == cs().char_letter[k]) return cs().axis_sign[k] != 0;
  return false;
}

// ---------------------------------------------------------------------------
// Work coordinate systems

// Re-expresses the tool's place in another system: it keeps its physical
// position while its program coordinates change. The previous target moves
// with it, since it is where this block's motion starts: a rapid split into
// pieces would otherwise start at the old system's coordinates.
void move_into_work_system(int32_t system) {
  Vec3 origin;
  for (int a = 0; a < 3; ++a) {
    origin[a] = ms().g92_shift[a] + external_offset()[a] + work_offset(system)[a] +
                offset_memory.work_shift[static_cast<std::size_t>(system)][a];
    const double d = ms().program_origin[a] - origin[a];
    mb().end[a] += d;
    mb().target[a] += d;
    mb().previous_target[a] += d;
  }
  control_point = mb().target;
  ms().program_origin = origin;
  ms().work_system = system;
}

// G54..G59, G54 P n and G54.1 (generic dialect). `index` stands after the
// G value, at the next word.
void select_work_system(int32_t code, int32_t index, const std::string& line) {
  int32_t system;
  if (at(line, index) == 'P') {
    int32_t p_index = index;
    int32_t p;
    read_int_word(p_index, line, p);
    system = p > INT32_MAX - 6 ? -1 : p + 6;
  } else if (at(line, index - 2) == '.' && at(line, index - 1) == '1') {
    system = 7;
  } else {
    system = code - 53;
  }
  // An extended system beyond the offset table is not selectable.
  if (!valid_work_system(system) || system < 1) return;
  move_into_work_system(system);
}

// The system number that the H word of an OSP G15 or G16 block gives.
void select_osp_work_system(int32_t& index, const std::string& line) {
  int32_t system;
  read_int_word(index, line, system);
  if (!valid_work_system(system)) return;
  if (ms().osp_work_mode == 2) {
    for (int a = 0; a < 3; ++a) {
      const double d = ms().program_origin[a] - work_offset(system)[a];
      mb().end[a] += d;
      mb().target[a] += d;
      mb().previous_target[a] += d;  // as for G54..G59
    }
    ms().program_origin = work_offset(system);
    control_point = mb().target;
  } else {
    ms().osp_work_system = system;
  }
}

// ---------------------------------------------------------------------------
// G words

void set_motion(int32_t code) {
  if (ms().plane < 0 && (code == 2 || code == 3)) code = 5 - code;
  mb().motion_type = code;
  ms().cycle_code = kNoCycle;
  ms().cycle_r_level = 0;
  ms().last_motion_g = code;
  if (code == 2 || code == 3) mb().arc_seen = 1;
}

void interpret_g_word(int32_t& index, const std::string& line) {
  int32_t code;
  read_int_word(index, line, code);
  if (index >= static_cast<int32_t>(line.size())) return;  // an empty value ends the scan
  if (osp_dialect() && (code == 274 || code == 283 || code == 284)) code -= 200;
  if (interpreter_hooks.mark_g_code_used && code >= 0 && code <= 199) interpreter_hooks.mark_g_code_used(code);
  // The digits run together (G511, G501) make a code of their own, not the
  // value that stands for G51.1 or G50.1.
  ms().last_g = code == kLastGMirrorOff || code == kLastGMirrorOn ? kLastGUnknown : code;
  switch (code) {
    case 0: case 1: case 2: case 3: set_motion(code); return;
    case 17: case 18: case 19:
      ms().plane = code;
      set_plane_axes();
      return;
    case 90: ms().incremental = 0; return;
    case 91: ms().incremental = 1; return;
    case 92: return;
    case 27: ms().ref_kind = kRefG27; return;
    case 28:
      ms().ref_kind = kRefG28G30;
      ms().ref_index = 0;
      return;
    case 29: ms().ref_kind = kRefG29; return;
    case 30:
      ms().ref_kind = kRefG28G30;
      ms().ref_index = 1;
      ms().g30_in_block = 1;
      return;
    case 65: case 66: case 67:
      index = static_cast<int32_t>(line.size());
      return;
    default: break;
  }
  if (generic_dialect()) {
    if (code == 52) {
      ms().g52 = 1;
      return;
    }
    if (code == 53) {
      ms().g53 = 1;
      return;
    }
    if (code >= 54 && code <= 59) {
      select_work_system(code, index, line);
      return;
    }
  }
  if (osp_dialect() && (code == 15 || code == 16)) {
    ms().osp_work_mode = code == 15 ? 2 : 1;
    return;
  }
  if (code == 68) ms().g68_in_block = 1;
  interpret_g_code_word(code, index, line);
}

// ---------------------------------------------------------------------------
// Axis, centre and R words

void interpret_axis_word(int a, int32_t& index, const std::string& line) {
  double value;
  read_coord_word(index, line, value);
  if (ms().g49_pending == 1 && ms().last_g != 49) ms().g49_pending = 2;
  ms().axis_word = 1;
  if (osp_dialect() && ms().osp_g71 && a == 2) {
    if (axis_negated(a)) value = -value;
    mb().target[2] = value;
    if (ms().scaling) scale_axis_value(2, mb().target[2]);
    ms().osp_return_level = mb().target[2];
    ms().osp_g71 = 0;
    return;
  }
  if (cycle_active() && a == ms().axes[2]) {
    set_cycle_bottom(value);
    return;
  }
  const int32_t g = ms().last_g;
  const std::size_t ua = static_cast<std::size_t>(a);
  if (g == 52 && generic_dialect()) {
    Vec3& shift = offset_memory.work_shift[static_cast<std::size_t>(ms().work_system)];
    shift[a] = ms().incremental ? shift[a] + value : value;
  } else if (g == 53 && generic_dialect()) {
    mb().target[a] = value - ms().program_origin[a];
    ms().last_programmed[a] = mb().target[a];
    mb().moved = 1;
  } else if (g == 51) {
    set_scaling_centre(a, value);
  } else if (g == kLastGMirrorOff || g == kLastGMirrorOn) {
    set_mirror_centre(a, value, g == kLastGMirrorOn);
  } else if (ms().g68_in_block && ms().rotation_state == kRotationSetting &&
             ms().rotation_levels < kMaxRotationLevels) {
    set_rotation_centre(a, value);
  } else if (ms().ref_kind == kRefG28G30) {
    ms().ref_intermediate[a] = ms().incremental ? value + mb().end[a] : value;
    ms().ref_intermediate_given[ua] = 1;
  } else if (ms().ref_kind == kRefG29) {
    ms().g29_point[a] = ms().incremental ? value + ms().ref_intermediate[a] : value;
    ms().g29_given[ua] = 1;
  } else if (ms().g10_in_block && ms().g10_l == 2) {
    // Only entries the offset table holds can be set.
    if (valid_work_system(ms().p_number)) {
      Vec3& entry = offset_memory.work[static_cast<std::size_t>(ms().p_number)];
      entry[a] = ms().incremental ? entry[a] + value : value;
      ms().program_origin[a] = entry[a];
    }
  } else {
    set_target_axis(a, value);
  }
}

void interpret_centre_word(int a, int32_t& index, const std::string& line) {
  if (ms().last_g == 51) {
    set_scale_word(a, line, index);
    return;
  }
  double value;
  read_coord_word(index, line, value);
  if (axis_negated(a)) value = -value;
  ms().centre_words[a] = value;
  if (generic_dialect() && ms().g68_in_block) {
    set_rotation_axis_word(a, value);
    return;
  }
  if (ms().scaling && cs().scale_effect[static_cast<std::size_t>(a)]) {
    const double factor =
        ms().scaling_p_factor ? ms().scaling_factor : ms().axis_scale[static_cast<std::size_t>(a)];
    ms().centre_words[a] *= factor;
  }
  ms().centre_word = kCentreGiven;
  ms().arc_form = kArcFormCentre;
}

bool r_is_arc_radius(const std::string& line, int32_t index) {
  if (cycle_active()) return false;
  if (generic_dialect() && ms().g68_in_block) return false;
  if (ms().g10) return false;
  if (osp_dialect() && nc_reader.level > 0 && line.compare(static_cast<std::size_t>(index), 3, "RTS") == 0)
    return false;
  return true;
}

void interpret_r(int32_t& index, const std::string& line) {
  if (!r_is_arc_radius(line, index)) {
    interpret_r_word(index, line);
    return;
  }
  ms().arc_form = kArcFormRadius;
  read_coord_word(index, line, ms().arc_radius);
  ms().r_in_block = 1;
}

// ---------------------------------------------------------------------------
// The scan

int axis_of_centre_letter(char c) {
  for (int a = 0; a < 3; ++a)
    if (c == cs().centre_letter[static_cast<std::size_t>(a)]) return a;
  return -1;
}

void start_block() {
  mb().previous_target = mb().target;
  if (!heidenhain_dialect()) {
    ms().centre_word = kCentreNone;
    ms().centre_words = Vec3{};
  }
  ms().g04 = 0;
  ms().ref_kind = kRefNone;
  ms().axis_word = 0;
  ms().g52 = 0;
  ms().g53 = 0;
  ms().radius_alarm = 0;
  ms().interference_report = 0;
  ms().g68_in_block = 0;
  ms().g10_in_block = 0;
  ms().g30_in_block = 0;
  ms().m98_in_block = 0;
  ms().m198_in_block = 0;
  ms().m29_in_block = 0;
  ms().dwell_word = -1;
  ms().feed = ms().modal_feed;
  ms().r_in_block = 0;
}

void scan_block(const std::string& line) {
  int32_t i = 0;
  // The size is taken afresh: a NURBS block reads its further lines into
  // the buffer being scanned, which may then be shorter.
  while (i < static_cast<int32_t>(line.size()) - 1) {
    const char c = line[static_cast<std::size_t>(i)];
    int a;
    if (i == ms().dwell_word) {
      // The word that gave the dwell is neither a coordinate nor a feed.
      double unused;
      read_plain_real_word(i, line, unused);
      continue;
    }
    if (c == 'G') interpret_g_word(i, line);
    else if (c == 'T') interpret_t_word(i, line);
    else if (c == 'M') interpret_m_word(i, line);
    else if ((a = axis_of_letter(c)) >= 0) interpret_axis_word(a, i, line);
    else if (c == 'K' && cycle_active()) interpret_cycle_k_word(i, line);
    else if ((a = axis_of_centre_letter(c)) >= 0) interpret_centre_word(a, i, line);
    else if (osp_dialect() && line.compare(static_cast<std::size_t>(i), 4, "CALL") == 0) interpret_call_word(i, line);
    else if (c == 'R') interpret_r(i, line);
    else if (c == 'P') interpret_p_word(i, line);
    else if (c == 'Q') interpret_q_word(i, line);
    else if (c == 'L') interpret_l_word(i, line);
    else if (c == 'D') interpret_d_word(i, line);
    else if (c == 'H') {
      if (osp_dialect() && ms().osp_work_mode) select_osp_work_system(i, line);
      else interpret_h_word(i, line);
    } else if (c == 'F') interpret_f_word(i, line);
    else if (c == 'O') interpret_o_word(i, line);
    else if (c == 'S') interpret_s_word(i, line);
    else if (c == 'N') interpret_n_word(i, line);
    else if (c == '(') interpret_comment(i, line);
    else if (c == ';' && heidenhain_dialect()) break;
    else ++i;
  }
}

bool target_moved() {
  return mb().target.x != mb().previous_target.x || mb().target.y != mb().previous_target.y ||
         mb().target.z != mb().previous_target.z;
}

void complete_g92() {
  if (cs().g92_mode == 0 || ms().g92_seen) {
    for (int a = 0; a < 3; ++a) {
      const double d = control_point[a] - mb().target[a];
      if (generic_dialect()) ms().g92_shift[a] += d;
      ms().program_origin[a] += d;
    }
  }
  ms().last_programmed = mb().target;
  control_point = mb().target;
  mb().end = mb().target;
  mb().start = mb().target;
  mb().previous_target = mb().target;
  if (!ms().g92_seen) {
    for (int a = 0; a < 3; ++a) ms().g28_fallback[a] = ms().program_origin[a] + mb().target[a];
    ms().g92_seen = 1;
  }
}

void complete_g52() {
  ms().origin_before_g52 = ms().program_origin;
  const std::size_t system = static_cast<std::size_t>(ms().work_system);
  for (int a = 0; a < 3; ++a)
    ms().program_origin[a] = offset_memory.work_shift[system][a] + work_offset(ms().work_system)[a] +
                             external_offset()[a] + ms().g92_shift[a];
  ms().origin_after_g52 = ms().program_origin;
}

void complete_osp_g16() {
  if (ms().osp_work_mode == 1 && valid_work_system(ms().osp_work_system)) {
    for (int a = 0; a < 3; ++a)
      if (ms().axis_given[static_cast<std::size_t>(a)])
        mb().target[a] += ms().program_origin[a] + work_offset(ms().osp_work_system)[a];
    control_point = mb().target;
    ms().work_system = 0;
  }
  ms().osp_work_mode = 0;
  ms().osp_work_system = -1;
}

void complete_block() {
  if (ms().g68_in_block) complete_rotation_block();
  if (heidenhain_dialect() && ms().centre_word == kCentreGiven) {
    for (int k = 0; k < 2; ++k) {
      const int a = ms().axes[static_cast<std::size_t>(k)];
      mb().centre[a] = ms().incremental ? mb().previous_target[a] + ms().centre_words[a] : ms().centre_words[a];
    }
    ms().centre_word = kCentreTakenOver;
  }
  if (mb().motion_type == kMotionArcCw || mb().motion_type == kMotionArcCcw) compute_arc_geometry();
  ms().g10 = 0;
  ms().g10_in_block = 0;
  ms().g10_l = 0;
  if (osp_dialect()) complete_osp_g16();
  if (ms().last_g == 92) complete_g92();
  else if (ms().g52 && generic_dialect()) complete_g52();
  mb().feed = ms().feed;
  if (cs().check_f0 && mb().motion_type > 0 && mb().feed == 0 && target_moved()) nc_error_code = kNcZeroFeed;
}

void interpret_plugin_block() {
  mb().previous_target = mb().target;
  const PluginBlock& p = plugin_block;
  if (p.motion_code >= 1000) {
    ms().t_value = p.motion_code - 1000;
    plugin_block.tool_flag = 0;
    if (ms().t_value > 0) ms().requested_tool = ms().t_value;
    return;
  }
  mb().target = p.target;
  mb().centre = p.centre;
  ms().plane = p.plane;
  mb().motion_type = p.motion_code;
  ms().feed = p.feed;
  mb().feed = p.feed;
  if (p.motion_code == kMotionArcCw || p.motion_code == kMotionArcCcw) {
    set_plane_axes();
    ms().last_motion_g = p.motion_code;
    for (int k = 0; k < 2; ++k) {
      const int a = ms().axes[static_cast<std::size_t>(k)];
      mb().start_unit[a] = mb().previous_target[a] - mb().centre[a];
    }
    mb().start_unit[ms().axes[2]] = 0;
    compute_arc_sweep();
  }
}

}  // namespace

void set_target_axis(int a, double value) {
  if (axis_negated(a)) value = -value;
  const bool g92 = ms().last_g == 92;
  if (ms().incremental && !g92) value += ms().last_programmed[a];
  mb().target[a] = value;
  ms().last_programmed[a] = value;
  if (ms().scaling && !g92) scale_axis_value(a, mb().target[a]);
  ms().axis_given[static_cast<std::size_t>(a)] = 1;
  mb().moved = 1;
}

int axis_of_letter(char c) {
  for (int a = 0; a < 3; ++a)
    if (c == cs().axis_letter[static_cast<std::size_t>(a)]) return a;
  return -1;
}

void interpret_nc_block(const std::string& line) {
  if (nc_reader.plugin_reader) {
    interpret_plugin_block();
    return;
  }
  start_block();
  scan_block(line);
  complete_block();
}

void set_plane_axes() {
  const int32_t p = ms().plane == 17 || ms().plane == 18 ? ms().plane : 19;
  const auto& codes = cs().plane_code;
  auto sign_of = [](int32_t v) { return v < 0 ? -1 : 1; };
  if (codes[0] == p || codes[0] == -p) {
    ms().plane = 17 * sign_of(codes[0]);
    ms().axes = {0, 1, 2};
  } else if (codes[1] == p || codes[1] == -p) {
    ms().plane = 18 * sign_of(codes[1]);
    ms().axes = {2, 0, 1};
  } else {
    ms().plane = codes[2] == p ? 19 : -19;
    ms().axes = {1, 2, 0};
  }
}

void set_initial_plane() {
  ms().plane = cs().initial_plane;
  set_plane_axes();
}

void set_program_origin() {
  if (generic_dialect()) {
    ms().work_system = 1;
    for (int a = 0; a < 3; ++a) ms().program_origin[a] = external_offset()[a] + work_offset(1)[a];
  } else {
    ms().work_system = 0;
    ms().program_origin = external_offset();
  }
}

void reset_interp_state() {
  const int32_t arc_form = ms().arc_form;  // survives a reset
  ModalState fresh;
  fresh.arc_form = arc_form;
  fresh.plane = cs().initial_plane;
  fresh.return_level_mode = cs().return_level;
  fresh.axis_scale = cs().scale;
  modal_state = fresh;
  offset_memory.work_shift.fill(Vec3{});
  set_plane_axes();
  motion_block = MotionBlock{};
  next_block_queues = NextBlockQueues{};
  reset_compensation_state();
  nc_error_code = kNcNoError;
  program_end_state = kProgramRunning;
  set_program_origin();
  const bool keep_tool = interpreter_hooks.keeping_plugin_tool && interpreter_hooks.keeping_plugin_tool();
  if (!keep_tool && !tool_table.cutter.empty()) {
    tool_table.cutter[0] = CutterRecord{};
    tool_table.cutter[0].kind = -1;
    tool_table.pen[0] = -1;
    tool_table.shift[0] = 0;
    tool_table.arbor[0] = ArborRecord{};
    tool_table.length[0] = ToolLenRecord{};
  }
  ms().program_started = (cs().eor == ' ' || nc_reader.plugin_reader) ? 1 : 0;
  mb().end = control_point;
  mb().target = control_point;
  ms().last_programmed = control_point;
  ms().g28_fallback = control_point;
  reset_nc_reader();
}

void interpret_until_motion() {
  while (true) {
    const int rc = read_next_nc_line();
    // A sub-program that just ended gives no line; the caller's next line follows.
    if (rc == kNcLineNone) continue;
    if (rc != kNcLineReady) return;
    interpret_nc_block(nc_reader.line);
    if (target_moved() || mb().motion_type == kMotionArcCw || mb().motion_type == kMotionArcCcw) return;
  }
}

const char* nc_error_message(int code) {
  switch (code) {
    case kNcArcRadiusMismatch: return "G02/G03 IJK Error - Invalid IJK Value.";
    case kNcZeroFeed: return "Zero Feedrate!";
    case kNcNoStartLine: return "Start Code(%s) is Not Found !";
    case kNcCharNotAllowed: return "%d\"%c\" - Invalid Character!";
    case kNcSecondDecimalPoint: return "%dth - Double decimal points!";
    case kNcOffsetArcReverses: return "Over Offset - Reverse Arc!(%dLine)";
    case kNcOverOffset: return "Over Offset - Alarm(%dLine)";
    case kNcBadPeckDepth: return "Peck Depth Q Must Be Above 0 !(%dLine)";
    case kNcLineTooLong: return "Line Too Long After REPLACE!(%dLine)";
    case kNcLookaheadFull: return "Look-Ahead Full - Too Many Lines Without A Move Under Compensation!(%dLine)";
    case kNcNurbsTooLarge: return "NURBS Curve Too Large - Over 1000 Points Or 1010 Knots!(%dLine)";
    case kNcNurbsBadOrder: return "NURBS Order P Must Be 1 To 10 !(%dLine)";
    case kNcNurbsBadKnots: return "NURBS Knots Must Not Decrease Or Repeat Over The Order!(%dLine)";
    case kNcNurbsBadWeight: return "NURBS Weight R Must Be Above 0 !(%dLine)";
    default: return "";
  }
}
