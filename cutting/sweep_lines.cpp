// The line cases of the whole-motion sweep: level lines of any tool (along
// X, along Y, oblique) lowered to the tool profile at the point's distance
// from the path, and sloped lines of a ball, lowered to the capsule the
// sphere sweeps (the inclined cylinder and the end sphere).
//
// Invariants: the start of a line (the part of the tool behind it) is never
// cut; walks along an axis run from the lowest envelope point outward, so a
// point not above the last envelope height cannot be lowered and is passed
// over; only level lines make the holder contact check.
#include <algorithm>
#include <cmath>
#include <utility>

#include "cutting/sweep.h"
#include "cutting/sweep_internal.h"

namespace {

// A walk along axis u (kAxis 0: along X in a row; 1: along Y in a column)
// of line v; a stripe owns whole lines.
template <int kAxis>
struct AxisWalk {
  static int32_t column(int32_t u, int32_t v) { return kAxis == 0 ? u : v; }
  static int32_t row(int32_t u, int32_t v) { return kAxis == 0 ? v : u; }
  static int32_t last_u(const SweepJob& job) { return kAxis == 0 ? job.last_column : job.last_row; }
  // The stripe's lines first .. last of the case (v0 .. v1) and the u
  // range of its walks (lo .. hi): the grid's, or for walks along Y the
  // rows of the stripe's band.
  struct Bounds {
    int32_t v0, v1, lo, hi;
  };
  static Bounds bounds(const SweepJob& job, const SweepSlot& s, int32_t first, int32_t last) {
    if (kAxis == 0) return {std::max(job.first_line, first), std::min(job.last_line, last), 0, last_u(job)};
    return {std::max(job.first_line, first), std::min(job.last_line, last), std::max(0, s.row_lo),
            std::min(last_u(job), s.row_hi)};
  }
};

// The walk from `from` toward `to` by dir (+1 or -1), clipped to lo .. hi.
// `point` is called with u and returns false to end the walk.
template <class F>
void walk_clipped(int32_t from, int32_t to, int dir, int32_t lo, int32_t hi, F&& point) {
  if (dir > 0) {
    for (int32_t u = std::max(from, lo), end = std::min(to, hi); u <= end; ++u)
      if (!point(u)) return;
  } else {
    for (int32_t u = std::min(from, hi), end = std::max(to, lo); u >= end; --u)
      if (!point(u)) return;
  }
}

// The walk of line v from `from` toward `to` by dir, clipped to lo .. hi,
// passing over every point not above the bound b (read at each point, so
// `point` may raise it); point(i, j, k, h, x) is called for the others and
// returns false to end the walk.
template <class W, class F>
void walk_above_bound(const SweepJob& job, int32_t v, int32_t from, int32_t to, int dir, int32_t lo, int32_t hi,
                      const float& b, F&& point) {
  walk_clipped(from, to, dir, lo, hi, [&](int32_t u) {
    const int32_t i = W::column(u, v), j = W::row(u, v);
    const int64_t k = swept_index(job, i, j);
    const float h = job.heights[k];
    if (h <= b) return true;
    return point(i, j, k, h, job.coordinates[u]);
  });
}

// ---------------------------------------------------------------------------
// Level lines along an axis. Per line the body height at distance d from
// the path is worked out once; only the end cap takes the profile again.

template <int kAxis>
void level_axis_rows(const SweepJob& job, SweepSlot& s, int32_t first, int32_t last) {
  using W = AxisWalk<kAxis>;
  const CurrentTool& t = current_tool;
  // Plain names, not a structured binding: the lambdas below capture them.
  const auto range = W::bounds(job, s, first, last);
  const int32_t v0 = range.v0, v1 = range.v1, lo = range.lo, hi = range.hi;
  const double sv = job.S[1 - kAxis], eu = job.E[kAxis];
  const int dir = job.walk_dir;
  const int32_t from = dir > 0 ? ceil_index(job.S[kAxis], job.pitch) : floor_index(job.S[kAxis], job.pitch);
  const int32_t to = dir > 0 ? floor_index(eu + job.reach, job.pitch) : ceil_index(eu - job.reach, job.pitch);
  for (int32_t v = v0; v <= v1; ++v) {
    const double d = std::fabs(sv - job.coordinates[v]);
    const double d_sq = d * d;
    const double zb = get_tool_profile_z(t, job.T, job.cz, d, d_sq);
    float b = static_cast<float>(zb);
    bool found = false;
    walk_above_bound<W>(job, v, from, to, dir, lo, hi, b, [&](int32_t i, int32_t j, int64_t k, float h, double x) {
      double z = zb, r_sq = d_sq;
      // A point at exactly the end's coordinate belongs to the body.
      if (dir > 0 ? x > eu : x < eu) {
        r_sq = (x - eu) * (x - eu) + d_sq;
        if (r_sq > job.reach_sq) return !found;
        z = get_tool_profile_z_r2(t, job.T, job.cz, r_sq);
      }
      found = true;
      b = cut_swept_point(t, job, s, i, j, k, h, z, r_sq);
      return true;
    });
  }
}

// The columns of row y inside the strip of half width w about the line
// through S and E (an oblique motion: dx, dy both non-zero), one more on
// each side, within the case's columns; false when none. Every point the
// oblique cases can lower lies in the strip, so walking only these columns
// changes nothing but the work.
bool strip_columns(const SweepJob& job, double y, double w, int32_t& i0, int32_t& i1) {
  const double k = job.S.x * job.dy - (job.S.y - y) * job.dx;
  const double reach = w * job.length;
  double lo = (k - reach) / job.dy, hi = (k + reach) / job.dy;
  if (lo > hi) std::swap(lo, hi);
  i0 = std::max(job.first_column, floor_index(lo, job.pitch) - 1);
  i1 = std::min(job.last_column_range, ceil_index(hi, job.pitch) + 1);
  return i0 <= i1;
}

void oblique_level_rows(const SweepJob& job, SweepSlot& s, int32_t first, int32_t last) {
  const CurrentTool& t = current_tool;
  const Vec3& S = job.S;
  const Vec3& E = job.E;
  const double Dx = job.dx, Dy = job.dy, L2 = job.length_sq, L = job.length;
  const double t_end = (L + job.reach) / L;
  const float tip = static_cast<float>(S.z);
  for (int32_t j = std::max(job.first_line, first), j1 = std::min(job.last_line, last); j <= j1; ++j) {
    const double y = job.coordinates[j];
    int32_t i0, i1;
    if (!strip_columns(job, y, job.reach, i0, i1)) continue;
    bool found = false;
    for (int32_t i = i0; i <= i1; ++i) {
      const int64_t k = swept_index(job, i, j);
      const float h = job.heights[k];
      // The tool reaches nowhere below its tip.
      if (h <= tip) continue;
      const double x = job.coordinates[i];
      const double tt = ((x - S.x) * Dx + (y - S.y) * Dy) / L2;
      // The start is left to the previous motion.
      if (tt <= 0) continue;
      double z, r_sq;
      if (tt <= 1) {
        const double d = std::fabs((S.x - x) * Dy - (S.y - y) * Dx) / L;
        if (d > job.reach) {
          if (found) break;
          continue;
        }
        r_sq = d * d;
        z = get_tool_profile_z(t, E.z, job.cz, d, r_sq);
      } else {
        r_sq = (x - E.x) * (x - E.x) + (y - E.y) * (y - E.y);
        if (tt > t_end || r_sq > job.reach_sq) {
          if (found) break;
          continue;
        }
        z = get_tool_profile_z_r2(t, E.z, job.cz, r_sq);
      }
      found = true;
      cut_swept_point(t, job, s, i, j, k, h, z, r_sq);
    }
  }
}

// ---------------------------------------------------------------------------
// Sloped lines of a ball: the sphere of the cutting radius whose centre
// stands corner_centre_z above the tip.

template <int kAxis>
void sloped_axis_rows(const SweepJob& job, SweepSlot& s, int32_t first, int32_t last) {
  using W = AxisWalk<kAxis>;
  const CurrentTool& t = current_tool;
  // Plain names, not a structured binding: the lambdas below capture them.
  const auto range = W::bounds(job, s, first, last);
  const int32_t v0 = range.v0, v1 = range.v1, lo = range.lo, hi = range.hi;
  const double p = job.pitch;
  const double R = t.cutting_radius, R2 = t.cutting_radius_sq, Rc2 = t.corner_radius_sq;
  const double su = job.S[kAxis], sv = job.S[1 - kAxis], sz = job.S.z, eu = job.E[kAxis], ez = job.E.z;
  const double du = eu - su, dz = ez - sz;
  const double kk = std::fabs(du) / std::fabs(dz);
  const double root_k = std::sqrt(kk * kk + 1);
  const bool negative = eu <= su;
  const bool ascending = ez > sz;
  const double sign = ascending != negative ? 1.0 : -1.0;
  const double cz_end = ez + t.corner_centre_z;
  const double slope = dz / du;
  const int32_t umax = W::last_u(job);
  const int dir = negative ? -1 : 1;
  for (int32_t v = v0; v <= v1; ++v) {
    const double dv = sv - job.coordinates[v];
    const double rho = clamped_sqrt(R2 - dv * dv);
    const double off = rho / root_k;
    const double xts = su + sign * off, xte = eu + sign * off;
    const double zts = sz + R - off * kk;
    const double rc_line = Rc2 - dv * dv;
    const int32_t near_edge = negative ? floor_index(xts, p) : ceil_index(xts, p);
    const int32_t far_edge = negative ? ceil_index(eu - rho, p) : floor_index(eu + rho, p);
    if (std::min(near_edge, far_edge) > umax || std::max(near_edge, far_edge) < 0) continue;
    // body: whether x lies on the start side of the end tangent point.
    const auto walk = [&](int32_t from, int32_t to, int step, float b, bool may_be_body) {
      walk_above_bound<W>(job, v, from, to, step, lo, hi, b, [&](int32_t i, int32_t j, int64_t k, float h, double x) {
        const bool body = may_be_body && (negative ? x > xte : x < xte);
        const double z = body ? zts + (x - xts) * slope : cz_end - clamped_sqrt(rc_line - (x - eu) * (x - eu));
        b = cut_swept_point(t, job, s, i, j, k, h, z, 0);
        return true;
      });
    };
    if (ascending) {
      walk(near_edge, far_edge, dir, static_cast<float>(zts), true);
      continue;
    }
    // Descending: both walks start at the end point's column, where the
    // envelope is lowest.
    const float bottom = static_cast<float>(cz_end - rho);
    const int32_t end_at = floor_index(eu, p);
    const int32_t below = std::min(end_at, umax), above = std::max(end_at + 1, 0);
    if (!negative) {
      walk(below, near_edge, -1, bottom, true);
      walk(above, far_edge, +1, bottom, false);
    } else {
      walk(above, near_edge, +1, bottom, true);
      walk(below, far_edge, -1, bottom, false);
    }
  }
}

// The oblique sloped line: every point of the box is placed along the
// motion (t) and across it (d) and takes the cylinder, the end sphere, or
// nothing (the start sphere's part, or outside).
void oblique_sloped_rows(const SweepJob& job, SweepSlot& s, int32_t first, int32_t last) {
  const CurrentTool& t = current_tool;
  const Vec3& S = job.S;
  const Vec3& E = job.E;
  const double R = t.cutting_radius, R2 = t.cutting_radius_sq, Rc2 = t.corner_radius_sq;
  const double dX = job.dx, dY = job.dy, dZ = job.dz, L2 = job.length_sq, L = job.length;
  const double a = job.slope_a, H = job.slope_h, t_max = job.t_max;
  const double cz_s = job.cz_start, cz_e = job.cz_end;
  enum Part { kSkip, kOutside, kBody, kEnd };
  for (int32_t j = std::max(job.first_line, first), j1 = std::min(job.last_line, last); j <= j1; ++j) {
    const double y = job.coordinates[j];
    int32_t i0, i1;
    if (!strip_columns(job, y, R, i0, i1)) continue;
    bool found = false;
    for (int32_t i = i0; i <= i1; ++i) {
      const double x = job.coordinates[i];
      const double tt = ((x - S.x) * dX + (y - S.y) * dY) / L2;
      const double d = std::fabs((S.x - x) * dY - (S.y - y) * dX) / L;
      const double d2 = d * d;
      const double r2e = (x - E.x) * (x - E.x) + (y - E.y) * (y - E.y);
      Part part;
      if (dZ < 0) {
        if (tt < -a) {
          part = kSkip;
        } else if (tt < 1 - a) {
          if (d > R) part = kOutside;
          else if (tt >= 0) part = kBody;
          else part = d2 < (1 - (tt / a) * (tt / a)) * R2 ? kBody : kSkip;
        } else if (tt < 1) {
          const double u = (tt - 1) / a;
          if (d > R) part = kOutside;
          else if (d2 <= (1 - u * u) * R2) part = kEnd;
          else part = tt >= 0 || d2 < (1 - (tt / a) * (tt / a)) * R2 ? kBody : kSkip;
        } else {
          part = tt <= t_max ? kEnd : kOutside;
        }
      } else {
        if (tt <= 0) {
          part = kSkip;
        } else if (tt <= a) {
          if (d > R) part = kOutside;
          else if (d2 <= (1 - (tt / a) * (tt / a)) * R2) part = kSkip;
          else part = tt <= 1 || d2 < (1 - ((tt - 1) / a) * ((tt - 1) / a)) * R2 ? kBody : kEnd;
        } else if (tt < 1 + a) {
          const double u = (tt - 1) / a;
          if (d > R) part = kOutside;
          else if (tt < 1) part = kBody;
          else part = (1 - u * u) * R2 <= d2 ? kEnd : kBody;
        } else {
          part = tt < t_max ? kEnd : kOutside;
        }
      }
      if (part == kEnd && !(r2e <= R2)) part = kOutside;
      if (part == kSkip) continue;
      if (part == kOutside) {
        if (found) break;
        continue;
      }
      found = true;
      const double z = part == kBody ? cz_s + dZ * tt - clamped_sqrt(1 - d2 / R2) * H : cz_e - clamped_sqrt(Rc2 - r2e);
      const int64_t k = swept_index(job, i, j);
      cut_swept_point(t, job, s, i, j, k, job.heights[k], z, 0);
    }
  }
}


// The lines (rows for a motion along X, columns for one along Y) within
// half_width of the motion's line, into first_line .. last_line; the axis
// of the walks (0 X, 1 Y). false when no line lies on the grid.
bool set_axis_lines(SweepJob& job, double half_width, int& axis) {
  axis = job.S.x == job.E.x ? 1 : 0;
  const double sv = job.S[1 - axis];
  job.first_line = ceil_index(sv - half_width, job.pitch);
  job.last_line = floor_index(sv + half_width, job.pitch);
  return clip_index_range(job.first_line, job.last_line, axis == 0 ? job.last_row : job.last_column);
}

}  // namespace

int sweep_level_line() {
  SweepJob& job = sweep_job;
  const Vec3& S = job.S;
  const Vec3& E = job.E;
  const double p = job.pitch, R0 = job.reach;
  job.holder_check = 1;
  if (S.x == E.x || S.y == E.y) {
    int axis;
    if (!set_axis_lines(job, R0, axis)) return kSweepTreated;
    const double su = S[axis], eu = E[axis];
    job.walk_dir = su < eu ? 1 : -1;
    // A walk that misses the grid: nothing to cut.
    int32_t u0 = su < eu ? ceil_index(su, p) : ceil_index(eu - R0, p);
    int32_t u1 = su < eu ? floor_index(eu + R0, p) : floor_index(su, p);
    if (!clip_index_range(u0, u1, axis == 0 ? job.last_column : job.last_row)) return kSweepTreated;
    job.walks_columns = axis;
    if (axis == 0) return run_sweep_lines(level_axis_rows<0>, job.first_line, job.last_line);
    return run_sweep_lines(level_axis_rows<1>, job.first_line, job.last_line);
  }
  job.dx = E.x - S.x;
  job.dy = E.y - S.y;
  job.length_sq = job.dx * job.dx + job.dy * job.dy;
  job.length = std::sqrt(job.length_sq);
  // Shorter than this a line has no direction to sweep along.
  if (job.length < 0.0001) return kSweepTreated;
  const double nx = -job.dy / job.length * R0, ny = job.dx / job.length * R0;
  const double cx1 = S.x + nx, cx2 = S.x - nx, cy1 = S.y + ny, cy2 = S.y - ny;
  const double x0 = E.x <= S.x ? E.x - R0 : std::min(cx1, cx2);
  const double x1 = E.x <= S.x ? std::max(cx1, cx2) : E.x + R0;
  const double y0 = E.y <= S.y ? E.y - R0 : std::min(cy1, cy2);
  const double y1 = E.y <= S.y ? std::max(cy1, cy2) : E.y + R0;
  job.first_column = ceil_index(x0, p);
  job.last_column_range = floor_index(x1, p);
  job.first_line = ceil_index(y0, p);
  job.last_line = floor_index(y1, p);
  if (!clip_index_range(job.first_column, job.last_column_range, job.last_column) ||
      !clip_index_range(job.first_line, job.last_line, job.last_row))
    return kSweepTreated;
  return run_sweep_lines(oblique_level_rows, job.first_line, job.last_line);
}

int sweep_sloped_line() {
  SweepJob& job = sweep_job;
  const CurrentTool& t = current_tool;
  const Vec3& S = job.S;
  const Vec3& E = job.E;
  const double p = job.pitch, R = t.cutting_radius;
  job.holder_check = 0;
  if (S.x == E.x || S.y == E.y) {
    int axis;
    if (!set_axis_lines(job, R, axis)) return kSweepTreated;
    job.walks_columns = axis;
    if (axis == 0) return run_sweep_lines(sloped_axis_rows<0>, job.first_line, job.last_line);
    return run_sweep_lines(sloped_axis_rows<1>, job.first_line, job.last_line);
  }
  job.dx = E.x - S.x;
  job.dy = E.y - S.y;
  job.dz = E.z - S.z;
  job.length_sq = job.dx * job.dx + job.dy * job.dy;
  job.length = std::sqrt(job.length_sq);
  const double L3 = std::sqrt(job.dz * job.dz + job.length_sq);
  job.slope_a = (std::fabs(job.dz) * R / L3) / job.length;
  job.slope_h = L3 * R / job.length;
  job.t_max = (job.length + R) / job.length;
  job.cz_start = S.z + t.corner_centre_z;
  job.cz_end = E.z + t.corner_centre_z;
  job.first_column = ceil_index(std::min(S.x, E.x) - R, p);
  job.last_column_range = floor_index(std::max(S.x, E.x) + R, p);
  job.first_line = ceil_index(std::min(S.y, E.y) - R, p);
  job.last_line = floor_index(std::max(S.y, E.y) + R, p);
  if (!clip_index_range(job.first_column, job.last_column_range, job.last_column) ||
      !clip_index_range(job.first_line, job.last_line, job.last_row))
    return kSweepTreated;
  return run_sweep_lines(oblique_sloped_rows, job.first_line, job.last_line);
}
