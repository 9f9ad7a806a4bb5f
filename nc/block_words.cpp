// The G word's routing by code, and the block words beyond coordinates:
// compensation, tool, spindle, feed, canned cycles, scaling, mirror image,
// rotation, data setting, dwell and sub-program calls, in every dialect.
//
// Each word acts when it is read. Words whose reader leaves the index at
// the letter are followed by a step past the letter, so that their value
// characters are then stepped over one by one by the block scan.
#include "nc/block_words.h"

#include <algorithm>
#include <cmath>

#include "core/state.h"
#include "nc/call_notice.h"
#include "nc/check_run.h"
#include "nc/compensation.h"
#include "nc/interp.h"
#include "nc/nc_reader.h"
#include "nc/nc_words.h"
#include "nc/nurbs.h"
#include "nc/scan_helpers.h"
#include "nc/state.h"
#include "nc/step_over_notice.h"
#include "platform/text.h"

namespace {

// Radians in one degree. Rotation angles are kept in degrees and converted only where
// complete_rotation_block takes their sine and cosine.
constexpr double kDegree = 0.0174532925199433;
// A sub-program name longer than this is not a file name in the NC folder.
constexpr std::size_t kMaxCallNameLength = 255;

// True also while a HEIDENHAIN cycle is only defined: G70 to G89 store it in heidenhain_cycle and
// M99 copies it to cycle_code later, yet the P words in between must already be read as cycle
// parameters.
bool any_cycle() { return cycle_active() || modal_state.heidenhain_cycle != kNoCycle; }

int32_t line_size(const std::string& line) { return static_cast<int32_t>(line.size()); }
char at(const std::string& line, int32_t i) { return char_at(line, i); }
bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Puts the index at the line's length, the value the word readers test for the end, so nothing
// after the current word is interpreted.
void end_scan(int32_t& index, const std::string& line) { index = line_size(line); }

// The characters right before the next word, blanks and tabs stepped back
// over: tells G54.1, G50.1, G51.1 and G06.2 from their integer codes.
bool fraction_before(const std::string& line, int32_t next, const char* fraction) {
  // For "G54.1 P1" `next` is 6, the P; the blank at 5 is stepped over and i stops at 4, the digit
  // 1, with the point at 3.
  int32_t i = next - 1;
  while (i >= 0 && (at(line, i) == ' ' || at(line, i) == '\t')) --i;
  // Both characters must match right at the end of the value, so ".1" is found in 54.1 but not in
  // 54.10 or 54.11.
  return i >= 1 && at(line, i - 1) == fraction[0] && at(line, i) == fraction[1];
}

// Offsets by number, 0..999; any other number is none.
int32_t offset_number(int32_t n) { return n >= 0 && n < kOffsetEntries ? n : 0; }
// Geometry plus wear. The index is not checked here, so the number must have passed through
// offset_number first; the same holds for length_offset.
float radius_offset(int32_t d) { return offset_memory.radius[static_cast<std::size_t>(d)] + offset_memory.radius_wear[static_cast<std::size_t>(d)]; }
float length_offset(int32_t h) { return offset_memory.length[static_cast<std::size_t>(h)] + offset_memory.length_wear[static_cast<std::size_t>(h)]; }

double current_tool_diameter() {
  return block_word_hooks.current_tool_diameter();
}

// ---------------------------------------------------------------------------
// Compensation

void update_radius_value() {
  // The value carries the side as its sign: radius 5 with wear 0.1 and side -1 gives -5.1, and
  // side 0 gives 0. It is a stored product, so it has to be computed again whenever D or the side
  // changes.
  modal_state.radius_comp_value = radius_offset(modal_state.d_number) * modal_state.radius_comp_side;
}

// Takes 1 for G41 and -1 for G42. Stores the side, then derives the signed radius: from the D
// entry, or in HEIDENHAIN from the current tool.
void set_radius_side(int side) {
  // A negative plane number swaps the sides. This comes first so that the stored side and the
  // radius value get the same sign.
  if (modal_state.plane < 0) side = -side;
  modal_state.radius_comp_side = side;
  if (heidenhain_dialect()) {
    const int tool = block_word_hooks.current_tool_number();
    const int32_t entry = offset_number(tool);
    // Only the geometry radius decides whether the tool has an entry; wear is added once it does.
    // Without an entry half the tool diameter serves: diameter 10 with side -1 gives -5.
    if (offset_memory.radius[static_cast<std::size_t>(entry)] != 0)
      modal_state.radius_comp_value = radius_offset(entry) * side;
    else
      modal_state.radius_comp_value = side * current_tool_diameter() / 2;
  } else {
    update_radius_value();
  }
  // Only state 0 is moved on to 1. Changing from G41 to G42 while compensation is in progress
  // leaves the state as it is.
  if (modal_state.radius_comp_state == 0) modal_state.radius_comp_state = 1;
}

// G40 clears the side but leaves radius_comp_value alone. The state then moves by reading mode:
// without pre-read 1 becomes 2 and others stay; with pre-read 3 becomes 4, anything below 3 goes
// straight to 0, and 4 or more stays.
void cancel_radius_compensation() {
  modal_state.radius_comp_side = 0;
  if (!controller_settings.pre_read) {
    if (modal_state.radius_comp_state == 1) modal_state.radius_comp_state = 2;
  } else if (modal_state.radius_comp_state == 3) {
    modal_state.radius_comp_state = 4;
  } else if (modal_state.radius_comp_state < 3) {
    modal_state.radius_comp_state = 0;
  }
}

// Uses the H number in force at this moment, so a caller that changes h_number must do so before
// calling. If H comes later in the block, interpret_h_word computes the value again with the sign
// stored here.
void set_length_compensation(int sign) {
  modal_state.length_comp_sign = sign;
  modal_state.length_comp_value = sign * length_offset(modal_state.h_number);
  modal_state.length_comp_shown = modal_state.length_comp_value;
}

void cancel_length_compensation() {
  // Must run before the sign is cleared: the pending flag is raised only when a compensation was
  // really in force and g49_mode is 1. length_comp_shown is not touched, so it keeps the last
  // value.
  if (modal_state.length_comp_sign != 0 && controller_settings.g49_mode == 1) modal_state.g49_pending = 1;
  modal_state.length_comp_sign = 0;
  modal_state.length_comp_value = 0;
}

// ---------------------------------------------------------------------------
// Canned cycles, scaling, mirror, rotation

void start_cycle(int32_t code) {
  modal_state.cycle_code = code;
  // The G90 or G91 state is captured when the cycle code is read. As words act in reading order, a
  // G91 to the right of the cycle code in the same block is not seen here.
  modal_state.cycle_incremental = modal_state.incremental;
  modal_state.cycle_repeat = 1;
  // The initial level is the previous target on the tool axis, the third entry of
  // modal_state.axes, so the plane must already be set.
  modal_state.cycle_initial_level = motion_block.previous_target[modal_state.axes[2]];
}

void cancel_cycle() {
  modal_state.cycle_code = kNoCycle;
  modal_state.cycle_r_level = 0;
}

void cycle_g_code(int32_t code) {
  if (heidenhain_dialect()) {
    // In HEIDENHAIN the code only defines the cycle; nothing starts until M99 copies it to
    // cycle_code.
    if (code >= 70 && code <= 89) modal_state.heidenhain_cycle = code;
    return;
  }
  if (code == 80) {
    modal_state.cycle_code = kNoCycle;
    // Only with the return mode that G99 sets: the last programmed tool axis position is replaced
    // by the previous target, so it no longer holds a value from the cycle.
    if (modal_state.return_level_mode == 0)
      modal_state.last_programmed[modal_state.axes[2]] = motion_block.previous_target[modal_state.axes[2]];
    modal_state.cycle_r_level = 0;
  } else if (code == 73 || code == 74 || code == 76 || (code >= 81 && code <= 89)) {
    start_cycle(code);
  } else if (code >= 70 && code <= 79) {
    // Reached by 70, 71, 72, 75, 77, 78 and 79. Unlike G80 this leaves last_programmed unchanged.
    cancel_cycle();
  }
}

// The centre starts as the current target and set_scaling_centre then overwrites single axes. With
// `p_factor` set the factor restarts at 1.0 and waits for a P word; otherwise the earlier
// scaling_factor stays in place.
void start_scaling(int p_factor) {
  modal_state.scaling = 1;
  modal_state.scaling_centre = motion_block.target;
  modal_state.scaling_p_factor = p_factor;
  if (p_factor) modal_state.scaling_factor = 1.0;
}

// Looks ahead in the raw text, because G68 must know whether centre words follow before the scan
// has reached them.
bool rest_holds_centre_letter(const std::string& line, int32_t from) {
  for (int32_t i = std::max(from, 0); i < line_size(line); ++i)
    for (char letter : controller_settings.centre_letter)
      if (line[static_cast<std::size_t>(i)] == letter) return true;
  return false;
}

// Prepares the level at index rotation_levels. The centre, axis and R words that follow fill that
// level, and complete_rotation_block then counts it in.
void start_rotation(int32_t index, const std::string& line) {
  modal_state.rotation_state = kRotationSetting;
  // A rotation in the plane is replaced by the new G68, not stacked on. A first level about a 3D
  // axis stays, so that the new one becomes level 1.
  if (modal_state.rotation_levels > 0 && modal_state.rotation[0].axis_3d == 0) modal_state.rotation_levels = 0;
  if (!rest_holds_centre_letter(line, index)) {
    // Without centre words the rotation turns about the current target.
    modal_state.rotation[0].centre = motion_block.target;
  } else if (modal_state.rotation_levels < kMaxRotationLevels) {
    // Centre words are set one axis at a time by set_rotation_centre, so the level's centre starts
    // from zero and an axis that is not given stays 0.
    motion_block.target = Vec3{};
    modal_state.rotation[static_cast<std::size_t>(modal_state.rotation_levels)].centre = Vec3{};
  }
  // When every level is in use rotation_levels is one past the end; the minimum keeps the
  // reference inside the array, and the test below leaves that last level unchanged.
  RotationLevel& level =
      modal_state.rotation[static_cast<std::size_t>(std::min(modal_state.rotation_levels, kMaxRotationLevels - 1))];
  if (modal_state.rotation_levels < kMaxRotationLevels) {
    level.angle = 0;
    level.axis_3d = 0;
  }
}

// ---------------------------------------------------------------------------
// Dwell and NURBS

// G04: the first P or X word after it (OSP: P or F) gives the dwell.
void read_g04_dwell(int32_t index, const std::string& line) {
  // The flag also makes interpret_p_word read a P in this block as a dwell. The index is passed by
  // value, so this look-ahead does not move the scan.
  modal_state.g04 = 1;
  if (heidenhain_dialect()) return;
  const char second = osp_dialect() ? 'F' : 'X';
  for (int32_t i = index; i < line_size(line); ++i) {
    const char c = line[static_cast<std::size_t>(i)];
    // A comment is jumped over so that a P or X inside it is not taken as the dwell; an unclosed
    // one ends the search.
    if (c == '(') {
      std::size_t close = line.find(')', static_cast<std::size_t>(i));
      if (close == std::string::npos) return;
      i = static_cast<int32_t>(close);
      continue;
    }
    if (c == 'P' || c == second) {
      read_real_word_milli(i, line, modal_state.cycle_dwell);
      // The reader leaves `i` at the letter, so this records where the dwell word stands in the
      // line.
      modal_state.dwell_word = i;
      return;
    }
  }
}

void start_nurbs(char knot_letter, int32_t& index, const std::string& line) {
  motion_block.motion_type = kMotionNurbs;
  // Used by G06.2 with K and by G132 with Q as the knot letter. The NURBS reader takes the whole
  // block, so the scan ends afterwards and none of its words is read a second time.
  read_nurbs_block(knot_letter, index, line);
  end_scan(index, line);
}

// ---------------------------------------------------------------------------
// Sub-program calls

// M98 <name> / M198 <name>: the name from the first letter after the code to
// the next '>'. No '>' or an overlong name fails the call, said as one
// without a readable name.
void call_by_bracketed_name(int32_t index, const std::string& line) {
  int32_t first = index;
  while (first < line_size(line) && !is_letter(at(line, first))) ++first;
  // The name must start with a letter directly after '<'. In "M98 <SUB1>" `first` is 5 and the '>'
  // is at 9, so the length is 4.
  if (first >= line_size(line) || at(line, first - 1) != '<') return;
  const std::size_t close = line.find('>', static_cast<std::size_t>(first));
  const std::size_t length = close == std::string::npos ? 0 : close - static_cast<std::size_t>(first);
  if (close == std::string::npos || length > kMaxCallNameLength) {
    tell_ignored_call(kCallWithoutName, {});
    return;
  }
  call_subprogram_file(line.substr(static_cast<std::size_t>(first), length));
}

}  // namespace

// ---------------------------------------------------------------------------
// G codes: every code of every dialect is routed here, by its number.

void interpret_g_word(int32_t& index, const std::string& line) {
  // Taken before read_int_word moves the index; note_g_code gets the value as written beside the
  // number.
  const std::string_view written = word_value_text(line, index);
  int32_t code;
  read_int_word(index, line, code);
  if (index >= line_size(line)) return;  // an empty value ends the scan
  // OSP's 274, 283 and 284 become 74, 83 and 84. This is done before the code is marked and noted,
  // so everything from here on sees only the short number.
  if (osp_dialect() && (code == 274 || code == 283 || code == 284)) code -= 200;
  mark_g_code_used(code);
  note_g_code(code, written);
  // The digits run together (G511, G501) make a code of their own, not the
  // value that stands for G51.1 or G50.1.
  modal_state.last_g = code == kLastGMirrorOff || code == kLastGMirrorOn ? kLastGUnknown : code;
  switch (code) {
    case 0: case 1: case 2: case 3: set_motion(code); return;
    case 4: read_g04_dwell(index, line); return;
    case 6:
      if (fraction_before(line, index, ".2")) start_nurbs('K', index, line);
      return;
    case 10:
      if (generic_dialect()) {
        // Set even without an offset memory type, because L2 and L20 depend on it alone. The `g10`
        // flag, which sends R words to the tool offsets, needs a type other than 0.
        modal_state.g10_in_block = 1;
        if (controller_settings.offset_memory_type != 0) modal_state.g10 = 1;
      }
      return;
    case 15: case 16:
      if (osp_dialect()) modal_state.osp_work_mode = code == 15 ? 2 : 1;
      return;
    case 17: case 18: case 19:
      modal_state.plane = code;
      // The axes must follow the plane at once: a cycle code later in the same block takes its
      // initial level from the third axis.
      set_plane_axes();
      return;
    case 20: case 21:
      // The words' unit is not converted: the code is kept for what the
      // optimised program must say its words are in.
      modal_state.unit_code = code;
      return;
    case 27: modal_state.ref_kind = kRefG27; return;
    case 28:
      modal_state.ref_kind = kRefG28G30;
      // ref_index counts from 0: G28 uses 0, and G30 starts at 1 until a P from 1 to 4 sets it to
      // P - 1.
      modal_state.ref_index = 0;
      return;
    case 29: modal_state.ref_kind = kRefG29; return;
    case 30:
      modal_state.ref_kind = kRefG28G30;
      modal_state.ref_index = 1;
      modal_state.g30_in_block = 1;
      return;
    case 39: modal_state.corner_arc = 1; return;
    case 40: cancel_radius_compensation(); return;
    case 41: set_radius_side(1); return;
    case 42: set_radius_side(-1); return;
    case 43: case 44:
      if (generic_dialect()) set_length_compensation(code == 43 ? 1 : -1);
      return;
    case 49:
      if (generic_dialect()) cancel_length_compensation();
      return;
    case 50:
      // G50.1 only leaves its mark in last_g and does not end the scaling; a plain G50 does.
      if (generic_dialect() && fraction_before(line, index, ".1")) modal_state.last_g = kLastGMirrorOff;
      else modal_state.scaling = 0;
      return;
    case 51:
      // Outside the generic dialect the factor starts again at 1.0; the generic G51 keeps the
      // earlier factor until a P word replaces it.
      if (!generic_dialect()) start_scaling(1);
      else if (fraction_before(line, index, ".1")) modal_state.last_g = kLastGMirrorOn;
      else start_scaling(0);
      return;
    case 52:
      if (generic_dialect()) modal_state.g52 = 1;
      return;
    case 53:
      if (generic_dialect()) {
        modal_state.g53 = 1;
      } else {
        // Plain cancel: only G49 and the T split leave a KEEP pending state.
        modal_state.length_comp_sign = 0;
        modal_state.length_comp_value = 0;
      }
      return;
    case 54: case 55: case 56: case 57: case 58: case 59:
      if (generic_dialect()) select_work_system(code, index, line);
      else if (code == 56) set_length_compensation(1);
      return;
    // The rest of the line is skipped, so the letters after these codes are not carried out as
    // ordinary words.
    case 65: case 66: case 67: end_scan(index, line); return;
    case 68:
      // Tells interpret_r_word that an R in this block is the rotation angle and not a cycle
      // level.
      modal_state.g68_in_block = 1;
      if (generic_dialect()) start_rotation(index, line);
      return;
    case 69:
      if (generic_dialect()) modal_state.rotation_state = kRotationCancelled;
      return;
    case 71:
      if (osp_dialect()) modal_state.osp_g71 = 1;
      else cycle_g_code(code);
      return;
    case 70: case 72: case 73: case 74: case 75: case 76: case 77: case 78: case 79:
    case 80: case 81: case 82: case 83: case 84: case 85: case 86: case 87: case 88: case 89:
      cycle_g_code(code);
      return;
    case 90: modal_state.incremental = 0; return;
    case 91: modal_state.incremental = 1; return;
    case 92: return;  // the coordinate words set the origin when the block completes
    case 98: modal_state.return_level_mode = 1; return;
    case 99: modal_state.return_level_mode = 0; return;
    case 132: start_nurbs('Q', index, line); return;
    default: return;
  }
}

// ---------------------------------------------------------------------------
// T, M

namespace {

// Reads T="name" or T=number, with `equals` at the '='. Either way the scan ends, and a value that
// cannot be read changes no tool.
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
    // The text is converted only after the check has accepted it; a refused number leaves t_value
    // and requested_tool as they were.
    const bool readable = check_word_number(line, index, equals + 1, true);
    t = readable ? text_to_int(std::string_view(line).substr(static_cast<std::size_t>(equals) + 1)) : 0;
    end_scan(index, line);
    if (!readable) return;
  }
  modal_state.t_value = t;
  // A negative result is kept in t_value but does not replace the requested tool.
  if (t >= 0) modal_state.requested_tool = t;
}

// Splits a T number into tool and H number: with a split value of 2 the divisor is 100, so T1203
// gives tool 12 and H 3. `t` must not be negative.
void split_t_word(int32_t t) {
  // At most nine digits, so that the divisor, up to 1000000000, fits in 32 bits. With 0 digits the
  // divisor is 1, the remainder is always 0 and the length compensation is cancelled.
  int32_t k = std::clamp(machine_settings.t_split_value, 0, 9);
  int32_t divisor = 1;
  while (k-- > 0) divisor *= 10;
  const int32_t tool = t / divisor;
  modal_state.requested_tool = tool;
  // Set before the compensation is computed, since set_length_compensation reads h_number. A
  // remainder beyond the offset table counts as 0 and therefore cancels.
  modal_state.h_number = offset_number(t % divisor);
  if (modal_state.h_number == 0) {
    cancel_length_compensation();
  } else {
    set_length_compensation(1);
  }
  modal_state.t_value = tool;
}

}  // namespace

void interpret_t_word(int32_t& index, const std::string& line) {
  if (heidenhain_dialect() && starts_with_ignore_case(std::string_view(line).substr(static_cast<std::size_t>(index)), "TOOL CALL")) {
    // "TOOL CALL" is nine characters and one separator follows, hence 10; the minimum keeps the
    // start within the line.
    const int32_t first = std::min(line_size(line), index + 10);
    // A refused number becomes -1, which the test below drops, so the previous tool stays
    // requested.
    const int32_t t = check_word_number(line, index, first, true)
                          ? text_to_int(std::string_view(line).substr(static_cast<std::size_t>(first)))
                          : -1;
    if (t >= 0) {
      modal_state.t_value = t;
      modal_state.requested_tool = t;
    }
    end_scan(index, line);
    return;
  }
  if (controller_settings.dialect.siemens) {
    // Without an '=' the word falls through to the plain T number below.
    const int32_t equals = expect_char_after_blanks(line, index, '=');
    if (equals >= 0) {
      read_siemens_tool_name(index, line, equals);
      return;
    }
  }
  int32_t t;
  read_int_word(index, line, t);
  modal_state.t_value = t;
  // Splitting needs a direct tool changer and t_split equal to 4. A negative number changes
  // t_value only.
  if (machine_settings.atc_type == kAtcDirect && machine_settings.t_split == 4 && t >= 0) split_t_word(t);
  else if (t >= 0) modal_state.requested_tool = t;
}

void interpret_m_word(int32_t& index, const std::string& line) {
  const std::string_view written = word_value_text(line, index);
  int32_t code;
  read_int_word(index, line, code);
  if (index >= line_size(line)) return;  // an empty value ends the scan
  mark_m_code_used(code);
  note_m_code(code, written);
  modal_state.last_m = code;
  switch (code) {
    case 3: modal_state.spindle_direction = 1; return;
    case 4: modal_state.spindle_direction = -1; return;
    case 5: modal_state.spindle_direction = 0; return;
    case 29: modal_state.m29_in_block = 1; return;
    case 2: case 30:
      if (controller_settings.run_type_memory) {
        // Compensation may still hold motions back when the end is read; the program is then
        // marked as ending and not yet as finished.
        const bool pending = compensation_motions_pending() != 0;
        program_end_state = pending ? kProgramEndPending : kProgramFinished;
        end_scan(index, line);
      }
      return;
    case 52: case 53: case 54:
      // OSP sets the return mode by M code: M52 gives 1, M53 gives 2 and M54 gives 0, in the same
      // field that G98 and G99 use.
      if (osp_dialect()) modal_state.return_level_mode = code == 52 ? 1 : code == 53 ? 2 : 0;
      return;
    case 98: case 198:
      // These flags decide what a following P number calls: M98 an in-memory sub-program, M198 a
      // file by its number.
      if (code == 98) modal_state.m98_in_block = 1;
      else modal_state.m198_in_block = 1;
      // At the deepest level too: the call is then refused and said to be,
      // and the name's letters are never taken for words.
      if (generic_dialect()) {
        int32_t first = index;
        while (first < line_size(line) && !is_letter(at(line, first))) ++first;
        // A '<' before the first letter means a name, and the rest of the line belongs to it.
        // Otherwise the scan goes on, and a P word makes the call.
        if (at(line, first - 1) == '<') {
          call_by_bracketed_name(index, line);
          end_scan(index, line);
        }
      }
      return;
    case 99:
      if (heidenhain_dialect()) {
        // M99 runs the defined HEIDENHAIN cycle once from the current position: its code, initial
        // level and feed move into the modal fields that a G-coded cycle uses.
        modal_state.cycle_code = modal_state.heidenhain_cycle;
        modal_state.cycle_initial_level = motion_block.previous_target[modal_state.axes[2]];
        modal_state.cycle_repeat = 1;
        modal_state.axis_word = 1;
        modal_state.feed = modal_state.heidenhain_feed;
        modal_state.last_m = 0;
      } else if (nc_reader.level > 0) {
        // Only inside a sub-program; in the main program M99 does nothing here.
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
  // In OSP, K is a depth for G83 or G73. It is stored in the controller settings, so it lasts
  // beyond the block and the cycle.
  if (osp_dialect()) {
    double value;
    read_coord_word(index, line, value);
    // Narrowed without undefined behaviour: a value beyond float becomes infinite.
    if (modal_state.cycle_code == 83) controller_settings.g83_d = double_to_float(value);
    else if (modal_state.cycle_code == 73) controller_settings.g73_d = double_to_float(value);
    return;
  }
  int32_t k;
  read_int_word(index, line, k);
  // HEIDENHAIN always repeats once. In the other dialects K0 becomes 1 only when cycle_k0_ignore
  // is set; without it the 0 is kept.
  if (heidenhain_dialect() || (k == 0 && controller_settings.cycle_k0_ignore)) k = 1;
  modal_state.cycle_repeat = k;
}

void interpret_call_word(int32_t& index, const std::string& line) {
  // CALL O n calls an in-memory sub-program; any other text names a file.
  int32_t i = index + 4;
  while (at(line, i) == ' ' || at(line, i) == '\t') ++i;
  // The digit after the O decides: "CALL O12" calls number 12, while "CALL OUTER" is taken as a
  // file name.
  if (at(line, i) == 'O' && at(line, i + 1) >= '0' && at(line, i + 1) <= '9') {
    if (check_word_number(line, i, i + 1, true))
      call_subprogram_in_memory(text_to_int(std::string_view(line).substr(static_cast<std::size_t>(i) + 1)));
  } else {
    std::string name = line.substr(static_cast<std::size_t>(index) + 4);
    if (!name.empty()) name.pop_back();  // the newline
    // Blanks before the name are dropped; a name of nothing but blanks is reported like a missing
    // one.
    const std::size_t start = name.find_first_not_of(" \t");
    if (start != std::string::npos && name.size() - start <= kMaxCallNameLength) call_subprogram_file(name.substr(start));
    else tell_ignored_call(kCallWithoutName, {});
  }
  end_scan(index, line);
}

namespace {

// G10 R: a tool offset by the controller's offset memory type.
void set_tool_offset(double value) {
  // The offset number comes from P and the kind from L, so both must stand before the R in the
  // block. A number outside the table writes nothing.
  const int32_t n = modal_state.p_number;
  if (n < 0 || n >= kOffsetEntries) return;
  const std::size_t i = static_cast<std::size_t>(n);
  // The offsets are floats; a value beyond their range becomes infinite
  // instead of undefined.
  auto put = [&](float& slot) { slot = double_to_float(modal_state.incremental ? slot + value : value); };
  const int32_t l = modal_state.g10_l;
  switch (controller_settings.offset_memory_type) {
    case kOffsetMemoryA:
      // Type A has one value per number, so length and radius both receive it. With G91 the value
      // is added: 100 and R0.5 give 100.5.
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
      // Here the four tables are separate: L10 length, L11 or L1 length wear, L12 radius, and any
      // other L radius wear.
      if (l == 10) put(offset_memory.length[i]);
      else if (l == 11 || l == 1) put(offset_memory.length_wear[i]);
      else if (l == 12) put(offset_memory.radius[i]);
      else put(offset_memory.radius_wear[i]);
      break;
  }
}

}  // namespace

void interpret_r_word(int32_t& index, const std::string& line) {
  // The order of these tests gives R its meaning: rotation angle in a G68 block, tool offset under
  // G10, OSP's RTS return, and otherwise the cycle's R level.
  if (generic_dialect() && modal_state.g68_in_block) {
    if (modal_state.rotation_levels < kMaxRotationLevels) {
      double angle;
      read_real_word_div(index, line, angle, controller_settings.unit_deg);
      modal_state.rotation[static_cast<std::size_t>(modal_state.rotation_levels)].angle = angle;
    }
    // The word is stepped over even when no rotation level is free and its angle was not read.
    ++index;
    return;
  }
  if (modal_state.g10) {
    double value;
    read_coord_word(index, line, value);
    set_tool_offset(value);
    return;
  }
  // RTS starts with R and so arrives here; it counts as a return only inside a sub-program.
  if (osp_dialect() && nc_reader.level > 0 && line.compare(static_cast<std::size_t>(index), 3, "RTS") == 0) {
    return_from_subprogram();
    end_scan(index, line);
    return;
  }
  read_coord_word(index, line, modal_state.cycle_r_level);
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
  // The peck cycles 73 and 83 have an extra parameter that shifts the rest: P3 is peck, P4 dwell
  // and P5 feed, where the other cycles have P3 dwell and P4 feed.
  const bool peck_cycle = modal_state.heidenhain_cycle == 73 || modal_state.heidenhain_cycle == 83;
  const int parameter = digit - '0';
  int32_t value_at = i;  // the readers take the value after the index
  auto dwell = [&] { read_real_word_milli(value_at, line, modal_state.heidenhain_dwell); };
  auto feed = [&] { read_plain_real_word(value_at, line, modal_state.heidenhain_feed); };
  if (parameter == 1) {
    read_real_word_milli_or_normal(value_at, line, modal_state.heidenhain_r_level);
  } else if (parameter == 2) {
    read_coord_word(value_at, line, modal_state.heidenhain_bottom);
    modal_state.axis_word = 1;
  } else if (parameter == 3) {
    if (peck_cycle) read_coord_word(value_at, line, modal_state.heidenhain_peck);
    else dwell();
  } else if (parameter == 4) {
    if (peck_cycle) dwell();
    else feed();
  } else if (parameter == 5 && peck_cycle) {
    feed();
  }
  // The readers named the parameter digit; the word is the P.
  if (nc_error_code == kNcBadNumber && nc_reader.error_column == i + 1) {
    nc_reader.error_column = index + 1;
    nc_reader.error_char = at(line, index);
  }
  // Moves past the parameter digit, so that it is not read again; the value characters are left
  // for the block scan.
  index = i + 1;
}

}  // namespace

void interpret_p_word(int32_t& index, const std::string& line) {
  // After G51 the P is the scaling factor. This is tested before everything else, so no call,
  // dwell or cycle meaning applies.
  if (modal_state.last_g == 51) {
    if (!heidenhain_dialect())
      read_real_word_div(index, line, modal_state.scaling_factor, osp_dialect() ? 1.0 : controller_settings.unit_scale);
    modal_state.scaling_p_factor = 1;
    ++index;
    return;
  }
  if (modal_state.g10 || modal_state.g10_l == 2 || modal_state.g10_l == 20) {
    int32_t p;
    read_int_word(index, line, p);
    if (modal_state.g10_l == 20) {
      // L20 numbers follow the six of L2, so L20 P1 is stored as L2 P7. Changing L to 2 keeps a
      // second P from being shifted again; a sum that would overflow becomes -1.
      modal_state.g10_l = 2;
      p = p > INT32_MAX - 6 ? -1 : p + 6;
    }
    modal_state.p_number = p;
    return;
  }
  // In an M98 or M198 block P names the sub-program even while a cycle is active; without a cycle
  // it is a dwell, a reference point or a call.
  if (modal_state.m98_in_block || modal_state.m198_in_block || !any_cycle()) {
    if (modal_state.g04) {
      read_real_word_milli(index, line, modal_state.cycle_dwell);
      ++index;
      return;
    }
    // The integer is read through a copy of the index, because the last branch reads the same word
    // again from its letter as a real number.
    int32_t p_index = index;
    int32_t p;
    read_int_word(p_index, line, p);
    if (nc_error_code == kNcBadNumber) {
      // A refused number calls nothing and selects no reference point.
      end_scan(index, line);
      return;
    }
    if (modal_state.g30_in_block) {
      // Only the four reference points exist.
      if (p >= 1 && p <= 4) modal_state.ref_index = p - 1;
      index = p_index;
    } else if (modal_state.m98_in_block) {
      call_subprogram_in_memory(p);
      end_scan(index, line);
    } else if (modal_state.m198_in_block) {
      call_subprogram_file_by_number(p);
      end_scan(index, line);
    } else {
      read_plain_real_word(index, line, modal_state.cycle_dwell);
    }
    return;
  }
  if (heidenhain_dialect()) {
    read_heidenhain_cycle_params(index, line);
    return;
  }
  read_real_word_milli(index, line, modal_state.cycle_dwell);
  ++index;
}

void interpret_q_word(int32_t& index, const std::string& line) {
  read_coord_word(index, line, modal_state.cycle_q);
  // With an active HEIDENHAIN cycle the sign of Q is dropped, so cycle_q is not negative.
  if (heidenhain_dialect() && cycle_active()) modal_state.cycle_q = std::fabs(modal_state.cycle_q);
}

void interpret_l_word(int32_t& index, const std::string& line) {
  int32_t l;
  read_int_word(index, line, l);
  // Depends on G10 being in this block and not on the offset memory type, so L2 and L20 work
  // without tool offset memory.
  if (generic_dialect() && modal_state.g10_in_block && (l == 2 || l == 20)) {
    modal_state.g10_l = l;
    return;
  }
  // After G2 or G3 the generic L is read but not stored, so it does not change the cycle repeat.
  if (generic_dialect() && (modal_state.last_motion_g == 2 || modal_state.last_motion_g == 3)) return;
  if (modal_state.g10) {
    modal_state.g10_l = l;
    return;
  }
  if (heidenhain_dialect() || (l == 0 && cycle_active() && controller_settings.cycle_l0_ignore)) l = 1;
  modal_state.cycle_repeat = l;
}

// ---------------------------------------------------------------------------
// D, H, F, O, S, N, comments

void interpret_d_word(int32_t& index, const std::string& line) {
  int32_t d;
  read_int_word(index, line, d);
  // A number outside the table becomes 0. With d_code_auto the entry is first overwritten with
  // half the tool diameter, so the update below already uses it.
  modal_state.d_number = offset_number(d);
  if (controller_settings.d_code_auto && modal_state.d_number > 0)
    offset_memory.radius[static_cast<std::size_t>(modal_state.d_number)] = double_to_float(current_tool_diameter() / 2);
  update_radius_value();
}

void interpret_h_word(int32_t& index, const std::string& line) {
  int32_t h;
  read_int_word(index, line, h);
  modal_state.h_number = offset_number(h);
  // H0 ends the compensation, but unlike G49 it raises no pending flag; length_comp_shown stays.
  if (modal_state.h_number == 0) {
    modal_state.length_comp_sign = 0;
    modal_state.length_comp_value = 0;
    return;
  }
  if (controller_settings.h_code_auto)
    offset_memory.length[static_cast<std::size_t>(modal_state.h_number)] =
        double_to_float(block_word_hooks.current_tool_length());
  // Before any G43 or G44 the sign is 0 and so is the value; set_length_compensation computes it
  // again when the code comes.
  modal_state.length_comp_value = length_offset(modal_state.h_number) * modal_state.length_comp_sign;
  modal_state.length_comp_shown = modal_state.length_comp_value;
}

void interpret_f_word(int32_t& index, const std::string& line) {
  const std::string_view text = word_value_text(line, index);
  double value;
  read_plain_real_word(index, line, value);
  // While tapping with G74 or G84 the F goes to tapping_f, and the modal feed stays unchanged.
  if (modal_state.tapping && (modal_state.cycle_code == 74 || modal_state.cycle_code == 84)) {
    modal_state.tapping_f = value;
    return;
  }
  const int mode = controller_settings.feedrate;
  // The automatic modes decide by the length of the written value: 5 is a table number in both, 50
  // only in kFeedAuto2, and 500 is a feed in either.
  const bool from_table = mode == kFeedIndirect || (mode == kFeedAuto1 && text.size() <= 1) ||
                          (mode == kFeedAuto2 && text.size() <= 2);
  if (from_table) {
    const int32_t n = truncate_to_int(value);
    // A number beyond the feed table is taken as written.
    if (n >= 0 && n < kOffsetEntries) {
      modal_state.feed_index = n;
      value = offset_memory.feed[static_cast<std::size_t>(n)];
    }
  }
  modal_state.feed = value;
  modal_state.modal_feed = value;
}

void interpret_o_word(int32_t& index, const std::string& line) {
  int32_t value;
  // The number is read only to move the index past it; the value is not used.
  read_int_word(index, line, value);
}

void interpret_s_word(int32_t& index, const std::string& line) {
  // M29 must stand before S in the block: only then does S set the tapping speed and switch
  // tapping on.
  if (modal_state.m29_in_block) {
    read_plain_real_word(index, line, modal_state.tapping_s);
    modal_state.tapping = 1;
    return;
  }
  int32_t s;
  read_int_word(index, line, s);
  modal_state.s_value = s;
  modal_state.spindle_speed = s;
}

void interpret_n_word(int32_t& index, const std::string& line) {
  if (osp_dialect() && line.compare(static_cast<std::size_t>(index), 4, "NCYL") == 0) {
    modal_state.osp_ncyl = 1;
    index += 4;
    return;
  }
  int32_t value;
  read_int_word(index, line, value);
}

void interpret_comment(int32_t& index, const std::string& line) {
  // Lines that come from a plugin reader are not handed to the comment plugin; the comment itself
  // is skipped in either case.
  if (!nc_reader.plugin_reader)
    block_word_hooks.apply_nccom_line_plugin(line);
  skip_comment(index, line);
}

// ---------------------------------------------------------------------------
// Axis words turned into other data

void set_cycle_bottom(double value) { modal_state.cycle_bottom = value; }
void set_scaling_centre(int axis, double value) { modal_state.scaling_centre[axis] = value; }

void set_mirror_centre(int axis, double value, bool on) {
  // The centre is stored even when the axis is switched off, and the other axes keep their flags.
  modal_state.mirror_centre[axis] = value;
  modal_state.mirror_axis[static_cast<std::size_t>(axis)] = on ? 1 : 0;
  // The image stays on while any axis is mirrored.
  const auto& flags = modal_state.mirror_axis;
  modal_state.mirror = (flags[0] || flags[1] || flags[2]) ? 1 : 0;
}

void set_rotation_centre(int axis, double value) {
  // rotation_levels is the index of the level being set up, because it is not counted until
  // complete_rotation_block. With all levels in use the word is dropped.
  if (modal_state.rotation_levels < kMaxRotationLevels)
    modal_state.rotation[static_cast<std::size_t>(modal_state.rotation_levels)].centre[axis] = value;
}

void set_rotation_axis_word(int axis, double value) {
  // A zero value selects no axis. The axis is stored as 1 to 3, because 0 stands for a rotation in
  // the working plane.
  if (modal_state.rotation_levels < kMaxRotationLevels && value != 0)
    modal_state.rotation[static_cast<std::size_t>(modal_state.rotation_levels)].axis_3d = axis + 1;
}

void set_scale_word(int axis, const std::string& line, int32_t& index) {
  if (generic_dialect() || osp_dialect()) {
    double scale;
    read_real_word_div(index, line, scale, osp_dialect() ? 1.0 : controller_settings.unit_scale);
    modal_state.axis_scale[static_cast<std::size_t>(axis)] = scale;
  }
  // Every dialect steps past the letter, including HEIDENHAIN, where the value is not read.
  ++index;
}

// Closes a G68 block once its words are read: completes the level, counts it in and computes its
// sine and cosine. Called earlier, it would miss the centre, axis or angle still to come.
void complete_rotation_block() {
  if (!generic_dialect() || modal_state.rotation_levels >= kMaxRotationLevels) return;
  const std::size_t l = static_cast<std::size_t>(modal_state.rotation_levels);
  RotationLevel& level = modal_state.rotation[l];
  // An angle of 0 without a 3D axis takes the rotation_angle setting, whether R was left out or
  // written as 0.
  if (level.angle == 0 && level.axis_3d == 0) level.angle = controller_settings.rotation_angle;
  switch (level.axis_3d) {
    // The first two entries span the plane that turns and the third is the axis of rotation, in
    // cyclic order so that the positive direction is the same for all three.
    case 1: level.axes = {1, 2, 0}; break;
    case 2: level.axes = {2, 0, 1}; break;
    case 3: level.axes = {0, 1, 2}; break;
    default: level.axes = modal_state.axes; break;
  }
  modal_state.rotation_state = kRotationOn;
  ++modal_state.rotation_levels;
  level.sine = std::sin(level.angle * kDegree);
  level.cosine = std::cos(level.angle * kDegree);
  RotationLevel& first = modal_state.rotation[0];
  // A 3D level followed by one in the plane is folded into a single level: the first takes over
  // the second's axes and angle but keeps its own centre, and the count returns to 1.
  if (modal_state.rotation_levels == 2 && first.axis_3d != 0 && modal_state.rotation[1].axis_3d == 0) {
    const RotationLevel& plane = modal_state.rotation[1];
    first.axes = plane.axes;
    first.angle = plane.angle;
    first.sine = plane.sine;
    first.cosine = plane.cosine;
    first.axis_3d = 0;
    modal_state.rotation_levels = 1;
  } else if (first.axis_3d == 0 && first.angle == 0) {
    // A first level in the plane that still has angle 0 turns nothing, so the rotation is switched
    // off and the level is freed for the next G68.
    modal_state.rotation_levels = 0;
    modal_state.rotation_state = kRotationOff;
  }
}
