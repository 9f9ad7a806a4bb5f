// Arc boxes, direction quadrants, rounding and Vec3 arithmetic.
//
// Angles of points about a centre are taken from acos of the normalised
// first component, mirrored to 2 pi - angle below the first axis, so they lie
// in [0, 2 pi); acos arguments are clamped because a normalised component can
// round just past +-1.
#include "core/geometry.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kTwoPi = 2.0 * std::numbers::pi;

// Angle in [0, 2 pi) of the direction (dx, dy) of length d > 0.
double direction_angle(double dx, double dy, double d) {
  double angle = std::acos(std::clamp(dx / d, -1.0, 1.0));
  if (dy < 0) angle = kTwoPi - angle;
  // dy below zero by less than the rounding of dx / d gives acos 0 and so
  // 2 pi; that direction is angle 0.
  if (angle >= kTwoPi) angle = 0.0;
  return angle;
}

// Angular interval [lo, hi] covered by an arc starting at angle a: a
// clockwise arc runs down from a, a counter-clockwise one up from it, brought
// below 2 pi. lo may be negative, down to -2 pi.
void arc_interval(int motion, double a, double sweep, double& lo, double& hi) {
  if (motion == kArcClockwise) {
    lo = a - sweep;
    hi = a;
  } else {
    lo = a;
    hi = a + sweep;
    if (hi >= kTwoPi) {
      lo -= kTwoPi;
      hi -= kTwoPi;
    }
  }
}

// Whether [lo, hi] reaches the quarter angle theta (in [0, 2 pi)) or its
// copy theta - 2 pi, within kQuarterAngleTolerance. hi stays below 2 pi, so
// the copy theta + 2 pi is met only by an interval ending within the
// tolerance below 2 pi; it is not tested, since that end point already lies
// within R (1 - cos 1e-5) of the extreme.
bool reaches_angle(double lo, double hi, double theta) {
  const double t = kQuarterAngleTolerance;
  if (hi >= theta - t && lo <= theta + t) return true;
  const double below = theta - kTwoPi;
  return hi >= below - t && lo <= below + t;
}

bool is_full_circle(double sweep) { return std::fabs(kTwoPi - sweep) < kFullCircleTolerance; }

}  // namespace

void compute_arc_bounds_3d(int i, int j, int k, int motion, const Vec3& start, const Vec3& end,
                           const Vec3& centre, double radius, double sweep, Vec3& min_corner,
                           Vec3& max_corner) {
  min_corner[k] = std::min(start[k], end[k]);
  max_corner[k] = std::max(start[k], end[k]);

  if (is_full_circle(sweep)) {
    min_corner[i] = centre[i] - radius;
    max_corner[i] = centre[i] + radius;
    min_corner[j] = centre[j] - radius;
    max_corner[j] = centre[j] + radius;
    return;
  }

  min_corner[i] = std::min(start[i], end[i]);
  max_corner[i] = std::max(start[i], end[i]);
  min_corner[j] = std::min(start[j], end[j]);
  max_corner[j] = std::max(start[j], end[j]);

  const double di = start[i] - centre[i];
  const double dj = start[j] - centre[j];
  const double v = std::sqrt(di * di + dj * dj);
  if (v < kDegenerateLength) return;

  double lo = 0.0, hi = 0.0;
  arc_interval(motion, direction_angle(di, dj, v), sweep, lo, hi);

  if (reaches_angle(lo, hi, 0.0)) max_corner[i] = std::max(max_corner[i], centre[i] + radius);
  if (reaches_angle(lo, hi, kPi / 2)) max_corner[j] = std::max(max_corner[j], centre[j] + radius);
  if (reaches_angle(lo, hi, kPi)) min_corner[i] = std::min(min_corner[i], centre[i] - radius);
  if (reaches_angle(lo, hi, 3 * kPi / 2))
    min_corner[j] = std::min(min_corner[j], centre[j] - radius);
}

int classify_direction_quadrant(const Point2& p, const Point2& q) {
  const double dx = p.x - q.x;
  const double dy = p.y - q.y;
  const double d = std::sqrt(dx * dx + dy * dy);
  if (d < kDegenerateLength) return 0;
  const double angle = direction_angle(dx, dy, d);
  if (angle < kPi / 2) return 1;
  if (angle < kPi) return 2;
  if (angle < 3 * kPi / 2) return 3;
  return 4;
}

void compute_arc_tool_bounds_2d(int motion, const Point2& start, const Point2& end,
                                const Point2& centre, double arc_radius, double sweep,
                                double tool_radius, Point2& min_corner, Point2& max_corner) {
  const double r = tool_radius;
  const double outer = arc_radius + tool_radius;

  if (is_full_circle(sweep)) {
    min_corner = {centre.x - outer, centre.y - outer};
    max_corner = {centre.x + outer, centre.y + outer};
    return;
  }

  const double dx = start.x - centre.x;
  const double dy = start.y - centre.y;
  const double d = std::sqrt(dx * dx + dy * dy);
  if (d < kDegenerateLength) return;
  const double u = dx / d;
  const double w = dy / d;

  // The tool's extent along the radius at the start; the rest of the start
  // circle lies behind the motion.
  min_corner = {std::min(start.x + r * u, start.x - r * u), std::min(start.y + r * w, start.y - r * w)};
  max_corner = {std::max(start.x + r * u, start.x - r * u), std::max(start.y + r * w, start.y - r * w)};

  // The two sides of the end's tool circle that lie ahead of the motion. The
  // motion's direction at the end is the radius turned by +90 degrees
  // (counter-clockwise) or -90 degrees (clockwise); its quadrant picks them.
  enum : unsigned { kMinX = 1, kMaxX = 2, kMinY = 4, kMaxY = 8 };
  static constexpr unsigned kCounterClockwiseSides[5] = {0, kMinX | kMaxY, kMinX | kMinY,
                                                         kMaxX | kMinY, kMaxX | kMaxY};
  static constexpr unsigned kClockwiseSides[5] = {0, kMaxX | kMinY, kMaxX | kMaxY, kMinX | kMaxY,
                                                  kMinX | kMinY};
  const int quadrant = classify_direction_quadrant(end, centre);
  const unsigned sides =
      (motion == kArcClockwise ? kClockwiseSides : kCounterClockwiseSides)[quadrant];
  if (sides & kMinX) min_corner.x = std::min(min_corner.x, end.x - r);
  if (sides & kMaxX) max_corner.x = std::max(max_corner.x, end.x + r);
  if (sides & kMinY) min_corner.y = std::min(min_corner.y, end.y - r);
  if (sides & kMaxY) max_corner.y = std::max(max_corner.y, end.y + r);

  double lo = 0.0, hi = 0.0;
  arc_interval(motion, direction_angle(u, w, 1.0), sweep, lo, hi);

  // The outer circle's extreme at a quarter angle. It is compared rather
  // than assigned: an end point off the start radius (an arc within its
  // radius tolerance) can put the end's tool circle beyond it, and assigning
  // would cut those cells off the box.
  if (reaches_angle(lo, hi, 0.0)) max_corner.x = std::max(max_corner.x, centre.x + outer);
  if (reaches_angle(lo, hi, kPi / 2)) max_corner.y = std::max(max_corner.y, centre.y + outer);
  if (reaches_angle(lo, hi, kPi)) min_corner.x = std::min(min_corner.x, centre.x - outer);
  if (reaches_angle(lo, hi, 3 * kPi / 2)) min_corner.y = std::min(min_corner.y, centre.y - outer);
}

std::int64_t round_half_away(double x) {
  if (!(x > 0.0) && !(x < 0.0)) return 0;  // zero, and NaN
  // Truncating x +- 0.5 is the rule, but that addition rounds itself:
  // 0.49999999999999994 + 0.5 is 1.0, and from 2^52 on an odd integer plus
  // 0.5 rounds up to the next even one. std::round rounds halves away from
  // zero without an intermediate sum.
  const double r = std::round(x);
  if (r >= 0x1p63) return std::numeric_limits<std::int64_t>::max();
  if (r < -0x1p63) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(r);
}

void add_vec3(const Vec3& a, const Vec3& b, Vec3& out) { out = {a.x + b.x, a.y + b.y, a.z + b.z}; }

void subtract_vec3(const Vec3& a, const Vec3& b, Vec3& out) {
  out = {a.x - b.x, a.y - b.y, a.z - b.z};
}

void cross_vec3(const Vec3& a, const Vec3& b, Vec3& out) {
  // Built whole before the store, so out may alias a or b.
  out = Vec3{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

double dot_vec3(const Vec3& a, const Vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

double length_vec3(const Vec3& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }

double distance_vec3(const Vec3& p, const Vec3& q) {
  Vec3 d;
  subtract_vec3(p, q, d);
  return length_vec3(d);
}

void widen_box_vec3(Vec3& min, Vec3& max, const double (&p)[3]) {
  min.x = std::min(min.x, p[0]);
  min.y = std::min(min.y, p[1]);
  min.z = std::min(min.z, p[2]);
  max.x = std::max(max.x, p[0]);
  max.y = std::max(max.y, p[1]);
  max.z = std::max(max.z, p[2]);
}
