// What a new work does to the records around it, through the program's own
// wiring on the headless backend: the discolouration band a new work takes
// unless the user fixed one, the view cleared after a failed load, the
// command panel's work field drawn raised again, the point a run returns
// to, and the loaded model's name forgotten by a definition and by a
// program chosen to define the work from. Then the watched point: picked
// in a watch mode by a click on the view, it stops a real run before the
// line after the block that lowered it.
#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>
#include <vector>

#include "core/ini_settings.h"
#include "nc/state.h"
#include "platform/surface.h"
#include "platform/ui.h"
#include "run/control_point.h"
#include "run/run_stops.h"
#include "ui/window/command_panel.h"
#include "ui/input/input_mouse.h"
#include "ui/window/main_window.h"
#include "ui/commands/menu_commands.h"
#include "ui/window/menus.h"
#include "ui/run_fixture.h"
#include "ui/dialogs/settings_dialogs.h"
#include "ui/state.h"
#include "ui/window/status_bar.h"
#include "ui/dialogs/work_dialogs.h"
#include "ui/commands/work_model_commands.h"
#include "view/picking.h"
#include "view/projection.h"
#include "view/resources.h"
#include "view/state.h"
#include "work/dmf_file.h"
#include "work/work_test_support.h"
#include "work/state.h"

namespace {

using namespace run_fixture;

constexpr int kCmdDefineTwoPoints = 32787, kCmdDiscolour = 32819, kCmdLoad = 32784, kCmdSave = 32786;
constexpr int kCmdWatchHeight = 248, kCmdWatchAny = 249, kCmdMeasureMode = 250;

DialogAction click(int id) { return {kActionClick, id, "", 0}; }
DialogAction type(int id, const std::string& text) { return {kActionType, id, text, 0}; }

class NewWork : public RunLoop {
 protected:
  void SetUp() override {
    RunLoop::SetUp();
    ini_settings.target_log_dir = dir_.path();
    ini_settings.current_dmf_dir = dir_.path();
    ini_settings.auto_pitch = 0;
    ini_settings.user_pitch = 1.0;
    create_gdi_resources();
    resize_surface(window_, 800, 600, 0);
    headless_ui().window_image = &window_;
    create_main_window_state();
    resize_main_window(800, 600);
    command_panel.log_enabled = 1;
  }
  void TearDown() override {
    if (run_is_suspended()) abort_suspended_run();
    headless_ui().window_image = nullptr;
    RunLoop::TearDown();
  }
  // The two-point definition of the box from the menu, the corners typed
  // into its dialog at pitch 1.
  static void define_box(const Vec3& min, const Vec3& max) {
    script_two_point_dialog(min, max, kIdOk);
    dispatch_menu_command(kCmdDefineTwoPoints, 0);
  }
  static void script_two_point_dialog(const Vec3& min, const Vec3& max, int button) {
    const int ids[] = {kDefineMinX, kDefineMinY, kDefineMinZ, kDefineMaxX, kDefineMaxY, kDefineMaxZ};
    const double values[] = {min.x, min.y, min.z, max.x, max.y, max.z};
    std::vector<DialogAction> actions;
    for (int k = 0; k < 6; ++k) actions.push_back(type(ids[k], number_text(values[k])));
    actions.push_back(type(kDefinePitch, "1"));
    actions.push_back(click(button));
    headless_ui().scripted_dialogs.push_back({kTwoPointDialogName, kIdOk, {}, actions});
  }
  static std::string number_text(double v) {
    char text[32];
    const auto end = std::to_chars(text, text + sizeof text, v).ptr;
    return std::string(text, end);
  }
  // The discolouration dialog answered with its mode switched to `mode`
  // and the two levels typed.
  static void set_band_in_dialog(int mode, const char* upper, const char* lower) {
    std::vector<DialogAction> actions;
    if ((ini_settings.discoloration_mode != 0) != (mode != 0)) actions.push_back(click(kDiscolourMode));
    if (mode) {
      actions.push_back(type(kDiscolourUpper, upper));
      actions.push_back(type(kDiscolourLower, lower));
    }
    actions.push_back(click(kIdOk));
    headless_ui().scripted_dialogs.push_back({"discoloration", kIdOk, {}, actions});
    dispatch_menu_command(kCmdDiscolour, 0);
  }
  std::vector<uint32_t> view_pixels() const {
    const SurfaceRect v = main_window.view;
    std::vector<uint32_t> pixels;
    for (int32_t y = v.top; y < v.bottom && y < window_.height; ++y)
      for (int32_t x = v.left; x < v.right && x < window_.width; ++x)
        pixels.push_back(window_.pixels[static_cast<std::size_t>(y) * window_.width + x]);
    return pixels;
  }
  Surface window_;
};

// ---------------------------------------------------------------------------
// The discolouration band

TEST_F(NewWork, a_band_fixed_in_its_dialog_survives_new_works_until_the_mode_is_switched_off) {
  // A new work of its own: lower the origin Z, upper two thirds of the way up.
  auto own_band = [](double origin_z, double top_z) {
    return std::pair<float, float>{static_cast<float>(origin_z), static_cast<float>(origin_z + (top_z - origin_z) * 2.0 / 3.0)};
  };
  ini_settings.discoloration_lower = 1.0f;
  ini_settings.discoloration_upper = 2.0f;
  define_box(Vec3{0, 0, -20}, Vec3{50, 40, 10});
  ASSERT_EQ(work_grid.work_state, kWorkDefined);
  EXPECT_EQ(ini_settings.discoloration_lower, own_band(-20, 10).first);
  EXPECT_EQ(ini_settings.discoloration_upper, own_band(-20, 10).second);

  // Fixed by the user: the next works keep it.
  set_band_in_dialog(1, "5.5", "-3.25");
  ASSERT_EQ(ini_settings.discoloration_mode, 1);
  for (const double top : {30.0, -1.0}) {
    define_box(Vec3{0, 0, -6}, Vec3{20, 20, top});
    ASSERT_EQ(work_grid.top_z, top);
    EXPECT_EQ(ini_settings.discoloration_upper, 5.5f) << top;
    EXPECT_EQ(ini_settings.discoloration_lower, -3.25f) << top;
  }

  // The mode switched off releases it: the next work takes its own again.
  set_band_in_dialog(0, nullptr, nullptr);
  ASSERT_EQ(ini_settings.discoloration_mode, 0);
  define_box(Vec3{0, 0, -9}, Vec3{20, 20, 3});
  EXPECT_EQ(ini_settings.discoloration_lower, own_band(-9, 3).first);
  EXPECT_EQ(ini_settings.discoloration_upper, own_band(-9, 3).second);
}

// ---------------------------------------------------------------------------
// The view after a failed load

TEST_F(NewWork, a_load_of_a_file_that_is_no_model_clears_the_view_to_the_background) {
  define_box(Vec3{0, 0, -20}, Vec3{50, 40, 10});
  ASSERT_EQ(work_grid.work_state, kWorkDefined);
  const uint32_t background = gdi_resources.background_brush;
  const std::vector<uint32_t> shown = view_pixels();
  ASSERT_FALSE(shown.empty());
  ASSERT_NE(std::count(shown.begin(), shown.end(), background), static_cast<std::ptrdiff_t>(shown.size()))
      << "the new work is drawn in the view";
  const std::string path = dir_.write("notes.txt", "no model in here\n");
  menu_command_state.given_path = path;
  dispatch_menu_command(kCmdLoad, 0);
  ASSERT_FALSE(headless_ui().shown.empty());
  EXPECT_EQ(headless_ui().shown.back().text, "Data Destroyed!");
  const std::vector<uint32_t> after = view_pixels();
  EXPECT_EQ(std::count(after.begin(), after.end(), background), static_cast<std::ptrdiff_t>(after.size()));
}

// ---------------------------------------------------------------------------
// The command panel's work field

TEST_F(NewWork, the_work_field_pressed_on_the_panel_is_raised_again_when_its_definition_ends) {
  const SurfaceRect field = command_panel.work_label[0];
  const SurfacePoint at{(field.left + field.right) / 2, (field.top + field.bottom) / 2};
  struct Case {
    const char* name;
    int answer;       // the two-point dialog's
    Vec3 min, max;
  } cases[] = {
      {"defined", kIdOk, Vec3{0, 0, -20}, Vec3{50, 40, 10}},
      {"cancelled", kIdCancel, Vec3{0, 0, -20}, Vec3{50, 40, 10}},
      {"reversed corners", kIdOk, Vec3{50, 0, -20}, Vec3{0, 40, 10}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    script_two_point_dialog(c.min, c.max, c.answer);
    command_panel.log.clear();
    headless_ui().queue.clear();
    set_key_down(kKeyLeftButton, true);
    mouse_left_down(at.x, at.y);
    set_key_down(kKeyLeftButton, false);
    mouse_left_up(at.x, at.y);
    // The press drew it sunken and posted the definition; the window takes it.
    ASSERT_FALSE(command_panel.log.empty());
    UiMessage m;
    while (peek_message(m, true)) main_window_proc(m);
    const PanelDraw* last = nullptr;
    for (const PanelDraw& d : command_panel.log)
      if (d.rect == field) last = &d;
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->style, kFieldRaised);
    EXPECT_EQ(last->text, "\t被切削材\t");
    bool pressed = false;
    for (const PanelDraw& d : command_panel.log) pressed = pressed || (d.rect == field && d.style == kFieldSunken);
    EXPECT_TRUE(pressed);
  }
}

// ---------------------------------------------------------------------------
// The point a run returns to

TEST_F(NewWork, a_definition_or_a_load_moves_the_point_a_run_returns_to) {
  run_state.run_start_point = Vec3{7, 8, 9};  // left by a run before
  ini_settings.new_control_point = kControlPointBoxTop;
  define_box(Vec3{-5, 2, -20}, Vec3{50, 40, 10});
  ASSERT_EQ(work_grid.work_state, kWorkDefined);
  EXPECT_EQ(control_point, (Vec3{-5, 2, 10}));
  EXPECT_EQ(run_state.run_start_point, (Vec3{-5, 2, 10}));

  const std::string path = dir_.file("box.dmf");
  ASSERT_EQ(save_dmf_work(path), kDmfWriteOk);
  run_state.run_start_point = Vec3{7, 8, 9};
  ini_settings.new_control_point_load = kControlPointSpecify;
  ini_settings.specified_point_load = Vec3{1.5, 2.5, 40};
  menu_command_state.given_path = path;
  dispatch_menu_command(kCmdLoad, 0);
  ASSERT_EQ(work_model_commands.model_path, path);
  EXPECT_EQ(control_point, (Vec3{1.5, 2.5, 40}));
  EXPECT_EQ(run_state.run_start_point, (Vec3{1.5, 2.5, 40}));
}

// ---------------------------------------------------------------------------
// The loaded model's name

TEST_F(NewWork, a_defined_work_has_no_file_so_a_save_proposes_no_name) {
  define_box(Vec3{0, 0, -20}, Vec3{50, 40, 10});
  const std::string path = dir_.file("part.dmf");
  ASSERT_EQ(save_dmf_work(path), kDmfWriteOk);
  menu_command_state.given_path = path;
  dispatch_menu_command(kCmdLoad, 0);
  ASSERT_EQ(work_model_commands.model_path, path);
  // The loaded work's save proposes its file; after a definition nothing.
  auto proposed_name = [] {
    headless_ui().scripted_files.push_back(FileChooserAnswer{});  // cancelled
    const std::size_t before = headless_ui().file_choosers.size();
    dispatch_menu_command(kCmdSave, 0);
    EXPECT_EQ(headless_ui().file_choosers.size(), before + 1);
    return headless_ui().file_choosers.back().request.file_name;
  };
  EXPECT_EQ(proposed_name(), "part.dmf");
  define_box(Vec3{0, 0, -20}, Vec3{30, 30, 10});
  EXPECT_EQ(work_model_commands.model_path, "");
  EXPECT_EQ(proposed_name(), "");

  // Choosing a program to define the work from forgets the file, even when
  // the work is kept.
  menu_command_state.given_path = path;
  dispatch_menu_command(kCmdLoad, 0);
  ASSERT_EQ(proposed_name(), "part.dmf");
  const WorkPicture kept = take_work_picture();
  headless_ui().scripted_answers.push_back(kIdNo);  // "Do you update the work?"
  menu_command_state.given_path = dir_.write("prog.nc", kFlatSlot);
  dispatch_menu_command(kCmdSelectNcDefine, 0);
  EXPECT_EQ(take_work_picture().heights, kept.heights);
  EXPECT_EQ(proposed_name(), "");
}

// ---------------------------------------------------------------------------
// The watched point

class WatchedPoint : public NewWork {
 protected:
  // Where every run starts: above the work, clear of it.
  static constexpr Vec3 kAbove{0, 0, 50};
  // The run fixture's work seen from above, every grid point projected
  // into the window's view.
  void show_work_from_above() {
    Work w;
    w.pitch = 0.5;
    define_work(w);
    move_control_point(kAbove);
    view_state.requested_azimuth = 0.0f;
    view_state.requested_elevation = 0.0f;
    update_view_rotation();
    set_rotation_centre_work_centre();
    fit_view_scale_to_window();
    compute_display_step(0);
    project_grid_to_screen();
  }
  static int64_t index_at(double x, double y) {
    const int32_t i = static_cast<int32_t>(std::lround((x - work_grid.origin_x) / work_grid.pitch));
    const int32_t j = static_cast<int32_t>(std::lround((y - work_grid.origin_y) / work_grid.pitch));
    return point_index(work_grid, i, j);
  }
  static void mouse(int32_t kind, int32_t x, int32_t y) {
    if (kind == kMouseLeftDown) set_key_down(kKeyLeftButton, true);
    if (kind == kMouseLeftUp) set_key_down(kKeyLeftButton, false);
    if (kind == kMouseRightDown) set_key_down(kKeyRightButton, true);
    if (kind == kMouseRightUp) set_key_down(kKeyRightButton, false);
    MouseEvent e;
    e.kind = kind;
    e.x = x;
    e.y = y;
    handle_mouse_event(e);
  }
};

TEST_F(WatchedPoint, a_point_picked_in_a_watch_mode_stops_the_run_after_the_block_that_lowers_it) {
  struct Case {
    const char* name;
    int mode_command;
    bool switched;        // a right press during the pick switches the height condition
    bool lowered_before;  // the point was lowered after the pick, before the run
    bool stops;
    int run_command = kCmdCutAndShow;
  } cases[] = {
      {"any lowering", kCmdWatchAny, false, true, true},
      {"height as picked, untouched", kCmdWatchHeight, false, false, true},
      {"height as picked, lowered since", kCmdWatchHeight, false, true, false},
      {"height condition switched off during the press", kCmdWatchHeight, true, true, true},
      {"height condition switched on during the press", kCmdWatchAny, true, true, false},
      {"real cutting", kCmdWatchAny, false, false, true, kCmdRealCutting},
      {"the fast run's sweep", kCmdWatchAny, false, false, true, kCmdFastCutAndShow},
      {"the fast run's sweep, height as picked, lowered since", kCmdWatchHeight, false, true, false,
       kCmdFastCutAndShow},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    show_work_from_above();
    // Program (15, 10) is absolute (25, 30): the feed along X of line 5 cuts it, the plunge does not.
    const int64_t k = index_at(25.0, 30.0);
    dispatch_menu_command(c.mode_command, 0);
    const int32_t x = work_grid.screen_x[k], y = work_grid.screen_y[k];
    mouse(kMouseLeftDown, x, y);
    if (c.switched) {
      mouse(kMouseRightDown, x, y);
      mouse(kMouseRightUp, x, y);
    }
    mouse(kMouseLeftUp, x, y);
    ASSERT_EQ(measured_data.watched_index, k);
    if (c.lowered_before) work_grid.current_heights[static_cast<std::size_t>(k)] = static_cast<float>(kTop - 0.5);
    run(kFlatSlot, c.run_command);
    EXPECT_NEAR(height_at(25.0, 30.0), kTop - 2.0, 1e-5) << "the slot was cut through the point";
    if (c.stops) {
      ASSERT_EQ(run_is_suspended(), 1);
      EXPECT_EQ(status_bar.shown_line_number, 6);
      EXPECT_EQ(status_bar.line_text, "G00 Z5.");
      // The run stood still before the retract: the tool is at the slot's end.
      EXPECT_NEAR(control_point.x, 25.05, 1e-9);
      EXPECT_NEAR(control_point.z, -2.0, 1e-9);
      abort_suspended_run();
    } else {
      EXPECT_EQ(run_is_suspended(), 0);
      EXPECT_EQ(run_state.run_end_code, 0);
    }
    EXPECT_EQ(run_state.run_mode, kRunIdle);
  }
}

// A point picked while the run waits is the one the resumed run watches.
TEST_F(WatchedPoint, a_point_picked_while_the_run_is_suspended_stops_the_resumed_run) {
  const char* const two_slots =
      "%\n"
      "G90 G54 T1 M06\n"
      "G00 X5.05 Y10.05 Z5.\n"
      "G01 Z-2. F100\n"
      "X25.05\n"
      "G00 Z5.\n"
      "X5.05 Y30.05\n"
      "G01 Z-2.\n"
      "X25.05\n"
      "G00 Z5.\n"
      "M30\n"
      "%\n";
  show_work_from_above();
  auto pick = [](double x, double y) {
    const int64_t k = index_at(x, y);
    mouse(kMouseLeftDown, work_grid.screen_x[k], work_grid.screen_y[k]);
    mouse(kMouseLeftUp, work_grid.screen_x[k], work_grid.screen_y[k]);
    EXPECT_EQ(measured_data.watched_index, k);
  };
  dispatch_menu_command(kCmdWatchAny, 0);
  pick(25.0, 30.0);  // program (15, 10): the first slot
  run(two_slots);
  ASSERT_EQ(run_is_suspended(), 1);
  EXPECT_EQ(status_bar.shown_line_number, 6);
  pick(25.0, 50.0);  // program (15, 30): the second slot
  handle_run_command(resume_command_id());
  ASSERT_EQ(run_is_suspended(), 1);
  EXPECT_EQ(status_bar.shown_line_number, 10);
  EXPECT_EQ(status_bar.line_text, "G00 Z5.");
  EXPECT_NEAR(height_at(25.0, 50.0), kTop - 2.0, 1e-5);
}

// A new work has other points: the point of the old one is watched no more.
// Another pick mode chosen empties the measured list but keeps the watch.
TEST_F(WatchedPoint, a_new_work_forgets_the_watched_point) {
  show_work_from_above();
  const int64_t k = index_at(25.0, 30.0);
  dispatch_menu_command(kCmdWatchAny, 0);
  mouse(kMouseLeftDown, work_grid.screen_x[k], work_grid.screen_y[k]);
  mouse(kMouseLeftUp, work_grid.screen_x[k], work_grid.screen_y[k]);
  ASSERT_EQ(measured_data.watched_index, k);
  dispatch_menu_command(kCmdMeasureMode, 0);
  EXPECT_EQ(traced_points.count, 0);
  EXPECT_EQ(measured_data.watched_index, k);
  define_box(Vec3{0, 0, -25}, Vec3{60, 70, -5});
  ASSERT_EQ(work_grid.work_state, kWorkDefined);
  EXPECT_EQ(measured_data.watched_index, kNoWatchedPoint);
  move_control_point(kAbove);
  run(kFlatSlot);
  EXPECT_EQ(run_is_suspended(), 0);
  EXPECT_EQ(run_state.run_end_code, 0);
}

}  // namespace
