// The work drawing against the reference drawing of the tests, the partial
// redraw against a full drawing of the same work, and the uncut block, the
// mesh and the difference lines by their pixels per colour.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "drawing_fixture.h"
#include "platform/sound.h"
#include "support/test_support.h"
#include "view/held_drawing.h"

namespace {

struct ViewCase {
  float azimuth;
  float elevation;
  int32_t perspective;
  int32_t step;  // 0 full detail, else OPTIMIZE DOTS
};

const ViewCase kViews[] = {
    {315.0f, 45.0f, 0, 0}, {30.0f, 60.0f, 0, 0},  {90.0f, 45.0f, 0, 0},  {135.0f, 30.0f, 0, 3},
    {180.0f, 50.0f, 0, 0}, {225.0f, 40.0f, 0, 2}, {270.0f, 45.0f, 0, 0}, {0.0f, 35.0f, 0, 0},
    {300.0f, 0.0f, 0, 0},  {60.0f, 20.0f, 0, 4},  {200.0f, 70.0f, 0, 0}, {100.0f, 45.0f, 0, 0},
};

std::string describe(const ViewCase& c) {
  return "azimuth " + std::to_string(c.azimuth) + " elevation " + std::to_string(c.elevation) + " perspective " +
         std::to_string(c.perspective) + " step " + std::to_string(c.step);
}

// A 41 x 31 work of pitch 1 mm filling most of a 320 x 240 view.
TestView small_view(const ViewCase& c) {
  TestView t;
  t.azimuth = c.azimuth;
  t.elevation = c.elevation;
  t.perspective = c.perspective;
  t.scale = 5.0;
  t.centre = Vec3{20.0, 15.0, 10.0};
  t.right = 320;
  t.bottom = 240;
  return t;
}

// A fresh test work in the small view of `c` at `scale` about `centre`,
// not yet drawn.
TestView start_view(const ViewCase& c, double scale, const Vec3& centre) {
  DrawingTest::reset_all();
  make_test_grid(41, 31, 1.0, 0.0, 20.0);
  TestView t = small_view(c);
  t.scale = scale;
  t.centre = centre;
  prepare_drawing(t, c.step);
  return t;
}

// A fresh test work in the small view of `c`, drawn in full.
TestView start_drawing(const ViewCase& c) {
  const TestView t = small_view(c);
  const TestView drawn = start_view(c, t.scale, t.centre);
  draw_work_surface();
  return drawn;
}

// The off-screen image and the boxes the partial redraws kept (lines,
// blocks, groups) are those a full drawing makes; `after` names the
// redraw in the message.
void expect_drawing_as_full(const TestView& t, const std::string& after) {
  const WorkDrawing& wd = work_drawing;
  const std::vector<DirtyRectangle> lines = wd.line_boxes, blocks = wd.cell_blocks, groups = wd.block_groups;
  const std::vector<uint32_t> partial = gdi_resources.offscreen.pixels;
  draw_work_surface();
  ASSERT_TRUE(wd.line_boxes == lines) << after;
  ASSERT_TRUE(wd.cell_blocks == blocks) << after;
  ASSERT_TRUE(wd.block_groups == groups) << after;
  ASSERT_EQ(first_difference(partial, gdi_resources.offscreen.pixels, t.right), "") << after;
}

// The partial redraw of the stamp just made at (x, y), as a full drawing.
void expect_partial_redraw_as_full(const TestView& t, double x, double y) {
  redraw_dirty_region(gdi_resources.offscreen, 0);
  expect_drawing_as_full(t, "after the stamp at " + std::to_string(x) + "," + std::to_string(y));
}

// A view and its scale: the whole work seen at 5 pixels a mm, or zoomed in
// on a corner of it beyond that.
struct ScaledView {
  ViewCase view;
  double scale;
};
std::string describe(const ScaledView& c) { return describe(c.view) + " scale " + std::to_string(c.scale); }
// A fresh test work in the scaled view, drawn in full.
TestView start_scaled_drawing(const ScaledView& c) {
  const TestView t =
      start_view(c.view, c.scale, c.scale > 5.0 ? Vec3{12.0, 9.0, 10.0} : small_view(c.view).centre);
  draw_work_surface();
  return t;
}

// A fresh test work in the small view of `c` zoomed in on a corner of it,
// so that part of it lies outside the view on every side; not yet drawn.
TestView start_zoomed_view(const ViewCase& c) { return start_view(c, 14.0, Vec3{12.0, 9.0, 10.0}); }

}  // namespace

TEST_F(DrawingTest, work_surface_matches_the_reference_drawing) {
  for (const ViewCase& c : kViews) {
    SCOPED_TRACE(describe(c));
    reset_all();
    make_test_grid(41, 31, 1.0, 0.0, 20.0);
    // Pens and marks on some points, so that several ramps show.
    for (int32_t j = 5; j < 12; ++j) {
      for (int32_t i = 8; i < 20; ++i) work_grid.current_attributes[point_index(work_grid, i, j)] = 2 * 3;
    }
    for (int32_t j = 20; j < 28; ++j) {
      for (int32_t i = 25; i < 33; ++i) work_grid.current_attributes[point_index(work_grid, i, j)] = kPointMark;
    }
    const TestView t = small_view(c);
    prepare_drawing(t, c.step);
    draw_work_surface();
    const std::vector<uint32_t> want = reference_work_drawing(t.right, t.bottom);
    // The expected image goes through a PNG file, as a kept one would.
    TempDir dir;
    ASSERT_EQ(write_png_image(dir.file("expected.png"), t.right, t.bottom, want), 1);
    int32_t w = 0, h = 0;
    std::vector<uint32_t> expected;
    ASSERT_EQ(read_png_image(dir.file("expected.png"), w, h, expected), 1);
    EXPECT_EQ(first_difference(gdi_resources.offscreen.pixels, expected, t.right), "");
    if (c.azimuth == 315.0f) {
      write_png_image("/tmp/korvan_view_work_315.png", t.right, t.bottom, gdi_resources.offscreen.pixels);
    }
    // Every ramp in use shows: the plain work, pen 3 and the marks.
    const auto counts = colour_counts(gdi_resources.offscreen.pixels);
    int64_t pen3 = 0, marked = 0;
    for (int32_t s = 0; s < kShadeSteps; ++s) {
      if (counts.count(shade_ramps.brushes[kBaseCode3 + s])) pen3 += counts.at(shade_ramps.brushes[kBaseCode3 + s]);
      if (counts.count(shade_ramps.brushes[kBasePainted + s])) marked += counts.at(shade_ramps.brushes[kBasePainted + s]);
    }
    if (c.elevation > 0.0f) {
      EXPECT_GT(pen3, 0);
      EXPECT_GT(marked, 0);
    }
  }
}

// Cells of half a pixel to two pixels, as a large work seen whole: most
// polygons cover one pixel centre or none, and cells that paint nothing
// are passed over. The image still matches the reference drawing.
TEST_F(DrawingTest, work_surface_of_cells_about_a_pixel_matches_the_reference_drawing) {
  const ViewCase views[] = {kViews[0], kViews[1], kViews[4], kViews[8], kViews[10], kViews[11]};
  for (const ViewCase& c : views) {
    for (double scale : {2.0, 4.0, 5.5, 8.0}) {
      SCOPED_TRACE(describe(c) + " scale " + std::to_string(scale));
      reset_all();
      make_test_grid(121, 91, 0.25, 0.0, 5.0);
      for (int32_t j = 10; j < 40; ++j) {
        for (int32_t i = 30; i < 70; ++i) work_grid.current_attributes[point_index(work_grid, i, j)] = 2 * 5;
      }
      TestView t;
      t.azimuth = c.azimuth;
      t.elevation = c.elevation;
      t.scale = scale;
      t.centre = Vec3{15.0, 11.25, 2.5};
      t.right = 300;
      t.bottom = 240;
      prepare_drawing(t, 0);
      draw_work_surface();
      EXPECT_EQ(first_difference(gdi_resources.offscreen.pixels, reference_work_drawing(t.right, t.bottom), t.right),
                "");
    }
  }
}

// A rough work (waves, level patches, spikes and pits that stretch cells
// over many pixels, pens and marks) seen at zooms from cells under a pixel
// to cells of a few, from every side and in perspective, reaching out of
// the view: the full drawing, which paints cells of a pixel or two from
// their triangles' pixels and shades them in batches, equals the reference
// drawing, and equals the partial redraw of the whole view, which fills
// every cell polygon by polygon; under a view clip that cuts across the
// work it equals the reference drawing inside that clip.
TEST_F(DrawingTest, full_drawing_of_small_cells_equals_the_reference_and_the_cell_by_cell_redraw) {
  const ViewCase views[] = {{315.0f, 45.0f, 0, 0}, {30.0f, 60.0f, 0, 0}, {100.0f, 35.0f, 0, 0}, {160.0f, 50.0f, 1, 0},
                            {200.0f, 70.0f, 0, 0}, {250.0f, 25.0f, 1, 0}, {300.0f, 0.0f, 0, 0},  {0.0f, 40.0f, 0, 0}};
  int64_t painted_cells = 0;
  for (const ViewCase& c : views) {
    for (double scale : {1.5, 3.0, 6.0, 11.0}) {
      SCOPED_TRACE(describe(c) + " scale " + std::to_string(scale));
      reset_all();
      make_test_grid(121, 91, 0.25, 0.0, 5.0);
      WorkGrid& g = work_grid;
      uint32_t seed = 77;
      for (int32_t j = 0; j < g.ny; ++j) {
        for (int32_t i = 0; i < g.nx; ++i) {
          seed = seed * 1664525u + 1013904223u;
          const int64_t k = point_index(g, i, j);
          const uint32_t r = seed >> 8;
          if ((i / 9 + j / 7) % 5 == 0) g.current_heights[k] = 3.0f;
          if (r % 23 == 0) g.current_heights[k] += r % 2 == 0 ? 6.0f : -4.0f;
          g.current_attributes[k] = r % 29 == 0 ? kPointMark : (i / 20 + j / 15) % 3 == 0 ? 2 * 4 : 0;
        }
      }
      TestView t;
      t.azimuth = c.azimuth;
      t.elevation = c.elevation;
      t.perspective = c.perspective;
      t.eye_distance = 120.0;
      t.scale = scale;
      t.centre = Vec3{18.0, 8.0, 2.5};  // off the work's centre: at the larger zooms it reaches out of the view
      t.right = 300;
      t.bottom = 240;
      prepare_drawing(t, 0);
      draw_work_surface();
      const std::vector<uint32_t> full = gdi_resources.offscreen.pixels;
      ASSERT_EQ(first_difference(full, reference_work_drawing(t.right, t.bottom), t.right), "");
      painted_cells += static_cast<int64_t>(colour_counts(full).size());

      DirtyRectangle& d = dirty_rectangle;
      d = DirtyRectangle{t.left, t.right, t.top, t.bottom};
      std::fill(gdi_resources.offscreen.pixels.begin(), gdi_resources.offscreen.pixels.end(), 0x123456u);
      ASSERT_EQ(redraw_dirty_region(gdi_resources.offscreen, 1), 1);
      ASSERT_EQ(first_difference(gdi_resources.offscreen.pixels, full, t.right), "");

      const SurfaceRect clip{97, 61, 211, 173};
      set_view_clip(clip);
      draw_work_surface();
      ASSERT_EQ(first_difference(gdi_resources.offscreen.pixels, reference_work_drawing(t.right, t.bottom, &clip),
                                 t.right),
                "");
    }
  }
  // Many colours showed: the drawings were not empty.
  EXPECT_GT(painted_cells, 32 * 10);
}

// The cell boxes the full drawing leaves (made on its walk when it draws
// every cell) are those made from the grid on their own, which a partial
// redraw makes once the boxes are forgotten: from every side, at display
// steps 1 to 4 (a shorter last interval), and zoomed in.
TEST_F(DrawingTest, full_drawing_leaves_the_cell_boxes_made_on_their_own) {
  struct Case {
    ViewCase view;
    double scale;
  };
  const Case cases[] = {{kViews[0], 5.0}, {kViews[1], 5.0}, {kViews[2], 5.0}, {kViews[3], 5.0},  {kViews[4], 5.0},
                        {kViews[5], 5.0}, {kViews[7], 5.0}, {kViews[9], 5.0}, {kViews[10], 5.0}, {kViews[0], 14.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(describe(c.view) + " scale " + std::to_string(c.scale));
    start_view(c.view, c.scale, small_view(c.view).centre);
    draw_work_surface();
    const std::vector<DirtyRectangle> lines = work_drawing.line_boxes, blocks = work_drawing.cell_blocks;
    ASSERT_FALSE(lines.empty());
    forget_cell_boxes();
    dirty_rectangle = DirtyRectangle{100, 101, 100, 101};
    ASSERT_EQ(redraw_dirty_region(gdi_resources.offscreen, 1), 1);
    EXPECT_TRUE(work_drawing.line_boxes == lines);
    EXPECT_TRUE(work_drawing.cell_blocks == blocks);
  }
}

TEST_F(DrawingTest, partial_redraw_after_stamps_equals_full_drawing) {
  struct Stamp {
    double x, y, radius;
    float z;
    uint8_t attribute;
  };
  // Inside, on the near and far edges, at a corner, and partly outside.
  const Stamp stamps[] = {{20, 15, 5, 4.0f, 2 * 2}, {3, 2, 5, 1.0f, kPointCutDown}, {40, 30, 5, 2.0f, 2 * 5},
                          {12, 29, 5, 8.0f, 0},     {38, 8, 5, 0.5f, kPointMark},  {21, 16, 3, 0.0f, 2 * 7}};
  std::vector<ViewCase> views(std::begin(kViews), std::end(kViews));
  views.push_back({315.0f, 45.0f, 1, 0});
  views.push_back({150.0f, 35.0f, 1, 3});
  for (const ViewCase& c : views) {
    SCOPED_TRACE(describe(c));
    const TestView t = start_drawing(c);
    for (const Stamp& s : stamps) {
      stamp_disc(s.x, s.y, s.radius, s.z, s.attribute);
      ASSERT_EQ(redraw_dirty_region(gdi_resources.offscreen, 0), 1);
      const std::vector<uint32_t> partial = gdi_resources.offscreen.pixels;
      draw_work_surface();
      ASSERT_EQ(first_difference(partial, gdi_resources.offscreen.pixels, t.right), "")
          << "after the stamp at " << s.x << "," << s.y;
    }
  }
}

TEST_F(DrawingTest, partial_redraw_follows_a_run_of_stamps_between_full_drawings) {
  // Many stamps, each redrawn only in part; the full drawing at the end must
  // agree (the cell boxes keep up with the moved points).
  for (const ViewCase& c : {ViewCase{315.0f, 45.0f, 0, 0}, ViewCase{120.0f, 30.0f, 1, 2}, ViewCase{250.0f, 60.0f, 0, 0}}) {
    SCOPED_TRACE(describe(c));
    const TestView t = start_drawing(c);
    for (int32_t n = 0; n < 60; ++n) {
      const double x = 2.0 + (n * 7) % 38, y = 1.0 + (n * 11) % 29;
      stamp_disc(x, y, 2.5 + n % 3, static_cast<float>(n % 9), static_cast<uint8_t>((n % 8) * 2));
      redraw_dirty_region(gdi_resources.offscreen, 0);
    }
    const std::vector<uint32_t> partial = gdi_resources.offscreen.pixels;
    draw_work_surface();
    EXPECT_EQ(first_difference(partial, gdi_resources.offscreen.pixels, t.right), "");
    if (c.azimuth == 315.0f) write_png_image("/tmp/korvan_view_stamped.png", t.right, t.bottom, partial);
  }
}

// A work of 160 cells a line, so that each line holds more than one group
// of blocks and a redraw passes over the groups beside its box: after each
// of a run of stamps redrawn in part, the boxes are those a full drawing
// makes and the image is the full drawing's, at every azimuth class.
TEST_F(DrawingTest, partial_redraw_of_a_fine_work_passes_over_groups_and_equals_full_drawing) {
  const ViewCase views[] = {{315.0f, 45.0f, 0, 0}, {120.0f, 30.0f, 1, 0}, {250.0f, 60.0f, 0, 0},
                            {30.0f, 60.0f, 0, 0},  {200.0f, 50.0f, 0, 0}};
  for (const ViewCase& c : views) {
    SCOPED_TRACE(describe(c));
    DrawingTest::reset_all();
    make_test_grid(161, 161, 0.25, 0.0, 20.0);
    TestView t = small_view(c);
    t.scale = 6.0;
    t.centre = Vec3{20.0, 20.0, 10.0};
    prepare_drawing(t, c.step);
    draw_work_surface();
    ASSERT_GT(work_drawing.groups_per_line, 1);
    for (int32_t n = 0; n < 14; ++n) {
      const double x = 2.0 + (n * 7) % 36, y = 2.0 + (n * 11) % 36;
      stamp_disc(x, y, 1.0 + n % 3, static_cast<float>(2 + n % 15), static_cast<uint8_t>((n % 5) * 2));
      expect_partial_redraw_as_full(t, x, y);
      if (HasFatalFailure()) return;
    }
  }
}

// After each of a run of stamps redrawn in part, the cell boxes the partial
// redraw kept are those a full drawing makes from the grid, and its image
// is the full drawing's: with the whole work in view (the redraw renews the
// blocks its first pass met) and zoomed in (it looks at every block).
TEST_F(DrawingTest, partial_redraws_keep_the_cell_boxes_a_full_drawing_makes) {
  const ScaledView cases[] = {{{315.0f, 45.0f, 0, 0}, 5.0}, {{120.0f, 30.0f, 1, 2}, 5.0}, {{200.0f, 60.0f, 0, 3}, 5.0},
                              {{315.0f, 45.0f, 0, 0}, 14.0}, {{200.0f, 30.0f, 1, 0}, 14.0}};
  for (const ScaledView& c : cases) {
    SCOPED_TRACE(describe(c));
    const TestView t = start_scaled_drawing(c);
    for (int32_t n = 0; n < 40; ++n) {
      const double x = 1.0 + (n * 13) % 40, y = 1.0 + (n * 7) % 30;
      stamp_disc(x, y, 1.5 + n % 4, static_cast<float>(19 - n % 17), static_cast<uint8_t>((n % 5) * 2));
      expect_partial_redraw_as_full(t, x, y);
      if (HasFatalFailure()) return;
    }
  }
}

// A run's steps held for the screen's repaint: the stamps of 1 to 7 steps,
// near one another or far apart, each adding its dirty rectangle to the
// held union, then one partial redraw of it. Its image and the boxes it
// kept are those a full drawing makes (whole work in view and zoomed in).
TEST_F(DrawingTest, a_held_union_of_many_stamps_redrawn_at_once_equals_full_drawing) {
  const ScaledView cases[] = {{{315.0f, 45.0f, 0, 0}, 5.0}, {{120.0f, 30.0f, 1, 2}, 5.0}, {{200.0f, 30.0f, 1, 0}, 14.0}};
  for (const ScaledView& c : cases) {
    SCOPED_TRACE(describe(c));
    const TestView t = start_scaled_drawing(c);
    int32_t n = 0;
    for (int32_t group = 1; group <= 7; ++group) {
      for (int32_t k = 0; k < group; ++k, ++n) {
        // Odd groups walk along a line as a run's steps do; even ones jump.
        const double x = group % 2 ? 3.0 + 0.7 * n : 1.0 + (n * 13) % 40;
        const double y = group % 2 ? 4.0 + 0.5 * (n % 40) : 1.0 + (n * 7) % 30;
        stamp_disc(x, y, 1.5 + n % 3, static_cast<float>(18 - n % 15), static_cast<uint8_t>((n % 5) * 2));
        hold_dirty_region(0);
      }
      ASSERT_FALSE(dirty_rectangle_empty(held_view_drawing.dirty));
      draw_held_view_drawing();
      EXPECT_TRUE(dirty_rectangle_empty(held_view_drawing.dirty));
      expect_drawing_as_full(t, "after the held group of " + std::to_string(group));
      if (HasFatalFailure()) return;
    }
  }
}

TEST_F(DrawingTest, partial_redraw_of_a_work_reaching_out_of_the_view) {
  // Zoomed in: part of the work lies outside the view on every side, the
  // visible ranges cut the traversal, and stamps fall inside, across the
  // edges and outside.
  for (const ViewCase& c : {ViewCase{315.0f, 45.0f, 0, 0}, ViewCase{200.0f, 30.0f, 1, 0}, ViewCase{80.0f, 60.0f, 0, 2}}) {
    SCOPED_TRACE(describe(c));
    const TestView t = start_zoomed_view(c);
    const DisplayStep& ds = display_step;
    ASSERT_TRUE(ds.visible_max_column - ds.visible_min_column < 40 || ds.visible_max_row - ds.visible_min_row < 30);
    draw_work_surface();
    for (auto [x, y] : {std::pair{12.0, 9.0}, std::pair{2.0, 2.0}, std::pair{25.0, 14.0}, std::pair{35.0, 28.0},
                        std::pair{0.0, 15.0}}) {
      stamp_disc(x, y, 4.0, 3.0f, 2 * 6);
      redraw_dirty_region(gdi_resources.offscreen, 0);
      const std::vector<uint32_t> partial = gdi_resources.offscreen.pixels;
      draw_work_surface();
      ASSERT_EQ(first_difference(partial, gdi_resources.offscreen.pixels, t.right), "") << "stamp at " << x << "," << y;
    }
    if (c.perspective == 1) write_png_image("/tmp/korvan_view_zoomed_perspective.png", t.right, t.bottom, gdi_resources.offscreen.pixels);
  }
}

// Deep cuts seen close up in perspective: the cut corners move from above
// the view into it, out of cells whose boxes before the stamp lay wholly
// outside the redraw box; the partial redraw still draws them.
TEST_F(DrawingTest, partial_redraw_of_deep_cuts_moving_into_a_zoomed_perspective_view) {
  struct Stamp {
    double x, y, radius;
    float z;
  };
  const Stamp stamps[] = {{36, 16, 4.5, 4.0f}, {30, 5, 4.0, 0.0f}, {5, 25, 3.5, 2.0f}, {20, 15, 6.0, 1.0f}};
  for (const ViewCase& c : {ViewCase{80.0f, 60.0f, 1, 0}, ViewCase{200.0f, 30.0f, 1, 0}, ViewCase{315.0f, 45.0f, 1, 0},
                            ViewCase{30.0f, 70.0f, 1, 2}}) {
    SCOPED_TRACE(describe(c));
    const TestView t = start_zoomed_view(c);
    draw_work_surface();
    for (const Stamp& s : stamps) {
      stamp_disc(s.x, s.y, s.radius, s.z, 2 * 6);
      redraw_dirty_region(gdi_resources.offscreen, 0);
      const std::vector<uint32_t> partial = gdi_resources.offscreen.pixels;
      draw_work_surface();
      ASSERT_EQ(first_difference(partial, gdi_resources.offscreen.pixels, t.right), "")
          << "after the stamp at " << s.x << "," << s.y;
    }
  }
}

TEST_F(DrawingTest, stamps_left_undrawn_are_caught_up_once_the_boxes_are_forgotten) {
  const TestView t = start_drawing(kViews[0]);
  // Stamps without redraws (nothing shown for a while), then one that is
  // redrawn: with the boxes forgotten every cell is tested, and the image
  // within the redraw box is what a full drawing gives there.
  stamp_disc(10, 10, 5, 2.0f, 2 * 2);
  stamp_disc(30, 20, 5, 2.0f, 2 * 3);
  forget_cell_boxes();
  stamp_disc(20, 15, 25, 1.0f, 2 * 4);  // covers both earlier stamps
  redraw_dirty_region(gdi_resources.offscreen, 0);
  const std::vector<uint32_t> partial = gdi_resources.offscreen.pixels;
  draw_work_surface();
  EXPECT_EQ(first_difference(partial, gdi_resources.offscreen.pixels, t.right), "");
}

TEST_F(DrawingTest, partial_redraw_below_one_pixel_per_interval) {
  reset_all();
  make_test_grid(200, 150, 0.1, 0.0, 10.0);
  TestView t;
  t.scale = 0.8;  // 0.08 pixels per grid interval: the margin is 1 pixel, the blit margin 0
  t.centre = Vec3{10.0, 7.5, 5.0};
  t.right = 64;
  t.bottom = 48;
  prepare_drawing(t, 0);
  draw_work_surface();
  stamp_disc(10.0, 7.5, 5.0, 2.0f, 2 * 4);
  ASSERT_EQ(redraw_dirty_region(gdi_resources.offscreen, 0), 1);
  const std::vector<uint32_t> partial = gdi_resources.offscreen.pixels;
  draw_work_surface();
  EXPECT_EQ(first_difference(partial, gdi_resources.offscreen.pixels, t.right), "");
}

TEST_F(DrawingTest, empty_dirty_rectangle_redraws_nothing) {
  make_test_grid(41, 31, 1.0, 0.0, 20.0);
  prepare_drawing(small_view(kViews[0]), 0);
  draw_work_surface();
  const std::vector<uint32_t> before = gdi_resources.offscreen.pixels;
  reset_dirty_rectangle();
  // Something drawn into the image must survive a redraw of nothing.
  gdi_resources.offscreen.pixels[100] = 0x123456;
  EXPECT_EQ(redraw_dirty_region(gdi_resources.offscreen, 0), 0);
  EXPECT_EQ(gdi_resources.offscreen.pixels[100], 0x123456u);
}

TEST_F(DrawingTest, partial_redraw_copies_to_the_window_or_accumulates) {
  make_test_grid(41, 31, 1.0, 0.0, 20.0);
  const TestView t = small_view(kViews[0]);
  prepare_drawing(t, 0);
  draw_work_surface();
  static Surface window;
  resize_surface(window, t.right, t.bottom, 0);
  std::vector<SurfaceRect>& flushed = headless_ui().flushed;
  flushed.clear();
  headless_ui().window_image = &window;
  stamp_disc(20, 15, 5, 4.0f, 0);
  ASSERT_EQ(redraw_dirty_region(gdi_resources.offscreen, 0), 1);
  ASSERT_EQ(flushed.size(), 1u);
  const SurfaceRect box = work_drawing.redraw_box;
  const SurfaceRect copied = flushed[0];
  // The copy holds the redraw box and the dirty rectangle with its margin.
  EXPECT_LE(copied.left, box.left);
  EXPECT_GE(copied.right, box.right);
  EXPECT_LE(copied.left, dirty_rectangle.min_x - 5);
  for (int32_t y = copied.top; y < copied.bottom; ++y) {
    for (int32_t x = copied.left; x < copied.right; ++x) {
      ASSERT_EQ(surface_pixel(window, x, y), surface_pixel(gdi_resources.offscreen, x, y)) << x << "," << y;
    }
  }
  EXPECT_EQ(surface_pixel(window, 0, 0), 0u);  // outside the copy nothing changed
  // With accumulate the box goes to the tool image box instead.
  flushed.clear();
  reset_dirty_rectangle(work_drawing.tool_image_box);
  stamp_disc(10, 10, 5, 3.0f, 0);
  ASSERT_EQ(redraw_dirty_region(gdi_resources.offscreen, 1), 1);
  EXPECT_TRUE(flushed.empty());
  EXPECT_LE(work_drawing.tool_image_box.min_x, work_drawing.redraw_box.left);
  EXPECT_GE(work_drawing.tool_image_box.max_x, work_drawing.redraw_box.right);
  drawing_hooks = DrawingHooks{};
}

TEST_F(DrawingTest, zoomed_view_draws_no_cell_across_the_screen) {
  // A plan view zoomed so far that most of the grid lies beyond the int16
  // range to the right of grid column 0: nothing may show left of it.
  make_test_grid(200, 20, 1.0, 0.0, 10.0);
  TestView t;
  t.azimuth = 0.0f;
  t.elevation = 0.0f;
  t.scale = 300.0;
  t.centre = Vec3{0.2, 10.0, 5.0};
  t.right = 400;
  t.bottom = 300;
  prepare_drawing(t, 0);
  draw_work_surface();
  double sx, sy;
  project_point_real(view_state, 0.0, 10.0, 5.0, sx, sy);
  const int32_t first_column_x = static_cast<int32_t>(sx);
  ASSERT_GT(first_column_x, 10);
  for (int32_t y = 0; y < t.bottom; ++y) {
    for (int32_t x = 0; x < first_column_x - 1; ++x) {
      ASSERT_EQ(surface_pixel(gdi_resources.offscreen, x, y), gdi_resources.background_brush) << x << "," << y;
    }
  }
  // The cells on the right fill the view there.
  EXPECT_NE(surface_pixel(gdi_resources.offscreen, 300, 150), gdi_resources.background_brush);
}

TEST_F(DrawingTest, painted_uncut_block_shows_its_top_in_the_paint_ramp) {
  make_test_grid(41, 31, 1.0, 0.0, 20.0, /*flat=*/true, kWorkDefined);
  for (auto& a : work_grid.current_attributes) a = 1;
  const TestView t = small_view(kViews[0]);
  prepare_drawing(t, 0);
  draw_work_block();
  write_png_image("/tmp/korvan_view_block.png", t.right, t.bottom, gdi_resources.offscreen.pixels);
  const auto counts = colour_counts(gdi_resources.offscreen.pixels);
  const uint32_t painted = shade_ramps.brushes[kBasePainted + shade_ramps.flat_shade];
  const uint32_t plain = shade_ramps.brushes[kBaseWork + shade_ramps.flat_shade];
  ASSERT_TRUE(counts.count(painted));
  EXPECT_FALSE(counts.count(plain));
  // The top face is the projected rectangle of the four corners: its
  // pixels by the reference rule.
  std::vector<uint32_t> top(static_cast<std::size_t>(t.right) * t.bottom, 0);
  auto pt = [](int32_t i, int32_t j) {
    const int64_t k = point_index(work_grid, i, j);
    return SurfacePoint{work_grid.screen_x[k], work_grid.screen_y[k]};
  };
  const SurfacePoint face[4] = {pt(0, 0), pt(40, 0), pt(40, 30), pt(0, 30)};
  reference_fill(top, t.right, SurfaceRect{0, 0, t.right, t.bottom}, face, 4, 1);
  int64_t face_pixels = 0;
  for (uint32_t p : top) face_pixels += p;
  EXPECT_EQ(counts.at(painted), face_pixels);
  // Two walls in the view of 315 degrees: along row 0 and along column NX - 1.
  EXPECT_GE(counts.size(), 3u);
}

TEST_F(DrawingTest, uncut_block_walls_by_azimuth_class) {
  // Plain block: top, front and side wall each in one colour; the shares
  // per colour by the projected areas of the faces.
  for (const float azimuth : {0.0f, 45.0f, 90.0f, 160.0f, 180.0f, 250.0f, 270.0f, 315.0f}) {
    SCOPED_TRACE(azimuth);
    reset_all();
    make_test_grid(41, 31, 1.0, 0.0, 20.0, true, kWorkDefined);
    ViewCase c{azimuth, 45.0f, 0, 0};
    const TestView t = small_view(c);
    prepare_drawing(t, 0);
    draw_work_block();
    const auto counts = colour_counts(gdi_resources.offscreen.pixels);
    const int cls = view_state.azimuth_class;
    // Background, top and up to two walls (which may share a shade).
    const bool principal = cls == 0 || cls == 3 || cls == 6 || cls == 9;
    EXPECT_LE(counts.size(), principal ? 3u : 4u);
    EXPECT_GE(counts.size(), 2u);
    int64_t total = 0;
    for (const auto& [colour, n] : counts) total += n;
    EXPECT_EQ(total, static_cast<int64_t>(t.right) * t.bottom);
  }
}

TEST_F(DrawingTest, mesh_mode_draws_lines_in_the_work_pen) {
  make_test_grid(41, 31, 1.0, 0.0, 20.0);
  ini_settings.display.mesh_mode = 1;
  const TestView t = small_view(kViews[0]);
  prepare_drawing(t, 2);
  draw_work_surface();
  write_png_image("/tmp/korvan_view_mesh.png", t.right, t.bottom, gdi_resources.offscreen.pixels);
  const auto counts = colour_counts(gdi_resources.offscreen.pixels);
  ASSERT_EQ(counts.size(), 2u);
  EXPECT_TRUE(counts.count(gdi_resources.work_pen.color));
  EXPECT_GT(counts.at(gdi_resources.work_pen.color), 2000);
  // A partial redraw in mesh mode redraws the mesh.
  const std::vector<uint32_t> before = gdi_resources.offscreen.pixels;
  stamp_disc(20, 15, 5, 4.0f, 0);
  redraw_dirty_region(gdi_resources.offscreen, 0);
  const std::vector<uint32_t> partial = gdi_resources.offscreen.pixels;
  draw_work_surface();
  EXPECT_EQ(first_difference(partial, gdi_resources.offscreen.pixels, t.right), "");
  EXPECT_NE(first_difference(before, partial, t.right), "");
}

TEST_F(DrawingTest, difference_lines_by_side) {
  make_test_grid(41, 31, 1.0, 0.0, 20.0);
  const TestView t = small_view(kViews[0]);
  prepare_drawing(t, 0);
  static std::vector<float> model;
  model.assign(work_grid.current_heights.begin(), work_grid.current_heights.begin() + work_grid.point_count);
  for (int32_t j = 0; j < 31; ++j) {
    for (int32_t i = 0; i < 41; ++i) {
      float& m = model[point_index(work_grid, i, j)];
      if (i < 10) {
        m = kNoData;  // no model data: no line
      } else if (j < 10) {
        m -= 3.0f;  // the work is higher
      } else if (j > 20) {
        m += 3.0f;  // the work is lower
      }
    }
  }
  drawing_hooks.basis_model_heights = [] { return static_cast<const float*>(model.data()); };
  // Colours no ramp can give, to count the lines' pixels.
  ini_settings.colors.plus = make_color(0, 0, 1);
  ini_settings.colors.minus = make_color(0, 0, 2);
  create_gdi_resources();
  ini_settings.display.difference_mode = 1;  // ALWAYS
  static Surface window;
  resize_surface(window, t.right, t.bottom, 0);
  headless_ui().window_image = &window;
  struct Case {
    int32_t state;
    bool plus, minus;
  };
  for (const Case& c : {Case{2, true, false}, Case{3, false, true}, Case{1, true, true}, Case{0, false, false}}) {
    SCOPED_TRACE(c.state);
    view_state.difference_display = c.state;
    view_state.redraw = 1;
    paint_view();
    EXPECT_EQ(view_state.redraw, 0);
    const auto counts = colour_counts(window.pixels);
    EXPECT_EQ(counts.count(0x000001u) == 1, c.plus);
    EXPECT_EQ(counts.count(0x000002u) == 1, c.minus);
    if (c.state == 1) write_png_image("/tmp/korvan_view_difference.png", t.right, t.bottom, window.pixels);
  }
  // Points without model data show none: columns 0..9 project left of
  // column 10 at 315 degrees; lines there would be outside the model part.
  view_state.difference_display = 1;
  for (float& m : model) m = kNoData;
  view_state.redraw = 1;
  paint_view();
  const auto counts = colour_counts(window.pixels);
  EXPECT_FALSE(counts.count(0x000001u));
  EXPECT_FALSE(counts.count(0x000002u));
}

namespace {

// What the paint asked of its hooks.
struct PaintRecord {
  int panels = 0, tools = 0, tripods = 0, sounds = 0;
};
PaintRecord paint_record;
Surface paint_window;
int32_t run_drawing_now = 0;

// The first paint's sound: the tool-change sound, played to its end.
int64_t tool_change_sounds() {
  int64_t n = 0;
  for (const PlayedSound& p : headless_sound().played) n += p.name == "toolchg.wav" && p.mode == kSoundOnceSync;
  return n;
}

void wire_paint_hooks(int32_t width, int32_t height) {
  paint_record = PaintRecord{};
  resize_surface(paint_window, width, height, 0x010101);
  headless_ui().window_image = &paint_window;
  headless_ui().flushed.clear();
  drawing_hooks.repaint_command_panel = [] { ++paint_record.panels; };
  tool_display_model.window_draw_for_test = [] { ++paint_record.tools; };
  view_control.tripod_draw_for_test = [] { ++paint_record.tripods; };
  reset_headless_sound();
  drawing_hooks.run_drawing = [] { return run_drawing_now; };
}

}  // namespace

TEST_F(DrawingTest, paint_draws_in_full_when_asked_and_copies_otherwise) {
  make_test_grid(41, 31, 1.0, 0.0, 20.0);
  const TestView t = small_view(kViews[0]);
  prepare_drawing(t, 0);
  wire_paint_hooks(t.right, t.bottom);
  ini_settings.sound = 1;
  view_state.redraw = 1;
  view_state.rotated = view_state.zoomed_out = 1;
  paint_view();
  EXPECT_EQ(view_state.redraw, 0);
  EXPECT_EQ(view_state.rotated, 0);
  EXPECT_EQ(view_state.zoomed_out, 0);
  EXPECT_EQ(paint_window.pixels, gdi_resources.offscreen.pixels);
  EXPECT_EQ(paint_record.panels, 1);
  EXPECT_EQ(paint_record.tools, 1);
  EXPECT_EQ(paint_record.tripods, 1);
  EXPECT_EQ(tool_change_sounds(), 1);
  ASSERT_EQ(headless_ui().flushed.size(), 1u);
  EXPECT_EQ(display_step.painted_step, display_step.step);
  // Without the redraw flag the image is only copied: a mark put into the
  // off-screen image shows, the drawing is not redone.
  gdi_resources.offscreen.pixels[5] = 0x00ABCDEF;
  view_state.view_changed = 1;  // only the view changed: no command panel
  paint_view();
  EXPECT_EQ(paint_window.pixels[5], 0x00ABCDEFu);
  EXPECT_EQ(paint_record.panels, 1);
  EXPECT_EQ(view_state.view_changed, 0);
  EXPECT_EQ(tool_change_sounds(), 1);  // the first paint only
  // A drawing run redraws at every paint.
  run_drawing_now = 1;
  paint_view();
  EXPECT_NE(paint_window.pixels[5], 0x00ABCDEFu);
  run_drawing_now = 0;
  // No work: the view is the background, nothing of the tool.
  reset_work_grid();
  view_state.redraw = 1;
  paint_view();
  for (uint32_t p : paint_window.pixels) ASSERT_EQ(p, gdi_resources.background_brush);
  EXPECT_EQ(paint_record.tools, 3);
  EXPECT_EQ(view_state.redraw, 0);
  drawing_hooks = DrawingHooks{};
}

TEST_F(DrawingTest, batch_mode_draws_nothing) {
  make_test_grid(41, 31, 1.0, 0.0, 20.0);
  const TestView t = small_view(kViews[0]);
  prepare_drawing(t, 0);
  draw_work_surface();
  command_line_options.batch = 1;
  stamp_disc(20, 15, 5, 4.0f, 0);
  fill_surface_rect(gdi_resources.offscreen, SurfaceRect{0, 0, 4, 4}, 0x123456);
  const std::vector<uint32_t> marked = gdi_resources.offscreen.pixels;
  dirty_rectangle = DirtyRectangle{10, 200, 10, 200};
  EXPECT_EQ(redraw_dirty_region(gdi_resources.offscreen, 0), 0);
  draw_work_surface();
  draw_work_block();
  view_state.redraw = 1;
  paint_view();
  EXPECT_EQ(gdi_resources.offscreen.pixels, marked);
  EXPECT_EQ(view_state.redraw, 1);
}
