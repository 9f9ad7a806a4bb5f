// The motion paths (see motion_paths.h): the block's points converted to
// the view's model coordinates, projected, and joined with the pens of the
// path colour.
//
// The polyline of one block is gathered in a buffer kept between blocks, so
// that a run allocates only when a block has more chords than any before.
#include "platform/ui.h"
#include "view/motion_paths.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/ini_settings.h"
#include "nc/nurbs.h"
#include "nc/state.h"
#include "nc/transform.h"
#include "view/held_drawing.h"
#include "view/projection.h"

namespace {

bool batch_mode() { return command_line_options.batch != 0; }

// One buffer serves both arcs and NURBS curves, so each user clears it before filling it and must
// be done with it before the other starts. Clearing a vector keeps its capacity, which is what
// spares the allocations.
std::vector<SurfacePoint>& path_buffer() {
  static std::vector<SurfacePoint> points;
  return points;
}

// The rectangle grows by the projected position even where it falls outside the view. The clip on
// the target limits the drawing, and draw_motion_path_in_window cuts the rectangle to the view
// before it flushes.
SurfacePoint project_path_point(const Vec3& point, const MotionPathOptions& options, DirtyRectangle& drawn) {
  const Vec3 m = motion_path_model_point(point, options);
  int16_t sx = 0, sy = 0;
  project_point_short(m.x, m.y, m.z, sx, sy);
  grow_dirty_rectangle(drawn, sx, sy);
  return SurfacePoint{sx, sy};
}

// The 3 x 3 mark: a square with one diagonal.
void draw_construction_mark(Surface& target, SurfacePoint p, DirtyRectangle& drawn) {
  // Around (10, 10) the stroke runs (9, 9), (9, 11), (11, 11), (11, 9), back to (9, 9), then
  // across to (11, 11), so a single polyline gives both the outline and the diagonal.
  const SurfacePoint mark[6] = {{p.x - 1, p.y - 1}, {p.x - 1, p.y + 1}, {p.x + 1, p.y + 1},
                                {p.x + 1, p.y - 1}, {p.x - 1, p.y - 1}, {p.x + 1, p.y + 1}};
  draw_polyline(target, gdi_resources.construction_pen, mark, 6);
  grow_dirty_rectangle(drawn, p.x - 1, p.y - 1);
  grow_dirty_rectangle(drawn, p.x + 1, p.y + 1);
}

bool construction_on() { return ini_settings.display.construction_point != 0; }

// A feed equal to or above the rapid feedrate counts as fast: with a rapid feedrate of 5000, a
// line at 3000 is solid and one at 5000 dash-dot.
void draw_line_path(Surface& target, const PathPens& pens, const MotionPathOptions& options, DirtyRectangle& drawn) {
  const MotionBlock& b = motion_block;
  const double rapid = ini_settings.checks.rapid_feedrate;
  const SurfacePoint line[2] = {project_path_point(b.start, options, drawn), project_path_point(b.end, options, drawn)};
  const bool slow_feed = b.motion_type == kMotionLine && rapid > b.feed;
  if (b.motion_type == kMotionLine) {
    draw_polyline(target, slow_feed ? pens.solid : pens.dash_dot, line, 2);
  } else if (options.hide_rapids == 0) {
    draw_polyline(target, pens.dotted, line, 2);
  }
  // Hiding rapids also drops the mark of a dash-dot line, though the line itself is still drawn; a
  // slow feed keeps its mark either way.
  if (construction_on() && (slow_feed || options.hide_rapids == 0)) draw_construction_mark(target, line[0], drawn);
}

void draw_arc_path(Surface& target, const PathPens& pens, const MotionPathOptions& options, DirtyRectangle& drawn) {
  const MotionBlock& b = motion_block;
  const ModalState& ms = modal_state;
  const std::array<int32_t, 3>& ax = ms.axes;
  const bool rotated = ms.rotation_state == kRotationOn;
  // In a rotated frame the rise runs along arc_normal and cannot be read from one coordinate, so
  // the block's own helix_rise is used.
  const double rise = rotated ? b.helix_rise : b.end[ax[2]] - b.start[ax[2]];
  // The helix unrolled is the hypotenuse of arc length and rise: an arc of 4 rising 3 is 5 long,
  // which at a move pitch of 0.5 gives 10 chords.
  const double length = std::sqrt(rise * rise + b.arc_length * b.arc_length);
  const int32_t n = arc_chord_count(length, ini_settings.move_pitch);
  double angle_step = b.sweep / n;
  if (b.motion_type == kMotionArcCw) angle_step = -angle_step;
  const double normal_step = (b.end[ax[2]] - b.start[ax[2]]) / n;
  const double u1 = b.start_unit[ax[0]], u2 = b.start_unit[ax[1]];

  std::vector<SurfacePoint>& points = path_buffer();
  points.clear();
  // The start point goes in as programmed and the loop begins at 1, so n chords make n + 1 points.
  points.push_back(project_path_point(b.start, options, drawn));
  // Starting from the block's start matters in the rotated case: when compute_arc_point returns 0
  // it leaves p alone, and the previous point is simply repeated.
  Vec3 p = b.start;
  for (int32_t i = 1; i <= n; ++i) {
    const double f = static_cast<double>(i) / n;
    // The radius slides evenly from start to end, so an arc whose two radii differ has no jump at
    // its end: 10 and 10.02 give 10.01 halfway.
    const double radius = (1 - f) * b.start_radius + f * b.end_radius;
    const double angle = i * angle_step;
    const double ca = std::cos(angle), sa = std::sin(angle);
    if (rotated) {
      compute_arc_point(b.finished_centre, b.start_unit, b.second_rotation, b.arc_normal, radius, ca, sa, i * rise / n,
                        p);
    } else {
      // The start direction turned by the angle within the plane: (1, 0) turned by 90 degrees
      // becomes (0, 1), then is scaled by the radius and moved to the centre.
      p[ax[0]] = (ca * u1 - sa * u2) * radius + b.finished_centre[ax[0]];
      p[ax[1]] = (sa * u1 + ca * u2) * radius + b.finished_centre[ax[1]];
      p[ax[2]] = b.start[ax[2]] + i * normal_step;
    }
    points.push_back(project_path_point(p, options, drawn));
  }
  draw_polyline(target, pens.solid, points.data(), static_cast<int32_t>(points.size()));
  if (construction_on()) draw_construction_mark(target, points[0], drawn);
}

// Points of one span: trunc(length / pitch) + 1, a pitch that is not
// positive and finite or a count beyond the chord limit giving one.
int32_t span_chord_count(double length, double pitch) {
  // The comparisons are negated so that a NaN, which fails every comparison, also lands here.
  if (!(pitch > 0) || !std::isfinite(pitch) || !(length >= 0) || !std::isfinite(length)) return 1;
  // The limit is tested while the quotient is still a double, since converting one too large for
  // int32_t is undefined. A length of 2.5 at pitch 1 gives 3 chords.
  const double q = std::trunc(length / pitch);
  if (q >= kMaxArcChords) return kMaxArcChords;
  return static_cast<int32_t>(q) + 1;
}

}  // namespace

int32_t arc_chord_count(double length, double move_pitch) {
  if (!(move_pitch > 0) || !std::isfinite(move_pitch) || !(length >= 0) || !std::isfinite(length)) return 3;
  // A length of 10 at pitch 3 gives 4 chords; a length of 5 would give 2 and is raised to 3.
  const double q = std::ceil(length / move_pitch);
  if (q >= kMaxArcChords) return kMaxArcChords;
  return q > 2 ? static_cast<int32_t>(q) : 3;
}

int compute_arc_point(const Vec3& centre, const Vec3& u, const Vec3& v, const Vec3& w, double r, double ca, double sa,
                      double h, Vec3& out) {
  // The direction is divided by its own length below, so r remains the true distance from the axis
  // even when u and v are not exactly unit vectors.
  const Vec3 dir{ca * u.x + sa * v.x, ca * u.y + sa * v.y, ca * u.z + sa * v.z};
  const double len = std::sqrt(dir.x * dir.x + dir.y * dir.y + dir.z * dir.z);
  if (!(len > 0) || !std::isfinite(len)) return 0;
  for (int a = 0; a < 3; ++a) out[a] = centre[a] + r * dir[a] / len + h * w[a];
  return 1;
}

Vec3 motion_path_model_point(const Vec3& point, const MotionPathOptions& options) {
  const Vec3& origin = modal_state.program_origin;
  Vec3 m{origin.x + point.x - work_grid.origin_x, origin.y + point.y - work_grid.origin_y, origin.z + point.z};
  if (options.control_point_path == 0) {
    // The clamp keeps the axis a valid index into the three coordinates.
    const int32_t axis = std::clamp(modal_state.tool_axis, 0, 2);
    m[axis] -= current_tool.shift;
  }
  return m;
}

void draw_nurbs_curve(Surface& target, const SurfacePen& pen, const MotionPathOptions& options, DirtyRectangle& drawn) {
  const NurbsPointList& npl = nurbs_point_list;
  if (npl.allocated == 0) return;
  const ModalState& ms = modal_state;
  std::vector<SurfacePoint>& points = path_buffer();
  points.clear();
  for (int32_t span = first_nurbs_span(); span < end_nurbs_span(); ++span) {
    // A span needs the knots at both of its ends.
    if (span < 0 || static_cast<std::size_t>(span) + 1 >= npl.knots.size()) continue;
    const double t0 = npl.knots[static_cast<std::size_t>(span)];
    const double t1 = npl.knots[static_cast<std::size_t>(span) + 1];
    // Repeated knots make spans of no extent, which add nothing to the curve.
    if (!(t0 < t1)) continue;
    const int32_t m = span_chord_count(compute_nurbs_segment_length(span), ini_settings.move_pitch);
    // j = 0 of a later span is the previous span's last point.
    for (int32_t j = points.empty() ? 0 : 1; j <= m; ++j) {
      // The last parameter is t1 itself, so rounding cannot carry it past the span's end.
      const double t = j == m ? t1 : t0 + j * (t1 - t0) / m;
      Vec3 p;
      // A point that cannot be evaluated is left out, and its neighbours are joined by a straight
      // chord.
      if (compute_nurbs_point(span, t, p) != 1) continue;
      transform_point(p);
      if (ms.length_comp_sign != 0) p[std::clamp(ms.tool_axis, 0, 2)] += ms.length_comp_value;
      points.push_back(project_path_point(p, options, drawn));
    }
  }
  if (points.empty()) return;
  draw_polyline(target, pen, points.data(), static_cast<int32_t>(points.size()));
  if (construction_on()) draw_construction_mark(target, points[0], drawn);
}

void draw_motion_path(Surface& target, const PathPens& pens, const MotionPathOptions& options, DirtyRectangle& drawn) {
  if (batch_mode()) return;
  const int32_t type = motion_block.motion_type;
  if (type != kMotionRapid && type != kMotionLine && type != kMotionArcCw && type != kMotionArcCcw &&
      type != kMotionNurbs)
    return;
  GdiResources& res = gdi_resources;
  // The clip and the background flag are set only after the type check, and every drawing branch
  // falls through to the two lines that reset them. An early return added between would leave them
  // set for later drawing.
  set_surface_clip(target, res.view_clip);
  res.current_dc.opaque_background = 0;
  if (type == kMotionRapid || type == kMotionLine) {
    draw_line_path(target, pens, options, drawn);
  } else if (type == kMotionNurbs) {
    draw_nurbs_curve(target, pens.solid, options, drawn);
  } else {
    draw_arc_path(target, pens, options, drawn);
  }
  res.current_dc.opaque_background = 1;
  clear_surface_clip(target);
}

namespace {
void (*motion_path_observer)() = nullptr;
}  // namespace

void set_motion_path_observer_for_test(void (*observer)()) { motion_path_observer = observer; }

void draw_motion_path_in_window(const PathPens& pens, const MotionPathOptions& options) {
  if (motion_path_observer != nullptr) motion_path_observer();
  if (batch_mode()) return;
  // The path stands on the view as the steps left it.
  settle_held_view_drawing();
  Surface* window = gdi_resources.current_dc.surface;
  if (window == nullptr) window = window_surface();
  if (window == nullptr) return;
  DirtyRectangle drawn;
  reset_dirty_rectangle(drawn);
  draw_motion_path(*window, pens, options, drawn);
  if (dirty_rectangle_empty(drawn)) return;
  const ViewState& v = view_state;
  // The drawn bounds are inclusive while the rectangle's right and bottom are exclusive, hence the
  // + 1: columns 10 to 12 become 10 to 13, three pixels wide.
  const SurfaceRect area = intersect_rects(SurfaceRect{drawn.min_x, drawn.min_y, drawn.max_x + 1, drawn.max_y + 1},
                                           SurfaceRect{v.view_left, v.view_top, v.view_right, v.view_bottom});
  if (!rect_empty(area)) flush_window(area);
}
