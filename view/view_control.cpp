// Mouse drags of the view and the light, the wheel zoom and the spin ticks:
// each turns cursor movement into a change of view_state, and leaves the
// re-projection and the paint to its caller.
//
// Invariants:
//  - Step counts come from trunc(|d| * 72 / cxm + 0.5) (or 36 / cym) in
//    64-bit arithmetic; a view without a positive centre (an empty or
//    minimised view) turns, zooms and pans nothing.
//  - The scale stays a finite number above 0: a zoom that would leave that
//    range leaves the scale as it was.
#include "view/view_control.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "cutting/state.h"
#include "platform/ui.h"
#include "view/projection.h"

int multiply_view_scale(double factor) {
  const double scale = view_state.scale * factor;
  if (!std::isfinite(scale) || !(scale > 0.0)) return 0;
  view_state.scale = scale;
  return 1;
}

namespace {

constexpr double kRadiansToDegrees = 57.2957795130823;

bool work_exists() { return work_grid.work_state >= kWorkDefined; }

// Brings an angle in degrees into [0, 360). A drag normally needs one
// addition or subtraction of 360; a long jump of the cursor needs more.
double wrap_degrees(double a) {
  if (!std::isfinite(a)) return 0.0;
  if (a >= 360.0 || a < 0.0) a = std::fmod(a, 360.0);
  if (a < 0.0) a += 360.0;
  if (a >= 360.0) a -= 360.0;  // fmod of a tiny negative value plus 360
  return a;
}

// The signed count of rotation steps of a movement `d` across a view whose
// centre lies `centre` pixels from the client edge: 0 when too small.
// `per_centre` is 72 for the horizontal, 36 for the vertical direction.
int64_t rotation_steps(int64_t d, int32_t centre, double per_centre) {
  const double n = std::trunc(static_cast<double>(std::llabs(d)) * per_centre / centre + 0.5);
  // Far beyond a full turn: the count only has to keep its sign.
  const int64_t count = n > 1e6 ? 1000000 : static_cast<int64_t>(n);
  return d < 0 ? -count : count;
}

int32_t clamp_to_int32(int64_t v) {
  return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

void store_drag_point(int32_t x, int32_t y) {
  view_control.last_drag_x = x;
  view_control.last_drag_y = y;
}

void mark_view_changed() {
  view_state.view_changed = 1;
  view_state.redraw = 1;
}

void multiply_scale(double factor) { multiply_view_scale(factor); }

// Rotate: 1 when the view turned, 0 when the step did nothing (the last
// drag point then stays, unless `moved_point` says the step used it).
int32_t rotate_by_drag(int64_t dx, int64_t dy, bool& moved_point) {
  ViewState& v = view_state;
  ViewControl& vc = view_control;
  moved_point = false;
  if (std::llabs(dx) > std::llabs(dy)) {
    const int64_t n = rotation_steps(dx, v.view_mid_x, 72.0);
    if (n == 0) return 0;
    v.requested_azimuth = static_cast<float>(wrap_degrees(v.azimuth + kRotationStep * static_cast<double>(n)));
    // float32 rounding of a value just below 360 may give 360 itself.
    if (v.requested_azimuth >= 360.0f) v.requested_azimuth = 0.0f;
    vc.spin_axis = kSpinAzimuth;
    vc.spin_steps = clamp_to_int32(n);
  } else {
    int64_t n = rotation_steps(dy, v.view_mid_y, 36.0);
    if (n == 0) return 0;
    n = -n;  // the cursor moving down lowers the elevation
    const float before = v.requested_elevation;
    const double raised = std::clamp(before + kRotationStep * static_cast<double>(n), 0.0, 90.0);
    v.requested_elevation = static_cast<float>(raised);
    if (v.requested_elevation == before) {
      moved_point = true;
      return 0;
    }
    vc.spin_axis = kSpinElevation;
    vc.spin_steps = clamp_to_int32(n);
  }
  v.rotated = 1;
  update_view_rotation();
  return 1;
}

void zoom_by_drag(int64_t dx, int64_t dy) {
  ViewState& v = view_state;
  const bool across = std::llabs(dx) > std::llabs(dy);
  const double d = static_cast<double>(across ? dx : dy);
  const double m = across ? v.view_mid_x : v.view_mid_y;
  if (d > 0) {
    multiply_scale(std::pow(kZoomStepFactor, 20.0 * d / m));
    v.zoomed_in = 1;
  } else {
    multiply_scale(1.0 / std::pow(kZoomStepFactor, -20.0 * d / m));
    v.zoomed_out = 1;
  }
  compute_display_step(1);
  view_control.last_drag_ms = 0;
}

// The rotation centre moves against the cursor along the screen's right
// and up directions in the model, so the picture follows the cursor.
void pan_by_drag(int64_t dx, int64_t dy) {
  ViewState& v = view_state;
  view_control.last_drag_ms = 0;
  v.rotated = 1;
  const double u = static_cast<double>(dx) / v.scale;
  const double w = static_cast<double>(dy) / v.scale;
  const double ca = v.cos_azimuth, sa = v.sin_azimuth;
  const double ce = v.cos_elevation, se = -v.sin_neg_elevation;
  v.rotation_centre.x += -u * ca + w * sa * ce;
  v.rotation_centre.y += u * sa + w * ca * ce;
  v.rotation_centre.z += w * se;
}

// The light's tilt terms from its vector and the view azimuth; false when
// L has no part in the tilt plane (B = 0).
bool start_light_tilt(LightTilt& t) {
  const ViewState& v = view_state;
  double axis = 270.0 - v.azimuth;
  if (axis < 0.0) axis += 360.0;
  axis += 90.0;
  if (axis >= 360.0) axis -= 360.0;
  double relative = v.light_azimuth - axis;
  if (relative >= 180.0) relative -= 360.0;
  const Vec3& l = v.light_vector;
  const double u = std::sqrt(l.x * l.x + l.y * l.y);
  const double r = relative * kDegreesToRadians;
  const double p = u * std::cos(r);
  const double q = u * std::sin(r);
  const double b = std::sqrt(l.z * l.z + q * q);
  if (b == 0.0) return false;
  t.axis_azimuth = axis;
  t.relative_azimuth = relative;
  t.in_plane = p;
  t.out_of_plane = q;
  t.length = b;
  t.tilt = std::asin(std::clamp(q / b, -1.0, 1.0)) * kRadiansToDegrees;
  return true;
}

// The cursor's move since the stored drag point, when the drag can move
// anything: a work, at least 3 pixels (|dx| + |dy|) and a view with a
// positive centre. The drag's time is noted whenever a work exists.
bool drag_move(int32_t x, int32_t y, int64_t& dx, int64_t& dy) {
  if (!work_exists()) return false;
  ViewControl& vc = view_control;
  vc.last_drag_ms = ui_now_ms();
  dx = int64_t{x} - vc.last_drag_x;
  dy = int64_t{y} - vc.last_drag_y;
  if (std::llabs(dx) + std::llabs(dy) < 3) return false;
  return view_state.view_mid_x > 0 && view_state.view_mid_y > 0;
}

}  // namespace

void begin_view_drag(int32_t x, int32_t y) {
  store_drag_point(x, y);
  // A new drag has turned nothing yet: a click released at once must not
  // spin by the steps of an earlier drag.
  view_control.spin_steps = 0;
}

void drag_view(int32_t mouse_mode, int32_t x, int32_t y) {
  int64_t dx, dy;
  if (!drag_move(x, y, dx, dy)) return;
  if (mouse_mode == kDragRotate) {
    bool moved_point = false;
    if (rotate_by_drag(dx, dy, moved_point) == 0) {
      if (moved_point) store_drag_point(x, y);
      return;
    }
  } else if (mouse_mode == kDragZoom) {
    zoom_by_drag(dx, dy);
  } else {
    pan_by_drag(dx, dy);
  }
  store_drag_point(x, y);
  mark_view_changed();
}

void wheel_zoom_view(int16_t steps) {
  ViewState& v = view_state;
  if (steps > 0) {
    multiply_scale(std::pow(kZoomStepFactor, steps));
    v.zoomed_in = 1;
  } else {
    multiply_scale(1.0 / std::pow(kZoomStepFactor, -steps));
    v.zoomed_out = 1;
  }
  compute_display_step(1);
  mark_view_changed();
}

void drag_light_direction(int32_t x, int32_t y) {
  int64_t dx, dy;
  if (!drag_move(x, y, dx, dy)) return;
  ViewState& v = view_state;
  ViewControl& vc = view_control;
  SpinAxis mode;
  if (std::llabs(dx) > std::llabs(dy)) {
    const int64_t n = rotation_steps(dx, v.view_mid_x, 72.0);
    if (n == 0) return;
    v.light_azimuth = wrap_degrees(v.light_azimuth + kRotationStep * static_cast<double>(n));
    vc.spin_steps = clamp_to_int32(n);
    mode = kSpinAzimuth;
  } else {
    LightTilt t;
    if (!start_light_tilt(t)) return;
    int64_t n = rotation_steps(dy, v.view_mid_y, 36.0);
    if (n == 0) return;
    n = -n;  // the cursor moving down tilts the other way
    const double before = t.tilt;
    t.tilt = std::clamp(t.tilt + kRotationStep * static_cast<double>(n), -90.0, 90.0);
    vc.light_tilt = t;
    if (t.tilt == before) {
      store_drag_point(x, y);
      return;
    }
    vc.spin_steps = clamp_to_int32(n);
    mode = kSpinElevation;
  }
  vc.spin_axis = mode;
  compute_light_direction(mode);
  mark_view_changed();
  store_drag_point(x, y);
}

void compute_light_direction(int32_t mode) {
  ViewState& v = view_state;
  if (mode == kSpinAzimuth) {
    const double az = v.light_azimuth * kDegreesToRadians;
    const double el = v.light_elevation * kDegreesToRadians;
    v.light_vector = Vec3{std::sin(el) * std::cos(az), std::sin(el) * std::sin(az), std::cos(el)};
    return;
  }
  const LightTilt& t = view_control.light_tilt;
  const double tilt = t.tilt * kDegreesToRadians;
  const double x = t.axis_azimuth * kDegreesToRadians;
  const double across = t.length * std::sin(tilt);
  Vec3 l{std::cos(x) * t.in_plane - std::sin(x) * across, std::sin(x) * t.in_plane + std::cos(x) * across,
         std::cos(tilt) * t.length};
  const double length = std::sqrt(l.x * l.x + l.y * l.y + l.z * l.z);
  // A tilt state never made (all zero) has no direction: the light stays.
  if (!(length > 0.0) || !std::isfinite(length)) return;
  l = Vec3{l.x / length, l.y / length, l.z / length};
  v.light_vector = l;
  const double h = std::sqrt(l.x * l.x + l.y * l.y);
  if (h == 0.0) {
    v.light_azimuth = 0.0;
    v.light_elevation = 0.0;
    return;
  }
  double az = std::acos(std::clamp(l.x / h, -1.0, 1.0)) * kRadiansToDegrees;
  if (l.y < 0.0) az = 360.0 - az;
  v.light_azimuth = az;
  v.light_elevation = std::asin(std::min(h, 1.0)) * kRadiansToDegrees;
}

void spin_view_step() {
  ViewState& v = view_state;
  ViewControl& vc = view_control;
  const double turn = kRotationStep * vc.spin_steps;
  if (vc.spin_axis == kSpinAzimuth) {
    v.requested_azimuth = static_cast<float>(wrap_degrees(v.azimuth + turn));
    if (v.requested_azimuth >= 360.0f) v.requested_azimuth = 0.0f;
  } else {
    const double e = std::clamp(v.elevation + turn, 0.0, 90.0);
    // At either end the spin swings back.
    if (e == 0.0 || e == 90.0) vc.spin_steps = -vc.spin_steps;
    v.requested_elevation = static_cast<float>(e);
  }
  mark_view_changed();
  v.zoomed_in = 0;
  update_view_rotation();
}

void spin_light_step() {
  ViewState& v = view_state;
  ViewControl& vc = view_control;
  const double turn = kRotationStep * vc.spin_steps;
  if (vc.spin_axis == kSpinAzimuth) {
    v.light_azimuth = wrap_degrees(v.light_azimuth + turn);
  } else {
    LightTilt& t = vc.light_tilt;
    t.tilt = std::clamp(t.tilt + turn, -90.0, 90.0);
    if (t.tilt == -90.0 || t.tilt == 90.0) vc.spin_steps = -vc.spin_steps;
  }
  compute_light_direction(vc.spin_axis);
  mark_view_changed();
}

int32_t release_starts_spin(int64_t release_ms) {
  const ViewControl& vc = view_control;
  if (vc.spin_steps == 0 || vc.last_drag_ms == 0) return 0;
  return release_ms - vc.last_drag_ms < kSpinReleaseMs ? 1 : 0;
}
