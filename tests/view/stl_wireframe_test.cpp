// The STL CHECK preview: each facet drawn as the closed outline of its
// projected vertices (relative to the work origin), the queue pumped after
// each, and nothing in batch mode.
#include <gtest/gtest.h>

#include "core/state.h"
#include "view/projection.h"
#include "view/resources.h"
#include "view/stl_wireframe.h"
#include "view_fixture.h"

namespace {

class StlWireframe : public ViewTest {
 protected:
  void SetUp() override {
    ViewTest::SetUp();
    make_test_grid(41, 31, 0.5, -20.0, 0.0, true, kWorkDefined);
    // The facets lie near this origin, so subtracting it brings x to 0..18 and y to 0..14, around
    // the view centre (10, 7).
    work_grid.origin_x = 100;
    work_grid.origin_y = 50;
    create_gdi_resources();
    TestView t;
    t.azimuth = 300.0f;
    t.elevation = 40.0f;
    t.scale = 8.0;
    t.centre = Vec3{10, 7, -5};
    t.right = 400;
    t.bottom = 300;
    set_test_view(t);
    set_view_clip(SurfaceRect{0, 0, 400, 300});
    resize_surface(image_, 400, 300, kWhite);
    gdi_resources.current_dc.surface = &image_;
  }
  void TearDown() override {
    // The global device context only borrows image_, which dies with the fixture, so the pointer
    // is cleared first.
    gdi_resources.current_dc.surface = nullptr;
    ViewTest::TearDown();
  }
  // Only x and y are taken relative to the origin; z passes unchanged. Vertex (115, 50, -5) is
  // projected as (15, 0, -5).
  SurfacePoint screen(const Vec3& p) const {
    int32_t sx = 0, sy = 0;
    project_point_int(p.x - work_grid.origin_x, p.y - work_grid.origin_y, p.z, sx, sy);
    return SurfacePoint{sx, sy};
  }
  static constexpr uint32_t kWhite = 0xFFFFFF;
  Surface image_;
};

const FacetVertices kFacets[] = {
    {Vec3{100, 50, -5}, Vec3{115, 50, -5}, Vec3{100, 62, 0}},
    {Vec3{104, 53, -10}, Vec3{118, 64, -2}, Vec3{101, 60, -8}},
};

TEST_F(StlWireframe, each_facet_is_its_closed_projected_outline) {
  const FacetSource source = [](const std::function<void(const FacetVertices&)>& each) {
    for (const FacetVertices& f : kFacets) each(f);
    // The source returns 1 while the expected result is 2, so the draw must count facets, not pass
    // this value on.
    return 1;
  };
  EXPECT_EQ(draw_stl_wireframe(source), 2);
  Surface expected;
  resize_surface(expected, 400, 300, kWhite);
  const ColorRef c = ini_settings.colors.work;
  const SurfacePen pen{kPenSolid, 1, surface_rgb(color_red(c), color_green(c), color_blue(c))};
  for (const FacetVertices& f : kFacets) {
    // Three vertices need four points: repeating the first draws the edge from the third back to
    // it.
    const SurfacePoint p[4] = {screen(f[0]), screen(f[1]), screen(f[2]), screen(f[0])};
    draw_polyline(expected, pen, p, 4);
  }
  EXPECT_TRUE(image_.pixels == expected.pixels);
  // Two blank images would also compare equal; fewer than 120000 white pixels proves that
  // something was drawn.
  EXPECT_NE(std::count(image_.pixels.begin(), image_.pixels.end(), kWhite), 400 * 300);
}

TEST_F(StlWireframe, batch_mode_draws_nothing) {
  command_line_options.batch = 1;
  int asked = 0;
  const FacetSource source = [&](const std::function<void(const FacetVertices&)>& each) {
    ++asked;
    each(kFacets[0]);
    return 1;
  };
  EXPECT_EQ(draw_stl_wireframe(source), 0);
  // The option is global, so it is put back for later tests.
  command_line_options.batch = 0;
  // Batch mode must return before the source is called at all, not just skip the drawing.
  EXPECT_EQ(asked, 0);
  EXPECT_EQ(std::count(image_.pixels.begin(), image_.pixels.end(), kWhite), 400 * 300);
}

}  // namespace
