// The two stamps that do not fit the monotonic profile: the radius mill
// (a cutting ring around a recessed centre) and the Kegaki tool (a groove
// of fixed depth below the surface saved at run start). Both run on the
// calling thread over every footprint row, with result slot 0.
//
// Invariants: a radius mill stamps its whole footprint (a level step never
// drops the half behind it: the ring passes over the island left there);
// the running surface is used to skip points only where the ring's profile
// no longer falls outward; Kegaki never lowers a point without data and
// never deepens its groove.
#include <algorithm>
#include <cmath>

#include "core/state.h"
#include "cutting/stamp_internal.h"
#include "nc/state.h"

namespace {

// The mill's surface (cutting part, then the general shank, holder and
// attachment bands) at squared distance r_sq; kBandBeyond when nothing
// covers the point.
int radius_mill_surface_z(const CurrentTool& t, double T, double cz, double r_sq, double adx, double ady, double& z) {
  if (r_sq <= t.cutting_radius_sq) {
    z = radius_mill_cutting_z(t, T, cz, SquaredRadius{r_sq});
    return r_sq <= t.bottom_end_radius_sq ? kBandTip : kBandCorner;
  }
  return tool_surface_z(t, T, cz, SquaredRadius{r_sq}, adx, ady, kShankFromRadii, z);
}

// One half row of the radius mill (HalfRowWalk); behind_x, behind_y: the
// half or the row lies between the two centres of a level step.
void walk_mill_half_row(const StampJob& job, const CurrentTool& t, StampSlot& s, int32_t j, double dy, double weight,
                        int32_t from, int32_t lo, int32_t hi, int step, bool behind_x, bool behind_y,
                        double& row_volume, double& row_moment) {
  const double T = job.tip_z;
  const double cz = job.corner_z;
  const double rt = t.corner_centre_radius;
  const double rt_sq = std::max(t.bottom_end_radius_sq, rt * rt);
  const double cl = t.tool_clearance;
  const double b = std::sqrt(t.mill_offset_sq);
  const int64_t row_base = static_cast<int64_t>(j) * job.nx;
  const bool attachment = t.attachment_active != 0;
  const double ady = std::fabs(dy);
  const double step_dx = std::fabs(job.step_dx), step_dy = std::fabs(job.step_dy);
  float running = static_cast<float>(T);
  bool skip_on = false;
  for (int32_t i = from; i >= lo && i <= hi; i += step) {
    const double dx = job.tip_x - job.coordinates[i];
    const double adx = std::fabs(dx);
    double r_sq = dx * dx + dy * dy;
    double pdx = adx, pdy = ady;
    // Between the two centres of a level step the ring's outer flank sweeps
    // the point at its distance across the path, where that flank rises.
    if (behind_y && adx >= rt && ady < step_dy) {
      r_sq = dx * dx;
      pdy = 0;
    } else if (behind_x && ady >= rt && adx < step_dx) {
      r_sq = dy * dy;
      pdx = 0;
    }
    const int64_t index = row_base + i;
    const float h = job.heights[index];

    if (job.clearance_test) {
      const double r = std::sqrt(r_sq);
      const double reduced = std::max(r - cl, 0.0);
      if (reduced * reduced <= t.cutting_radius_sq) {
        double zc;
        if (r < rt && b < r + cl) zc = radius_mill_ring_z(t, cz, rt - (r + cl));
        else if (r < rt) zc = T + t.cutter.f_height;
        else zc = radius_mill_ring_z(t, cz, (r - cl) - rt);
        test_clearance(job, s, h, r_sq, zc);
      }
    }
    const bool length_point = job.length_case && r_sq > t.cutting_radius_sq && r_sq <= t.shank_radius_sq;
    if (skip_on && h <= running && !length_point) continue;
    if (r_sq > job.stop_sq && !attachment) break;

    double z;
    const int band = radius_mill_surface_z(t, T, cz, r_sq, pdx, pdy, z);
    if (band == kBandBeyond) continue;
    const float zf = static_cast<float>(z);
    running = zf;
    // From here outward the surface no longer falls: the ring's lowest
    // circle is passed (and, in a row swept along Y, |dx| only grows).
    if (!skip_on && r_sq >= rt_sq && (!behind_y || adx >= rt)) skip_on = true;
    const PointToCut p{i, j, index, h, zf, z, r_sq, dx, dy, band, weight};
    apply_surface<true>(job, t, s, p, T, row_volume, row_moment);
  }
}

void stamp_mill_stripe_rows(StripeRecord& stripe, void* context) {
  stamp_rows_of_stripe<walk_mill_half_row>(stripe, context);
}

}  // namespace

int stamp_radius_mill(int run_mode, int step_index, double dx, double dy, double /*dz*/, int direction) {
  if (!refresh_stamp_grid_context()) {
    reset_stamp_results(run_mode, step_index);
    return kStampNoGrid;
  }
  // The whole footprint, also behind a level step: the ring passes over
  // the island it left there.
  if (!prepare_profile_stamp(run_mode, step_index, direction, 0, dx, dy)) return kStampDone;
  return run_profile_stamp(stamp_mill_stripe_rows, true);
}

int stamp_kegaki_tool(int run_mode, int step_index) {
  const StampInputs& in = stamp_inputs;
  const CurrentTool& t = current_tool;
  // Every result is reset, so that the run loop never reads those of an
  // earlier stamp after a Kegaki step.
  reset_stamp_results(run_mode, step_index);
  if (in.motion_type == kMotionRapid || in.feed >= ini_settings.checks.rapid_feedrate) return 0;
  if (!refresh_stamp_grid_context()) return 1;
  StampJob& job = stamp_job;
  // The depth is measured from the heights saved at run start, kept only
  // with undo arrays; without them there is nothing to measure from.
  const std::span<float> reference = other_heights(work_grid);
  const int64_t points = static_cast<int64_t>(job.nx) * job.ny;
  if (static_cast<int64_t>(reference.size()) < points || reference.data() == job.heights) return kKegakiNoReference;

  const double tip_x = in.program_origin.x + in.step_x;
  const double tip_y = in.program_origin.y + in.step_y;
  FootprintRange fr;
  if (!compute_footprint_range(tip_x, tip_y, t.cutting_radius, job.pitch, job.nx, job.ny, 0, 0, 0, fr)) return 1;
  const double depth = t.cutter.effective_length;
  const bool mark_only = t.pen == 0 && depth == 0;
  const bool show = !in.batch;
  const bool reproject = show && run_mode != kRunCutAndShow && job.screen_x != nullptr;
  const bool fast = cutting_run_flags.fast_run != 0;
  double volume = 0;
  for (int32_t j = fr.first_row; j <= fr.last_row; ++j) {
    double weight = job.pitch_sq;
    if (j == 0 || j == job.last_row) weight *= 0.5;
    const double dy = tip_y - job.coordinates[j];
    const int64_t row_base = static_cast<int64_t>(j) * job.nx;
    bool inside_seen = false;
    double row_volume = 0;
    for (int32_t i = fr.first_column; i <= fr.last_column; ++i) {
      const double dx = tip_x - job.coordinates[i];
      if (dx * dx + dy * dy > t.outer_radius_sq) {
        if (inside_seen) break;
        continue;
      }
      inside_seen = true;
      const int64_t index = row_base + i;
      const float h = job.heights[index];
      const float ref = reference[static_cast<std::size_t>(index)];
      if (h == kNoData || ref == kNoData) continue;
      const float z = static_cast<float>(static_cast<double>(ref) - depth);
      if (z > h) continue;
      uint8_t& a = job.attributes[index];
      if (mark_only) {
        a = static_cast<uint8_t>(a | kPointMark);
        continue;
      }
      a = fast ? t.pen_code : static_cast<uint8_t>((a & (kPointCutMask | kPointKeptByCut)) | t.pen_code);
      if (job.line_tags != nullptr) write_line_tag(job.line_tags[index]);
      work_grid.work_state = kWorkCut;
      if (z < h) stamp_result.cut = 1;
      double v = (static_cast<double>(h) - z) * weight;
      if (i == 0 || i == job.last_column) v *= 0.5;
      row_volume += v;
      if (show) {
        if (in.watched_index == index && (in.watch_mode == 0 || h == in.watched_height)) stamp_result.watched_hit = 1;
        job.heights[index] = z;
        if (reproject) reproject_stamp_point(job, stamp_screen_box, i, j, index, z);
      } else {
        job.heights[index] = z;
      }
    }
    volume += row_volume;
  }
  stamp_result.removed_volume = volume;
  return 1;
}
