// The shared harness code: work folder, input parts, strict checks and the
// run sequence of the motion trace, bounded for the fuzzer.
#include "fuzz/fuzz_support.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <system_error>

#include <unistd.h>

#include "core/controller_table.h"
#include "core/ini_settings.h"
#include "core/machine_table.h"
#include "core/state.h"
#include "core/tool_table.h"
#include "cutting/cut_threads.h"
#include "cutting/stamp.h"
#include "cutting/state.h"
#include "cutting/work_grid.h"
#include "nc/check_run.h"
#include "nc/compensation.h"
#include "nc/nurbs.h"
#include "nc/interp.h"
#include "nc/nc_reader.h"
#include "nc/next_block.h"
#include "nc/state.h"
#include "nc/transform.h"
#include "platform/files.h"
#include "platform/state.h"
#include "ui/startup_hooks.h"

namespace fs = std::filesystem;

namespace {

// Empty until fuzz_folder has made the folder, so it also tells later calls, and the exit handler,
// whether there is one.
std::string folder_path;

// Runs at normal exit. Both calls take an error code, so a folder that cannot be left or removed
// raises no exception during exit.
void remove_fuzz_folder() {
  if (folder_path.empty()) return;
  std::error_code ec;
  // The folder is the process's current directory, so the process steps out of it before the tree
  // is deleted.
  fs::current_path(fs::temp_directory_path(), ec);
  fs::remove_all(folder_path, ec);
}

// Unset, empty and exactly "0" count as off. Anything else is on, including "00" and "no".
bool env_on(const char* name) {
  const char* v = std::getenv(name);
  return v && v[0] && !(v[0] == '0' && v[1] == 0);
}

bool finite(const Vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

}  // namespace

const std::string& fuzz_folder() {
  if (!folder_path.empty()) return folder_path;
  // KORVAN_FUZZ_WORK_DIR when given (scripts/fuzz removes it after the run:
  // a crash leaves its folder behind), else in memory where there is one,
  // since the writers sync every file they replace.
  std::error_code ec;
  const char* given = std::getenv("KORVAN_FUZZ_WORK_DIR");
  const fs::path base = given && given[0]                    ? fs::path(given)
                        : fs::is_directory("/dev/shm", ec) ? fs::path("/dev/shm")
                                                           : fs::temp_directory_path();
  // mkdtemp writes the chosen name over the six X's in place, so the pattern is a writable string
  // and afterwards holds the real path.
  std::string pattern = (base / "korvan-fuzz-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) fuzz_fail("cannot make the work folder %s", pattern.c_str());
  folder_path = pattern;
  if (!change_directory(folder_path)) fuzz_fail("cannot enter %s", folder_path.c_str());
  // Reached once per process, since later calls return at the top. fuzz_fail ends in abort, which
  // skips exit handlers, so a failed check leaves the folder and its input files on disk.
  std::atexit(remove_fuzz_folder);
  return folder_path;
}

std::string write_fuzz_file(const std::string& name, std::string_view contents) {
  const std::string path = fuzz_folder() + "/" + name;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
  // Closed before the test below, because a write error may only show when the buffer is flushed.
  out.close();
  if (!out) fuzz_fail("cannot write %s", path.c_str());
  return path;
}

// The environment is read on the first call only; changing the variable later in the process has
// no effect.
bool fuzz_strict() {
  static const bool on = env_on("KORVAN_FUZZ_STRICT");
  return on;
}

void fuzz_fail(const char* format, ...) {
  std::fputs("korvan fuzz check failed: ", stderr);
  va_list args;
  va_start(args, format);
  std::vfprintf(stderr, format, args);
  va_end(args);
  std::fputc('\n', stderr);
  std::fflush(stderr);
  std::abort();
}

// The parts are views into `data` and live only as long as it does. "A\n@@@@\nB" gives "A\n" and
// "B": the newline before a separator stays with its part, the one ending the separator line
// belongs to neither.
std::vector<std::string_view> split_fuzz_parts(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::vector<std::string_view> parts;
  std::size_t part_start = 0;
  std::size_t line_start = 0;
  // With <=, empty text and text ending in a newline get one last empty line; `next` is then size
  // + 1, which ends the loop.
  while (line_start <= text.size()) {
    std::size_t end = text.find('\n', line_start);
    const std::size_t line_end = end == std::string_view::npos ? text.size() : end;
    std::string_view line = text.substr(line_start, line_end - line_start);
    // Lets a separator line with a CRLF ending match. Only this local view is shortened; the parts
    // keep their carriage returns.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const std::size_t next = end == std::string_view::npos ? text.size() + 1 : end + 1;
    if (line == kFuzzPartSeparator) {
      parts.push_back(text.substr(part_start, line_start - part_start));
      // After a separator on an unterminated last line `next` is size + 1. The clamp keeps the
      // start within the text, and the last part is then empty.
      part_start = std::min(next, text.size());
    }
    line_start = next;
  }
  parts.push_back(text.substr(std::min(part_start, text.size())));
  return parts;
}

// The order matters: the open NC file is closed before the records are reset, and the hooks and
// tool arrays are set up after the last reset, so none of the resets here can undo them.
void reset_fuzz_state() {
  // The run's notices (ignored calls) go to the program log in the work
  // folder; one input's entries never pile up over a whole fuzzing run.
  std::error_code ec;
  std::filesystem::remove(fuzz_folder() + "/korvan.log", ec);
  close_nc_file();
  reset_platform_state();
  reset_core_state();
  reset_core_hooks();
  reset_nc_state();
  reset_cutting_state();
  install_startup_hooks();
  alloc_tool_arrays();
}

FuzzRun sample_tables(const std::string& program) {
  const std::string dir = KORVAN_SAMPLES_DIR;
  return FuzzRun{dir + "/hanuc.ctl", dir + "/oguma.mtl", dir + "/atc.ttl", program};
}

// The readers' results are not looked at: a table that is refused does not stop the run, which
// goes on with whatever state the reader left.
void read_run_tables(const FuzzRun& run) {
  table_file_state.tool_table.path = run.tool_table;
  table_file_state.controller_table.path = run.controller_table;
  table_file_state.machine_table.path = run.machine_table;
  read_tool_table();
  read_controller_table();
  read_machine_table();
}

// A curve the reader accepted evaluates to finite points and length.
void check_nurbs_curve_read(int line) {
  const NurbsPointList& n = nurbs_point_list;
  if (n.order < 1 || n.order > kMaxNurbsOrder || n.point_count > kMaxNurbsPoints ||
      n.knot_count > n.point_count + n.order)
    fuzz_fail("line %d: NURBS order %d, %d points, %d knots", line, n.order, n.point_count, n.knot_count);
  // Evaluated only after the order and counts have passed the limits above. With 4 points of order
  // 4, for example, at most 8 knots are accepted.
  const double length = compute_nurbs_length();
  if (!std::isfinite(length) || length < 0) fuzz_fail("line %d: NURBS length %g", line, length);
}

void check_motion_block() {
  if (!fuzz_strict()) return;
  const MotionBlock& b = motion_block;
  const int line = b.line_number;
  const int type = b.motion_type;
  if (type != kMotionRapid && type != kMotionLine && type != kMotionArcCw && type != kMotionArcCcw &&
      type != kMotionNurbs)
    fuzz_fail("line %d: motion type %d", line, type);
  if (type == kMotionNurbs) check_nurbs_curve_read(line);
  if (!finite(b.start) || !finite(b.end) || !finite(b.target))
    fuzz_fail("line %d: start (%g,%g,%g) end (%g,%g,%g) target (%g,%g,%g) not finite", line, b.start.x, b.start.y,
              b.start.z, b.end.x, b.end.y, b.end.z, b.target.x, b.target.y, b.target.z);
  if (!std::isfinite(b.feed)) fuzz_fail("line %d: feed %g", line, b.feed);
  // Centre, sweep and radii are checked for arcs only. The sweep test is a negated range, so a NaN
  // sweep fails it too.
  if (type == kMotionArcCw || type == kMotionArcCcw) {
    if (!finite(b.finished_centre) || !finite(b.centre))
      fuzz_fail("line %d: arc centre (%g,%g,%g) not finite", line, b.finished_centre.x, b.finished_centre.y,
                b.finished_centre.z);
    // A sweep is a turn of at most one full circle (2 pi for a full one).
    if (!(b.sweep >= 0 && b.sweep <= 2 * std::numbers::pi + 1e-9)) fuzz_fail("line %d: arc sweep %g", line, b.sweep);
    if (!std::isfinite(b.start_radius) || !std::isfinite(b.end_radius) || !std::isfinite(b.arc_length))
      fuzz_fail("line %d: arc radii %g, %g, length %g", line, b.start_radius, b.end_radius, b.arc_length);
  }
}

// A check run of the same program: its times and distances stay finite.
void check_run_of_program(const FuzzRun& run) {
  set_nc_file_path(run.program);
  control_point = Vec3{};
  check_run_results.mode = kCheckData;
  run_nc_check(0);
  // The check run itself is done in either mode, so a crash in it is still found; only the totals
  // depend on strict mode.
  if (!fuzz_strict()) return;
  const CheckRunResults& r = check_run_results;
  const double values[] = {r.feed_time, r.rapid_time, r.cutting_time, r.non_cutting_time, r.feed_distance,
                           r.cutting_distance, r.non_cutting_distance, r.rapid_distance};
  for (double v : values)
    if (!std::isfinite(v) || v < 0) fuzz_fail("check run: a total of %g", v);
  if (r.sequence_count < 1 || r.sequence_count > kMaxToolSequence) fuzz_fail("check run: %d tools", r.sequence_count);
}

// Returns 0, without the check run, when the program cannot be opened. An NC error only ends the
// block loop; the check run still follows.
int run_fuzz_program(const FuzzRun& run) {
  set_nc_file_path(run.program);
  if (controller_settings.run_type_memory) load_nc_file();
  control_point = Vec3{};
  reset_interp_state();
  interpreter_run_context.run_mode = 1;
  if (!open_nc_file()) return 0;
  int blocks = 0;
  int moved = 0;
  // The counter is raised before the comparison, so the body runs at most kMaxFuzzBlocks - 1
  // times, 19999 for a limit of 20000.
  while (program_end_state != kProgramFinished && ++blocks < kMaxFuzzBlocks) {
    produce_next_block();
    if (nc_error_code != kNcNoError) break;
    // The block that finishes the program may still carry a motion. It is then finished and
    // checked like the others, and the loop condition ends the run.
    if (program_end_state == kProgramFinished && !motion_block.moved) break;
    finish_block_motion();
    // The next block starts where this one left the tool, as in a check run.
    control_point = motion_block.end;
    if (motion_block.moved) {
      ++moved;
      check_motion_block();
    }
  }
  if (env_on("KORVAN_FUZZ_VERBOSE"))
    std::fprintf(stderr, "%d blocks, error %d, end state %d\n", blocks, nc_error_code, program_end_state);
  close_nc_file();
  check_run_of_program(run);
  return moved;
}

namespace {

// The current arrays of the work: heights, attributes, line tags.
struct CutPicture {
  std::vector<float> heights;
  std::vector<uint8_t> attributes;
  // Stays empty when the work keeps no line tags; putting the picture back then copies no tags.
  std::vector<int32_t> tags;
};

CutPicture take_cut_picture() {
  const WorkGrid& g = work_grid;
  const std::size_t n = static_cast<std::size_t>(g.point_count);
  CutPicture p;
  p.heights.assign(g.current_heights.begin(), g.current_heights.begin() + n);
  p.attributes.assign(g.current_attributes.begin(), g.current_attributes.begin() + n);
  if (!g.line_tags.empty()) p.tags.assign(g.line_tags.begin(), g.line_tags.begin() + n);
  return p;
}

// Copies in place without resizing, so the grid must still have the size it had when the picture
// was taken.
void put_cut_picture(const CutPicture& p) {
  WorkGrid& g = work_grid;
  std::copy(p.heights.begin(), p.heights.end(), g.current_heights.begin());
  std::copy(p.attributes.begin(), p.attributes.end(), g.current_attributes.begin());
  std::copy(p.tags.begin(), p.tags.end(), g.line_tags.begin());
}

// One motion of the cut, in grid-relative program coordinates.
struct FuzzMotion {
  Vec3 from, to;
  // At least 1, since it is a divisor; a motion gives steps + 1 stamps, both ends included.
  int steps;
};

// Stamps evenly spaced points: 4 steps give the fractions 0, 0.25, 0.5, 0.75 and 1. `tag` carries
// on from one motion to the next, so each stamp of a cut has its own line tag.
void stamp_fuzz_motion(const FuzzMotion& m, int32_t& tag) {
  Vec3 previous = m.from;
  for (int k = 0; k <= m.steps; ++k) {
    const double f = static_cast<double>(k) / m.steps;
    const Vec3 p{m.from.x + (m.to.x - m.from.x) * f, m.from.y + (m.to.y - m.from.y) * f,
                 m.from.z + (m.to.z - m.from.z) * f};
    StampInputs& in = stamp_inputs;
    // The first stamp is its own previous point, so its move is zero in every axis.
    in.previous_point = k == 0 ? p : previous;
    in.control_point = p;
    in.step_x = p.x;
    in.step_y = p.y;
    in.motion_type = kMotionLine;
    in.feed = 1000;
    in.line_tag = ++tag;
    in.batch = 1;
    stamp_tool(1, k + 1, p.x - in.previous_point.x, p.y - in.previous_point.y, p.z - in.previous_point.z);
    previous = p;
  }
}

// The whole cut on `stripes` stripes (1: the calling thread alone).
void stamp_fuzz_cut(int stripes) {
  const WorkGrid& g = work_grid;
  free_thread_tables();
  if (alloc_thread_tables(stripes, 0) != 1) fuzz_fail("no thread tables for %d stripes", stripes);
  cut_thread_tables.min_rows_per_stripe = 0;
  cut_thread_tables.min_pool_footprint = 0;
  cut_thread_tables.min_work_per_stripe = 1;
  if (stripes > 1 && start_cut_threads() != 1) fuzz_fail("the pool does not start");
  if (set_stamp_grid_context() != 1) fuzz_fail("the stamp takes no grid");
  // nx points span nx - 1 pitches: 4 points at a pitch of 1 reach from 0 to 3.
  const double w = (g.nx - 1) * g.pitch, h = (g.ny - 1) * g.pitch;
  // A bottom that is not below the top is replaced by top - 1, so the plunge still goes down: top
  // 0 and bottom 0 give a middle of -0.5.
  const double top = g.top_z, bottom = g.bottom_z < top ? g.bottom_z : top - 1;
  const double mid = (top + bottom) / 2;
  // Each motion starts where the one before ended, so the corners are stamped twice. The steps 3,
  // 4, 3 and 5 make 19 stamps.
  const FuzzMotion motions[] = {
      {{w / 2, h / 2, top}, {w / 2, h / 2, mid}, 3},
      {{w / 2, h / 2, mid}, {w, h / 2, mid}, 4},
      {{w, h / 2, mid}, {w, 0, mid}, 3},
      {{w, 0, mid}, {0, 0, bottom}, 5},
  };
  // Starts again at 0 for every cut; otherwise the serial and the striped cut could not have equal
  // tags.
  int32_t tag = 0;
  for (const FuzzMotion& m : motions) stamp_fuzz_motion(m, tag);
  // The threads are stopped before the tables they work with are freed.
  stop_cut_threads();
  free_thread_tables();
}

// Heights are compared as bits, so 0.0 and -0.0 count as different.
bool same_cut(const CutPicture& a, const CutPicture& b) {
  return a.heights.size() == b.heights.size() &&
         std::memcmp(a.heights.data(), b.heights.data(), a.heights.size() * sizeof(float)) == 0 &&
         a.attributes == b.attributes && a.tags == b.tags;
}

}  // namespace

// Does nothing on an empty grid. The work is left as the two-stripe cut made it, in strict mode
// too.
void cut_fuzz_work_once() {
  const WorkGrid& g = work_grid;
  if (g.point_count <= 0 || g.current_heights.empty()) return;
  const CutPicture before = take_cut_picture();
  CutPicture serial;
  if (fuzz_strict()) {
    stamp_fuzz_cut(1);
    serial = take_cut_picture();
    // Both cuts must start from the same surface; without this the second would go over an already
    // cut work.
    put_cut_picture(before);
  }
  stamp_fuzz_cut(2);
  const CutPicture after = take_cut_picture();
  for (std::size_t k = 0; k < after.heights.size(); ++k) {
    // Finiteness is tested on its own because a NaN height would pass the comparison. Cutting may
    // lower a point or leave it, never raise it.
    if (!std::isfinite(after.heights[k]) || after.heights[k] > before.heights[k])
      fuzz_fail("the cut made point %zu %g from %g", k, after.heights[k], before.heights[k]);
  }
  if (fuzz_strict() && !same_cut(serial, after)) fuzz_fail("the cut on two stripes differs from the serial cut");
}
