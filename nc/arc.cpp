// Arc geometry of a block: the centre from centre words or from R, the
// unit vectors to start and end, the radii with the R-TOLERANCE check, the
// sweep and the length.
//
// Vectors live in the working plane (first axis p, second q); their normal
// component is 0. The sweep is in radians, 2 pi for a full circle.
#include <cmath>

#include "core/state.h"
#include "nc/interp.h"
#include "nc/state.h"

namespace {

constexpr double kTwoPi = 6.283185307179586;

int axis(int k) { return modal_state.axes[static_cast<std::size_t>(k)]; }

bool end_equals_start_in_plane() {
  const int p = axis(0), q = axis(1);
  return motion_block.target[p] == motion_block.previous_target[p] &&
         motion_block.target[q] == motion_block.previous_target[q];
}

double in_plane_length(const Vec3& v) { return std::hypot(v[axis(0)], v[axis(1)]); }

void normalize_in_plane(Vec3& v) {
  const double length = in_plane_length(v);
  if (length > 0) {
    v[axis(0)] /= length;
    v[axis(1)] /= length;
  }
}

// Centre from a signed radius R: on the perpendicular bisector of the chord,
// on the side that gives the short arc for R > 0 and the long one for R < 0.
void centre_from_radius(double r) {
  const int p = axis(0), q = axis(1);
  const bool cw = motion_block.motion_type == kMotionArcCw;
  const double hp = (motion_block.target[p] - motion_block.previous_target[p]) / 2;
  const double hq = (motion_block.target[q] - motion_block.previous_target[q]) / 2;
  const double left = r * r - (hp * hp + hq * hq);
  // A radius shorter than half the chord puts the centre at its middle.
  const double dd = left > 0 ? std::sqrt(left) : 0.0;
  double up = hq, uq = -hp;
  if ((cw && r < 0) || (!cw && r > 0)) {
    up = -up;
    uq = -uq;
  }
  const double ul = std::hypot(up, uq);
  if (ul > 0) {
    up /= ul;
    uq /= ul;
  }
  motion_block.centre[p] = motion_block.previous_target[p] + hp + dd * up;
  motion_block.centre[q] = motion_block.previous_target[q] + hq + dd * uq;
}

void start_vector_from_centre() {
  for (int k = 0; k < 2; ++k) {
    const int a = axis(k);
    motion_block.start_unit[a] = motion_block.previous_target[a] - motion_block.centre[a];
  }
  motion_block.start_unit[axis(2)] = 0;
}

}  // namespace

void compute_arc_sweep() {
  const int p = axis(0), q = axis(1), n = axis(2);
  Vec3& s = motion_block.start_unit;
  Vec3& e = motion_block.end_unit;
  e = Vec3{};
  e[p] = motion_block.target[p] - motion_block.centre[p];
  e[q] = motion_block.target[q] - motion_block.centre[q];
  s[n] = 0;
  const double r1 = in_plane_length(s);
  const double r2 = in_plane_length(e);
  motion_block.start_radius = r1;
  motion_block.end_radius = r2;
  if (std::fabs(r1 - r2) >= controller_settings.r_tolerance) nc_error_code = kNcArcRadiusMismatch;
  normalize_in_plane(s);
  normalize_in_plane(e);
  double sweep;
  if (end_equals_start_in_plane()) {
    sweep = kTwoPi;
  } else {
    double dot = s[p] * e[p] + s[q] * e[q];
    dot = dot < -1 ? -1 : dot > 1 ? 1 : dot;
    sweep = std::acos(dot);
    const double cross = s[p] * e[q] - s[q] * e[p];
    const bool cw = motion_block.motion_type == kMotionArcCw;
    if ((cw && cross > 0) || (!cw && cross < 0)) sweep = kTwoPi - sweep;
    if (sweep == 0) sweep = kTwoPi;
  }
  motion_block.sweep = sweep;
  motion_block.arc_length = (r1 + r2) / 2 * sweep;
}

void compute_arc_geometry() {
  const int p = axis(0), q = axis(1), n = axis(2);
  motion_block.arc_normal = Vec3{};
  motion_block.arc_normal[n] = 1;
  motion_block.helix_rise = motion_block.target[n] - motion_block.previous_target[n];
  const bool radius_form = modal_state.arc_form == kArcFormRadius;
  const bool centre_given = modal_state.centre_word != kCentreNone;
  if (radius_form) {
    // Without an R word the previous arc's radius serves.
    const double r = modal_state.r_in_block ? modal_state.arc_radius : motion_block.start_radius;
    if (!end_equals_start_in_plane()) centre_from_radius(r);
    start_vector_from_centre();
  } else if (controller_settings.dialect.heidenhain) {
    start_vector_from_centre();
  } else if (modal_state.centre_word == kCentreGiven) {
    motion_block.centre[p] = motion_block.previous_target[p] + modal_state.centre_words[p];
    motion_block.centre[q] = motion_block.previous_target[q] + modal_state.centre_words[q];
    start_vector_from_centre();
  } else {
    // No centre words and no R: the previous centre stays, and the radii
    // are measured from it, so a block whose points do not lie on that
    // circle fails the R-TOLERANCE check instead of cutting a stale arc.
    start_vector_from_centre();
  }
  motion_block.centre[n] = motion_block.previous_target[n];
  if ((radius_form || !centre_given) && end_equals_start_in_plane()) {
    motion_block.arc_length = 0;
    motion_block.sweep = 0;
    return;
  }
  compute_arc_sweep();
}
