// Scaling, rotation and mirror transforms, and the finishing of a block.
//
// A block is finished exactly once: the mirror step clears the arc-seen
// flag when it exchanges G02 and G03, so finishing again changes nothing.
// Only arc blocks are exchanged, and a block of any other type clears the
// flag, so every finished block keeps a valid motion type.
#include "nc/transform.h"

#include <algorithm>
#include <cmath>

#include "core/state.h"
#include "nc/state.h"

namespace {

constexpr double kZeroBelow = 1e-6;

bool is_arc(int32_t type) { return type == kMotionArcCw || type == kMotionArcCcw; }

bool three_dimensional_first_level() { return modal_state.rotation[0].axis_3d != 0; }

Vec3 level_centre_in_axis_order(const RotationLevel& level) {
  Vec3 out;
  scale_plane_point(level.axes, level.centre, out);
  return out;
}

void mirror_value(int a, double& v) { v = 2 * modal_state.mirror_centre[a] - v; }

// Rotation cancel: the target takes the end point's coordinates so that
// later blocks start where the tool physically is.
void cancel_rotation() {
  if (three_dimensional_first_level()) {
    motion_block.target = motion_block.end;
  } else {
    const AxisTriple& axes = modal_state.rotation[0].axes;
    motion_block.target[axes[0]] = motion_block.end[axes[0]];
    motion_block.target[axes[1]] = motion_block.end[axes[1]];
  }
  if (modal_state.length_comp_sign != 0) motion_block.target[2] -= modal_state.length_comp_value;
  modal_state.rotation_levels = 0;
  modal_state.rotation_state = kRotationOff;
  for (RotationLevel& level : modal_state.rotation) level.axis_3d = 0;
}

void rotate_block() {
  const bool arc = is_arc(motion_block.motion_type);
  for (int k = modal_state.rotation_levels - 1; k >= 0; --k) {
    const RotationLevel& level = modal_state.rotation[static_cast<std::size_t>(k)];
    const Vec3 centre = level_centre_in_axis_order(level);
    rotate_point_about_centre(motion_block.end, level.axes, level.cosine, level.sine, centre);
    if (!arc) continue;
    rotate_point_about_centre(motion_block.centre, level.axes, level.cosine, level.sine, centre);
    rotate_point_about_centre(motion_block.finished_centre, level.axes, level.cosine, level.sine, centre);
    rotate_vector_in_plane(motion_block.start_unit, level.axes, level.cosine, level.sine);
    rotate_vector_in_plane(motion_block.arc_normal, level.axes, level.cosine, level.sine);
    const Vec3& n = motion_block.arc_normal;
    const Vec3& s = motion_block.start_unit;
    motion_block.second_rotation = {n.y * s.z - n.z * s.y, n.z * s.x - n.x * s.z, n.x * s.y - n.y * s.x};
  }
}

void mirror_block() {
  const bool arc = is_arc(motion_block.motion_type);
  for (int a = 0; a < 3; ++a) {
    if (!modal_state.mirror_axis[static_cast<std::size_t>(a)]) continue;
    mirror_value(a, motion_block.end[a]);
    if (!arc) continue;
    mirror_value(a, motion_block.centre[a]);
    mirror_value(a, motion_block.finished_centre[a]);
    motion_block.start_unit[a] = -motion_block.start_unit[a];
    modal_state.centre_words[a] = -modal_state.centre_words[a];
  }
  // Only an arc has a direction to exchange; any other block keeps its type.
  if (arc && is_arc_direction_mirrored() && motion_block.arc_seen) {
    motion_block.arc_seen = 0;
    motion_block.motion_type = 5 - motion_block.motion_type;
    modal_state.radius_comp_side = -modal_state.radius_comp_side;
    // The rotation set last turns the other way in a mirrored image.
    if (modal_state.rotation_levels > 0) {
      RotationLevel& level = modal_state.rotation[static_cast<std::size_t>(modal_state.rotation_levels - 1)];
      level.angle = -level.angle;
    }
  }
}

}  // namespace

void scale_axis_value(int axis, double& value) {
  if (axis < 0 || axis > 2 || !controller_settings.scale_effect[static_cast<std::size_t>(axis)]) return;
  const double factor = modal_state.scaling_p_factor ? modal_state.scaling_factor
                                                     : modal_state.axis_scale[static_cast<std::size_t>(axis)];
  const double centre = modal_state.scaling_centre[axis];
  value = (value - centre) * factor + centre;
}

void scale_plane_point(const AxisTriple& axes, const Vec3& point, Vec3& out) {
  for (int k = 0; k < 2; ++k) {
    const int a = axes[static_cast<std::size_t>(k)];
    double v = point[a];
    if (modal_state.scaling && modal_state.last_g != 92) scale_axis_value(a, v);
    out[k] = v;
  }
  out[2] = point[axes[2]];
}

void rotate_point_about_centre(Vec3& point, const AxisTriple& axes, double cosine, double sine, const Vec3& centre) {
  const int p = axes[0], q = axes[1], n = axes[2];
  const double x = point[p], y = point[q];
  if (!three_dimensional_first_level()) {
    point[p] = (x - centre[0]) * cosine - (y - centre[1]) * sine + centre[0];
    point[q] = (x - centre[0]) * sine + (y - centre[1]) * cosine + centre[1];
  } else {
    point[p] = x * cosine - y * sine + centre[0];
    point[q] = x * sine + y * cosine + centre[1];
    point[n] += centre[2];
  }
}

void rotate_vector_in_plane(Vec3& v, const AxisTriple& axes, double cosine, double sine) {
  const int p = axes[0], q = axes[1];
  const double x = v[p], y = v[q];
  v[p] = x * cosine - y * sine;
  v[q] = x * sine + y * cosine;
}

void transform_point(Vec3& point) {
  if (modal_state.rotation_state == kRotationOn) {
    for (int k = modal_state.rotation_levels - 1; k >= 0; --k) {
      const RotationLevel& level = modal_state.rotation[static_cast<std::size_t>(k)];
      rotate_point_about_centre(point, level.axes, level.cosine, level.sine, level_centre_in_axis_order(level));
    }
  }
  if (modal_state.mirror)
    for (int a = 0; a < 3; ++a)
      if (modal_state.mirror_axis[static_cast<std::size_t>(a)]) mirror_value(a, point[a]);
}

void transform_point_list() {
  NurbsPointList& npl = nurbs_point_list;
  const std::size_t count = std::min(static_cast<std::size_t>(std::max(npl.point_count, 0)), npl.x.size());
  for (std::size_t i = 0; i < count; ++i) {
    Vec3 p{npl.x[i], npl.y[i], npl.z[i]};
    transform_point(p);
    npl.x[i] = p.x;
    npl.y[i] = p.y;
    npl.z[i] = p.z;
  }
}

int is_arc_direction_mirrored() {
  static constexpr int kPlaneAxes[3][2] = {{0, 1}, {2, 0}, {1, 2}};
  const int plane = std::abs(modal_state.plane);
  const int* axes = kPlaneAxes[plane == 18 ? 1 : plane == 19 ? 2 : 0];
  return (modal_state.mirror_axis[static_cast<std::size_t>(axes[0])] != 0) !=
                 (modal_state.mirror_axis[static_cast<std::size_t>(axes[1])] != 0)
             ? 1
             : 0;
}

void finish_block_motion() {
  motion_block.start = motion_block.end;
  // The flag belongs to the arc that set it: a line, rapid, cycle point or
  // NURBS block ends it, so it never reaches a later block.
  if (!is_arc(motion_block.motion_type)) motion_block.arc_seen = 0;
  if (modal_state.rotation_state == kRotationCancelled) {
    cancel_rotation();
    return;
  }
  for (int a = 0; a < 3; ++a)
    if (std::fabs(motion_block.target[a]) < kZeroBelow) motion_block.target[a] = 0;
  const bool compensated = modal_state.length_comp_sign != 0;
  motion_block.end = motion_block.target;
  if (compensated) motion_block.end[modal_state.tool_axis] += modal_state.length_comp_value;
  if (is_arc(motion_block.motion_type)) {
    motion_block.finished_centre = motion_block.centre;
    if (compensated) motion_block.finished_centre[modal_state.tool_axis] += modal_state.length_comp_value;
  }
  if (modal_state.rotation_state == kRotationOn && modal_state.last_g != 68 && modal_state.rotation_levels > 0)
    rotate_block();
  if (modal_state.mirror) mirror_block();
}
