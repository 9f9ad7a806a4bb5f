// The guides drawn over the view: the orientation tripod with the axes of
// the absolute and program origins and the control-point mark, the light
// direction line and the work's boundary box.
//
// Invariants:
//  - Each drawing sets the target's clip to the view clip and gives the
//    clip back as it found it; in batch mode nothing is drawn.
//  - Only the pens of gdi_resources are used: before create_gdi_resources
//    they are null pens and nothing shows.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "core/ini_settings.h"
#include "cutting/state.h"
#include "nc/state.h"
#include "platform/ui.h"
#include "view/projection.h"
#include "view/view_control.h"

namespace {

constexpr int32_t kTripodInset = 40;      // pixels from the view's left and bottom edges
constexpr double kTripodAxisPixels = 30;  // length of the projected unit axes
constexpr double kLetterGap = 6;          // pixels beyond an axis end to its letter

bool batch_mode() { return command_line_options.batch != 0; }

// The target's clip narrowed to the view clip for the life of the record.
class ViewClipScope {
 public:
  explicit ViewClipScope(Surface& target) : target_(target), saved_(target.clip) {
    set_surface_clip(target_, intersect_rects(saved_, gdi_resources.view_clip));
  }
  ~ViewClipScope() { target_.clip = saved_; }
  ViewClipScope(const ViewClipScope&) = delete;
  ViewClipScope& operator=(const ViewClipScope&) = delete;

 private:
  Surface& target_;
  SurfaceRect saved_;
};

// Screen positions are kept within +-2^30 so that the few pixels added for
// marks and letters never overflow.
SurfacePoint project(const Vec3& p) {
  constexpr int32_t kLimit = 1 << 30;
  SurfacePoint s;
  project_point_int(view_state, p.x, p.y, p.z, s.x, s.y);
  s.x = std::clamp(s.x, -kLimit, kLimit);
  s.y = std::clamp(s.y, -kLimit, kLimit);
  return s;
}

void line(Surface& target, const SurfacePen& pen, SurfacePoint a, SurfacePoint b) {
  const SurfacePoint points[2] = {a, b};
  draw_polyline(target, pen, points, 2);
}

// A letter's anchor: kLetterGap pixels on from the axis end, away from
// the origin; false for an axis that projects onto its origin.
bool letter_anchor(SurfacePoint origin, SurfacePoint end, int32_t& ax, int32_t& ay) {
  const double ex = end.x - origin.x, ey = end.y - origin.y;
  const double length = std::sqrt(ex * ex + ey * ey);
  if (length == 0.0) return false;
  ax = static_cast<int32_t>(end.x + kLetterGap * ex / length);
  ay = static_cast<int32_t>(end.y + kLetterGap * ey / length);
  return true;
}

void draw_letter_x(Surface& t, const SurfacePen& pen, int32_t ax, int32_t ay) {
  line(t, pen, {ax - 3, ay - 3}, {ax + 4, ay + 4});
  line(t, pen, {ax + 3, ay - 3}, {ax - 4, ay + 4});
}

void draw_letter_y(Surface& t, const SurfacePen& pen, int32_t ax, int32_t ay) {
  const SurfacePoint stem[3] = {{ax - 3, ay - 3}, {ax, ay}, {ax, ay + 4}};
  draw_polyline(t, pen, stem, 3);
  line(t, pen, {ax, ay}, {ax + 4, ay - 4});
}

void draw_letter_z(Surface& t, const SurfacePen& pen, int32_t ax, int32_t ay) {
  const SurfacePoint z[4] = {{ax - 3, ay - 3}, {ax + 3, ay - 3}, {ax - 3, ay + 3}, {ax + 4, ay + 3}};
  draw_polyline(t, pen, z, 4);
}

// Three axes of `length` mm from `origin` (model coordinates), projected.
struct ProjectedAxes {
  SurfacePoint origin, x, y, z;
};

ProjectedAxes project_axes(const Vec3& o, double length) {
  return ProjectedAxes{project(o), project(Vec3{o.x + length, o.y, o.z}), project(Vec3{o.x, o.y + length, o.z}),
                       project(Vec3{o.x, o.y, o.z + length})};
}

void draw_axes(Surface& target, const SurfacePen& pen, const ProjectedAxes& a) {
  line(target, pen, a.origin, a.x);
  line(target, pen, a.origin, a.y);
  line(target, pen, a.origin, a.z);
}

template <typename Draw>
void draw_in_window(Draw draw) {
  bool flush = false;
  Surface* target = window_drawing_target(flush);
  if (target == nullptr) return;
  draw(*target);
  if (flush) flush_window(gdi_resources.view_clip);
}

}  // namespace

Surface* window_drawing_target(bool& flush) {
  flush = false;
  if (batch_mode()) return nullptr;
  if (gdi_resources.current_dc.surface != nullptr) return gdi_resources.current_dc.surface;
  Surface* window = window_surface();
  flush = window != nullptr;
  return window;
}

void draw_light_direction_line(Surface& target, int32_t dragging) {
  if (batch_mode()) return;
  const ViewState& v = view_state;
  if (!(v.scale > 0.0)) return;
  const double s = v.view_height / v.scale / 2.0;
  const Vec3& c = v.rotation_centre;
  const Vec3& l = v.light_vector;
  const SurfacePoint near_end = project(Vec3{c.x + l.x * s / 3.0, c.y + l.y * s / 3.0, c.z + l.z * s / 3.0});
  const SurfacePoint far_end = project(Vec3{c.x + l.x * s, c.y + l.y * s, c.z + l.z * s});
  ViewClipScope clip(target);
  // The surface's styled pens leave their gaps untouched: the transparent
  // background the line wants.
  line(target, dragging != 0 ? gdi_resources.red_dotted_wide_pen : gdi_resources.red_dotted_pen, near_end, far_end);
}

void draw_orientation_tripod(Surface& target) {
  if (batch_mode()) return;
  const ViewState& v = view_state;
  {
    ViewClipScope clip(target);
    const SurfacePoint o{v.view_left + kTripodInset, v.view_bottom - kTripodInset};
    const double ca = v.cos_azimuth, sa = v.sin_azimuth;
    const double ce = v.cos_elevation, se = -v.sin_neg_elevation;
    const double n = kTripodAxisPixels;
    const SurfacePoint ends[3] = {
        {o.x - static_cast<int32_t>(-n * ca), o.y - static_cast<int32_t>(n * sa * ce)},
        {o.x - static_cast<int32_t>(n * sa), o.y - static_cast<int32_t>(n * ca * ce)},
        {o.x, o.y - static_cast<int32_t>(n * se)},
    };
    const SurfacePen& pen = gdi_resources.red_pen;
    for (const SurfacePoint& end : ends) line(target, pen, o, end);
    int32_t ax = 0, ay = 0;
    if (letter_anchor(o, ends[0], ax, ay)) draw_letter_x(target, pen, ax, ay);
    if (letter_anchor(o, ends[1], ax, ay)) draw_letter_y(target, pen, ax, ay);
    if (letter_anchor(o, ends[2], ax, ay)) draw_letter_z(target, pen, ax, ay);
  }
  draw_axes_and_start_mark(target);
}

void draw_axes_and_start_mark(Surface& target) {
  if (batch_mode()) return;
  const ViewState& v = view_state;
  const WorkGrid& g = work_grid;
  if (!(v.scale > 0.0)) return;
  const double d = kTripodAxisPixels / v.scale;
  const Vec3& p = modal_state.program_origin;
  const ProjectedAxes absolute = project_axes(Vec3{-g.origin_x, -g.origin_y, 0.0}, d);
  const bool program_apart = p.x != 0.0 || p.y != 0.0 || p.z != 0.0;
  const ProjectedAxes program =
      program_apart ? project_axes(Vec3{p.x - g.origin_x, p.y - g.origin_y, p.z}, d) : absolute;
  const Vec3& q = control_point;
  const SurfacePoint mark = project(Vec3{q.x + p.x - g.origin_x, q.y + p.y - g.origin_y, q.z + p.z});
  view_control.program_origin_x = program.origin.x;
  view_control.program_origin_y = program.origin.y;
  if (g.work_state < kWorkDefined || ini_settings.display.basic_axis == 0) return;

  ViewClipScope clip(target);
  draw_axes(target, gdi_resources.green_pen, absolute);
  draw_axes(target, program_apart ? gdi_resources.red_pen : gdi_resources.red_dotted_pen, program);
  line(target, gdi_resources.red_pen, {mark.x - 2, mark.y}, {mark.x + 3, mark.y});
  line(target, gdi_resources.red_pen, {mark.x, mark.y - 2}, {mark.x, mark.y + 3});
}

void draw_boundary_box(Surface& target) {
  if (batch_mode()) return;
  const WorkGrid& g = work_grid;
  if (g.nx < 2 || g.ny < 2) return;
  const double xs = (g.nx - 1) * g.pitch;
  const double ys = (g.ny - 1) * g.pitch;
  const double corner_x[4] = {0.0, xs, xs, 0.0};
  const double corner_y[4] = {0.0, 0.0, ys, ys};
  SurfacePoint bottom[5], top[5];
  for (int i = 0; i < 4; ++i) {
    bottom[i] = project(Vec3{corner_x[i], corner_y[i], g.bottom_z});
    top[i] = project(Vec3{corner_x[i], corner_y[i], g.top_z});
  }
  bottom[4] = bottom[0];
  top[4] = top[0];
  ViewClipScope clip(target);
  const SurfacePen& pen = gdi_resources.red_dotted_wide_pen;
  draw_polyline(target, pen, bottom, 5);
  draw_polyline(target, pen, top, 5);
  for (int i = 0; i < 4; ++i) line(target, pen, bottom[i], top[i]);
}

void draw_orientation_tripod_in_window() {
  if (view_control.tripod_draw_for_test != nullptr) return view_control.tripod_draw_for_test();
  draw_in_window([](Surface& target) { draw_orientation_tripod(target); });
}

void draw_boundary_box_in_window() {
  draw_in_window([](Surface& target) { draw_boundary_box(target); });
}

void draw_light_direction_line_in_window(int32_t dragging) {
  draw_in_window([dragging](Surface& target) { draw_light_direction_line(target, dragging); });
}
