// The view keys: each sets the requested angles, the scale or the rotation
// centre, then the view is rotated about the point under the cursor (or
// centred and fitted with Ctrl) and redrawn.
#include "ui/input/input_view_keys.h"

#include "core/ini_settings.h"
#include "cutting/state.h"
#include "ui/input/input_mouse.h"
#include "ui/state.h"
#include "view/picking.h"
#include "view/projection.h"
#include "view/resources.h"
#include "view/view_control.h"

namespace {

bool work_exists() { return work_grid.work_state >= kWorkDefined; }
bool ctrl() { return mouse_interaction.ctrl_held != 0; }

// The digit of a key of either row, or -1.
int digit_of(int key) {
  if (key >= '0' && key <= '9') return key - '0';
  if (key >= kKeyNumpad0 && key <= kKeyNumpad0 + 9) return key - kKeyNumpad0;
  return -1;
}

double wrap(double a) {
  if (a < 0.0) a += 360.0;
  if (a >= 360.0) a -= 360.0;
  return a;
}

// The rotation centre on the cell under the cursor; without one on the
// saved model point when `or_saved`. Returns 1 when a cell was found.
int32_t centre_on_cursor(bool or_saved) {
  int32_t column = -1, row = 0;
  const int32_t found =
      get_cell_under_cursor(mouse_interaction.cursor_x, mouse_interaction.cursor_y, column, row);
  if (found == 1) {
    set_rotation_centre_grid_point(column, row);
  } else if (or_saved) {
    set_rotation_centre_saved_point();
  }
  return found;
}

// The new requested angles of an angle key (a digit as its character, U or
// D); false when the key leaves the view as it is.
bool angle_key(int digit_or_letter, float& azimuth, float& elevation) {
  const ViewState& v = view_state;
  azimuth = v.requested_azimuth;
  elevation = v.requested_elevation;
  switch (digit_or_letter) {
    case '1': case '2': case '3': case '4': {
      constexpr float kCorners[4] = {225.0f, 135.0f, 45.0f, 315.0f};
      const float a = kCorners[digit_or_letter - '1'];
      if (azimuth == a && !ctrl()) return false;
      azimuth = a;
      return true;
    }
    case '5': azimuth = static_cast<float>(wrap(v.azimuth - 15.0)); return true;
    case '6': azimuth = static_cast<float>(wrap(v.azimuth + 15.0)); return true;
    case '7': azimuth = static_cast<float>(wrap(v.azimuth + 180.0)); return true;
    case '8': azimuth = 0.0f; elevation = 90.0f; return true;
    case '9': azimuth = 270.0f; elevation = 90.0f; return true;
    case '0': azimuth = 0.0f; elevation = 0.0f; return true;
    case 'U':
      if (elevation <= 0.0f && !ctrl()) return false;
      elevation = elevation - 10.0f < 0.0f ? 0.0f : elevation - 10.0f;
      if (elevation == 80.0f) elevation = 85.0f;  // from the side view onto the 5-degree grid
      return true;
    case 'D':
      if (elevation >= 90.0f && !ctrl()) return false;
      elevation = elevation + 10.0f > 90.0f ? 90.0f : elevation + 10.0f;
      if (elevation == 10.0f) elevation = 5.0f;
      return true;
    default: return false;
  }
}

// W and S: the scale by the expand rate about the cell under the cursor.
void zoom_key(bool in) {
  ViewState& v = view_state;
  const double rate = ini_settings.expand_rate;
  if (!(rate > 0.0)) return;
  if (!multiply_view_scale(in ? rate : 1.0 / rate)) return;
  compute_display_step(1);
  centre_on_cursor(in);
  if (!in) return;
  // Only what was inside the view's middle part stays in view: the next
  // projection may keep to the previous visible range.
  const int32_t x = mouse_interaction.cursor_x, y = mouse_interaction.cursor_y;
  const double mx = v.view_width / 2.0 / rate, my = v.view_height / 2.0 / rate;
  if (x > v.view_left + mx && x < v.view_right - mx && y > v.view_top + my && y < v.view_bottom - my) {
    v.zoomed_in = 1;
  }
}

}  // namespace

int32_t handle_view_key(int key) {
  ViewState& v = view_state;
  // Either row's digit as its character: the codes 0 to 9 are other keys
  // (Backspace is 8, Tab 9) and turn nothing.
  const int digit = digit_of(key);
  const int code = digit >= 0 ? '0' + digit : key;
  switch (code) {
    case '0': case '1': case '2': case '3': case '4': case '5': case '6': case '7': case '8': case '9':
    case 'U': case 'D':
    case 'F': case 'R': case 'W': case 'S': case 'M': case '@': break;
    default: return 0;
  }
  // Keys wait for a drag or a zoom box to end.
  const MouseInteraction& m = mouse_interaction;
  if (m.left_drag != 0 || m.light_drag != 0 || m.zoom_box != 0) return 1;
  v.view_changed = 0;
  set_view_cursor(kCursorWait);
  v.redraw = 1;
  const bool work = work_exists();
  float azimuth = 0.0f, elevation = 0.0f;
  if (code == 'F') {
    if (work) {
      set_rotation_centre_work_centre();
      fit_view_scale_to_window();
    }
  } else if (code == 'R') {
    v.requested_azimuth = ini_settings.angle_a_initial;
    v.requested_elevation = ini_settings.angle_b_initial;
    update_view_rotation();
    if (work) {
      set_rotation_centre_work_centre();
      fit_view_scale_to_window();
    }
  } else if (code == 'W' || code == 'S') {
    if (work) zoom_key(code == 'W');
  } else if (code == 'M') {
    if (work) centre_on_cursor(true);
  } else if (code == '@') {
    if (work) v.perspective = v.perspective != 0 ? 0 : 1;
  } else if (angle_key(code, azimuth, elevation)) {
    v.requested_azimuth = azimuth;
    v.requested_elevation = elevation;
    update_view_and_rotation_centre(mouse_interaction.cursor_x, mouse_interaction.cursor_y, ctrl() ? 1 : 0);
  } else {
    v.redraw = 0;  // the view stays as it is
  }
  if (v.redraw != 0) redraw_view();
  set_cursor_for_mode();
  return 1;
}
