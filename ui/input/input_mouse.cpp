// The mouse in the view: the click modes' presses, moves and releases, the
// temporary zoom and pan modes, the zoom box, the spin and the wheel burst.
//
// Invariants:
//  - Only one of the left drag, the light drag and the zoom box is active
//    at a time: a press starts at most one, and none while a box is active.
//  - A spin timer runs exactly while mouse_interaction.spin_timer names it;
//    the wheel timer likewise with wheel_timer.
#include "platform/ui.h"
#include "ui/window/command_panel_press.h"
#include "ui/input/input_mouse.h"

#include <algorithm>
#include <cstdlib>

#include "core/ini_settings.h"
#include "core/services.h"
#include "cutting/state.h"
#include "nc/state.h"
#include "ui/dialogs/information_dialogs.h"
#include "ui/input/input_line_search.h"
#include "ui/window/main_window.h"
#include "ui/window/child_windows.h"
#include "ui/state.h"
#include "view/hand_strokes.h"
#include "view/picking.h"
#include "view/projection.h"
#include "view/resources.h"
#include "view/tool_model.h"
#include "view/view_control.h"
#include "view/work_drawing.h"

namespace {

// Cursor ids of the view's cursor set.
constexpr int32_t kCursorZoomBox = 250;
constexpr int32_t kCursorBoxUpLeft = 251;
constexpr int32_t kCursorBoxDownRight = 252;
constexpr int32_t kCursorBoxUpRight = 253;
constexpr int32_t kCursorBoxDownLeft = 254;
constexpr int32_t kCursorLight = 257;
// Within this many pixels (|dx| + |dy|) of the program origin's mark a
// right press opens the control-origin popup.
constexpr int32_t kOriginPopupReach = 20;

// The record, with the cursor of the event kept for the picking code.
MouseInteraction& at_cursor(int32_t x, int32_t y) {
  MouseInteraction& m = mouse_interaction;
  m.cursor_x = x;
  m.cursor_y = y;
  return m;
}

// Closes the control-origin popup when it is shown; true when it was.
bool close_origin_popup() {
  MouseInteraction& m = mouse_interaction;
  if (m.origin_popup == 0) return false;
  m.origin_popup = 0;
  close_control_origin_popup();
  return true;
}

}  // namespace

int close_origin_popup_if_shown() { return close_origin_popup() ? 1 : 0; }

namespace {

bool right_down_switch() { return ini_settings.move_switch == kMoveRightDown; }
bool work_exists() { return work_grid.work_state >= kWorkDefined; }
bool view_drag_mode(int32_t mode) { return mode >= kMouseRotate && mode <= kMousePan; }
bool inside_view(int32_t x, int32_t y) { return x > view_state.view_left && y > view_state.view_top; }

void show_cursor(int32_t id) { set_view_cursor(view_cursor_shape(id)); }

// The cursor of each click mode.
int32_t mode_cursor(int32_t mode) {
  switch (mode) {
    case kMouseMeasure: return 248;
    case kMouseWeld: return 249;
    case kMouseGrinder: return 241;
    case kMousePaper: return 246;
    case kMouseDifference: return 240;
    case kMousePaint: return 255;
    case kMousePeel: return 244;
    case kMouseWatchHeight: return 265;
    case kMouseWatchAny: return 266;
    case kMouseZoom: return 243;
    case kMousePan: return 245;
    case kMouseLight: return kCursorLight;
    default: return 247;  // rotate
  }
}

void set_mode(int32_t mode) {
  mouse_interaction.mouse_mode = mode;
  show_cursor(mode_cursor(mode));
}

// The mode a left press in modes 11 to 13 drags in.
void adjust_mode_for_press() {
  MouseInteraction& m = mouse_interaction;
  if (key_down(kKeyRightButton) && m.right_pressed != 0 && right_down_switch()) {
    m.mouse_mode = kMousePan;
  } else if (key_down(kKeyControl) && m.ctrl_held != 0) {
    m.mouse_mode = kMouseZoom;
  } else if (right_down_switch()) {
    m.mouse_mode = kMouseRotate;
  }
}

// The mode each drag step drags in: RBUTTONDOWN follows the keys and
// buttons held; RBUTTONCLICK keeps a pan switched on by a right click.
void adjust_mode_for_move() {
  MouseInteraction& m = mouse_interaction;
  const bool ctrl = m.ctrl_held != 0 && key_down(kKeyControl);
  if (key_down(kKeyRightButton) && m.right_pressed != 0 && right_down_switch()) {
    m.mouse_mode = kMousePan;
  } else if (ctrl) {
    if (right_down_switch() || m.mouse_mode == kMouseRotate) m.mouse_mode = kMouseZoom;
  } else if (right_down_switch() || m.mouse_mode == kMouseZoom) {
    m.mouse_mode = kMouseRotate;
  }
}

void clear_strokes() {
  MouseInteraction& m = mouse_interaction;
  m.pick_stroke = m.weld_stroke = m.grinder_stroke = m.paper_stroke = m.paint_stroke = m.peel_stroke = 0;
}

void clear_paint_flags() {
  view_state.zoomed_out = 0;
  view_state.rotated = 0;
  view_state.zoomed_in = 0;
}

void start_spin(int timer, int32_t cursor) {
  MouseInteraction& m = mouse_interaction;
  m.spin_active = 1;
  m.spin_timer = timer;
  show_cursor(cursor);
  set_timer(timer, kSpinIntervalMs);
}

// ---------------------------------------------------------------------------
// The zoom box's rubber band, drawn into the window.

SurfaceRect band_rect() {
  const MouseInteraction& m = mouse_interaction;
  return SurfaceRect{std::min(m.box_x0, m.box_x1) - 1, std::min(m.box_y0, m.box_y1) - 1,
                     std::max(m.box_x0, m.box_x1) + 2, std::max(m.box_y0, m.box_y1) + 2};
}

void flush(const SurfaceRect& rect) {
  flush_window(rect);
}

// The window's pixels under the band back from the off-screen image.
void erase_band() {
  bool unused = false;
  Surface* window = window_drawing_target(unused);
  if (window == nullptr) return;
  const SurfaceRect r = intersect_rects(band_rect(), gdi_resources.view_clip);
  if (rect_empty(r)) return;
  clear_surface_clip(*window);
  blit_surface(*window, r.left, r.top, gdi_resources.offscreen, r);
  flush(r);
}

void draw_band() {
  bool unused = false;
  Surface* window = window_drawing_target(unused);
  if (window == nullptr) return;
  const MouseInteraction& m = mouse_interaction;
  const SurfacePoint outline[5] = {
      {m.box_x0, m.box_y0}, {m.box_x1, m.box_y0}, {m.box_x1, m.box_y1}, {m.box_x0, m.box_y1}, {m.box_x0, m.box_y0}};
  set_surface_clip(*window, gdi_resources.view_clip);
  draw_polyline(*window, gdi_resources.red_dotted_pen, outline, 5);
  clear_surface_clip(*window);
  flush(band_rect());
}

void end_zoom_box() {
  MouseInteraction& m = mouse_interaction;
  m.zoom_box = 0;
  m.zoom_box_started = 0;
  show_tool_windows();
}

// The release of a zoom box: a box of at least 5 by 5 pixels fills the
// view; a smaller one leaves the box active for the next press.
void finish_zoom_box(int32_t x, int32_t y) {
  MouseInteraction& m = mouse_interaction;
  ViewState& v = view_state;
  set_view_cursor(kCursorWait);
  erase_band();
  m.box_x1 = x;
  m.box_y1 = y;
  const int32_t w = std::abs(m.box_x1 - m.box_x0);
  const int32_t h = std::abs(m.box_y1 - m.box_y0);
  if (w < kMinZoomBox || h < kMinZoomBox) {
    show_cursor(kCursorZoomBox);
    return;
  }
  m.cursor_x = (m.box_x0 + m.box_x1) / 2;
  m.cursor_y = (m.box_y0 + m.box_y1) / 2;
  int32_t column = -1, row = 0;
  const int32_t found = get_cell_under_cursor(m.cursor_x, m.cursor_y, column, row);
  // The direction that limits the box decides, by the integer quotients;
  // the scale takes its exact ratio, so the box fills the view.
  const int32_t qw = v.view_width / w, qh = v.view_height / h;
  const double factor = qw < qh ? static_cast<double>(v.view_width) / w : static_cast<double>(v.view_height) / h;
  if (factor > 0.0) v.scale *= factor;
  compute_display_step(1);
  end_zoom_box();
  v.view_changed = 1;
  v.redraw = 1;
  if (found == 1) {
    set_rotation_centre_grid_point(column, row);
  } else {
    set_rotation_centre_saved_point();
  }
  v.zoomed_in = 1;
  redraw_view();
  set_mode(m.mouse_mode);
}

// ---------------------------------------------------------------------------
// Releases of drags.

void finish_view_drag() {
  MouseInteraction& m = mouse_interaction;
  m.release_ms = ui_now_ms();
  if (ini_settings.display.boundary_box != 0) {
    if (view_state.view_changed == 0) {
      restore_view();
    } else if (m.wheel_active == 0) {
      set_view_cursor(kCursorWait);
      clear_paint_flags();
      redraw_view();
    }
  }
  m.left_drag = 0;
  set_mode(kMouseRotate);
  if (release_starts_spin(m.release_ms) == 1) start_spin(kViewSpinTimer, kCursorViewSpin);
}

void finish_light_drag() {
  MouseInteraction& m = mouse_interaction;
  m.release_ms = ui_now_ms();
  if (view_state.view_changed == 0) {
    restore_view();
  } else if (m.wheel_active == 0) {
    set_view_cursor(kCursorWait);
    redraw_view();
  }
  m.light_drag = 0;
  set_mode(kMouseLight);
  if (release_starts_spin(m.release_ms) == 1) {
    draw_light_direction_line_in_window(0);
    start_spin(kLightSpinTimer, kCursorLightSpin);
  }
}

// The strokes at the cursor of the event, with the amounts and widths of
// the hand-tool settings as they are given (float mm) and the stroke state
// of the mode passed along: whether this is a paint stroke, and whether
// the peel stroke was under way already (the press peels before its flag
// is set).
void hand_tool_stroke(int32_t kind, float amount, float width) {
  const MouseInteraction& m = mouse_interaction;
  apply_hand_tool_stroke(m.cursor_x, m.cursor_y, kind, amount, width);
}

void paint_stroke(float width) {
  const MouseInteraction& m = mouse_interaction;
  apply_paint_stroke(m.cursor_x, m.cursor_y, m.paint_stroke != 0 ? 1 : 0, m.peel_stroke != 0 ? 1 : 0, width);
}

// The release that ends a stroke or a pick.
void finish_stroke() {
  MouseInteraction& m = mouse_interaction;
  TracedPointList& list = traced_points;
  if (TracedPoint* last = list.count > 0 ? traced_point_at(list.count - 1) : nullptr) last->joined = 0;
  const int sound = m.weld_stroke      ? kSoundWeldoku
                    : m.grinder_stroke ? kSoundGrindoff
                    : m.paper_stroke   ? kSoundPaperoku
                    : m.paint_stroke   ? kSoundKanoku
                    : m.peel_stroke    ? kSoundHeraoku
                                       : -1;
  stop_sound();
  if (sound >= 0) play_sound(sound, kSoundOnceAsync);
  clear_strokes();
  ini_settings.hand_tools.grinder_level = kGrinderLevelUnset;
  set_mode(m.mouse_mode);
}

// One step of the stroke or pick held since the press.
void continue_stroke(int32_t x, int32_t y) {
  const MouseInteraction& m = mouse_interaction;
  const HandToolSettings& t = ini_settings.hand_tools;
  if (m.pick_stroke != 0) {
    pick_work_point(kMouseMeasure, x, y, key_down(kKeyLeftButton) ? 1 : 0);
  } else if (m.weld_stroke != 0) {
    hand_tool_stroke(kHandToolWeld, t.welding_height, t.welding_width);
  } else if (m.grinder_stroke != 0) {
    hand_tool_stroke(kHandToolGrinder, -t.grinder_depth, t.grinder_width);
    play_sound(kSoundGrinder1, kSoundLooped);
  } else if (m.paper_stroke != 0) {
    hand_tool_stroke(kHandToolPaper, -t.paper_depth, t.paper_width);
  } else if (m.paint_stroke != 0 || m.peel_stroke != 0) {
    paint_stroke(m.paint_stroke != 0 ? t.brush_width : t.hera_width);
    stop_sound();
  } else {
    return;
  }
  show_cursor(mode_cursor(m.mouse_mode));
}

// A press in the view in one of the click modes (with a work).
void press_in_mode(int32_t x, int32_t y) {
  MouseInteraction& m = mouse_interaction;
  const HandToolSettings& t = ini_settings.hand_tools;
  const int32_t mode = m.mouse_mode;
  if (view_drag_mode(mode)) {
    adjust_mode_for_press();
    set_mode(m.mouse_mode);
    if (ini_settings.display.boundary_box != 0) draw_boundary_box_in_window();
    m.left_drag = 1;
    begin_view_drag(x, y);
    return;
  }
  show_cursor(mode_cursor(mode));
  switch (mode) {
    case kMouseLight:
      draw_light_direction_line_in_window(1);
      m.light_drag = 1;
      begin_view_drag(x, y);
      return;
    case kMouseMeasure:
      m.pick_stroke = 1;
      pick_work_point(mode, x, y, 1);
      return;
    case kMouseWatchHeight:
    case kMouseWatchAny:
      m.watch_kind = mode == kMouseWatchHeight ? 1 : 2;
      pick_work_point(mode, x, y, 1);
      return;
    case kMouseWeld:
      hand_tool_stroke(kHandToolWeld, t.welding_height, t.welding_width);
      m.weld_stroke = 1;
      return;
    case kMouseGrinder:
      play_sound(kSoundGrinder1, kSoundLooped);
      hand_tool_stroke(kHandToolGrinder, -t.grinder_depth, t.grinder_width);
      play_sound(kSoundGrinder1, kSoundLooped);
      m.grinder_stroke = 1;
      return;
    case kMousePaper:
      m.paper_stroke = 1;  // the first step comes with the first move
      return;
    case kMousePaint:
      m.paint_stroke = 1;
      paint_stroke(t.brush_width);
      return;
    case kMousePeel:
      paint_stroke(t.hera_width);
      m.peel_stroke = 1;
      return;
    case kMouseDifference:
      pick_work_point(mode, x, y, 1);
      search_picked_nc_line();
      return;
    default:
      return;
  }
}

}  // namespace

MouseEvent mouse_event_from_message(const UiMessage& message) {
  MouseEvent e;
  e.x = static_cast<int16_t>(message.lparam & 0xFFFF);
  e.y = static_cast<int16_t>((message.lparam >> 16) & 0xFFFF);
  switch (message.id) {
    case kWmMouseMove: e.kind = kMouseMove; break;
    case kWmLButtonDown: e.kind = kMouseLeftDown; break;
    case kWmLButtonUp: e.kind = kMouseLeftUp; break;
    case kWmRButtonDown: e.kind = kMouseRightDown; break;
    case kWmRButtonUp: e.kind = kMouseRightUp; break;
    case kWmMouseWheel:
      e.kind = kMouseWheel;
      e.wheel_delta = static_cast<int16_t>((message.wparam >> 16) & 0xFFFF);
      break;
    case kWmKeyDown:
      if (message.wparam == kKeyControl) e.kind = kMouseCtrlDown;
      if (message.wparam == kKeyEscape) e.kind = kMouseEscape;
      break;
    case kWmKeyUp:
      if (message.wparam == kKeyControl) e.kind = kMouseCtrlUp;
      break;
    default: break;
  }
  return e;
}

int32_t handle_mouse_event(const MouseEvent& e) {
  switch (e.kind) {
    case kMouseMove: mouse_move(e.x, e.y); return 1;
    case kMouseLeftDown: mouse_left_down(e.x, e.y); return 1;
    case kMouseLeftUp: mouse_left_up(e.x, e.y); return 1;
    case kMouseRightDown: mouse_right_down(e.x, e.y); return 1;
    case kMouseRightUp: mouse_right_up(e.x, e.y); return 1;
    case kMouseWheel: mouse_wheel(e.wheel_delta); return 1;
    case kMouseCtrlDown:
      // In the light mode Ctrl is a key like the others.
      if (mouse_interaction.zoom_box == 0 && mouse_interaction.mouse_mode == kMouseLight) return 0;
      ctrl_key_down();
      return 1;
    case kMouseCtrlUp: ctrl_key_up(); return 1;
    case kMouseEscape:
    case kMouseFocusLost:
      if (mouse_interaction.zoom_box == 0) return 0;
      cancel_zoom_box();
      return 1;
    default: return 0;
  }
}

void mouse_left_down(int32_t x, int32_t y) {
  MouseInteraction& m = at_cursor(x, y);
  if (close_origin_popup()) return;
  if (m.swallow_click != 0) {
    m.swallow_click = 0;
    return;
  }
  if (m.zoom_box != 0) {
    // The press corner; after a box too small to zoom the next press
    // sets it again.
    m.box_x0 = m.box_x1 = x;
    m.box_y0 = m.box_y1 = y;
    m.zoom_box_started = 1;
    show_cursor(kCursorZoomBox);
    return;
  }
  reset_panel_jog();
  if (!inside_view(x, y)) {
    // The panel on the left and the status line on the top are buttons.
    if (x <= view_state.view_left || y < view_state.view_top) command_panel_press(x, y);
    return;
  }
  if (m.spin_timer != 0 || m.spin_active != 0) end_cursor_animation();
  if (!work_exists()) return;
  press_in_mode(x, y);
}

void mouse_move(int32_t x, int32_t y) {
  MouseInteraction& m = at_cursor(x, y);
  if (m.zoom_box != 0) {
    if (m.zoom_box_started == 0) {
      show_cursor(kCursorZoomBox);
      return;
    }
    erase_band();
    m.box_x1 = x;
    m.box_y1 = y;
    draw_band();
    if (ini_settings.tool_display != 0) draw_tool_in_window(control_point);
    draw_orientation_tripod_in_window();
    const bool right = m.box_x1 > m.box_x0, down = m.box_y1 > m.box_y0;
    show_cursor(right && down ? kCursorBoxDownRight
                : right       ? kCursorBoxUpRight
                : down        ? kCursorBoxDownLeft
                              : kCursorBoxUpLeft);
    return;
  }
  if (m.left_drag != 0) {
    // A release the window never saw (outside it, or while another window
    // had the mouse): the drag ends here, so keys are not held off by it.
    if (!key_down(kKeyLeftButton)) {
      finish_view_drag();
      return;
    }
    adjust_mode_for_move();
    drag_view(m.mouse_mode, x, y);
    if (ini_settings.display.boundary_box != 0) {
      restore_view();
      draw_boundary_box_in_window();
    } else {
      redraw_view();
    }
    show_cursor(mode_cursor(m.mouse_mode));
    return;
  }
  if (m.light_drag != 0) {
    if (!key_down(kKeyLeftButton)) {
      finish_light_drag();
      return;
    }
    drag_light_direction(x, y);
    restore_view();
    draw_light_direction_line_in_window(1);
    return;
  }
  continue_stroke(x, y);
}

void mouse_left_up(int32_t x, int32_t y) {
  MouseInteraction& m = at_cursor(x, y);
  m.watch_kind = 0;
  if (release_panel_press()) return;
  if (m.zoom_box != 0) {
    if (m.zoom_box_started != 0) finish_zoom_box(x, y);
    return;
  }
  if (m.left_drag != 0) {
    finish_view_drag();
    return;
  }
  if (m.light_drag != 0) {
    finish_light_drag();
    return;
  }
  finish_stroke();
}

void mouse_right_down(int32_t x, int32_t y) {
  MouseInteraction& m = at_cursor(x, y);
  if (m.watch_kind != 0) {
    // A watch pick held: the right button switches the height condition.
    m.watch_kind = m.watch_kind == 1 ? 2 : 1;
    measured_data.watch_mode = m.watch_kind == 1 ? 1 : 0;
    show_cursor(m.watch_kind == 1 ? 265 : 266);
    return;
  }
  if (m.zoom_box != 0) {
    cancel_zoom_box();
    return;
  }
  m.right_pressed = 1;
  if (m.left_drag != 0) {
    if (right_down_switch()) {
      set_mode(kMousePan);
    } else {
      set_mode(m.mouse_mode == kMouseRotate ? kMousePan : kMouseRotate);
    }
    return;
  }
  if (m.light_drag != 0) return;
  close_origin_popup();
  // In 64 bits: a mark far off the view lies up to 2^30 pixels away each way.
  const int64_t reach = std::abs(int64_t{x} - view_control.program_origin_x) +
                        std::abs(int64_t{y} - view_control.program_origin_y);
  if (reach < kOriginPopupReach && work_exists()) {
    open_control_origin_popup(x, y);
    m.origin_popup = 1;
    return;
  }
  if (!inside_view(x, y)) return;
  clear_strokes();
  m.watch_kind = 0;
  m.swallow_click = 1;
  // The popup opens at the cursor; it takes its own clicks, so once it has
  // closed no click of the view is left to swallow.
  const SurfacePoint screen = client_to_screen(SurfacePoint{x, y});
  show_mode_popup(screen.x, screen.y);
  m.swallow_click = 0;
}

void mouse_right_up(int32_t x, int32_t y) {
  MouseInteraction& m = at_cursor(x, y);
  m.right_pressed = 0;
  if (close_origin_popup()) return;
  if (m.left_drag != 0) {
    if (m.ctrl_held != 0) {
      set_mode(kMouseZoom);
    } else if (right_down_switch()) {
      set_mode(kMouseRotate);
    }
    return;
  }
  if (view_drag_mode(m.mouse_mode) && right_down_switch()) m.mouse_mode = kMouseRotate;
}

void ctrl_key_down() {
  MouseInteraction& m = mouse_interaction;
  if (m.zoom_box != 0) return;  // keys wait for the box
  m.ctrl_held = 1;
  if (m.left_drag != 0 && m.mouse_mode == kMouseRotate) set_mode(kMouseZoom);
}

void ctrl_key_up() {
  MouseInteraction& m = mouse_interaction;
  m.ctrl_held = 0;
  if (m.left_drag != 0) {
    if (m.mouse_mode == kMouseZoom) set_mode(kMouseRotate);
    return;
  }
  if (view_drag_mode(m.mouse_mode) && right_down_switch()) m.mouse_mode = kMouseRotate;
}

void mouse_wheel(int32_t delta) {
  MouseInteraction& m = mouse_interaction;
  if (!work_exists() || delta == 0) return;
  // Fine-grained wheels send parts of a notch: they add up to whole steps.
  if ((delta > 0) != (m.wheel_remainder > 0) && m.wheel_remainder != 0) m.wheel_remainder = 0;
  const int64_t turn = int64_t{m.wheel_remainder} + delta;
  int64_t steps = turn / kWheelStep;
  m.wheel_remainder = static_cast<int32_t>(turn - steps * kWheelStep);
  if (steps == 0) return;
  if (ini_settings.wheel_zoom == 1) steps = -steps;
  wheel_zoom_view(static_cast<int16_t>(std::clamp<int64_t>(steps, INT16_MIN, INT16_MAX)));
  const int64_t now = ui_now_ms();
  if (ini_settings.display.boundary_box != 0) {
    restore_view();
    draw_boundary_box_in_window();
    m.wheel_ms = now;
  } else if (m.wheel_timer == 0) {
    m.wheel_ms = now;
  }
  if (m.wheel_timer == 0) {
    m.wheel_active = 1;
    m.wheel_timer = kWheelTimer;
    set_timer(kWheelTimer, kWheelIntervalMs);
  }
}

void start_zoom_box() {
  MouseInteraction& m = mouse_interaction;
  if (!work_exists() || m.zoom_box != 0) return;
  m.zoom_box = 1;
  m.zoom_box_started = 0;
  hide_tool_windows();
  show_cursor(kCursorZoomBox);
}

void cancel_zoom_box() {
  MouseInteraction& m = mouse_interaction;
  if (m.zoom_box == 0) return;
  if (m.zoom_box_started != 0) erase_band();
  end_zoom_box();
  set_mode(m.mouse_mode);
}

int view_drag_in_progress() {
  const MouseInteraction& m = mouse_interaction;
  return m.left_drag != 0 || m.light_drag != 0 || m.wheel_active != 0 ? 1 : 0;
}

int32_t handle_mouse_timer(int id) {
  MouseInteraction& m = mouse_interaction;
  ViewState& v = view_state;
  if (id == kJogTimerId) {
    panel_jog_tick();
    return 1;
  }
  if (id == kViewSpinTimer) {
    spin_view_step();
    redraw_view();
    return 1;
  }
  if (id == kLightSpinTimer) {
    spin_light_step();
    if (v.zoomed_in != 0 || v.zoomed_out != 0) {
      project_grid_to_screen();
      v.zoomed_in = v.zoomed_out = 0;
    }
    paint_view();
    draw_light_direction_line_in_window(0);
    return 1;
  }
  if (id != kWheelTimer) return 0;
  const bool box = ini_settings.display.boundary_box != 0;
  if (ui_now_ms() - m.wheel_ms <= (box ? kWheelQuietBoxMs : kWheelQuietMs)) return 1;
  kill_timer(kWheelTimer);
  m.wheel_timer = 0;
  m.wheel_ms = 0;
  m.wheel_active = 0;
  if (box && (m.left_drag != 0 || m.light_drag != 0)) return 1;
  if (box) set_view_cursor(kCursorWait);
  clear_paint_flags();
  v.view_changed = 1;
  v.redraw = 1;
  redraw_view();
  return 1;
}

void end_cursor_animation() {
  MouseInteraction& m = mouse_interaction;
  set_view_cursor(kCursorArrow);
  if (m.spin_timer != 0) kill_timer(m.spin_timer);
  m.spin_timer = 0;
  m.spin_active = 0;
}

void redraw_view() {
  if (command_line_options.batch != 0) return;
  if (work_exists() && work_grid.nx >= 2 && work_grid.ny >= 2) project_grid_to_screen();
  view_state.redraw = 1;
  paint_view();
}

void restore_view() {
  bool flush_after = false;
  Surface* window = window_drawing_target(flush_after);
  if (window == nullptr) return;
  const SurfaceRect view = gdi_resources.view_clip;
  clear_surface_clip(*window);
  blit_surface(*window, view.left, view.top, gdi_resources.offscreen, view);
  if (ini_settings.tool_display != 0 && work_exists()) draw_tool_in_window(control_point);
  draw_orientation_tripod(*window);
  flush(view);
}
