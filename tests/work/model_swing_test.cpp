// The swung load: a DMF turned by 0 degrees is itself; turned by 90 about
// Y a block stands on its side; turned by 30 about X its top is the
// analytic top of the rotated rectangle; an STL swung about Z equals the
// same mesh rotated here and loaded unswung; the swing of the work itself
// through its image in memory; refusals that leave the work alone, a Z
// swing of a height field among them.
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/ini_settings.h"
#include "core/state.h"
#include "cutting/state.h"
#include "work/dmf_file.h"
#include "work/model_swing.h"
#include "work/state.h"
#include "work/stl_file.h"
#include "work/stl_test_support.h"
#include "work/work_test_support.h"

namespace {

// These tests drive a swing through the global axis_swing record. A test puts a DMF or STL file in
// its directory, fills the record with swing(), then calls a loader that either replaces the
// global work or refuses. The loaders take no axis, angle or centre, so the record must be filled
// before the call.
class ModelSwingTest : public WorkTest {
 protected:
  void SetUp() override {
    WorkTest::SetUp();
    // Set after the base set-up, so the value holds whatever that did to the settings.
    ini_settings.auto_pitch = 0;
  }
  // Nothing turns here; the record only describes the swing for the next load. The angle goes
  // through set_swing_angle because that call also stores the cosine and sine, and the three have
  // to agree.
  void swing(int32_t axis, double degrees, Vec3 centre) {
    axis_swing.request = 1;
    axis_swing.axis = axis;
    axis_swing.centre = centre;
    set_swing_angle(degrees);
  }
  // Writes the work as it stands now, so call it before the work is rebuilt or swung. A failed
  // write is reported with EXPECT, since ASSERT cannot be used in a function that returns a value.
  std::string saved_work(const char* name) {
    const std::string path = dir_.path() + "/" + name;
    EXPECT_EQ(write_dmf_file(path), kDmfWriteOk);
    return path;
  }
};

// A positive angle turns Y towards Z about X, Z towards X about Y, and X towards Y about Z. Two
// unit vectors per axis pin the sign of both sine terms.
TEST_F(ModelSwingTest, rotation_formulas_turn_the_axes_the_right_way) {
  struct Case {
    int32_t axis;
    double in[3], out[3];
  } cases[] = {
      {kSwingAxisX, {0, 1, 0}, {0, 0, 1}},
      {kSwingAxisX, {0, 0, 1}, {0, -1, 0}},
      {kSwingAxisY, {1, 0, 0}, {0, 0, -1}},
      {kSwingAxisY, {0, 0, 1}, {1, 0, 0}},
      {kSwingAxisZ, {1, 0, 0}, {0, 1, 0}},
      {kSwingAxisZ, {0, 1, 0}, {-1, 0, 0}},
  };
  set_swing_angle(90);
  for (const Case& c : cases) {
    axis_swing.axis = c.axis;
    double p[3] = {c.in[0], c.in[1], c.in[2]};
    rotate_point_about_swing_axis(p);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(p[k], c.out[k], 1e-12) << c.axis << " " << k;
  }
  // The 90 degrees set above still apply. The offset from the centre is (1, 0, 5), the turn about
  // Z makes it (0, 1, 5), and adding the centre back gives (1, 2, 5).
  axis_swing.axis = kSwingAxisZ;
  axis_swing.centre = {1, 1, 0};
  double p[3] = {2, 1, 5};
  swing_point_about_centre(p);
  EXPECT_NEAR(p[0], 1, 1e-12);
  EXPECT_NEAR(p[1], 2, 1e-12);
  EXPECT_NEAR(p[2], 5, 1e-12);
  set_swing_angle(30);
  EXPECT_DOUBLE_EQ(axis_swing.angle, 30);
  EXPECT_DOUBLE_EQ(axis_swing.cosine, std::cos(std::numbers::pi / 6));
  EXPECT_DOUBLE_EQ(axis_swing.sine, std::sin(std::numbers::pi / 6));
}

TEST_F(ModelSwingTest, whole_quarter_turns_have_an_exact_cosine_and_sine) {
  struct Case {
    double degrees, cosine, sine;
  } cases[] = {{0, 1, 0}, {90, 0, 1}, {180, -1, 0}, {270, 0, -1}, {-90, 0, -1}, {450, 0, 1}, {-720, 1, 0}};
  // The library cosine of pi/2 is about 6e-17, not 0, so these exact comparisons need whole
  // quarter turns to be handled apart. Angles beyond one turn and negative ones count too: 450
  // acts as 90 and -90 as 270, while the angle field keeps the number it was given.
  for (const Case& c : cases) {
    set_swing_angle(c.degrees);
    EXPECT_EQ(axis_swing.angle, c.degrees);
    EXPECT_EQ(axis_swing.cosine, c.cosine) << c.degrees;
    EXPECT_EQ(axis_swing.sine, c.sine) << c.degrees;
  }
  // A block stood on end about X through its bottom front edge: every row
  // of the turned block is its old front face, at the old depth.
  make_box_work({0, 0, 0}, {10, 5, 4}, 1.0);
  work_grid.work_state = kWorkCut;
  const std::string path = saved_work("edge.dmf");
  swing(kSwingAxisX, 90, {0, 0, 0});
  ASSERT_EQ(load_swung_dmf_work(path), kDmfReadOk);
  // Old z 0..4 becomes y -4..0, five rows at pitch 1, and old y 0..5 becomes the height. The outer
  // rows lie exactly on turned faces, where a tiny leftover cosine could move a face off its row.
  EXPECT_EQ(work_grid.ny, 5);
  EXPECT_EQ(work_grid.origin_y, -4);
  for (int64_t k = 0; k < work_grid.point_count; ++k) ASSERT_EQ(work_grid.current_heights[k], 5.0f) << k;
}

TEST_F(ModelSwingTest, zero_degrees_reproduces_every_height_about_either_axis) {
  for (int32_t axis : {kSwingAxisY, kSwingAxisX}) {
    make_box_work({10, 20, -4}, {17, 24, 6}, 0.5);
    scribble_work(11);
    const std::vector<float> heights = current_heights_copy();
    const WorkGrid& g = work_grid;
    // The reference g shows the global grid, which the load replaces, so the old counts and
    // heights must be copied out first. Otherwise the new work would be compared with itself.
    const int32_t nx = g.nx, ny = g.ny;
    const std::string path = saved_work("s.dmf");
    // With a centre away from the origin, taking it off and adding it back must cancel without
    // rounding, since the origin and heights are compared exactly.
    swing(axis, 0, {3, 4, 5});
    ASSERT_EQ(load_swung_dmf_work(path), kDmfReadOk) << axis;
    ASSERT_EQ(g.nx, nx);
    ASSERT_EQ(g.ny, ny);
    EXPECT_EQ(g.origin_x, 10);
    EXPECT_EQ(g.origin_y, 20);
    EXPECT_EQ(work_extent.origin_z, -4);
    EXPECT_EQ(g.work_state, kWorkCut);
    EXPECT_EQ(current_heights_copy(), heights) << axis;
    // Only the heights come through the swing; attributes and line tags are zero afterwards.
    for (uint8_t a : current_attributes_copy()) ASSERT_EQ(a, 0);
    for (int32_t t : line_tags_copy()) ASSERT_EQ(t, 0);
  }
}

TEST_F(ModelSwingTest, a_block_swung_90_about_y_through_its_corner_stands_on_its_side) {
  make_box_work({0, 0, 0}, {100, 50, 20}, 1.0);
  const std::string path = saved_work("b.dmf");  // a fresh block: a uniform file
  // Here the new x is the old z and the new z is minus the old x. So z 0..20 gives 21 columns, x
  // 0..100 gives a floor at -100 and a top at 0, and y keeps its 51 rows.
  swing(kSwingAxisY, 90, {0, 0, 0});
  ASSERT_EQ(load_swung_dmf_work(path), kDmfReadOk);
  const WorkGrid& g = work_grid;
  EXPECT_EQ(g.nx, 21);
  EXPECT_EQ(g.ny, 51);
  EXPECT_NEAR(g.origin_x, 0, 1e-9);
  EXPECT_EQ(g.origin_y, 0);
  EXPECT_NEAR(work_extent.max_x, 20, 1e-9);
  EXPECT_NEAR(work_extent.origin_z, -100, 1e-9);
  EXPECT_NEAR(g.top_z, 0, 1e-9);
  EXPECT_NEAR(g.top_z - work_extent.origin_z, 100, 1e-9);
  // Heights are absolute z values, not distances from the floor: the upper face is the old x = 0
  // side, so they are 0 and not 100.
  for (int64_t k = 0; k < g.point_count; ++k) ASSERT_NEAR(g.current_heights[k], 0, 1e-6) << k;
}

// The top of the rectangle y 0..w, z 0..h turned by `deg` about X through
// the origin at y': the highest z of its four edges there, or `none`.
double rotated_rectangle_top(double w, double h, double deg, double y, double none) {
  const double c = std::cos(deg * std::numbers::pi / 180), s = std::sin(deg * std::numbers::pi / 180);
  const double corner[4][2] = {{0, 0}, {w, 0}, {w, h}, {0, h}};
  double top = none;
  // Kept apart from top so that `none` cannot win the maximum when the edges at y lie below it.
  bool any = false;
  for (int k = 0; k < 4; ++k) {
    const double* a = corner[k];
    const double* b = corner[(k + 1) % 4];
    const double ay = c * a[0] - s * a[1], az = s * a[0] + c * a[1];
    const double by = c * b[0] - s * b[1], bz = s * b[0] + c * b[1];
    const double lo = std::min(ay, by), hi = std::max(ay, by);
    // The small tolerance keeps a row that falls on a corner from being lost to rounding. An edge
    // of constant y is skipped because the interpolation would divide by zero; its ends belong to
    // the neighbouring edges as well.
    if (y < lo - 1e-12 || y > hi + 1e-12 || hi == lo) continue;
    const double z = az + (y - ay) * (bz - az) / (by - ay);
    top = any ? std::max(top, z) : z;
    any = true;
  }
  return top;
}

TEST_F(ModelSwingTest, a_block_swung_30_about_x_has_the_analytic_top_of_the_rotated_rectangle) {
  struct Case {
    const char* name;
    bool uniform;
  } cases[] = {{"uniform file", true}, {"full file", false}};
  for (const Case& c : cases) {
    make_box_work({0, 0, 0}, {6, 10, 10}, 1.0);
    if (!c.uniform) work_grid.work_state = kWorkCut;  // the same block written point by point
    const std::string path = saved_work("x.dmf");
    swing(kSwingAxisX, 30, {0, 0, 0});
    ASSERT_EQ(load_swung_dmf_work(path), kDmfReadOk) << c.name;
    const WorkGrid& g = work_grid;
    EXPECT_EQ(g.nx, 7) << c.name;
    EXPECT_NEAR(g.origin_y, -5, 1e-9) << c.name;
    EXPECT_NEAR(work_extent.origin_z, 0, 1e-9) << c.name;
    EXPECT_NEAR(g.top_z, 5 + 10 * std::cos(std::numbers::pi / 6), 1e-9) << c.name;
    // The turned block spans y -5 to about 8.66. That is 13.66 steps, rounded up to 14, hence 15
    // rows, the last at y = 9.
    EXPECT_EQ(g.ny, 15) << c.name;
    int empty_rows = 0;
    for (int32_t j = 0; j < g.ny; ++j) {
      const double y = g.origin_y + j * g.pitch;
      // A row that no edge reaches is expected at the floor, which is also how the empty rows are
      // counted.
      const double want = rotated_rectangle_top(10, 10, 30, y, work_extent.origin_z);
      if (want == work_extent.origin_z) ++empty_rows;
      for (int32_t i = 0; i < g.nx; ++i) {
        ASSERT_NEAR(g.current_heights[static_cast<std::size_t>(j * g.nx + i)], want, 1e-4)
            << c.name << " row " << j << " column " << i;
      }
    }
    EXPECT_EQ(empty_rows, 1) << c.name << ": the last row lies beyond every profile";
  }
}

TEST_F(ModelSwingTest, an_stl_swung_about_z_equals_the_mesh_rotated_and_loaded_unswung) {
  ini_settings.user_pitch = ini_settings.work_pitch = 0.25;
  const TestMesh mesh = pyramid_mesh(10, 6, 2.5, 4, 7);
  const double deg = 30, c = std::cos(deg * std::numbers::pi / 180), s = std::sin(deg * std::numbers::pi / 180);
  const Vec3 centre{3, 4, 0};
  TestMesh turned = mesh;
  for (TestFacet& f : turned) {
    for (Vec3& v : f.v) {
      const double x = v.x - centre.x, y = v.y - centre.y;
      v = {centre.x + c * x - s * y, centre.y + s * x + c * y, v.z};
    }
    // The facet is rebuilt from its turned corners, so nothing derived from the old ones is
    // carried over.
    f = facet_of(f.v[0], f.v[1], f.v[2]);
  }
  const std::string plain = dir_.path() + "/turned.stl", swung = dir_.path() + "/mesh.stl";
  write_bytes(plain, stl_text(turned));
  write_bytes(swung, stl_text(mesh));
  // This reference load must come before swing(), because the same function turns the mesh once a
  // swing is requested. Its picture is taken at once, as the second load replaces the work.
  ASSERT_EQ(load_stl_work(plain, kModelStlText), kStlLoadOk);
  const WorkPicture want = take_work_picture();
  swing(kSwingAxisZ, deg, centre);
  ASSERT_EQ(load_stl_work(swung, kModelStlText), kStlLoadOk);
  const WorkGrid& g = work_grid;
  ASSERT_EQ(g.nx, want.nx);
  ASSERT_EQ(g.ny, want.ny);
  EXPECT_NEAR(g.origin_x, want.origin_x, 1e-9);
  EXPECT_NEAR(g.origin_y, want.origin_y, 1e-9);
  for (std::size_t k = 0; k < want.heights.size(); ++k) ASSERT_NEAR(g.current_heights[k], want.heights[k], 1e-5) << k;
}

TEST_F(ModelSwingTest, a_z_swing_of_a_dmf_is_refused_and_leaves_the_work) {
  make_box_work({0, 0, 0}, {6, 10, 10}, 1.0);
  const std::string path = saved_work("z.dmf");
  // The work in memory differs from the block in the file, so a load that went ahead despite the
  // refusal would show in the picture.
  make_box_work({1, 2, 3}, {9, 8, 7}, 0.5);
  scribble_work(4);
  const WorkPicture before = take_work_picture();
  swing(kSwingAxisZ, 30, {0, 0, 0});
  EXPECT_EQ(load_swung_dmf_work(path), kSwungAxisZ);
  expect_work_picture(before, "a DMF swung about Z");
  EXPECT_EQ(axis_swing.axis, kSwingAxisZ);  // not quietly made another axis
  EXPECT_EQ(swing_current_work(), kSwungAxisZ);
  expect_work_picture(before, "the work swung about Z");
}

TEST_F(ModelSwingTest, the_work_itself_swings_through_its_image_in_memory) {
  make_box_work({0, 0, 0}, {100, 50, 20}, 1.0);
  ini_settings.value_type = 1;  // integer heights would be a lossy carrier
  scribble_work(5);
  const std::string path = dir_.path() + "/w.dmf";
  ini_settings.value_type = 0;
  // The file is written with value_type 0 to keep full heights, then the setting goes back to 1.
  // The swing in memory must therefore avoid integer heights by itself and leave the setting at 1.
  ASSERT_EQ(write_dmf_file(path), kDmfWriteOk);
  ini_settings.value_type = 1;
  swing(kSwingAxisY, 12.5, {3, 0, 1});
  ASSERT_EQ(swing_current_work(), kDmfReadOk);
  const std::vector<float> by_image = current_heights_copy();
  const int32_t nx = work_grid.nx;
  // The file holds the work from before the swing, and the axis_swing record is used again as it
  // stands. Both routes must give identical heights.
  ASSERT_EQ(load_swung_dmf_work(path), kDmfReadOk);
  EXPECT_EQ(work_grid.nx, nx);
  EXPECT_EQ(current_heights_copy(), by_image);
  EXPECT_EQ(ini_settings.value_type, 1);
}

TEST_F(ModelSwingTest, refused_swung_loads_leave_the_work) {
  make_box_work({0, 0, 0}, {40, 30, 10}, 1.0);
  const std::string good = saved_work("g.dmf");
  const std::string broken = dir_.path() + "/broken.dmf";
  // The first 100 bytes of a good file make a DMF that is cut short.
  write_bytes(broken, read_bytes(good).substr(0, 100));
  make_box_work({1, 2, 3}, {9, 8, 7}, 0.5);
  scribble_work(3);
  const WorkPicture before = take_work_picture();
  swing(kSwingAxisY, 45, {0, 0, 0});
  EXPECT_NE(load_swung_dmf_work(broken), kDmfReadOk);
  expect_work_picture(before, "a broken file");
  EXPECT_NE(load_swung_dmf_work(dir_.path() + "/missing.dmf"), kDmfReadOk);
  expect_work_picture(before, "a missing file");
  // The file is good, so the injected allocation failure is the sole cause of this refusal. It is
  // switched off again straight after the load.
  work_grid.fail_allocation_at = 1;
  EXPECT_EQ(load_swung_dmf_work(good), kDmfReadNoMemory);
  work_grid.fail_allocation_at = 0;
  expect_work_picture(before, "a failed allocation");
  // No stream open: the first pass refuses.
  SwungDmfScan scan;
  // This also depends on the refused loads above having left no stream open.
  EXPECT_EQ(scan_swung_dmf_bounds(scan), kDmfReadNotOpen);
}

}  // namespace
