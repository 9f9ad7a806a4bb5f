// The block scan: coordinate words, motion and work coordinate systems (the
// G word routes to them from nc/block_words.cpp), arc words and the
// completion of a block.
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
#include "nc/step_over_notice.h"
#include "nc/transform.h"

namespace {

char at(const std::string& line, int32_t i) { return char_at(line, i); }

// The external offset, entry 0 of the work offsets.
const Vec3& external_offset() { return offset_memory.work[0]; }

// Indexes the table without a range check, so a system number taken from the program has to pass
// valid_work_system first.
const Vec3& work_offset(int32_t system) {
  return offset_memory.work[static_cast<std::size_t>(system)];
}

// Entry 0, the external offset, counts as valid here. A caller that must not select it has to
// refuse 0 itself, as select_work_system does. The -1 that stands for no system fails the test.
bool valid_work_system(int32_t system) { return system >= 0 && system < kWorkOffsetEntries; }

// The sign flag of the letter that drives internal axis a ("-X" style
// definitions negate what is read).
bool axis_negated(int a) {
  // The sign belongs to the slot in which the letter is found, not to axis a. If axis 0 is driven
  // by the letter Y, the match comes at k = 1 and axis_sign[1] decides. A letter found in no slot
  // is read without negation.
  const char letter = controller_settings.axis_letter[static_cast<std::size_t>(a)];
  for (std::size_t k = 0; k < 3; ++k)
    if (letter == "XYZ"[k] || letter == controller_settings.char_letter[k])
      return controller_settings.axis_sign[k] != 0;
  return false;
}

// ---------------------------------------------------------------------------
// Work coordinate systems

// Re-expresses the tool's place in another system: it keeps its physical
// position while its program coordinates change. The previous target moves
// with it, since it is where this block's motion starts: a rapid split into
// pieces would otherwise start at the old system's coordinates.
void move_into_work_system(int32_t system) {
  // The new origin is built completely from its four parts instead of being adjusted from the old
  // one, so nothing of the system being left is carried over except the G92 shift, which applies
  // across systems.
  Vec3 origin;
  for (int a = 0; a < 3; ++a) {
    origin[a] = modal_state.g92_shift[a] + external_offset()[a] + work_offset(system)[a] +
                offset_memory.work_shift[static_cast<std::size_t>(system)][a];
    // The program coordinate takes up the difference of the origins. With an old origin of 100 and
    // a new one of 150, d is -50 and a target of 120 becomes 70: both describe the physical
    // position 220.
    const double d = modal_state.program_origin[a] - origin[a];
    motion_block.end[a] += d;
    motion_block.target[a] += d;
    motion_block.previous_target[a] += d;
  }
  set_control_point(motion_block.target);
  modal_state.program_origin = origin;
  modal_state.work_system = system;
}

}  // namespace

// The caller passes the index just behind the G number, as the two characters before it are tested
// for ".1". A P word standing there gives P + 6, so P1 is system 7; ".1" without such a P also
// gives 7; otherwise G54 to G59 give 1 to 6. An invalid choice leaves the present system active.
void select_work_system(int32_t code, int32_t index, const std::string& line) {
  int32_t system;
  if (at(line, index) == 'P') {
    int32_t p_index = index;
    int32_t p;
    read_int_word(p_index, line, p);
    if (nc_error_code == kNcBadNumber) return;  // a refused number selects nothing
    // Adding 6 to a P near INT32_MAX would overflow a signed integer, so such a number becomes -1,
    // which the range test below refuses.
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

namespace {

// The system number that the H word of an OSP G15 or G16 block gives.
void select_osp_work_system(int32_t& index, const std::string& line) {
  int32_t system;
  read_int_word(index, line, system);
  if (nc_error_code == kNcBadNumber || !valid_work_system(system)) return;
  // In mode 2 the system takes effect at once, so axis words later in the line are already read in
  // it. The new origin is the table entry alone, without the external offset or the shifts that
  // move_into_work_system adds, and work_system keeps its value.
  if (modal_state.osp_work_mode == 2) {
    for (int a = 0; a < 3; ++a) {
      const double d = modal_state.program_origin[a] - work_offset(system)[a];
      motion_block.end[a] += d;
      motion_block.target[a] += d;
      motion_block.previous_target[a] += d;  // as for G54..G59
    }
    modal_state.program_origin = work_offset(system);
    set_control_point(motion_block.target);
  } else {
    // Here the number is only remembered; complete_osp_g16 applies it once the axis words of the
    // block have been read.
    modal_state.osp_work_system = system;
  }
}

}  // namespace

void set_motion(int32_t code) {
  // A negative plane, which set_plane_axes produces from a negative plane code, is seen from the
  // other side, so the arc direction is swapped: 5 - 2 = 3 and 5 - 3 = 2. The swapped code is also
  // what last_motion_g keeps.
  if (modal_state.plane < 0 && (code == 2 || code == 3)) code = 5 - code;
  motion_block.motion_type = code;
  // A motion code ends an active canned cycle. Without this, a following word for the normal axis
  // would still be taken as the cycle's bottom and not as a target.
  modal_state.cycle_code = kNoCycle;
  modal_state.cycle_r_level = 0;
  modal_state.last_motion_g = code;
  if (code == 2 || code == 3) motion_block.arc_seen = 1;
}

namespace {

// ---------------------------------------------------------------------------
// Axis, centre and R words

void interpret_axis_word(int a, int32_t& index, const std::string& line) {
  // The value is read before its meaning is decided. The tests below then run from the most
  // specific state to the plain target, and the first one that applies takes the word, so their
  // order is part of the behaviour.
  double value;
  read_coord_word(index, line, value);
  if (modal_state.g49_pending == 1 && modal_state.last_g != 49) modal_state.g49_pending = 2;
  modal_state.axis_word = 1;
  // The first Z word after an OSP G71 gives the return level. It is taken as absolute even in
  // incremental mode, and neither moved nor last_programmed changes. Clearing osp_g71 makes this a
  // single use: the next Z word is an ordinary one.
  if (osp_dialect() && modal_state.osp_g71 && a == 2) {
    if (axis_negated(a)) value = -value;
    motion_block.target[2] = value;
    if (modal_state.scaling) scale_axis_value(2, motion_block.target[2]);
    modal_state.osp_return_level = motion_block.target[2];
    modal_state.osp_g71 = 0;
    return;
  }
  // During a cycle the word for the plane's normal axis is the depth, while the two in-plane axes
  // fall through and position the hole.
  if (cycle_active() && a == modal_state.axes[2]) {
    set_cycle_bottom(value);
    return;
  }
  const int32_t g = modal_state.last_g;
  const std::size_t ua = static_cast<std::size_t>(a);
  // Only the shift table changes here; complete_g52 puts it into the program origin at the end of
  // the block. With a shift of 5, a word of 3 gives 8 in incremental mode and 3 in absolute mode.
  if (g == 52 && generic_dialect()) {
    Vec3& shift = offset_memory.work_shift[static_cast<std::size_t>(modal_state.work_system)];
    shift[a] = modal_state.incremental ? shift[a] + value : value;
  } else if (g == 53 && generic_dialect()) {
    // The word is a machine position, so the origin is taken off to get a program coordinate: with
    // an origin of 100, X0 becomes -100. Incremental mode has no influence on this branch, but
    // last_programmed is updated so that a later incremental word starts from the right place.
    motion_block.target[a] = value - modal_state.program_origin[a];
    modal_state.last_programmed[a] = motion_block.target[a];
    motion_block.moved = 1;
  } else if (g == 51) {
    set_scaling_centre(a, value);
  } else if (g == kLastGMirrorOff || g == kLastGMirrorOn) {
    set_mirror_centre(a, value, g == kLastGMirrorOn);
  } else if (modal_state.g68_in_block && modal_state.rotation_state == kRotationSetting &&
             modal_state.rotation_levels < kMaxRotationLevels) {
    set_rotation_centre(a, value);
  } else if (modal_state.ref_kind == kRefG28G30) {
    // An incremental intermediate point counts from the end of the preceding motion. The G29 point
    // below counts from this intermediate point instead, so the value stored here has to outlive
    // its block.
    modal_state.ref_intermediate[a] = modal_state.incremental ? value + motion_block.end[a] : value;
    modal_state.ref_intermediate_given[ua] = 1;
  } else if (modal_state.ref_kind == kRefG29) {
    modal_state.g29_point[a] = modal_state.incremental ? value + modal_state.ref_intermediate[a] : value;
    modal_state.g29_given[ua] = 1;
  } else if (modal_state.g10_in_block && modal_state.g10_l == 2) {
    // Only entries the offset table holds can be set.
    if (valid_work_system(modal_state.p_number)) {
      // P0 passes the range test and writes the external offset. In incremental mode the word is
      // added to the stored entry.
      Vec3& entry = offset_memory.work[static_cast<std::size_t>(modal_state.p_number)];
      entry[a] = modal_state.incremental ? entry[a] + value : value;
      modal_state.program_origin[a] = entry[a];
    }
  } else {
    set_target_axis(a, value);
  }
}

void interpret_centre_word(int a, int32_t& index, const std::string& line) {
  // In a G51 block the same letters carry scale factors. They leave by this branch before anything
  // is stored as an arc centre.
  if (modal_state.last_g == 51) {
    set_scale_word(a, line, index);
    return;
  }
  double value;
  read_coord_word(index, line, value);
  if (axis_negated(a)) value = -value;
  modal_state.centre_words[a] = value;
  // The rotation axis word leaves before centre_word and arc_form are set, so a G68 block does not
  // turn the next arc into one with a given centre.
  if (generic_dialect() && modal_state.g68_in_block) {
    set_rotation_axis_word(a, value);
    return;
  }
  // Centre words follow the scaling for the axes that have it enabled, by the common P factor when
  // one was given and otherwise by the axis's own factor. I10 with a factor of 0.5 is stored as 5.
  if (modal_state.scaling && controller_settings.scale_effect[static_cast<std::size_t>(a)]) {
    const double factor =
        modal_state.scaling_p_factor ? modal_state.scaling_factor : modal_state.axis_scale[static_cast<std::size_t>(a)];
    modal_state.centre_words[a] *= factor;
  }
  modal_state.centre_word = kCentreGiven;
  modal_state.arc_form = kArcFormCentre;
}

// Decides by context whether R gives a radius; in a cycle, a generic G68 block or a G10 it belongs
// to interpret_r_word. The index must point at the R itself, because the OSP test compares the
// three letters RTS from there, and only inside a sub-program.
bool r_is_arc_radius(const std::string& line, int32_t index) {
  if (cycle_active()) return false;
  if (generic_dialect() && modal_state.g68_in_block) return false;
  if (modal_state.g10) return false;
  if (osp_dialect() && nc_reader.level > 0 && line.compare(static_cast<std::size_t>(index), 3, "RTS") == 0)
    return false;
  return true;
}

void interpret_r(int32_t& index, const std::string& line) {
  if (!r_is_arc_radius(line, index)) {
    interpret_r_word(index, line);
    return;
  }
  // Whichever of R and a centre word is read last in a line decides arc_form. start_block does not
  // clear arc_form, but it does clear r_in_block, which therefore tells whether this block had a
  // radius of its own.
  modal_state.arc_form = kArcFormRadius;
  read_coord_word(index, line, modal_state.arc_radius);
  modal_state.r_in_block = 1;
}

// ---------------------------------------------------------------------------
// The scan

int axis_of_centre_letter(char c) {
  for (int a = 0; a < 3; ++a)
    if (c == controller_settings.centre_letter[static_cast<std::size_t>(a)]) return a;
  return -1;
}

void start_block() {
  // Must come before the scan: the words overwrite target axis by axis, and an axis without a word
  // keeps its old value. target_moved and the incremental Heidenhain centre both depend on this
  // copy.
  motion_block.previous_target = motion_block.target;
  // A Heidenhain centre is given in a block of its own and used by later arcs, so it has to
  // survive the start of the next block.
  if (!heidenhain_dialect()) {
    modal_state.centre_word = kCentreNone;
    modal_state.centre_words = Vec3{};
  }
  modal_state.g04 = 0;
  modal_state.ref_kind = kRefNone;
  modal_state.axis_word = 0;
  modal_state.g52 = 0;
  modal_state.g53 = 0;
  modal_state.radius_alarm = 0;
  modal_state.interference_report = 0;
  modal_state.g68_in_block = 0;
  modal_state.g10_in_block = 0;
  modal_state.g30_in_block = 0;
  modal_state.m98_in_block = 0;
  modal_state.m198_in_block = 0;
  modal_state.m29_in_block = 0;
  // No scan position equals -1, so scan_block treats no word as the dwell until one is marked.
  modal_state.dwell_word = -1;
  // The block starts from the modal feed. A feed that applied to one block only is dropped here.
  modal_state.feed = modal_state.modal_feed;
  modal_state.r_in_block = 0;
}

// Reads the word whose letter stands at `i`, in the scan's order of
// dispatch; false when no word starts there.
bool read_word_at(int32_t& i, const std::string& line) {
  // The order settles letters with several meanings. G, T and M come before the configurable axis
  // letters, an axis letter wins over a centre letter, and K belongs to the cycle while one is
  // active. The assignments to a inside the conditions are intended: -1 means that the letter
  // drives no axis.
  const char c = line[static_cast<std::size_t>(i)];
  int a;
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
    if (osp_dialect() && modal_state.osp_work_mode) select_osp_work_system(i, line);
    else interpret_h_word(i, line);
  } else if (c == 'F') interpret_f_word(i, line);
  else if (c == 'O') interpret_o_word(i, line);
  else if (c == 'S') interpret_s_word(i, line);
  else if (c == 'N') interpret_n_word(i, line);
  else if (c == '(') interpret_comment(i, line);
  else return false;
  return true;
}

void scan_block(const std::string& line) {
  // The index is signed and so is the loop's bound: an empty line gives 0 - 1 = -1 and the loop
  // does not run, where unsigned arithmetic would wrap to a huge value. The last character of the
  // line is never taken as the start of a word.
  int32_t i = 0;
  SteppedOverScan seen;  // only looks: what is told never changes what is read
  // The size is taken afresh: a NURBS block reads its further lines into
  // the buffer being scanned, which may then be shorter.
  // A word whose number was refused ends the scan: the block is broken.
  while (i < static_cast<int32_t>(line.size()) - 1 && nc_error_code != kNcBadNumber) {
    const int32_t word = i;
    if (i == modal_state.dwell_word) {
      // The word that gave the dwell is neither a coordinate nor a feed.
      double unused;
      // The number is read only to move i past it; otherwise its letter would be dispatched again
      // as an axis or feed word.
      read_plain_real_word(i, line, unused);
      note_word_read(seen, line, word, i);
      continue;
    }
    if (read_word_at(i, line)) {
      note_word_read(seen, line, word, i);
      continue;
    }
    // In Heidenhain programs the semicolon begins a comment that runs to the end of the line. In
    // the other dialects it is stepped over like any character that starts no word.
    if (line[static_cast<std::size_t>(i)] == ';' && heidenhain_dialect()) break;
    note_stepped_over_char(seen, line, i);
    ++i;
  }
}

bool target_moved() {
  // Exact comparison is enough because start_block copies the target. An axis that was not written
  // stays equal, and a change of work system adds the same amount to both values, which keeps
  // equal values equal.
  return motion_block.target.x != motion_block.previous_target.x ||
         motion_block.target.y != motion_block.previous_target.y ||
         motion_block.target.z != motion_block.previous_target.z;
}

void complete_g92() {
  // With g92_mode 0 each G92 moves the origin. In the other modes the first G92 only names the
  // place where the tool stands, and the later ones move the origin.
  if (controller_settings.g92_mode == 0 || modal_state.g92_seen) {
    for (int a = 0; a < 3; ++a) {
      // The tool keeps its physical place and the origin takes the difference. At control point
      // 100 with an origin of 20, G92 X0 gives d = 100 and an origin of 120, so the position is
      // still 120. The generic dialect also adds d to g92_shift, from which later changes of work
      // system rebuild the origin.
      const double d = control_point[a] - motion_block.target[a];
      if (generic_dialect()) modal_state.g92_shift[a] += d;
      modal_state.program_origin[a] += d;
    }
  }
  modal_state.last_programmed = motion_block.target;
  // The control point may be replaced only after the loop above has used its old value. The start,
  // the end and both targets then become equal, so a G92 block produces no movement.
  set_control_point(motion_block.target);
  motion_block.end = motion_block.target;
  motion_block.start = motion_block.target;
  motion_block.previous_target = motion_block.target;
  if (!modal_state.g92_seen) {
    // Origin plus target gives a position independent of the program origin. It is recorded at the
    // first G92 only, before g92_seen is set.
    for (int a = 0; a < 3; ++a) modal_state.g28_fallback[a] = modal_state.program_origin[a] + motion_block.target[a];
    modal_state.g92_seen = 1;
  }
}

void complete_g52() {
  // The origin is rebuilt from its parts and not added to, so repeating a G52 with the same
  // absolute values does not accumulate. The origins on both sides of the change are kept.
  modal_state.origin_before_g52 = modal_state.program_origin;
  const std::size_t system = static_cast<std::size_t>(modal_state.work_system);
  for (int a = 0; a < 3; ++a)
    modal_state.program_origin[a] = offset_memory.work_shift[system][a] + work_offset(modal_state.work_system)[a] +
                             external_offset()[a] + modal_state.g92_shift[a];
  modal_state.origin_after_g52 = modal_state.program_origin;
}

void complete_osp_g16() {
  if (modal_state.osp_work_mode == 1 && valid_work_system(modal_state.osp_work_system)) {
    for (int a = 0; a < 3; ++a)
      if (modal_state.axis_given[static_cast<std::size_t>(a)])
        motion_block.target[a] += modal_state.program_origin[a] + work_offset(modal_state.osp_work_system)[a];
    set_control_point(motion_block.target);
    modal_state.work_system = 0;
  }
  // Both values are reset at the end of each OSP block, whether or not a system was applied, so an
  // H word in a later block is not taken as a system number unless the mode is set again.
  modal_state.osp_work_mode = 0;
  modal_state.osp_work_system = -1;
}

void complete_block() {
  // The steps depend on their order: the centre has to be complete before the arc geometry is
  // computed, and the zero feed test needs the block's final feed and target.
  if (modal_state.g68_in_block) complete_rotation_block();
  if (heidenhain_dialect() && modal_state.centre_word == kCentreGiven) {
    // Only the two in-plane axes receive a centre. In incremental mode it counts from the block's
    // start: 5 from X20 gives 25.
    for (int k = 0; k < 2; ++k) {
      const int a = modal_state.axes[static_cast<std::size_t>(k)];
      motion_block.centre[a] = modal_state.incremental ? motion_block.previous_target[a] + modal_state.centre_words[a]
                                                       : modal_state.centre_words[a];
    }
    // The centre words survive into the next Heidenhain block, so the state must change here. Left
    // at kCentreGiven, an incremental centre would be added again to the next block's start and
    // would drift.
    modal_state.centre_word = kCentreTakenOver;
  }
  if (motion_block.motion_type == kMotionArcCw || motion_block.motion_type == kMotionArcCcw) compute_arc_geometry();
  modal_state.g10 = 0;
  modal_state.g10_in_block = 0;
  modal_state.g10_l = 0;
  if (osp_dialect()) complete_osp_g16();
  if (modal_state.last_g == 92) complete_g92();
  else if (modal_state.g52 && generic_dialect()) complete_g52();
  motion_block.feed = modal_state.feed;
  // Motion type 0, the rapid, needs no feed, and a block that leaves the target unchanged is not
  // checked either.
  if (controller_settings.check_f0 && motion_block.motion_type > 0 && motion_block.feed == 0 && target_moved())
    nc_error_code = kNcZeroFeed;
}

void interpret_plugin_block() {
  motion_block.previous_target = motion_block.target;
  const PluginBlock& p = plugin_block;
  // Codes from 1000 up carry a tool number instead of a motion: 1005 means T5. Tool 0 sets t_value
  // but leaves requested_tool as it was. Returning here keeps the target, so such a block does not
  // move.
  if (p.motion_code >= 1000) {
    modal_state.t_value = p.motion_code - 1000;
    plugin_block.tool_flag = 0;
    if (modal_state.t_value > 0) modal_state.requested_tool = modal_state.t_value;
    return;
  }
  motion_block.target = p.target;
  motion_block.centre = p.centre;
  modal_state.plane = p.plane;
  motion_block.motion_type = p.motion_code;
  modal_state.feed = p.feed;
  motion_block.feed = p.feed;
  if (p.motion_code == kMotionArcCw || p.motion_code == kMotionArcCcw) {
    // Has to run before the loop, which takes the in-plane axes from the result. It may also
    // replace the plugin's plane by the one configured for that code.
    set_plane_axes();
    modal_state.last_motion_g = p.motion_code;
    for (int k = 0; k < 2; ++k) {
      const int a = modal_state.axes[static_cast<std::size_t>(k)];
      // This is the vector from the centre to the start at its full length. Together with the zero
      // for the normal axis below, it is set before the sweep is computed.
      motion_block.start_unit[a] = motion_block.previous_target[a] - motion_block.centre[a];
    }
    motion_block.start_unit[modal_state.axes[2]] = 0;
    compute_arc_sweep();
  }
}

}  // namespace

void set_target_axis(int a, double value) {
  if (axis_negated(a)) value = -value;
  const bool g92 = modal_state.last_g == 92;
  // The order matters: the sign first, then the increment, then storing the unscaled value, and
  // scaling last. With a factor of 2 about zero, G91 X10 given twice leaves last_programmed at 10
  // and 20 and the target at 20 and 40; adding to the scaled target would give 60. A G92 word is
  // taken as absolute and unscaled.
  if (modal_state.incremental && !g92) value += modal_state.last_programmed[a];
  motion_block.target[a] = value;
  modal_state.last_programmed[a] = value;
  if (modal_state.scaling && !g92) scale_axis_value(a, motion_block.target[a]);
  modal_state.axis_given[static_cast<std::size_t>(a)] = 1;
  motion_block.moved = 1;
}

int axis_of_letter(char c) {
  for (int a = 0; a < 3; ++a)
    if (c == controller_settings.axis_letter[static_cast<std::size_t>(a)]) return a;
  return -1;
}

void interpret_nc_block(const std::string& line) {
  if (nc_reader.plugin_reader) {
    interpret_plugin_block();
    return;
  }
  start_block();
  scan_block(line);
  // Nothing of a broken block is finished: the run ends with its error,
  // which a finishing check (zero feed, arc radii) must not replace.
  if (nc_error_code == kNcBadNumber) return;
  complete_block();
}

void set_plane_axes() {
  // Anything other than 17 or 18 is taken as 19. The caller therefore sets the programmed code,
  // and this function replaces it by the signed plane found in the settings.
  const int32_t p = modal_state.plane == 17 || modal_state.plane == 18 ? modal_state.plane : 19;
  const auto& codes = controller_settings.plane_code;
  auto sign_of = [](int32_t v) { return v < 0 ? -1 : 1; };
  // plane_code gives the G code for each physical plane, negative when that plane is seen from
  // behind. If codes[0] is -18, G18 selects the XY plane and plane becomes -17, which makes
  // set_motion swap the arc directions.
  if (codes[0] == p || codes[0] == -p) {
    modal_state.plane = 17 * sign_of(codes[0]);
    modal_state.axes = {0, 1, 2};
  } else if (codes[1] == p || codes[1] == -p) {
    modal_state.plane = 18 * sign_of(codes[1]);
    // The first in-plane axis is Z and the second X. All three triples are cyclic orders of X, Y,
    // Z, so the rotation sense about the normal stays the same from plane to plane.
    modal_state.axes = {2, 0, 1};
  } else {
    // This branch also catches a code that matches no entry, which ends as -19.
    modal_state.plane = codes[2] == p ? 19 : -19;
    modal_state.axes = {1, 2, 0};
  }
}

void set_initial_plane() {
  modal_state.plane = controller_settings.initial_plane;
  set_plane_axes();
}

// G92 and G52 shifts are left out of the sum, so they have to be cleared first, as
// reset_interp_state does. The generic dialect starts in system 1, that of G54; the others start
// with the external offset alone.
void set_program_origin() {
  if (generic_dialect()) {
    modal_state.work_system = 1;
    for (int a = 0; a < 3; ++a) modal_state.program_origin[a] = external_offset()[a] + work_offset(1)[a];
  } else {
    modal_state.work_system = 0;
    modal_state.program_origin = external_offset();
  }
}

void reset_interp_state() {
  const int32_t arc_form = modal_state.arc_form;  // survives a reset
  ModalState fresh;
  fresh.arc_form = arc_form;
  fresh.plane = controller_settings.initial_plane;
  fresh.return_level_mode = controller_settings.return_level;
  fresh.axis_scale = controller_settings.scale;
  // The replacement comes before set_plane_axes and set_program_origin, since both write into
  // modal_state and their results would otherwise be lost.
  modal_state = fresh;
  offset_memory.work_shift.fill(Vec3{});
  set_plane_axes();
  motion_block = MotionBlock{};
  next_block_queues = NextBlockQueues{};
  reset_compensation_state();
  reset_stepped_over_notices();
  nc_error_code = kNcNoError;
  program_end_state = kProgramRunning;
  set_program_origin();
  const bool keep_tool = interpreter_hooks.keeping_plugin_tool();
  // Only entry 0 of the tool table is cleared; the other tools stay loaded. The test for an empty
  // table looks at cutter alone, so the other tables must have an entry 0 whenever cutter does.
  if (!keep_tool && !tool_table.cutter.empty()) {
    tool_table.cutter[0] = CutterRecord{};
    tool_table.cutter[0].kind = -1;
    tool_table.pen[0] = -1;
    tool_table.shift[0] = 0;
    tool_table.arbor[0] = ArborRecord{};
    tool_table.length[0] = ToolLenRecord{};
  }
  // With a blank end-of-record character there is no start mark to wait for, and plugin blocks
  // have none either, so the program counts as started at once.
  modal_state.program_started = (controller_settings.eor == ' ' || nc_reader.plugin_reader) ? 1 : 0;
  // The reset leaves the tool where it stands. These copies must follow the clearing of
  // motion_block, or the first block would start from zero.
  motion_block.end = control_point;
  motion_block.target = control_point;
  modal_state.last_programmed = control_point;
  modal_state.g28_fallback = control_point;
  reset_nc_reader();
}

void interpret_until_motion() {
  while (true) {
    const int rc = read_next_nc_line();
    // A sub-program that just ended gives no line; the caller's next line follows.
    if (rc == kNcLineNone) continue;
    // The end of the program or a failed read stops the search, leaving the blocks interpreted so
    // far in effect.
    if (rc != kNcLineReady) return;
    interpret_nc_block(nc_reader.line);
    // An arc type ends the search even with an unchanged target, because a full circle ends where
    // it starts.
    if (target_moved() || motion_block.motion_type == kMotionArcCw || motion_block.motion_type == kMotionArcCcw) return;
  }
}

// Several results are printf formats, not finished texts, and their arguments differ: kNcBadNumber
// takes an integer and a character, kNcToolNotDefined the tool number and then the line,
// kNcNoStartLine a string. The caller has to choose the arguments by the code. A code without a
// message gives an empty string, not a null pointer.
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
    case kNcBadNumber: return "%d\"%c\" - Invalid Number!";
    case kNcToolNotDefined: return "T%02d - Tool Not Defined In The TTL-file!(%dLine)";
    default: return "";
  }
}
