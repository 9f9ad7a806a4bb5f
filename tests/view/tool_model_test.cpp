// The drawn tool: its ring levels against the tool's profile worked out by
// hand from the table values, the counts the level structure promises, the
// degenerate tools that must not produce NaN, the drawing's image box and
// the animation that restores the image under the old tool.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "cutting/profile_test_tools.h"
#include "support/png_image.h"
#include "view/projection.h"
#include "view/resources.h"
#include "view/tool_model.h"
#include "view_fixture.h"

namespace {

using profile_tools::oracle;

class ToolModel : public profile_tools::ToolTableFixture {
 protected:
  void SetUp() override {
    ToolTableFixture::SetUp();
    reset_view_state();
    alloc_tool_model();
  }
  void TearDown() override {
    free_tool_model();
    reset_view_state();
    ToolTableFixture::TearDown();
  }
  const ToolDisplayModel& build(int n) {
    select(n);
    build_tool_display_profile(tool_table.arbor[static_cast<std::size_t>(n)]);
    return tool_display_model;
  }
};

double level_r(const ToolDisplayModel& m, int32_t i) { return m.radius[static_cast<std::size_t>(i)]; }
double level_z(const ToolDisplayModel& m, int32_t i) { return m.height[static_cast<std::size_t>(i)]; }

std::string levels_text(const ToolDisplayModel& m) {
  std::string s;
  for (int32_t i = 0; i < m.level_count; ++i)
    s += "(" + std::to_string(level_r(m, i)) + ", " + std::to_string(level_z(m, i)) + ") ";
  return s;
}

// Every level where the outline steps outward lies on the tool's underside,
// and no level lies below it: the rings trace the profile bands.
TEST_F(ToolModel, outward_levels_lie_on_the_profile_of_every_tool_kind) {
  // flat, ball, bull, taper ball, pointed cutter with a tip flat, oval,
  // concave corner, flat with holder, neck-taper shanks with ARBOR2 and
  // ARBOR3 holders, the same shanks without holders, small holder tools.
  for (int n : {1, 2, 3, 4, 5, 6, 8, 9, 10, 11, 12, 13, 15, 16}) {
    const ToolDisplayModel& m = build(n);
    SCOPED_TRACE(testing::Message() << "tool " << n << ": " << levels_text(m));
    ASSERT_GE(m.level_count, 3);
    ASSERT_LE(m.level_count, kToolModelLevels);
    EXPECT_EQ(level_r(m, 0), 0.0);
    for (int32_t i = 0; i < m.level_count; ++i) {
      const double r = level_r(m, i), z = level_z(m, i);
      ASSERT_TRUE(std::isfinite(r) && std::isfinite(z)) << "level " << i;
      // Tool 16's neck (1 mm) ends below its ball's equator (2 mm): its
      // blade top goes down to the neck.
      if (n != 16) {
        EXPECT_GE(z, oracle(n, r) - 1e-6) << "level " << i << " lies inside the tool";
      }
      if (i > 0 && r > level_r(m, i - 1) + 1e-9) {
        EXPECT_NEAR(z, oracle(n, r), 1e-4) << "level " << i;
      }
    }
    // The widest ring is the tool's outer radius (shank or holder).
    double widest = 0;
    for (int32_t i = 0; i < m.level_count; ++i) widest = std::max(widest, level_r(m, i));
    const double outer = tool_table.arbor[static_cast<std::size_t>(n)].defined ? current_tool.outer_radius
                                                                                 : current_tool.shank_radius;
    // Tool 10's first holder step is widened in the cutting model.
    if (n != 10) {
      EXPECT_NEAR(widest, outer, 1e-6);
    }
  }
}

TEST_F(ToolModel, ring_points_are_ten_degrees_apart_on_each_level) {
  const ToolDisplayModel& m = build(3);
  for (int32_t i = 0; i < m.level_count; ++i) {
    for (int32_t k = 0; k < kToolRingPoints; ++k) {
      const std::size_t j = static_cast<std::size_t>(i * kToolRingPoints + k);
      const double a = k * 10.0 * std::numbers::pi / 180.0;
      EXPECT_NEAR(m.ring_x[j], level_r(m, i) * std::cos(a), 1e-12);
      EXPECT_NEAR(m.ring_y[j], level_r(m, i) * std::sin(a), 1e-12);
    }
  }
}

TEST_F(ToolModel, level_structure_of_flat_corner_and_top_levels) {
  // A flat end mill without corner: tip, bottom edge, effective length; no
  // length record and no holder: the top ring six radii above the tip.
  {
    const ToolDisplayModel& m = build(1);
    EXPECT_EQ(m.cutting_levels, 3);
    EXPECT_EQ(level_r(m, 1), 5.0);
    EXPECT_EQ(level_z(m, 1), 0.0);
    EXPECT_EQ(level_z(m, 2), 30.0);
    EXPECT_EQ(level_z(m, m.level_count - 1), 6 * level_r(m, m.level_count - 1));
    EXPECT_EQ(m.holder_base, m.level_count - 1);
  }
  // A corner arc adds 5 to 10 levels, one more for a concave corner; at
  // pitch 1 the span of 2 mm gives the minimum, at 0.1 the maximum.
  struct Case {
    int tool;
    double pitch;
    int32_t arc_levels;
  };
  for (const Case& c : {Case{3, 1.0, 5}, Case{3, 0.1, 10}, Case{3, 0.4, 5}, Case{3, 0.25, 8}, Case{8, 1.0, 6},
                        Case{8, 0.1, 11}, Case{3, 0.0, 10}}) {
    SCOPED_TRACE(testing::Message() << "tool " << c.tool << " pitch " << c.pitch);
    work_grid.pitch = c.pitch;
    const ToolDisplayModel& m = build(c.tool);
    // tip, bottom edge, the arc, the effective length
    EXPECT_EQ(m.cutting_levels, 3 + c.arc_levels);
  }
  // With a holder the base level sits at the overhang and the holder's
  // rings follow it.
  work_grid.pitch = 1.0;
  const ToolDisplayModel& m = build(9);
  EXPECT_EQ(level_z(m, m.holder_base), 40.0);
  EXPECT_EQ(level_r(m, m.holder_base), 5.0);
  EXPECT_EQ(m.level_count - m.holder_base, 5);  // base, then two cylindrical steps of two levels
}

// Tools whose fields would divide by zero or take the root of a negative
// number: every level stays finite and within the arrays.
TEST_F(ToolModel, degenerate_tools_give_finite_levels) {
  const char* const table =
      "MAGAZINE 1\nRADIUS 20, 0, 5\n"          // radius mill without corner
      "MAGAZINE 2\nRADIUS 20, 3, 5\n"
      "MAGAZINE 3\nOVAL 10, 3, 0, 20\n"        // an ellipse of no width
      "MAGAZINE 4\nVERTICAL 10, 2, 20\n"
      "MAGAZINE 5\nFLAT 6, 20\nLENGTH2 50, 20, 10, 0\n"  // a shank of no diameter
      "MAGAZINE 6\nBALL 0, 10\n"               // no radius at all
      "MAGAZINE 7\nDRILL 8, 118, 30\n"
      "MAGAZINE 8\nOVALR 10, 3, 8, 0, 20\n"
      "MAGAZINE 9\nFLAT 6, 20\nLENGTH3 50, 25, 8, 0, 0, 0\nARBOR3 0, 20, 1, 0, 30, 0, 0\n";
  table_file_state.tool_table.path = dir_.write("degenerate.ttl", table);
  ASSERT_EQ(read_tool_table(), 1);
  for (double pitch : {1.0, 0.0, 1e-300}) {
    work_grid.pitch = pitch;
    for (int n = 1; n <= 9; ++n) {
      const ToolDisplayModel& m = build(n);
      SCOPED_TRACE(testing::Message() << "tool " << n << " pitch " << pitch << ": " << levels_text(m));
      ASSERT_GE(m.level_count, 2);
      ASSERT_LE(m.level_count, kToolModelLevels);
      for (int32_t i = 0; i < m.level_count * kToolRingPoints; ++i) {
        ASSERT_TRUE(std::isfinite(m.ring_x[static_cast<std::size_t>(i)]));
        ASSERT_TRUE(std::isfinite(m.ring_y[static_cast<std::size_t>(i)]));
      }
      for (int32_t i = 0; i < m.level_count; ++i) ASSERT_TRUE(std::isfinite(level_z(m, i)));
      EXPECT_LE(m.cutting_levels, m.level_count);
      EXPECT_LE(m.holder_base, m.level_count - 1);
    }
  }
  // The radius mill's ring of the oval sits at its height A, the tip too.
  work_grid.pitch = 1.0;
  const ToolDisplayModel& m = build(2);
  EXPECT_EQ(level_z(m, 0), 5.0);
  EXPECT_EQ(level_r(m, 1), current_tool.cutter.e_width);
}

TEST_F(ToolModel, nothing_is_built_or_drawn_without_the_arrays) {
  free_tool_model();
  build(1);
  EXPECT_EQ(tool_display_model.level_count, 0);
  project_tool_model(Vec3{});
  Surface s;
  resize_surface(s, 50, 50, 0xFFFFFF);
  draw_tool(s);
  for (uint32_t p : s.pixels) ASSERT_EQ(p, 0xFFFFFFu);
}

// The drawing: the pixels drawn lie in the tool image box, and the box is
// as tight as the drawn pixels (the ring points are drawn points).
class ToolDrawing : public ToolModel {
 protected:
  void SetUp() override {
    ToolModel::SetUp();
    make_test_grid(61, 51, 1.0, -20.0, 0.0, true, kWorkDefined);
    create_gdi_resources();
    set_view_rectangle(0, 0, 320, 240);
    set_view_clip(SurfaceRect{0, 0, 320, 240});
    ASSERT_EQ(resize_offscreen_image(320, 240), 1);
  }
  void view_at(float azimuth, float elevation, double scale) {
    TestView t;
    t.azimuth = azimuth;
    t.elevation = elevation;
    t.scale = scale;
    t.centre = Vec3{30, 25, 0};
    t.right = 320;
    t.bottom = 240;
    set_test_view(t);
  }
};

struct PixelBox {
  int32_t min_x = 1 << 30, min_y = 1 << 30, max_x = -(1 << 30), max_y = -(1 << 30);
  int64_t count = 0;
};

int64_t colour_count(const Surface& s, uint32_t colour) {
  int64_t n = 0;
  for (uint32_t p : s.pixels) n += p == colour ? 1 : 0;
  return n;
}

PixelBox box_of_pixels_not(const Surface& s, uint32_t background) {
  PixelBox b;
  for (int32_t y = 0; y < s.height; ++y) {
    for (int32_t x = 0; x < s.width; ++x) {
      if (s.pixels[static_cast<std::size_t>(y) * s.width + x] == background) continue;
      b.min_x = std::min(b.min_x, x), b.max_x = std::max(b.max_x, x);
      b.min_y = std::min(b.min_y, y), b.max_y = std::max(b.max_y, y);
      ++b.count;
    }
  }
  return b;
}

TEST_F(ToolDrawing, drawn_pixels_fill_the_tool_image_box) {
  for (int tool : {3, 9, 11}) {
    for (float elevation : {45.0f, 0.0f, 90.0f}) {
      SCOPED_TRACE(testing::Message() << "tool " << tool << " elevation " << elevation);
      view_at(315.0f, elevation, 1.5);
      build(tool);
      Surface s;
      resize_surface(s, 320, 240, 0xFFFFFF);
      project_tool_model(Vec3{30, 25, -60});
      draw_tool(s);
      const PixelBox drawn = box_of_pixels_not(s, 0xFFFFFF);
      const DirtyRectangle& b = work_drawing.tool_image_box;
      ASSERT_GT(drawn.count, 0);
      EXPECT_GE(drawn.min_x, b.min_x);
      EXPECT_LE(drawn.max_x, b.max_x);
      EXPECT_GE(drawn.min_y, b.min_y);
      EXPECT_LE(drawn.max_y, b.max_y);
      // Tight within the pixel a line leaves out at its end.
      EXPECT_LE(drawn.min_x - b.min_x, 1);
      EXPECT_LE(b.max_x - drawn.max_x, 1);
      if (elevation == 0.0f) {
        // In the plan view the box is a square about the tip.
        EXPECT_EQ(b.max_x - b.min_x, b.max_y - b.min_y);
        int16_t cx = 0, cy = 0;
        project_point_short(30, 25, -60, cx, cy);
        EXPECT_EQ(b.min_x + b.max_x, 2 * cx);
        EXPECT_EQ(b.min_y + b.max_y, 2 * cy);
      }
      EXPECT_NE(colour_count(s, gdi_resources.tool_top_pen.color), 0);
      // In the plan view a holder's base ring covers the side ring.
      if (tool == 3 || elevation != 0.0f) {
        EXPECT_NE(colour_count(s, gdi_resources.tool_side_pen.color), 0);
      }
      if (tool != 3) {
        EXPECT_NE(colour_count(s, gdi_resources.arbor_pen.color), 0);
      }
      if (tool == 11 && elevation == 45.0f) {
        write_png_image(testing::TempDir() + "toolpath_tool_model_11.png", s.width, s.height, s.pixels);
      }
    }
  }
}

// An attachment above the holder: two square boxes stacked from the top
// level, their corners where the unwidened half widths project, inside the
// tool image box.
TEST_F(ToolDrawing, attachment_boxes_stand_on_the_top_level) {
  machine_settings.attachment_count = 1;
  machine_settings.initial_attachment = 1;
  AttachmentRecord& a = machine_settings.attachments[1];
  a.defined = 1;
  a.steps = 2;
  a.width[0] = 80, a.height[0] = 20;
  a.width[1] = 60, a.height[1] = 30;
  for (float elevation : {45.0f, 0.0f}) {
    SCOPED_TRACE(testing::Message() << "elevation " << elevation);
    view_at(315.0f, elevation, 1.0);
    const ToolDisplayModel& m = build(9);
    ASSERT_EQ(current_tool.attachment.defined, 1);
    const Vec3 p{30, 25, -60};
    project_tool_model(p);
    ASSERT_EQ(m.attachment_steps, 2);
    const double top = p.z + level_z(m, m.level_count - 1);
    struct Corner {
      int step, index;
      double x, y, z;
    };
    const Corner corners[] = {{0, 0, -40, -40, top},      {0, 2, 40, 40, top},         {0, 5, 40, -40, top + 20},
                              {1, 0, -30, -30, top + 20}, {1, 6, 30, 30, top + 50}};
    for (const Corner& c : corners) {
      int32_t sx = 0, sy = 0;
      project_point_int(p.x + c.x, p.y + c.y, c.z, sx, sy);
      const ScreenPoint32& got = m.attachment_boxes[static_cast<std::size_t>(c.step * 8 + c.index)];
      EXPECT_EQ(got.x, sx) << c.step << "/" << c.index;
      EXPECT_EQ(got.y, sy) << c.step << "/" << c.index;
    }
    Surface s;
    resize_surface(s, 320, 240, 0xFFFFFF);
    draw_tool(s);
    EXPECT_GT(colour_count(s, gdi_resources.attachment_pen.color), 100);
    const PixelBox drawn = box_of_pixels_not(s, 0xFFFFFF);
    const DirtyRectangle& b = work_drawing.tool_image_box;
    EXPECT_GE(drawn.min_x, b.min_x);
    EXPECT_LE(drawn.max_x, b.max_x);
    EXPECT_GE(drawn.min_y, b.min_y);
    EXPECT_LE(drawn.max_y, b.max_y);
    write_png_image(testing::TempDir() + "toolpath_attachment_" + std::to_string(static_cast<int>(elevation)) + ".png",
                    s.width, s.height, s.pixels);
  }
}

// The animation: the image under the old tool comes back from the
// off-screen image, the new tool is drawn, and only the union of the two
// boxes is flushed.
TEST_F(ToolDrawing, animation_restores_the_old_tool_and_flushes_the_union) {
  view_at(315.0f, 45.0f, 3.0);
  build(3);
  // An off-screen image with a pattern no tool pen has.
  Surface& image = gdi_resources.offscreen;
  for (int32_t y = 0; y < image.height; ++y)
    for (int32_t x = 0; x < image.width; ++x)
      image.pixels[static_cast<std::size_t>(y) * image.width + x] = surface_rgb(x & 0xFF, y & 0xFF, 7);
  Surface window = image;
  const std::vector<SurfaceRect>& flushed = headless_ui().flushed;

  redraw_tool(window, image, Vec3{20, 20, -5});
  const DirtyRectangle first = work_drawing.tool_image_box;
  ASSERT_EQ(flushed.size(), 1u);
  redraw_tool(window, image, Vec3{40, 30, -5});
  const DirtyRectangle second = work_drawing.tool_image_box;
  ASSERT_EQ(flushed.size(), 2u);
  EXPECT_EQ(flushed[1].left, std::min(first.min_x, second.min_x));
  EXPECT_EQ(flushed[1].top, std::min(first.min_y, second.min_y));
  EXPECT_EQ(flushed[1].right, std::max(first.max_x, second.max_x) + 1);
  EXPECT_EQ(flushed[1].bottom, std::max(first.max_y, second.max_y) + 1);
  // Outside the new tool's box the window is the off-screen image again.
  int64_t differing_outside = 0, differing_inside = 0;
  for (int32_t y = 0; y < window.height; ++y) {
    for (int32_t x = 0; x < window.width; ++x) {
      const std::size_t i = static_cast<std::size_t>(y) * window.width + x;
      const bool inside = x >= second.min_x && x <= second.max_x && y >= second.min_y && y <= second.max_y;
      if (window.pixels[i] != image.pixels[i]) ++(inside ? differing_inside : differing_outside);
    }
  }
  EXPECT_EQ(differing_outside, 0);
  EXPECT_GT(differing_inside, 0);
  // The partial redraw's area merged into the box is restored too.
  fill_surface_rect(window, SurfaceRect{0, 0, 10, 10}, 0x123456);
  grow_dirty_rectangle(work_drawing.tool_image_box, 0, 0);
  redraw_tool(window, image, Vec3{40, 30, -5});
  EXPECT_EQ(surface_pixel(window, 5, 5), surface_pixel(image, 5, 5));
}

// The tool drawn at `p` over `image` as draw_tool draws it, the drawing's
// state left as it was.
Surface exact_tool_frame(const Surface& image, const Vec3& p) {
  const ToolDisplayModel saved = tool_display_model;
  const DirtyRectangle box = work_drawing.tool_image_box;
  Surface s = image;
  project_tool_model(p);
  draw_tool(s);
  tool_display_model = saved;
  work_drawing.tool_image_box = box;
  return s;
}

// A tool moving step by step, by about a pixel on the screen or across the
// window's edge, is drawn at every step as draw_tool draws it over the
// off-screen image: nothing of an earlier step stays behind.
TEST_F(ToolDrawing, a_moving_tool_is_drawn_exactly_at_every_step) {
  struct Case {
    const char* name;
    int tool;
    double scale;
    Vec3 start, step;
  };
  const Case cases[] = {
      {"small steps", 3, 3.0, {12, 15, -5}, {0.3, 0.15, 0.03}},
      {"small steps, another tool", 9, 1.2, {12, 15, -5}, {0.75, 0.375, 0.03}},
      {"across the window's edge", 3, 3.0, {-40, 20, -5}, {0.5, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    view_at(315.0f, 45.0f, c.scale);
    build(c.tool);
    Surface& image = gdi_resources.offscreen;
    for (int32_t y = 0; y < image.height; ++y)
      for (int32_t x = 0; x < image.width; ++x)
        image.pixels[static_cast<std::size_t>(y) * image.width + x] = surface_rgb(x & 0xFF, y & 0xFF, 7);
    Surface window = image;
    work_drawing.tool_image_box = DirtyRectangle{};
    for (int i = 0; i < 80; ++i) {
      const Vec3 p{c.start.x + c.step.x * i, c.start.y + c.step.y * i, c.start.z + c.step.z * i};
      redraw_tool(window, image, p);
      ASSERT_EQ(window.pixels, exact_tool_frame(image, p).pixels) << "step " << i;
    }
  }
}

// At an extreme zoom the screen positions lie far outside every range the
// window has: the box and the copies stay within int32 (the sanitizer
// build checks every conversion and sum).
TEST_F(ToolDrawing, extreme_zoom_stays_within_range) {
  machine_settings.attachment_count = 1;
  machine_settings.initial_attachment = 1;
  AttachmentRecord& a = machine_settings.attachments[1];
  a.defined = 1;
  a.steps = 1;
  a.width[0] = 80, a.height[0] = 20;
  Surface window = gdi_resources.offscreen;
  for (float elevation : {45.0f, 0.0f}) {
    for (double scale : {1e7, 1e12}) {
      view_at(315.0f, elevation, scale);
      build(9);
      redraw_tool(window, gdi_resources.offscreen, Vec3{30, 25, -60});
      redraw_tool(window, gdi_resources.offscreen, Vec3{31, 25, -60});
      const DirtyRectangle& b = work_drawing.tool_image_box;
      EXPECT_LE(b.max_x, 1 << 25);
      EXPECT_GE(b.min_x, -(1 << 25));
    }
  }
}

TEST_F(ToolDrawing, without_a_current_tool_nothing_is_drawn) {
  view_at(315.0f, 45.0f, 3.0);
  build(3);
  current_tool.cutter.defined = 0;
  Surface window;
  resize_surface(window, 320, 240, 0xFFFFFF);
  redraw_tool(window, gdi_resources.offscreen, Vec3{20, 20, -5});
  EXPECT_EQ(colour_count(window, 0xFFFFFF), 320 * 240);
}

TEST_F(ToolDrawing, batch_mode_draws_nothing) {
  view_at(315.0f, 45.0f, 3.0);
  build(3);
  command_line_options.batch = 1;
  Surface window;
  resize_surface(window, 320, 240, 0xFFFFFF);
  project_tool_model(Vec3{20, 20, -5});
  draw_tool(window);
  EXPECT_EQ(colour_count(window, 0xFFFFFF), 320 * 240);
  command_line_options.batch = 0;
}

}  // namespace
