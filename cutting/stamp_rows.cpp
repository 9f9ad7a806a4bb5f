// The row body of the general stamp: each half row walks outward from the
// tool's centre column, skips points already below the tool, computes the
// surface of the band that covers each point and lowers what stands above.
// Under a flat tip the tight walk finds the points above the running
// surface by masks of many columns at once, and passes a row with nothing
// above the tip by one test, before its ends are worked out; under a
// curved tip it scans each half row point by point.
//
// Invariants: a stripe writes only its own rows (heights, attributes, line
// tags, screen points, row volumes) and its own slot; the running surface
// z of a half row never exceeds the surface of a later point of that half
// row (the profile does not fall outward), so skipping a point at or below
// it never skips a point that would be cut.
#include <algorithm>
#include <cmath>
#include <limits>

#include <emmintrin.h>

#include "cutting/stamp_internal.h"
#include "cutting/stamp_tight.h"

namespace {

// The clearance test of one point (the tool widened by its clearance): the
// widened radius is the distance across the sweep in a swept row, else the
// distance from the axis.
[[gnu::always_inline]] inline void test_point_clearance(const StampJob& job, const CurrentTool& t, StampSlot& s,
                                                        float h, double r_sq, double adx, double ady, bool swept_x,
                                                        bool swept_y) {
  double rr = swept_y ? adx : swept_x ? ady : std::sqrt(r_sq);
  rr -= t.tool_clearance;
  if (rr < 0) rr = 0;
  if (rr * rr <= t.cutting_radius_sq)
    test_clearance(job, s, h, r_sq, cutting_part_z(t, job.tip_z, job.corner_z, KnownRadius{rr * rr, rr}));
}

// The rest of one point of the general walk once its clearance is tested:
// the band's surface applied where the point stands above the running
// surface. False where the half row ends (a point beyond stop_sq).
[[gnu::always_inline]] inline bool cut_general_point(const StampJob& job, const CurrentTool& t, StampSlot& s,
                                                     int32_t j, double dx, double dy, double weight, int32_t i,
                                                     double r_sq, double adx, double ady, int64_t index, float h,
                                                     float& running, double& row_volume, double& row_moment) {
  const double T = job.tip_z;
  const double cz = job.corner_z;
  // The shank is evaluated below the running surface too while OUTPUT
  // collects the lengths it would need.
  const bool length_point = job.length_case && r_sq > t.cutting_radius_sq && r_sq <= t.shank_radius_sq;
  if (h <= running && !length_point) return true;
  if (r_sq > job.stop_sq && t.attachment_active == 0) return false;

  double z;
  const int band = tool_surface_z(t, T, cz, SquaredRadius{r_sq}, adx, ady, kShankFromRadii, z);
  if (band == kBandBeyond) return true;
  const float zf = static_cast<float>(z);
  running = zf;
  const PointToCut p{i, j, index, h, zf, z, r_sq, dx, dy, band, weight};
  apply_surface<false>(job, t, s, p, T, row_volume, row_moment);
  return true;
}

// One point of the general walk, column i of row j: the clearance test,
// then the cut. False where the half row ends.
[[gnu::always_inline]] inline bool walk_general_point(const StampJob& job, const CurrentTool& t, StampSlot& s,
                                                      int32_t j, double dy, double weight, int32_t i, bool swept_x,
                                                      bool swept_y, int64_t row_base, float& running,
                                                      double& row_volume, double& row_moment) {
  const double dx = job.tip_x - job.coordinates[i];
  const auto [r_sq, adx, ady] = point_distances(dx, dy, std::fabs(dy), swept_x, swept_y);
  const int64_t index = row_base + i;
  const float h = job.heights[index];
  if (job.clearance_test) test_point_clearance(job, t, s, h, r_sq, adx, ady, swept_x, swept_y);
  return cut_general_point(job, t, s, j, dx, dy, weight, i, r_sq, adx, ady, index, h, running, row_volume,
                           row_moment);
}

// One half row of the general stamp (HalfRowWalk).
void walk_half_row(const StampJob& job, const CurrentTool& t, StampSlot& s, int32_t j, double dy, double weight,
                   int32_t from, int32_t lo, int32_t hi, int step, bool swept_x, bool swept_y, double& row_volume,
                   double& row_moment) {
  const int64_t row_base = static_cast<int64_t>(j) * job.nx;
  float running = static_cast<float>(job.tip_z);
  for (int32_t i = from; i >= lo && i <= hi; i += step)
    if (!walk_general_point(job, t, s, j, dy, weight, i, swept_x, swept_y, row_base, running, row_volume,
                            row_moment))
      break;
}

// Bit k: column base + k of the row is not at or below `running` (NaN is
// never at or below it), so that the tight walk stops there; n columns, 1
// to 64. Reads the row only inside those columns.
inline uint64_t visit_mask(const float* row, int32_t base, int32_t n, float running) {
  const __m128 limit = _mm_set1_ps(running);
  uint64_t m = 0;
  int32_t k = 0;
  for (; k + 4 <= n; k += 4)
    m |= static_cast<uint64_t>(_mm_movemask_ps(_mm_cmpnle_ps(_mm_loadu_ps(row + base + k), limit))) << k;
  for (; k < n; ++k) m |= static_cast<uint64_t>(!(row[base + k] <= running)) << k;
  return m;
}

// Whether a point of columns lo .. hi of the row is not at or below `tip`
// (visit_mask's test), read 16 columns at a time with one branch each and
// no mask built: asked of every row of a wide box, where visit_mask's
// chunks made a repeated pass 12 % slower.
inline bool any_above(const float* row, int32_t lo, int32_t hi, float tip) {
  const __m128 limit = _mm_set1_ps(tip);
  const auto above = [&](int32_t i) { return _mm_cmpnle_ps(_mm_loadu_ps(row + i), limit); };
  int32_t i = lo;
  for (; i + 15 <= hi; i += 16) {
    const __m128 m = _mm_or_ps(_mm_or_ps(above(i), above(i + 4)), _mm_or_ps(above(i + 8), above(i + 12)));
    if (_mm_movemask_ps(m) != 0) return true;
  }
  for (; i + 3 <= hi; i += 4)
    if (_mm_movemask_ps(above(i)) != 0) return true;
  for (; i <= hi; ++i)
    if (!(row[i] <= tip)) return true;
  return false;
}

// The lowest value the cutting part takes from its axis out to the cutting
// radius, less a margin beyond any rounding of the band functions. Each
// band is monotone between known points (its ends, a flat's edge, an
// oval's radius, a torus's lowest circle), so those points bound it,
// whatever the profile (one that falls outward included).
double lowest_cutting_part_z(const CurrentTool& t, double T, double cz) {
  const double rc = t.cutting_radius;
  const double be = std::min(std::sqrt(t.bottom_end_radius_sq), rc);
  const double fs = std::min(std::sqrt(t.flank_start_radius_sq), rc);
  const auto at = [](double d) { return KnownRadius{d * d, d}; };
  double low = tip_band_z(t, T, at(0));
  low = std::min(low, tip_band_z(t, T, at(be)));
  for (const double d : {t.tip_flat_radius, t.oval_radius})
    if (d > 0 && d < be) low = std::min(low, tip_band_z(t, T, at(d)));
  if (be < fs) {
    low = std::min({low, corner_band_z(t, cz, at(be)), corner_band_z(t, cz, at(fs))});
    const double rt = t.corner_centre_radius;
    if (rt > be && rt < fs) low = std::min(low, corner_band_z(t, cz, at(rt)));
  }
  const double flank_from = std::max(be, fs);
  if (flank_from < rc) low = std::min({low, flank_band_z(t, T, at(flank_from)), flank_band_z(t, T, at(rc))});
  const double margin = 1e-6 * (1 + std::fabs(T) + std::fabs(cz) + rc + std::fabs(t.oval_height) +
                                std::fabs(t.flank_offset_z));
  return low - margin;
}

// A float at or below v.
inline float float_at_or_below(double v) {
  const float f = static_cast<float>(v);
  return static_cast<double>(f) <= v ? f : std::nextafter(f, -std::numeric_limits<float>::infinity());
}

// The height at or below which a point gives no clearance contact: below
// the widened cutting part's lowest value (and 0.1 mm below it, where the
// optimising run also records a near contact).
float clearance_quiet_height(const StampJob& job, const CurrentTool& t) {
  const double low = lowest_cutting_part_z(t, job.tip_z, job.corner_z);
  return float_at_or_below(job.optimising ? low - 0.1 : low);
}

// What lets the clearance walk pass over a point whose clearance test
// would change nothing. The test's outcome for one slot is its state
// (none, near, touched) and the nearest and farthest radii with material
// (a tie keeps the value it has). A point changes none of them when its
// radius lies inside the slot's extents and either the slot is touched
// already, or it is near and the point cannot touch: it stands at or below
// a flat bottom that reaches it (the widened surface there is the tip).
// Nor does a point whose widened radius lies beyond the cutting part. Each
// bound is a value of the key the test computes its radius from (the
// squared distance off a sweep, the distance across one), checked by the
// test's own arithmetic, which is monotone in the key: every key on the
// safe side of a checked bound gives the same answer. Made only for a
// tool whose tip band is flat (clearance_rows).
struct ClearanceShortcut {
  float tip = 0;  // the flat bottom's height as the test rounds it
  double flat_sq = -1, outside_sq = kNoBound;          // squared distances off a sweep
  double flat_across = -1, outside_across = kNoBound;  // distances across a sweep
  // The slot's extents the window below was made from, and the squared
  // distances surely inside them.
  double nearest = -1, farthest = -1;
  double window_from = kNoBound, window_to = -1;
  // A cut point may record a contact extent (a check that marks it).
  bool cuts_record_contacts = true;

  static constexpr double kNoBound = std::numeric_limits<double>::infinity();
};

// The square of the widened radius the clearance test takes for `key`.
inline double widened_sq_of_key(double key, bool squared, double clearance) {
  double rr = squared ? std::sqrt(key) : key;
  rr -= clearance;
  if (rr < 0) rr = 0;
  return rr * rr;
}

// The estimate of the key whose widened radius is sqrt(limit_sq).
inline double key_at_limit(double limit_sq, bool squared, double clearance) {
  const double r = std::sqrt(limit_sq) + clearance;
  return squared ? r * r : r;
}

// A key at and below which the widened radius is within sqrt(limit_sq);
// -1 when none is found.
double last_key_within(double limit_sq, bool squared, double clearance) {
  const double k = key_at_limit(limit_sq, squared, clearance) * (1 - 1e-12);
  return widened_sq_of_key(k, squared, clearance) <= limit_sq ? k : -1;
}

// A key at and beyond which the widened radius is beyond sqrt(limit_sq);
// infinity when none is found.
double first_key_beyond(double limit_sq, bool squared, double clearance) {
  const double k = std::nextafter(key_at_limit(limit_sq, squared, clearance) * (1 + 1e-12),
                                  ClearanceShortcut::kNoBound);
  return widened_sq_of_key(k, squared, clearance) > limit_sq ? k : ClearanceShortcut::kNoBound;
}

ClearanceShortcut make_clearance_shortcut(const StampJob& job, const CurrentTool& t) {
  ClearanceShortcut c;
  const double cl = t.tool_clearance;
  c.tip = static_cast<float>(job.tip_z);
  c.flat_sq = last_key_within(t.bottom_end_radius_sq, true, cl);
  c.flat_across = last_key_within(t.bottom_end_radius_sq, false, cl);
  c.outside_sq = first_key_beyond(t.cutting_radius_sq, true, cl);
  c.outside_across = first_key_beyond(t.cutting_radius_sq, false, cl);
  c.cuts_record_contacts = job.arbor_check >= 3 || job.rapid_check != 0 || job.chip_check >= 2 ||
                           job.height_check >= 2;
  return c;
}

// Renews the window after the slot's extents grew; squared distances
// between its ends have roots between the extents.
inline void renew_clearance_window(ClearanceShortcut& c, const StampSlot& s) {
  if (s.nearest_radius == c.nearest && s.farthest_radius == c.farthest) return;
  c.nearest = s.nearest_radius;
  c.farthest = s.farthest_radius;
  const double from = c.nearest * c.nearest * (1 + 1e-12);
  const double to = c.farthest * c.farthest * (1 - 1e-12);
  c.window_from = std::sqrt(from) >= c.nearest ? from : ClearanceShortcut::kNoBound;
  c.window_to = std::sqrt(to) <= c.farthest ? to : -1;
}

// Whether the clearance test of a point of height h, squared distance r_sq
// and key (see ClearanceShortcut) would leave the slot as it is.
[[gnu::always_inline]] inline bool clearance_changes_nothing(const ClearanceShortcut& c, const StampSlot& s, float h,
                                                             double r_sq, double key, bool squared) {
  if (key >= (squared ? c.outside_sq : c.outside_across)) return true;
  const int state = s.result.clearance_state;
  const auto in_window = [&] { return r_sq >= c.window_from && r_sq <= c.window_to; };
  if (state == kClearanceTouched) return in_window();
  if (state != kClearanceNear) return false;
  return h <= c.tip && key <= (squared ? c.flat_sq : c.flat_across) && in_window();
}

// One point of the clearance walk: walk_general_point, with the clearance
// test left out where it would change nothing.
[[gnu::always_inline]] inline bool walk_clearance_point(const StampJob& job, const CurrentTool& t, StampSlot& s,
                                                        ClearanceShortcut& c, int32_t j, double dy, double weight,
                                                        int32_t i, bool swept_x, bool swept_y, int64_t row_base,
                                                        float& running, double& row_volume, double& row_moment) {
  const double dx = job.tip_x - job.coordinates[i];
  const auto [r_sq, adx, ady] = point_distances(dx, dy, std::fabs(dy), swept_x, swept_y);
  const int64_t index = row_base + i;
  const float h = job.heights[index];
  const bool squared = !swept_x && !swept_y;
  const double key = swept_y ? adx : swept_x ? ady : r_sq;
  if (!clearance_changes_nothing(c, s, h, r_sq, key, squared)) {
    test_point_clearance(job, t, s, h, r_sq, adx, ady, swept_x, swept_y);
    renew_clearance_window(c, s);
  }
  // (No OUTPUT lengths here: a point at or below the running surface is
  // not cut.)
  if (h <= running) return true;
  const bool more = cut_general_point(job, t, s, j, dx, dy, weight, i, r_sq, adx, ady, index, h, running,
                                      row_volume, row_moment);
  // A check's contact extents grow the window too.
  if (c.cuts_record_contacts) renew_clearance_window(c, s);
  return more;
}

// The columns base .. base + n - 1 (bit k for base + k) of a half row
// whose clearance test changes nothing at any height (`any`: beyond the
// cutting part, or inside the extents of a touched slot), and those where
// it changes nothing at heights at or below the tip (`low`: inside the
// extents of a near slot and under the flat bottom). Each column's
// distances are those walk_clearance_point computes, two columns at a time.
inline void quiet_clearance_columns(const ClearanceShortcut& c, int state, const StampJob& job, int32_t base,
                                    int32_t n, double dy, bool swept_x, bool swept_y, uint64_t& any,
                                    uint64_t& low) {
  any = 0;
  low = 0;
  const bool touched = state == kClearanceTouched;
  const bool near = state == kClearanceNear;
  if (swept_x) {
    // Across a sweep along X every column has the distances of the row.
    const double r_sq = dy * dy, key = std::fabs(dy);
    const bool in_window = r_sq >= c.window_from && r_sq <= c.window_to;
    const uint64_t all = n < 64 ? (uint64_t{1} << n) - 1 : ~uint64_t{0};
    if (key >= c.outside_across || (touched && in_window)) any = all;
    if (near && in_window && key <= c.flat_across) low = all;
    return;
  }
  const double outside = swept_y ? c.outside_across : c.outside_sq;
  const double flat = near ? (swept_y ? c.flat_across : c.flat_sq) : -std::numeric_limits<double>::infinity();
  const __m128d tip_x = _mm_set1_pd(job.tip_x), dy_sq = _mm_set1_pd(dy * dy);
  const __m128d from = _mm_set1_pd(c.window_from), to = _mm_set1_pd(c.window_to);
  const __m128d outside2 = _mm_set1_pd(outside), flat2 = _mm_set1_pd(flat);
  const __m128d touched2 = _mm_castsi128_pd(_mm_set1_epi64x(touched ? -1 : 0));
  const __m128d sign = _mm_set1_pd(-0.0);
  const double* const x = job.coordinates + base;
  const auto columns = [&](__m128d coordinates, uint64_t& a, uint64_t& l) {
    const __m128d dx = _mm_sub_pd(tip_x, coordinates);
    const __m128d r_sq = swept_y ? _mm_mul_pd(dx, dx) : _mm_add_pd(_mm_mul_pd(dx, dx), dy_sq);
    const __m128d key = swept_y ? _mm_andnot_pd(sign, dx) : r_sq;
    const __m128d in_window = _mm_and_pd(_mm_cmpge_pd(r_sq, from), _mm_cmple_pd(r_sq, to));
    a = static_cast<uint64_t>(
        _mm_movemask_pd(_mm_or_pd(_mm_cmpge_pd(key, outside2), _mm_and_pd(touched2, in_window))));
    l = static_cast<uint64_t>(_mm_movemask_pd(_mm_and_pd(in_window, _mm_cmple_pd(key, flat2))));
  };
  int32_t k = 0;
  for (; k + 2 <= n; k += 2) {
    uint64_t a, l;
    columns(_mm_loadu_pd(x + k), a, l);
    any |= a << k;
    low |= l << k;
  }
  if (k < n) {
    uint64_t a, l;
    columns(_mm_set1_pd(x[k]), a, l);
    any |= (a & 1) << k;
    low |= (l & 1) << k;
  }
}

// The columns of a chunk the clearance walk must visit: those above the
// quiet height and the running surface, less those whose visit would
// change nothing (quiet_clearance_columns) while they stand at or below
// the running surface, and the tip as well for the `low` ones.
inline uint64_t clearance_visit_mask(const ClearanceShortcut& c, const StampSlot& s, const StampJob& job,
                                     const float* row, int32_t base, int32_t n, double dy, bool swept_x,
                                     bool swept_y, float running, float quiet) {
  const uint64_t above = visit_mask(row, base, n, std::min(running, quiet));
  const int state = s.result.clearance_state;
  if (above == 0 || state == kClearanceNone) return above;
  uint64_t any, low;
  quiet_clearance_columns(c, state, job, base, n, dy, swept_x, swept_y, any, low);
  uint64_t keep = ~(any | low);
  if (any != 0) keep |= any & visit_mask(row, base, n, running);
  if (low != 0) keep |= low & visit_mask(row, base, n, std::min(running, c.tip));
  return above & keep;
}

// One half row of the general walk with the clearance test (as
// walk_half_row, without the OUTPUT lengths): a point at or below both the
// quiet height and the running surface does nothing there, nor one whose
// test would change nothing (clearance_visit_mask), so the walk visits only
// the others, found by masks of up to 64 columns; a change of the running
// surface that lowers the bound renews the mask of the chunk.
template <bool kShortcut>
inline void walk_clearance_half_row(const StampJob& job, const CurrentTool& t, StampSlot& s, ClearanceShortcut& c,
                                    int32_t j, double dy, double weight, int32_t from, int32_t lo, int32_t hi,
                                    int step, bool swept_x, bool swept_y, float quiet, double& row_volume,
                                    double& row_moment) {
  const int64_t row_base = static_cast<int64_t>(j) * job.nx;
  const float* const row = job.heights + row_base;
  float running = static_cast<float>(job.tip_z);
  const auto visits = [&](int32_t base, int32_t n) {
    if constexpr (kShortcut) return clearance_visit_mask(c, s, job, row, base, n, dy, swept_x, swept_y, running, quiet);
    return visit_mask(row, base, n, std::min(running, quiet));
  };
  int32_t i = from;
  while (i >= lo && i <= hi) {
    const int32_t left = step > 0 ? hi - i + 1 : i - lo + 1;
    const int32_t n = left < 64 ? left : 64;
    const int32_t base = step > 0 ? i : i - n + 1;
    float bound = running;
    uint64_t m = visits(base, n);
    while (m != 0) {
      const int k = step > 0 ? __builtin_ctzll(m) : 63 - __builtin_clzll(m);
      const bool more =
          kShortcut ? walk_clearance_point(job, t, s, c, j, dy, weight, base + k, swept_x, swept_y, row_base,
                                           running, row_volume, row_moment)
                    : walk_general_point(job, t, s, j, dy, weight, base + k, swept_x, swept_y, row_base, running,
                                         row_volume, row_moment);
      if (!more) return;
      m &= ~(uint64_t{1} << k);
      if (running >= bound) continue;
      // The columns after k, against the lower surface.
      bound = running;
      const uint64_t rest = step > 0 ? ~uint64_t{0} << k << 1 : (uint64_t{1} << k) - 1;
      m = visits(base, n) & rest;
    }
    i = step > 0 ? base + n : base - 1;
  }
}

// The rows of a stripe with the clearance test, walked as
// stamp_rows_of_job walks them by walk_half_row.
template <bool kShortcut>
void walk_clearance_rows(const StampJob& job, int32_t first_row, int32_t last_row, RowResults out,
                         ClearanceShortcut& c) {
  StampSlot& s = out.slot;
  const CurrentTool& t = current_tool;
  const FootprintRange& fr = job.range;
  const float quiet = clearance_quiet_height(job, t);
  for (int32_t j = first_row; j <= last_row; ++j) {
    double weight = job.pitch_sq;
    if (j == 0 || j == job.last_row) weight *= 0.5;
    const double dy = job.tip_y - job.coordinates[j];
    const bool swept_y = (job.direction == 2 && dy >= 0) || (job.direction == -2 && dy <= 0);
    double row_volume = 0, row_moment = 0;
    if (job.left_valid)
      walk_clearance_half_row<kShortcut>(job, t, s, c, j, dy, weight, std::min(job.left_start, fr.last_column),
                                         fr.first_column, fr.last_column, -1, job.direction == 1, swept_y, quiet,
                                         row_volume, row_moment);
    if (job.right_valid)
      walk_clearance_half_row<kShortcut>(job, t, s, c, j, dy, weight, std::max(job.right_start, fr.first_column),
                                         fr.first_column, fr.last_column, +1, job.direction == -1, swept_y, quiet,
                                         row_volume, row_moment);
    out.volume[j - out.row_offset] = row_volume;
    out.moment[j - out.row_offset] = row_moment;
  }
}

// The clearance walk's rows: with the shortcut under a wide flat bottom,
// where the points a pass leaves at the tip's height make most tests change
// nothing; a curved tip leaves few such points and the shortcut's own work
// would cost more than it saves (the bench programs: the ball D3.175
// program 19 % more instructions with it, the flat D2.5 one 31 % fewer).
// The flat's share of the cutting part's squared radius from which it pays.
constexpr double kShortcutFlatShare = 0.25;
[[gnu::flatten]] void clearance_rows(const StampJob& given_job, int32_t first_row, int32_t last_row,
                                     RowResults out) {
  const StampJob job = given_job;
  const CurrentTool& t = current_tool;
  if (t.bottom_slope != 0 || t.bottom_end_radius_sq < kShortcutFlatShare * t.cutting_radius_sq) {
    ClearanceShortcut unused;
    walk_clearance_rows<false>(job, first_row, last_row, out, unused);
    return;
  }
  ClearanceShortcut c = make_clearance_shortcut(job, t);
  renew_clearance_window(c, out.slot);
  walk_clearance_rows<true>(job, first_row, last_row, out, c);
}

// The tight half row, for stamps without the clearance test and without the
// OUTPUT lengths below the running surface: there a point beyond stop_sq is
// never used whether skipped or not, so the walk ends at the stop column
// found in advance, and a point at or below the running surface needs its
// height alone. Such points are passed over by masks of up to 64 columns
// compared at once with the running surface: the walk goes from one point
// above it to the next without a branch per point passed, while the
// running surface stays (a flat tip); once a point changes it, the rest of
// the half row is walked point by point. `first` is the mask of the first
// chunk (its columns from `from`).
inline void walk_masked_half_row(TightRow& w, const float* row, int32_t from, int32_t end, int step, float running,
                                 uint64_t first) {
  int32_t i = from;
  bool have_first = true;
  while (i != end) {
    const int32_t left = step > 0 ? end - i : i - end;
    const int32_t n = left < 64 ? left : 64;
    const int32_t base = step > 0 ? i : i - n + 1;
    uint64_t m = have_first ? first : visit_mask(row, base, n, running);
    have_first = false;
    while (m != 0) {
      const int k = step > 0 ? __builtin_ctzll(m) : 63 - __builtin_clzll(m);
      const int32_t c = base + k;
      const float next = step_tight_point(w, c, row[c], running);
      if (next == running) {
        m &= ~(uint64_t{1} << k);
        continue;
      }
      // A surface that changes from point to point (a curved tool) would
      // want a new mask at every point: the rest is walked point by point.
      running = next;
      for (int32_t r = c + step; r != end; r += step)
        if (!(row[r] <= running)) running = step_tight_point(w, r, row[r], running);
      return;
    }
    i = step > 0 ? base + n : base - 1;
  }
}

// The tight half row under a curved tip (HalfRowWalk): its first point
// cut changes the running surface, and nearly every later one again, so
// masks would be made anew at every point; the walk goes point by point
// from `from` to the stop column, a point at or below the running surface
// passed by its height alone.
void walk_scanned_half_row(const StampJob& job, const CurrentTool& t, StampSlot& s, int32_t j, double dy,
                           double weight, int32_t from, int32_t lo, int32_t hi, int step, bool swept_x, bool swept_y,
                           double& row_volume, double& row_moment) {
  const float* const row = job.heights + static_cast<int64_t>(j) * job.nx;
  const int32_t end = tight_row_end(job, t, from, lo, hi, step, dy, swept_x, swept_y);
  TightRow w = begin_tight_row(job, t, s, j, dy, weight, swept_x, swept_y, row_volume, row_moment);
  float running = static_cast<float>(job.tip_z);
  for (int32_t i = from; i != end; i += step)
    if (!(row[i] <= running)) running = step_tight_point(w, i, row[i], running);
  end_tight_row(w);
}

// Columns lo .. hi - 1 of a mask (0 <= lo <= hi <= 63).
inline uint64_t mask_between(int32_t lo, int32_t hi) { return (uint64_t{1} << hi) - (uint64_t{1} << lo); }

// One half row of the tight walk from `from` to `end` (the column past its
// last), `first` the mask of its first chunk (see walk_masked_half_row):
// nothing of the half row's state is set up unless a point of it stands
// above the tip.
inline void walk_tight_half_row(const StampJob& job, const CurrentTool& t, StampSlot& s, const float* row, int32_t j,
                                double dy, double weight, int32_t from, int32_t end, int step, bool swept_x,
                                bool swept_y, uint64_t first, double& row_volume, double& row_moment) {
  const int32_t left = step > 0 ? end - from : from - end;
  if (first == 0 && left <= 64) return;
  TightRow w = begin_tight_row(job, t, s, j, dy, weight, swept_x, swept_y, row_volume, row_moment);
  walk_masked_half_row(w, row, from, end, step, static_cast<float>(job.tip_z), first);
  end_tight_row(w);
}

// The mask of the first chunk of a half row from `from` to `end`.
inline uint64_t first_chunk_mask(const float* row, int32_t from, int32_t end, int step, float tip) {
  const int32_t left = step > 0 ? end - from : from - end;
  if (left <= 0) return 0;
  const int32_t n = left < 64 ? left : 64;
  return visit_mask(row, step > 0 ? from : from - n + 1, n, tip);
}

// Bit k: column `column` + k of the row (nx points, at least kBlocks * 4)
// is not at or below `tip`, for the kBlocks * 4 columns from there, read
// at once without a branch. The reads stay inside the row, which only its
// stripe writes: near the row's end the window is read lower and shifted.
template <int kBlocks>
inline uint64_t window_mask(const float* row, int32_t nx, int32_t column, float tip) {
  const int32_t start = column + kBlocks * 4 <= nx ? column : nx - kBlocks * 4;
  const float* p = row + start;
  const __m128 limit = _mm_set1_ps(tip);
  uint64_t m = 0;
  for (int k = 0; k < kBlocks; ++k)
    m |= static_cast<uint64_t>(_mm_movemask_ps(_mm_cmpnle_ps(_mm_loadu_ps(p + 4 * k), limit))) << (4 * k);
  return m >> (column - start);
}

// The rows of a stripe in the tight walk, as stamp_rows_of_stripe walks
// them; the stop columns of both halves of a row come from one chord.
// kBlocks > 0: the footprint box is at most kBlocks * 4 columns wide (and
// the grid's rows at least that), and each row's points above the tip are
// found by one window of that many columns from the box's first, for both
// halves; 0: by one scan of the box's columns, then each half row's own
// masks.
template <int kBlocks>
void tight_rows_by(const StampJob& given_job, int32_t first_row, int32_t last_row, RowResults out) {
  StampSlot& s = out.slot;
  // A copy no store into the grid can alias: its fields stay in registers.
  const StampJob job = given_job;
  const CurrentTool& t = current_tool;
  const FootprintRange& fr = job.range;
  const double inverse_pitch = job.pitch > 0 ? 1 / job.pitch : 0;
  const int32_t left_from = std::min(job.left_start, fr.last_column);
  const int32_t right_from = std::max(job.right_start, fr.first_column);
  const float tip = static_cast<float>(job.tip_z);
  const int32_t fc = fr.first_column;
  const uint64_t box = kBlocks > 0 ? mask_between(0, fr.last_column - fc + 1) : 0;
  for (int32_t j = first_row; j <= last_row; ++j) {
    const int64_t row_base = static_cast<int64_t>(j) * job.nx;
    // Bit k: column first_column + k. Every column a half row walks lies in
    // the box, so a row with nothing above the tip there walks nothing, and
    // needs no stop columns.
    const uint64_t m = kBlocks > 0 ? window_mask<kBlocks>(job.heights + row_base, job.nx, fc, tip) & box : 0;
    // A wide box's row is read once the same way before its stop columns
    // are worked out: under a pass already cut most rows hold nothing
    // above the tip.
    const bool empty = kBlocks > 0 ? m == 0 : !any_above(job.heights + row_base, fc, fr.last_column, tip);
    if (empty) {
      if (job.want_volume) {
        out.volume[j - out.row_offset] = 0;
        out.moment[j - out.row_offset] = 0;
      }
      continue;
    }
    double weight = job.pitch_sq;
    if (j == 0 || j == job.last_row) weight *= 0.5;
    const double dy = job.tip_y - job.coordinates[j];
    const bool swept_y = ((job.direction == 2) & (dy >= 0)) | ((job.direction == -2) & (dy <= 0));
    const double chord = stop_chord(job, dy, swept_y);
    const float* const row = job.heights + row_base;
    const bool left_swept = job.direction == 1, right_swept = job.direction == -1;
    const int32_t left_end = job.left_valid ? tight_row_end(job, t, left_from, fr.first_column, fr.last_column, -1, dy,
                                                            left_swept, swept_y, chord, inverse_pitch)
                                            : left_from;
    const int32_t right_end = job.right_valid ? tight_row_end(job, t, right_from, fr.first_column, fr.last_column, +1,
                                                              dy, right_swept, swept_y, chord, inverse_pitch)
                                              : right_from;
    uint64_t left_first, right_first;
    if constexpr (kBlocks > 0) {
      // The halves' columns: left_end + 1 .. left_from, right_from .. right_end - 1.
      left_first = left_end < left_from ? (m & mask_between(left_end + 1 - fc, left_from + 1 - fc)) >> (left_end + 1 - fc) : 0;
      right_first = right_from < right_end ? (m & mask_between(right_from - fc, right_end - fc)) >> (right_from - fc) : 0;
    } else {
      left_first = first_chunk_mask(row, left_from, left_end, -1, tip);
      right_first = first_chunk_mask(row, right_from, right_end, +1, tip);
    }
    double row_volume = 0, row_moment = 0;
    if (left_end != left_from)
      walk_tight_half_row(job, t, s, row, j, dy, weight, left_from, left_end, -1, left_swept, swept_y, left_first,
                          row_volume, row_moment);
    if (right_end != right_from)
      walk_tight_half_row(job, t, s, row, j, dy, weight, right_from, right_end, +1, right_swept, swept_y, right_first,
                          row_volume, row_moment);
    out.volume[j - out.row_offset] = row_volume;
    out.moment[j - out.row_offset] = row_moment;
  }
}

// The tight walk's rows by masks: flattened, so that the walk, the band and
// the per-point steps are inlined. The window by the footprint box's width
// (a whole-stamp choice, the same for every row).
[[gnu::flatten]] void masked_tight_rows(const StampJob& job, int32_t first_row, int32_t last_row, RowResults out) {
  const FootprintRange& fr = job.range;
  const int64_t width = static_cast<int64_t>(fr.last_column) - fr.first_column + 1;
  const int32_t nx = job.nx;
  // The window holds the box's columns only: half rows that start outside
  // it (a footprint cut by the grid's edge) take the walk without it. One
  // call of each walk: flatten copies the whole walk into every call, and a
  // second copy of the windowless one made the windowed walks of small
  // tools slower (a ball D3.175 at 0.1 mm: 1.13 times the instructions).
  const bool starts_in_box = job.left_start >= fr.first_column - 1 && job.left_start <= fr.last_column &&
                             job.right_start >= fr.first_column && job.right_start <= fr.last_column + 1;
  if (starts_in_box && width <= 16 && nx >= 16) tight_rows_by<4>(job, first_row, last_row, out);
  else if (starts_in_box && width <= 32 && nx >= 32) tight_rows_by<8>(job, first_row, last_row, out);
  else tight_rows_by<0>(job, first_row, last_row, out);
}

// The tight walk's rows scanned, flattened on its own: its walk keeps the
// registers of a function of its own.
[[gnu::flatten]] void scanned_tight_rows(const StampJob& job, int32_t first_row, int32_t last_row, RowResults out) {
  stamp_rows_of_job<walk_scanned_half_row, true>(job, first_row, last_row, out);
}

}  // namespace

// Masks pay where the running surface stays at the tip from point to point
// (whole runs of the bench programs, one thread: the ball D3.175 and D2
// programs at 0.1 and 0.2 mm take fewer instructions scanned, the flat
// D2.5 one far fewer by masks).
void tight_rows(const StampJob& job, int32_t first_row, int32_t last_row, RowResults out) {
  if (tip_is_flat(current_tool)) masked_tight_rows(job, first_row, last_row, out);
  else scanned_tight_rows(job, first_row, last_row, out);
}

// The radius mill has its own stamp; the rest is what the plain rows leave
// out or the width of their row masks.
int plain_rows_fit(const StampJob& job, const CurrentTool& t) {
  const FootprintRange& fr = job.range;
  return job.plain_lowering && job.arbor_check == 0 && !job.clearance_test && !job.length_case &&
         t.attachment_active == 0 && t.cutter.kind != kCutterRadiusMill && job.nx >= 4 &&
         fr.last_column - fr.first_column < kMaxPlainRowColumns && t.cutting_radius_sq <= job.stop_sq;
}

namespace {

// The squared distance of column i from the axis as every walk computes it.
inline double column_r_sq(double tip_x, const double* coordinates, int32_t i, double dy, bool swept_x,
                          bool swept_y) {
  return point_distances(tip_x - coordinates[i], dy, 0, swept_x, swept_y).r_sq;
}

}  // namespace

// The first column, walking from `from` by `step`, whose squared distance
// exceeds stop_sq, or the column past the end (lo - 1 or hi + 1). The
// distance never falls outward (|dx| grows, or stays in a swept half), so
// the first such column is found by stepping from a guess, the chord of the
// stop circle, to where the test turns: the same column a walk would meet.
// Across a swept half the distance is the same at every column.
int32_t stop_column(const StampJob& job, int32_t from, int32_t lo, int32_t hi, int step, double dy, bool swept_x,
                    bool swept_y, double chord, double inverse_pitch) {
  // Columns from .. hi (or lo) in walk order, counted as 0 .. n - 1.
  const int64_t n = step > 0 ? static_cast<int64_t>(hi) - from + 1 : static_cast<int64_t>(from) - lo + 1;
  if (n <= 0) return from;
  const auto beyond = [&](int64_t k) {
    const int32_t i = static_cast<int32_t>(from + k * step);
    return column_r_sq(job.tip_x, job.coordinates, i, dy, swept_x, swept_y) > job.stop_sq;
  };
  if (swept_x) return beyond(0) ? from : static_cast<int32_t>(from + n * step);
  int64_t k = 0;
  if (job.pitch > 0) {
    // A guess only: the steps below make the column exact. The count of
    // columns to the chord's end, clamped to 0 .. n before it is truncated,
    // which there equals the floor; without a branch.
    const double edge = step > 0 ? (job.tip_x + chord) * inverse_pitch - from + 1
                                 : from - (job.tip_x - chord) * inverse_pitch + 1;
    k = static_cast<int64_t>(std::min(std::max(edge, 0.0), static_cast<double>(n)));
  }
  // Each test one branch, nearly always not taken: the bounds and the
  // distance combined without a jump.
  const auto more_down = [&] { return (k > 0) & beyond(k > 0 ? k - 1 : 0); };
  const auto more_up = [&] { return (k < n) & !beyond(k < n ? k : n - 1); };
  while (more_down()) --k;
  while (more_up()) ++k;
  return static_cast<int32_t>(from + k * step);
}

int32_t stop_column(const StampJob& job, int32_t from, int32_t lo, int32_t hi, int step, double dy, bool swept_x,
                    bool swept_y) {
  return stop_column(job, from, lo, hi, step, dy, swept_x, swept_y, stop_chord(job, dy, swept_y),
                     job.pitch > 0 ? 1 / job.pitch : 0);
}

// The AVX2 walk's blocks of four and its setup pay from half rows of about
// this many columns (the tool's outline over the pitch). Against the tight
// walk, ball, one thread (BM_stamp; program_stamp_bench): D3 at 0.1 mm (15
// columns) 0.8 to 0.95 times as fast, the CAM program of a ball D3.175 at
// 0.1 mm (16 columns) 0.85 times; D10 at 0.1 mm (50 columns) as fast to
// 1.15 times faster, D10 at 0.05 mm (100 columns) 1.15 to 1.3 times.
constexpr double kMinAvx2HalfRowColumns = 40;

void stamp_job_rows(const StampJob& job, int32_t first_row, int32_t last_row, const RowResults& out) {
  const CurrentTool& t = current_tool;
  // The tight walk where it is equivalent, the general walk otherwise.
  // Under a flat tip the walk is a scan of heights with few surfaces to
  // work out: there the AVX2 walk's blocks cost more than they save
  // (BM_stamp, flat D3 and D10), and the tight walk's masks scan as fast;
  // so they do on short half rows. Small footprints of a plain lowering
  // take the plain rows, which pay for flat and ball tips alike (whole
  // runs of the bench programs, one thread, 0.2 mm: the ball D2 program in
  // 0.47 times the instructions of the tight walk, the flat D2.5 one in
  // 0.82 times).
  const int32_t kernel = effective_stamp_row_kernel(stamp_row_kernel);
  const bool flat_tip = tip_is_flat(t);
  const double long_row = kMinAvx2HalfRowColumns * kMinAvx2HalfRowColumns * job.pitch_sq;
  const bool avx2 =
      kernel == kStampKernelAvx2 || (kernel == kStampKernelBest && !flat_tip && job.stop_sq >= long_row);
  if (kernel == kStampKernelPlain || job.length_case)
    stamp_rows_of_job<walk_half_row>(job, first_row, last_row, out);
  else if (job.clearance_test)
    clearance_rows(job, first_row, last_row, out);
#if KORVAN_AVX2_WALK
  else if (kernel == kStampKernelBest && plain_rows_fit(job, t))
    plain_rows_avx2(job, first_row, last_row, out);
  else if (avx2)
    stamp_rows_of_job<walk_avx2_half_row, true>(job, first_row, last_row, out);
#endif
  else
    tight_rows(job, first_row, last_row, out);
}

void stamp_stripe_rows(StripeRecord& stripe, void* context) {
  apply_stripe_fault(stripe);
  StampBuffers& b = *static_cast<StampBuffers*>(context);
  StampSlot& s = b.slots[static_cast<std::size_t>(stripe.index)];
  stamp_job_rows(stamp_job, stripe.first_row, stripe.last_row,
                 RowResults{s, b.row_volume.data(), b.row_moment.data(), 0});
}
