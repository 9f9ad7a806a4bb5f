// The window's input end to end on the headless backend: every message is
// posted and dispatched through the window procedure, as the backends
// deliver them, on the virtual clock. Keys to their commands and effects,
// mouse sequences to their effect on the view, the right-click popup, the
// timers of the resize and the start-up action, the run's timer and the
// focus, dropped files, and what a run refuses.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/ini_settings.h"
#include "core/state.h"
#include "cutting/current_tool.h"
#include "cutting/state.h"
#include "nc/state.h"
#include "platform/files.h"
#include "platform/ui.h"
#include "support/test_support.h"
#include "ui/commands/basis_difference.h"
#include "ui/input/input_drop.h"
#include "ui/input_fixture.h"
#include "ui/input/input_mouse.h"
#include "ui/input/input_keys.h"
#include "ui/window/main_window.h"
#include "ui/commands/menu_commands.h"
#include "ui/window/menus.h"
#include "ui/plugins/plugin_host.h"
#include "ui/window/mode_images.h"
#include "ui/run_fixture.h"
#include "run/run_loop.h"
#include "ui/startup_hooks.h"
#include "ui/state.h"
#include "view/resources.h"
#include "view/state.h"

namespace {

using namespace run_fixture;

// Posts a message and dispatches the queue as the message loop does,
// commands posted by the handlers included.
void deliver(const UiMessage& m) {
  post_message(m);
  dispatch_queued_messages(50);
}
void press(int key) {
  deliver({kWmKeyDown, key, 0});
  deliver({kWmKeyUp, key, 0});
}
// Moves the clock in 1 ms steps, dispatching what comes due.
void run_clock(int64_t ms) {
  for (int64_t t = 0; t < ms; ++t) {
    advance_clock_ms(1);
    dispatch_queued_messages(50);
  }
}
// The command ids the window dispatched, in order.
std::vector<int> dispatched_commands() {
  std::vector<int> ids;
  for (const UiMessage& m : headless_ui().dispatched)
    if (m.id == kWmCommand) ids.push_back(static_cast<int>(m.wparam));
  return ids;
}

// The view of the input fixture with the window's procedure installed.
class WindowInput : public InputTest {
 protected:
  void SetUp() override {
    InputTest::SetUp();
    advance_clock_ms(1000);
    create_gdi_resources();
    resize_offscreen_image(800, 600);
    set_view_clip(SurfaceRect{0, 0, 800, 600});
    install_window_hooks();
    // The window procedure, as the start-up installs it.
    set_message_handler(&main_window_proc);
    nc_reader.path = "/nowhere/program.nc";
  }
  void TearDown() override {
    set_message_handler(nullptr);
    delete_gdi_resources();
    nc_reader.path.clear();
    InputTest::TearDown();
  }
};

// Keys that are commands post their ids, which the dispatcher then serves.
TEST_F(WindowInput, keys_post_their_commands_by_the_table_and_their_conditions) {
  struct Row {
    int key;
    void (*prepare)();
    std::vector<int> commands;
  };
  const Row rows[] = {
      {kKeyF1 + 4, nullptr, {kCmdCutAndShow}},
      {kKeyF1 + 5, nullptr, {kCmdToolTipPath}},
      {kKeyF1 + 6, nullptr, {kCmdFastCutAndShow}},
      {kKeyF1 + 4, [] { nc_reader.path.clear(); }, {}},  // the runs need a program
      {kKeyF1 + 7, nullptr, {}},                         // no simulation plug-in
      {'E', [] { nc_reader.path.clear(); }, {kCmdEditor}},  // posted; the dispatcher refuses it
      {'Y', [] { ini_settings.display.color_mode = 0; }, {kCmdColorByDirection}},
      {'Y', [] { ini_settings.display.color_mode = 1; }, {kCmdColorByPen}},
      {'Y', [] { ini_settings.display.mesh_mode = 1; }, {}},
      {'N', [] { ini_settings.optimize_dots = 3.0f; }, {kCmdOptimizeDrawing}},
      {'N', [] { ini_settings.optimize_dots = 1.0f; }, {}},
      {'H', nullptr, {kCmdMesh}},
  };
  for (const Row& row : rows) {
    nc_reader.path = "/nowhere/program.nc";
    ini_settings.display.mesh_mode = 0;
    ini_settings.display.color_mode = 0;
    if (row.prepare) row.prepare();
    headless_ui().dispatched.clear();
    // The run commands start nothing in this fixture: its program does not exist.
    headless_ui().scripted_answers.clear();
    press(row.key);
    EXPECT_EQ(dispatched_commands(), row.commands) << "key " << row.key;
    headless_ui().shown.clear();
  }
}

TEST_F(WindowInput, command_keys_take_effect_through_the_dispatcher) {
  ini_settings.display.mesh_mode = 0;
  press('H');
  EXPECT_EQ(ini_settings.display.mesh_mode, 1);
  press('H');
  EXPECT_EQ(ini_settings.display.mesh_mode, 0);
  ini_settings.display.color_mode = 0;
  press('Y');
  EXPECT_EQ(ini_settings.display.color_mode, 1);
  press('Y');
  EXPECT_EQ(ini_settings.display.color_mode, 0);
}

// The view keys of either keyboard row, the at key and the plus and minus
// keys reach their handlers as their characters.
TEST_F(WindowInput, view_keys_by_their_characters_turn_the_view) {
  struct Row {
    int key;
    float azimuth, elevation;
  };
  view_state.requested_azimuth = 100.0f;
  view_state.requested_elevation = 30.0f;
  update_view_rotation();
  const Row rows[] = {
      {'8', 0.0f, 90.0f}, {'0', 0.0f, 0.0f}, {kKeyNumpad0 + 1, 225.0f, 0.0f}, {'D', 225.0f, 5.0f},
      {kKeyNumpad0 + 6, 240.0f, 5.0f}, {'9', 270.0f, 90.0f}, {'U', 270.0f, 85.0f},
  };
  for (const Row& r : rows) {
    press(r.key);
    EXPECT_FLOAT_EQ(view_state.requested_azimuth, r.azimuth) << r.key;
    EXPECT_FLOAT_EQ(view_state.requested_elevation, r.elevation) << r.key;
  }
  const int32_t perspective = view_state.perspective;
  press(kKeyAt);
  EXPECT_NE(view_state.perspective, perspective);
  EXPECT_EQ(key_character(kKeyPlus), '+');
  EXPECT_EQ(key_character(kKeyNumpadSubtract), '-');
  EXPECT_EQ(key_character(kKeyNumpad0 + 3), kKeyNumpad0 + 3);
}

// Keys that stand for no character are no view keys and no difference
// keys: Backspace and Tab (codes 8 and 9), Insert (the code of '-'), and
// the others of the table leave the view and the difference display alone.
TEST_F(WindowInput, keys_of_no_character_turn_nothing) {
  view_state.requested_azimuth = 100.0f;
  view_state.requested_elevation = 30.0f;
  update_view_rotation();
  ini_settings.basis_model_path = "/models/basis.dmf";
  static int differences = 0;
  differences = 0;
  set_difference_display_for_test([](int) { ++differences; });
  const int32_t perspective = view_state.perspective;
  for (int key : {int{kKeyBackspace}, int{kKeyTab}, int{kKeyReturn}, int{kKeySpace}, int{kKeyPageUp},
                  int{kKeyPageDown}, int{kKeyEnd}, int{kKeyHome}, int{kKeyLeft}, int{kKeyUp}, int{kKeyRight},
                  int{kKeyDown}, int{kKeyInsert}, int{kKeyDelete}, 0}) {
    press(key);
    EXPECT_FLOAT_EQ(view_state.requested_azimuth, 100.0f) << "key " << key;
    EXPECT_FLOAT_EQ(view_state.requested_elevation, 30.0f) << "key " << key;
    EXPECT_EQ(differences, 0) << "key " << key;
    EXPECT_EQ(view_state.perspective, perspective) << "key " << key;
  }
  EXPECT_EQ(key_character(kKeyInsert), 0);
  EXPECT_EQ(key_character(kKeyBackspace), 0);
  // The characters themselves still act.
  press('8');
  EXPECT_FLOAT_EQ(view_state.requested_elevation, 90.0f);
  press(kKeyMinus);
  EXPECT_EQ(differences, 1);
}

TEST_F(WindowInput, zoom_box_holds_the_keys_off_until_esc_or_the_focus_ends_it) {
  press('Z');
  ASSERT_EQ(mouse_interaction.zoom_box, 1);
  const float azimuth = view_state.requested_azimuth;
  press('8');
  press('H');
  EXPECT_EQ(view_state.requested_azimuth, azimuth);
  EXPECT_EQ(ini_settings.display.mesh_mode, 0);
  press(kKeyEscape);
  EXPECT_EQ(mouse_interaction.zoom_box, 0);
  press('Z');
  ASSERT_EQ(mouse_interaction.zoom_box, 1);
  deliver({kWmKillFocus, 0, 0});
  EXPECT_EQ(mouse_interaction.zoom_box, 0);
}

// A drag through the messages turns the view; Ctrl held by its key makes
// the same drag zoom; a wheel notch zooms, a turn of 0 does nothing.
TEST_F(WindowInput, mouse_messages_rotate_zoom_and_wheel_the_view) {
  const float azimuth = view_state.azimuth;
  set_key_down(kKeyLeftButton, true);
  deliver({kWmLButtonDown, kMkLeftButton, pack_lparam(400, 300)});
  EXPECT_EQ(mouse_interaction.left_drag, 1);
  for (int x = 410; x <= 480; x += 10) deliver({kWmMouseMove, kMkLeftButton, pack_lparam(x, 300)});
  set_key_down(kKeyLeftButton, false);
  advance_clock_ms(200);  // a slow release: no spin
  deliver({kWmLButtonUp, 0, pack_lparam(480, 300)});
  EXPECT_EQ(mouse_interaction.left_drag, 0);
  EXPECT_EQ(mouse_interaction.spin_timer, 0);
  EXPECT_NE(view_state.azimuth, azimuth);

  const double scale = view_state.scale;
  set_key_down(kKeyControl, true);
  deliver({kWmKeyDown, kKeyControl, 0});
  EXPECT_EQ(mouse_interaction.ctrl_held, 1);
  set_key_down(kKeyLeftButton, true);
  deliver({kWmLButtonDown, kMkLeftButton | kMkControl, pack_lparam(400, 300)});
  EXPECT_EQ(mouse_interaction.mouse_mode, kMouseZoom);
  for (int y = 290; y >= 230; y -= 10) deliver({kWmMouseMove, kMkLeftButton | kMkControl, pack_lparam(400, y)});
  set_key_down(kKeyLeftButton, false);
  deliver({kWmLButtonUp, 0, pack_lparam(400, 230)});
  set_key_down(kKeyControl, false);
  deliver({kWmKeyUp, kKeyControl, 0});
  EXPECT_EQ(mouse_interaction.ctrl_held, 0);
  EXPECT_EQ(mouse_interaction.mouse_mode, kMouseRotate);
  EXPECT_NE(view_state.scale, scale);

  const double zoomed = view_state.scale;
  deliver({kWmMouseWheel, static_cast<std::intptr_t>(0u << 16), pack_lparam(400, 300)});
  EXPECT_EQ(view_state.scale, zoomed);
  EXPECT_EQ(mouse_interaction.wheel_timer, 0);
  deliver({kWmMouseWheel, static_cast<std::intptr_t>(120u << 16), pack_lparam(400, 300)});
  EXPECT_NE(view_state.scale, zoomed);
  EXPECT_EQ(mouse_interaction.wheel_timer, kWheelTimer);
  // The burst ends 200 ms after its last turn (500 with the boundary box
  // display): the view is rebuilt, the timer gone.
  run_clock(300);
  EXPECT_EQ(mouse_interaction.wheel_timer, ini_settings.display.boundary_box ? kWheelTimer : 0);
  run_clock(300);
  EXPECT_EQ(mouse_interaction.wheel_timer, 0);
  EXPECT_EQ(mouse_interaction.wheel_active, 0);
}

// A quick flick keeps the view turning by timer 2 until the next click.
TEST_F(WindowInput, a_flick_spins_the_view_on_timer_2_until_a_click) {
  set_key_down(kKeyLeftButton, true);
  deliver({kWmLButtonDown, kMkLeftButton, pack_lparam(400, 300)});
  for (int x = 420; x <= 480; x += 20) deliver({kWmMouseMove, kMkLeftButton, pack_lparam(x, 300)});
  set_key_down(kKeyLeftButton, false);
  deliver({kWmLButtonUp, 0, pack_lparam(480, 300)});
  ASSERT_EQ(mouse_interaction.spin_timer, kViewSpinTimer);
  const float azimuth = view_state.azimuth;
  run_clock(50);
  EXPECT_NE(view_state.azimuth, azimuth);
  deliver({kWmMenuSelect, 0, 0});
  EXPECT_EQ(mouse_interaction.spin_timer, 0);
  const float stopped = view_state.azimuth;
  run_clock(50);
  EXPECT_EQ(view_state.azimuth, stopped);
}

// The right press in the view opens the popup of mouse modes at the cursor
// on the screen; the chosen mode is posted and taken, and the next click in
// the view is a click again.
TEST_F(WindowInput, right_click_opens_the_mode_popup_and_its_choice_sets_the_mode) {
  main_window.mode_popup = build_mode_popup();
  headless_ui().window.frame = SurfaceRect{100, 50, 1000, 700};
  headless_ui().scripted_popups.push_back(261);  // the light
  set_key_down(kKeyRightButton, true);
  deliver({kWmRButtonDown, kMkRightButton, pack_lparam(300, 200)});
  set_key_down(kKeyRightButton, false);
  deliver({kWmRButtonUp, 0, pack_lparam(300, 200)});
  ASSERT_EQ(headless_ui().popups.size(), 1u);
  EXPECT_EQ(headless_ui().popups[0].x, 400);
  EXPECT_EQ(headless_ui().popups[0].y, 250);
  EXPECT_EQ(mouse_interaction.mouse_mode, kMouseLight);
  EXPECT_EQ(mouse_interaction.swallow_click, 0);
  set_key_down(kKeyLeftButton, true);
  deliver({kWmLButtonDown, kMkLeftButton, pack_lparam(400, 300)});
  EXPECT_EQ(mouse_interaction.light_drag, 1);
  set_key_down(kKeyLeftButton, false);
  deliver({kWmLButtonUp, 0, pack_lparam(400, 300)});
  // A popup closed without a choice leaves the mode and swallows nothing.
  headless_ui().scripted_popups.push_back(0);
  deliver({kWmRButtonDown, kMkRightButton, pack_lparam(300, 200)});
  EXPECT_EQ(mouse_interaction.mouse_mode, kMouseLight);
  EXPECT_EQ(mouse_interaction.swallow_click, 0);
}

TEST_F(WindowInput, x_starts_the_program_itself_with_the_option_words_as_arguments) {
  startup_paths.program_path = "/opt/korvan dir/korvan";
  startup_paths.startup_directory = "/home/user/work/";
  ini_settings.self_exec_option = "  -X2  RAVUV!.NC;rm  'a b' ";
  press('X');
  ASSERT_EQ(headless_ui().started.size(), 1u);
  EXPECT_EQ(headless_ui().started[0].argv,
            (std::vector<std::string>{"/opt/korvan dir/korvan", "-X2", "RAVUV!.NC;rm", "'a", "b'"}));
  EXPECT_EQ(headless_ui().started[0].folder, "/home/user/work/");
  startup_paths = StartupPaths{};
}

// Undo and its snapshot by B and C: C gives back what B kept, the control
// point with the work, and C again gives back what C undid.
TEST_F(WindowInput, b_keeps_the_work_and_c_brings_it_back) {
  ini_settings.keep_undo = 1;
  const std::size_t n = static_cast<std::size_t>(work_grid.nx) * work_grid.ny;
  ASSERT_GT(n, 0u);
  control_point = Vec3{1, 2, 3};
  press('B');
  const std::vector<float> kept(work_grid.current_heights.begin(), work_grid.current_heights.end());
  ASSERT_EQ(kept.size(), n);
  work_grid.current_heights[n / 2] -= 3.0f;
  const std::vector<float> cut(work_grid.current_heights.begin(), work_grid.current_heights.end());
  control_point = Vec3{4, 5, 6};
  press('C');
  EXPECT_EQ(std::vector<float>(work_grid.current_heights.begin(), work_grid.current_heights.end()), kept);
  EXPECT_EQ(control_point, (Vec3{1, 2, 3}));
  press('C');
  EXPECT_EQ(std::vector<float>(work_grid.current_heights.begin(), work_grid.current_heights.end()), cut);
  EXPECT_EQ(control_point, (Vec3{4, 5, 6}));
}

// I exchanges the control point with the point where a run was interrupted;
// during a run it changes nothing, and T keeps the spindle's tool.
TEST_F(WindowInput, i_exchanges_the_control_point_but_not_during_a_run) {
  ini_settings.tool_display = 1;
  control_point = Vec3{1, 2, 3};
  run_state.interruption_point = Vec3{4, 5, 6};
  press('I');
  EXPECT_EQ(control_point.x, 4);
  EXPECT_EQ(run_state.interruption_point.x, 1);
  run_state.run_mode = kRunCutAndShow;
  nc_reader.line_held = 1;  // suspended
  press('I');
  EXPECT_EQ(control_point.x, 4);
  const int32_t tool = current_tool.number;
  press('T');
  press('T');
  EXPECT_EQ(current_tool.number, tool);
  EXPECT_EQ(ini_settings.tool_display, 1);
  run_state.run_mode = kRunIdle;
  nc_reader.line_held = 0;
}

// Ctrl+C copies the view, Ctrl+P writes it as the first free tmp PNG and
// opens it; without Ctrl, C undoes.
TEST_F(WindowInput, ctrl_c_copies_and_ctrl_p_saves_the_first_free_png) {
  TempDir here(true);
  // Folders at the first two names stand for files a viewer holds: no
  // image can take their place.
  std::filesystem::create_directory(here.file("tmp.png"));
  std::filesystem::create_directory(here.file("tmp1.png"));
  const SurfaceRect view = main_window.view;
  main_window.view = SurfaceRect{100, 50, 800, 600};
  set_key_down(kKeyControl, true);
  deliver({kWmKeyDown, kKeyControl, 0});
  press('C');
  EXPECT_EQ(headless_ui().clipboard.size(), 1u);
  press('P');
  EXPECT_EQ(headless_ui().opened, (std::vector<std::string>{"tmp2.png"}));
  std::string contents;
  ASSERT_TRUE(read_whole_file(here.file("tmp2.png"), contents));
  EXPECT_EQ(contents.compare(0, 8, "\x89PNG\r\n\x1a\n"), 0);
  EXPECT_FALSE(std::filesystem::exists(here.file("tmp3.png")));
  set_key_down(kKeyControl, false);
  deliver({kWmKeyUp, kKeyControl, 0});
  press('C');
  EXPECT_EQ(headless_ui().clipboard.size(), 1u);
  // With the names free, tmp.png itself.
  std::filesystem::remove(here.file("tmp.png"));
  set_key_down(kKeyControl, true);
  deliver({kWmKeyDown, kKeyControl, 0});
  press('P');
  EXPECT_EQ(headless_ui().opened, (std::vector<std::string>{"tmp2.png", "tmp.png"}));
  EXPECT_TRUE(std::filesystem::is_regular_file(here.file("tmp.png")));
  set_key_down(kKeyControl, false);
  deliver({kWmKeyUp, kKeyControl, 0});
  main_window.view = view;
}

// The function row opens the tables in their editors, the help index, and
// with Ctrl the INI file after its warning.
TEST_F(WindowInput, function_keys_open_the_tables_in_their_editors) {
  // Each editor started: its program and its one argument.
  auto started = [] {
    std::vector<std::string> calls;
    for (const StartedProgram& p : headless_ui().started) {
      std::string call;
      for (const std::string& a : p.argv) call += (call.empty() ? "" : " ") + a;
      calls.push_back(call);
    }
    headless_ui().started.clear();
    return calls;
  };
  ini_settings.exec_ttl_editor = "ttl-ed";
  ini_settings.exec_ctl_editor = "ctl-ed";
  ini_settings.exec_mtl_editor = "mtl-ed";
  ini_settings.exec_ini_editor = "ini-ed";
  table_file_state.tool_table.path = "/t/a.ttl";
  table_file_state.header_arbor = TableFile{"/t/arbor.def", 0, kTableRead};
  table_file_state.controller_table.path = "/t/a.ctl";
  table_file_state.machine_table.path = "/t/a.mtl";
  const TempDir help;
  startup_paths.help_index_path = help.write("index.htm", "<html></html>\n");
  startup_paths.ini_path = "/t/korvan.ini";
  for (int k = 0; k < 4; ++k) press(kKeyF1 + k);
  EXPECT_EQ(headless_ui().opened, (std::vector<std::string>{startup_paths.help_index_path}));
  EXPECT_EQ(started(), (std::vector<std::string>{"ttl-ed /t/arbor.def", "ttl-ed /t/a.ttl", "ctl-ed /t/a.ctl",
                                                 "mtl-ed /t/a.mtl"}));
  set_key_down(kKeyControl, true);
  deliver({kWmKeyDown, kKeyControl, 0});
  press(kKeyF1);
  ASSERT_EQ(headless_ui().shown.size(), 1u);
  EXPECT_EQ(headless_ui().shown[0].style & kMbTopmost, kMbTopmost);
  EXPECT_EQ(started(), (std::vector<std::string>{"ini-ed /t/korvan.ini"}));
  set_key_down(kKeyControl, false);
  deliver({kWmKeyUp, kKeyControl, 0});
  startup_paths = StartupPaths{};
  reset_table_file_state();
}

// The difference keys act only with a Basis Model named, each with its side.
TEST_F(WindowInput, difference_keys_need_a_basis_model_name_then_their_handler) {
  std::vector<int> sides;
  static std::vector<int>* seen = nullptr;
  seen = &sides;
  set_difference_display_for_test([](int side) { seen->push_back(side); });
  press('L');
  EXPECT_TRUE(sides.empty());
  ini_settings.basis_model_path = "/models/basis.dmf";
  press('L');
  press(kKeyPlus);
  press(kKeyNumpadSubtract);
  EXPECT_EQ(sides, (std::vector<int>{0, 1, -1}));
  seen = nullptr;
}

// ---------------------------------------------------------------------------
// The window's timers and the run's, dropped files and refusals, on the
// window made as the program makes it.

class WindowMessages : public RunLoop {
 protected:
  void SetUp() override {
    RunLoop::SetUp();
    command_line_options.batch = 0;
    ini_settings.target_log_dir = log_dir_.path();
    create_gdi_resources();
    create_main_window_state();
    resize_main_window(640, 480);
    headless_ui().dispatched.clear();
  }
  void TearDown() override {
    set_message_handler(nullptr);
    delete_gdi_resources();
    RunLoop::TearDown();
  }
  std::string log() const { return read_file(log_dir_.file("korvan.log")); }
  static void suspend() {
    run_state.run_mode = kRunCutAndShow;
    nc_reader.line_held = 1;
  }
  static void resume_idle() {
    run_state.run_mode = kRunIdle;
    nc_reader.line_held = 0;
  }
  TempDir log_dir_;
};

// Timer 6 rebuilds the view once, 350 ms after the last of several resizes.
TEST_F(WindowMessages, resizes_rebuild_the_view_once_350_ms_after_the_last) {
  define_work(Work{0, 0, 30, 20, 0.5});
  deliver({kWmSize, kSizeRestored, pack_lparam(700, 500)});
  ASSERT_EQ(main_window.resize_timer_pending, 1);
  run_clock(200);
  deliver({kWmSize, kSizeRestored, pack_lparam(720, 520)});
  run_clock(300);
  EXPECT_EQ(main_window.resize_timer_pending, 1);  // 300 ms after the last resize
  run_clock(120);
  EXPECT_EQ(main_window.resize_timer_pending, 0);
  EXPECT_EQ(main_window.resize_timer, 0);
  int ticks = 0;
  for (const UiMessage& m : headless_ui().dispatched) ticks += m.id == kWmTimer && m.wparam == kResizeTimerId;
  run_clock(200);
  int later = 0;
  for (const UiMessage& m : headless_ui().dispatched) later += m.id == kWmTimer && m.wparam == kResizeTimerId;
  EXPECT_EQ(later, ticks);  // stopped
}

// Timer 7 runs the command line's operations once: the model's load, of a
// file that is nowhere, says so in a box each time it runs.
TEST_F(WindowMessages, startup_timer_runs_the_action_once_each_time_it_is_asked) {
  const auto loads = [] {
    int n = 0;
    for (const ShownMessage& m : headless_ui().shown) n += m.text.find("missing.dmf") != std::string::npos;
    return n;
  };
  command_line_options.model_given = 1;
  command_line_options.model_path = "missing.dmf";
  main_window.startup_action_pending = 1;
  deliver({kWmPaint, 0, 0});
  ASSERT_EQ(main_window.startup_timer, kStartupTimerId);
  run_clock(30);
  EXPECT_EQ(main_window.startup_timer, 0);
  EXPECT_EQ(loads(), 1);
  command_line_options.model_given = 1;
  main_window.startup_action_pending = 1;
  deliver({kWmPaint, 0, 0});
  run_clock(100);
  EXPECT_EQ(loads(), 2);
}

// The run's timer takes the focus back only from its own window, and not
// while a dialog stands open.
TEST_F(WindowMessages, suspended_runs_timer_takes_the_focus_only_when_the_window_is_active) {
  suspend();
  run_state.timer5 = set_timer(kRunTimerId, 500);
  headless_ui().foreground = false;
  run_clock(510);
  EXPECT_EQ(headless_ui().focus_taken, 0);
  headless_ui().foreground = true;
  headless_ui().dialog_open = true;
  run_clock(500);
  EXPECT_EQ(headless_ui().focus_taken, 0);
  headless_ui().dialog_open = false;
  run_clock(500);
  EXPECT_EQ(headless_ui().focus_taken, 1);
  kill_timer(kRunTimerId);
  run_state.timer5 = 0;
  resume_idle();
}

// A dropped NC program is chosen as the menu command chooses it: without a
// work the command asks for one, and defines it from the program.
TEST_F(WindowMessages, dropped_nc_program_is_chosen_and_its_work_defined) {
  const std::string program = dir_.write("slot.nc", kFlatSlot);
  headless_ui().foreground = false;
  headless_ui().scripted_answers.push_back(kIdYes);
  post_dropped_files({program});
  dispatch_queued_messages(50);
  EXPECT_EQ(nc_reader.path, program);
  EXPECT_NE(work_grid.work_state, kWorkNone);
  ASSERT_GE(headless_ui().shown.size(), 1u);
  EXPECT_EQ(headless_ui().shown[0].caption, "最適な被切削材をセットしますか？");
  EXPECT_EQ(headless_ui().file_choosers.size(), 0u);  // no chooser: the path was given
  EXPECT_TRUE(headless_ui().foreground);
  EXPECT_EQ(headless_ui().activations, 1);
  EXPECT_EQ(menu_command_state.given_path, "");
  EXPECT_EQ(main_window.path_from_drop, 0);
  EXPECT_EQ(pending_dropped_files(), 0u);
  EXPECT_EQ(dispatched_commands(), (std::vector<int>{kCmdSelectNc}));
}

// A dropped model goes to the model command, which is not there yet: the
// log says so, and its path is not left for a later command; the program
// dropped with it asks no work question.
TEST_F(WindowMessages, a_dropped_model_that_cannot_be_read_is_refused_and_leaves_no_path_behind) {
  const std::string program = dir_.write("slot.nc", kFlatSlot);
  post_dropped_files({dir_.file("part.stl"), program});
  dispatch_queued_messages(50);
  EXPECT_EQ(dispatched_commands(), (std::vector<int>{32784, kCmdSelectNc}));
  EXPECT_EQ(menu_command_state.not_available, 0);
  EXPECT_EQ(work_grid.work_state, kWorkNone);
  EXPECT_EQ(nc_reader.path, program);
  ASSERT_EQ(headless_ui().shown.size(), 1u);
  EXPECT_EQ(headless_ui().shown[0].caption, "Data error");
  EXPECT_EQ(menu_command_state.model_dropped, 0);
  EXPECT_EQ(menu_command_state.given_path, "");
  // The menu's next choice shows its chooser, not the dropped model.
  headless_ui().scripted_files.push_back(FileChooserAnswer{});
  send_command(kCmdSelectNc);
  EXPECT_EQ(headless_ui().file_choosers.size(), 1u);
}

// Tables first in their order, the program last; Ctrl makes a model the
// Basis Model, only with a work.
TEST_F(WindowMessages, dropped_files_go_by_kind_in_their_passes) {
  const std::string tools = dir_.write("more.TTL", kToolTable);
  const std::string controller = dir_.write("other.Ctl", kControllerTable);
  const std::string program = dir_.write("slot.nc", kFlatSlot);
  define_work(Work{0, 0, 30, 20, 0.5});
  post_dropped_files({program, tools, controller});
  dispatch_queued_messages(50);
  EXPECT_EQ(dispatched_commands(), (std::vector<int>{kCmdControllerTable, kCmdToolTable, kCmdSelectNc}));
  EXPECT_EQ(table_file_state.tool_table.path, tools);
  EXPECT_EQ(table_file_state.controller_table.path, controller);
  EXPECT_EQ(nc_reader.path, program);

  headless_ui().dispatched.clear();
  set_key_down(kKeyControl, true);
  post_dropped_files({dir_.file("target.DMF")});
  dispatch_queued_messages(50);
  EXPECT_EQ(dispatched_commands(), (std::vector<int>{32851}));
  EXPECT_EQ(ini_settings.basis_model_name, dir_.file("target.DMF"));
  reset_work_grid();
  headless_ui().dispatched.clear();
  post_dropped_files({dir_.file("other.stl")});
  dispatch_queued_messages(50);
  EXPECT_EQ(dispatched_commands(), (std::vector<int>{}));
  set_key_down(kKeyControl, false);

  EXPECT_EQ(dropped_file_kind("a.mtl"), kDropMachineTable);
  EXPECT_EQ(dropped_file_kind("a.ctc"), kDropColorFile);
  EXPECT_EQ(dropped_file_kind("a.dmfz"), kDropWorkModel);
  EXPECT_EQ(dropped_file_kind("a.TTL.bak"), kDropNcProgram);
  EXPECT_EQ(dropped_file_kind("TTL"), kDropNcProgram);
}

// A loader plug-in names its models by an extension list: each of its
// items (with or without the dot) makes a dropped name a work model.
TEST_F(WindowMessages, dropped_names_in_a_loaders_extension_list_are_models) {
  PluginFamilyTable& loaders = plugin_table.families[kPluginLoader];
  loaders.count = 2;
  loaders.members[0].suffix = "DXF;IGS";
  loaders.members[1].suffix = ".abc";
  struct Row {
    const char* name;
    int32_t kind;
  };
  const Row rows[] = {
      {"part.dxf", kDropWorkModel}, {"PART.IGS", kDropWorkModel}, {"part.abc", kDropWorkModel},
      {"part.nc", kDropNcProgram},  {"part.ig", kDropNcProgram},
  };
  for (const Row& r : rows) EXPECT_EQ(dropped_file_kind(r.name), r.kind) << r.name;
  // A loader without a suffix claims nothing.
  loaders.count = 1;
  loaders.members[0].suffix.clear();
  EXPECT_EQ(dropped_file_kind("part.nc"), kDropNcProgram);
  reset_plugin_state();
}

// A dropped colour file is read and shown at once: its colours become the
// active ones (the background of the view with them).
TEST_F(WindowMessages, dropped_colour_file_takes_effect) {
  const std::string colours = dir_.write("night.CTC", "BACKGROUND COLOR (0,0,64)\n");
  const uint32_t before = ini_settings.colors.background;
  post_dropped_files({colours});
  dispatch_queued_messages(50);
  EXPECT_NE(ini_settings.colors.background, before);
  EXPECT_EQ(gdi_resources.background_brush & 0xFFFFFFu, 0x000040u);
  EXPECT_EQ(dispatched_commands(), (std::vector<int>{}));
}

// A suspended run refuses drops (their names let go) and the commands its
// keys post; a run on the stack takes no key at all.
TEST_F(WindowMessages, run_refuses_drops_and_the_commands_of_keys) {
  const std::string program = dir_.write("slot.nc", kFlatSlot);
  suspend();
  const int64_t refused = main_window.refused_messages;
  post_dropped_files({program});
  dispatch_queued_messages(50);
  EXPECT_EQ(nc_reader.path, "");
  EXPECT_EQ(pending_dropped_files(), 0u);
  nc_reader.path = program;
  const int32_t mesh = ini_settings.display.mesh_mode;
  press('H');
  press(kKeyF1 + 5);  // F5 would be this run's resume
  EXPECT_EQ(ini_settings.display.mesh_mode, mesh);
  EXPECT_EQ(main_window.refused_messages, refused + 3);
  run_state.in_handler = 1;
  press('Z');
  EXPECT_EQ(mouse_interaction.zoom_box, 0);
  EXPECT_EQ(main_window.refused_messages, refused + 5);
  run_state.in_handler = 0;
  resume_idle();
  nc_reader.path.clear();
}

}  // namespace
