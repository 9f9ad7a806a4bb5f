// The batch of swept motions: the cases kept while collecting, the bands
// of rows the pool cuts them in, and each motion's cut flag merged from
// its bands.
//
// Invariants: every band applies the cases in motion order to its own
// rows only (a case along X or oblique takes the band's rows of its lines,
// a case along Y walks its columns within the band's rows), so every point
// sees the cases in the order of the motions; a band records how many
// cases it has applied, and a band the pool left short is finished on the
// calling thread from there (a case applied again lowers nothing more).
#include <algorithm>
#include <cmath>
#include <new>
#include <utility>

#include "core/ini_settings.h"
#include "cutting/current_tool.h"
#include "cutting/cut_threads.h"
#include "cutting/stamp_internal.h"
#include "cutting/sweep.h"
#include "cutting/sweep_internal.h"

SweepBatch sweep_batch;
SweepBatch sweep_flight_batch;

namespace {

// The rows a case may touch and its estimated points per row, for an even
// split of the work: only the balance depends on them, every band taking
// every case.
void estimate_case_rows(const SweepJob& job, int32_t& r0, int32_t& r1, int64_t& per_row) {
  const double p = job.pitch;
  if (!job.walks_columns) {
    r0 = job.lines_first;
    r1 = job.lines_last;
    double width = std::fabs(job.E.x - job.S.x) + 2 * std::max(job.reach, current_tool.cutting_radius);
    if (job.box_max_x > job.box_min_x) width = job.box_max_x - job.box_min_x;
    per_row = 1 + static_cast<int64_t>(std::min(width / p, 1e9));
    return;
  }
  const double reach = std::max(job.reach, current_tool.cutting_radius);
  r0 = ceil_index(std::min(job.S.y, job.E.y) - reach, p);
  r1 = floor_index(std::max(job.S.y, job.E.y) + reach, p);
  per_row = 1 + std::max(0, job.lines_last - job.lines_first);
}

// Prefix sums of the estimated work of rows 0 .. last_row.
void estimate_row_work(SweepBatch& b, int32_t last_row) {
  const auto rows = static_cast<std::size_t>(last_row) + 1;
  b.row_work.assign(rows + 1, 0);
  for (const SweepJob& job : b.jobs) {
    int32_t r0, r1;
    int64_t per_row;
    estimate_case_rows(job, r0, r1, per_row);
    if (!clip_index_range(r0, r1, last_row)) continue;
    b.row_work[static_cast<std::size_t>(r0)] += per_row;
    b.row_work[static_cast<std::size_t>(r1) + 1] -= per_row;
  }
  // Per-row work from the differences, then its prefix sums.
  int64_t row = 0, sum = 0;
  for (std::size_t r = 0; r < rows; ++r) {
    row += b.row_work[r];
    b.row_work[r] = sum;
    sum += row;
  }
  b.row_work[rows] = sum;
}

// Applies the cases band.done .. to the rows first .. last of a band.
void apply_cases_to_band(const SweepBatch& b, SweepBand& band, SweepSlot& s, int32_t first, int32_t last) {
  const std::vector<SweepJob>& jobs = b.jobs;
  s.row_lo = first;
  s.row_hi = last;
  for (auto c = static_cast<std::size_t>(band.done); c < jobs.size(); ++c) {
    const SweepJob& job = jobs[c];
    s.cut = 0;
    if (job.walks_columns) job.lines(job, s, job.lines_first, job.lines_last);
    else job.lines(job, s, std::max(first, job.lines_first), std::min(last, job.lines_last));
    band.cut[c] = static_cast<uint8_t>(s.cut);
    band.done = static_cast<int32_t>(c) + 1;
  }
}

void cut_band_of_batch(StripeRecord& stripe, void* context) {
  SweepBatch& b = *static_cast<SweepBatch*>(context);
  const auto k = static_cast<std::size_t>(stripe.index);
  SweepBand& band = b.bands[k];
  band.first_row = stripe.first_row;
  band.last_row = stripe.last_row;
  apply_stripe_fault(stripe);
  apply_cases_to_band(b, band, b.slots[k], stripe.first_row, stripe.last_row);
}

// A launched band: its rows were set before the launch (the pool gives the
// stripe its index as its row).
void cut_launched_band(StripeRecord& stripe, void* context) {
  SweepBatch& b = *static_cast<SweepBatch*>(context);
  const auto k = static_cast<std::size_t>(stripe.index);
  SweepBand& band = b.bands[k];
  apply_stripe_fault(stripe);
  apply_cases_to_band(b, band, b.slots[k], band.first_row, band.last_row);
}

// Bands and slots for n stripes, reset. 0 when they cannot be had.
int begin_batch_bands(SweepBatch& b, int n) {
  try {
    if (b.bands.size() < static_cast<std::size_t>(n)) b.bands.resize(static_cast<std::size_t>(n));
    if (b.slots.size() < static_cast<std::size_t>(n)) b.slots.resize(static_cast<std::size_t>(n));
    for (SweepBand& band : b.bands) {
      band.cut.assign(b.jobs.size(), 0);
      band.done = 0;
      band.first_row = 0;
      band.last_row = -1;
    }
  } catch (const std::bad_alloc&) {
    return 0;
  }
  for (SweepSlot& s : b.slots) s = SweepSlot{};
  return 1;
}

// The bands the pool left short, finished on the calling thread. 0 when
// one could not be.
int finish_short_bands(SweepBatch& b, int n) {
  const auto cases = static_cast<int32_t>(b.jobs.size());
  for (int k = 0; k < n; ++k) {
    SweepBand& band = b.bands[static_cast<std::size_t>(k)];
    if (band.done >= cases) continue;
    try {
      apply_cases_to_band(b, band, b.slots[static_cast<std::size_t>(k)], band.first_row, band.last_row);
    } catch (const std::bad_alloc&) {
      return 0;
    }
  }
  return 1;
}

// The short bands finished and each motion's cut flag merged from its
// bands. A SweepResult.
int finish_batch_bands(SweepBatch& b, int n) {
  if (!finish_short_bands(b, n)) return kSweepDeclined;
  for (std::size_t m = 0; m < b.case_of_motion.size(); ++m) {
    const int32_t c = b.case_of_motion[m];
    if (c < 0) continue;
    for (int k = 0; k < n; ++k) b.motion_cut[m] |= b.bands[static_cast<std::size_t>(k)].cut[static_cast<std::size_t>(c)];
  }
  if (std::find(b.motion_cut.begin(), b.motion_cut.end(), uint8_t{1}) != b.motion_cut.end())
    work_grid.work_state = kWorkCut;
  return kSweepTreated;
}

}  // namespace

void note_sweep_batch_motion() { sweep_batch.case_of_motion.push_back(-1); }

int keep_sweep_case() {
  SweepBatch& batch = sweep_batch;
  batch.case_of_motion.back() = static_cast<int32_t>(batch.jobs.size());
  batch.jobs.push_back(sweep_job);
  return kSweepTreated;
}

void drop_last_sweep_batch_motion() {
  SweepBatch& batch = sweep_batch;
  if (batch.case_of_motion.empty()) return;
  if (batch.case_of_motion.back() >= 0) batch.jobs.pop_back();
  batch.case_of_motion.pop_back();
}

void begin_sweep_batch() {
  clear_sweep_batch();
  sweep_batch.collecting = 1;
}

int sweep_batch_collecting() { return sweep_batch.collecting; }

int32_t sweep_batch_motion_count() { return static_cast<int32_t>(sweep_batch.case_of_motion.size()); }

int cut_sweep_batch() {
  SweepBatch& batch = sweep_batch;
  batch.collecting = 0;
  batch.motion_cut.assign(batch.case_of_motion.size(), 0);
  if (batch.jobs.empty()) return kSweepTreated;
  const int32_t last_row = batch.jobs.front().last_row;
  const CutThreadTables& ctt = cut_thread_tables;
  bool pool = ctt.running != 0 && ctt.stripe_count > 1;
  if (pool) estimate_row_work(batch, last_row);
  // A batch closed early by a motion it could not take is mostly a few
  // motions: too little work to wake the sleeping workers for.
  if (pool && batch.row_work.back() < ctt.min_pool_sweep_work) pool = false;
  const int slots = pool ? stripe_result_slots() : 1;
  if (!begin_batch_bands(batch, slots)) return kSweepDeclined;
  int n = 1;
  if (pool) {
    // The next job comes once the run has collected another batch: the
    // workers sleep meanwhile rather than yield their time slices.
    n = dispatch_stamp_rows(0, last_row, StripeJob{cut_band_of_batch, &batch, batch.row_work.data(), 1});
  } else {
    batch.bands[0].first_row = 0;
    batch.bands[0].last_row = last_row;
  }
  const int r = finish_batch_bands(batch, n);
  batch.batched_motions += static_cast<int64_t>(batch.case_of_motion.size());
  if (n > 1) ++batch.split_batches;
  return r;
}

int launch_sweep_batch() {
  SweepBatch& batch = sweep_batch;
  if (sweep_flight_batch.launched) return 0;
  const CutThreadTables& ctt = cut_thread_tables;
  const int32_t n = ctt.stripe_count;
  if (ctt.running == 0 || n < 2 || batch.jobs.empty()) return 0;
  const int32_t last_row = batch.jobs.front().last_row;
  if (!begin_batch_bands(batch, n)) return 0;
  estimate_row_work(batch, last_row);
  for (int32_t k = 0; k < n; ++k) {
    SweepBand& band = batch.bands[static_cast<std::size_t>(k)];
    band.first_row = k == 0 ? 0 : batch.bands[static_cast<std::size_t>(k) - 1].last_row + 1;
    band.last_row = stripe_last_row_by_work(0, last_row, n, k, batch.row_work.data());
  }
  batch.collecting = 0;
  std::swap(batch, sweep_flight_batch);
  SweepBatch& flight = sweep_flight_batch;
  // The tallies stay with the record the run reads.
  std::swap(batch.batched_motions, flight.batched_motions);
  std::swap(batch.split_batches, flight.split_batches);
  std::swap(batch.launched_batches, flight.launched_batches);
  clear_sweep_batch();
  batch.collecting = 1;
  flight.launched = start_stamp_rows(n, StripeJob{cut_launched_band, &flight, nullptr, 1});
  if (flight.launched == 0) {
    // Not started after all: cut where it stands.
    flight.launched = -1;
  }
  return 1;
}

int sweep_batch_launched() { return sweep_flight_batch.launched != 0; }

int finish_launched_sweep_batch() {
  SweepBatch& flight = sweep_flight_batch;
  if (flight.launched == 0) return kSweepTreated;
  const int n = flight.launched > 0 ? flight.launched : 1;
  if (flight.launched > 0) {
    join_stamp_rows(flight.launched);
  } else {
    flight.bands[0].first_row = 0;
    flight.bands[0].last_row = flight.jobs.front().last_row;
    for (std::size_t k = 1; k < flight.bands.size(); ++k) flight.bands[k].last_row = flight.bands[k].first_row - 1;
  }
  flight.launched = 0;
  flight.motion_cut.assign(flight.case_of_motion.size(), 0);
  const int r = finish_batch_bands(flight, n);
  sweep_batch.batched_motions += static_cast<int64_t>(flight.case_of_motion.size());
  ++sweep_batch.launched_batches;
  if (n > 1) ++sweep_batch.split_batches;
  return r;
}

int sweep_flight_motion_cut(int32_t m) {
  const SweepBatch& flight = sweep_flight_batch;
  if (m < 0 || static_cast<std::size_t>(m) >= flight.motion_cut.size()) return 0;
  return flight.motion_cut[static_cast<std::size_t>(m)];
}

int sweep_batch_motion_cut(int32_t m) {
  const SweepBatch& batch = sweep_batch;
  if (m < 0 || static_cast<std::size_t>(m) >= batch.motion_cut.size()) return 0;
  return batch.motion_cut[static_cast<std::size_t>(m)];
}

void clear_sweep_batch() {
  SweepBatch& batch = sweep_batch;
  batch.collecting = 0;
  batch.jobs.clear();
  batch.case_of_motion.clear();
  batch.motion_cut.clear();
}
