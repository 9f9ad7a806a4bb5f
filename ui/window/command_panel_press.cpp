// The clicks of the command panel (see command_panel_press.h), in the
// order the fields take them: the first field under the cursor acts.
#include "ui/window/command_panel_press.h"

#include <cmath>

#include "core/controller_table.h"
#include "core/state.h"
#include "nc/state.h"
#include "platform/text.h"
#include "platform/ui.h"
#include "run/control_point.h"
#include "run/run_loop.h"
#include "run/run_stops.h"
#include "run/state.h"
#include "ui/window/command_panel.h"
#include "ui/plugins/editor_link.h"
#include "ui/input/input_mouse.h"
#include "ui/plugins/plugin_host.h"
#include "ui/state.h"
#include "ui/window/status_bar.h"
#include "view/state.h"
#include "work/state.h"

namespace {

// A press on a jog button steps once and arms the timer with the first of these delays. From the
// first tick on, panel_jog_tick rearms it with the second, so a short click moves a single
// increment and a held button runs on.
constexpr int64_t kJogFirstRepeatMs = 500;
constexpr int64_t kJogRepeatMs = 1;  // waits the platform's shortest interval
constexpr int64_t kPressedMs = 100;
constexpr double kJogTopSpeed = 1000.0;
// The commands the fields post.
constexpr int kCmdControlPoint = 154;
constexpr int kCmdRadiusOffsets = 32841;
constexpr int kCmdLengthOffsets = 32842;
constexpr int kCmdWorkOffsets = 32884;
constexpr int kCmdStopModeBase = 32853;
constexpr int kCmdNcInEditor = 32813;
constexpr int kCmdDefineWork = 32787;
constexpr int kCmdPitch = 138;

bool english() { return english_messages != 0; }
const char* pick(const char* japanese, const char* english_text) { return english() ? english_text : japanese; }

// Tests the stored cursor, not a point passed in, so command_panel_press must store the press
// position before any field is tested.
bool in(const SurfaceRect& r) { return is_mouse_in_rect(r.left, r.top, r.right, r.bottom) != 0; }

void pressed(const SurfaceRect& rect, const std::string& text) { draw_status_field(rect, text, kFieldSunken); }

// For fields whose action is a command: the field is drawn sunken at once, while the command is
// only posted and is handled after this press has returned. Nothing here raises the field again.
void post_pressed(const SurfaceRect& rect, const std::string& text, int command) {
  end_cursor_animation();
  pressed(rect, text);
  post_command(command);
}

// The line on the top, right of the panel, above the view.
SurfaceRect status_line_rect() {
  // Without a surface the right edge falls back to 32768, so the line still reaches past the
  // window's width.
  const Surface* s = panel_surface();
  return SurfaceRect{command_panel.background.right, 0, s != nullptr ? s->width : 1 << 15, view_state.view_top};
}

void draw_jog_buttons_raised() {
  for (int k = 0; k < kPanelAxes; ++k) {
    draw_status_field(command_panel.plus_jog[static_cast<std::size_t>(k)], "\t+", kFieldRaised);
    draw_status_field(command_panel.minus_jog[static_cast<std::size_t>(k)], "\t-", kFieldRaised);
  }
}

// The button a point stands on: 1..6 (JogButton), 0 none.
int32_t jog_button_at(int32_t x, int32_t y) {
  const CommandPanel& cp = command_panel;
  if (x < cp.plus_jog[0].left || x >= cp.minus_jog[0].right) return kJogNone;
  for (int k = 0; k < kPanelAxes; ++k) {
    const SurfaceRect& plus = cp.plus_jog[static_cast<std::size_t>(k)];
    if (y > plus.top && y < plus.bottom) return 2 * k + (x < plus.right ? 2 : 1);
  }
  return kJogNone;
}

// Undoes the numbering of jog_button_at: even is plus, odd is minus, and (button - 1) / 2 is the
// axis. Button 4 gives axis 1, plus. The button must be 1 to 6.
SurfaceRect jog_rect(int32_t button) {
  const auto k = static_cast<std::size_t>((button - 1) / 2);
  return button % 2 == 0 ? command_panel.plus_jog[k] : command_panel.minus_jog[k];
}

void jog_step(int32_t button, double increments) {
  const int k = (button - 1) / 2;
  const double step = button % 2 == 0 ? increments : -increments;
  Vec3 point = control_point;
  // Only the pressed axis is rounded to the controller's unit; the other two pass on unchanged.
  point[k] = jog_coordinate(point[k], step, controller_settings.unit);
  move_control_point(point);
  draw_position_panel(1);
}

void press_jog(int32_t button) {
  MouseInteraction& m = mouse_interaction;
  // A suspended run's control point is the run's.
  if (run_is_suspended() || run_is_active()) return;
  jog_step(button, 1.0);
  pressed(jog_rect(button), button % 2 == 0 ? "\t+" : "\t-");
  // Set only after the guard above, so a press refused during a run leaves no held button for the
  // tick to repeat or the release to end.
  m.jog_button = button;
  m.jog_timer = set_timer(kJogTimerId, kJogFirstRepeatMs);
}

void set_stop_mode(int32_t mode) {
  // The mode is in force at once; the posted command, its number offset by the mode, follows
  // later.
  run_state.stop_mode = mode;
  post_command(kCmdStopModeBase + mode);
}

// Each button is a toggle: pressing the mode already in force goes back to normal, pressing
// another switches straight to it. False means that no stop button was hit and the press is still
// free for later fields.
bool stop_mode_button() {
  const CommandPanel& cp = command_panel;
  const int32_t old = run_state.stop_mode;
  if (in(cp.none)) set_stop_mode(old == kStopModeNone ? kStopModeNormal : kStopModeNone);
  else if (in(cp.m01)) set_stop_mode(old == kStopModeM01 ? kStopModeNormal : kStopModeM01);
  else if (in(cp.single)) set_stop_mode(old == kStopModeSingle ? kStopModeNormal : kStopModeSingle);
  else if (in(cp.define)) set_stop_mode(old == kStopModeDefine ? kStopModeNormal : kStopModeDefine);
  else return false;
  return true;
}

bool offset_exchange_enabled(int32_t entry) { return (offsets_plugin_entries() & entry) != 0; }

void get_offsets() {
  pressed(command_panel.get, "\tGET");
  // A suspended run's offsets are the run's.
  int changed = 0;
  // The offsets are written out only when the exchange succeeded and reported a change. While a
  // run is suspended the exchange is skipped, yet the button still shows its press.
  if (!run_is_suspended() && sync_get_offsets(changed) == 1 && changed != 0) {
    save_length_radius_offsets(0);
    save_length_radius_offsets(1);
    save_work_offsets();
  }
  // Blocks briefly so that the sunken button can be seen before it is raised.
  sleep_ms(kPressedMs);
  draw_status_field(command_panel.get, "\tGET", kFieldRaised);
}

void put_offsets() {
  pressed(command_panel.put, "\tPUT");
  sync_put_offsets();
  sleep_ms(kPressedMs);
  draw_status_field(command_panel.put, "\tPUT", kFieldRaised);
}

// One chain, so at most one field acts on a press. The coordinates serve only the jog test at the
// end; the other fields go by the stored cursor.
void take_press(int32_t x, int32_t y) {
  CommandPanel& cp = command_panel;
  if (in(cp.controller_name)) {
    end_cursor_animation();
    launch_editor_for_file(ini_settings.exec_ctl_editor, table_file_state.controller_table.path);
  } else if (in(cp.control_heading)) {
    post_pressed(cp.control_heading, pick("\t制御点座標値", "\tControl Point"), kCmdControlPoint);
  } else if (in(cp.d_code)) {
    post_pressed(cp.d_code, pick("\t径補正値", "\tD-Code"), kCmdRadiusOffsets);
  } else if (in(cp.h_code)) {
    post_pressed(cp.h_code, pick("\t長補正値", "\tH-Code"), kCmdLengthOffsets);
  } else if (in(cp.workpiece)) {
    post_pressed(cp.workpiece, pick("\tﾜｰｸ座標", "\tWorkpiece"), kCmdWorkOffsets);
  } else if (in(cp.axis_box[0]) || in(cp.axis_box[1]) || in(cp.axis_box[2])) {
    cp.control_point_display = cp.control_point_display ? 0 : 1;
    draw_axis_label_boxes();
    draw_position_panel(1);
  } else if (in(cp.measured_label[2]) || in(cp.measured_label[3]) || in(cp.measured_label[4])) {
    cp.measured_display = cp.measured_display ? 0 : 1;
    draw_axis_label_boxes2();
    draw_measured_point_panel();
  } else if (in(cp.get) && offset_exchange_enabled(kOffsetsGet)) {
    get_offsets();
  } else if (in(cp.put) && offset_exchange_enabled(kOffsetsPut)) {
    put_offsets();
  } else if (stop_mode_button()) {
  } else if (in(cp.go)) {
    // Without a suspended run the click is still used up here and does nothing.
    if (run_is_suspended()) press_go();
  } else if (in(cp.esc)) {
    if (run_is_suspended()) abort_suspended_run();
  } else if (in(status_line_rect())) {
    post_command(kCmdNcInEditor);
  } else if (in(cp.work_label[0])) {
    post_pressed(cp.work_label[0], pick("\t被切削材\t", "\tWork\t"), kCmdDefineWork);
  } else if (in(cp.work_value[0])) {
    post_pressed(cp.work_value[0],
                 english() ? format_c("\tPitch:%5.3f\t", work_grid.pitch) : format_c("\t精度:%5.3f\t", work_grid.pitch),
                 kCmdPitch);
  } else if (const int32_t button = jog_button_at(x, y); button != kJogNone) {
    press_jog(button);
  }
}

}  // namespace

int is_mouse_in_rect(int32_t left, int32_t top, int32_t right, int32_t bottom) {
  // Right and bottom are exclusive, so two fields sharing an edge never both match, and an empty
  // rectangle matches nothing.
  const MouseInteraction& m = mouse_interaction;
  return m.cursor_x >= left && m.cursor_x < right && m.cursor_y >= top && m.cursor_y < bottom ? 1 : 0;
}

double jog_coordinate(double value, double increments, int32_t unit) {
  // A unit of zero or below counts as 1000, which also keeps the division valid. With unit 1000,
  // 1.2344 moved by one increment becomes 1235.4 increments, rounds to 1235 and returns 1.235.
  const double u = unit > 0 ? unit : 1000;
  return std::round((value + increments / u) * u) / u;
}

// The speed is put back only here, not on release, so this must run before a new jog or the next
// one starts at the speed the last one reached.
void reset_panel_jog() {
  MouseInteraction& m = mouse_interaction;
  m.jog_button = kJogNone;
  m.jog_speed = 1.0;
}

void command_panel_press(int32_t x, int32_t y) {
  MouseInteraction& m = mouse_interaction;
  m.cursor_x = x;
  m.cursor_y = y;
  // Captured even when there is no surface to draw on, so the matching release is still reported
  // as the panel's.
  m.panel_captured = 1;
  if (panel_surface() == nullptr) return;
  // Lives until the function returns, so it covers all drawing done by take_press.
  PanelDrawing drawing;
  take_press(x, y);
}

void panel_jog_tick() {
  MouseInteraction& m = mouse_interaction;
  if (m.jog_button <= 0) return;
  // Replaces the longer first delay with the short repeat.
  m.jog_timer = set_timer(kJogTimerId, kJogRepeatMs);
  if (jog_button_at(m.cursor_x, m.cursor_y) != m.jog_button || run_is_suspended() || run_is_active()) {
    // Not set to none: release_panel_press must still see a jog to end, as it is the one that
    // kills the timer and restores the view.
    m.jog_button = kJogReleased;
    PanelDrawing drawing;
    draw_jog_buttons_raised();
    return;
  }
  // Grows by half an increment a tick and is truncated for the step: from 1.0 the ticks move 1, 2,
  // 2, 3, 3 increments. The top of 1000 is reached after 1998 ticks.
  if (m.jog_speed < kJogTopSpeed) m.jog_speed += 0.5;
  PanelDrawing drawing;
  jog_step(m.jog_button, std::trunc(m.jog_speed));
}

int release_panel_press() {
  MouseInteraction& m = mouse_interaction;
  if (m.panel_captured == 0) return 0;
  m.panel_captured = 0;
  // A press on an ordinary field ends here: no timer to kill and no view to restore.
  if (m.jog_button == kJogNone) return 1;
  kill_timer(kJogTimerId);
  m.jog_timer = 0;
  m.jog_button = kJogNone;
  {
    // The inner scope ends the panel drawing before the view is restored.
    PanelDrawing drawing;
    draw_jog_buttons_raised();
  }
  if (work_grid.work_state != kWorkNone) restore_view();
  return 1;
}
