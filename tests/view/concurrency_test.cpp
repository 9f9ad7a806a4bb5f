// Projection from several threads at once, as the stamp workers do it:
// every thread projecting the whole grid and re-projecting the points of
// its own rows into its own dirty rectangle gives exactly the serial
// result, and the union of the stripe rectangles is the serial rectangle.
#include <gtest/gtest.h>

#include <cstdint>
#include <latch>
#include <thread>
#include <vector>

#include "view_fixture.h"

namespace {

constexpr int kThreads = 8;

struct Plane {
  std::vector<int16_t> x, y;
  std::vector<int32_t> returned;
};

// The heights a stamp would leave: a little below the surface.
float lowered_height(int32_t i, int32_t j) { return work_grid.current_heights[point_index(work_grid, i, j)] - 0.75f; }

void project_all(Plane& out) {
  const WorkGrid& g = work_grid;
  out.x.assign(g.point_count, 0);
  out.y.assign(g.point_count, 0);
  out.returned.assign(g.point_count, 0);
  for (int32_t j = 0; j < g.ny; ++j) {
    for (int32_t i = 0; i < g.nx; ++i) {
      const int64_t n = point_index(g, i, j);
      out.returned[n] = project_point_short(i * g.pitch, j * g.pitch, g.current_heights[n], out.x[n], out.y[n]);
    }
  }
}

void reproject_rows(DirtyRectangle& rect, int32_t first_row, int32_t last_row) {
  const WorkGrid& g = work_grid;
  for (int32_t j = first_row; j <= last_row; ++j) {
    for (int32_t i = 0; i < g.nx; ++i) reproject_grid_point_into(rect, i, j, point_index(g, i, j), lowered_height(i, j));
  }
}

using ConcurrencyTest = ViewTest;

TEST_F(ConcurrencyTest, eight_threads_project_exactly_as_one) {
  struct Case {
    float azimuth, elevation;
    int32_t perspective;
    double scale;
  };
  const Case cases[] = {{315.0f, 45.0f, 1, 2.0}, {30.0f, 70.0f, 0, 3.5}, {200.0f, 20.0f, 1, 200.0}};
  make_test_grid(301, 201, 0.5, 0.0, 20.0);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "azimuth " << c.azimuth << " elevation " << c.elevation);
    TestView t;
    t.azimuth = c.azimuth;
    t.elevation = c.elevation;
    t.perspective = c.perspective;
    t.scale = c.scale;
    t.eye_distance = 800.0;
    t.centre = Vec3{75.0, 50.0, 10.0};
    set_test_view(t);
    ini_settings.optimize_dots = 3.0f * static_cast<float>(c.scale) * 0.5f * 10.0f / 9.0f;  // step 3
    compute_display_step(1);
    ASSERT_EQ(display_step.step, 3);
    project_grid_to_screen();
    const std::vector<int16_t> start_x(work_grid.screen_x.begin(), work_grid.screen_x.end());
    const std::vector<int16_t> start_y(work_grid.screen_y.begin(), work_grid.screen_y.end());

    Plane serial;
    project_all(serial);
    DirtyRectangle serial_rect;
    reproject_rows(serial_rect, 0, work_grid.ny - 1);
    const std::vector<int16_t> serial_x(work_grid.screen_x.begin(), work_grid.screen_x.end());
    const std::vector<int16_t> serial_y(work_grid.screen_y.begin(), work_grid.screen_y.end());
    std::copy(start_x.begin(), start_x.end(), work_grid.screen_x.begin());
    std::copy(start_y.begin(), start_y.end(), work_grid.screen_y.begin());

    std::vector<Plane> planes(kThreads);
    std::vector<DirtyRectangle> rects(kThreads);
    std::latch start(kThreads);
    std::vector<std::thread> threads;
    const int32_t ny = work_grid.ny;
    for (int s = 0; s < kThreads; ++s) {
      threads.emplace_back([&, s] {
        start.arrive_and_wait();  // all threads read the view at once
        project_all(planes[s]);
        // Stripe split of the stamp: rows first .. first + (n - 1) * (s + 1) / N.
        const int32_t first = s == 0 ? 0 : (ny - 1) * s / kThreads + 1;
        const int32_t last = (ny - 1) * (s + 1) / kThreads;
        reproject_rows(rects[s], first, last);
      });
    }
    for (std::thread& th : threads) th.join();

    for (int s = 0; s < kThreads; ++s) {
      EXPECT_EQ(planes[s].x, serial.x) << "thread " << s;
      EXPECT_EQ(planes[s].y, serial.y) << "thread " << s;
      EXPECT_EQ(planes[s].returned, serial.returned) << "thread " << s;
    }
    DirtyRectangle merged;
    for (const DirtyRectangle& r : rects) merge_dirty_rectangle(merged, r);
    EXPECT_EQ(merged.min_x, serial_rect.min_x);
    EXPECT_EQ(merged.max_x, serial_rect.max_x);
    EXPECT_EQ(merged.min_y, serial_rect.min_y);
    EXPECT_EQ(merged.max_y, serial_rect.max_y);
    EXPECT_TRUE(std::equal(serial_x.begin(), serial_x.end(), work_grid.screen_x.begin()));
    EXPECT_TRUE(std::equal(serial_y.begin(), serial_y.end(), work_grid.screen_y.begin()));
  }
}

}  // namespace
