// The command panel and the status bar with Qt's text under the offscreen
// platform: the text parts placed by their tabs as the glyphs land, no
// field painting outside its rectangle whatever its text, a redraw that
// leaves nothing of the state before, and the panel of a suspended sample
// run in the window.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFont>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/messages.h"
#include "core/state.h"
#include "cutting/state.h"
#include "nc/state.h"
#include "platform/qt/ui_qt.h"
#include "platform/state.h"
#include "platform/ui.h"
#include "support/png_image.h"
#include "support/qt_drivers.h"
#include "support/test_support.h"
#include "ui/window/command_panel.h"
#include "ui/window/main_window.h"
#include "ui/qt_window.h"
#include "run/run_loop.h"
#include "run/run_stops.h"
#include "ui/state.h"
#include "ui/window/status_bar.h"
#include "view/state.h"
#include "view/work_drawing.h"
#include "work/state.h"

namespace {

constexpr uint32_t kSentinel = surface_rgb(255, 0, 255);
constexpr int32_t kWidth = 480, kHeight = 460;

Surface plain;

void reset_all() {
  reset_platform_state();
  reset_core_state();
  reset_nc_state();
  reset_cutting_state();
  reset_work_state();
  reset_view_state();
  reset_run_state();
  reset_ui_state();
  reset_english_messages();
}

class QtPanel : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_all();
    resize_surface(plain, kWidth, kHeight, kSentinel);
    // There is no window: the panel draws into the plain image as into a
    // paint's target.
    gdi_resources.current_dc.surface = &plain;
  }
  void TearDown() override { reset_all(); }
};

// The box of the text's pixels in `r`: those that are none of the field's
// own colours.
struct Ink {
  int32_t left = INT32_MAX, top = INT32_MAX, right = -1, bottom = -1;
  int64_t count = 0;
};
Ink ink_in(const Surface& s, const SurfaceRect& r) {
  Ink ink;
  for (int32_t y = r.top; y < r.bottom; ++y)
    for (int32_t x = r.left; x < r.right; ++x) {
      const uint32_t p = surface_pixel(s, x, y);
      if (p == kFieldFace || p == kFieldShadow || p == kFieldHighlight || p == kSentinel) continue;
      ink.left = std::min(ink.left, x);
      ink.right = std::max(ink.right, x);
      ink.top = std::min(ink.top, y);
      ink.bottom = std::max(ink.bottom, y);
      ++ink.count;
    }
  return ink;
}

int64_t changed_outside(const Surface& s, const SurfaceRect& r) {
  int64_t n = 0;
  for (int32_t y = 0; y < s.height; ++y)
    for (int32_t x = 0; x < s.width; ++x)
      if ((x < r.left || x >= r.right || y < r.top || y >= r.bottom) && surface_pixel(s, x, y) != kSentinel) ++n;
  return n;
}

TEST_F(QtPanel, text_parts_land_where_their_tabs_put_them) {
  const SurfaceRect field{10, 10, 250, 25};
  // The text starts 3 pixels inside the border; glyphs carry a pixel or two
  // of side bearing.
  const int32_t inner_left = field.left + 1 + 3, inner_right = field.right - 1 - 3;
  struct Case {
    const char* text;
    int32_t align;
  };
  for (const Case& c : {Case{"Left 12", kAlignLeft}, Case{"\tCentre 34", kAlignCentre},
                        Case{"\t\tRight 56", kAlignRight}, Case{"\t\t  -12.500", kAlignRight}}) {
    resize_surface(plain, kWidth, kHeight, kSentinel);
    draw_status_field(field, c.text, kFieldSunken);
    const Ink ink = ink_in(plain, field);
    ASSERT_GT(ink.count, 20) << c.text;
    if (c.align == kAlignLeft) {
      EXPECT_GE(ink.left, inner_left) << c.text;
      EXPECT_LE(ink.left, inner_left + 2) << c.text;
    } else if (c.align == kAlignRight) {
      EXPECT_LE(ink.right, inner_right - 1) << c.text;
      EXPECT_GE(ink.right, inner_right - 3) << c.text;
    } else {
      const int32_t centre = (field.left + field.right) / 2;
      EXPECT_LE(std::abs((ink.left + ink.right + 1) / 2 - centre), 2) << c.text;
    }
    // The line sits inside the border, not on it.
    EXPECT_GT(ink.top, field.top) << c.text;
    EXPECT_LT(ink.bottom, field.bottom - 1) << c.text;
  }
}

TEST_F(QtPanel, no_field_paints_outside_its_rectangle_whatever_its_text) {
  std::string long_line = "N100 G01 ";
  for (int k = 0; k < 80; ++k) long_line += "工具";
  struct Case {
    SurfaceRect rect;
    std::string text;
    int32_t style;  // kPanelPlainText: a plain text, centred in the name's colours
  };
  const Case cases[] = {
      {{65, 37, 135, 52}, "\t\t123456789012.3456", kFieldSunken},
      {{5, 22, 135, 37}, "\tA centred heading far wider than its field", kFieldRaised},
      {{220, 0, 470, 15}, long_line, kFieldSunken},
      {{5, 150, 135, 165}, "\t計測位置のデータ計測位置のデータ計測位置", kFieldNoBorders},
      {{5, 5, 135, 20}, "A CONTROLLER NAME LONGER THAN THE PANEL", kPanelPlainText},
      {{141, 1, 219, 14}, "2147483648: 2147483648: ", kPanelPlainText},
  };
  for (const Case& c : cases) {
    resize_surface(plain, kWidth, kHeight, kSentinel);
    if (c.style == kPanelPlainText) draw_field_text(c.rect, c.text, 0xFF0000, 0xFFFF00, kAlignCentre, false);
    else draw_status_field(c.rect, c.text, c.style);
    EXPECT_EQ(changed_outside(plain, c.rect), 0) << c.text;
    const Ink ink = ink_in(plain, c.rect);
    EXPECT_GT(ink.count, 20) << c.text;
    // Too wide for its alignment: the text starts at the left, so that its
    // beginning shows.
    if (c.style != kPanelPlainText) {
      EXPECT_LE(ink.left, c.rect.left + 1 + 3 + 2) << c.text;
    }
  }
}

// What a panel shows after a wide sub-program name and a blinking GO, once
// the run is back in the main program and idle: exactly a fresh drawing.
TEST_F(QtPanel, a_redraw_leaves_nothing_of_the_state_before) {
  controller_settings.name = "HANUC";
  status_bar.state = kStatusRunLine;
  status_bar.line_text = "G01 X10. Y-5.5 F300";
  nc_reader.level = 1;
  nc_reader.levels[1].name = "a-rather-long-sub-program.nc";
  run_state.run_mode = kRunRealCutting;
  nc_reader.line_held = 1;
  run_state.blink_phase = 1;
  run_state.stop_mode = kStopModeSingle;
  control_point = Vec3{123.456, -7.5, 30};
  draw_command_panel();
  EXPECT_GT(status_bar.split, 220);
  const Ink go = ink_in(plain, command_panel.go);
  EXPECT_GT(go.count, 10);
  // Back in the main program, idle, another stop mode, another point.
  nc_reader.level = 0;
  nc_reader.line_held = 0;
  run_state.run_mode = kRunIdle;
  run_state.stop_mode = kStopModeNone;
  control_point = Vec3{1, 2, 3};
  status_bar.shown_line_number = 8;
  draw_status_bar();
  draw_stop_mode_buttons();
  draw_position_panel(1);
  EXPECT_EQ(status_bar.split, 220);
  const std::vector<uint32_t> redrawn = plain.pixels;
  resize_surface(plain, kWidth, kHeight, kSentinel);
  draw_command_panel();
  int64_t differing = 0;
  for (std::size_t i = 0; i < redrawn.size(); ++i) differing += redrawn[i] != plain.pixels[i];
  EXPECT_EQ(differing, 0);
  write_png_image("/tmp/korvan_qt_panel_redrawn.png", plain.width, plain.height, plain.pixels);
}

// The control point's fields over a pass to and fro, with the interface
// font changed half-way: each drawing, its fields copied from the images
// kept of earlier ones, leaves the panel as the same drawing with nothing
// kept does, pixel for pixel.
TEST_F(QtPanel, fields_drawn_from_their_kept_images_equal_fields_drawn_afresh) {
  static Surface fresh;
  resize_surface(fresh, kWidth, kHeight, kSentinel);
  const QFont font = QApplication::font();
  QFont other = font;
  other.setBold(!font.bold());
  std::vector<double> xs;
  for (int pass = 0; pass < 4; ++pass)
    for (int k = 0; k <= 20; ++k) xs.push_back(pass % 2 == 0 ? -1.833 + 0.25 * k : 3.167 - 0.25 * k);
  int64_t differing = 0;
  std::size_t kept_most = 0;
  for (std::size_t i = 0; i < xs.size(); ++i) {
    if (i == xs.size() / 2) QApplication::setFont(other);
    control_point = Vec3{xs[i], 2.5 + static_cast<double>(i / 21), -10};
    gdi_resources.current_dc.surface = &plain;
    draw_position_panel(1);
    kept_most = std::max(kept_most, command_panel.field_images.images.size() + command_panel.field_images.older.size());
    // The same fields drawn with an empty cache, which keeps nothing after.
    FieldImageCache kept = std::move(command_panel.field_images);
    command_panel.field_images = FieldImageCache{};
    gdi_resources.current_dc.surface = &fresh;
    draw_position_panel(1);
    command_panel.field_images = std::move(kept);
    for (std::size_t p = 0; p < plain.pixels.size(); ++p) differing += plain.pixels[p] != fresh.pixels[p] ? 1 : 0;
  }
  QApplication::setFont(font);
  // More texts than the cache keeps as recent, the first ones drawn again
  // from the older images: each drawing as the one with nothing kept.
  const SurfaceRect field = command_panel.position_value[0];
  auto text_of = [](std::size_t n) { return "\t\t" + std::to_string(n % (kFieldImageCount + 40)); };
  for (std::size_t n = 0; n < kFieldImageCount + 80; ++n) {
    gdi_resources.current_dc.surface = &plain;
    // Twice: a field is kept when it is drawn a second time.
    draw_status_field(field, text_of(n), kFieldSunken);
    draw_status_field(field, text_of(n), kFieldSunken);
    if (n < kFieldImageCount + 30) continue;
    FieldImageCache kept = std::move(command_panel.field_images);
    command_panel.field_images = FieldImageCache{};
    gdi_resources.current_dc.surface = &fresh;
    draw_status_field(field, text_of(n), kFieldSunken);
    command_panel.field_images = std::move(kept);
    for (std::size_t p = 0; p < plain.pixels.size(); ++p) differing += plain.pixels[p] != fresh.pixels[p] ? 1 : 0;
  }
  EXPECT_EQ(differing, 0);
  EXPECT_GT(command_panel.field_images.older.size(), 0u);
  // The values came back: fewer images were kept than fields drawn.
  EXPECT_GT(kept_most, 0u);
  EXPECT_LT(kept_most, 3 * xs.size() / 2);
  for (int k = 0; k < kPanelAxes; ++k)
    EXPECT_GT(ink_in(plain, command_panel.position_value[static_cast<std::size_t>(k)]).count, 10) << k;
}

// A value shown once (a step's coordinate that never comes back) keeps no
// image; shown a second time it is kept, and drawn a third time from the
// image, pixel for pixel as drawn afresh.
TEST_F(QtPanel, a_field_is_kept_when_it_is_drawn_a_second_time) {
  static Surface fresh;
  resize_surface(fresh, kWidth, kHeight, kSentinel);
  command_panel.field_images = FieldImageCache{};
  gdi_resources.current_dc.surface = &plain;
  const SurfaceRect field = command_panel.position_value[1];
  for (int k = 0; k < 50; ++k) draw_status_field(field, "\t\t" + std::to_string(1000 + k), kFieldSunken);
  EXPECT_EQ(command_panel.field_images.images.size(), 0u);
  draw_status_field(field, "\t\t1007", kFieldSunken);
  ASSERT_EQ(command_panel.field_images.images.size(), 1u);
  draw_status_field(field, "\t\t1049", kFieldSunken);
  draw_status_field(field, "\t\t1007", kFieldSunken);
  EXPECT_EQ(command_panel.field_images.images.size(), 2u);
  FieldImageCache kept = std::move(command_panel.field_images);
  command_panel.field_images = FieldImageCache{};
  gdi_resources.current_dc.surface = &fresh;
  draw_status_field(field, "\t\t1007", kFieldSunken);
  command_panel.field_images = std::move(kept);
  int64_t differing = 0;
  for (int32_t y = field.top; y < field.bottom; ++y)
    for (int32_t x = field.left; x < field.right; ++x) {
      const std::size_t p = static_cast<std::size_t>(y) * static_cast<std::size_t>(plain.width) + static_cast<std::size_t>(x);
      differing += plain.pixels[p] != fresh.pixels[p] ? 1 : 0;
    }
  EXPECT_EQ(differing, 0);
  EXPECT_GT(ink_in(plain, field).count, 10);
}

// A measuring pick's values land in the panel's measured rows: the count,
// the point, the deltas, the distance and the radii.
TEST_F(QtPanel, a_measuring_pick_fills_the_measured_rows) {
  draw_command_panel();
  const Ink before = ink_in(plain, command_panel.measured_value[8]);
  traced_points.count = 2;
  measured_data.point = Vec3{12.5, -3.25, 7};
  measured_data.dx = 5;
  measured_data.dy = -20;
  measured_data.dz = 2;
  measured_data.distance = 20.7123;
  measured_data.radius_x = 10000;
  measured_data.radius_y = -12.3;
  show_measured_fields(kMouseMeasure);
  write_png_image("/tmp/korvan_qt_panel_measured.png", plain.width, plain.height, plain.pixels);
  for (int row : {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}) {
    EXPECT_GT(ink_in(plain, command_panel.measured_value[static_cast<std::size_t>(row)]).count, 10) << row;
  }
  // The distance row held a dash; now it holds a number, wider.
  EXPECT_GT(ink_in(plain, command_panel.measured_value[8]).count, before.count + 10);
}

// The window during a sample run stopped by the single-block mode (in
// English: the offscreen platform may have no Japanese font): the
// panel shows the line, the control point and a blinking GO; the window's
// panel is what the same drawing gives on a plain image.
TEST(QtPanelWindow, a_suspended_sample_run_shows_its_line_and_point) {
  reset_all();
  TempDir dir(true);
  for (const auto& entry : std::filesystem::directory_iterator(KORVAN_SAMPLES_DIR)) {
    const std::string name = entry.path().filename().string();
    if (entry.is_regular_file()) std::filesystem::copy_file(entry.path(), dir.file(name));
  }
  start_up_program();
  ASSERT_EQ(open_qt_main_window(), 1);
  process_qt_events(50);
  EXPECT_EQ(english_messages, 1);
  ASSERT_EQ(select_nc_program(dir.file("bracket.nc")), 1);
  status_bar.state = kStatusNcPath;
  process_qt_events(20);
  command_line_options.batch = 0;
  run_state.stop_mode = kStopModeSingle;
  ASSERT_EQ(trigger_qt_menu_item(kCmdRealCutting), 1);
  process_qt_events(20);
  // A few lines on, one G at a time.
  for (int k = 0; k < 6 && run_is_suspended(); ++k) {
    send_qt_key('G', true);
    send_qt_key('G', false);
    process_qt_events(30);
  }
  ASSERT_EQ(run_is_suspended(), 1);
  run_state.blink_phase = 1;
  draw_stop_mode_buttons();
  Surface* window = qt_window_surface();
  ASSERT_NE(window, nullptr);
  write_png_image("/tmp/korvan_qt_panel_run.png", window->width, window->height, window->pixels);
  EXPECT_EQ(status_bar.state, kStatusRunLine);
  EXPECT_FALSE(status_bar.line_text.empty());
  EXPECT_GT(ink_in(*window, command_panel.go).count, 10);
  EXPECT_GT(ink_in(*window, SurfaceRect{status_bar.split, 0, window->width, 15}).count, 20);
  // The same panel on a plain image of the window's size.
  static Surface copy;
  resize_surface(copy, window->width, window->height, kSentinel);
  // The suspended run keeps its drawing target: the copy takes its place.
  const DrawContext kept = gdi_resources.current_dc;
  gdi_resources.current_dc.surface = &copy;
  draw_command_panel();
  gdi_resources.current_dc = kept;
  int64_t differing = 0;
  for (int32_t y = 0; y < window->height; ++y)
    for (int32_t x = 0; x < window->width; ++x) {
      if (x >= kViewLeft && y >= kViewTop) continue;
      differing += surface_pixel(*window, x, y) != surface_pixel(copy, x, y);
    }
  EXPECT_EQ(differing, 0);
  // Abort the suspended run and close without writing the INI.
  abort_suspended_run();
  command_line_options.batch = 1;
  close_main_window();
  process_qt_events(10);
  shut_down_program();
  reset_all();
}

// Real Cutting on the sample, stopped by the single-block mode after some
// blocks of steps: the window the steps drew bit by bit (each step's
// partial redraw, the tool's animation, the panel's fields in Qt's text)
// is the window a fresh paint of the same state draws whole.
TEST(QtPanelWindow, the_steps_of_a_run_leave_the_window_a_fresh_paint_draws) {
  reset_all();
  TempDir dir(true);
  for (const auto& entry : std::filesystem::directory_iterator(KORVAN_SAMPLES_DIR)) {
    const std::string name = entry.path().filename().string();
    if (entry.is_regular_file()) std::filesystem::copy_file(entry.path(), dir.file(name));
  }
  start_up_program();
  ASSERT_EQ(open_qt_main_window(), 1);
  process_qt_events(50);
  ASSERT_EQ(select_nc_program(dir.file("bracket.nc")), 1);
  status_bar.state = kStatusNcPath;
  process_qt_events(20);
  command_line_options.batch = 0;
  // The progress box stands over the view and a paint leaves it to its
  // own window: not shown here.
  ini_settings.progress_bar = 0;
  ini_settings.tool_display = 1;
  run_state.stop_mode = kStopModeSingle;
  ASSERT_EQ(trigger_qt_menu_item(kCmdRealCutting), 1);
  process_qt_events(20);
  for (int k = 0; k < 40 && run_is_suspended(); ++k) {
    send_qt_key('G', true);
    send_qt_key('G', false);
    process_qt_events(30);
  }
  ASSERT_EQ(run_is_suspended(), 1);
  EXPECT_GT(run_state.region_redraws, 10) << "the run drew too few steps to tell";
  // GO and ESC blink by the clock: one phase for both drawings.
  run_state.blink_phase = 1;
  draw_stop_mode_buttons();
  Surface* window = qt_window_surface();
  ASSERT_NE(window, nullptr);
  const Surface stepped = *window;
  write_png_image("/tmp/korvan_qt_run_stepped.png", stepped.width, stepped.height, stepped.pixels);
  view_state.redraw = 1;
  paint_view();
  write_png_image("/tmp/korvan_qt_run_painted.png", window->width, window->height, window->pixels);
  int64_t differing = 0, view_ink = 0;
  for (int32_t y = 0; y < window->height; ++y)
    for (int32_t x = 0; x < window->width; ++x) {
      differing += surface_pixel(*window, x, y) != surface_pixel(stepped, x, y);
      view_ink += x >= kViewLeft && y >= kViewTop && surface_pixel(stepped, x, y) != gdi_resources.background_brush;
    }
  EXPECT_EQ(differing, 0);
  EXPECT_GT(view_ink, 1000) << "no work in the view";
  abort_suspended_run();
  command_line_options.batch = 1;
  close_main_window();
  process_qt_events(10);
  shut_down_program();
  reset_all();
}

}  // namespace

namespace {

// How many colours the panel's strip of `s` holds from `top` down.
std::size_t panel_colours(const Surface& s, int32_t top) {
  std::vector<uint32_t> seen;
  for (int32_t y = top; y < s.height; ++y)
    for (int32_t x = 0; x < kViewLeft; ++x) {
      const uint32_t p = surface_pixel(s, x, y);
      if (std::find(seen.begin(), seen.end(), p) == seen.end()) seen.push_back(p);
    }
  return seen.size();
}

// The control point row k of the panel, where the panel's fixed layout puts it.
SurfaceRect position_row(int k) { return SurfaceRect{65, 37 + 15 * k, 135, 52 + 15 * k}; }

}  // namespace

// The program as it starts (its records as constructed, no reset): F5 on
// the sample, then the window's panel holds every field and its control
// point rows show the run's last point exactly as the same text drawn in
// those rows of a plain image; a larger window is panel down to its bottom.
TEST(QtPanelWindow, after_f5_on_the_sample_the_panel_shows_its_fields_and_the_last_point) {
  reset_all();
  // A process starts with the panel's record as constructed.
  command_panel = CommandPanel{};
  TempDir dir(true);
  for (const auto& entry : std::filesystem::directory_iterator(KORVAN_SAMPLES_DIR))
    if (entry.is_regular_file()) std::filesystem::copy_file(entry.path(), dir.file(entry.path().filename().string()));
  start_up_program();
  ASSERT_EQ(open_qt_main_window(), 1);
  process_qt_events(50);
  command_line_options.batch = 0;
  ASSERT_EQ(select_nc_program(dir.file("bracket.nc")), 1);
  process_qt_events(20);
  send_qt_key(kKeyF1 + 4, true);
  send_qt_key(kKeyF1 + 4, false);
  process_qt_events(50);
  ASSERT_EQ(run_is_active(), 0);
  ASSERT_EQ(run_state.run_end_code, 0);
  Surface* window = qt_window_surface();
  ASSERT_NE(window, nullptr);
  write_png_image("/tmp/korvan_qt_panel_after_f5.png", window->width, window->height, window->pixels);
  // Fields, borders and text: far more than a blank strip's one colour.
  EXPECT_GT(panel_colours(*window, kViewTop), 4u);
  // Each control point row as the same text drawn alone on a plain image.
  static Surface expected;
  resize_surface(expected, window->width, window->height, kSentinel);
  // The plain image takes the window's place as the drawing target.
  const DrawContext kept = gdi_resources.current_dc;
  gdi_resources.current_dc.surface = &expected;
  for (int k = 0; k < kPanelAxes; ++k)
    draw_status_field(position_row(k), format_panel_coordinate(control_point[k]), kFieldSunken);
  gdi_resources.current_dc = kept;
  for (int k = 0; k < kPanelAxes; ++k) {
    SCOPED_TRACE(k);
    const SurfaceRect r = position_row(k);
    ASSERT_GT(ink_in(expected, r).count, 10);
    int64_t differing = 0;
    for (int32_t y = r.top; y < r.bottom; ++y)
      for (int32_t x = r.left; x < r.right; ++x)
        differing += surface_pixel(*window, x, y) != surface_pixel(expected, x, y);
    EXPECT_EQ(differing, 0) << format_panel_coordinate(control_point[k]);
  }
  // A taller window: the panel's background follows the new bottom.
  place_qt_main_window(20, 20, 900, 780);
  process_qt_events(600);
  window = qt_window_surface();
  ASSERT_NE(window, nullptr);
  write_png_image("/tmp/korvan_qt_panel_resized.png", window->width, window->height, window->pixels);
  EXPECT_GT(window->height, 700);
  EXPECT_EQ(surface_pixel(*window, kViewLeft / 2, window->height - 4), kFieldFace);
  EXPECT_GT(panel_colours(*window, kViewTop), 4u);
  command_line_options.batch = 1;
  close_main_window();
  process_qt_events(10);
  shut_down_program();
  reset_all();
}

namespace {

// The line a program ends on, read from its file: the first M30 (its
// number from 1 and its text without the line end).
struct EndLine {
  int number = 0;
  std::string text;
};
EndLine m30_line_of(const std::string& path) {
  const std::string all = read_file(path);
  EndLine end;
  std::size_t start = 0;
  for (int number = 1; start < all.size(); ++number) {
    std::size_t stop = all.find('\n', start);
    if (stop == std::string::npos) stop = all.size();
    std::string line = all.substr(start, stop - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.find("M30") != std::string::npos) return EndLine{number, line};
    start = stop + 1;
  }
  return end;
}

// The text drawn last into the field whose top left is (left, top).
std::string last_text_at(int32_t left, int32_t top) {
  std::string text = "(none)";
  for (const PanelDraw& d : command_panel.log)
    if (d.rect.left == left && d.rect.top == top) text = d.text;
  return text;
}

}  // namespace

// F5 draws nothing on its way; at its end the status bar shows the line the
// run ended on, not line 1 nor the line of a run before.
TEST(QtPanelWindow, after_f5_the_status_bar_shows_the_line_the_run_ended_on) {
  reset_all();
  TempDir dir(true);
  for (const auto& entry : std::filesystem::directory_iterator(KORVAN_SAMPLES_DIR))
    if (entry.is_regular_file()) std::filesystem::copy_file(entry.path(), dir.file(entry.path().filename().string()));
  start_up_program();
  ASSERT_EQ(open_qt_main_window(), 1);
  process_qt_events(50);
  command_line_options.batch = 0;
  command_panel.log_enabled = 1;
  for (const char* program : {"bracket.nc", "features.nc"}) {
    SCOPED_TRACE(program);
    const EndLine end = m30_line_of(dir.file(program));
    ASSERT_GT(end.number, 1);
    ASSERT_EQ(select_nc_program(dir.file(program)), 1);
    process_qt_events(20);
    command_panel.log.clear();
    send_qt_key(kKeyF1 + 4, true);
    send_qt_key(kKeyF1 + 4, false);
    process_qt_events(50);
    ASSERT_EQ(run_is_active(), 0);
    ASSERT_EQ(run_state.run_end_code, 0);
    EXPECT_EQ(status_bar.state, kStatusRunLine);
    // The label (right of the panel) and the value (right of the split).
    EXPECT_EQ(last_text_at(kViewLeft, 0), "\t\t" + std::to_string(end.number) + ":");
    EXPECT_EQ(last_text_at(status_bar.split, 0), end.text);
  }
  Surface* window = qt_window_surface();
  ASSERT_NE(window, nullptr);
  write_png_image("/tmp/korvan_qt_status_after_f5.png", window->width, window->height, window->pixels);
  command_panel.log_enabled = 0;
  command_line_options.batch = 1;
  close_main_window();
  process_qt_events(10);
  shut_down_program();
  reset_all();
}
