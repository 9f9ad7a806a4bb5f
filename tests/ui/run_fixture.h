// The run tests' common ground: tables written for the tests, a work grid
// placed under a known program zero, the programs of simple analytic cuts,
// a recorder of the motions a run hands to the cut, the comparison of two
// works and of two runs' outcomes, the pool forced to a stripe count, and a
// fixture that resets every subsystem around each test.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <initializer_list>
#include <vector>

#include "core/controller_table.h"
#include "core/ini_settings.h"
#include "core/machine_table.h"
#include "core/state.h"
#include "core/tool_table.h"
#include "cutting/cut_threads.h"
#include "cutting/state.h"
#include "cutting/work_grid.h"
#include "nc/line_tag.h"
#include "nc/nc_reader.h"
#include "nc/state.h"
#include "platform/state.h"
#include "platform/ui.h"
#include "work/state.h"
#include "support/test_support.h"
#include "run/run_loop.h"
#include "ui/dialogs/settings_dialogs.h"
#include "ui/startup_hooks.h"
#include "ui/state.h"
#include "view/state.h"
#include "view/motion_paths.h"
#include "work/state.h"

namespace run_fixture {

constexpr double kPi = 3.14159265358979323846;

// Program zero is absolute (10, 20, -5): the work top. Nothing is
// compensated, so the control point is the tool tip.
inline const char* const kControllerTable =
    "NAME(MAX20)= TEST MC\n"
    "UNIT= 1/1000\n"
    "DECIMAL POINT= YES\n"
    "EOR= %\n"
    "RUN TYPE= MEMORY\n"
    "CHECK F0= YES\n"
    "STOP OPTION= NONE\n"
    "MEMORY G54= (10.000000,20.000000,-5.000000)\n";

inline const char* const kToolTable =
    "MAGAZINE 1\nFLAT 6, 20 \"Flat D6\"\nLENGTH 40\n"
    "MAGAZINE 2\nBALL 6, 20 \"Ball R3\"\nLENGTH 40\n"
    "MAGAZINE 3\nFLAT 4, 20 \"Flat D4\"\nLENGTH 40\n";

// The work: absolute x 0..60, y 0..70, top -5, bottom -25.
constexpr double kTop = -5.0;

struct Work {
  double x0 = 0, y0 = 0, x1 = 60, y1 = 70, pitch = 0.1;
};

inline void define_work(const Work& w) {
  reset_work_grid();
  work_grid.nx = static_cast<int32_t>(std::lround((w.x1 - w.x0) / w.pitch)) + 1;
  work_grid.ny = static_cast<int32_t>(std::lround((w.y1 - w.y0) / w.pitch)) + 1;
  work_grid.pitch = w.pitch;
  work_grid.pitch_sq = w.pitch * w.pitch;
  ASSERT_EQ(alloc_work_grid(1), 1);
  work_grid.origin_x = w.x0;
  work_grid.origin_y = w.y0;
  work_grid.top_z = kTop;
  work_grid.bottom_z = kTop - 20;
  work_grid.work_state = kWorkDefined;
  // The box as a definition leaves it: the model writers close the mesh
  // at its origin Z.
  work_extent = WorkExtent{kTop - 20, w.x0 + (work_grid.nx - 1) * w.pitch, w.y0 + (work_grid.ny - 1) * w.pitch};
  const auto n = static_cast<std::size_t>(work_grid.point_count);
  std::fill_n(work_grid.current_heights.begin(), n, static_cast<float>(kTop));
  std::fill_n(work_grid.current_attributes.begin(), n, uint8_t{0});
  std::fill_n(work_grid.line_tags.begin(), n, 0);
}

// Removed volume below the work's top: every point stands for pitch^2 (the
// cuts stay inside).
inline double removed_volume() {
  double v = 0;
  const auto n = static_cast<std::size_t>(work_grid.point_count);
  for (std::size_t k = 0; k < n; ++k) v += work_grid.top_z - work_grid.current_heights[k];
  return v * work_grid.pitch_sq;
}

inline std::vector<float> heights() {
  const auto n = static_cast<std::ptrdiff_t>(work_grid.point_count);
  return {work_grid.current_heights.begin(), work_grid.current_heights.begin() + n};
}

inline float height_at(double x, double y) {
  const auto i = static_cast<int64_t>(std::lround((x - work_grid.origin_x) / work_grid.pitch));
  const auto j = static_cast<int64_t>(std::lround((y - work_grid.origin_y) / work_grid.pitch));
  if (i < 0 || j < 0 || i >= work_grid.nx || j >= work_grid.ny) return std::nanf("");
  return work_grid.current_heights[static_cast<std::size_t>(j * work_grid.nx + i)];
}

inline std::vector<uint8_t> attributes() {
  const auto n = static_cast<std::ptrdiff_t>(work_grid.point_count);
  return {work_grid.current_attributes.begin(), work_grid.current_attributes.begin() + n};
}

inline std::vector<int32_t> line_tags() {
  const auto n = static_cast<std::ptrdiff_t>(work_grid.point_count);
  return {work_grid.line_tags.begin(), work_grid.line_tags.begin() + n};
}

// How far two works differ: the largest height difference, the points that
// differ by more than `tolerance`, the points either cut below `top` and
// both removed volumes (in grid units: height times points).
struct WorkDifference {
  double max_dz = 0;
  int64_t points_off = 0;
  int64_t points_cut = 0;
  double volume_a = 0, volume_b = 0;
};

inline WorkDifference compare_works(const std::vector<float>& a, const std::vector<float>& b, float top,
                                    double tolerance) {
  WorkDifference d;
  for (std::size_t k = 0; k < a.size() && k < b.size(); ++k) {
    const double dz = std::fabs(static_cast<double>(a[k]) - b[k]);
    d.max_dz = std::max(d.max_dz, dz);
    if (dz > tolerance) ++d.points_off;
    if (a[k] < top || b[k] < top) ++d.points_cut;
    d.volume_a += top - a[k];
    d.volume_b += top - b[k];
  }
  return d;
}

// A swept motion differs from its stepped cut by the sagitta of the steps'
// chords and the ball's scallop (far below 1 um at the 0.1 mm step), and a
// grid point standing on that band of a wall by the whole depth: the
// removed volumes of the fast and the normal run agree to 0.2 % on one
// tool's cuts, 0.3 % on the bracket's three.
constexpr double kSweepVolumeTolerance = 0.002;
constexpr double kSweepVolumeToleranceBracket = 0.003;

// One motion a run handed to the cut, as the path drawing saw it: the
// reader's depth, whether that level is read from memory, the block's line
// tag (inside an in-memory sub-program its line in the NC file) and where
// the motion ends.
struct MotionRecord {
  int32_t level = 0;
  int32_t in_memory = 0;
  int32_t line = 0;
  Vec3 end;
  friend bool operator==(const MotionRecord&, const MotionRecord&) = default;
};

// Where record_motion writes; null records nothing.
inline std::vector<MotionRecord>* recorded_motions = nullptr;
// 1 once a recorded motion found the cutting pool running.
inline int pool_seen_running = 0;

inline void record_motion() {
  if (!recorded_motions) return;
  const int32_t level = nc_reader.level;
  const int32_t in_memory =
      level > 0 && level <= kMaxNcNesting ? nc_reader.levels[static_cast<std::size_t>(level)].in_memory : 0;
  recorded_motions->push_back({level, in_memory, line_tag_of_current_block(), motion_block.end});
  if (cut_thread_tables.running) pool_seen_running = 1;
}

// The recorded motions read from an in-memory sub-program.
inline std::vector<MotionRecord> motions_in_memory(const std::vector<MotionRecord>& motions) {
  std::vector<MotionRecord> in_memory;
  for (const MotionRecord& m : motions)
    if (m.level > 0 && m.in_memory) in_memory.push_back(m);
  return in_memory;
}

inline std::vector<int32_t> lines_of(const std::vector<MotionRecord>& motions) {
  std::vector<int32_t> lines;
  for (const MotionRecord& m : motions) lines.push_back(m.line);
  return lines;
}

// What a run leaves that the way its stamps were shared out must not
// change: the work, bit for bit, and the run's result.
struct RunOutcome {
  std::vector<float> heights;
  std::vector<uint8_t> attributes;
  std::vector<int32_t> line_tags;
  double removed_volume = 0;  // mm3
  int32_t run_end_code = 0;
  int32_t nc_error = 0;
  Vec3 end;                   // the control point the run left
  std::vector<std::string> alarms;  // the captions of the boxes shown
  std::vector<MotionRecord> motions;
  ContactRecord contact;      // the nearest and farthest contact the run recorded
};

// The outcome of the run just ended; its alarms are the boxes shown from
// `first_shown` on.
inline RunOutcome take_run_outcome(std::vector<MotionRecord> motions, std::size_t first_shown) {
  RunOutcome o;
  o.heights = heights();
  o.attributes = attributes();
  o.line_tags = line_tags();
  o.removed_volume = removed_volume();
  o.run_end_code = run_state.run_end_code;
  o.nc_error = nc_error_code;
  o.end = control_point;
  o.contact = contact_record;
  const std::vector<ShownMessage>& shown = headless_ui().shown;
  for (std::size_t k = first_shown; k < shown.size(); ++k) o.alarms.push_back(shown[k].caption + ": " + shown[k].text);
  o.motions = std::move(motions);
  return o;
}

inline bool same_bits(const std::vector<float>& a, const std::vector<float>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

// `b` is `a` bit for bit: heights, attributes, line tags, volume, end code,
// NC error, end point, alarms and the motions in their order.
inline void expect_same_outcome(const RunOutcome& a, const RunOutcome& b) {
  EXPECT_TRUE(same_bits(a.heights, b.heights)) << "max dz "
                                               << compare_works(a.heights, b.heights, 0.0f, 0.0).max_dz;
  EXPECT_TRUE(a.attributes == b.attributes);
  EXPECT_TRUE(a.line_tags == b.line_tags);
  EXPECT_EQ(std::memcmp(&a.removed_volume, &b.removed_volume, sizeof(double)), 0)
      << a.removed_volume << " " << b.removed_volume;
  EXPECT_EQ(a.run_end_code, b.run_end_code);
  EXPECT_EQ(a.nc_error, b.nc_error);
  EXPECT_EQ(a.end, b.end);
  EXPECT_EQ(a.alarms, b.alarms);
  EXPECT_TRUE(a.motions == b.motions) << a.motions.size() << " motions against " << b.motions.size();
  const ContactRecord &p = a.contact, &q = b.contact;
  EXPECT_EQ(p.tool_number, q.tool_number);
  EXPECT_EQ(p.control_point, q.control_point);
  const double pe[4] = {p.nearest_radius, p.nearest_height, p.farthest_radius, p.farthest_height};
  const double qe[4] = {q.nearest_radius, q.nearest_height, q.farthest_radius, q.farthest_height};
  EXPECT_EQ(std::memcmp(pe, qe, sizeof pe), 0) << "contact " << pe[0] << " " << pe[1] << " " << pe[2] << " " << pe[3]
                                               << " against " << qe[0] << " " << qe[1] << " " << qe[2] << " " << qe[3];
}

// What the hooks saw.
struct Seen {
  int progress_opened = 0, progress_closed = 0;
  std::vector<int> handler_entries;  // commands that reached handle_run_command through the pump
  int active_during_run = -1;
};
inline Seen* seen = nullptr;

// Every subsystem a run touches back at its program-start state, the hooks
// of the start-up installed.
inline void reset_run_subsystems() {
  reset_core_state();
  reset_nc_state();
  reset_cutting_state();
  reset_view_state();
  reset_run_state();
  reset_ui_state();
  install_startup_hooks();
  alloc_traced_points();  // as start-up makes them
}

class RunLoop : public HeadlessUiTest {
 protected:
  void SetUp() override {
    HeadlessUiTest::SetUp();
    reset_run_subsystems();
    ini_settings.max_magazine = 20;
    ini_settings.move_pitch = 0.1;
    ini_settings.checks = CheckSettings{};
    ini_settings.checks.arbor_check = 0;
    alloc_tool_arrays();
    alloc_thread_tables(0, 0);
    write_tables(kControllerTable, kToolTable, "ATC TYPE= DIRECT\n");
    seen_ = Seen{};
    seen = &seen_;
    undo_snapshot.saves = 0;
    run_progress_hooks.open_nc_read_progress = [](const char*, const char*) { ++seen->progress_opened; };
    run_progress_hooks.close_nc_read_progress = [] { ++seen->progress_closed; };
  }
  void TearDown() override {
    seen = nullptr;
    recorded_motions = nullptr;
    stop_cut_threads();
    reset_run_state();
    reset_ui_state();
    reset_cutting_state();
    reset_nc_state();
    reset_core_state();
    HeadlessUiTest::TearDown();
  }
  void write_tables(const char* controller, const char* tools, const char* machine) {
    table_file_state.controller_table.path = dir_.write("test.ctl", controller);
    table_file_state.tool_table.path = dir_.write("test.ttl", tools);
    table_file_state.machine_table.path = dir_.write("test.mtl", machine);
    ASSERT_EQ(read_controller_table(), 1);
    ASSERT_EQ(read_tool_table(), 1);
    ASSERT_EQ(read_machine_table(), 1);
  }
  // An optimising run outside batch mode asks its outputs first: the user
  // takes them as they stand (unless a test answers in the dialog's place).
  static void confirm_optimisation_dialog(int command) {
    if (command == kCmdCutAndOptimise && !command_line_options.batch &&
        run_dialog_hooks.show_optimisation_dialog == &nc_optimise_proc)
      headless_ui().scripted_dialogs.push_back({"optimise", kIdOk, {}, {}});
  }
  // Runs `program` with command `command` to its end (or pause).
  void run(const std::string& program, int command = kCmdCutAndShow) {
    set_nc_file_path(dir_.write("prog.nc", program));
    confirm_optimisation_dialog(command);
    handle_run_command(command);
  }
  // Every motion a run hands to the cut goes to `motions`, in every mode
  // that cuts (the path drawing is on in all of them).
  static void record_motions_into(std::vector<MotionRecord>& motions) {
    recorded_motions = &motions;
    ini_settings.display.path_start = 1;
    ini_settings.display.path_result = 1;
    set_motion_path_observer_for_test(record_motion);
  }
  // Runs the NC file at `path` with `command` to its end; the outcome
  // carries the motions recorded.
  RunOutcome run_recorded(const std::string& path, int command) {
    std::vector<MotionRecord> motions;
    recorded_motions = &motions;
    record_motions_into(motions);
    const std::size_t first_shown = headless_ui().shown.size();
    set_nc_file_path(path);
    confirm_optimisation_dialog(command);
    handle_run_command(command);
    recorded_motions = nullptr;
    return take_run_outcome(std::move(motions), first_shown);
  }
  // [Define] threadnc forced to `threadnc`, read as the INI reader reads
  // it, and the pool sized by it as at start-up, whatever the machine's
  // processor count; the pool's shortcuts for small footprints and little
  // work are off, so that every stamp of the normal run is split over all
  // the stripes.
  static void force_threadnc(const char* threadnc) {
    ini_settings.stripe_count = parse_thread_count(threadnc);
    ini_settings.worker_count = std::max(ini_settings.stripe_count - 1, 0);
    ini_settings.offset_thread_count = 0;
    ASSERT_EQ(alloc_thread_tables(), 1);
    cut_thread_tables.min_rows_per_stripe = 0;
    cut_thread_tables.min_work_per_stripe = 0;
    cut_thread_tables.min_pool_footprint = 0;
    cut_thread_tables.min_pool_sweep_work = 0;
  }
  // How the pool took part in one run.
  struct PoolTally {
    int32_t stripes = 0;         // the forced count
    int64_t split_stamps = 0;    // stamps shared out over two or more stripes
    int32_t widest_split = 0;
    int running_during_run = 0;  // a motion found the pool running
    int running_after_run = 0;
  };
  // Runs `run_once` (which prepares the work and runs, returning its
  // outcome) with threadnc forced to each of `counts`, and expects every
  // outcome to be that of the first count bit for bit. Returns how the
  // pool took part in each run.
  template <class Run>
  std::vector<PoolTally> expect_same_outcome_for_threadnc(std::initializer_list<const char*> counts, Run run_once) {
    std::vector<PoolTally> tallies;
    RunOutcome reference;
    bool first = true;
    for (const char* count : counts) {
      SCOPED_TRACE(testing::Message() << "threadnc " << count);
      force_threadnc(count);
      pool_seen_running = 0;
      const RunOutcome outcome = run_once();
      const CutThreadTables& t = cut_thread_tables;
      tallies.push_back({t.stripe_count, t.split_stamps, t.widest_split, pool_seen_running, t.running});
      if (first) {
        reference = outcome;
        first = false;
      } else {
        expect_same_outcome(reference, outcome);
      }
    }
    return tallies;
  }
  TempDir dir_;
  Seen seen_;
};

// samples/bracket.nc under the sample tables.
class BracketRun : public RunLoop {
 protected:
  void SetUp() override {
    RunLoop::SetUp();
    table_file_state.controller_table.path = sample_path("hanuc.ctl");
    table_file_state.tool_table.path = sample_path("atc.ttl");
    table_file_state.machine_table.path = sample_path("oguma.mtl");
    ASSERT_EQ(read_controller_table(), 1);
    ASSERT_EQ(read_tool_table(), 1);
    ASSERT_EQ(read_machine_table(), 1);
    set_nc_file_path(sample_path("bracket.nc"));
  }
  // The bracket's stock, 120 x 80 x 30 with program zero (G54: -250, -150,
  // -300) at its top left front corner; the grid reaches 5 mm beyond it.
  // The facing passes take 0.5 mm off the top.
  void define_stock(double pitch) {
    define_work(Work{-255, -155, -125, -65, pitch});
    work_grid.top_z = -299.5;
    std::fill_n(work_grid.current_heights.begin(), static_cast<std::size_t>(work_grid.point_count), -299.5f);
    // Above everything, as the tool stands before the program's first rapid.
    control_point = {0, 0, 200};
  }
  // The bracket's outcome of `command` on a fresh stock at 0.2 mm.
  RunOutcome run_bracket(int command) {
    define_stock(0.2);
    return run_recorded(sample_path("bracket.nc"), command);
  }
};

// A slot 20 mm long, 2 mm deep, cut by the flat D6 from a plunge: a box of
// 20 x 6 x 2 and a whole disc of radius 3 made of the two ends. Its edges
// lie half a pitch off the grid's rows and columns, where a point's cell is
// cut through the middle: a sampled edge on a row would count the whole
// row.
inline const char* const kFlatSlot =
    "%\n"
    "G90 G54 T1 M06\n"
    "G00 X5.05 Y10.05 Z5.\n"
    "G01 Z-2. F100\n"
    "X25.05\n"
    "G00 Z5.\n"
    "M30\n"
    "%\n";

// A groove of the ball R3, 2 mm deep and 20 mm long: the circular segment
// swept along 20 mm, and a spherical cap made of the two ends.
inline const char* const kBallGroove =
    "%\n"
    "G90 G54 T2 M06\n"
    "G00 X5.05 Y10.05 Z5.\n"
    "G01 Z-2. F100\n"
    "Y30.05\n"
    "G00 Z5.\n"
    "M30\n"
    "%\n";

}  // namespace run_fixture
