// The row body of the general stamp: each half row walks outward from the
// tool's centre column, skips points already below the tool, computes the
// surface of the band that covers each point and lowers what stands above.
//
// Invariants: a stripe writes only its own rows (heights, attributes, line
// tags, screen points, row volumes) and its own slot; the running surface
// z of a half row never exceeds the surface of a later point of that half
// row (the profile does not fall outward), so skipping a point at or below
// it never skips a point that would be cut.
#include <algorithm>
#include <cmath>

#include <emmintrin.h>

#include "cutting/stamp_internal.h"
#include "cutting/stamp_tight.h"

namespace {

// One half row of the general stamp (HalfRowWalk).
void walk_half_row(const StampJob& job, const CurrentTool& t, StampSlot& s, int32_t j, double dy, double weight,
                   int32_t from, int32_t lo, int32_t hi, int step, bool swept_x, bool swept_y, double& row_volume,
                   double& row_moment) {
  const double T = job.tip_z;
  const double cz = job.corner_z;
  const int64_t row_base = static_cast<int64_t>(j) * job.nx;
  const bool attachment = t.attachment_active != 0;
  float running = static_cast<float>(T);
  for (int32_t i = from; i >= lo && i <= hi; i += step) {
    const double dx = job.tip_x - job.coordinates[i];
    const auto [r_sq, adx, ady] = point_distances(dx, dy, std::fabs(dy), swept_x, swept_y);
    const int64_t index = row_base + i;
    const float h = job.heights[index];

    if (job.clearance_test) {
      double rr = swept_y ? adx : swept_x ? ady : std::sqrt(r_sq);
      rr -= t.tool_clearance;
      if (rr < 0) rr = 0;
      if (rr * rr <= t.cutting_radius_sq)
        test_clearance(job, s, h, r_sq, cutting_part_z(t, T, cz, KnownRadius{rr * rr, rr}));
    }
    // The shank is evaluated below the running surface too while OUTPUT
    // collects the lengths it would need.
    const bool length_point = job.length_case && r_sq > t.cutting_radius_sq && r_sq <= t.shank_radius_sq;
    if (h <= running && !length_point) continue;
    if (r_sq > job.stop_sq && !attachment) break;

    double z;
    const int band = tool_surface_z(t, T, cz, SquaredRadius{r_sq}, adx, ady, kShankFromRadii, z);
    if (band == kBandBeyond) continue;
    const float zf = static_cast<float>(z);
    running = zf;
    const PointToCut p{i, j, index, h, zf, z, r_sq, dx, dy, band, weight};
    apply_surface<false>(job, t, s, p, T, row_volume, row_moment);
  }
}

// The tight half row, for stamps without the clearance test and without the
// OUTPUT lengths below the running surface: there a point beyond stop_sq is
// never used whether skipped or not, so the walk ends at the stop column
// found in advance, and a point at or below the running surface needs its
// height alone, so such points are passed over by a scan of heights.
template <bool kWideScan>
void walk_tight_half_row(const StampJob& job, const CurrentTool& t, StampSlot& s, int32_t j, double dy, double weight,
                         int32_t from, int32_t lo, int32_t hi, int step, bool swept_x, bool swept_y,
                         double& row_volume, double& row_moment) {
  const float* const row = job.heights + static_cast<int64_t>(j) * job.nx;
  const int32_t end = tight_row_end(job, t, from, lo, hi, step, dy, swept_x, swept_y);
  TightRow w = begin_tight_row(job, t, s, j, dy, weight, swept_x, swept_y, row_volume, row_moment);
  float running = static_cast<float>(job.tip_z);
  int32_t i = from;
  while (i != end) {
    if (row[i] <= running) {
      i += step;
      // kWideScan: four at a time while all four lie at or below the running
      // surface (a comparison only: no result can differ; NaN is never
      // passed over). Worth it where the runs are long: under a flat tip.
      if (!kWideScan) continue;
      const __m128 limit = _mm_set1_ps(running);
      if (step > 0) {
        while (end - i >= 4 && _mm_movemask_ps(_mm_cmple_ps(_mm_loadu_ps(row + i), limit)) == 0xF) i += 4;
      } else {
        while (i - end >= 4 && _mm_movemask_ps(_mm_cmple_ps(_mm_loadu_ps(row + i - 3), limit)) == 0xF) i -= 4;
      }
      continue;
    }
    running = step_tight_point(w, i, row[i], running);
    i += step;
  }
  end_tight_row(w);
}

// The stripe of the tight kernel: flattened, so that the walk, the band and
// the per-point steps are inlined and read the stripe's own copy of the job.
template <bool kWideScan>
[[gnu::flatten]] void tight_stripe_rows(StripeRecord& stripe, void* context) {
  stamp_rows_of_stripe<walk_tight_half_row<kWideScan>, true>(stripe, context);
}

}  // namespace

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
int32_t stop_column(const StampJob& job, int32_t from, int32_t lo, int32_t hi, int step, double dy, bool swept_x,
                    bool swept_y) {
  // Columns from .. hi (or lo) in walk order, counted as 0 .. n - 1.
  const int64_t n = step > 0 ? static_cast<int64_t>(hi) - from + 1 : static_cast<int64_t>(from) - lo + 1;
  if (n <= 0) return from;
  const auto beyond = [&](int64_t k) {
    const int32_t i = static_cast<int32_t>(from + k * step);
    return column_r_sq(job.tip_x, job.coordinates, i, dy, swept_x, swept_y) > job.stop_sq;
  };
  int64_t k = 0;
  if (!swept_x && job.pitch > 0) {
    const double c = swept_y ? job.stop_sq : job.stop_sq - dy * dy;
    const double w = c > 0 ? std::sqrt(c) : 0.0;
    const double edge = step > 0 ? std::floor((job.tip_x + w) / job.pitch) - from + 1
                                 : from - std::ceil((job.tip_x - w) / job.pitch) + 1;
    k = edge > 0 ? (edge < static_cast<double>(n) ? static_cast<int64_t>(edge) : n) : 0;
  }
  while (k > 0 && beyond(k - 1)) --k;
  while (k < n && !beyond(k)) ++k;
  return static_cast<int32_t>(from + k * step);
}

// The AVX2 walk's blocks of four and its setup pay from half rows of about
// this many columns (the tool's outline over the pitch). Against the tight
// walk, ball, one thread (BM_stamp; program_stamp_bench): D3 at 0.1 mm (15
// columns) 0.8 to 0.95 times as fast, the CAM program of a ball D3.175 at
// 0.1 mm (16 columns) 0.85 times; D10 at 0.1 mm (50 columns) as fast to
// 1.15 times faster, D10 at 0.05 mm (100 columns) 1.15 to 1.3 times.
constexpr double kMinAvx2HalfRowColumns = 40;

void stamp_stripe_rows(StripeRecord& stripe, void* context) {
  const StampJob& job = stamp_job;
  const CurrentTool& t = current_tool;
  // The tight walk where it is equivalent, the general walk otherwise. A
  // flat tip leaves long runs at the running surface; a curved one short
  // runs, where the wide scan costs more than it saves. Under a flat tip
  // the walk is a scan of heights with few surfaces to work out: there the
  // AVX2 walk's blocks cost more than they save (BM_stamp, flat D3 and D10),
  // and the tight walk scans as fast; so it does on short half rows.
  const int32_t kernel = effective_stamp_row_kernel(stamp_row_kernel);
  const bool flat_tip = t.bottom_slope == 0 && t.bottom_end_radius_sq > 0;
  const double long_row = kMinAvx2HalfRowColumns * kMinAvx2HalfRowColumns * job.pitch_sq;
  const bool avx2 =
      kernel == kStampKernelAvx2 || (kernel == kStampKernelBest && !flat_tip && job.stop_sq >= long_row);
  if (kernel == kStampKernelPlain || job.clearance_test || job.length_case)
    stamp_rows_of_stripe<walk_half_row>(stripe, context);
#if KORVAN_AVX2_WALK
  else if (avx2)
    stamp_rows_of_stripe<walk_avx2_half_row, true>(stripe, context);
#endif
  else if (flat_tip)
    tight_stripe_rows<true>(stripe, context);
  else
    tight_stripe_rows<false>(stripe, context);
}
