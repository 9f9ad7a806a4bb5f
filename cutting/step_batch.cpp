// The batch of steps (see step_batch.h): the per-step jobs, the bands of
// rows the workers own, each worker's copy of its covered cells and its
// results in step order, and the step by step merge.
#include "cutting/step_batch.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

#include "core/ini_settings.h"
#include "core/state.h"
#include "cutting/cut_threads.h"
#include "cutting/stamp.h"
#include "cutting/stamp_internal.h"

namespace {

// The bands: from the batch's first row on, bands of band_rows rows are
// dealt out to the workers in turn, so that a footprint's rows fall to
// every worker and each worker keeps its rows in its cache from step to
// step. One worker takes every row as one band.
constexpr int32_t kWholeFootprint = 1 << 30;
// A batch of fewer steps is cut on the calling thread: waking the pool and
// joining it cost more than a few small stamps (unless the tests turned
// the pool's shortcuts off).
constexpr int32_t kMinPoolBatchSteps = 48;
constexpr int32_t kNoBand = std::numeric_limits<int32_t>::max();

// What the merge made of a step's records: its stamp's results but for
// the rare slots, which the take folds in band order.
struct StepOutcome {
  int32_t cut = 0;
  int32_t cls = -1;
  int32_t marks = 0;       // a rare slot of it set 3 x 3 marks
  double volume = 0, moment = 0;
  int32_t rare_worker = 0;  // its rare slots: rare_count of that worker's merged list from rare_at
  int32_t rare_count = 0;
  std::size_t rare_at = 0;
};

struct BatchStep {
  // Taken by the stepping, in step order.
  StampInputs inputs;
  double dx = 0, dy = 0;
  int32_t direction = 0;   // after follow_previous_stamp
  PreviousStamp after;     // the last stamp once this step was added
  // Prepared by the workers.
  StampJob job;
  int32_t has_rows = 0;    // the stamp has footprint rows to cut
  // Merged by the workers.
  StepOutcome outcome;
  int32_t alone = 0;       // cut by itself on the calling thread (after a rewind)
};

// What one worker's bands of one step left, one record per step that
// reaches a band of the worker, in step order. Only the class's first
// band, the flags and the rows' sums are kept of a band whose slot holds
// nothing else; a slot that holds more is kept whole in the worker's rare
// slots.
struct BandRecord {
  int32_t step = 0;
  int32_t class_band = kNoBand;  // the first of its bands that cut a point with a class
  int32_t class_first = -1;      // that band's first class
  uint8_t cut = 0, ends_up = 0, ends_down = 0;
  int32_t rare = 0;              // its slots kept whole, in band order, from rare_at on
  std::size_t rare_at = 0;
  int64_t sums_at = 0;           // its rows' sums, band by band in row order, from here on
};

struct RareSlot {
  int32_t step = 0;
  int32_t band = 0;
  StampSlot slot;
};

// A row of the copy of the covered cells: columns lo .. hi from `at` on.
struct CoveredRow {
  int32_t row = 0, lo = 0, hi = -1;
  int64_t at = 0;
};

// One worker's share of a batch, written by that worker only while the
// pool runs, read by the others and the calling thread after the phase
// that wrote it. On lines of its own, so that the workers' stores do not
// share them.
struct alignas(64) BatchWorker {
  // Its steps' footprints (the prepare phase).
  int32_t first_row = 0, last_row = -1, tallest = 1;
  // Its bands (the cut phase).
  std::vector<BandRecord> records;
  std::vector<double> volume, moment;  // the rows' sums when the stamps keep a volume
  std::vector<double> unread;          // where the walk's row sums go when none is kept
  std::vector<RareSlot> rare;
  std::vector<int32_t> lo, hi;         // per row of the batch: the columns its footprints cover
  std::vector<CoveredRow> covered;
  std::vector<float> heights;
  std::vector<uint8_t> attributes;
  std::vector<int32_t> line_tags;
  StampSlot slot;
  int32_t copied = 0;  // the covered cells of its rows are kept
  // Its steps' rare slots in band order (the merge phase).
  std::vector<const RareSlot*> merged_rare;
  std::vector<std::size_t> next;  // per worker: the merge's place in its records
  std::vector<int64_t> sums_next;  // per worker: the merge's place in its sums
};

enum BatchPhase : int32_t { kPhasePrepare = 0, kPhaseCut = 1, kPhaseMerge = 2 };

struct StepBatchState {
  std::vector<BatchStep> steps;  // steps[0 .. count-1] are the batch's; the rest are kept for reuse
  int32_t count = 0;
  std::vector<BatchWorker> workers_out;
  int32_t workers = 1;
  int32_t phase = kPhasePrepare;
  int32_t band_rows = kWholeFootprint;
  int32_t first_row = 0, last_row = -1;  // the rows the batch's footprints span
  StampJob grid;         // the grid context every step's job starts from
  PreviousStamp before;  // the last stamp before the batch
  // A step cut alone, and the rewind's re-cuts.
  StampSlot scratch;
  std::vector<double> scratch_volume, scratch_moment;
};
StepBatchState step_batch;

int32_t band_first_row(const StepBatchState& sb, int32_t b) {
  return sb.workers > 1 ? sb.first_row + b * sb.band_rows : 0;
}
int32_t band_last_row(const StepBatchState& sb, int32_t b) {
  return sb.workers > 1 ? sb.first_row + (b + 1) * sb.band_rows - 1 : kWholeFootprint;
}
int32_t band_of_row(const StepBatchState& sb, int32_t row) {
  return sb.workers > 1 ? (row - sb.first_row) / sb.band_rows : 0;
}
// The first band of worker w from band b on.
int32_t own_band_from(int32_t b, int32_t w, int32_t k) { return b + ((w - b) % k + k) % k; }
// The workers that hold bands of a step whose bands are b0 .. b1, taken
// from b0 on.
int32_t workers_of_bands(const StepBatchState& sb, int32_t b0, int32_t b1) { return std::min(b1 - b0 + 1, sb.workers); }

// Worker w's share of the steps when they are split in runs.
int32_t first_step_of(const StepBatchState& sb, int32_t w) {
  return static_cast<int32_t>(static_cast<int64_t>(sb.count) * w / sb.workers);
}

// A band's slot starts from nothing: every length and the screen box are
// folded as maxima and bounds, so a slot that met nothing leaves the run's
// as they are, and one that did raises them as its own stamp would.
void reset_band_slot(StampSlot& s) {
  s.result = StampResult{};
  s.class_first = -1;
  s.ends_up = s.ends_down = 0;
  s.touched = 0;
  s.nearest_radius = kNoNearestContact;
  s.nearest_height = 0;
  s.farthest_radius = 0;
  s.farthest_height = 0;
  s.lengths = RequiredToolLengths{};
  s.box = DirtyRectangle{};
  s.mark_some = 0;
  s.marks.clear();
}

bool no_lengths(const RequiredToolLengths& a) {
  const RequiredToolLengths z;
  return a.protrusion == z.protrusion && a.neck_length == z.neck_length && a.taper_length == z.taper_length &&
         a.taper_slope == z.taper_slope && a.flute_height == z.flute_height && a.tip_width == z.tip_width &&
         a.centre_height == z.centre_height;
}

// A slot that only cut points (its flags and class) adds nothing else to
// the merge.
bool slot_is_plain(const StampSlot& s) {
  const StampResult& r = s.result;
  return (r.chip_violation | r.height_violation | r.taper_contact | r.holder_contact | r.attachment_contact |
          r.watched_hit | s.touched | s.mark_some) == 0 &&
         r.clearance_state == kClearanceNone && s.marks.empty() && s.box == DirtyRectangle{} &&
         no_lengths(s.lengths);
}

// The prepare phase: the jobs of worker w's run of steps, and the rows
// their footprints span.
void prepare_worker_steps(StepBatchState& sb, BatchWorker& bw, int32_t w) {
  bw.first_row = sb.grid.ny;
  bw.last_row = -1;
  bw.tallest = 1;
  const int32_t end = first_step_of(sb, w + 1);
  for (int32_t i = first_step_of(sb, w); i < end; ++i) {
    BatchStep& st = sb.steps[static_cast<std::size_t>(i)];
    st.job = sb.grid;
    st.has_rows = prepare_profile_job(st.inputs, kRunCutAndShow, st.direction, st.direction, st.dx, st.dy, st.job);
    if (!st.has_rows) continue;
    const FootprintRange& fr = st.job.range;
    bw.first_row = std::min(bw.first_row, fr.first_row);
    bw.last_row = std::max(bw.last_row, fr.last_row);
    bw.tallest = std::max(bw.tallest, fr.last_row - fr.first_row + 1);
  }
}

// The covered cells of worker w's rows, kept before it cuts them.
void keep_worker_cells(const StepBatchState& sb, BatchWorker& bw, int32_t w) {
  const StampJob& g = sb.grid;
  const int32_t k = sb.workers;
  const std::size_t span = static_cast<std::size_t>(sb.last_row - sb.first_row + 1);
  bw.lo.assign(span, g.nx);
  bw.hi.assign(span, -1);
  for (int32_t i = 0; i < sb.count; ++i) {
    const BatchStep& st = sb.steps[static_cast<std::size_t>(i)];
    if (!st.has_rows) continue;
    const FootprintRange& fr = st.job.range;
    const int32_t last_band = band_of_row(sb, fr.last_row);
    for (int32_t b = own_band_from(band_of_row(sb, fr.first_row), w, k); b <= last_band; b += k) {
      const int32_t first = std::max(band_first_row(sb, b), fr.first_row);
      const int32_t last = std::min(band_last_row(sb, b), fr.last_row);
      for (int32_t j = first; j <= last; ++j) {
        const std::size_t r = static_cast<std::size_t>(j - sb.first_row);
        bw.lo[r] = std::min(bw.lo[r], fr.first_column);
        bw.hi[r] = std::max(bw.hi[r], fr.last_column);
      }
    }
  }
  int64_t cells = 0;
  for (std::size_t r = 0; r < span; ++r) {
    if (bw.hi[r] < bw.lo[r]) continue;
    bw.covered.push_back(CoveredRow{sb.first_row + static_cast<int32_t>(r), bw.lo[r], bw.hi[r], cells});
    cells += bw.hi[r] - bw.lo[r] + 1;
  }
  bw.heights.resize(static_cast<std::size_t>(cells));
  bw.attributes.resize(static_cast<std::size_t>(cells));
  if (g.line_tags != nullptr) bw.line_tags.resize(static_cast<std::size_t>(cells));
  for (const CoveredRow& c : bw.covered) {
    const int64_t at = static_cast<int64_t>(c.row) * g.nx + c.lo;
    const std::size_t n = static_cast<std::size_t>(c.hi - c.lo + 1);
    const std::size_t o = static_cast<std::size_t>(c.at);
    std::memcpy(bw.heights.data() + o, g.heights + at, n * sizeof(float));
    std::memcpy(bw.attributes.data() + o, g.attributes + at, n);
    if (g.line_tags != nullptr) std::memcpy(bw.line_tags.data() + o, g.line_tags + at, n * sizeof(int32_t));
  }
  bw.copied = 1;
}

void restore_covered_cells(const StepBatchState& sb) {
  const StampJob& g = sb.grid;
  for (int32_t w = 0; w < sb.workers; ++w) {
    const BatchWorker& bw = sb.workers_out[static_cast<std::size_t>(w)];
    if (!bw.copied) continue;
    for (const CoveredRow& c : bw.covered) {
      const int64_t at = static_cast<int64_t>(c.row) * g.nx + c.lo;
      const std::size_t n = static_cast<std::size_t>(c.hi - c.lo + 1);
      const std::size_t o = static_cast<std::size_t>(c.at);
      std::memcpy(g.heights + at, bw.heights.data() + o, n * sizeof(float));
      std::memcpy(g.attributes + at, bw.attributes.data() + o, n);
      if (g.line_tags != nullptr) std::memcpy(g.line_tags + at, bw.line_tags.data() + o, n * sizeof(int32_t));
    }
  }
}

// The rows of one band of step `index` into the worker's slot, and what
// they left into its record.
void cut_band_of_step(const StepBatchState& sb, BatchWorker& bw, int32_t index, int32_t b, BandRecord& rec) {
  const BatchStep& st = sb.steps[static_cast<std::size_t>(index)];
  const FootprintRange& fr = st.job.range;
  const int32_t first = std::max(band_first_row(sb, b), fr.first_row);
  const int32_t last = std::min(band_last_row(sb, b), fr.last_row);
  const std::size_t rows = static_cast<std::size_t>(last - first + 1);
  double* volume;
  double* moment;
  if (st.job.want_volume) {
    const std::size_t at = bw.volume.size();
    bw.volume.resize(at + rows);
    bw.moment.resize(at + rows);
    volume = bw.volume.data() + at;
    moment = bw.moment.data() + at;
  } else {
    if (bw.unread.size() < 2 * rows) bw.unread.resize(2 * rows);
    volume = bw.unread.data();
    moment = bw.unread.data() + rows;
  }
  StampSlot& s = bw.slot;
  reset_band_slot(s);
  stamp_job_rows(st.job, first, last, RowResults{s, volume, moment, first});
  rec.cut |= static_cast<uint8_t>(s.result.cut);
  rec.ends_up |= static_cast<uint8_t>(s.ends_up);
  rec.ends_down |= static_cast<uint8_t>(s.ends_down);
  if (rec.class_band == kNoBand && s.class_first >= 0) {
    rec.class_band = b;
    rec.class_first = s.class_first;
  }
  if (slot_is_plain(s)) return;
  if (rec.rare == 0) rec.rare_at = bw.rare.size();
  bw.rare.push_back(RareSlot{index, b, s});
  ++rec.rare;
}

// The cut phase: worker w keeps the cells of its rows, then cuts its bands
// w, w + K, w + 2K, ... of every step, in step order.
void cut_worker_bands(StepBatchState& sb, BatchWorker& bw, int32_t w) {
  const int32_t k = sb.workers;
  keep_worker_cells(sb, bw, w);
  for (int32_t index = 0; index < sb.count; ++index) {
    const BatchStep& st = sb.steps[static_cast<std::size_t>(index)];
    if (!st.has_rows) continue;
    const int32_t last_band = band_of_row(sb, st.job.range.last_row);
    int32_t b = own_band_from(band_of_row(sb, st.job.range.first_row), w, k);
    if (b > last_band) continue;
    BandRecord rec;
    rec.step = index;
    rec.sums_at = static_cast<int64_t>(bw.volume.size());
    for (; b <= last_band; b += k) cut_band_of_step(sb, bw, index, b, rec);
    bw.records.push_back(rec);
  }
}

// Step `index` from its workers' records: the flags, the class of its first
// band that has one, its rare slots in band order, its rows' sums in row
// order.
void merge_step(StepBatchState& sb, BatchWorker& mw, int32_t merger, int32_t index) {
  BatchStep& st = sb.steps[static_cast<std::size_t>(index)];
  StepOutcome& o = st.outcome;
  o = StepOutcome{};
  const int32_t k = sb.workers;
  const FootprintRange& fr = st.job.range;
  const int32_t b0 = band_of_row(sb, fr.first_row), b1 = band_of_row(sb, fr.last_row);
  int32_t class_band = kNoBand;
  int first = -1, ends_up = 0, ends_down = 0;
  o.rare_worker = merger;
  o.rare_at = mw.merged_rare.size();
  for (int32_t b = b0; b < b0 + workers_of_bands(sb, b0, b1); ++b) {
    const int32_t w = b % k;
    const BatchWorker& bw = sb.workers_out[static_cast<std::size_t>(w)];
    const BandRecord& rec = bw.records[mw.next[static_cast<std::size_t>(w)]++];
    o.cut |= rec.cut;
    ends_up |= rec.ends_up;
    ends_down |= rec.ends_down;
    if (rec.class_band < class_band) {
      class_band = rec.class_band;
      first = rec.class_first;
    }
    for (int32_t r = 0; r < rec.rare; ++r) {
      const RareSlot& rs = bw.rare[rec.rare_at + static_cast<std::size_t>(r)];
      if (!rs.slot.marks.empty()) o.marks = 1;
      mw.merged_rare.push_back(&rs);
    }
    mw.sums_next[static_cast<std::size_t>(w)] = rec.sums_at;
  }
  o.cls = fold_stamp_class(-1, first, ends_up, ends_down);
  o.rare_count = static_cast<int32_t>(mw.merged_rare.size() - o.rare_at);
  std::sort(mw.merged_rare.begin() + static_cast<std::ptrdiff_t>(o.rare_at), mw.merged_rare.end(),
            [](const RareSlot* a, const RareSlot* b) { return a->band < b->band; });
  if (!st.job.want_volume) return;
  double v = 0, m = 0;
  for (int32_t b = b0; b <= b1; ++b) {
    const int32_t w = b % k;
    const BatchWorker& bw = sb.workers_out[static_cast<std::size_t>(w)];
    int64_t& at = mw.sums_next[static_cast<std::size_t>(w)];
    const int32_t rows =
        std::min(band_last_row(sb, b), fr.last_row) - std::max(band_first_row(sb, b), fr.first_row) + 1;
    for (int32_t j = 0; j < rows; ++j, ++at) {
      v += bw.volume[static_cast<std::size_t>(at)];
      m += bw.moment[static_cast<std::size_t>(at)];
    }
  }
  o.volume = v;
  o.moment = m;
}

// The merge phase: worker w merges its run of steps, starting in each
// worker's records at the first record of its first step.
void merge_worker_steps(StepBatchState& sb, BatchWorker& mw, int32_t w) {
  const int32_t k = sb.workers;
  const int32_t begin = first_step_of(sb, w), end = first_step_of(sb, w + 1);
  mw.next.assign(static_cast<std::size_t>(k), 0);
  mw.sums_next.assign(static_cast<std::size_t>(k), 0);
  for (int32_t v = 0; v < k; ++v) {
    const std::vector<BandRecord>& r = sb.workers_out[static_cast<std::size_t>(v)].records;
    const auto at = std::lower_bound(r.begin(), r.end(), begin,
                                     [](const BandRecord& a, int32_t step) { return a.step < step; });
    mw.next[static_cast<std::size_t>(v)] = static_cast<std::size_t>(at - r.begin());
  }
  for (int32_t i = begin; i < end; ++i)
    if (sb.steps[static_cast<std::size_t>(i)].has_rows) merge_step(sb, mw, w, i);
}

// The pool's job: the phase now run, on worker `stripe.index`'s share.
void run_batch_phase(StripeRecord& stripe, void* context) {
  apply_stripe_fault(stripe);
  StepBatchState& sb = *static_cast<StepBatchState*>(context);
  const int32_t w = stripe.index;
  if (w >= sb.workers) return;
  BatchWorker& bw = sb.workers_out[static_cast<std::size_t>(w)];
  if (sb.phase == kPhasePrepare) prepare_worker_steps(sb, bw, w);
  else if (sb.phase == kPhaseCut) cut_worker_bands(sb, bw, w);
  else merge_worker_steps(sb, bw, w);
}

void clear_worker_outputs(StepBatchState& sb) {
  for (BatchWorker& bw : sb.workers_out) {
    bw.records.clear();
    bw.volume.clear();
    bw.moment.clear();
    bw.rare.clear();
    bw.covered.clear();
    bw.merged_rare.clear();
    bw.copied = 0;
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
  sb.count = 0;
  sb.before = previous_stamp;
}

void add_batch_step(double dx, double dy, double dz) {
  StepBatchState& sb = step_batch;
  const StampInputs& in = stamp_inputs;
  int direction = stamp_direction_code(in.motion_type, in.plane, dx, dy, dz);
  direction = follow_previous_stamp(direction, dx, dy);
  // As the step's own stamp would leave them until its results are taken.
  reset_stamp_results(kRunCutAndShow, 0);
  if (static_cast<std::size_t>(sb.count) == sb.steps.size()) sb.steps.emplace_back();
  BatchStep& st = sb.steps[static_cast<std::size_t>(sb.count++)];
  st.inputs = in;
  st.dx = dx;
  st.dy = dy;
  st.direction = direction;
  st.after = previous_stamp;
  st.alone = 0;
}

int32_t batch_step_count() { return step_batch.count; }

namespace {

// Runs the phase on the pool (or the calling thread alone); false when a
// worker failed.
bool run_phase(StepBatchState& sb, int32_t phase) {
  sb.phase = phase;
  const CutThreadTables& t = cut_thread_tables;
  // One virtual row per worker's share: the split gives stripe w the index w.
  const int32_t rows = sb.workers * std::max(t.min_rows_per_stripe, 1);
  const StripeJob job{run_batch_phase, &sb, nullptr};
  const int used = sb.workers > 1 ? dispatch_stamp_rows(0, rows - 1, job) : run_stamp_rows_on_calling_thread(0, 0, job);
  return used == sb.workers && count_failed_stripes(used) == 0;
}

// The rows the prepared footprints span and the bands they are dealt in.
void lay_out_bands(StepBatchState& sb) {
  const bool shortcuts = cut_thread_tables.min_rows_per_stripe > 0;
  sb.first_row = sb.grid.ny;
  sb.last_row = -1;
  int32_t tallest = 1;
  for (int32_t w = 0; w < sb.workers; ++w) {
    const BatchWorker& bw = sb.workers_out[static_cast<std::size_t>(w)];
    sb.first_row = std::min(sb.first_row, bw.first_row);
    sb.last_row = std::max(sb.last_row, bw.last_row);
    tallest = std::max(tallest, bw.tallest);
  }
  // Thin enough that a footprint reaches every worker; one row each when
  // the tests turned the shortcuts off.
  sb.band_rows = sb.workers > 1 ? (shortcuts ? std::max(tallest / sb.workers, 1) : 1) : kWholeFootprint;
}

int cut_batch_phases(StepBatchState& sb, int allow_pool) {
  const CutThreadTables& t = cut_thread_tables;
  const int32_t n = t.stripe_count;
  const bool shortcuts = t.min_rows_per_stripe > 0;
  const bool pool = allow_pool && t.running != 0 && n >= 2 && t.stripes.size() == static_cast<std::size_t>(n) &&
                    (!shortcuts || sb.count >= kMinPoolBatchSteps);
  sb.workers = pool ? n : 1;
  sb.grid = stamp_job;
  try {
    if (sb.workers_out.size() < static_cast<std::size_t>(sb.workers))
      sb.workers_out.resize(static_cast<std::size_t>(sb.workers));
  } catch (const std::bad_alloc&) {
    return kStampStripeFailed;
  }
  clear_worker_outputs(sb);
  if (!run_phase(sb, kPhasePrepare)) return kStampStripeFailed;
  lay_out_bands(sb);
  if (sb.last_row < sb.first_row) return kStampDone;
  if (!run_phase(sb, kPhaseCut) || !run_phase(sb, kPhaseMerge)) {
    restore_covered_cells(sb);
    return kStampStripeFailed;
  }
  return kStampDone;
}

// Step st by itself on the calling thread into the scratch slot and sums.
void cut_step_into_scratch(StepBatchState& sb, const BatchStep& st) {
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

}  // namespace

int cut_step_batch(int allow_pool) {
  StepBatchState& sb = step_batch;
  const int r = cut_batch_phases(sb, allow_pool);
  if (r != kStampDone) {
    clear_worker_outputs(sb);
    previous_stamp = sb.before;
    return r;
  }
  cut_thread_tables.batched_steps += sb.count;
  // After a failed cut and its retry the last stamp is the last step's again.
  if (sb.count > 0) previous_stamp = sb.steps[static_cast<std::size_t>(sb.count - 1)].after;
  return kStampDone;
}

void cut_batch_step_alone(int32_t k) {
  StepBatchState& sb = step_batch;
  BatchStep& st = sb.steps[static_cast<std::size_t>(k)];
  if (!st.has_rows) return;
  st.alone = 1;
  cut_step_into_scratch(sb, st);
  previous_stamp = st.after;
}

int batch_step_has_marks(int32_t k) {
  const StepBatchState& sb = step_batch;
  const BatchStep& st = sb.steps[static_cast<std::size_t>(k)];
  if (!st.has_rows) return 0;
  if (st.alone) return sb.scratch.marks.empty() ? 0 : 1;
  return st.outcome.marks;
}

void take_batch_step_results(int32_t k) {
  StepBatchState& sb = step_batch;
  const BatchStep& st = sb.steps[static_cast<std::size_t>(k)];
  reset_stamp_results(kRunCutAndShow, 0);
  if (!st.has_rows) return;
  stamp_job = st.job;
  if (st.alone) {
    const FootprintRange& fr = st.job.range;
    finish_stamp_slots_of(&sb.scratch, 1, sb.scratch_volume.data(), sb.scratch_moment.data(),
                          fr.last_row - fr.first_row + 1);
    return;
  }
  const StepOutcome& o = st.outcome;
  StampFold f;
  f.cls = o.cls;
  stamp_result.cut = o.cut;
  const BatchWorker& mw = sb.workers_out[static_cast<std::size_t>(o.rare_worker)];
  for (int32_t r = 0; r < o.rare_count; ++r) fold_stamp_slot(f, mw.merged_rare[o.rare_at + static_cast<std::size_t>(r)]->slot, false);
  end_stamp_fold(f, &o.volume, &o.moment, 1);
}

void rewind_step_batch(int32_t k) {
  StepBatchState& sb = step_batch;
  restore_covered_cells(sb);
  // The steps up to k once more, in order on this thread, their results
  // thrown away: they were taken already.
  for (int32_t s = 0; s <= k; ++s) {
    const BatchStep& st = sb.steps[static_cast<std::size_t>(s)];
    if (st.has_rows) cut_step_into_scratch(sb, st);
  }
  previous_stamp = sb.steps[static_cast<std::size_t>(k)].after;
}
