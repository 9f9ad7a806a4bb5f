// The block words beyond motion and coordinates: compensation, tool,
// spindle, feed, canned cycles, scaling, mirror image, rotation, data
// setting, dwell and sub-program calls, in every dialect.
//
// Each word acts when it is read. Words whose reader leaves the index at
// the letter are followed by a step past the letter, so that their value
// characters are then stepped over one by one by the block scan.
#include "nc/block_words.h"

#include <algorithm>
#include <cmath>

#include "core/state.h"
#include "nc/interp.h"
#include "nc/nc_reader.h"
#include "nc/nc_words.h"
#include "nc/nurbs.h"
#include "nc/scan_helpers.h"
#include "nc/state.h"
#include "platform/text.h"

namespace {

constexpr double kDegree = 0.0174532925199433;
// A sub-program name longer than this is not a file name in the NC folder.
constexpr std::size_t kMaxCallNameLength = 255;

ModalState& ms() { return modal_state; }
MotionBlock& mb() { return motion_block; }
const ControllerSettings& cs() { return controller_settings; }

bool any_cycle() { return cycle_active() || ms().heidenhain_cycle != kNoCycle; }

int32_t line_size(const std::string& line) { return static_cast<int32_t>(line.size()); }
char at(const std::string& line, int32_t i) { return char_at(line, i); }
bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

void end_scan(int32_t& index, const std::string& line) { index = line_size(line); }

// The characters right before the next word, blanks and tabs stepped back
// over: tells G54.1, G50.1, G51.1 and G06.2 from their integer codes.
bool fraction_before(const std::string& line, int32_t next, const char* fraction) {
  int32_t i = next - 1;
  while (i >= 0 && (at(line, i) == ' ' || at(line, i) == '\t')) --i;
  return i >= 1 && at(line, i - 1) == fraction[0] && at(line, i) == fraction[1];
}

// Offsets by number, 0..999; any other number is none.
int32_t offset_number(int32_t n) { return n >= 0 && n < kOffsetEntries ? n : 0; }
float radius_offset(int32_t d) { return offset_memory.radius[static_cast<std::size_t>(d)] + offset_memory.radius_wear[static_cast<std::size_t>(d)]; }
float length_offset(int32_t h) { return offset_memory.length[static_cast<std::size_t>(h)] + offset_memory.length_wear[static_cast<std::size_t>(h)]; }

double current_tool_diameter() {
  return block_word_hooks.current_tool_diameter ? block_word_hooks.current_tool_diameter() : 0.0;
}

// ---------------------------------------------------------------------------
// Compensation

void update_radius_value() { ms().radius_comp_value = radius_offset(ms().d_number) * ms().radius_comp_side; }

void set_radius_side(int side) {
  if (ms().plane < 0) side = -side;
  ms().radius_comp_side = side;
  if (heidenhain_dialect()) {
    const int tool = block_word_hooks.current_tool_number ? block_word_hooks.current_tool_number() : 0;
    const int32_t entry = offset_number(tool);
    if (offset_memory.radius[static_cast<std::size_t>(entry)] != 0)
      ms().radius_comp_value = radius_offset(entry) * side;
    else
      ms().radius_comp_value = side * current_tool_diameter() / 2;
  } else {
    update_radius_value();
  }
  if (ms().radius_comp_state == 0) ms().radius_comp_state = 1;
}

void cancel_radius_compensation() {
  ms().radius_comp_side = 0;
  if (!cs().pre_read) {
    if (ms().radius_comp_state == 1) ms().radius_comp_state = 2;
  } else if (ms().radius_comp_state == 3) {
    ms().radius_comp_state = 4;
  } else if (ms().radius_comp_state < 3) {
    ms().radius_comp_state = 0;
  }
}

void set_length_compensation(int sign) {
  ms().length_comp_sign = sign;
  ms().length_comp_value = sign * length_offset(ms().h_number);
  ms().length_comp_shown = ms().length_comp_value;
}

void cancel_length_compensation() {
  if (ms().length_comp_sign != 0 && cs().g49_mode == 1) ms().g49_pending = 1;
  ms().length_comp_sign = 0;
  ms().length_comp_value = 0;
}

// ---------------------------------------------------------------------------
// Canned cycles, scaling, mirror, rotation

void start_cycle(int32_t code) {
  ms().cycle_code = code;
  ms().cycle_incremental = ms().incremental;
  ms().cycle_repeat = 1;
  ms().cycle_initial_level = mb().previous_target[ms().axes[2]];
}

void cancel_cycle() {
  ms().cycle_code = kNoCycle;
  ms().cycle_r_level = 0;
}

void cycle_g_code(int32_t code) {
  if (heidenhain_dialect()) {
    if (code >= 70 && code <= 89) ms().heidenhain_cycle = code;
    return;
  }
  if (code == 80) {
    ms().cycle_code = kNoCycle;
    if (ms().return_level_mode == 0) ms().last_programmed[ms().axes[2]] = mb().previous_target[ms().axes[2]];
    ms().cycle_r_level = 0;
  } else if (code == 73 || code == 74 || code == 76 || (code >= 81 && code <= 89)) {
    start_cycle(code);
  } else if (code >= 70 && code <= 79) {
    cancel_cycle();
  }
}

void start_scaling(int p_factor) {
  ms().scaling = 1;
  ms().scaling_centre = mb().target;
  ms().scaling_p_factor = p_factor;
  if (p_factor) ms().scaling_factor = 1.0;
}

bool rest_holds_centre_letter(const std::string& line, int32_t from) {
  for (int32_t i = std::max(from, 0); i < line_size(line); ++i)
    for (char letter : cs().centre_letter)
      if (line[static_cast<std::size_t>(i)] == letter) return true;
  return false;
}

void start_rotation(int32_t index, const std::string& line) {
  ms().rotation_state = kRotationSetting;
  if (ms().rotation_levels > 0 && ms().rotation[0].axis_3d == 0) ms().rotation_levels = 0;
  if (!rest_holds_centre_letter(line, index)) {
    ms().rotation[0].centre = mb().target;
  } else if (ms().rotation_levels < kMaxRotationLevels) {
    mb().target = Vec3{};
    ms().rotation[static_cast<std::size_t>(ms().rotation_levels)].centre = Vec3{};
  }
  RotationLevel& level = ms().rotation[static_cast<std::size_t>(std::min(ms().rotation_levels, kMaxRotationLevels - 1))];
  if (ms().rotation_levels < kMaxRotationLevels) {
    level.angle = 0;
    level.axis_3d = 0;
  }
}

// ---------------------------------------------------------------------------
// Dwell and NURBS

// G04: the first P or X word after it (OSP: P or F) gives the dwell.
void read_g04_dwell(int32_t index, const std::string& line) {
  ms().g04 = 1;
  if (heidenhain_dialect()) return;
  const char second = osp_dialect() ? 'F' : 'X';
  for (int32_t i = index; i < line_size(line); ++i) {
    const char c = line[static_cast<std::size_t>(i)];
    if (c == '(') {
      std::size_t close = line.find(')', static_cast<std::size_t>(i));
      if (close == std::string::npos) return;
      i = static_cast<int32_t>(close);
      continue;
    }
    if (c == 'P' || c == second) {
      read_real_word_milli(i, line, ms().cycle_dwell);
      ms().dwell_word = i;
      return;
    }
  }
}

void start_nurbs(char knot_letter, int32_t& index, const std::string& line) {
  mb().motion_type = kMotionNurbs;
  read_nurbs_block(knot_letter, index, line);
  end_scan(index, line);
}

// ---------------------------------------------------------------------------
// Sub-program calls

// M98 <name> / M198 <name>: the name from the first letter after the code to
// the next '>'. No '>' or an overlong name fails the call.
void call_by_bracketed_name(int32_t index, const std::string& line) {
  int32_t first = index;
  while (first < line_size(line) && !is_letter(at(line, first))) ++first;
  if (first >= line_size(line) || at(line, first - 1) != '<') return;
  const std::size_t close = line.find('>', static_cast<std::size_t>(first));
  if (close == std::string::npos) return;
  const std::string name = line.substr(static_cast<std::size_t>(first), close - static_cast<std::size_t>(first));
  if (name.size() > kMaxCallNameLength) return;
  call_subprogram_file(name);
}

}  // namespace

// ---------------------------------------------------------------------------
// G codes

void interpret_g_code_word(int32_t code, int32_t& index, const std::string& line) {
  switch (code) {
    case 4: read_g04_dwell(index, line); return;
    case 6:
      if (fraction_before(line, index, ".2")) start_nurbs('K', index, line);
      return;
    case 132: start_nurbs('Q', index, line); return;
    case 10:
      if (generic_dialect()) {
        ms().g10_in_block = 1;
        if (cs().offset_memory_type != 0) ms().g10 = 1;
      }
      return;
    case 39: ms().corner_arc = 1; return;
    case 40: cancel_radius_compensation(); return;
    case 41: set_radius_side(1); return;
    case 42: set_radius_side(-1); return;
    case 98: ms().return_level_mode = 1; return;
    case 99: ms().return_level_mode = 0; return;
    default: break;
  }
  if (generic_dialect()) {
    switch (code) {
      case 43: set_length_compensation(1); return;
      case 44: set_length_compensation(-1); return;
      case 49: cancel_length_compensation(); return;
      case 50:
        if (fraction_before(line, index, ".1")) ms().last_g = kLastGMirrorOff;
        else ms().scaling = 0;
        return;
      case 51:
        if (fraction_before(line, index, ".1")) ms().last_g = kLastGMirrorOn;
        else start_scaling(0);
        return;
      case 68: start_rotation(index, line); return;
      case 69: ms().rotation_state = kRotationCancelled; return;
      default: break;
    }
  } else {
    switch (code) {
      case 50: ms().scaling = 0; return;
      case 51: start_scaling(1); return;
      case 53:
        // Plain cancel: only G49 and the T split leave a KEEP pending state.
        ms().length_comp_sign = 0;
        ms().length_comp_value = 0;
        return;
      case 56: set_length_compensation(1); return;
      default: break;
    }
  }
  if (osp_dialect() && code == 71) {
    ms().osp_g71 = 1;
    return;
  }
  if (code >= 70 && code <= 89) cycle_g_code(code);
}

// ---------------------------------------------------------------------------
// T, M

namespace {

void read_siemens_tool_name(int32_t& index, const std::string& line, int32_t equals) {
  const int32_t quote = expect_char_after_blanks(line, equals, '"');
  int32_t t;
  if (quote >= 0) {
    const std::size_t close = line.find('"', static_cast<std::size_t>(quote) + 1);
    end_scan(index, line);
    if (close == std::string::npos) return;  // an unclosed name calls no tool
    t = find_tool_by_name(std::string_view(line).substr(static_cast<std::size_t>(quote) + 1,
                                                        close - static_cast<std::size_t>(quote) - 1));
  } else {
    t = text_to_int(std::string_view(line).substr(static_cast<std::size_t>(equals) + 1));
    end_scan(index, line);
  }
  ms().t_value = t;
  if (t >= 0) ms().requested_tool = t;
}

void split_t_word(int32_t t) {
  int32_t k = std::clamp(machine_settings.t_split_value, 0, 9);
  int32_t divisor = 1;
  while (k-- > 0) divisor *= 10;
  const int32_t tool = t / divisor;
  ms().requested_tool = tool;
  ms().h_number = offset_number(t % divisor);
  if (ms().h_number == 0) {
    cancel_length_compensation();
  } else {
    set_length_compensation(1);
  }
  ms().t_value = tool;
}

}  // namespace

void interpret_t_word(int32_t& index, const std::string& line) {
  if (heidenhain_dialect() && starts_with_ignore_case(std::string_view(line).substr(static_cast<std::size_t>(index)), "TOOL CALL")) {
    const int32_t t = text_to_int(std::string_view(line).substr(std::min(line.size(), static_cast<std::size_t>(index) + 10)));
    if (t >= 0) {
      ms().t_value = t;
      ms().requested_tool = t;
    }
    end_scan(index, line);
    return;
  }
  if (cs().dialect.siemens) {
    const int32_t equals = expect_char_after_blanks(line, index, '=');
    if (equals >= 0) {
      read_siemens_tool_name(index, line, equals);
      return;
    }
  }
  int32_t t;
  read_int_word(index, line, t);
  ms().t_value = t;
  if (machine_settings.atc_type == kAtcDirect && machine_settings.t_split == 4 && t >= 0) split_t_word(t);
  else if (t >= 0) ms().requested_tool = t;
}

void interpret_m_word(int32_t& index, const std::string& line) {
  int32_t code;
  read_int_word(index, line, code);
  if (index >= line_size(line)) return;  // an empty value ends the scan
  if (interpreter_hooks.mark_m_code_used && code >= 0 && code <= 199) interpreter_hooks.mark_m_code_used(code);
  ms().last_m = code;
  switch (code) {
    case 3: ms().spindle_direction = 1; return;
    case 4: ms().spindle_direction = -1; return;
    case 5: ms().spindle_direction = 0; return;
    case 29: ms().m29_in_block = 1; return;
    case 2: case 30:
      if (cs().run_type_memory) {
        const bool pending = nc_reader_hooks.motions_pending && nc_reader_hooks.motions_pending();
        program_end_state = pending ? kProgramEndPending : kProgramFinished;
        end_scan(index, line);
      }
      return;
    case 52: case 53: case 54:
      if (osp_dialect()) ms().return_level_mode = code == 52 ? 1 : code == 53 ? 2 : 0;
      return;
    case 98: case 198:
      if (code == 98) ms().m98_in_block = 1;
      else ms().m198_in_block = 1;
      if (generic_dialect() && nc_reader.level < kMaxNcNesting) {
        int32_t first = index;
        while (first < line_size(line) && !is_letter(at(line, first))) ++first;
        if (at(line, first - 1) == '<') {
          call_by_bracketed_name(index, line);
          end_scan(index, line);
        }
      }
      return;
    case 99:
      if (heidenhain_dialect()) {
        ms().cycle_code = ms().heidenhain_cycle;
        ms().cycle_initial_level = mb().previous_target[ms().axes[2]];
        ms().cycle_repeat = 1;
        ms().axis_word = 1;
        ms().feed = ms().heidenhain_feed;
        ms().last_m = 0;
      } else if (nc_reader.level > 0) {
        return_from_subprogram();
        end_scan(index, line);
      }
      return;
    default: return;
  }
}

// ---------------------------------------------------------------------------
// K, CALL, R, P, Q, L

void interpret_cycle_k_word(int32_t& index, const std::string& line) {
  if (osp_dialect()) {
    double value;
    read_coord_word(index, line, value);
    // Narrowed without undefined behaviour: a value beyond float becomes infinite.
    if (ms().cycle_code == 83) controller_settings.g83_d = double_to_float(value);
    else if (ms().cycle_code == 73) controller_settings.g73_d = double_to_float(value);
    return;
  }
  int32_t k;
  read_int_word(index, line, k);
  if (heidenhain_dialect() || (k == 0 && cs().cycle_k0_ignore)) k = 1;
  ms().cycle_repeat = k;
}

void interpret_call_word(int32_t& index, const std::string& line) {
  // CALL O n calls an in-memory sub-program; any other text names a file.
  int32_t i = index + 4;
  while (at(line, i) == ' ' || at(line, i) == '\t') ++i;
  if (at(line, i) == 'O' && at(line, i + 1) >= '0' && at(line, i + 1) <= '9') {
    call_subprogram_in_memory(text_to_int(std::string_view(line).substr(static_cast<std::size_t>(i) + 1)));
  } else if (nc_reader.level < kMaxNcNesting) {
    std::string name = line.substr(static_cast<std::size_t>(index) + 4);
    if (!name.empty()) name.pop_back();  // the newline
    const std::size_t start = name.find_first_not_of(" \t");
    if (start != std::string::npos && name.size() - start <= kMaxCallNameLength) call_subprogram_file(name.substr(start));
  }
  end_scan(index, line);
}

namespace {

// G10 R: a tool offset by the controller's offset memory type.
void set_tool_offset(double value) {
  const int32_t n = ms().p_number;
  if (n < 0 || n >= kOffsetEntries) return;
  const std::size_t i = static_cast<std::size_t>(n);
  // The offsets are floats; a value beyond their range becomes infinite
  // instead of undefined.
  auto put = [&](float& slot) { slot = double_to_float(ms().incremental ? slot + value : value); };
  const int32_t l = ms().g10_l;
  switch (cs().offset_memory_type) {
    case kOffsetMemoryA:
      put(offset_memory.length[i]);
      put(offset_memory.radius[i]);
      break;
    case kOffsetMemoryB:
      if (l == 10) {
        put(offset_memory.length[i]);
        put(offset_memory.radius[i]);
      } else {
        put(offset_memory.length_wear[i]);
        put(offset_memory.radius_wear[i]);
      }
      break;
    default:
      if (l == 10) put(offset_memory.length[i]);
      else if (l == 11 || l == 1) put(offset_memory.length_wear[i]);
      else if (l == 12) put(offset_memory.radius[i]);
      else put(offset_memory.radius_wear[i]);
      break;
  }
}

}  // namespace

void interpret_r_word(int32_t& index, const std::string& line) {
  if (generic_dialect() && ms().g68_in_block) {
    if (ms().rotation_levels < kMaxRotationLevels) {
      double angle;
      read_real_word_div(index, line, angle, cs().unit_deg);
      ms().rotation[static_cast<std::size_t>(ms().rotation_levels)].angle = angle;
    }
    ++index;
    return;
  }
  if (ms().g10) {
    double value;
    read_coord_word(index, line, value);
    set_tool_offset(value);
    return;
  }
  if (osp_dialect() && nc_reader.level > 0 && line.compare(static_cast<std::size_t>(index), 3, "RTS") == 0) {
    return_from_subprogram();
    end_scan(index, line);
    return;
  }
  read_coord_word(index, line, ms().cycle_r_level);
}

namespace {

// HEIDENHAIN cycle parameters: P, an optional '0', the parameter digit and
// its value.
void read_heidenhain_cycle_params(int32_t& index, const std::string& line) {
  int32_t i = index + 1;
  if (at(line, i) == '0') ++i;
  const char digit = at(line, i);
  if (digit < '1' || digit > '9') {
    ++index;
    return;
  }
  const bool peck_cycle = ms().heidenhain_cycle == 73 || ms().heidenhain_cycle == 83;
  const int parameter = digit - '0';
  int32_t value_at = i;  // the readers take the value after the index
  auto dwell = [&] { read_real_word_milli(value_at, line, ms().heidenhain_dwell); };
  auto feed = [&] { read_plain_real_word(value_at, line, ms().heidenhain_feed); };
  if (parameter == 1) {
    read_real_word_milli_or_normal(value_at, line, ms().heidenhain_r_level);
  } else if (parameter == 2) {
    read_coord_word(value_at, line, ms().heidenhain_bottom);
    ms().axis_word = 1;
  } else if (parameter == 3) {
    if (peck_cycle) read_coord_word(value_at, line, ms().heidenhain_peck);
    else dwell();
  } else if (parameter == 4) {
    if (peck_cycle) dwell();
    else feed();
  } else if (parameter == 5 && peck_cycle) {
    feed();
  }
  index = i + 1;
}

}  // namespace

void interpret_p_word(int32_t& index, const std::string& line) {
  if (ms().last_g == 51) {
    if (!heidenhain_dialect()) read_real_word_div(index, line, ms().scaling_factor, osp_dialect() ? 1.0 : cs().unit_scale);
    ms().scaling_p_factor = 1;
    ++index;
    return;
  }
  if (ms().g10 || ms().g10_l == 2 || ms().g10_l == 20) {
    int32_t p;
    read_int_word(index, line, p);
    if (ms().g10_l == 20) {
      ms().g10_l = 2;
      p = p > INT32_MAX - 6 ? -1 : p + 6;
    }
    ms().p_number = p;
    return;
  }
  if (ms().m98_in_block || ms().m198_in_block || !any_cycle()) {
    if (ms().g04) {
      read_real_word_milli(index, line, ms().cycle_dwell);
      ++index;
      return;
    }
    int32_t p_index = index;
    int32_t p;
    read_int_word(p_index, line, p);
    if (ms().g30_in_block) {
      // Only the four reference points exist.
      if (p >= 1 && p <= 4) ms().ref_index = p - 1;
      index = p_index;
    } else if (ms().m98_in_block) {
      call_subprogram_in_memory(p);
      end_scan(index, line);
    } else if (ms().m198_in_block) {
      call_subprogram_file_by_number(p);
      end_scan(index, line);
    } else {
      read_plain_real_word(index, line, ms().cycle_dwell);
    }
    return;
  }
  if (heidenhain_dialect()) {
    read_heidenhain_cycle_params(index, line);
    return;
  }
  read_real_word_milli(index, line, ms().cycle_dwell);
  ++index;
}

void interpret_q_word(int32_t& index, const std::string& line) {
  read_coord_word(index, line, ms().cycle_q);
  if (heidenhain_dialect() && cycle_active()) ms().cycle_q = std::fabs(ms().cycle_q);
}

void interpret_l_word(int32_t& index, const std::string& line) {
  int32_t l;
  read_int_word(index, line, l);
  if (generic_dialect() && ms().g10_in_block && (l == 2 || l == 20)) {
    ms().g10_l = l;
    return;
  }
  if (generic_dialect() && (ms().last_motion_g == 2 || ms().last_motion_g == 3)) return;
  if (ms().g10) {
    ms().g10_l = l;
    return;
  }
  if (heidenhain_dialect() || (l == 0 && cycle_active() && cs().cycle_l0_ignore)) l = 1;
  ms().cycle_repeat = l;
}

// ---------------------------------------------------------------------------
// D, H, F, O, S, N, comments

void interpret_d_word(int32_t& index, const std::string& line) {
  int32_t d;
  read_int_word(index, line, d);
  ms().d_number = offset_number(d);
  if (cs().d_code_auto && ms().d_number > 0)
    offset_memory.radius[static_cast<std::size_t>(ms().d_number)] = double_to_float(current_tool_diameter() / 2);
  update_radius_value();
}

void interpret_h_word(int32_t& index, const std::string& line) {
  int32_t h;
  read_int_word(index, line, h);
  ms().h_number = offset_number(h);
  if (ms().h_number == 0) {
    ms().length_comp_sign = 0;
    ms().length_comp_value = 0;
    return;
  }
  if (cs().h_code_auto && block_word_hooks.current_tool_length)
    offset_memory.length[static_cast<std::size_t>(ms().h_number)] = double_to_float(block_word_hooks.current_tool_length());
  ms().length_comp_value = length_offset(ms().h_number) * ms().length_comp_sign;
  ms().length_comp_shown = ms().length_comp_value;
}

void interpret_f_word(int32_t& index, const std::string& line) {
  const std::string_view text = word_value_text(line, index);
  double value;
  read_plain_real_word(index, line, value);
  if (ms().tapping && (ms().cycle_code == 74 || ms().cycle_code == 84)) {
    ms().tapping_f = value;
    return;
  }
  const int mode = cs().feedrate;
  const bool from_table = mode == kFeedIndirect || (mode == kFeedAuto1 && text.size() <= 1) ||
                          (mode == kFeedAuto2 && text.size() <= 2);
  if (from_table) {
    const int32_t n = truncate_to_int(value);
    // A number beyond the feed table is taken as written.
    if (n >= 0 && n < kOffsetEntries) {
      ms().feed_index = n;
      value = offset_memory.feed[static_cast<std::size_t>(n)];
    }
  }
  ms().feed = value;
  ms().modal_feed = value;
}

void interpret_o_word(int32_t& index, const std::string& line) {
  int32_t value;
  read_int_word(index, line, value);
}

void interpret_s_word(int32_t& index, const std::string& line) {
  if (ms().m29_in_block) {
    read_plain_real_word(index, line, ms().tapping_s);
    ms().tapping = 1;
    return;
  }
  int32_t s;
  read_int_word(index, line, s);
  ms().s_value = s;
  ms().spindle_speed = s;
}

void interpret_n_word(int32_t& index, const std::string& line) {
  if (osp_dialect() && line.compare(static_cast<std::size_t>(index), 4, "NCYL") == 0) {
    ms().osp_ncyl = 1;
    index += 4;
    return;
  }
  int32_t value;
  read_int_word(index, line, value);
}

void interpret_comment(int32_t& index, const std::string& line) {
  if (!nc_reader.plugin_reader && block_word_hooks.apply_nccom_line_plugin)
    block_word_hooks.apply_nccom_line_plugin(line);
  skip_comment(index, line);
}

// ---------------------------------------------------------------------------
// Axis words turned into other data

void set_cycle_bottom(double value) { ms().cycle_bottom = value; }
void set_scaling_centre(int axis, double value) { ms().scaling_centre[axis] = value; }

void set_mirror_centre(int axis, double value, bool on) {
  ms().mirror_centre[axis] = value;
  ms().mirror_axis[static_cast<std::size_t>(axis)] = on ? 1 : 0;
  // The image stays on while any axis is mirrored.
  const auto& flags = ms().mirror_axis;
  ms().mirror = (flags[0] || flags[1] || flags[2]) ? 1 : 0;
}

void set_rotation_centre(int axis, double value) {
  if (ms().rotation_levels < kMaxRotationLevels)
    ms().rotation[static_cast<std::size_t>(ms().rotation_levels)].centre[axis] = value;
}

void set_rotation_axis_word(int axis, double value) {
  if (ms().rotation_levels < kMaxRotationLevels && value != 0)
    ms().rotation[static_cast<std::size_t>(ms().rotation_levels)].axis_3d = axis + 1;
}

void set_scale_word(int axis, const std::string& line, int32_t& index) {
  if (generic_dialect() || osp_dialect()) {
    double scale;
    read_real_word_div(index, line, scale, osp_dialect() ? 1.0 : cs().unit_scale);
    ms().axis_scale[static_cast<std::size_t>(axis)] = scale;
  }
  ++index;
}

void complete_rotation_block() {
  if (!generic_dialect() || ms().rotation_levels >= kMaxRotationLevels) return;
  const std::size_t l = static_cast<std::size_t>(ms().rotation_levels);
  RotationLevel& level = ms().rotation[l];
  if (level.angle == 0 && level.axis_3d == 0) level.angle = cs().rotation_angle;
  switch (level.axis_3d) {
    case 1: level.axes = {1, 2, 0}; break;
    case 2: level.axes = {2, 0, 1}; break;
    case 3: level.axes = {0, 1, 2}; break;
    default: level.axes = ms().axes; break;
  }
  ms().rotation_state = kRotationOn;
  ++ms().rotation_levels;
  level.sine = std::sin(level.angle * kDegree);
  level.cosine = std::cos(level.angle * kDegree);
  RotationLevel& first = ms().rotation[0];
  if (ms().rotation_levels == 2 && first.axis_3d != 0 && ms().rotation[1].axis_3d == 0) {
    const RotationLevel& plane = ms().rotation[1];
    first.axes = plane.axes;
    first.angle = plane.angle;
    first.sine = plane.sine;
    first.cosine = plane.cosine;
    first.axis_3d = 0;
    ms().rotation_levels = 1;
  } else if (first.axis_3d == 0 && first.angle == 0) {
    ms().rotation_levels = 0;
    ms().rotation_state = kRotationOff;
  }
}
