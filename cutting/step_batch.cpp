// The batch of steps (see step_batch.h): the per-step jobs, the per-band
// slots and row sums laid out when the batch is cut, the copy of the
// covered cells, the workers' job over their bands, and the step by step
// merge.
#include "cutting/step_batch.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "core/ini_settings.h"
#include "core/state.h"
#include "cutting/cut_threads.h"
#include "cutting/stamp.h"
#include "cutting/stamp_internal.h"

namespace {

// The bands: the rows the batch's footprints span are cut into bands of
// equal height from its first row on, dealt out to the workers in turn,
// kBandsPerWorker each, so that a worker's rows stay in its cache from
// step to step and every worker gets a share of a raster's rows. A band
// of at most kBandRows rows keeps its row sums in its slot, on lines of
// its own. One worker takes a step's footprint as one band: each band's
// walk has a setup of its own.
constexpr int32_t kBandRows = StampSlot::kBandRowSums;
constexpr int32_t kWholeFootprint = 1 << 30;
constexpr int32_t kBandsPerWorker = 2;
// A worker's band is never thinner than this with the pool's shortcuts on:
// thinner, each step's footprint falls into more bands, each with the walk's
// setup and a slot of results.
constexpr int32_t kMinBandRows = 4;
// A batch of fewer steps is cut on the calling thread: waking the pool and
// joining it cost more than a few small stamps (unless the tests turned
// the pool's shortcuts off).
constexpr int32_t kMinPoolBatchSteps = 48;

struct BatchStep {
  StampJob job;
  int32_t has_rows = 0;    // the stamp has footprint rows to cut
  int32_t alone = 0;       // cut by itself as one band (after a rewind)
  int32_t first_band = 0;  // the band of the footprint's first row
  int32_t bands = 0;       // slots of this step, one per band, in band order
  int64_t slot_base = 0;   // its first slot
  int64_t row_base = 0;    // its first row sum
  PreviousStamp after;     // the last stamp once this step was prepared
};

struct StepBatchState {
  std::vector<BatchStep> steps;
  std::vector<StampSlot> slots;
  std::vector<double> volume, moment;
  int64_t slot_count = 0, row_count = 0;
  int32_t workers = 1;
  int32_t bands = 1;
  // Band b holds rows band_start[b] .. band_start[b + 1] - 1; row r lies
  // in band row_band[r - band_start[0]]. With one worker one band holds
  // every row.
  std::vector<int32_t> band_start, row_band;
  std::vector<int64_t> cover;  // per row of the batch: the footprints that reach it
  PreviousStamp before;  // the last stamp before the batch
  // The copy of the covered cells: rows first_row .. last_row, row r's
  // columns lo[r] .. hi[r] from offset[r] on.
  int32_t first_row = 0, last_row = -1;
  std::vector<int32_t> lo, hi;
  std::vector<int64_t> offset;
  std::vector<float> heights;
  std::vector<uint8_t> attributes;
  std::vector<int32_t> line_tags;
  StampSlot scratch;
  std::vector<double> scratch_volume, scratch_moment;
};
StepBatchState step_batch;

// The rows of step k that band b holds.
void cut_band_of_step(StepBatchState& sb, const BatchStep& st, int32_t b, StampSlot& slot) {
  const FootprintRange& fr = st.job.range;
  const int32_t band_first = sb.band_start[static_cast<std::size_t>(b)];
  const int32_t band_last = sb.band_start[static_cast<std::size_t>(b) + 1] - 1;
  const int32_t first = std::max(band_first, fr.first_row);
  const int32_t last = std::min(band_last, fr.last_row);
  begin_stamp_slots_of(&slot, 1);
  // Thin bands sum their rows in the slot, away from the rows of the bands
  // beside them; wider ones in the batch's rows.
  const bool thin = band_last - band_first + 1 <= kBandRows;
  stamp_job_rows(st.job, first, last,
                 thin ? RowResults{slot, slot.band_volume, slot.band_moment, band_first}
                      : RowResults{slot, sb.volume.data() + st.row_base, sb.moment.data() + st.row_base, fr.first_row});
}

// The workers' job: worker w takes the bands w, w + K, w + 2K, ... of every
// step, in step order.
void cut_batch_bands(StripeRecord& stripe, void* context) {
  apply_stripe_fault(stripe);
  StepBatchState& sb = *static_cast<StepBatchState*>(context);
  const int32_t k = sb.workers;
  const int32_t w = stripe.index;
  if (w >= k) return;
  for (const BatchStep& st : sb.steps) {
    if (!st.has_rows) continue;
    int32_t b = st.first_band + ((w - st.first_band) % k + k) % k;
    for (; b < st.first_band + st.bands; b += k)
      cut_band_of_step(sb, st, b, sb.slots[static_cast<std::size_t>(st.slot_base + b - st.first_band)]);
  }
}

void keep_covered_cells(StepBatchState& sb) {
  const StampJob& g = stamp_job;
  sb.first_row = g.ny;
  sb.last_row = -1;
  for (const BatchStep& st : sb.steps) {
    if (!st.has_rows) continue;
    sb.first_row = std::min(sb.first_row, st.job.range.first_row);
    sb.last_row = std::max(sb.last_row, st.job.range.last_row);
  }
  if (sb.last_row < sb.first_row) return;
  const std::size_t rows = static_cast<std::size_t>(sb.last_row - sb.first_row + 1);
  sb.lo.assign(rows, g.nx);
  sb.hi.assign(rows, -1);
  sb.offset.resize(rows + 1);
  for (const BatchStep& st : sb.steps) {
    if (!st.has_rows) continue;
    const FootprintRange& fr = st.job.range;
    for (int32_t j = fr.first_row; j <= fr.last_row; ++j) {
      const std::size_t r = static_cast<std::size_t>(j - sb.first_row);
      sb.lo[r] = std::min(sb.lo[r], fr.first_column);
      sb.hi[r] = std::max(sb.hi[r], fr.last_column);
    }
  }
  int64_t cells = 0;
  for (std::size_t r = 0; r < rows; ++r) {
    sb.offset[r] = cells;
    if (sb.hi[r] >= sb.lo[r]) cells += sb.hi[r] - sb.lo[r] + 1;
  }
  sb.offset[rows] = cells;
  sb.heights.resize(static_cast<std::size_t>(cells));
  sb.attributes.resize(static_cast<std::size_t>(cells));
  if (g.line_tags != nullptr) sb.line_tags.resize(static_cast<std::size_t>(cells));
  for (std::size_t r = 0; r < rows; ++r) {
    if (sb.hi[r] < sb.lo[r]) continue;
    const int64_t at = static_cast<int64_t>(sb.first_row + static_cast<int32_t>(r)) * g.nx + sb.lo[r];
    const std::size_t n = static_cast<std::size_t>(sb.hi[r] - sb.lo[r] + 1);
    const std::size_t o = static_cast<std::size_t>(sb.offset[r]);
    std::memcpy(sb.heights.data() + o, g.heights + at, n * sizeof(float));
    std::memcpy(sb.attributes.data() + o, g.attributes + at, n);
    if (g.line_tags != nullptr) std::memcpy(sb.line_tags.data() + o, g.line_tags + at, n * sizeof(int32_t));
  }
}

void restore_covered_cells(const StepBatchState& sb) {
  const StampJob& g = stamp_job;
  if (sb.last_row < sb.first_row) return;
  const std::size_t rows = static_cast<std::size_t>(sb.last_row - sb.first_row + 1);
  for (std::size_t r = 0; r < rows; ++r) {
    if (sb.hi[r] < sb.lo[r]) continue;
    const int64_t at = static_cast<int64_t>(sb.first_row + static_cast<int32_t>(r)) * g.nx + sb.lo[r];
    const std::size_t n = static_cast<std::size_t>(sb.hi[r] - sb.lo[r] + 1);
    const std::size_t o = static_cast<std::size_t>(sb.offset[r]);
    std::memcpy(g.heights + at, sb.heights.data() + o, n * sizeof(float));
    std::memcpy(g.attributes + at, sb.attributes.data() + o, n);
    if (g.line_tags != nullptr) std::memcpy(g.line_tags + at, sb.line_tags.data() + o, n * sizeof(int32_t));
  }
}

}  // namespace

int32_t default_step_batch() {
  const char* v = std::getenv("KORVAN_STEP_BATCH");
  if (v == nullptr) return kDefaultStepBatch;
  int32_t n = 0;
  const char* end = v + std::strlen(v);
  const auto [p, ec] = std::from_chars(v, end, n);
  if (ec != std::errc{} || p != end || n < 0) return kDefaultStepBatch;
  return n;
}

int32_t step_batch_size() { return cut_thread_tables.step_batch; }

int step_batch_applies(int run_mode) {
  if (step_batch_size() < 1 || run_mode != kRunCutAndShow) return 0;
  if (!refresh_stamp_grid_context()) return 0;
  const CurrentTool& t = current_tool;
  if (t.cutter.kind == kCutterKegaki || t.cutter.kind == kCutterRadiusMill) return 0;
  if (ini_settings.checks.arbor_check == 1) return 0;
  if (controller_settings.check_radius_offset_penki != 0 && stamp_inputs.radius_alarm != 0) return 0;
  return 1;
}

void begin_step_batch() {
  StepBatchState& sb = step_batch;
  sb.steps.clear();
  sb.before = previous_stamp;
}

void add_batch_step(double dx, double dy, double dz) {
  StepBatchState& sb = step_batch;
  const StampInputs& in = stamp_inputs;
  int direction = stamp_direction_code(in.motion_type, in.plane, dx, dy, dz);
  direction = follow_previous_stamp(direction, dx, dy);
  BatchStep st;
  st.has_rows = prepare_profile_stamp(kRunCutAndShow, 0, direction, direction, dx, dy);
  st.after = previous_stamp;
  if (st.has_rows) st.job = stamp_job;
  sb.steps.push_back(st);
}

int32_t batch_step_count() { return static_cast<int32_t>(step_batch.steps.size()); }

namespace {

// The workers and the bands of the batch, and each step's slots and row
// sums in step order.
// The rows the footprints reach, each with the number of footprints that
// reach it, in sb.cover from row `first` on.
void count_covered_rows(StepBatchState& sb, int32_t& first, int32_t& last) {
  first = stamp_job.ny;
  last = -1;
  for (const BatchStep& st : sb.steps) {
    if (!st.has_rows) continue;
    first = std::min(first, st.job.range.first_row);
    last = std::max(last, st.job.range.last_row);
  }
  if (last < first) return;
  sb.cover.assign(static_cast<std::size_t>(last - first + 2), 0);
  for (const BatchStep& st : sb.steps) {
    if (!st.has_rows) continue;
    ++sb.cover[static_cast<std::size_t>(st.job.range.first_row - first)];
    --sb.cover[static_cast<std::size_t>(st.job.range.last_row - first + 1)];
  }
  for (std::size_t r = 1; r < sb.cover.size(); ++r) sb.cover[r] += sb.cover[r - 1];
}

// Bands of equal work (the footprint rows they hold), at least `min_rows`
// rows each, `bands` of them at most.
void split_rows_into_bands(StepBatchState& sb, int32_t first, int32_t last, int32_t bands, int32_t min_rows) {
  const int32_t span = last - first + 1;
  int64_t total = 0;
  for (int32_t r = 0; r < span; ++r) total += sb.cover[static_cast<std::size_t>(r)];
  sb.band_start.clear();
  sb.row_band.assign(static_cast<std::size_t>(span), 0);
  sb.band_start.push_back(first);
  int64_t done = 0;
  int32_t rows_in_band = 0;
  for (int32_t r = 0; r < span; ++r) {
    const int32_t b = static_cast<int32_t>(sb.band_start.size()) - 1;
    sb.row_band[static_cast<std::size_t>(r)] = b;
    done += sb.cover[static_cast<std::size_t>(r)];
    ++rows_in_band;
    const bool full = done * bands >= total * (b + 1);
    if (full && rows_in_band >= min_rows && b + 1 < bands && r + 1 < span) {
      sb.band_start.push_back(first + r + 1);
      rows_in_band = 0;
    }
  }
  sb.band_start.push_back(last + 1);
  sb.bands = static_cast<int32_t>(sb.band_start.size()) - 1;
}

// The workers and the bands of the batch, and each step's slots and row
// sums in step order.
void lay_out_batch(StepBatchState& sb, int allow_pool) {
  const CutThreadTables& t = cut_thread_tables;
  const int32_t n = t.stripe_count;
  const int32_t steps = static_cast<int32_t>(sb.steps.size());
  int32_t first = 0, last = -1;
  count_covered_rows(sb, first, last);
  const int32_t span = std::max(last - first + 1, 1);
  const bool shortcuts = t.min_rows_per_stripe > 0;
  // With its shortcuts on, the pool takes a batch of enough steps over
  // enough rows for every worker's bands.
  const int32_t min_rows = shortcuts ? kMinBandRows : 1;
  // (Without them the pool splits every job over all its stripes.)
  const int32_t workers = shortcuts ? std::min(n, span / std::max(min_rows * kBandsPerWorker, 1)) : n;
  const bool pool = allow_pool && last >= first && t.running != 0 && n >= 2 && workers >= 2 &&
                    t.stripes.size() == static_cast<std::size_t>(n) && (!shortcuts || steps >= kMinPoolBatchSteps);
  sb.workers = pool ? workers : 1;
  if (sb.workers > 1) {
    split_rows_into_bands(sb, first, last, sb.workers * std::max(kBandsPerWorker, 1), min_rows);
  } else {
    sb.bands = 1;
    sb.band_start.assign({0, kWholeFootprint});
    sb.row_band.assign(static_cast<std::size_t>(span), 0);
    first = 0;
  }
  sb.slot_count = 0;
  sb.row_count = 0;
  for (BatchStep& st : sb.steps) {
    st.alone = 0;
    if (!st.has_rows) continue;
    const FootprintRange& fr = st.job.range;
    const int32_t base = sb.band_start[0];
    st.first_band = sb.workers > 1 ? sb.row_band[static_cast<std::size_t>(fr.first_row - base)] : 0;
    const int32_t last_band = sb.workers > 1 ? sb.row_band[static_cast<std::size_t>(fr.last_row - base)] : 0;
    st.bands = last_band - st.first_band + 1;
    st.slot_base = sb.slot_count;
    st.row_base = sb.row_count;
    sb.slot_count += st.bands;
    sb.row_count += fr.last_row - fr.first_row + 1;
  }
}

int cut_laid_out_batch(StepBatchState& sb) {
  try {
    if (static_cast<int64_t>(sb.slots.size()) < sb.slot_count) sb.slots.resize(static_cast<std::size_t>(sb.slot_count));
    if (static_cast<int64_t>(sb.volume.size()) < sb.row_count) {
      sb.volume.resize(static_cast<std::size_t>(sb.row_count));
      sb.moment.resize(static_cast<std::size_t>(sb.row_count));
    }
    keep_covered_cells(sb);
  } catch (const std::bad_alloc&) {
    sb.last_row = -1;
    return kStampStripeFailed;
  }
  CutThreadTables& t = cut_thread_tables;
  const bool pool = sb.workers > 1;
  // One virtual row per worker's share: the split gives stripe w the index w.
  const int32_t rows = sb.workers * std::max(t.min_rows_per_stripe, 1);
  const StripeJob job{cut_batch_bands, &sb, nullptr};
  const int used = pool ? dispatch_stamp_rows(0, rows - 1, job) : run_stamp_rows_on_calling_thread(0, 0, job);
  if (used != sb.workers || count_failed_stripes(used) != 0) {
    restore_covered_cells(sb);
    previous_stamp = sb.before;
    return kStampStripeFailed;
  }
  cut_thread_tables.batched_steps += static_cast<int64_t>(sb.steps.size());
  // After a failed cut and its retry the last stamp is the last step's again.
  if (!sb.steps.empty()) previous_stamp = sb.steps.back().after;
  return kStampDone;
}

}  // namespace

int cut_step_batch(int allow_pool) {
  StepBatchState& sb = step_batch;
  lay_out_batch(sb, allow_pool);
  return cut_laid_out_batch(sb);
}

void cut_batch_step_alone(int32_t k) {
  StepBatchState& sb = step_batch;
  BatchStep& st = sb.steps[static_cast<std::size_t>(k)];
  if (!st.has_rows) return;
  // The step's first slot and row sums take its whole footprint.
  st.alone = 1;
  const FootprintRange& fr = st.job.range;
  StampSlot& slot = sb.slots[static_cast<std::size_t>(st.slot_base)];
  begin_stamp_slots_of(&slot, 1);
  stamp_job_rows(st.job, fr.first_row, fr.last_row,
                 RowResults{slot, sb.volume.data() + st.row_base, sb.moment.data() + st.row_base, fr.first_row});
  previous_stamp = st.after;
}

int batch_step_has_marks(int32_t k) {
  const StepBatchState& sb = step_batch;
  const BatchStep& st = sb.steps[static_cast<std::size_t>(k)];
  const int32_t bands = st.alone ? std::min<int32_t>(st.bands, 1) : st.bands;
  for (int32_t b = 0; b < bands; ++b)
    if (!sb.slots[static_cast<std::size_t>(st.slot_base + b)].marks.empty()) return 1;
  return 0;
}

void take_batch_step_results(int32_t k) {
  StepBatchState& sb = step_batch;
  const BatchStep& st = sb.steps[static_cast<std::size_t>(k)];
  reset_stamp_results(kRunCutAndShow, 0);
  if (!st.has_rows) return;
  stamp_job = st.job;
  const FootprintRange& fr = st.job.range;
  if (st.alone) {
    finish_stamp_slots_of(sb.slots.data() + st.slot_base, 1, sb.volume.data() + st.row_base,
                          sb.moment.data() + st.row_base, fr.last_row - fr.first_row + 1);
    return;
  }
  if (sb.workers > 1) {
    // The thin bands' row sums in row order.
    for (int32_t j = fr.first_row; j <= fr.last_row; ++j) {
      const int32_t b = sb.row_band[static_cast<std::size_t>(j - sb.band_start[0])];
      const int32_t band_first = sb.band_start[static_cast<std::size_t>(b)];
      if (sb.band_start[static_cast<std::size_t>(b) + 1] - band_first > kBandRows) continue;
      const StampSlot& slot = sb.slots[static_cast<std::size_t>(st.slot_base + b - st.first_band)];
      sb.volume[static_cast<std::size_t>(st.row_base + j - fr.first_row)] = slot.band_volume[j - band_first];
      sb.moment[static_cast<std::size_t>(st.row_base + j - fr.first_row)] = slot.band_moment[j - band_first];
    }
  }
  finish_stamp_slots_of(sb.slots.data() + st.slot_base, st.bands, sb.volume.data() + st.row_base,
                        sb.moment.data() + st.row_base, fr.last_row - fr.first_row + 1);
}

void rewind_step_batch(int32_t k) {
  StepBatchState& sb = step_batch;
  restore_covered_cells(sb);
  // The steps up to k once more, in order on this thread, their results
  // thrown away: they were taken already.
  for (int32_t s = 0; s <= k; ++s) {
    const BatchStep& st = sb.steps[static_cast<std::size_t>(s)];
    if (!st.has_rows) continue;
    const FootprintRange& fr = st.job.range;
    const std::size_t rows = static_cast<std::size_t>(fr.last_row - fr.first_row + 1);
    if (sb.scratch_volume.size() < rows) {
      sb.scratch_volume.resize(rows);
      sb.scratch_moment.resize(rows);
    }
    begin_stamp_slots_of(&sb.scratch, 1);
    stamp_job_rows(st.job, fr.first_row, fr.last_row,
                   RowResults{sb.scratch, sb.scratch_volume.data(), sb.scratch_moment.data(), fr.first_row});
  }
  previous_stamp = sb.steps[static_cast<std::size_t>(k)].after;
}
