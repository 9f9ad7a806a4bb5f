// Plane and space geometry shared by the interpreter, the cutting sweep, the
// model operations and the NC output: boxes of circular arcs, the quadrant of
// a direction, rounding half away from zero and Vec3 arithmetic.
//
// Every function is pure: no state, no allocation, no failure. Angles are
// radians in [0, 2 pi); lengths are mm. No helper returns NaN or infinity for
// finite inputs of machine size.
#pragma once

#include <cstdint>

#include "core/geometry_types.h"

// A point of a working plane: first and second plane coordinate (mm).
struct Point2 {
  double x = 0.0;
  double y = 0.0;
  friend bool operator==(const Point2&, const Point2&) = default;
};

// Motion code of a clockwise arc; every other code is counter-clockwise.
inline constexpr int kArcClockwise = 2;

// Tolerance of the quarter-angle tests (rad): an arc ending within it of a
// quarter angle counts as reaching it, so an exact quarter arc gets the
// circle's extreme although its end angle carries rounding.
inline constexpr double kQuarterAngleTolerance = 1e-05;
// A sweep within this of 2 pi (rad) is a full circle.
inline constexpr double kFullCircleTolerance = 0.01;
// A radius or distance below this (mm) has no usable direction.
inline constexpr double kDegenerateLength = 0.001;

// Box of a circular arc in the plane of axes i, j (indices 0..2) with normal
// axis k. motion kArcClockwise is clockwise, anything else counter-clockwise;
// radius is the arc radius, sweep its angle (positive, radians). Along k the
// box spans start and end. A full circle is centre +- radius along i and j.
// Otherwise the box of the end points, widened to centre +- radius at each
// quarter angle (0, pi/2, pi, 3 pi/2 from axis i towards j) that the arc
// reaches; a start point within kDegenerateLength of the centre leaves the
// end points' box. An arc reaching no quarter angle gets exactly the box of
// its end points (the arc sweep relies on that equality).
void compute_arc_bounds_3d(int i, int j, int k, int motion, const Vec3& start, const Vec3& end,
                           const Vec3& centre, double radius, double sweep, Vec3& min_corner,
                           Vec3& max_corner);

// Quadrant 1..4 of the direction from q to p (1 for angles in [0, pi/2),
// 2 for [pi/2, pi), 3 for [pi, 3 pi/2), 4 for [3 pi/2, 2 pi)); 0 when the
// points lie less than kDegenerateLength apart.
int classify_direction_quadrant(const Point2& p, const Point2& q);

// Box swept by a round tool of radius tool_radius whose centre moves along an
// arc (motion as for compute_arc_bounds_3d) of radius arc_radius and angle
// sweep. It holds the tool's radial extent at the start, the tool circle's
// sides at the end that lie ahead of the motion and the outer circle
// (arc_radius + tool_radius) at each quarter angle reached; the part of the
// start's tool circle behind the motion is left to the motion before. A
// full circle is the centre +- (arc_radius + tool_radius). When the start is
// within kDegenerateLength of the centre, min_corner and max_corner are left
// unchanged.
void compute_arc_tool_bounds_2d(int motion, const Point2& start, const Point2& end,
                                const Point2& centre, double arc_radius, double sweep,
                                double tool_radius, Point2& min_corner, Point2& max_corner);

// x rounded to the nearest integer, halves away from zero (2.5 -> 3,
// -2.5 -> -3). Exact for every double; values beyond the int64 range
// saturate and NaN gives 0.
std::int64_t round_half_away(double x);

// out = a + b, out = a - b and out = a x b (right-handed). out may be the
// same object as a or b.
void add_vec3(const Vec3& a, const Vec3& b, Vec3& out);
void subtract_vec3(const Vec3& a, const Vec3& b, Vec3& out);
void cross_vec3(const Vec3& a, const Vec3& b, Vec3& out);

// a . b
double dot_vec3(const Vec3& a, const Vec3& b);
// |v|; 0 for the zero vector.
double length_vec3(const Vec3& v);
// |p - q|
double distance_vec3(const Vec3& p, const Vec3& q);

// Widens the box min..max to take in point p (x, y, z), axis by axis. A NaN
// coordinate leaves its axis as it was.
void widen_box_vec3(Vec3& min, Vec3& max, const double (&p)[3]);
