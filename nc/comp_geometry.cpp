// The offset geometry of cutter compensation: offset elements of lines and
// arcs, the outer-corner test, the joins around an outer corner, and the
// intersections of two offset elements at an inner corner.
//
// Invariants: every function reads the plane axes it is given (or those of
// modal_state) and leaves the normal coordinate to interpolation; none
// divides by a length it has not checked; parameters t and u are 0..1 for
// points inside their element.
#include <cmath>
#include <cstdint>
#include <utility>

#include "core/state.h"
#include "nc/compensation.h"
#include "nc/state.h"

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kTwoPi = 6.283185307179586;

bool is_arc(int32_t type) { return type == kMotionArcCw || type == kMotionArcCcw; }

double cross(const Vec3& a, const Vec3& b, int p, int q) { return a[p] * b[q] - a[q] * b[p]; }

Vec3 difference(const Vec3& a, const Vec3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }

// Angle from A to P about c in the arc's direction; a point on A counts as
// a full turn, so that a crossing exactly at an arc's start lies outside it.
double angle_along_arc(const Vec3& a, const Vec3& point, const Vec3& c, bool clockwise, int p, int q) {
  const Vec3 va = difference(a, c);
  const Vec3 vp = difference(point, c);
  const double la = std::hypot(va[p], va[q]);
  const double lp = std::hypot(vp[p], vp[q]);
  if (la == 0 || lp == 0) return kTwoPi;
  const double dot = (va[p] * vp[p] + va[q] * vp[q]) / (la * lp);
  if (dot >= 1) return kTwoPi;
  double angle = std::acos(dot < -1 ? -1 : dot);
  const double cr = cross(va, vp, p, q);
  if ((clockwise && cr > 0) || (!clockwise && cr < 0)) angle = kTwoPi - angle;
  return angle;
}

double arc_parameter(const PathElement& arc, const Vec3& point, int p, int q) {
  const bool cw = arc.motion_type == kMotionArcCw;
  const bool closed = arc.start[p] == arc.end[p] && arc.start[q] == arc.end[q];
  const double sweep = closed ? kTwoPi : angle_along_arc(arc.start, arc.end, arc.centre, cw, p, q);
  return angle_along_arc(arc.start, point, arc.centre, cw, p, q) / sweep;
}

bool inside(double v) { return v >= 0 && v <= 1; }

bool fits_float(double v) { return std::fabs(v) <= 3.0e38; }

// The line parameter of a point on it, from the larger component of d.
double line_parameter(const Vec3& s, const Vec3& d, const Vec3& point, int p, int q) {
  return std::fabs(d[p]) <= std::fabs(d[q]) ? (point[q] - s[q]) / d[q] : (point[p] - s[p]) / d[p];
}

int plane_axis(int k) { return modal_state.axes[static_cast<std::size_t>(k)]; }

// A crossing with its parameters on the two elements.
struct Candidate {
  Vec3 point;
  double t, u;
};

// The result from the first kept crossing; each element's point takes its
// own normal coordinate, interpolated along that element.
Intersection found(const Candidate& first, int count, const PathElement& one, const PathElement& two, int n) {
  Intersection x;
  x.count = count;
  x.t = first.t;
  x.u = first.u;
  x.on_first = first.point;
  x.on_first[n] = one.start[n] + x.t * (one.end[n] - one.start[n]);
  x.on_second = first.point;
  x.on_second[n] = two.start[n] + x.u * (two.end[n] - two.start[n]);
  return x;
}

}  // namespace

int64_t convert_mm_to_units(double mm) {
  const double scaled = mm * controller_settings.unit;
  // A coordinate beyond the int64 range has no count; keep it at the range's
  // end instead of converting out of range.
  constexpr double kLimit = 9.0e18;
  if (!(scaled == scaled)) return 0;
  if (scaled > kLimit) return static_cast<int64_t>(kLimit);
  if (scaled < -kLimit) return -static_cast<int64_t>(kLimit);
  if (mm > 0) return static_cast<int64_t>(std::trunc(scaled + 0.5));
  if (mm < 0) return static_cast<int64_t>(std::trunc(scaled - 0.5));
  return 0;
}

int64_t round_mm_to_units(double mm) { return convert_mm_to_units(mm); }

void offset_block_for_compensation(int mode) {
  const int p = plane_axis(0), q = plane_axis(1), n = plane_axis(2);
  const MotionBlock& b = motion_block;
  BlockSnapshot& e = compensation_state.offset_current;
  const BlockSnapshot previous_element = compensation_state.offset_previous;
  const double r = modal_state.radius_comp_value;
  e = BlockSnapshot{};
  e.motion_type = b.motion_type;
  e.feed = b.feed;
  e.centre = b.centre;
  e.start_unit = b.start_unit;
  e.end_unit = b.end_unit;
  e.sweep = b.sweep;
  e.start = b.previous_target;
  e.end = b.target;
  if (!is_arc(b.motion_type)) {
    if (mode == kOffsetEndPlain) {
      e.start[p] = previous_element.end[p];
      e.start[q] = previous_element.end[q];
      e.start[n] = b.target[n];
    } else {
      const double dp = b.target[p] - b.previous_target[p];
      const double dq = b.target[q] - b.previous_target[q];
      const double length = std::hypot(dp, dq);
      // The controller works the offset vector in single precision; a block
      // without an in-plane move has no direction and is not offset, and
      // coordinates beyond the float range are worked in double instead of
      // turning into infinities (and 0 * infinity into NaN).
      const bool in_float = fits_float(b.previous_target[p]) && fits_float(b.previous_target[q]) &&
                            fits_float(b.target[p]) && fits_float(b.target[q]) && fits_float(dp) && fits_float(dq);
      double vp = 0, vq = 0;
      if (length > 0 && std::isfinite(length)) {
        if (in_float) {
          const float k = static_cast<float>(r / length);
          vp = static_cast<double>(k * static_cast<float>(-dq));
          vq = static_cast<double>(k * static_cast<float>(dp));
        } else {
          vp = r / length * -dq;
          vq = r / length * dp;
        }
      }
      auto shifted = [&](double value, double by) {
        return in_float ? static_cast<double>(static_cast<float>(value) + static_cast<float>(by)) : value + by;
      };
      if (mode == kOffsetBoth) {
        e.start[p] = shifted(b.previous_target[p], vp);
        e.start[q] = shifted(b.previous_target[q], vq);
      }
      e.end[p] = shifted(b.target[p], vp);
      e.end[q] = shifted(b.target[q], vq);
    }
    e.length = std::hypot(e.end[p] - e.start[p], e.end[q] - e.start[q]);
    return;
  }
  const double s = b.motion_type == kMotionArcCw ? r : -r;
  e.start_radius = b.start_radius;
  e.end_radius = b.end_radius;
  if (mode != kOffsetStartPlain) {
    e.start[p] += s * b.start_unit[p];
    e.start[q] += s * b.start_unit[q];
    e.start_radius = b.start_radius + s;
  }
  if (mode != kOffsetEndPlain) {
    e.end[p] += s * b.end_unit[p];
    e.end[q] += s * b.end_unit[q];
    e.end_radius = b.end_radius + s;
  }
  e.length = b.start_radius > 0 ? std::fabs(e.start_radius + e.end_radius) * b.arc_length / (2 * b.start_radius) : 0;
  const double inner_radius = std::fabs(b.start_radius + s);
  const double increment = controller_settings.unit > 0 ? 1.0 / controller_settings.unit : 0.0;
  if (inner_radius > increment && controller_settings.concave_arc_feed && s < 0 && b.start_radius > 0) {
    const double feed = inner_radius * b.feed / b.start_radius;
    e.feed = feed > 0 ? feed : 0;
  }
  if (controller_settings.check_reverse_arc &&
      (convert_mm_to_units(e.start_radius) < 0 || convert_mm_to_units(e.end_radius) < 0))
    nc_error_code = kNcOffsetArcReverses;
}

namespace {

// Direction of travel at the start (at_end false) or end of a block.
Vec3 travel_direction(const BlockSnapshot& b, bool at_end, int p, int q) {
  Vec3 d;
  if (!is_arc(b.motion_type)) {
    d[p] = b.end[p] - b.start[p];
    d[q] = b.end[q] - b.start[q];
    return d;
  }
  const Vec3& e = at_end ? b.end_unit : b.start_unit;
  if (b.motion_type == kMotionArcCw) {
    d[p] = e[q];
    d[q] = -e[p];
  } else {
    d[p] = -e[q];
    d[q] = e[p];
  }
  return d;
}

}  // namespace

void test_outer_comp_corner() {
  const int p = plane_axis(0), q = plane_axis(1);
  const Vec3 d1 = travel_direction(compensation_state.programmed_older, true, p, q);
  const Vec3 d2 = travel_direction(compensation_state.programmed_previous, false, p, q);
  const double c = cross(d1, d2, p, q);
  const double r = modal_state.radius_comp_value;
  compensation_state.outer_corner = ((r < 0 && c > 0) || (r > 0 && c < 0)) ? 1 : 0;
}

int append_outer_corner_points(int direction, const Vec3& s, const Vec3& e, const Vec3& c, double radius, int p,
                               int q, std::vector<Vec3>& points) {
  if (std::fabs(s[p] - e[p]) + std::fabs(s[q] - e[q]) < 0.001 || radius == 0) {
    points.push_back(e);
    return 0;
  }
  const Vec3 a = difference(s, c);
  const Vec3 b = difference(e, c);
  const double cosine = (a[p] * b[p] + a[q] * b[q]) / (radius * radius);
  // Written so that a cosine that overflowed into NaN also joins straight.
  if (!(cosine < 1)) {
    points.push_back(e);
    return 0;
  }
  double theta = std::acos(cosine < -1 ? -1 : cosine);
  const double cr = cross(a, b, p, q);
  const bool cw = direction == kMotionArcCw;
  if ((cw && cr > 0) || (!cw && cr < 0)) theta = kTwoPi - theta;
  Vec3 u, w;
  if (cw) {
    u[p] = a[q], u[q] = -a[p];
    w[p] = b[q], w[q] = -b[p];
  } else {
    u[p] = -a[q], u[q] = a[p];
    w[p] = -b[q], w[q] = b[p];
  }
  Vec3 transition[2];
  int count = 0;
  if (theta > kPi / 2) {
    Vec3 first = s;
    first[p] += u[p];
    first[q] += u[q];
    transition[count++] = first;
    Vec3 second = e;
    second[p] -= w[p];
    second[q] -= w[q];
    if (second[p] != first[p] || second[q] != first[q]) transition[count++] = second;
  } else {
    const double k = std::tan(theta / 2);
    Vec3 corner = s;
    corner[p] += k * u[p];
    corner[q] += k * u[q];
    transition[count++] = corner;
  }
  // Coordinates near the double range can overflow here; the corner is then
  // joined straight rather than through points at infinity.
  for (int i = 0; i < count; ++i)
    if (!std::isfinite(transition[i][p]) || !std::isfinite(transition[i][q])) count = 0;
  for (int i = 0; i < count; ++i) points.push_back(transition[i]);
  points.push_back(e);
  return 0;
}

Intersection intersect_line_line(const PathElement& first, const PathElement& second, int p, int q) {
  Intersection x;
  const Vec3 d1 = difference(first.end, first.start);
  const Vec3 d2 = difference(second.end, second.start);
  const double den = d2[q] * d1[p] - d2[p] * d1[q];
  if (den == 0) {
    x.status = kIntersectDegenerate;
    return x;
  }
  const Vec3& s1 = first.start;
  const Vec3& s2 = second.start;
  x.t = ((s2[p] - s1[p]) * d2[q] - (s2[q] - s1[q]) * d2[p]) / den;
  Vec3 point = s1;
  point[p] = s1[p] + x.t * d1[p];
  point[q] = s1[q] + x.t * d1[q];
  x.u = line_parameter(s2, d2, point, p, q);
  x.count = 1;
  if (!inside(x.t) || !inside(x.u)) x.status = kIntersectOutside;
  const int n = 3 - p - q;
  x.on_first = point;
  x.on_first[n] = s1[n] + x.t * (first.end[n] - s1[n]);
  x.on_second = {s2.x + x.u * d2.x, s2.y + x.u * d2.y, s2.z + x.u * d2.z};
  return x;
}

Intersection intersect_line_arc(const PathElement& line, const PathElement& arc, int p, int q) {
  Intersection x;
  const int n = 3 - p - q;
  const double radius = arc.radius;
  if (radius == 0) return x;
  const Vec3& s = line.start;
  const Vec3 d = difference(line.end, s);
  const double dd = d[p] * d[p] + d[q] * d[q];
  if (dd == 0) {
    x.status = kIntersectDegenerate;
    return x;
  }
  const Vec3& c = arc.centre;
  const double t0 = ((c[p] - s[p]) * d[p] + (c[q] - s[q]) * d[q]) / dd;
  const double fp = s[p] + t0 * d[p], fq = s[q] + t0 * d[q];
  const double dist2 = (c[p] - fp) * (c[p] - fp) + (c[q] - fq) * (c[q] - fq);
  if (radius * radius < dist2) return x;
  const double h = std::sqrt(radius * radius - dist2);
  const double dl = std::sqrt(dd);
  Candidate kept[2];
  int count = 0;
  for (int sign = -1; sign <= 1; sign += 2) {
    Vec3 point = s;
    point[p] = fp + sign * h * d[p] / dl;
    point[q] = fq + sign * h * d[q] / dl;
    const double t = line_parameter(s, d, point, p, q);
    if (!inside(t)) continue;
    if (count == 1 && kept[0].t == t) continue;
    kept[count++] = {point, t, 0};
  }
  if (count == 0) {
    x.status = kIntersectOutside;
    return x;
  }
  for (int k = 0; k < count; ++k) kept[k].u = arc_parameter(arc, kept[k].point, p, q);
  if (!inside(kept[0].u)) {
    if (count == 1 || !inside(kept[1].u)) {
      x.status = kIntersectOutside;
      return x;
    }
    kept[0] = kept[1];
    count = 1;
  }
  if (count == 2 && !inside(kept[1].u)) count = 1;
  return found(kept[0], count, line, arc, n);
}

Intersection intersect_arc_arc(const PathElement& first, const PathElement& second, int p, int q) {
  Intersection x;
  const int n = 3 - p - q;
  const double r1 = first.radius, r2 = second.radius;
  if (r1 == 0 || r2 == 0) return x;
  const Vec3& c1 = first.centre;
  const Vec3& c2 = second.centre;
  const double dp = c2[p] - c1[p], dq = c2[q] - c1[q];
  const double d = std::hypot(dp, dq);
  if (d == 0 || r1 + r2 < d) {
    x.status = kIntersectDegenerate;
    return x;
  }
  const double a = (r1 * r1 - r2 * r2 + d * d) / (2 * d);
  if (r1 * r1 < a * a) return x;
  const double h = std::sqrt(r1 * r1 - a * a);
  const double mp = c1[p] + a * dp / d, mq = c1[q] + a * dq / d;
  const double np = -dq / d, nq = dp / d;
  Candidate kept[2];
  int count = 0;
  for (int sign = -1; sign <= 1; sign += 2) {
    Vec3 point;
    point[p] = mp + sign * h * np;
    point[q] = mq + sign * h * nq;
    const double t = arc_parameter(first, point, p, q);
    const double u = arc_parameter(second, point, p, q);
    if (count == 1 && kept[0].t == t && kept[0].u == u) continue;
    if (!inside(t) || !inside(u)) continue;
    kept[count++] = {point, t, u};
  }
  if (count == 0) {
    x.status = kIntersectOutside;
    return x;
  }
  return found(kept[0], count, first, second, n);
}

Intersection intersect_path_elements(const PathElement& first, const PathElement& second, int p, int q) {
  const bool arc1 = is_arc(first.motion_type), arc2 = is_arc(second.motion_type);
  if (!arc1 && !arc2) return intersect_line_line(first, second, p, q);
  if (arc1 && arc2) return intersect_arc_arc(first, second, p, q);
  if (!arc1) return intersect_line_arc(first, second, p, q);
  // The line goes first in the arc test; t and the first point stay element 1's.
  Intersection x = intersect_line_arc(second, first, p, q);
  std::swap(x.t, x.u);
  std::swap(x.on_first, x.on_second);
  return x;
}
