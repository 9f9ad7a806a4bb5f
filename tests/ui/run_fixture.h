// The run tests' common ground: tables written for the tests, a work grid
// placed under a known program zero, the programs of simple analytic cuts
// and a fixture that resets every subsystem around each test.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "core/controller_table.h"
#include "core/ini_settings.h"
#include "core/machine_table.h"
#include "core/state.h"
#include "core/tool_table.h"
#include "cutting/cut_threads.h"
#include "cutting/state.h"
#include "cutting/work_grid.h"
#include "nc/nc_reader.h"
#include "nc/state.h"
#include "platform/state.h"
#include "platform/ui.h"
#include "support/test_support.h"
#include "ui/run_loop.h"
#include "ui/startup_hooks.h"
#include "ui/state.h"
#include "view/state.h"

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
  const auto n = static_cast<std::size_t>(work_grid.point_count);
  std::fill_n(work_grid.current_heights.begin(), n, static_cast<float>(kTop));
  std::fill_n(work_grid.current_attributes.begin(), n, uint8_t{0});
  std::fill_n(work_grid.line_tags.begin(), n, 0);
}

// Removed volume: every point stands for pitch^2 (the cuts stay inside).
inline double removed_volume() {
  double v = 0;
  const auto n = static_cast<std::size_t>(work_grid.point_count);
  for (std::size_t k = 0; k < n; ++k) v += kTop - work_grid.current_heights[k];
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

// What the hooks saw.
struct Seen {
  int undo_snapshots = 0;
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
  reset_ui_state();
  install_startup_hooks();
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
    run_hooks.save_undo_snapshot = [] { ++seen->undo_snapshots; };
    run_hooks.open_nc_read_progress = [](const char*, const char*) { ++seen->progress_opened; };
    run_hooks.close_nc_read_progress = [] { ++seen->progress_closed; };
  }
  void TearDown() override {
    seen = nullptr;
    stop_cut_threads();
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
  // Runs `program` with command `command` to its end (or pause).
  void run(const std::string& program, int command = kCmdCutAndShow) {
    set_nc_file_path(dir_.write("prog.nc", program));
    handle_run_command(command);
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
    // As choosing the program does: the fast run does not load it itself,
    // and its memory call of the facing passes would find nothing.
    load_nc_file();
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
  // Run `command` on the stock with no pool, one stripe and all processors
  // (splits forced): the grid must be the same bit for bit, and no pool
  // may be left running.
  void expect_same_grid_on_any_thread_count(int command) {
    const int all = std::max(2, static_cast<int>(std::thread::hardware_concurrency()));
    std::vector<float> reference;
    for (int stripes : {0, 1, all}) {
      SCOPED_TRACE(stripes);
      alloc_thread_tables(stripes, 0);
      cut_thread_tables.min_rows_per_stripe = 0;  // split even small footprints
      define_stock(0.2);
      handle_run_command(command);
      ASSERT_EQ(nc_error_code, kNcNoError);
      if (reference.empty()) {
        reference = heights();
      } else {
        ASSERT_EQ(std::memcmp(reference.data(), heights().data(), reference.size() * sizeof(float)), 0);
      }
      EXPECT_EQ(cut_thread_tables.running, 0);
    }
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
