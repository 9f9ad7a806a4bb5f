// Picks on a work cut by a real run: the grid point under the cursor, its
// coordinates from the program's zero and the NC line that cut it, read
// back from the program through the search's own stream.
#include <cmath>
#include <string>

#include "ui/window/command_panel.h"
#include "ui/run_fixture.h"
#include "view/picking.h"
#include "view/projection.h"
#include "work/state.h"

namespace {

using namespace run_fixture;

class PickAfterRun : public RunLoop {
 protected:
  // A plan view of the whole work, every grid point projected.
  void show_plan_view() {
    set_view_rectangle(0, 0, 800, 700);
    view_state.requested_azimuth = 0.0f;
    view_state.requested_elevation = 0.0f;
    update_view_rotation();
    set_rotation_centre_work_centre();
    fit_view_scale_to_window();
    compute_display_step(0);
    project_grid_to_screen();
  }
  // Picks at the screen position of the grid point nearest absolute (x, y).
  void pick_at(double x, double y) {
    const int32_t i = static_cast<int32_t>(std::lround((x - work_grid.origin_x) / work_grid.pitch));
    const int32_t j = static_cast<int32_t>(std::lround((y - work_grid.origin_y) / work_grid.pitch));
    const int64_t k = point_index(work_grid, i, j);
    ASSERT_EQ(pick_work_point(kPickMeasure, work_grid.screen_x[k], work_grid.screen_y[k], 0), kPickRecorded);
    EXPECT_EQ(measured_data.picked_column, i);
    EXPECT_EQ(measured_data.picked_row, j);
  }
};

TEST_F(PickAfterRun, a_pick_in_the_slot_names_the_line_that_cut_it) {
  Work w;
  w.pitch = 0.5;
  define_work(w);
  run(kFlatSlot);
  ASSERT_EQ(run_state.run_end_code, 0);
  show_plan_view();
  struct Case {
    double x, y;          // program coordinates of the pick
    int32_t line;         // the line that cut it (0: never cut)
    const char* text;     // that line of the program
    double z;             // its height from the program's zero
  };
  const Case cases[] = {
      {15.0, 10.0, 5, "X25.05", -2.0},         // the slot's middle: the feed along X
      {3.5, 10.0, 4, "G01 Z-2. F100", -2.0},   // behind the plunge: only the plunge cut it
      {15.0, 30.0, 0, nullptr, 0.0},           // untouched top
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
    // The program's zero is absolute (10, 20, -5).
    pick_at(c.x + 10, c.y + 20);
    EXPECT_NEAR(measured_data.point.x, c.x, work_grid.pitch / 2);
    EXPECT_NEAR(measured_data.point.y, c.y, work_grid.pitch / 2);
    EXPECT_NEAR(measured_data.point.z, c.z, 1e-4);
    EXPECT_EQ(measured_data.nc_line, c.line);
    if (c.text == nullptr) continue;
    NcLineText line;
    ASSERT_EQ(read_nc_line_of_tag(nc_reader.path, measured_data.nc_line, line), kNcLineRead);
    EXPECT_EQ(line.text, c.text);
  }
}

// A measuring pick shows its point, and from the second pick on the
// deltas, the distance and the radii, in the command panel's fields.
TEST_F(PickAfterRun, measuring_picks_show_their_point_and_distance_in_the_panel) {
  Work w;
  w.pitch = 0.5;
  define_work(w);
  run(kFlatSlot);
  ASSERT_EQ(run_state.run_end_code, 0);
  show_plan_view();
  pick_at(15.0 + 10, 10.0 + 20);
  pick_at(20.0 + 10, 30.0 + 20);
  const MeasuredPanelValues& shown = command_panel.measured;
  EXPECT_EQ(shown.count, 2);
  EXPECT_EQ(shown.point, measured_data.point);
  EXPECT_EQ(shown.delta, (Vec3{measured_data.dx, measured_data.dy, measured_data.dz}));
  EXPECT_NEAR(shown.distance, std::sqrt(5.0 * 5.0 + 20.0 * 20.0 + 2.0 * 2.0), 1e-4);
  EXPECT_EQ(shown.radius_x, measured_data.radius_x);
  EXPECT_EQ(shown.radius_y, measured_data.radius_y);
  // A new work empties the list: the panel forgets the picks too.
  ASSERT_NE(work_view_hooks.reset_traced_points, nullptr);
  work_view_hooks.reset_traced_points();
  EXPECT_EQ(shown.count, 0);
  EXPECT_EQ(shown.distance, 0.0);
}

}  // namespace
