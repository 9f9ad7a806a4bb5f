// One height for the tool tip: a facing pass at programmed Z0 under G54
// Z-300 is measured by the check run, makes the work from the extents, is
// drawn as the tool-tip and the command-point path and is cut, and all of
// them put the tip where the tables say it is: the programmed Z plus the
// work offset plus the length offset, less the tool's SHIFT. The tool's
// length never moves it.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/tool_table.h"
#include "nc/check_run.h"
#include "ui/run_fixture.h"
#include "view/motion_paths.h"
#include "work/work_define.h"

namespace {

using namespace run_fixture;

// The pass: a plunge at (0, 0), then X40, Y10, X0, all at Z0.
const char* const kFacing =
    "%\n"
    "G90 G54 G49\n"
    "T1 M06\n"
    "G00 X0. Y0. G43 H01 Z50.\n"
    "G01 Z0. F600\n"
    "X40.\n"
    "Y10.\n"
    "X0.\n"
    "G00 Z50.\n"
    "M30\n"
    "%\n";
constexpr double kRadius = 5.0;  // the FLAT 10 of every case
constexpr float kMarginZ = 2.0f;  // WORK MARGIN(Z): the work's top stands above the pass

struct PathSeen {
  double start_z, end_z;  // the drawn Z of a feed move's ends (model terms: absolute)
};
std::vector<PathSeen>* seen_paths = nullptr;

void record_path() {
  if (seen_paths == nullptr || motion_block.motion_type != kMotionLine) return;
  const MotionPathOptions options{0, run_state.run_mode == kRunCommandPath ? 1 : 0};
  seen_paths->push_back({motion_path_model_point(motion_block.start, options).z,
                         motion_path_model_point(motion_block.end, options).z});
}

// Distance in the plane from (x, y) to the pass's polyline.
double distance_to_pass(double x, double y) {
  const double px[] = {0, 40, 40, 0}, py[] = {0, 0, 10, 10};
  double best = 1e300;
  for (int k = 0; k < 3; ++k) {
    const double dx = px[k + 1] - px[k], dy = py[k + 1] - py[k];
    double t = ((x - px[k]) * dx + (y - py[k]) * dy) / (dx * dx + dy * dy);
    t = std::clamp(t, 0.0, 1.0);
    best = std::min(best, std::hypot(x - (px[k] + t * dx), y - (py[k] + t * dy)));
  }
  return best;
}

class ToolTip : public RunLoop {
 protected:
  void TearDown() override {
    set_motion_path_observer_for_test(nullptr);
    seen_paths = nullptr;
    RunLoop::TearDown();
  }
};

TEST_F(ToolTip, the_cut_the_paths_the_extents_and_the_work_agree_on_the_tip) {
  struct Case {
    const char* what;
    const char* length;  // the tool table's LENGTH line
    double shift;        // SHIFT
    double h;            // H01
    int32_t base_point;  // TOOL BASE POINT
    double tip;          // the tip's absolute Z at programmed Z0, by hand
  };
  const Case cases[] = {
      {"tool length 60, no offset", "LENGTH 60", 0, 0, 0, -300},
      {"tool length 120, no offset", "LENGTH 120", 0, 0, 0, -300},
      {"no LENGTH line", "", 0, 0, 0, -300},
      {"SHIFT 3: the control point above the tip", "LENGTH 60", 3, 0, 0, -303},
      {"H01 25 with the tip as control point", "LENGTH 60", 0, 25, 0, -275},
      // The control point at the overhang's top and H the overhang: the
      // offset and the shift cancel.
      {"H01 60 with TOOL BASE POINT LENGTH-TOP", "LENGTH 60", 0, 60, 4, -300},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ini_settings.tool_base_point = c.base_point;
    const std::string controller = std::string(kControllerTable) + "MEMORY G54= (0.000000,0.000000,-300.000000)\n" +
                                   "MEMORY H01= " + std::to_string(c.h) + ",0.000000\n";
    const std::string tools = std::string("MAGAZINE 1\nFLAT 10, 20 \"Flat D10\"\n") + c.length + "\nSHIFT " +
                              std::to_string(c.shift) + "\n";
    write_tables(controller.c_str(), tools.c_str(), "ATC TYPE= DIRECT\n");
    const double control = c.tip + (c.base_point == 4 ? 60.0 : 0.0) + c.shift;  // where the control point is

    // The check run and the work from its extents.
    ini_settings.auto_pitch = 0;
    ini_settings.user_pitch = 0.5;
    ini_settings.work_margin = {8.0f, 8.0f, kMarginZ};
    set_nc_file_path(dir_.write("facing.nc", kFacing));
    // The program starts at programmed Z30, before any length offset: the
    // first block's end, which every move's extents take in too.
    control_point = {0, 0, 30};
    const double start_tip = -300 + 30 - (control - c.tip);
    ASSERT_EQ(define_work_from_nc_extents(), kWorkDefineOk);
    EXPECT_EQ(check_run_results.extent_min[1].z, c.tip);
    EXPECT_EQ(check_run_results.extent_max[1].z, c.tip);
    EXPECT_EQ(check_run_results.extent_min[0].z, std::min(c.tip, start_tip));
    EXPECT_EQ(check_run_results.extent_max[0].z, std::max(c.tip + 50, start_tip));
    EXPECT_EQ(work_grid.top_z, c.tip + kMarginZ);
    EXPECT_EQ(work_grid.bottom_z, c.tip - 10);

    // The tool-tip path and the command-point path of every feed move at Z0.
    for (int command : {kCmdToolTipPath, kCmdCommandPath}) {
      SCOPED_TRACE(command == kCmdToolTipPath ? "tool-tip path" : "command-point path");
      std::vector<PathSeen> paths;
      seen_paths = &paths;
      set_motion_path_observer_for_test(record_path);
      handle_run_command(command);
      set_motion_path_observer_for_test(nullptr);
      seen_paths = nullptr;
      ASSERT_EQ(run_state.run_end_code, 0);
      const double drawn = command == kCmdToolTipPath ? c.tip : control;
      // The plunge ends at Z0; the three passes run there.
      ASSERT_EQ(paths.size(), 4u);
      for (std::size_t k = 0; k < paths.size(); ++k) {
        SCOPED_TRACE(k);
        EXPECT_DOUBLE_EQ(paths[k].end_z, drawn);
        if (k > 0) {
          EXPECT_DOUBLE_EQ(paths[k].start_z, drawn);
        }
      }
      EXPECT_DOUBLE_EQ(paths[0].start_z, drawn + 50);
      EXPECT_EQ(removed_volume(), 0.0);
    }

    // The cut: under the pass the surface is the tip; out of the tool's reach
    // the top stays.
    handle_run_command(kCmdCutAndShow);
    ASSERT_EQ(run_state.run_end_code, 0);
    const float top = static_cast<float>(work_grid.top_z);
    int64_t under = 0, off = 0;
    for (int32_t j = 0; j < work_grid.ny; ++j) {
      for (int32_t i = 0; i < work_grid.nx; ++i) {
        const double x = work_grid.origin_x + i * work_grid.pitch, y = work_grid.origin_y + j * work_grid.pitch;
        const float h = work_grid.current_heights[static_cast<std::size_t>(j * work_grid.nx + i)];
        const double d = distance_to_pass(x, y);
        if (d < kRadius - 1e-6) {
          ++under;
          ASSERT_EQ(h, static_cast<float>(c.tip)) << "x " << x << " y " << y;
        } else if (d > kRadius + work_grid.pitch) {
          ++off;
          ASSERT_EQ(h, top) << "x " << x << " y " << y;
        }
      }
    }
    EXPECT_GT(under, 1000);
    EXPECT_GT(off, 100);
  }
  ini_settings.tool_base_point = 0;
}

}  // namespace
