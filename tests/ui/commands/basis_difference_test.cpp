// The Basis Model in the window, through the headless backend: a sample
// work cut by a real run against the uncut block named as the Basis
// Model; the mode-5 pick's two values in the panel, the L, "+" and "-"
// keys in both difference modes, and an image of the difference lines.
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "output/png_image.h"
#include "ui/commands/basis_difference.h"
#include "ui/window/command_panel.h"
#include "ui/run_fixture.h"
#include "ui/commands/menu_commands.h"
#include "view/picking.h"
#include "view/projection.h"
#include "view/resources.h"
#include "view/view_control.h"
#include "view/work_drawing.h"
#include "work/basis_model.h"
#include "work/difference_paint.h"
#include "work/dmf_file.h"
#include "work/state.h"

namespace {

using namespace run_fixture;

void deliver(const UiMessage& m) {
  post_message(m);
  dispatch_queued_messages(50);
}
void press(int key) {
  deliver({kWmKeyDown, key, 0});
  deliver({kWmKeyUp, key, 0});
}

class BasisDifferenceWindow : public RunLoop {
 protected:
  void TearDown() override {
    reset_work_state();
    RunLoop::TearDown();
  }
  // The slot program cut into a block whose uncut state is the Basis
  // Model, named as the INI reader names it (not loaded yet).
  void cut_sample_against_its_block() {
    Work w;
    w.pitch = 0.5;
    define_work(w);
    basis_path_ = dir_.file("block.dmf");
    ASSERT_EQ(save_dmf_work(basis_path_), kDmfWriteOk);
    ini_settings.basis_model_name = ini_settings.basis_model_path = basis_path_;
    run(kFlatSlot);
    ASSERT_EQ(run_state.run_end_code, 0);
    resize_surface(window_, 800, 700, 0);
    headless_ui().window_image = &window_;
    ini_settings.colors.plus = make_color(0, 0, 1);
    ini_settings.colors.minus = make_color(0, 0, 2);
    create_gdi_resources();
    set_view_rectangle(0, 0, 800, 700);
    view_state.requested_azimuth = 315.0f;
    view_state.requested_elevation = 40.0f;
    update_view_rotation();
    set_rotation_centre_work_centre();
    fit_view_scale_to_window();
    compute_display_step(0);
    set_draw_order_from_azimuth();
    project_grid_to_screen();
    ASSERT_EQ(resize_offscreen_image(800, 700), 1);
    set_view_clip(SurfaceRect{0, 0, 800, 700});
    view_state.redraw = 1;
    paint_view();
  }
  // Pixels of the window in the PLUS and the MINUS pen.
  int64_t pixels_of(uint32_t colour) const {
    int64_t n = 0;
    for (uint32_t p : window_.pixels) n += (p & 0xFFFFFFu) == colour;
    return n;
  }
  int64_t offscreen_pixels_of(uint32_t colour) const {
    int64_t n = 0;
    for (uint32_t p : gdi_resources.offscreen.pixels) n += (p & 0xFFFFFFu) == colour;
    return n;
  }
  Surface window_;
  std::string basis_path_;
};

// The number a panel row shows, read back from its text.
double panel_number(const SurfaceRect& rect) {
  for (auto it = command_panel.log.rbegin(); it != command_panel.log.rend(); ++it) {
    if (!(it->rect == rect)) continue;
    const std::string& t = it->text;
    const std::size_t start = t.find_first_not_of("\t ");
    double v = 0;
    if (start == std::string::npos || std::from_chars(t.data() + start, t.data() + t.size(), v).ec != std::errc{}) {
      ADD_FAILURE() << "no number in \"" << t << "\"";
    }
    return v;
  }
  ADD_FAILURE() << "row not drawn";
  return 0;
}

TEST_F(BasisDifferenceWindow, a_difference_pick_shows_both_values_in_rows_seven_and_eight) {
  cut_sample_against_its_block();
  EXPECT_EQ(basis_model_heights_for_grid(), nullptr);
  // Choosing the mode loads the named model.
  dispatch_menu_command(254, 0);
  ASSERT_EQ(mouse_interaction.mouse_mode, 5);
  ASSERT_NE(basis_model_heights_for_grid(), nullptr);
  command_panel.log_enabled = 1;
  struct Case {
    double x, y;  // absolute
    double depth;  // below the block's top
  } cases[] = {{25.0, 30.0, 2.0}, {40.0, 50.0, 0.0}};
  for (const Case& c : cases) {
    const int32_t i = static_cast<int32_t>(std::lround((c.x - work_grid.origin_x) / work_grid.pitch));
    const int32_t j = static_cast<int32_t>(std::lround((c.y - work_grid.origin_y) / work_grid.pitch));
    const int64_t k = point_index(work_grid, i, j);
    command_panel.log.clear();
    pick_work_point(kPickDifference, work_grid.screen_x[k], work_grid.screen_y[k], 0);
    ASSERT_EQ(measured_data.picked_column, i);
    ASSERT_EQ(measured_data.picked_row, j);
    // Against a flat block the nearest model point is straight above.
    const double d = static_cast<double>(work_grid.current_heights[k]) - static_cast<float>(kTop);
    const double shown_d = std::fabs(d) < 1e-6 ? 0.0 : d;
    EXPECT_NEAR(d, -c.depth, 1e-4) << c.x;
    EXPECT_NEAR(panel_number(SurfaceRect{65, 255, 135, 270}), shown_d, 1e-5) << c.x;
    EXPECT_NEAR(panel_number(SurfaceRect{65, 270, 135, 285}), shown_d, 1e-5) << c.x;
  }
}

TEST_F(BasisDifferenceWindow, a_difference_pick_without_a_model_leaves_the_mode) {
  Work w;
  w.pitch = 0.5;
  define_work(w);
  const int32_t mode = mouse_interaction.mouse_mode;
  ini_settings.basis_model_name = ini_settings.basis_model_path = dir_.file("missing.dmf");
  dispatch_menu_command(254, 0);
  EXPECT_EQ(mouse_interaction.mouse_mode, mode);
  EXPECT_FALSE(work_grid.basis_model_present && basis_model_heights_for_grid() != nullptr);
}

TEST_F(BasisDifferenceWindow, the_keys_in_tmp_draw_once_and_in_always_toggle_their_side) {
  cut_sample_against_its_block();
  const uint32_t plus = 0x000001u, minus = 0x000002u;
  ASSERT_EQ(pixels_of(minus), 0);
  // TMP: drawn once into the window; the work is nowhere above the block.
  ini_settings.display.difference_mode = 0;
  struct TmpCase {
    int key;
    int32_t shown;
    bool minus_lines;
  } tmp[] = {{kKeyPlus, 2, false}, {'L', 1, true}, {kKeyMinus, 3, true}};
  for (const TmpCase& c : tmp) {
    view_state.redraw = 1;
    paint_view();
    ASSERT_EQ(pixels_of(minus), 0);
    press(c.key);
    EXPECT_EQ(view_state.difference_display, c.shown) << char(c.key);
    EXPECT_EQ(pixels_of(minus) > 0, c.minus_lines) << char(c.key);
    EXPECT_EQ(pixels_of(plus), 0) << char(c.key);
  }
  EXPECT_NE(basis_model_heights_for_grid(), nullptr);
  // ALWAYS: the side shown is painted with the view; its key again hides it.
  ini_settings.display.difference_mode = 1;
  view_state.difference_display = 0;
  struct AlwaysCase {
    int key;
    int32_t shown;
  } always[] = {{kKeyMinus, 3}, {kKeyNumpadSubtract, 0}, {'L', 1}, {kKeyNumpadAdd, 2}, {kKeyPlus, 0}};
  for (const AlwaysCase& c : always) {
    press(c.key);
    EXPECT_EQ(view_state.difference_display, c.shown) << char(c.key);
    const bool lines = c.shown == 1 || c.shown == 3;
    EXPECT_EQ(offscreen_pixels_of(minus) > 0, lines) << char(c.key);
  }
  press('L');
  ASSERT_EQ(view_state.difference_display, 1);
  // The image to look at: the slot's lines from the block's top down.
  if (const char* keep = std::getenv("KORVAN_KEEP_DIFFERENCE_PNG")) {
    EXPECT_EQ(save_window_png(keep, gdi_resources.view_clip), 1);
  }
  EXPECT_TRUE(headless_ui().shown.empty());
}

// Difference paint of the cut sample against its block: exactly the
// points deeper than the margin are marked, and the view paints them.
TEST_F(BasisDifferenceWindow, difference_paint_marks_the_slot_and_the_view_shows_it) {
  cut_sample_against_its_block();
  ASSERT_EQ(ensure_basis_model_loaded(), 1);
  ini_settings.difference = DifferencePaintSettings{};
  ini_settings.difference.area = -1;
  ini_settings.difference.margin = 0.5;
  const std::size_t n = static_cast<std::size_t>(work_grid.point_count);
  std::vector<int32_t> flags(n);
  ASSERT_EQ(paint_difference_from_basis_model(flags), kDifferencePainted);
  int64_t marked = 0;
  for (std::size_t k = 0; k < n; ++k) {
    const bool deeper = static_cast<double>(work_grid.current_heights[k]) < kTop - 0.5;
    EXPECT_EQ((work_grid.current_attributes[k] & kPointMark) != 0, deeper) << k;
    marked += deeper;
  }
  EXPECT_GT(marked, 100);
  EXPECT_EQ(work_grid.mark_state, kMarkSome);
  const std::vector<uint32_t> before = gdi_resources.offscreen.pixels;
  ini_settings.display.difference_mode = 1;
  view_state.difference_display = 3;
  view_state.redraw = 1;
  paint_view();
  EXPECT_NE(gdi_resources.offscreen.pixels, before);
  if (const char* keep = std::getenv("KORVAN_KEEP_PAINTED_PNG")) {
    EXPECT_EQ(save_window_png(keep, gdi_resources.view_clip), 1);
  }
}

TEST_F(BasisDifferenceWindow, a_failed_load_ends_the_key) {
  Work w;
  w.pitch = 0.5;
  define_work(w);
  ini_settings.basis_model_name = ini_settings.basis_model_path = dir_.file("missing.dmf");
  view_state.difference_display = 0;
  for (int key : {int{'L'}, int{kKeyPlus}, int{kKeyMinus}}) {
    press(key);
    EXPECT_EQ(view_state.difference_display, 0);
  }
  EXPECT_EQ(difference_display_message(1), "ファイルが存在しません");
  english_messages = 1;
  EXPECT_EQ(difference_display_message(4), "Work Pitches differ.");
  EXPECT_EQ(difference_display_message(0), "");
  english_messages = 0;
}

}  // namespace
