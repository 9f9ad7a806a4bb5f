// The hand-tool and paint strokes against a direct per-cell reference: one
// call over a jump against one call per interpolated cell, the weld's disc
// against a brute-force count, the clipped squares of the paper and the
// brush, the grinder's levelling cases, the stroke ends and the full list,
// the dirty rectangle against the projection and the partial redraw
// against a full drawing, and the guards of a grid that changed under the
// last cell and of widths, amounts and pens beyond their range.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <set>
#include <utility>
#include <vector>

#include "drawing_fixture.h"
#include "nc/state.h"
#include "platform/sound.h"
#include "view/hand_strokes.h"
#include "view/picking.h"

namespace {

// What the strokes asked of the layers above.
struct Above {
  int32_t cutting_state = 0;
  std::vector<int32_t> states;  // every state set, in order
  int measured_panels = 0;
  int limits_panels = 0;
  int item_enabled = 0;
};
Above above;

// Cells for the lookup in views where the cursor position is not the
// point: the test names the cell, the lookup returns it.
int32_t forced_column = -1, forced_row = 0;

class StrokeTest : public DrawingTest {
 protected:
  void SetUp() override {
    DrawingTest::SetUp();
    modal_state = ModalState{};
    above = Above{};
    hand_stroke_hooks.set_cutting_state = [](int32_t s) {
      above.cutting_state = s;
      above.states.push_back(s);
    };
    hand_stroke_hooks.draw_measured_point_panel = [] { ++above.measured_panels; };
    hand_stroke_hooks.draw_work_limits_panel = [] { ++above.limits_panels; };
    hand_stroke_hooks.enable_paint_all_item = [] { ++above.item_enabled; };
    drawing_hooks.cutting_state = [] { return above.cutting_state; };
    alloc_traced_points();
    plan_view(false);
  }
  void TearDown() override {
    modal_state = ModalState{};
    measured_data.cell_lookup_for_test = nullptr;
    DrawingTest::TearDown();
  }
  // A 41 x 31 work at pitch 1 seen from above at 8 pixels per mm, every
  // grid point projected; flat at Z -2 or the uneven test surface.
  static void plan_view(bool uneven) {
    make_test_grid(41, 31, 1.0, -20.0, -2.0, !uneven, kWorkCut, 50.0, 60.0);
    clear_attributes();
    TestView t;
    t.azimuth = 0, t.elevation = 0, t.scale = 8.0;
    t.centre = Vec3{20, 15, -10};
    prepare_drawing(t, 0);
    draw_work_surface();
  }
  // A grid made again keeps its arrays: the bytes of the test before go.
  static void clear_attributes() {
    for (int64_t k = 0; k < work_grid.point_count; ++k) work_grid.current_attributes[k] = 0;
  }
  static std::pair<int32_t, int32_t> screen_of(int32_t i, int32_t j) {
    const int64_t k = point_index(work_grid, i, j);
    return {work_grid.screen_x[k], work_grid.screen_y[k]};
  }
  static int32_t paint_at(int32_t i, int32_t j, int32_t paint, int32_t peel_started, float width) {
    const auto [x, y] = screen_of(i, j);
    return apply_paint_stroke(x, y, paint, peel_started, width);
  }
  static int32_t tool_at(int32_t i, int32_t j, int32_t kind, float amount, float width) {
    const auto [x, y] = screen_of(i, j);
    return apply_hand_tool_stroke(x, y, kind, amount, width);
  }
  static float height(int32_t i, int32_t j) { return work_grid.current_heights[point_index(work_grid, i, j)]; }
  static uint8_t attribute(int32_t i, int32_t j) { return work_grid.current_attributes[point_index(work_grid, i, j)]; }
  static std::vector<float> heights() {
    return {work_grid.current_heights.begin(), work_grid.current_heights.begin() + work_grid.point_count};
  }
  static std::vector<uint8_t> attributes() {
    return {work_grid.current_attributes.begin(), work_grid.current_attributes.begin() + work_grid.point_count};
  }
  // The cells of a jump by the interpolation rule, written out: s = the
  // rounded length (at least 1), step i at trunc(i * d / s + start + 0.1),
  // the last step on the end cell.
  static std::vector<std::pair<int32_t, int32_t>> jump_cells(int32_t px, int32_t py, int32_t cx, int32_t cy) {
    const double length = std::hypot(cx - px, cy - py);
    const int64_t s = std::max<int64_t>(1, static_cast<int64_t>(length + 0.5));
    std::vector<std::pair<int32_t, int32_t>> cells;
    for (int64_t i = 1; i < s; ++i) {
      cells.emplace_back(static_cast<int32_t>(std::floor(double(i) * (cx - px) / double(s) + px + 0.1)),
                         static_cast<int32_t>(std::floor(double(i) * (cy - py) / double(s) + py + 0.1)));
    }
    cells.emplace_back(cx, cy);
    return cells;
  }
};

// ---------------------------------------------------------------------------
// Interpolation.

TEST_F(StrokeTest, one_call_over_a_jump_equals_one_call_per_interpolated_cell) {
  struct Case {
    const char* name;
    bool paint;  // else the grinder (the one hand tool that follows the mouse)
    bool uneven;
    int32_t px, py, cx, cy;
    float width;
  };
  const Case cases[] = {
      {"paint along a row", true, true, 5, 5, 17, 5, 3.0f},
      {"paint on a slant, clipped at the edge", true, true, 2, 3, 14, 0, 3.0f},
      {"paint one point wide", true, true, 30, 25, 20, 10, 1.0f},
      {"grinder on a slant", false, false, 6, 6, 16, 13, 3.0f},
      {"grinder backwards", false, false, 35, 20, 24, 25, 5.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto stroke = [&](bool per_cell) {
      plan_view(c.uneven);
      clear_traced_points();
      ini_settings.hand_tools.grinder_level = kGrinderLevelUnset;
      auto call = [&](int32_t i, int32_t j) {
        return c.paint ? paint_at(i, j, 1, 0, c.width) : tool_at(i, j, kHandToolGrinder, -1.0f, c.width);
      };
      EXPECT_EQ(call(c.px, c.py), kStrokeRecorded);
      if (!per_cell) {
        EXPECT_EQ(call(c.cx, c.cy), kStrokeRecorded);
        return;
      }
      std::pair<int32_t, int32_t> last{c.px, c.py};
      for (const auto& cell : jump_cells(c.px, c.py, c.cx, c.cy)) {
        // A step on the cell before it repeats it: the hand tool's own
        // call there would do nothing, the paint the same thing again.
        if (cell != last) call(cell.first, cell.second);
        last = cell;
      }
    };
    stroke(false);
    const std::vector<float> h = heights();
    const std::vector<uint8_t> a = attributes();
    const std::vector<uint32_t> image = gdi_resources.offscreen.pixels;
    EXPECT_EQ(traced_points.count, 2) << "the jump records one point";
    stroke(true);
    EXPECT_GT(traced_points.count, 2);
    EXPECT_TRUE(h == heights());
    EXPECT_TRUE(a == attributes());
    EXPECT_EQ(first_difference(image, gdi_resources.offscreen.pixels, gdi_resources.offscreen.width), "");
  }
}

TEST_F(StrokeTest, a_paint_jump_marks_the_squares_of_the_interpolated_cells) {
  // The direct reference: the mark set on every point of each step's
  // square clipped to the grid, nothing else touched.
  const int32_t m = 2;  // a 5 mm brush at pitch 1
  std::vector<uint8_t> want = attributes();
  std::vector<std::pair<int32_t, int32_t>> cells = {{3, 28}};
  for (const auto& c : jump_cells(3, 28, 39, 1)) cells.push_back(c);
  for (const auto& [x, y] : cells) {
    for (int32_t i = std::max(x - m, 0); i <= std::min(x + m, 40); ++i)
      for (int32_t j = std::max(y - m, 0); j <= std::min(y + m, 30); ++j) want[point_index(work_grid, i, j)] |= 1;
  }
  const std::vector<float> h = heights();
  ASSERT_EQ(paint_at(3, 28, 1, 0, 5.0f), kStrokeRecorded);
  ASSERT_EQ(paint_at(39, 1, 1, 0, 5.0f), kStrokeRecorded);
  EXPECT_TRUE(attributes() == want);
  EXPECT_TRUE(heights() == h);
  EXPECT_EQ(work_grid.mark_state, kMarkSome);
  EXPECT_EQ(above.measured_panels, 2);
  // The recorded points: the two cells in program coordinates, joined.
  const TracedPoint& p = traced_points.points[1];
  EXPECT_EQ(p.x, 39.0f + 50.0f);
  EXPECT_EQ(p.y, 1.0f + 60.0f);
  EXPECT_EQ(p.z, -2.0f);
  EXPECT_EQ(p.joined, 1);
}

// ---------------------------------------------------------------------------
// The squares and the disc.

TEST_F(StrokeTest, the_weld_raises_exactly_the_disc_of_half_its_width_with_its_pen) {
  struct Case {
    float width;
    int32_t pen;
    uint8_t code;
    int32_t x, y;
  };
  const Case cases[] = {
      {5.0f, 0, 0, 20, 15}, {3.0f, 3, 6, 10, 10}, {7.5f, 7, 14, 30, 8}, {5.0f, 8, 0, 0, 0}, {4.0f, -1, 0, 40, 30},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "width " << c.width << " pen " << c.pen);
    plan_view(true);
    clear_traced_points();
    // Every point marked and cut-directed first: a weld clears all that.
    for (int64_t k = 0; k < work_grid.point_count; ++k) work_grid.current_attributes[k] = 0x31;
    ini_settings.hand_tools.welding_pen = c.pen;
    const std::vector<float> before = heights();
    const float a = 0.5f;
    above = Above{};
    ASSERT_EQ(tool_at(c.x, c.y, kHandToolWeld, a, c.width), kStrokeRecorded);
    int64_t inside = 0, changed = 0;
    for (int32_t j = 0; j < 31; ++j) {
      for (int32_t i = 0; i < 41; ++i) {
        const int64_t k = point_index(work_grid, i, j);
        const bool in_disc = (double(i - c.x) * (i - c.x) + double(j - c.y) * (j - c.y)) <= c.width * c.width / 4.0;
        inside += in_disc;
        if (work_grid.current_heights[k] != before[k]) {
          ++changed;
          EXPECT_TRUE(in_disc) << i << "," << j;
          EXPECT_EQ(work_grid.current_heights[k], before[k] + a);
          EXPECT_EQ(work_grid.current_attributes[k], c.code);
        } else {
          EXPECT_FALSE(in_disc) << i << "," << j;
          EXPECT_EQ(work_grid.current_attributes[k], 0x31);
        }
      }
    }
    EXPECT_EQ(changed, inside);
    // Drawn in the alarm colour during the call, reset to 0 after it.
    EXPECT_EQ(above.states, (std::vector<int32_t>{0, 4, 0}));
    EXPECT_GE(above.limits_panels, 1);
    EXPECT_EQ(above.item_enabled, 1);
    EXPECT_EQ(traced_points.points[0].z, height(c.x, c.y));  // the raised height, Z origin 0
  }
}

TEST_F(StrokeTest, the_paper_lowers_its_square_clipped_at_the_edges_and_a_thin_brush_one_point) {
  struct Case {
    const char* name;
    bool paint;
    float width;
    int32_t x, y;
    int64_t points;
  };
  const Case cases[] = {
      {"paper inside", false, 5.0f, 20, 15, 25},  // m = 2
      {"paper at a corner", false, 5.0f, 0, 0, 9},
      {"paper at the far edge", false, 7.0f, 40, 15, 4 * 7},
      {"paper just below two pitches", false, 1.99f, 20, 15, 1},
      {"brush below twice the pitch", true, 1.9f, 12, 12, 1},
      {"brush of two pitches", true, 2.0f, 12, 12, 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    plan_view(false);
    clear_traced_points();
    const std::vector<float> h = heights();
    const std::vector<uint8_t> a = attributes();
    const int32_t rc = c.paint ? paint_at(c.x, c.y, 1, 0, c.width) : tool_at(c.x, c.y, kHandToolPaper, -0.1f, c.width);
    ASSERT_EQ(rc, kStrokeRecorded);
    int64_t touched = 0;
    for (int64_t k = 0; k < work_grid.point_count; ++k) {
      if (c.paint) {
        touched += work_grid.current_attributes[k] != a[k];
      } else if (work_grid.current_heights[k] != h[k]) {
        ++touched;
        EXPECT_EQ(work_grid.current_heights[k], h[k] - 0.1f);
      }
    }
    EXPECT_EQ(touched, c.points);
  }
}

TEST_F(StrokeTest, the_grinder_grinds_its_first_square_then_levels_what_stands_within_one_depth) {
  // The first call lowers its square by the depth; its first point (the
  // lowest column and row) fixes the level. The rest of the work is then
  // set `above` the level and the stroke goes on over it.
  struct Case {
    const char* name;
    float above;
    bool levelled;
  };
  const Case cases[] = {
      {"half a depth above: levelled", 0.5f, true},
      {"just one depth above: levelled", 1.0f, true},
      {"one and a half above: stays", 1.5f, false},
      {"below the level: stays", -0.5f, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    plan_view(false);
    clear_traced_points();
    ini_settings.hand_tools.grinder_level = kGrinderLevelUnset;
    modal_state.program_origin = Vec3{0, 0, -3};
    ASSERT_EQ(tool_at(10, 10, kHandToolGrinder, -1.0f, 3.0f), kStrokeRecorded);
    const float level = ini_settings.hand_tools.grinder_level;
    EXPECT_EQ(level, -3.0f);
    for (int32_t i = 9; i <= 11; ++i)
      for (int32_t j = 9; j <= 11; ++j) EXPECT_EQ(height(i, j), -3.0f);
    EXPECT_EQ(height(12, 10), -2.0f);
    for (int64_t k = 0; k < work_grid.point_count; ++k) {
      if (work_grid.current_heights[k] != level) work_grid.current_heights[k] = level + c.above;
    }
    const int32_t rc = tool_at(14, 10, kHandToolGrinder, -1.0f, 3.0f);
    for (int32_t i = 12; i <= 15; ++i) {
      for (int32_t j = 9; j <= 11; ++j) EXPECT_EQ(height(i, j), c.levelled ? level : level + c.above) << i << "," << j;
    }
    EXPECT_EQ(height(16, 10), level + c.above);
    EXPECT_EQ(height(14, 12), level + c.above);
    // A levelled stroke records its point at the level; a stroke that
    // skipped every step records nothing but keeps the cell as its last.
    EXPECT_EQ(rc, c.levelled ? kStrokeRecorded : kStrokeNotRecorded);
    EXPECT_EQ(traced_points.count, c.levelled ? 2 : 1);
    if (c.levelled) {
      EXPECT_EQ(traced_points.points[1].z, level + 3.0f);
    }
    int32_t lx = -1, ly = -1;
    EXPECT_EQ(traced_last_cell(lx, ly), 1);
    EXPECT_EQ(lx, 14);
  }
}

// ---------------------------------------------------------------------------
// Where a stroke stops.

TEST_F(StrokeTest, a_hand_tool_on_the_last_cell_does_nothing_and_the_cursor_off_the_work_ends_the_stroke) {
  ASSERT_EQ(tool_at(10, 10, kHandToolWeld, 0.5f, 3.0f), kStrokeRecorded);
  const std::vector<float> h = heights();
  EXPECT_EQ(tool_at(10, 10, kHandToolWeld, 0.5f, 3.0f), kStrokeSameCell);
  EXPECT_EQ(tool_at(10, 10, kHandToolPaper, -0.1f, 3.0f), kStrokeSameCell);
  EXPECT_TRUE(heights() == h);
  EXPECT_EQ(traced_points.count, 1);
  EXPECT_EQ(traced_points.points[0].joined, 1);
  // Outside the work, in the view's corner: the stroke ends on its last point.
  EXPECT_EQ(apply_hand_tool_stroke(790, 590, kHandToolWeld, 0.5f, 3.0f), kStrokeOffWork);
  EXPECT_EQ(traced_points.points[0].joined, 0);
  EXPECT_TRUE(heights() == h);
  // The paint alike, and the next paint call starts afresh from its cell.
  ASSERT_EQ(paint_at(20, 20, 1, 0, 1.0f), kStrokeRecorded);
  EXPECT_EQ(apply_paint_stroke(790, 590, 1, 0, 1.0f), kStrokeOffWork);
  EXPECT_EQ(traced_points.points[1].joined, 0);
  const std::vector<uint8_t> a = attributes();
  ASSERT_EQ(paint_at(30, 20, 1, 0, 1.0f), kStrokeRecorded);
  int64_t painted = 0;
  for (int64_t k = 0; k < work_grid.point_count; ++k) painted += work_grid.current_attributes[k] != a[k];
  EXPECT_EQ(painted, 1) << "no interpolation from a stroke that ended";
}

TEST_F(StrokeTest, a_peel_starts_with_its_sound_and_holds_off_while_the_cursor_goes_down) {
  ini_settings.sound = 1;
  for (int64_t k = 0; k < work_grid.point_count; ++k) work_grid.current_attributes[k] = kPointMark;
  work_grid.mark_state = kMarkWholeSurface;
  reset_headless_sound();
  ASSERT_EQ(paint_at(10, 10, 0, 0, 1.0f), kStrokePeelStarted);
  EXPECT_EQ(attribute(10, 10), kPointMark);
  EXPECT_EQ(traced_points.count, 0);
  ASSERT_EQ(headless_sound().played.size(), 1u);
  EXPECT_EQ(headless_sound().played[0].name, "hera1.wav");
  // Up the screen (to a higher row in the plan view): peeled there. The
  // list held no point yet, so the stroke does not reach back to the press.
  ASSERT_EQ(paint_at(10, 14, 0, 1, 1.0f), kStrokeRecorded);
  EXPECT_EQ(attribute(10, 14), 0);
  EXPECT_EQ(attribute(10, 12), kPointMark);
  EXPECT_EQ(work_grid.mark_state, kMarkSome);
  EXPECT_EQ(headless_sound().played.back().name, "hera2.wav");
  EXPECT_EQ(headless_sound().played.back().mode, kSoundLooped);
  // Down the screen: nothing peeled, the point recorded all the same.
  const std::vector<uint8_t> a = attributes();
  ASSERT_EQ(paint_at(10, 8, 0, 1, 1.0f), kStrokeRecorded);
  EXPECT_TRUE(attributes() == a);
  EXPECT_EQ(traced_points.count, 2);
  EXPECT_EQ(traced_points.points[1].y, 8.0f + 60.0f);
}

TEST_F(StrokeTest, the_point_after_a_full_list_empties_it_for_strokes_and_picks_alike) {
  struct Case {
    const char* name;
    int kind;  // 0 paint, 1 weld, 2 measuring pick
  };
  const Case cases[] = {{"paint", 0}, {"weld", 1}, {"pick", 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    plan_view(false);
    clear_traced_points();
    auto call = [&](int32_t i) {
      if (c.kind == 0) return paint_at(i, 5, 1, 0, 1.0f);
      if (c.kind == 1) return tool_at(i, 5, kHandToolWeld, 0.5f, 1.0f);
      const auto [x, y] = screen_of(i, 5);
      return pick_work_point(kPickMeasure, x, y, 1);
    };
    call(1);
    set_traced_last_cell(1, 5);
    traced_points.count = kMaxTracedPoints - 1;
    call(3);
    EXPECT_EQ(traced_points.count, kMaxTracedPoints);
    const std::vector<uint8_t> a = attributes();
    const std::vector<float> h = heights();
    call(5);
    EXPECT_EQ(traced_points.count, 0);
    int32_t lx = 0, ly = 0;
    EXPECT_EQ(traced_last_cell(lx, ly), 0);
    EXPECT_EQ(lx, -1);
    EXPECT_EQ(traced_points.points.size(), static_cast<std::size_t>(kMaxTracedPoints)) << "never resized";
    if (c.kind != 2) {
      EXPECT_FALSE(attributes() == a && heights() == h) << "the work changes; only the point is dropped";
    }
    call(7);
    EXPECT_EQ(traced_points.count, 1);
  }
}

TEST_F(StrokeTest, without_the_list_storage_a_stroke_or_a_pick_works_but_records_nothing) {
  reset_traced_points();
  EXPECT_EQ(paint_at(5, 5, 1, 0, 1.0f), kStrokeNotRecorded);
  EXPECT_EQ(attribute(5, 5), kPointMark);
  EXPECT_EQ(tool_at(9, 9, kHandToolWeld, 0.5f, 1.0f), kStrokeNotRecorded);
  EXPECT_EQ(traced_points.count, 0);
  // A measuring pick neither: the list is never grown by a call.
  const auto [x, y] = screen_of(20, 20);
  EXPECT_EQ(pick_work_point(kPickMeasure, x, y, 1), kPickRecorded);
  EXPECT_EQ(traced_points.count, 0);
  EXPECT_TRUE(traced_points.points.empty());
}

// ---------------------------------------------------------------------------
// What the view redraws.

TEST_F(StrokeTest, a_step_dirties_every_old_and_new_position_and_redraws_as_a_full_drawing) {
  struct Case {
    const char* name;
    int kind;  // 0 paint, else the hand tool kind
    float amount, width;
    int32_t step;  // the display step
    int32_t column, row;
  };
  // The grinder where the surface falls away from its square's first
  // point, so that the level it fixes is met by most of the square.
  const Case cases[] = {
      {"weld", kHandToolWeld, 2.0f, 6.0f, 2, 17, 12},
      {"paper", kHandToolPaper, -1.5f, 5.0f, 2, 17, 12},
      {"grinder", kHandToolGrinder, -3.0f, 4.0f, 3, 8, 12},
      {"paint", 0, 0.0f, 4.0f, 1, 17, 12},
      {"weld at full detail", kHandToolWeld, 3.0f, 7.0f, 1, 17, 12},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    make_test_grid(41, 31, 1.0, -20.0, -2.0, false);
    clear_attributes();
    TestView t;
    t.scale = 9.0;
    t.centre = Vec3{20, 15, -10};
    prepare_drawing(t, c.step);
    draw_work_surface();
    clear_traced_points();
    // Every point's place before the call, for the lattice points' old positions.
    const std::vector<int16_t> old_x(work_grid.screen_x.begin(), work_grid.screen_x.begin() + work_grid.point_count);
    const std::vector<int16_t> old_y(work_grid.screen_y.begin(), work_grid.screen_y.begin() + work_grid.point_count);
    const std::vector<float> h = heights();
    const std::vector<uint8_t> a = attributes();
    forced_column = c.column, forced_row = c.row;
    measured_data.cell_lookup_for_test = [](int32_t, int32_t, int32_t& column, int32_t& row) {
      column = forced_column;
      row = forced_row;
      return 1;
    };
    const int32_t rc = c.kind == 0 ? apply_paint_stroke(1, 1, 1, 0, c.width)
                                   : apply_hand_tool_stroke(1, 1, c.kind, c.amount, c.width);
    ASSERT_EQ(rc, kStrokeRecorded);
    const DirtyRectangle d = dirty_rectangle;
    auto inside = [&](int32_t x, int32_t y) { return d.min_x <= x && x <= d.max_x && d.min_y <= y && y <= d.max_y; };
    int64_t moved = 0;
    for (int32_t j = 0; j < 31; ++j) {
      for (int32_t i = 0; i < 41; ++i) {
        const int64_t k = point_index(work_grid, i, j);
        if (work_grid.current_heights[k] == h[k] && work_grid.current_attributes[k] == a[k]) continue;
        ++moved;
        int16_t sx, sy;
        project_point_short(view_state, i * 1.0, j * 1.0, work_grid.current_heights[k], sx, sy);
        EXPECT_TRUE(inside(sx, sy)) << "new place of " << i << "," << j;
        const bool lattice = (i % c.step == 0 || i == 40) && (j % c.step == 0 || j == 30);
        if (lattice) {
          EXPECT_TRUE(inside(old_x[k], old_y[k])) << "old place of " << i << "," << j;
        }
      }
    }
    EXPECT_GT(moved, 4);
    // The redrawn box against a full drawing of the same work in the
    // same colouring (a weld's is the alarm's).
    const SurfaceRect box = work_drawing.redraw_box;
    ASSERT_FALSE(rect_empty(box));
    const std::vector<uint32_t> partial = gdi_resources.offscreen.pixels;
    above.cutting_state = c.kind == kHandToolWeld ? 4 : 0;
    draw_work_surface();
    above.cutting_state = 0;
    const int32_t w = gdi_resources.offscreen.width;
    int64_t differing = 0;
    for (int32_t y = box.top; y < box.bottom; ++y)
      for (int32_t x = box.left; x < box.right; ++x)
        differing += partial[std::size_t(y) * w + x] != gdi_resources.offscreen.pixels[std::size_t(y) * w + x];
    EXPECT_EQ(differing, 0);
    measured_data.cell_lookup_for_test = nullptr;
  }
}

TEST_F(StrokeTest, a_weld_raises_top_z_to_its_highest_point) {
  work_grid.top_z = -2.0;
  ASSERT_EQ(tool_at(10, 10, kHandToolWeld, 0.75f, 3.0f), kStrokeRecorded);
  EXPECT_DOUBLE_EQ(work_grid.top_z, -1.25);
  const int limits = above.limits_panels;
  ASSERT_EQ(tool_at(20, 10, kHandToolPaper, -0.5f, 3.0f), kStrokeRecorded);
  EXPECT_DOUBLE_EQ(work_grid.top_z, -1.25);
  EXPECT_EQ(above.limits_panels, limits) << "lowering leaves the limits";
}

// ---------------------------------------------------------------------------
// Guards.

TEST_F(StrokeTest, a_last_cell_of_an_earlier_grid_counts_as_none) {
  ASSERT_EQ(tool_at(38, 28, kHandToolGrinder, -1.0f, 1.0f), kStrokeRecorded);
  int32_t lx = 0, ly = 0;
  ASSERT_EQ(traced_last_cell(lx, ly), 1);
  // A smaller work in place of the first (as a load, crop or thinning
  // leaves it): the stroke goes on from the cell under the cursor alone.
  make_test_grid(12, 9, 1.0, -20.0, -2.0, true, kWorkCut);
  TestView t;
  t.azimuth = 0, t.elevation = 0, t.scale = 8.0;
  t.centre = Vec3{6, 4, -10};
  prepare_drawing(t, 0);
  EXPECT_EQ(traced_last_cell(lx, ly), 0);
  ini_settings.hand_tools.grinder_level = kGrinderLevelUnset;
  const std::vector<float> h = heights();
  ASSERT_EQ(tool_at(5, 5, kHandToolGrinder, -1.0f, 1.0f), kStrokeRecorded);
  int64_t changed = 0;
  for (int64_t k = 0; k < work_grid.point_count; ++k) changed += work_grid.current_heights[k] != h[k];
  EXPECT_EQ(changed, 1);
  // The same counts but another generation (an exchange of the pairs).
  ASSERT_EQ(traced_last_cell(lx, ly), 1);
  ++work_grid.generation;
  EXPECT_EQ(traced_last_cell(lx, ly), 0);
  // A cell beyond the grid, whatever it was taken on.
  set_traced_last_cell(12, 3);
  EXPECT_EQ(traced_last_cell(lx, ly), 0);
}

TEST_F(StrokeTest, widths_amounts_and_pens_beyond_their_range_are_tamed) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* name;
    int kind;  // 0 paint
    float amount, width;
    int32_t result;
    int64_t changed;  // points whose byte or height changed
  };
  const Case cases[] = {
      {"paint of width 0", 0, 0, 0.0f, kStrokeNothing, 0},
      {"paint of no finite width", 0, 0, nan, kStrokeNothing, 0},
      {"paint of infinite width", 0, 0, inf, kStrokeNothing, 0},
      {"paint wider than any grid", 0, 0, 1e30f, kStrokeRecorded, 41 * 31},
      {"weld of amount 0", kHandToolWeld, 0.0f, 3.0f, kStrokeNothing, 0},
      {"weld of no finite amount", kHandToolWeld, nan, 3.0f, kStrokeNothing, 0},
      {"paper of infinite depth", kHandToolPaper, -inf, 3.0f, kStrokeNothing, 0},
      {"paper of no finite width", kHandToolPaper, -0.1f, nan, kStrokeNothing, 0},
      {"paper wider than any grid", kHandToolPaper, -0.1f, 3e38f, kStrokeRecorded, 41 * 31},
      {"weld of negative width: an empty disc", kHandToolWeld, 0.5f, -3.0f, kStrokeNotRecorded, 0},
      {"an unknown tool", 7, 0.5f, 3.0f, kStrokeNothing, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    plan_view(false);
    clear_traced_points();
    const std::vector<float> h = heights();
    const std::vector<uint8_t> a = attributes();
    const int32_t rc = c.kind == 0 ? paint_at(20, 15, 1, 0, c.width) : tool_at(20, 15, c.kind, c.amount, c.width);
    EXPECT_EQ(rc, c.result) << stroke_result_name(rc);
    int64_t changed = 0;
    for (int64_t k = 0; k < work_grid.point_count; ++k)
      changed += work_grid.current_heights[k] != h[k] || work_grid.current_attributes[k] != a[k];
    EXPECT_EQ(changed, c.changed);
  }
  // Pens 1 to 7 give their code; 0, the mark's pen 8 and anything else 0.
  const std::pair<int32_t, uint8_t> pens[] = {{0, 0}, {1, 2}, {4, 8}, {7, 14}, {8, 0}, {-1, 0}, {16, 0}, {INT32_MIN, 0}};
  for (const auto& [pen, code] : pens) EXPECT_EQ(pen_code_of_pen(pen), code) << pen;
  EXPECT_EQ(stroke_half_width(1e300, 1e-300, 50), 50);
  EXPECT_EQ(stroke_half_width(-1e300, 1.0, 50), -1);
  EXPECT_EQ(stroke_half_width(3.0, 0.0, 50), -1);
  EXPECT_EQ(stroke_half_width(2.99, 1.0, 50), 1);
}

}  // namespace
