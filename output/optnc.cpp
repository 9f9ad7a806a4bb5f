// The optimised NC program (see run_outputs.h).
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "core/ini_settings.h"
#include "core/messages.h"
#include "core/services.h"
#include "core/state.h"
#include "core/table_paths.h"
#include "cutting/grid_queries.h"
#include "cutting/state.h"
#include "nc/state.h"
#include "output/output_internal.h"
#include "output/run_outputs.h"
#include "output/state.h"
#include "platform/files.h"
#include "platform/text.h"
#include "platform/ui.h"

namespace {

int32_t unit() { return controller_settings.unit > 0 ? controller_settings.unit : 1000; }
int32_t lathe_factor() { return ini_settings.machine_type == 2 ? 2 : 1; }

int32_t to_increments(double mm) {
  const double v = std::round(mm * unit());  // half away from zero
  if (!(v > -2147483648.0 && v < 2147483647.0)) return v < 0 ? INT32_MIN + 1 : INT32_MAX;
  return static_cast<int32_t>(v);
}

void put(const std::string& text) {
  OptNcWriter& o = optnc_writer;
  checked_put(o.stream, text, o.path, o.failure);
}

void write_nc_word(const char* address, int64_t v) { put(format_nc_word(address, v)); }

// What the machine adds to the written word of internal axis `axis`: the
// length offset the written program has in force, along its tool axis.
int32_t written_offset(int axis) {
  const OptNcSetUp& w = optnc_writer.written_setup;
  return axis == w.tool_axis ? w.length_offset : 0;
}

// The word of internal axis `axis` that puts the control point at `v`
// (least increments): less what the machine's length offset adds, X times
// the lathe factor.
void write_axis_word(int axis, int32_t v) {
  static const char* const names[3] = {"X", "Y", "Z"};
  const int64_t w = static_cast<int64_t>(v) - written_offset(axis);
  write_nc_word(names[axis], axis == 0 ? w * lathe_factor() : w);
}

void end_line() {
  put("\n");
  ++optnc_writer.lines_ended;
}

// An address and an integer, "%s%0*d" without printf.
std::string int_word(const char* address, int64_t v, int width = 0) {
  std::string word(address);
  append_int(word, v, width);
  return word;
}

// Writes the flagged axes of the pending end that differ from what was
// written; true when any was.
bool write_changed_xyz_words(bool x, bool y, bool z) {
  OptNcWriter& o = optnc_writer;
  bool any = false;
  const std::array<bool, 3> flags{x, y, z};
  int32_t* written[3] = {&o.written_x, &o.written_y, &o.written_z};
  for (int a = 0; a < 3; ++a) {
    if (!flags[static_cast<std::size_t>(a)]) continue;
    const int32_t v = to_increments(o.pending_end[a]);
    const int32_t bit = 1 << a;
    if (v == *written[a] && !(o.restate_axes & bit)) continue;
    write_axis_word(a, v);
    *written[a] = v;
    o.restate_axes &= ~bit;
    any = true;
  }
  return any;
}

void write_arc_center_words() {
  const OptNcWriter& o = optnc_writer;
  const Vec3& ce = o.pending_centre;
  const Vec3& st = o.block_start;
  auto word = [&](const char* address, int axis) {
    const int32_t v = to_increments(ce[axis] - st[axis]);
    if (v != 0) write_nc_word(address, v);
  };
  switch (std::abs(o.pending_plane)) {
    case 18: word("K", 2); word("I", 0); break;
    case 19: word("J", 1); word("K", 2); break;
    default: word("I", 0); word("J", 1); break;
  }
}

constexpr int32_t kAxisZ = 4;  // bit of Z in restate_axes

// ---------------------------------------------------------------------------
// Set-up words. The optimised program's words are absolute, tool-centre
// coordinates of expanded cycles in the original's unit and work system,
// less the length offset the original called: on a machine left in another
// state they would mean another path. So the first motion is preceded by
// the whole state they need, and a later motion by what changed (a work
// system or length offset the original switched to, the length offset
// again after every tool change). Work systems and length offsets are
// words of the generic dialect only; elsewhere the coordinates stand as
// the run had them.

bool generic_words() { return controller_settings.dialect.code == kDialectGeneric; }

OptNcSetUp setup_in_force() {
  const ModalState& ms = modal_state;
  OptNcSetUp s;
  s.unit_code = ms.unit_code == 20 ? 20 : 21;
  if (!generic_words()) return s;
  s.work_system = ms.work_system;
  if (ms.length_comp_sign != 0 && ms.h_number != 0) {
    s.length_sign = ms.length_comp_sign;
    s.h_number = ms.h_number;
    s.length_offset = to_increments(ms.length_comp_value);
    s.tool_axis = std::clamp(ms.tool_axis, 0, 2);
  }
  return s;
}

std::string work_system_word(int32_t system) {
  if (system >= 1 && system <= 6) return int_word("G", 53 + system);
  if (system >= 7) return int_word("G54.1P", system - 6);
  return {};  // the external offset alone: no word selects it
}

std::string length_offset_words(const OptNcSetUp& s) {
  if (s.length_sign == 0) return "G49";
  return int_word(s.length_sign > 0 ? "G43H" : "G44H", s.h_number, 2);
}

bool same_length_offset(const OptNcSetUp& a, const OptNcSetUp& b) {
  return a.length_sign == b.length_sign && a.h_number == b.h_number && a.length_offset == b.length_offset &&
         a.tool_axis == b.tool_axis;
}

// Before the words of a motion: the set-up words its block needs that the
// written program does not have in force, on a line of their own. A new
// work system re-expresses every axis and a new length offset its axis,
// so their next words are written whatever their values.
void write_setup_words() {
  OptNcWriter& o = optnc_writer;
  const OptNcSetUp& p = o.pending_setup;
  const OptNcSetUp& w = o.written_setup;
  std::string line;
  if (!o.setup_written) {
    const int32_t plane = std::abs(o.pending_plane);
    o.written_plane = plane >= 17 && plane <= 19 ? plane : 17;
    line = "G90" + int_word("G", o.written_plane) + int_word("G", p.unit_code) + "G40G80";
    if (generic_words()) line += work_system_word(p.work_system) + length_offset_words(p);
    o.restate_axes = 7;
  } else {
    if (p.unit_code != w.unit_code) {
      line += int_word("G", p.unit_code);
      o.restate_axes = 7;
    }
    if (generic_words() && p.work_system != w.work_system) {
      line += work_system_word(p.work_system);
      o.restate_axes = 7;
    }
    if (generic_words() && (o.restate_length || !same_length_offset(p, w))) {
      line += length_offset_words(p);
      if (!same_length_offset(p, w)) o.restate_axes |= (1 << w.tool_axis) | (1 << p.tool_axis);
    }
  }
  o.setup_written = 1;
  o.restate_length = 0;
  o.written_setup = p;
  if (!line.empty()) put(line + "\n");
}

bool is_arc(int motion) { return motion == kMotionArcCw || motion == kMotionArcCcw; }

// After an escape the tool comes back over the start of the kept block,
// drops to 2 mm above it and feeds down.
void write_approach() {
  OptNcWriter& o = optnc_writer;
  const bool cut_block_after_escape = o.pending_removed == 1 && ini_settings.opt_aircut == 1;
  const bool air_block_after_escape = o.pending_removed == 0 && ini_settings.opt_cut == 2;
  if (o.written_motion != kMotionRapid || !(cut_block_after_escape || air_block_after_escape)) return;
  const Vec3 end = o.pending_end;
  o.pending_end = o.block_start;
  const bool moved = write_changed_xyz_words(true, true, false);
  o.pending_end = end;
  if (!moved) return;
  end_line();
  const int32_t start_z = to_increments(o.block_start.z);
  if (start_z == o.written_z && !(o.restate_axes & kAxisZ)) return;
  write_axis_word(2, to_increments(o.block_start.z + 2.0));
  end_line();
  put("G01");
  write_axis_word(2, start_z);
  o.written_z = start_z;
  o.restate_axes &= ~kAxisZ;
  if (o.pending_f != o.written_f) {
    put(int_word("F", o.pending_f));
    o.written_f = o.pending_f;
  }
  end_line();
  o.written_motion = kMotionLine;
  o.written_removed = 1;
  o.written_keep = 1;
}

void write_kept_block() {
  OptNcWriter& o = optnc_writer;
  write_setup_words();
  write_approach();
  const int32_t motion = o.pending_motion == kMotionRapid ? kMotionLine : o.pending_motion;
  if (o.pending_keep != o.written_keep || o.pending_motion != o.written_motion || o.pending_f != o.written_f) {
    o.written_removed = o.pending_removed;
    o.written_keep = o.pending_keep;
    if (is_arc(motion) && std::abs(o.pending_plane) != std::abs(o.written_plane)) {
      put(int_word("G", std::abs(o.pending_plane)));
      o.written_plane = std::abs(o.pending_plane);
    }
    if (motion != o.written_motion) put(int_word("G", motion, 2));
    o.written_line = o.pending_line;
    o.written_motion = motion;
  }
  write_changed_xyz_words(true, true, true);
  if (is_arc(motion)) write_arc_center_words();
  if (o.pending_f != o.written_f) {
    put(int_word("F", o.pending_f));
    o.written_f = o.pending_f;
  }
  end_line();
  o.block_start = o.pending_end;
}

void start_rapid_block() {
  OptNcWriter& o = optnc_writer;
  if (o.written_motion != kMotionRapid) put("G00");
  o.written_removed = o.pending_removed;
  o.written_motion = kMotionRapid;
  o.written_line = o.pending_line;
  o.written_keep = 0;
}

bool moves_across(const OptNcWriter& o) {
  return o.block_start.x != o.pending_end.x || o.block_start.y != o.pending_end.y;
}

// The z (least increments) an escape from block_start to pending_end crosses
// at: the highest material or tool reach along the way plus ESCAPE-HEIGHT,
// never below where the tool stands, so that a lift never lowers the tool.
// Where the machine's Z is not known and no material lies on the way, the
// higher of the simulated start and end. The query looks at the whole
// tool, whatever ARBOR CHECK says, so that the holder and the attachment
// clear the material too.
int32_t escape_z() {
  OptNcWriter& o = optnc_writer;
  const int32_t kept = ini_settings.checks.arbor_check;
  ini_settings.checks.arbor_check = 3;  // YES: shank, holder and attachment count
  const QueryContext context{o.block.program_origin, 3};
  const double h = find_max_height_along_segment(context, o.block_start, o.pending_end);
  ini_settings.checks.arbor_check = kept;
  const bool found = h != kNoHeightFound;
  const int32_t over = found ? to_increments(h - o.block.program_origin.z + ini_settings.escape_height +
                                             current_tool.shift)
                             : INT32_MIN;
  if (o.restate_axes & kAxisZ)
    return found ? over : std::max(to_increments(o.block_start.z), to_increments(o.pending_end.z));
  return std::max(o.written_z, over);
}

// Whether the tool may stand at or below the work top, so that crossing
// must first rise over the material.
bool needs_lift() {
  const OptNcWriter& o = optnc_writer;
  if (o.restate_axes & kAxisZ) return true;
  const double written_tip = static_cast<double>(o.written_z) / unit() + o.block.program_origin.z - current_tool.shift;
  return written_tip <= work_grid.top_z;
}

void write_lift(int32_t z) {
  OptNcWriter& o = optnc_writer;
  write_axis_word(2, z);
  o.written_z = z;
  o.restate_axes &= ~kAxisZ;
  end_line();
}

// The rapids to pending_end: a rise over the material when the tool may
// stand in it, across in X and Y, then Z to the end. Without a crossing
// the Z alone. At the end of a block a crossing above the work rises
// first, or crosses first when it goes down: either way it crosses at
// the higher of its two heights. Returns whether any word was written.
bool write_escape_route(bool final) {
  OptNcWriter& o = optnc_writer;
  const int64_t lines_before = o.lines_ended;
  const bool across = moves_across(o);
  if (across && needs_lift()) {
    write_lift(escape_z());
  } else if (!across && !final && needs_lift() && !(o.restate_axes & kAxisZ)) {
    write_lift(o.written_z);  // the start Z itself
  } else if (final && across && to_increments(o.pending_end.z) >= o.written_z) {
    if (write_changed_xyz_words(false, false, true)) end_line();
  }
  if (write_changed_xyz_words(true, true, false)) end_line();
  if (write_changed_xyz_words(false, false, true)) end_line();
  return o.lines_ended != lines_before;
}

void write_escape_block(bool final) {
  OptNcWriter& o = optnc_writer;
  if (final) {
    write_setup_words();
    const bool g00_put = o.written_motion != kMotionRapid;
    start_rapid_block();
    o.pending_end = control_point;
    // A "G00" that no word followed ends its line: the next line may
    // hold words that no motion code may share a block with.
    if (!write_escape_route(true) && g00_put) end_line();
    o.block_start = o.pending_end;
    return;
  }
  const bool one_line = o.pending_line == o.block.line_number && o.pending_line == o.written_line;
  if (one_line && std::fabs(o.block_start.x - o.pending_end.x) <= o.escape_width &&
      std::fabs(o.block_start.y - o.pending_end.y) <= o.escape_width)
    return;
  write_setup_words();
  start_rapid_block();
  write_escape_route(false);
  o.written_keep = 0;
  o.written_removed = 0;
  o.written_motion = kMotionRapid;
  o.block_start = o.pending_end;
}

void write_pending_block(bool final) {
  OptNcWriter& o = optnc_writer;
  if (o.pending_keep < 0) {
    o.block_start = o.pending_end;
    return;
  }
  if (o.pending_keep == 1) {
    write_kept_block();
  } else {
    write_escape_block(final);
  }
}

// The F of the OPT-F table for the stamp's class and the removal rate; the
// programmed F when the table has no such class.
double lookup_feed_table(double programmed) {
  const OptFeedRecord& t = current_tool.opt_feed;
  int k = stamp_result.stamp_class >= 0 && stamp_result.stamp_class < 4 ? stamp_result.stamp_class : 0;
  if (!t.on[static_cast<std::size_t>(k)]) k = 0;
  const std::size_t kk = static_cast<std::size_t>(k);
  if (!t.on[kk]) return programmed;
  const int count = std::clamp(t.pair_count[kk], 0, 19);
  for (int i = 0; i < count; ++i)
    if (t.threshold[kk][static_cast<std::size_t>(i)] < optnc_writer.removal_rate)
      return t.feed[kk][static_cast<std::size_t>(i)];
  return t.feed[kk][static_cast<std::size_t>(count)];
}

double largest_machine_feed() {
  const auto& m = machine_settings.max_feed;
  return std::max({m[0], m[1], m[2]});
}

int32_t truncate_feed(double f) {
  if (!(f > -2147483648.0 && f < 2147483647.0)) return 0;
  return static_cast<int32_t>(f);
}

int32_t chosen_feed(int keep) {
  const OutputBlock& b = optnc_writer.block;
  const double f = b.feed;
  const int opt_cut = ini_settings.opt_cut;
  const int aircut = ini_settings.opt_aircut;
  if (b.motion_type == kMotionRapid) {
    if (!keep) return truncate_feed(f);
    if (opt_cut == 0 || optnc_writer.pending_keep == 0) return truncate_feed(current_tool.approach_feed);
    return truncate_feed(lookup_feed_table(f));
  }
  if (!keep) {
    if (aircut == 2) return truncate_feed(current_tool.max_optimised_feed);
    if (aircut != 0 && aircut != 1) return truncate_feed(largest_machine_feed());
    return truncate_feed(f);
  }
  if (opt_cut == 0 || opt_cut == 2) return truncate_feed(f);
  if (optnc_writer.pending_keep == 0) return truncate_feed(current_tool.approach_feed);
  return truncate_feed(lookup_feed_table(f));
}

// The approach feed of a tool without an OPT-F table (mm per minute).
constexpr int32_t kDefaultApproachFeed = 50;

// The F of the current step. A kept step is written as a feed move, which
// no machine runs at F0: where no feed is in force yet (a rapid at the
// work's top before the first F, a table without feeds) it is fed at the
// tool's approach feed, the feed every approach after an escape has.
int32_t choose_output_feed(int keep) {
  const int32_t f = chosen_feed(keep);
  if (!keep || f > 0) return f;
  const int32_t approach = truncate_feed(current_tool.approach_feed);
  return approach > 0 ? approach : kDefaultApproachFeed;
}

void start_pending_block(int removed, int keep) {
  OptNcWriter& o = optnc_writer;
  const OutputBlock& b = o.block;
  o.pending_motion = b.motion_type == kMotionNurbs ? kMotionLine : b.motion_type;
  o.pending_removed = removed;
  o.pending_line = b.line_number;
  o.pending_plane = b.plane;
  o.pending_f = o.output_f;
  o.pending_keep = keep;
  o.pending_centre = b.centre;
}

// The set-up of the words about to be written outside a block: the state
// in force now.
void take_setup_in_force() {
  OptNcWriter& o = optnc_writer;
  o.pending_setup = o.block.setup;
  o.pending_plane = o.block.plane;
}

void forget_written_modes() {
  OptNcWriter& o = optnc_writer;
  o.written_f = -1;
  o.written_removed = -1;
  o.pending_removed = -1;
  o.written_motion = -1;
  o.pending_motion = -1;
  o.written_keep = -1;
  o.pending_keep = -1;
}

// The move to the reference point of a G28 or G30 (after its intermediate
// point). Its target is the machine's reference point, which no absolute
// coordinate of the program states, so the return is written as the
// return it is.
bool is_reference_move() {
  const OutputBlock& b = optnc_writer.block;
  const auto& given = b.ref_intermediate_given;
  return (given[0] || given[1] || given[2]) && b.ref_state != 1;
}

void write_reference_return() {
  OptNcWriter& o = optnc_writer;
  const auto& given = o.block.ref_intermediate_given;
  const int32_t index = o.block.ref_index;
  put(index == 0 ? std::string("G28") : index == 1 ? std::string("G30") : int_word("G30P", index + 1));
  for (int a = 0; a < 3; ++a) {
    if (!given[static_cast<std::size_t>(a)]) continue;
    const int32_t v = to_increments(o.pending_end[a]);  // the intermediate point, where the tool now stands
    write_axis_word(a, v);
    o.restate_axes |= 1 << a;
  }
  end_line();
}

void record_reference_move_step() {
  OptNcWriter& o = optnc_writer;
  if (!o.in_reference_return) {
    // The way to the intermediate point first, then the return itself.
    write_pending_block(false);
    forget_written_modes();
    take_setup_in_force();
    write_setup_words();
    write_reference_return();
    o.in_reference_return = 1;
  }
  int32_t* written[3] = {&o.written_x, &o.written_y, &o.written_z};
  for (int a = 0; a < 3; ++a)
    if (o.block.ref_intermediate_given[static_cast<std::size_t>(a)]) *written[a] = to_increments(control_point[a]);
  o.block_start = control_point;
}

// The sub-program calls and returns: the optimised program holds the
// bodies where they ran, so a call or a return of its own would run a body
// twice or end (or restart) the program in its middle.
bool is_call_or_return(int m_code) { return m_code == 98 || m_code == 99 || m_code == 198; }

constexpr MessagePair kOverwritesProgram{"出力ファイルがNCデータと同じです", "The output file would replace the NC program."};

// The writer at a run's start, its file as opened: nothing written or
// pending, both positions at the control point.
void reset_optnc_writer() {
  OptNcWriter& o = optnc_writer;
  OptNcWriter fresh;
  fresh.path = o.path;
  fresh.stream = o.stream;
  fresh.replacement = o.replacement;
  fresh.failure = o.failure;
  o = fresh;
  o.pending_end = control_point;
  o.block_start = control_point;
  // Nothing tells the machine where the run starts: every axis's first
  // word is written.
  o.restate_axes = 7;
  o.escape_width = ini_settings.escape_width != 0 ? ini_settings.escape_width : 3 * work_grid.pitch;
}

}  // namespace

void report_output_over_program(const std::string& name) {
  if (command_line_options.batch) {
    write_log_line(name + " - " + std::string(message_text(kOverwritesProgram)) + "\n");
  } else {
    show_message_box(name, std::string(message_text(kOverwritesProgram)), kMbOk | kMbIconError | kMbTopmost);
  }
}

std::string format_nc_word(const char* address, int64_t v) {
  // Written without printf: one or more per block of the optimised program.
  std::string word(address);
  const int dp = controller_settings.decimal_point;
  if (dp != kDecimalPointYes && dp != kDecimalPointNormal) {
    append_int(word, v);
    return word;
  }
  if (v == 0) return word + "0.0";
  const int32_t u = unit();
  const double mm = static_cast<double>(v) / u;
  const int64_t a = v < 0 ? -v : v;
  int zeros = 0;  // trailing zero digits of the increments
  for (int64_t r = a; zeros < 3 && r % 10 == 0; r /= 10) ++zeros;
  int decimals;
  if (u == 1000) {
    decimals = zeros == 0 ? 3 : zeros == 1 ? 2 : 1;
  } else if (u == 100) {
    decimals = zeros == 0 ? 2 : 1;
  } else {
    decimals = 4 - std::min(zeros, 3);
  }
  append_fixed(word, mm, decimals);
  return word;
}

std::string make_optnc_file_name(const std::string& nc_path) {
  const std::string name = ini_settings.opt_nc_name_mode == 1
                               ? replace_after_first_dot(nc_path, ini_settings.opt_nc_suffix)
                               : std::string("OPTNC.NC");
  return join_output_folder(ini_settings.target_opt_nc_dir, nc_path, name);
}

int open_run_outputs() {
  reset_output_state();
  OptNcWriter& o = optnc_writer;
  const std::string& nc = nc_reader.path;
  const std::string optnc = ini_settings.opt_nc > 0 ? make_optnc_file_name(nc) : std::string();
  const std::string cutdata = ini_settings.cut_data > 0 ? make_cutdata_file_name(nc) : std::string();
  if ((!optnc.empty() && same_file(optnc, nc)) || (!cutdata.empty() && same_file(cutdata, nc))) {
    report_output_over_program(!optnc.empty() && same_file(optnc, nc) ? optnc : cutdata);
    return 0;
  }
  // One name for both: the optimised program alone is written, rather
  // than both into one stream.
  const bool cutdata_refused = !optnc.empty() && !cutdata.empty() && same_file(optnc, cutdata);
  if (cutdata_refused) report_output_over_program(cutdata);
  if (!optnc.empty()) {
    o.path = optnc;
    o.stream = open_replaced_output(optnc, o.replacement, o.failure);
    if (!o.failure.empty()) report_incomplete_output(o.path, o.failure);
    if (o.stream && controller_settings.eor != ' ') put(std::string(1, controller_settings.eor) + "\n");
  }
  if (!cutdata.empty() && !cutdata_refused) open_cut_data_file(cutdata);
  reset_optnc_writer();
  return 1;
}

namespace {
void (*removal_rates_observer_for_test)(double, double) = nullptr;
}  // namespace

void set_removal_rates_observer_for_test(void (*observer)(double, double)) {
  removal_rates_observer_for_test = observer;
}

void store_removal_rates(double removal_rate, double moment_rate) {
  optnc_writer.removal_rate = removal_rate;
  optnc_writer.moment_rate = moment_rate;
  if (removal_rates_observer_for_test != nullptr) removal_rates_observer_for_test(removal_rate, moment_rate);
}

OutputBlock output_block_of_run() {
  const MotionBlock& b = motion_block;
  const ModalState& ms = modal_state;
  OutputBlock ob;
  ob.motion_type = b.motion_type;
  ob.line_number = b.line_number;
  ob.segment_line_number = b.segment_line_number;
  ob.feed = b.feed;
  ob.centre = b.finished_centre;
  ob.plane = ms.plane;
  ob.program_origin = ms.program_origin;
  ob.setup = setup_in_force();
  ob.ref_state = ms.ref_state;
  ob.ref_index = ms.ref_index;
  ob.ref_intermediate_given = ms.ref_intermediate_given;
  return ob;
}

void record_output_step(int removed, int step_index, const OutputBlock& block) {
  OptNcWriter& o = optnc_writer;
  o.block = block;
  const int keep = removed ? (ini_settings.opt_cut != 2) : (ini_settings.opt_aircut != 1);
  o.output_f = choose_output_feed(keep);
  if (ini_settings.cut_data > 0) write_cutdata_record(removed, step_index);
  if (ini_settings.opt_nc > 0 && is_reference_move()) {
    record_reference_move_step();
  } else if (ini_settings.opt_nc > 0) {
    o.in_reference_return = 0;
    if (o.pending_keep < 0) {
      start_pending_block(removed, keep);
    } else {
      const bool other_plane = is_arc(block.motion_type) && block.plane != o.pending_plane;
      if (keep != o.pending_keep || (keep && (step_index == 1 || other_plane || o.output_f != o.pending_f))) {
        write_pending_block(false);
        start_pending_block(removed, keep);
      }
    }
  }
  o.pending_end = control_point;
  o.pending_setup = block.setup;
}


void flush_optnc_block() {
  optnc_writer.block = output_block_of_run();
  write_pending_block(true);
  forget_written_modes();
}

void write_optnc_word_line(int t_value, int m_code, int s_value) {
  if (!optnc_writer.stream) return;
  flush_optnc_block();
  // The new tool's length offset is stated before its first motion.
  if (t_value != 0 || m_code == 6) optnc_writer.restate_length = 1;
  std::string line;
  if (t_value != 0) line += int_word("T", t_value, 2);
  if (m_code >= 0 && !is_call_or_return(m_code)) line += int_word("M", m_code, 2);
  if (s_value != 0) line += int_word("S", s_value);
  if (!line.empty()) put(line + "\n");
}

void write_g92_outputs(const Vec3& p) {
  OptNcWriter& o = optnc_writer;
  flush_optnc_block();  // the block now read is the writer's
  if (o.stream) {
    // The declared position means what the set-up words say.
    take_setup_in_force();
    write_setup_words();
    int32_t* written[3] = {&o.written_x, &o.written_y, &o.written_z};
    for (int a = 0; a < 3; ++a) *written[a] = to_increments(p[a]) + written_offset(a);
    o.restate_axes = 0;  // the machine takes P for where it stands
    put("G92");
    for (int a = 0; a < 3; ++a) write_axis_word(a, *written[a]);
    end_line();
  }
  write_cut_data_g92(p, lathe_factor());
  o.pending_end = p;
  o.block_start = p;
}

void close_run_outputs() {
  OptNcWriter& o = optnc_writer;
  o.block = output_block_of_run();
  write_pending_block(true);
  if (o.stream) {
    if (controller_settings.eor != ' ') put(std::string(1, controller_settings.eor) + "\n");
    close_replaced_output(o.stream, o.replacement, o.path, o.failure);
    if (!o.failure.empty()) report_incomplete_output(o.path, o.failure);
  }
  close_cut_data_file();
}

std::string run_outputs_failure() {
  return !optnc_writer.failure.empty() ? optnc_writer.failure : cut_data_writer.failure;
}

int run_outputs_complete() { return optnc_writer.failure.empty() && cut_data_writer.failure.empty() ? 1 : 0; }
