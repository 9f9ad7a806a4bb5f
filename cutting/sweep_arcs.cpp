// The arc cases of the whole-motion sweep. In G17 any tool: a point within
// the reach of the arc's circle takes the profile at its distance from the
// circle when its angle lies within the sweep, the profile at its distance
// from the end point when it lies just past the end, and nothing when it
// lies behind the start. In G18 and G19 a ball over the top of its circle
// or under it: both end spheres and the offset arc between them.
//
// Invariants: the MotionBlock is only read (a negative radius is turned
// round in a copy); a G18 / G19 arc that passes an extreme point of its
// circle along the horizontal axis is declined before any point changes.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "core/geometry.h"
#include "cutting/sweep.h"
#include "cutting/sweep_internal.h"

namespace {

constexpr double kTwoPi = 2 * std::numbers::pi;


// One walk of a G17 row from column `from` toward `to` by dir, with the
// lower bound starting at the row minimum b.
void walk_arc_row(const CurrentTool& t, const SweepJob& job, SweepSlot& s, int32_t j, double dy, int32_t from,
                  int32_t to, int dir, float b) {
  const double cx = job.centre.x, Ra = job.arc_radius;
  const double T = job.T, cz = job.cz;
  bool found = false;
  for (int32_t i = from; dir > 0 ? i <= to : i >= to; i += dir) {
    const int64_t k = swept_index(job, i, j);
    const float h = job.heights[k];
    if (h <= b) continue;
    const double x = job.coordinates[i];
    const double dx = x - cx;
    const double r = std::sqrt(dx * dx + dy * dy);
    const double dist = std::fabs(r - Ra);
    if (dist > job.reach) {
      if (found) return;
      continue;
    }
    // Where the point's direction from the centre lies: within the sweep
    // (the body), past the end but nearer it than the start (the end cap),
    // or nearer the start. The angle phi from the start in the arc's sense
    // is never formed: its cosine c and sine sd place it against the
    // sweep, and the dot products with the end and start directions say
    // which end is nearer. The centre is as near to every point of the
    // circle as to the start: it belongs to the body; so does every point
    // of a full circle.
    bool body = true, end_cap = false;
    if (r > 0 && job.sweep < kTwoPi) {
      const double ux = dx / r, uy = dy / r;
      const double c = ux * job.us_x + uy * job.us_y;
      const double cross = uy * job.us_x - ux * job.us_y;
      const double sd = job.motion_type == kMotionArcCw ? -cross : cross;
      body = job.sweep <= std::numbers::pi ? sd >= 0 && c >= job.cos_sweep : sd >= 0 || c <= job.cos_sweep;
      // A point as near one end as the other goes to the end cap; the end
      // direction carries the rounding of the sweep's sine and cosine.
      end_cap = !body && ux * job.ue_x + uy * job.ue_y >= c - 1e-12;
    }
    if (body) {
      found = true;
      b = cut_swept_point(t, job, s, i, j, k, h, get_tool_profile_z(t, T, cz, dist, dist * dist), dist * dist);
    } else if (end_cap) {
      // The end cap neither raises the bound nor ends the walk: past it,
      // across the gap behind the start, the same walk may come back into
      // the body, lower than the cap (an arc of nearly a full turn whose
      // ends share rows).
      const double ex = x - job.E.x, ey = job.coordinates[j] - job.E.y;
      const double r2e = ex * ex + ey * ey;
      if (r2e > job.reach_sq) continue;
      found = true;
      cut_swept_point(t, job, s, i, j, k, h, get_tool_profile_z_r2(t, T, cz, r2e), r2e);
    }
    // Otherwise nearer the start: left to the previous motion.
  }
}

void g17_arc_rows(const SweepJob& job, SweepSlot& s, int32_t first, int32_t last) {
  const CurrentTool& t = current_tool;
  const double p = job.pitch;
  const double cx = job.centre.x, cy = job.centre.y;
  const double Ra = job.arc_radius, R0 = job.reach;
  const double Ra2 = Ra * Ra, Ri = Ra - R0, Ri2 = Ri * Ri, Ro2 = (Ra + R0) * (Ra + R0);
  for (int32_t j = std::max(first, job.first_line), j1 = std::min(last, job.last_line); j <= j1; ++j) {
    const double dy = job.coordinates[j] - cy;
    const double w = std::fabs(dy) - Ra;
    if (w > R0) continue;
    const float b = static_cast<float>(w <= 0 ? job.T : get_tool_profile_z(t, job.T, job.cz, w, w * w));
    const double dy2 = dy * dy;
    const double xo = clamped_sqrt(Ro2 - dy2);
    const double xa = dy2 <= Ra2 ? clamped_sqrt(Ra2 - dy2) : 0.0;
    bool left = job.left_present != 0, right = job.right_present != 0;
    if (Ri > 0 && dy2 < Ri2) {
      const double xi = std::sqrt(Ri2 - dy2);
      left = left && job.box_min_x <= cx - xi;
      right = right && cx + xi <= job.box_max_x;
    }
    if (left) {
      const int32_t f = job.left_first, l = job.left_last;
      const int32_t a = floor_index(cx - xa, p), o = ceil_index(cx - xo, p);
      if (a >= f && o <= l) walk_arc_row(t, job, s, j, dy, std::clamp(a, f, std::max(f, l)), std::max(o, f), -1, b);
      if (xa > 0) walk_arc_row(t, job, s, j, dy, std::max(a + 1, f), l, +1, b);
    }
    if (right) {
      const int32_t f = job.right_first, l = job.right_last;
      const int32_t a = ceil_index(cx + xa, p), o = floor_index(cx + xo, p);
      if (a <= l && o >= f) walk_arc_row(t, job, s, j, dy, std::max(a, f), std::min(o, l), +1, b);
      if (xa > 0) walk_arc_row(t, job, s, j, dy, std::min(a - 1, l), f, -1, b);
    }
  }
}

int sweep_g17_arc(const MotionBlock& b, double Ra, const Vec3& us) {
  SweepJob& job = sweep_job;
  const WorkGrid& g = work_grid;
  const double p = job.pitch;
  if (job.S.z > g.top_z) return kSweepTreated;
  const Vec3& o = modal_state.program_origin;
  // Left as they are by a start at the centre: an arc of no radius is
  // stepped instead.
  Point2 lo{1, 1}, hi{-1, -1};
  compute_arc_tool_bounds_2d(b.motion_type, {b.start.x, b.start.y}, {b.end.x, b.end.y},
                             {b.finished_centre.x, b.finished_centre.y}, Ra, b.sweep, job.reach, lo, hi);
  if (lo.x > hi.x || lo.y > hi.y) return kSweepDeclined;
  // The box keeps only the sides of the end's tool circle; with a reach
  // beyond the arc radius (a holder) the end cap pokes out of it. The whole
  // circle costs a few points and each point is placed by its own angle.
  lo.x = std::min(lo.x, b.end.x - job.reach);
  lo.y = std::min(lo.y, b.end.y - job.reach);
  hi.x = std::max(hi.x, b.end.x + job.reach);
  hi.y = std::max(hi.y, b.end.y + job.reach);
  const double sx = o.x - g.origin_x, sy = o.y - g.origin_y;
  job.box_min_x = lo.x + sx;
  job.box_max_x = hi.x + sx;
  job.first_column = ceil_index(job.box_min_x, p);
  job.last_column_range = floor_index(job.box_max_x, p);
  job.first_line = ceil_index(lo.y + sy, p);
  job.last_line = floor_index(hi.y + sy, p);
  if (!clip_index_range(job.first_column, job.last_column_range, job.last_column) ||
      !clip_index_range(job.first_line, job.last_line, job.last_row))
    return kSweepTreated;
  job.holder_check = 1;
  job.motion_type = b.motion_type;
  job.arc_radius = Ra;
  job.sweep = b.sweep;
  job.us_x = us.x;
  job.us_y = us.y;
  // The end direction: the start's turned by the sweep in the arc's sense.
  const double turn = b.motion_type == kMotionArcCw ? -b.sweep : b.sweep;
  job.cos_sweep = std::cos(b.sweep);
  job.ue_x = us.x * std::cos(turn) - us.y * std::sin(turn);
  job.ue_y = us.x * std::sin(turn) + us.y * std::cos(turn);
  // Halves of a row, fixed for the arc: left of the centre walked toward
  // smaller X from the circle, right of it toward larger X.
  const double cx = job.centre.x;
  const int32_t fc = job.first_column, lc = job.last_column_range;
  const int32_t mid = floor_index(cx, p);
  const bool from_left = std::max(job.box_min_x, 0.0) <= cx;
  if (from_left && cx <= std::min(job.box_max_x, job.coordinates[job.last_column])) {
    job.left_present = job.right_present = 1;
    job.left_first = fc;
    job.left_last = mid;
    job.right_first = std::min(mid + 1, lc);
    job.right_last = lc;
  } else if (from_left) {
    job.left_present = 1;
    job.left_first = fc;
    job.left_last = lc;
  } else {
    job.right_present = 1;
    job.right_first = fc;
    job.right_last = lc;
  }
  return run_sweep_lines(g17_arc_rows, job.first_line, job.last_line);
}

// ---------------------------------------------------------------------------
// G18 (kAxis 0: u = X along rows, lines are rows) and G19 (kAxis 1: u = Y
// along columns, lines are columns).

template <int kAxis>
void vertical_arc_lines(const SweepJob& job, SweepSlot& s, int32_t first, int32_t last) {
  const CurrentTool& t = current_tool;
  const double R = t.cutting_radius, Ra = job.arc_radius;
  const int32_t v0 = std::max(job.first_line, first), v1 = std::min(job.last_line, last);
  // The u range; walks along Y keep to the rows of the stripe's band.
  const int32_t u0 = kAxis == 0 ? job.first_column : std::max(job.first_column, s.row_lo);
  const int32_t u1 = kAxis == 0 ? job.last_column_range : std::min(job.last_column_range, s.row_hi);
  const double uL = job.u_left, uR = job.u_right;
  for (int32_t v = v0; v <= v1; ++v) {
    const double dv = std::fabs(job.coordinates[v] - job.plane_v);
    if (dv > R) continue;
    const double rho2 = R * R - dv * dv;
    const double rho = clamped_sqrt(rho2);
    const double side = job.over_top ? -1.0 : 1.0;
    double tL = uL, tR = uR;
    if (job.du_left != 0) tL = uL + side * std::copysign(1.0, job.du_left) * rho / job.f_left;
    if (job.du_right != 0) tR = uR + side * std::copysign(1.0, job.du_right) * rho / job.f_right;
    const double offset = job.over_top ? Ra - rho : Ra + rho;
    const double offset2 = offset * offset;
    bool found = false;
    for (int32_t u = u0; u <= u1; ++u) {
      const double x = job.coordinates[u];
      double z;
      if (x < uL - rho || !(x < uR + rho)) {
        if (found) break;
        continue;
      }
      if (x < tL) {
        z = job.cz_left - clamped_sqrt(rho2 - (x - uL) * (x - uL));
      } else if (x < tR) {
        const double a = clamped_sqrt(offset2 - (x - job.centre_u) * (x - job.centre_u));
        z = job.over_top ? job.c0 + a : job.c0 - a;
      } else {
        z = job.cz_right - clamped_sqrt(rho2 - (x - uR) * (x - uR));
      }
      found = true;
      const int32_t i = kAxis == 0 ? u : v, j = kAxis == 0 ? v : u;
      const int64_t k = swept_index(job, i, j);
      cut_swept_point(t, job, s, i, j, k, job.heights[k], z, 0);
    }
  }
}

int sweep_vertical_arc(const MotionBlock& b, double Ra) {
  SweepJob& job = sweep_job;
  const WorkGrid& g = work_grid;
  const CurrentTool& t = current_tool;
  const double p = job.pitch, R = t.cutting_radius;
  const std::array<int32_t, 3>& ax = modal_state.axes;
  const int u_axis = ax[2] == 1 ? 0 : 1;  // G18: X; G19: Y
  Vec3 lo, hi;
  compute_arc_bounds_3d(ax[0], ax[1], ax[2], b.motion_type, b.start, b.end, b.finished_centre, Ra, b.sweep, lo, hi);
  const Vec3& o = modal_state.program_origin;
  const Vec3 shift{o.x - g.origin_x, o.y - g.origin_y, o.z - t.shift};
  if (lo.z + shift.z > g.top_z && hi.z + shift.z > g.top_z) return kSweepTreated;
  int32_t c0 = ceil_index(lo.x + shift.x - R, p), c1 = floor_index(hi.x + shift.x + R, p);
  int32_t r0 = ceil_index(lo.y + shift.y - R, p), r1 = floor_index(hi.y + shift.y + R, p);
  if (!clip_index_range(c0, c1, job.last_column) || !clip_index_range(r0, r1, job.last_row)) return kSweepTreated;

  const bool forward = lo[u_axis] == b.start[u_axis] && hi[u_axis] == b.end[u_axis];
  const bool backward = lo[u_axis] == b.end[u_axis] && hi[u_axis] == b.start[u_axis];
  // G19 sees its circle with the senses of G02 and G03 exchanged.
  const int over_type = u_axis == 0 ? kMotionArcCcw : kMotionArcCw;
  const int under_type = u_axis == 0 ? kMotionArcCw : kMotionArcCcw;
  const bool over = (forward && b.motion_type == over_type) || (backward && b.motion_type == under_type);
  const bool under = (forward && b.motion_type == under_type) || (backward && b.motion_type == over_type);
  const double plane_v = job.S[1 - u_axis];
  const int32_t v0 = u_axis == 0 ? r0 : c0, v1 = u_axis == 0 ? r1 : c1;
  if (!over && !under) {
    // It passes an extreme point of its circle: stepped, if it reaches the
    // grid at all.
    for (int32_t v = v0; v <= v1; ++v)
      if (std::fabs(job.coordinates[v] - plane_v) <= R) return kSweepDeclined;
    return kSweepTreated;
  }
  job.holder_check = 0;
  job.arc_radius = Ra;
  job.over_top = over ? 1 : 0;
  job.plane_v = plane_v;
  job.first_line = v0;
  job.last_line = v1;
  job.first_column = u_axis == 0 ? c0 : r0;  // the u range
  job.last_column_range = u_axis == 0 ? c1 : r1;
  job.u_left = lo[u_axis] + shift[u_axis];
  job.u_right = hi[u_axis] + shift[u_axis];
  job.centre_u = job.centre[u_axis];
  const bool end_is_left = job.E[u_axis] <= job.S[u_axis];
  const Vec3& pl = end_is_left ? b.end : b.start;
  const Vec3& pr = end_is_left ? b.start : b.end;
  const double zc = t.corner_centre_z;
  job.cz_left = (end_is_left ? job.E.z : job.S.z) + zc;
  job.cz_right = (end_is_left ? job.S.z : job.E.z) + zc;
  job.c0 = job.centre.z + zc;
  const Vec3& c = b.finished_centre;
  job.du_left = pl[u_axis] - c[u_axis];
  job.du_right = pr[u_axis] - c[u_axis];
  const auto f = [&](const Vec3& q, double du) {
    return du != 0 ? std::sqrt((q.z - c.z) * (q.z - c.z) / (du * du) + 1) : 1.0;
  };
  job.f_left = f(pl, job.du_left);
  job.f_right = f(pr, job.du_right);
  job.walks_columns = u_axis;
  if (u_axis == 0) return run_sweep_lines(vertical_arc_lines<0>, v0, v1);
  return run_sweep_lines(vertical_arc_lines<1>, v0, v1);
}

}  // namespace

int sweep_arc() {
  SweepJob& job = sweep_job;
  const MotionBlock& b = motion_block;
  const WorkGrid& g = work_grid;
  const CurrentTool& t = current_tool;
  // A negative start radius describes the same arc with the radii and the
  // unit vectors turned round; the block itself stays as it was given.
  double Ra = b.start_radius;
  Vec3 us = b.start_unit;
  if (Ra < 0) {
    Ra = -Ra;
    us = {-us.x, -us.y, -us.z};
  }
  const Vec3& o = modal_state.program_origin;
  const Vec3& c = b.finished_centre;
  job.centre = {c.x + o.x - g.origin_x, c.y + o.y - g.origin_y, c.z + o.z - t.shift};
  if (modal_state.axes[2] == 2) return sweep_g17_arc(b, Ra, us);
  return sweep_vertical_arc(b, Ra);
}
