// The clicks of the command panel and the status line on the headless
// backend: one point inside each field to its effect, the stop-mode
// buttons from every old mode, GO while the run waits, and the jog with its
// acceleration on the virtual clock at each UNIT.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/state.h"
#include "nc/state.h"
#include "platform/ui.h"
#include "run/control_point.h"
#include "run/state.h"
#include "support/test_support.h"
#include "ui/window/command_panel.h"
#include "ui/window/command_panel_press.h"
#include "ui/plugins/editor_link.h"
#include "ui/input_fixture.h"
#include "ui/input/input_mouse.h"
#include "ui/window/main_window.h"
#include "ui/plugins/plugin_host.h"
#include "ui/state.h"
#include "view/resources.h"
#include "view/state.h"

namespace {


class PanelPress : public InputTest {
 protected:
  void SetUp() override {
    InputTest::SetUp();
    create_gdi_resources();
    resize_offscreen_image(800, 600);
    set_view_clip(SurfaceRect{0, 0, 800, 600});
    // The view right of the panel and below the status line.
    view_state.view_left = 140;
    view_state.view_top = 15;
    resize_surface(window_, 940, 615, 0);
    headless_ui().window_image = &window_;
    command_panel.log_enabled = 1;
    set_message_handler(&main_window_proc);
  }
  void TearDown() override {
    headless_ui().window_image = nullptr;
    set_offsets_plugin_entries_for_test(nullptr);
    InputTest::TearDown();
  }
  static SurfacePoint inside(const SurfaceRect& r) { return SurfacePoint{(r.left + r.right) / 2, (r.top + r.bottom) / 2}; }
  static void click(SurfacePoint p) {
    set_key_down(kKeyLeftButton, true);
    mouse_left_down(p.x, p.y);
    set_key_down(kKeyLeftButton, false);
    mouse_left_up(p.x, p.y);
  }
  static std::vector<int> posted_commands() {
    std::vector<int> ids;
    for (const UiMessage& m : headless_ui().queue)
      if (m.id == kWmCommand) ids.push_back(static_cast<int>(m.wparam));
    return ids;
  }
  // Whether the field was drawn sunken (pressed) since the log began.
  static bool drawn_pressed(const SurfaceRect& r) {
    for (const PanelDraw& d : command_panel.log)
      if (d.rect == r && d.style == 0) return true;
    return false;
  }
  Surface window_;
};

TEST_F(PanelPress, each_field_does_what_it_shows) {
  const CommandPanel& p = command_panel;
  struct Case {
    const char* what;
    SurfacePoint at;
    std::vector<int> posted;
    SurfaceRect pressed;
  };
  const Case cases[] = {
      {"control point", inside(p.control_heading), {154}, p.control_heading},
      {"D-Code", inside(p.d_code), {32841}, p.d_code},
      {"H-Code", inside(p.h_code), {32842}, p.h_code},
      {"work offsets", inside(p.workpiece), {32884}, p.workpiece},
      {"status line", SurfacePoint{400, 5}, {32813}, SurfaceRect{}},
      {"work", inside(p.work_label[0]), {32787}, p.work_label[0]},
      {"pitch", inside(p.work_value[0]), {138}, p.work_value[0]},
      {"GET without the plug-in", inside(p.get), {}, SurfaceRect{}},
      {"GO without a run", inside(p.go), {}, SurfaceRect{}},
      {"ESC without a run", inside(p.esc), {}, SurfaceRect{}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    headless_ui().queue.clear();
    command_panel.log.clear();
    click(c.at);
    EXPECT_EQ(posted_commands(), c.posted);
    if (!rect_empty(c.pressed)) {
      EXPECT_TRUE(drawn_pressed(c.pressed));
    }
  }
  // The controller table in its editor.
  static std::vector<std::vector<std::string>> starts;
  starts.clear();
  set_editor_starter_for_test([](const std::vector<std::string>& argv, int*) {
    starts.push_back(argv);
    return 1;
  });
  table_file_state.controller_table.path = "/tables/mill.ctl";
  click(inside(p.controller_name));
  set_editor_starter_for_test(nullptr);
  EXPECT_EQ(starts, (std::vector<std::vector<std::string>>{{ini_settings.exec_ctl_editor, "/tables/mill.ctl"}}));
  // The letter boxes switch their rows between machine and work coordinates.
  for (int k = 0; k < 3; ++k) {
    const int32_t control = command_panel.control_point_display, measured = command_panel.measured_display;
    click(inside(p.axis_box[static_cast<std::size_t>(k)]));
    EXPECT_EQ(command_panel.control_point_display, 1 - control);
    click(inside(p.measured_label[static_cast<std::size_t>(2 + k)]));
    EXPECT_EQ(command_panel.measured_display, 1 - measured);
  }
}

TEST_F(PanelPress, the_stop_mode_buttons_toggle_against_normal_from_every_old_mode) {
  const CommandPanel& p = command_panel;
  struct Button {
    SurfaceRect rect;
    int32_t mode;  // the mode it sets; clicked in that mode it gives NORMAL, NONE's gives NONE from NORMAL
  };
  const Button buttons[] = {{p.none, 0}, {p.m01, 2}, {p.single, 3}, {p.define, 4}};
  for (const Button& b : buttons)
    for (int32_t old = 0; old <= 4; ++old) {
      SCOPED_TRACE(std::to_string(b.mode) + " from " + std::to_string(old));
      run_state.stop_mode = old;
      headless_ui().queue.clear();
      click(inside(b.rect));
      const int32_t want = b.mode == 0 ? (old == 0 ? 1 : 0) : (old == b.mode ? 1 : b.mode);
      EXPECT_EQ(run_state.stop_mode, want);
      EXPECT_EQ(posted_commands(), std::vector<int>{32853 + want});
    }
}

TEST_F(PanelPress, get_and_put_flash_only_with_the_plug_ins_entry_and_go_waits_for_the_handshake) {
  set_offsets_plugin_entries_for_test([] { return int32_t{kOffsetsGet | kOffsetsPut}; });
  headless_ui().sleeps.clear();
  click(inside(command_panel.get));
  click(inside(command_panel.put));
  EXPECT_EQ(headless_ui().sleeps, (std::vector<int64_t>{100, 100}));
  EXPECT_TRUE(drawn_pressed(command_panel.get));
  EXPECT_TRUE(drawn_pressed(command_panel.put));
  // A suspended run waiting for its handshake file: GO does nothing.
  run_state.run_mode = kRunCutAndShow;
  nc_reader.line_held = 1;
  run_state.waiting = 1;
  headless_ui().queue.clear();
  click(inside(command_panel.go));
  EXPECT_TRUE(posted_commands().empty());
  EXPECT_EQ(run_state.run_mode, kRunCutAndShow);
  reset_run_state();
  nc_reader.line_held = 0;
}

TEST_F(PanelPress, a_held_jog_button_steps_whole_increments_faster_each_tick_until_the_cursor_leaves) {
  work_grid.work_state = kWorkNone;  // nothing to restore at the release
  for (int32_t unit : {100, 1000, 10000}) {
    SCOPED_TRACE(unit);
    controller_settings.unit = unit;
    move_control_point(Vec3{0.0, 0.0, 0.0});
    const SurfacePoint plus = inside(command_panel.plus_jog[0]);
    set_key_down(kKeyLeftButton, true);
    mouse_left_down(plus.x, plus.y);
    EXPECT_EQ(mouse_interaction.jog_button, kJogXPlus);
    int64_t count = 1;
    EXPECT_EQ(control_point.x, static_cast<double>(count) / unit);
    advance_clock_ms(499);
    dispatch_queued_messages(10);
    EXPECT_EQ(control_point.x, 1.0 / unit);  // the first repeat after 500 ms
    std::vector<int64_t> steps;
    double speed = 1.0;
    for (int k = 0; k < 40; ++k) {
      advance_clock_ms(k == 0 ? 1 : 10);
      ASSERT_EQ(dispatch_queued_messages(10), 1);
      speed += 0.5;
      const auto step = static_cast<int64_t>(speed);
      steps.push_back(step);
      count += step;
      EXPECT_EQ(control_point.x, static_cast<double>(count) / unit) << k;
      EXPECT_EQ(control_point.y, 0.0);
    }
    EXPECT_EQ((std::vector<int64_t>{steps[0], steps[1], steps[2], steps[3]}), (std::vector<int64_t>{1, 2, 2, 3}));
    // Off the button the jog is released for good; back on it stays so.
    mouse_move(300, 300);
    advance_clock_ms(10);
    dispatch_queued_messages(10);
    EXPECT_EQ(mouse_interaction.jog_button, kJogReleased);
    mouse_move(plus.x, plus.y);
    advance_clock_ms(100);
    dispatch_queued_messages(100);
    EXPECT_EQ(control_point.x, static_cast<double>(count) / unit);
    set_key_down(kKeyLeftButton, false);
    mouse_left_up(plus.x, plus.y);
    EXPECT_EQ(mouse_interaction.jog_button, kJogNone);
    EXPECT_EQ(headless_next_event_ms(), -1);  // timer 1 killed
  }
  // The minus button of Z steps down.
  controller_settings.unit = 1000;
  move_control_point(Vec3{0.0, 0.0, 0.0});
  click(inside(command_panel.minus_jog[2]));
  EXPECT_EQ(control_point.z, -0.001);
}

TEST_F(PanelPress, a_suspended_runs_control_point_is_not_jogged) {
  run_state.run_mode = kRunCutAndShow;
  nc_reader.line_held = 1;
  move_control_point(Vec3{1.0, 2.0, 3.0});
  for (const SurfaceRect& r : {command_panel.plus_jog[0], command_panel.minus_jog[1], command_panel.plus_jog[2]})
    click(inside(r));
  EXPECT_EQ(control_point.x, 1.0);
  EXPECT_EQ(control_point.y, 2.0);
  EXPECT_EQ(control_point.z, 3.0);
  EXPECT_EQ(mouse_interaction.jog_button, kJogNone);
  reset_run_state();
  nc_reader.line_held = 0;
}

TEST_F(PanelPress, a_long_jog_at_the_finest_unit_stays_exact_far_beyond_a_32_bit_count) {
  // 3e5 mm at UNIT 10000 is 3e9 increments, past INT32_MAX.
  EXPECT_EQ(jog_coordinate(300000.0, 1.0, 10000), 300000.0001);
  EXPECT_EQ(jog_coordinate(-300000.0, -1.0, 10000), -300000.0001);
  // Half an increment rounds away from zero.
  EXPECT_EQ(jog_coordinate(0.00005, 0.0, 10000), 0.0001);
  EXPECT_EQ(jog_coordinate(-0.00005, 0.0, 10000), -0.0001);
}

}  // namespace
