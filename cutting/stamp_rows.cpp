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

#include "cutting/stamp_internal.h"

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
    double r_sq, adx, ady;
    if (swept_x) {
      r_sq = dy * dy;
      adx = 0;
      ady = std::fabs(dy);
    } else if (swept_y) {
      r_sq = dx * dx;
      adx = std::fabs(dx);
      ady = 0;
    } else {
      r_sq = dx * dx + dy * dy;
      adx = std::fabs(dx);
      ady = std::fabs(dy);
    }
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

}  // namespace

void stamp_stripe_rows(StripeRecord& stripe, void* context) { stamp_rows_of_stripe<walk_half_row>(stripe, context); }
