// The batch of steps (see step_batch.h): the per-step inputs and jobs, the
// bands of rows the workers take one at a time, each band's copy of its
// covered cells and its results in step order, and the step by step merge.
#include "cutting/step_batch.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <thread>
#include <vector>

#include "core/ini_settings.h"
#include "core/state.h"
#include "cutting/cut_threads.h"
#include "cutting/stamp.h"
#include "cutting/stamp_internal.h"

namespace {

// The bands: the rows the batch's footprints span are cut into a few
// bands per worker, of about equal work (the footprint columns over their
// rows). A worker takes the next band left, the costliest first, and
// applies to it every step that reaches it, in step order, so the workers
// finish close together whatever a band really costs. One worker takes
// every row as one band.
constexpr int32_t kWholeFootprint = 1 << 30;
constexpr int32_t kBandsPerWorker = 3;
constexpr int32_t kBandsPerStep = 4;
// A batch of fewer steps is cut on the calling thread: waking the pool and
// joining it cost more than a few small stamps (unless the tests turned
// the pool's shortcuts off).
constexpr int32_t kMinPoolBatchSteps = 48;
constexpr int32_t kNoBand = std::numeric_limits<int32_t>::max();
// The steps a worker prepares or merges at a time.
constexpr int32_t kChunkSteps = 256;
// A footprint row's walk costs about this many columns besides its own.
constexpr int64_t kRowSetupColumns = 8;

// What the merge made of a step's records: its stamp's results but for
// the rare slots, which the take folds in band order.
struct StepOutcome {
  int32_t cut = 0;
  int32_t cls = -1;
  int32_t marks = 0;       // a rare slot of it set 3 x 3 marks
  int32_t clearance_touched = 0, clearance_near = 0;
  // Its contact extents folded in band order, as the slots' would fold
  // into the contact record one after another.
  int32_t touched = 0;
  double nearest_radius = std::numeric_limits<double>::infinity(), nearest_height = 0;
  double farthest_radius = -std::numeric_limits<double>::infinity(), farthest_height = 0;
  double volume = 0, moment = 0;
  int32_t rare_worker = 0;  // its rare slots: rare_count of that worker's merged list from rare_at
  int32_t rare_count = 0;
  std::size_t rare_at = 0;
};

// A step's own inputs, the rest being those of its motion
// (motion_inputs[motion]).
struct BatchStep {
  Vec3 control_point, previous_point;
  double step_x = 0, step_y = 0;
  int32_t motion = 0;
  double dx = 0, dy = 0;
  int32_t direction = 0;   // after follow_previous_stamp
  PreviousStamp after;     // the last stamp once this step was added
};

// Steps first_step .. first_step + count - 1 of the batch: steps
// first_index .. of a straight motion, each worked out where it is needed
// (step_inputs) as the stepping would have added it.
struct LineRun {
  BatchLine line;
  int32_t first_step = 0;
  int32_t count = 0;
  int32_t first_index = 1;
  int32_t motion = 0;      // its motion_inputs
  double dx = 0, dy = 0;   // each step's displacement
  int32_t direction = 0;   // stamp_direction_code of the motion
  double origin_x = 0, origin_y = 0;  // the work origin the step positions are taken from
  int32_t tool_number = 0, tool_kind = 0;
  double shift = 0;
  PreviousStamp before;    // the last stamp before its first step
};

// The footprint of a step, beside the others' for the bands' scans; first
// > last when it has none (the stamp has nothing to cut).
struct StepRows {
  int32_t first = 0, last = -1;
  int32_t first_column = 0, last_column = -1;
  int32_t want_volume = 0;  // the step's stamp keeps the rows' sums
  int32_t motion = 0;       // its motion_inputs
};

// What one band of one step left, one record per step that reaches the
// band, in step order. The flags, the first class, the clearance state,
// the contact extents (in the band's contacts, in step order, when it
// touched) and the rows' sums are kept of every slot; one that holds more
// is kept whole in the band's rare slots.
struct BandRecord {
  int32_t class_first = -1;
  uint8_t cut = 0, ends_up = 0, ends_down = 0, rare = 0;
  uint8_t clearance = kClearanceNone, touched = 0;
  int64_t sums_at = 0;  // its rows' sums in row order from here on
};

// A slot's contact extents.
struct BandContact {
  double nearest_radius = 0, nearest_height = 0, farthest_radius = 0, farthest_height = 0;
};

// A row of the copy of the covered cells: columns lo .. hi from `at` on.
struct CoveredRow {
  int32_t row = 0, lo = 0, hi = -1;
  int64_t at = 0;
};

// One band's share of a batch, written by the worker that took it while
// the pool cuts, read by the others and the calling thread after the cut.
// On lines of its own, so that the workers' stores do not share them.
struct alignas(64) BatchBand {
  std::vector<BandRecord> records;
  std::vector<double> volume, moment;  // the rows' sums when the stamps keep a volume
  std::vector<StampSlot> rare;         // the slots kept whole, in step order
  std::vector<BandContact> contacts;   // of the slots that touched, in step order
  std::vector<CoveredRow> covered;
  std::vector<float> heights;
  std::vector<uint8_t> attributes;
  std::vector<int32_t> line_tags;
  int32_t copied = 0;  // its covered cells are kept
  // Where each chunk of steps starts in records, rare and contacts, for
  // the merge.
  std::vector<std::size_t> run_record, run_rare, run_contact;
};

// Where a worker (or the take) stands in a batch's steps: the line run it
// looked at last and the inputs of the motion of the step it prepared
// last, which steps taken in order find again at once.
struct StepCursor {
  std::size_t run = 0;
  int32_t motion = -1;
  StampInputs in;
  BatchStep step;  // the step prepared last
  // The motion whose fields the worker's job holds (cut phase): a step of
  // it needs only its own fields set (apply_stamp_step_fields).
  int32_t job_motion = -1;
};

// One worker's own room, for every phase.
struct alignas(64) BatchWorker {
  StepCursor cursor;
  // The cut phase's slot, row sums nobody reads (no volume) and the
  // columns each row of a band is covered by.
  StampSlot slot;
  StampJob job;  // the batch's grid context and the own part of the step it cuts
  bool slot_plain = false;  // the slot holds what a plain band leaves: its reset is cheaper
  std::vector<double> unread;
  std::vector<int32_t> lo, hi;
  // Its chunks' rare slots in band order, and its places in the bands'
  // records and rare slots (the merge phase).
  std::vector<const StampSlot*> merged_rare;
  std::vector<std::size_t> next_record, next_rare, next_contact;
  int32_t marks = 0;  // a step it merged set 3 x 3 marks
};

// The rows a chunk of steps' footprints span.
struct ChunkRows {
  int32_t first = 0, last = -1;
};

// A step of a line run keeps no inputs: they are worked out again from the
// run wherever needed (step_inputs). The prepare phase keeps of each step
// only its footprint and its job's own fields, which the cut phase sets
// into a job of the step's motion (apply_stamp_step_fields): every line
// the prepare phase writes and the cut, the merge and the take read costs
// each of them a transfer between processors, dearer than the arithmetic.
struct StepBatchState {
  // steps[k] holds the inputs of step k when it was added by itself (not
  // in a line run); a line run's steps need none, and have them only below
  // a step added by itself after them. The entries past count are kept
  // for reuse.
  std::vector<BatchStep> steps;
  int32_t count = 0;
  std::vector<StepOutcome> outcomes;  // step by step, merged by the workers
  std::vector<StampStepFields> step_fields;  // step by step, the prepare phase's
  std::vector<uint8_t> alone;         // cut by itself on the calling thread (after a rewind)
  StepCursor take_cursor;             // the calling thread's
  // The stamp inputs of each motion the batch's steps belong to, but the
  // steps' own: kept once per motion rather than with every step.
  std::vector<StampInputs> motion_inputs;
  bool new_motion = true;
  std::vector<LineRun> line_runs;  // in step order
  std::vector<StepRows> step_rows;
  std::vector<BatchWorker> workers_out;
  std::vector<BatchBand> bands_out;
  std::vector<ChunkRows> chunk_rows;
  int32_t workers = 1;
  int32_t chunks = 0;
  int32_t bands = 1;
  int32_t first_row = 0, last_row = -1;  // the rows the batch's footprints span
  // Band b holds rows band_start[b] .. band_start[b + 1] - 1; row r lies in
  // band row_band[r - first_row]. With one worker one band holds every row.
  std::vector<int32_t> band_start, row_band;
  std::vector<int64_t> row_work;    // per row of the batch: the footprint columns that reach it
  std::vector<int64_t> band_work;
  std::vector<int32_t> band_first_step, band_last_step;  // the steps that reach each band lie between
  std::vector<int32_t> band_order;  // the costliest band first
  // The workers' counters, each on a line of its own: the workers read the
  // fields around them at every step. A chunk or band is taken by one
  // worker; the phases follow each other when the ones before are done:
  // the worker that prepares the last chunk lays the bands out. A worker
  // waiting for a phase to end sleeps on its counter after a short spin;
  // the unit that ends the phase wakes it.
  alignas(64) std::atomic<int32_t> next_prepare{0};
  alignas(64) std::atomic<int32_t> prepared{0};
  alignas(64) std::atomic<int32_t> laid_out{0};
  alignas(64) std::atomic<int32_t> next_band{0};
  alignas(64) std::atomic<int32_t> bands_done{0};
  alignas(64) std::atomic<int32_t> next_merge{0};
  alignas(64) std::atomic<int32_t> failed{0};  // a worker's unit of work threw
  alignas(64) StampJobGrid grid;  // the grid context of every step's job
  PreviousStamp before;  // the last stamp before the batch
  // A step cut alone, and the rewind's re-cuts.
  StampSlot scratch;
  std::vector<double> scratch_volume, scratch_moment;
  // The last step whose cut the grid holds (-1 none, nor after a failed
  // cut) and the step whose results were taken last (-1 none yet).
  int32_t grid_step = -1;
  int32_t taken_step = -1;
};
// Two batches: the one the stepping fills, and the one the pool cuts (or
// whose results are being taken).
StepBatchState step_batches[2];
int32_t filling_batch = 0;
int32_t taken_batch = 0;
int32_t launched_batch = -1;  // cut by the pool while the stepping goes on
int32_t launched_stripes = 0;
// The stamp's results were reset by a step added since the batch began or
// results were last taken.
bool results_reset = false;

// Cells of the grid put back as the taken step left them while a query
// reads them (hold_taken_step_cells): what the batch left there is kept
// here to go back after.
struct HeldCells {
  bool held = false;
  int32_t first_row = 0, last_row = -1, first_column = 0, last_column = -1;
  std::vector<float> heights;
  std::vector<uint8_t> attributes;
  std::vector<int32_t> line_tags;
  StampSlot slot;  // the re-cuts' results, thrown away
  std::vector<double> volume, moment;
};
HeldCells held_cells;

int32_t band_first_row(const StepBatchState& sb, int32_t b) {
  return sb.bands > 1 ? sb.band_start[static_cast<std::size_t>(b)] : 0;
}
int32_t band_last_row(const StepBatchState& sb, int32_t b) {
  return sb.bands > 1 ? sb.band_start[static_cast<std::size_t>(b) + 1] - 1 : kWholeFootprint;
}
int32_t band_of_row(const StepBatchState& sb, int32_t row) {
  return sb.bands > 1 ? sb.row_band[static_cast<std::size_t>(row - sb.first_row)] : 0;
}

// The first step of chunk c.
int32_t first_step_of(const StepBatchState& sb, int32_t c) { return std::min(c * kChunkSteps, sb.count); }

// A band's slot starts from nothing: every length and the screen box are
// folded as maxima and bounds, so a slot that met nothing leaves the run's
// as they are, and one that did raises them as its own stamp would.
void reset_band_slot(StampSlot& s) { reset_stamp_slot(s, RequiredToolLengths{}, DirtyRectangle{}); }

bool no_lengths(const RequiredToolLengths& a) {
  const RequiredToolLengths z;
  return a.protrusion == z.protrusion && a.neck_length == z.neck_length && a.taper_length == z.taper_length &&
         a.taper_slope == z.taper_slope && a.flute_height == z.flute_height && a.tip_width == z.tip_width &&
         a.centre_height == z.centre_height;
}

// A slot that holds no more than its band record keeps: its flags, class,
// clearance state and contact extents.
bool record_holds_slot(const StampSlot& s) {
  const StampResult& r = s.result;
  return (r.chip_violation | r.height_violation | r.taper_contact | r.holder_contact | r.attachment_contact |
          r.watched_hit | s.mark_some) == 0 &&
         s.marks.empty() && s.box == DirtyRectangle{} && no_lengths(s.lengths);
}

// A slot that only cut points (its flags and class) adds nothing else to
// the merge.
bool slot_is_plain(const StampSlot& s) {
  return record_holds_slot(s) && !s.touched && s.result.clearance_state == kClearanceNone;
}

// The line run that holds step k (`at` the one found last), or null for a
// step added by itself.
const LineRun* line_run_of(const StepBatchState& sb, int32_t k, std::size_t& at) {
  const std::vector<LineRun>& runs = sb.line_runs;
  const auto holds = [&](std::size_t i) {
    return i < runs.size() && runs[i].first_step <= k && k < runs[i].first_step + runs[i].count;
  };
  if (holds(at)) return &runs[at];
  if (holds(at + 1)) return &runs[++at];
  const auto r = std::upper_bound(runs.begin(), runs.end(), k,
                                  [](int32_t step, const LineRun& run) { return step < run.first_step + run.count; });
  if (r == runs.end() || r->first_step > k) return nullptr;
  at = static_cast<std::size_t>(r - runs.begin());
  return &*r;
}

// The point of step k of line run r and the one before it.
void line_step_points(const LineRun& r, int32_t k, Vec3& previous, Vec3& point) {
  const int32_t i = r.first_index + (k - r.first_step);
  point = batch_line_point(r.line, i);
  previous = i == 1 ? r.line.start : batch_line_point(r.line, i - 1);
}

// Step k's own inputs: those the stepping added, or, for a step of a line
// run, its point and the one before, its position and its stamp's order
// after the stamp before it, as the stepping would have added them.
// Every field of `st` is written (no clearing first: this runs for every
// step in every phase).
void step_inputs(const StepBatchState& sb, int32_t k, StepCursor& c, BatchStep& st) {
  const LineRun* r = line_run_of(sb, k, c.run);
  if (r == nullptr) {
    st = sb.steps[static_cast<std::size_t>(k)];
    return;
  }
  const Vec3& origin = sb.motion_inputs[static_cast<std::size_t>(r->motion)].program_origin;
  const auto stamp_at = [&](const Vec3& p) {
    return stamp_at_step(origin, p.x - r->origin_x, p.y - r->origin_y, p.z, r->tool_number, r->tool_kind, r->shift);
  };
  line_step_points(*r, k, st.previous_point, st.control_point);
  st.step_x = st.control_point.x - r->origin_x;
  st.step_y = st.control_point.y - r->origin_y;
  st.motion = r->motion;
  st.dx = r->dx;
  st.dy = r->dy;
  const PreviousStamp before = k == r->first_step ? r->before : stamp_at(st.previous_point);
  st.after = stamp_at(st.control_point);
  st.direction = direction_after_stamp(before, st.after, r->direction, r->dx, r->dy);
}

// Step k's point and the one before alone, as step_inputs gives them.
void step_points(const StepBatchState& sb, int32_t k, StepCursor& c, Vec3& previous, Vec3& point) {
  const LineRun* r = line_run_of(sb, k, c.run);
  if (r == nullptr) {
    const BatchStep& st = sb.steps[static_cast<std::size_t>(k)];
    previous = st.previous_point;
    point = st.control_point;
    return;
  }
  line_step_points(*r, k, previous, point);
}

// The last stamp once step k was added (follow_previous_stamp's record).
PreviousStamp stamp_after_step(const StepBatchState& sb, int32_t k, StepCursor& c) {
  BatchStep st;
  step_inputs(sb, k, c, st);
  return st.after;
}

// Step k's job, into `job` whose grid context is the batch's: 1 when its
// stamp has footprint rows to cut (and then every field of its own part
// is written). The inputs are those of the step's motion but the step's
// own.
int prepare_step_job(const StepBatchState& sb, int32_t k, StepCursor& c, StampJob& job) {
  BatchStep& st = c.step;
  step_inputs(sb, k, c, st);
  if (st.motion != c.motion) {
    c.motion = st.motion;
    c.in = sb.motion_inputs[static_cast<std::size_t>(st.motion)];
  }
  StampInputs& in = c.in;
  in.control_point = st.control_point;
  in.previous_point = st.previous_point;
  in.step_x = st.step_x;
  in.step_y = st.step_y;
  return prepare_profile_job(in, kRunCutAndShow, st.direction, st.direction, st.dx, st.dy, job);
}

bool step_has_rows(const StepBatchState& sb, int32_t k) {
  const StepRows& r = sb.step_rows[static_cast<std::size_t>(k)];
  return r.first <= r.last;
}

// The prepare phase: the rows, columns and sums of the footprints of
// chunk c's steps, and the rows they span.
void prepare_chunk(StepBatchState& sb, BatchWorker& bw, int32_t c) {
  // Gathered here and stored once: the chunks beside it share its line,
  // and other workers prepare them at the same time.
  ChunkRows cr{sb.grid.ny, -1};
  const int32_t end = first_step_of(sb, c + 1);
  StampJob& job = bw.job;
  static_cast<StampJobGrid&>(job) = sb.grid;
  for (int32_t i = first_step_of(sb, c); i < end; ++i) {
    StepRows& rows = sb.step_rows[static_cast<std::size_t>(i)];
    rows = StepRows{};
    if (!prepare_step_job(sb, i, bw.cursor, job)) continue;
    const FootprintRange& fr = job.range;
    rows = StepRows{fr.first_row,   fr.last_row,     fr.first_column,
                    fr.last_column, job.want_volume, bw.cursor.step.motion};
    sb.step_fields[static_cast<std::size_t>(i)] = stamp_step_fields(job);
    cr.first = std::min(cr.first, fr.first_row);
    cr.last = std::max(cr.last, fr.last_row);
  }
  sb.chunk_rows[static_cast<std::size_t>(c)] = cr;
}

// Whether step i reaches band b.
bool step_reaches_band(const StepBatchState& sb, int32_t i, int32_t b) {
  const StepRows& r = sb.step_rows[static_cast<std::size_t>(i)];
  return r.first <= r.last && r.first <= band_last_row(sb, b) && r.last >= band_first_row(sb, b);
}

// The covered cells of band b, kept before it is cut.
void keep_band_cells(const StepBatchState& sb, BatchWorker& bw, BatchBand& band, int32_t b) {
  const StampJobGrid& g = sb.grid;
  const int32_t band_first = std::max(band_first_row(sb, b), sb.first_row);
  const int32_t band_last = std::min(band_last_row(sb, b), sb.last_row);
  const std::size_t span = static_cast<std::size_t>(band_last - band_first + 1);
  bw.lo.assign(span, g.nx);
  bw.hi.assign(span, -1);
  for (int32_t i = sb.band_first_step[static_cast<std::size_t>(b)]; i <= sb.band_last_step[static_cast<std::size_t>(b)]; ++i) {
    if (!step_reaches_band(sb, i, b)) continue;
    const StepRows& fr = sb.step_rows[static_cast<std::size_t>(i)];
    const int32_t first = std::max(band_first, fr.first), last = std::min(band_last, fr.last);
    for (int32_t j = first; j <= last; ++j) {
      const std::size_t r = static_cast<std::size_t>(j - band_first);
      bw.lo[r] = std::min(bw.lo[r], fr.first_column);
      bw.hi[r] = std::max(bw.hi[r], fr.last_column);
    }
  }
  int64_t cells = 0;
  for (std::size_t r = 0; r < span; ++r) {
    if (bw.hi[r] < bw.lo[r]) continue;
    band.covered.push_back(CoveredRow{band_first + static_cast<int32_t>(r), bw.lo[r], bw.hi[r], cells});
    cells += bw.hi[r] - bw.lo[r] + 1;
  }
  band.heights.resize(static_cast<std::size_t>(cells));
  band.attributes.resize(static_cast<std::size_t>(cells));
  if (g.line_tags != nullptr) band.line_tags.resize(static_cast<std::size_t>(cells));
  for (const CoveredRow& c : band.covered) {
    const int64_t at = static_cast<int64_t>(c.row) * g.nx + c.lo;
    const std::size_t n = static_cast<std::size_t>(c.hi - c.lo + 1);
    const std::size_t o = static_cast<std::size_t>(c.at);
    std::memcpy(band.heights.data() + o, g.heights + at, n * sizeof(float));
    std::memcpy(band.attributes.data() + o, g.attributes + at, n);
    if (g.line_tags != nullptr) std::memcpy(band.line_tags.data() + o, g.line_tags + at, n * sizeof(int32_t));
  }
  band.copied = 1;
}

// The covered cells of rows first_row .. last_row and columns
// first_column .. last_column as they were before the batch.
void restore_covered_cells_in(const StepBatchState& sb, int32_t first_row, int32_t last_row, int32_t first_column,
                              int32_t last_column) {
  const StampJobGrid& g = sb.grid;
  for (int32_t b = 0; b < sb.bands; ++b) {
    const BatchBand& band = sb.bands_out[static_cast<std::size_t>(b)];
    if (!band.copied) continue;
    for (const CoveredRow& c : band.covered) {
      if (c.row < first_row || c.row > last_row) continue;
      const int32_t lo = std::max(c.lo, first_column), hi = std::min(c.hi, last_column);
      if (lo > hi) continue;
      const int64_t at = static_cast<int64_t>(c.row) * g.nx + lo;
      const std::size_t n = static_cast<std::size_t>(hi - lo + 1);
      const std::size_t o = static_cast<std::size_t>(c.at + (lo - c.lo));
      std::memcpy(g.heights + at, band.heights.data() + o, n * sizeof(float));
      std::memcpy(g.attributes + at, band.attributes.data() + o, n);
      if (g.line_tags != nullptr) std::memcpy(g.line_tags + at, band.line_tags.data() + o, n * sizeof(int32_t));
    }
  }
}

void restore_covered_cells(const StepBatchState& sb) {
  restore_covered_cells_in(sb, 0, sb.grid.ny - 1, 0, sb.grid.nx - 1);
}

// The rows of band b of step `index`, and what they left into its record.
void cut_band_of_step(const StepBatchState& sb, BatchWorker& bw, BatchBand& band, int32_t index, int32_t b) {
  const StepRows& fr = sb.step_rows[static_cast<std::size_t>(index)];
  const int32_t first = std::max(band_first_row(sb, b), fr.first);
  const int32_t last = std::min(band_last_row(sb, b), fr.last);
  const std::size_t rows = static_cast<std::size_t>(last - first + 1);
  BandRecord& rec = band.records.emplace_back();
  rec.sums_at = static_cast<int64_t>(band.volume.size());
  double* volume;
  double* moment;
  if (fr.want_volume) {
    band.volume.resize(band.volume.size() + rows);
    band.moment.resize(band.moment.size() + rows);
    volume = band.volume.data() + rec.sums_at;
    moment = band.moment.data() + rec.sums_at;
  } else {
    if (bw.unread.size() < 2 * rows) bw.unread.resize(2 * rows);
    volume = bw.unread.data();
    moment = bw.unread.data() + rows;
  }
  StampSlot& s = bw.slot;
  // The job of the first step of a motion is prepared whole; the steps
  // after it change only their own fields.
  if (bw.cursor.job_motion == fr.motion) {
    apply_stamp_step_fields(sb.step_fields[static_cast<std::size_t>(index)], bw.job);
  } else {
    prepare_step_job(sb, index, bw.cursor, bw.job);
    bw.cursor.job_motion = fr.motion;
  }
  // Made before the slot's reset: the call's copy of it then finds its
  // stores done.
  const RowResults out{s, volume, moment, first};
  // A plain slot differs from a reset one only in what the record keeps.
  if (bw.slot_plain) {
    s.result.cut = 0;
    s.class_first = -1;
    s.ends_up = s.ends_down = 0;
  } else {
    reset_band_slot(s);
  }
  stamp_job_rows(bw.job, first, last, out);
  rec.cut = static_cast<uint8_t>(s.result.cut);
  rec.ends_up = static_cast<uint8_t>(s.ends_up);
  rec.ends_down = static_cast<uint8_t>(s.ends_down);
  rec.class_first = s.class_first;
  bw.slot_plain = slot_is_plain(s);
  if (bw.slot_plain) return;
  rec.clearance = static_cast<uint8_t>(s.result.clearance_state);
  rec.touched = static_cast<uint8_t>(s.touched);
  if (s.touched) band.contacts.push_back({s.nearest_radius, s.nearest_height, s.farthest_radius, s.farthest_height});
  if (record_holds_slot(s)) return;
  band.rare.push_back(s);
  rec.rare = 1;
}

// Band b: its covered cells kept, then every step that reaches it, in step
// order.
void cut_band(StepBatchState& sb, BatchWorker& bw, int32_t b, bool fail_halfway) {
  BatchBand& band = sb.bands_out[static_cast<std::size_t>(b)];
  keep_band_cells(sb, bw, band, b);
  const int32_t last = sb.band_last_step[static_cast<std::size_t>(b)];
  const std::size_t runs = static_cast<std::size_t>(sb.chunks) + 1;
  band.run_record.resize(runs);
  band.run_rare.resize(runs);
  band.run_contact.resize(runs);
  std::size_t run = 0;
  const auto mark_runs_up_to = [&](int32_t i) {
    for (; run < runs && first_step_of(sb, static_cast<int32_t>(run)) <= i; ++run) {
      band.run_record[run] = band.records.size();
      band.run_rare[run] = band.rare.size();
      band.run_contact[run] = band.contacts.size();
    }
  };
  const int32_t first = sb.band_first_step[static_cast<std::size_t>(b)];
  for (int32_t i = first; i <= last; ++i) {
    // Testing: the band fails halfway, as a worker out of memory would.
    if (fail_halfway && i > (first + last) / 2) throw std::bad_alloc();
    mark_runs_up_to(i);
    if (step_reaches_band(sb, i, b)) cut_band_of_step(sb, bw, band, i, b);
  }
  mark_runs_up_to(sb.count);
}

// Testing: unit k of a phase of a batch cut by the pool is slow.
void delay_if_slow_unit(const StepBatchState& sb, int32_t k) {
  if (k == stamp_faults.slow_batch_unit && sb.workers > 1)
    std::this_thread::sleep_for(std::chrono::microseconds(kSlowBatchUnitMicroseconds));
}

// The cut phase: the worker takes bands until none is left. A band that
// fails still counts as done, so that no worker waits for it; the batch is
// then cut again on the calling thread.
void cut_bands_taken(StepBatchState& sb, BatchWorker& bw) {
  bw.slot_plain = false;
  bw.cursor.job_motion = -1;
  static_cast<StampJobGrid&>(bw.job) = sb.grid;
  for (;;) {
    const int32_t k = sb.next_band.fetch_add(1, std::memory_order_relaxed);
    if (k >= sb.bands) return;
    delay_if_slow_unit(sb, k);
    try {
      cut_band(sb, bw, sb.band_order[static_cast<std::size_t>(k)], k == stamp_faults.fail_batch_band && sb.workers > 1);
    } catch (...) {
      sb.failed.store(1, std::memory_order_relaxed);
      bw.slot_plain = false;
    }
    add_to_count_and_wake(sb.bands_done, 1, sb.bands);
  }
}

// One slot's extents into the step's, as they would fold into the contact
// record one after another.
void fold_band_contact(StepOutcome& o, const BandContact& c) {
  o.touched = 1;
  widen_contact_extents(o, c.nearest_radius, c.nearest_height, c.farthest_radius, c.farthest_height);
}

// Step `index` from its bands' records: the flags, the class of its first
// band that has one, its clearance state and contact extents, its rare
// slots in band order, its rows' sums in row order.
void merge_step(StepBatchState& sb, BatchWorker& mw, int32_t merger, int32_t index) {
  StepOutcome& o = sb.outcomes[static_cast<std::size_t>(index)];
  o = StepOutcome{};
  const StepRows& fr = sb.step_rows[static_cast<std::size_t>(index)];
  const int32_t b0 = band_of_row(sb, fr.first), b1 = band_of_row(sb, fr.last);
  int first = -1, ends_up = 0, ends_down = 0;
  o.rare_worker = merger;
  o.rare_at = mw.merged_rare.size();
  double v = 0, m = 0;
  for (int32_t b = b0; b <= b1; ++b) {
    const BatchBand& band = sb.bands_out[static_cast<std::size_t>(b)];
    const BandRecord& rec = band.records[mw.next_record[static_cast<std::size_t>(b)]++];
    o.cut |= rec.cut;
    ends_up |= rec.ends_up;
    ends_down |= rec.ends_down;
    if (first < 0) first = rec.class_first;
    o.clearance_touched |= rec.clearance == kClearanceTouched;
    o.clearance_near |= rec.clearance == kClearanceNear;
    if (rec.touched) fold_band_contact(o, band.contacts[mw.next_contact[static_cast<std::size_t>(b)]++]);
    if (rec.rare) {
      const StampSlot& rs = band.rare[mw.next_rare[static_cast<std::size_t>(b)]++];
      if (!rs.marks.empty()) o.marks = mw.marks = 1;
      mw.merged_rare.push_back(&rs);
    }
    if (!fr.want_volume) continue;
    const int32_t rows = std::min(band_last_row(sb, b), fr.last) - std::max(band_first_row(sb, b), fr.first) + 1;
    for (int32_t j = 0; j < rows; ++j) {
      v += band.volume[static_cast<std::size_t>(rec.sums_at + j)];
      m += band.moment[static_cast<std::size_t>(rec.sums_at + j)];
    }
  }
  o.cls = fold_stamp_class(-1, first, ends_up, ends_down);
  o.rare_count = static_cast<int32_t>(mw.merged_rare.size() - o.rare_at);
  o.volume = v;
  o.moment = m;
}

// Chunk c of the merge, starting in each band's records at the first
// record of its first step.
void merge_chunk(StepBatchState& sb, BatchWorker& mw, int32_t merger, int32_t c) {
  const int32_t begin = first_step_of(sb, c), end = first_step_of(sb, c + 1);
  const std::size_t n = static_cast<std::size_t>(sb.bands);
  mw.next_record.assign(n, 0);
  mw.next_rare.assign(n, 0);
  mw.next_contact.assign(n, 0);
  for (std::size_t b = 0; b < n; ++b) {
    const BatchBand& band = sb.bands_out[b];
    mw.next_record[b] = band.run_record[static_cast<std::size_t>(c)];
    mw.next_rare[b] = band.run_rare[static_cast<std::size_t>(c)];
    mw.next_contact[b] = band.run_contact[static_cast<std::size_t>(c)];
  }
  for (int32_t i = begin; i < end; ++i)
    if (step_has_rows(sb, i)) merge_step(sb, mw, merger, i);
}

void lay_out_bands(StepBatchState& sb);

// The prepare phase's chunks the worker takes; the last one done lays the
// bands out.
void prepare_chunks_taken(StepBatchState& sb, BatchWorker& bw) {
  for (;;) {
    const int32_t c = sb.next_prepare.fetch_add(1, std::memory_order_relaxed);
    if (c >= sb.chunks) return;
    delay_if_slow_unit(sb, c);
    try {
      prepare_chunk(sb, bw, c);
    } catch (...) {
      sb.failed.store(1, std::memory_order_relaxed);
    }
    if (sb.prepared.fetch_add(1, std::memory_order_acq_rel) + 1 < sb.chunks) continue;
    try {
      lay_out_bands(sb);
    } catch (...) {
      sb.failed.store(1, std::memory_order_relaxed);
    }
    set_state_and_wake(sb.laid_out, 1);
  }
}

void merge_chunks_taken(StepBatchState& sb, BatchWorker& mw, int32_t merger) {
  for (;;) {
    const int32_t c = sb.next_merge.fetch_add(1, std::memory_order_relaxed);
    if (c >= sb.chunks) return;
    delay_if_slow_unit(sb, c);
    try {
      merge_chunk(sb, mw, merger, c);
    } catch (...) {
      sb.failed.store(1, std::memory_order_relaxed);
    }
  }
}

// The pool's job: each worker takes chunks to prepare, bands to cut and
// chunks to merge, phase after phase, until none is left.
void run_batch_job(StripeRecord& stripe, void* context) {
  apply_stripe_fault(stripe);
  StepBatchState& sb = *static_cast<StepBatchState*>(context);
  const int32_t w = stripe.index;
  if (w >= sb.workers) return;
  BatchWorker& bw = sb.workers_out[static_cast<std::size_t>(w)];
  // Each wait is for a phase the other workers finish: each of their units
  // is under way on a thread that runs. A worker done early sleeps after a
  // short spin rather than take turns from the threads still at work.
  prepare_chunks_taken(sb, bw);
  wait_until_at_least(sb.laid_out, 1);
  if (sb.failed.load(std::memory_order_relaxed) != 0) return;
  cut_bands_taken(sb, bw);
  wait_until_at_least(sb.bands_done, sb.bands);
  if (sb.failed.load(std::memory_order_relaxed) != 0) return;
  merge_chunks_taken(sb, bw, w);
}

void clear_batch_outputs(StepBatchState& sb) {
  for (BatchBand& band : sb.bands_out) {
    band.records.clear();
    band.volume.clear();
    band.moment.clear();
    band.rare.clear();
    band.contacts.clear();
    band.covered.clear();
    band.copied = 0;
  }
  for (BatchWorker& bw : sb.workers_out) {
    bw.merged_rare.clear();
    bw.marks = 0;
  }
  sb.grid_step = -1;
  sb.taken_step = -1;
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

int32_t step_batch_size() {
  const CutThreadTables& ctt = cut_thread_tables;
  const int64_t size = static_cast<int64_t>(ctt.step_batch) * std::max(ctt.step_batch_growth, 1);
  return static_cast<int32_t>(std::min<int64_t>(size, std::numeric_limits<int32_t>::max()));
}

void forget_step_batch_growth() { cut_thread_tables.step_batch_growth = 1; }

int step_batch_applies(int run_mode) {
  if (step_batch_size() < 1 || run_mode != kRunCutAndShow) return 0;
  // Without a pool of two stripes or more the batch would only add its
  // own work to the stamps' (unless the tests turned the pool's shortcuts
  // off, to batch on any pool).
  const CutThreadTables& ctt = cut_thread_tables;
  if (ctt.min_rows_per_stripe > 0 && (ctt.running == 0 || ctt.stripe_count < 2)) return 0;
  if (!refresh_stamp_grid_context()) return 0;
  const CurrentTool& t = current_tool;
  if (t.cutter.kind == kCutterKegaki || t.cutter.kind == kCutterRadiusMill) return 0;
  if (ini_settings.checks.arbor_check == 1) return 0;
  if (controller_settings.check_radius_offset_penki != 0 && stamp_inputs.radius_alarm != 0) return 0;
  return 1;
}

void begin_step_batch() {
  results_reset = false;
  StepBatchState& sb = step_batches[filling_batch];
  sb.count = 0;
  sb.motion_inputs.clear();
  sb.line_runs.clear();
  sb.before = previous_stamp;
}

void add_batch_step(double dx, double dy, double dz) {
  StepBatchState& sb = step_batches[filling_batch];
  const StampInputs& in = stamp_inputs;
  int direction = stamp_direction_code(in.motion_type, in.plane, dx, dy, dz);
  direction = follow_previous_stamp(direction, dx, dy);
  // As the step's own stamp would leave them until its results are taken:
  // once after the batch began or results were taken, as nothing between
  // two steps sets them.
  if (!results_reset) reset_stamp_results(kRunCutAndShow, 0);
  results_reset = true;
  // Room up to this step: the steps of line runs before it have entries
  // only where a step added by itself came later.
  if (sb.steps.size() <= static_cast<std::size_t>(sb.count)) sb.steps.resize(static_cast<std::size_t>(sb.count) + 1);
  BatchStep& st = sb.steps[static_cast<std::size_t>(sb.count++)];
  if (sb.motion_inputs.empty() || sb.new_motion) sb.motion_inputs.push_back(in);
  sb.new_motion = false;
  st.motion = static_cast<int32_t>(sb.motion_inputs.size()) - 1;
  st.control_point = in.control_point;
  st.previous_point = in.previous_point;
  st.step_x = in.step_x;
  st.step_y = in.step_y;
  st.dx = dx;
  st.dy = dy;
  st.direction = direction;
  st.after = previous_stamp;
}

Vec3 batch_line_point(const BatchLine& line, int32_t i) {
  if (i == line.n) return line.end;
  Vec3 point;
  for (int a = 0; a < 3; ++a) point[a] = line.start[a] + i * line.line_step[a];
  return point;
}

void add_batch_line_steps(const BatchLine& line, int32_t first, int32_t count, double dx, double dy, double dz) {
  if (count < 1) return;
  StepBatchState& sb = step_batches[filling_batch];
  const StampInputs& in = stamp_inputs;
  const CurrentTool& t = current_tool;
  if (!results_reset) reset_stamp_results(kRunCutAndShow, 0);
  results_reset = true;
  if (sb.motion_inputs.empty() || sb.new_motion) sb.motion_inputs.push_back(in);
  sb.new_motion = false;
  LineRun& r = sb.line_runs.emplace_back();
  r.line = line;
  r.first_step = sb.count;
  r.count = count;
  r.first_index = first;
  r.motion = static_cast<int32_t>(sb.motion_inputs.size()) - 1;
  r.dx = dx;
  r.dy = dy;
  r.direction = stamp_direction_code(in.motion_type, in.plane, dx, dy, dz);
  r.origin_x = work_grid.origin_x;
  r.origin_y = work_grid.origin_y;
  r.tool_number = t.number;
  r.tool_kind = t.cutter.kind;
  r.shift = t.shift;
  r.before = previous_stamp;
  sb.count += count;
  // The last stamp is the last step's, as its own stamp would leave it.
  const Vec3 last = batch_line_point(line, first + count - 1);
  previous_stamp =
      stamp_at_step(in.program_origin, last.x - r.origin_x, last.y - r.origin_y, last.z, r.tool_number, r.tool_kind, r.shift);
}

void batch_step_points(int32_t k, Vec3& previous, Vec3& point) {
  StepBatchState& sb = step_batches[taken_batch];
  step_points(sb, k, sb.take_cursor, previous, point);
}

void begin_batch_motion() { step_batches[filling_batch].new_motion = true; }

int32_t batch_step_count() { return step_batches[filling_batch].count; }

namespace {

// The first and last step that reach each band.
void note_steps_of_bands(StepBatchState& sb) {
  sb.band_first_step.assign(static_cast<std::size_t>(sb.bands), sb.count);
  sb.band_last_step.assign(static_cast<std::size_t>(sb.bands), -1);
  for (int32_t i = 0; i < sb.count; ++i) {
    const StepRows& r = sb.step_rows[static_cast<std::size_t>(i)];
    if (r.first > r.last) continue;
    const int32_t b1 = band_of_row(sb, r.last);
    for (int32_t b = band_of_row(sb, r.first); b <= b1; ++b) {
      int32_t& first = sb.band_first_step[static_cast<std::size_t>(b)];
      first = std::min(first, i);
      sb.band_last_step[static_cast<std::size_t>(b)] = i;
    }
  }
}

// The rows the prepared footprints span and their bands of about equal
// work, at least one row each, and the order the workers take them in.
void lay_out_bands(StepBatchState& sb) {
  sb.first_row = sb.grid.ny;
  sb.last_row = -1;
  for (const ChunkRows& c : sb.chunk_rows) {
    sb.first_row = std::min(sb.first_row, c.first);
    sb.last_row = std::max(sb.last_row, c.last);
  }
  if (sb.last_row < sb.first_row) {
    sb.bands = 0;
    return;
  }
  const int32_t span = std::max(sb.last_row - sb.first_row + 1, 0);
  int32_t tallest = 1;
  for (int32_t i = 0; i < sb.count; ++i) {
    const StepRows& r = sb.step_rows[static_cast<std::size_t>(i)];
    tallest = std::max(tallest, r.last - r.first + 1);
  }
  // A band at least a quarter of a footprint high: each band a step
  // reaches costs the walk's setup and a record again.
  const int32_t least_rows = cut_thread_tables.min_rows_per_stripe > 0 ? std::max(tallest / kBandsPerStep, 1) : 1;
  sb.bands = std::max(std::min(sb.workers > 1 ? sb.workers * kBandsPerWorker : 1, span / least_rows), 1);
  sb.band_order.assign(static_cast<std::size_t>(sb.bands), 0);
  if (sb.bands == 1) {
    sb.band_first_step.assign(1, 0);
    sb.band_last_step.assign(1, sb.count - 1);
    return;
  }
  std::vector<int64_t>& work = sb.row_work;
  work.assign(static_cast<std::size_t>(span) + 1, 0);
  for (int32_t i = 0; i < sb.count; ++i) {
    const StepRows& fr = sb.step_rows[static_cast<std::size_t>(i)];
    if (fr.first > fr.last) continue;
    const int64_t columns = static_cast<int64_t>(fr.last_column) - fr.first_column + 1 + kRowSetupColumns;
    work[static_cast<std::size_t>(fr.first - sb.first_row)] += columns;
    work[static_cast<std::size_t>(fr.last - sb.first_row) + 1] -= columns;
  }
  int64_t total = 0, per_row = 0;
  for (int32_t r = 0; r < span; ++r) {
    per_row += work[static_cast<std::size_t>(r)];
    work[static_cast<std::size_t>(r)] = per_row;
    total += per_row;
  }
  sb.band_start.clear();
  sb.band_work.assign(static_cast<std::size_t>(sb.bands), 0);
  sb.row_band.assign(static_cast<std::size_t>(span), 0);
  sb.band_start.push_back(sb.first_row);
  int64_t done = 0;
  for (int32_t r = 0; r < span; ++r) {
    const int32_t b = static_cast<int32_t>(sb.band_start.size()) - 1;
    sb.row_band[static_cast<std::size_t>(r)] = b;
    sb.band_work[static_cast<std::size_t>(b)] += work[static_cast<std::size_t>(r)];
    done += work[static_cast<std::size_t>(r)];
    // The band ends where its share of the work is done, leaving a row for
    // each band after it.
    const bool full = done * sb.bands >= total * (b + 1) || span - (r + 1) <= sb.bands - (b + 1);
    if (full && b + 1 < sb.bands && r + 1 < span) sb.band_start.push_back(sb.first_row + r + 1);
  }
  sb.band_start.push_back(sb.last_row + 1);
  sb.bands = static_cast<int32_t>(sb.band_start.size()) - 1;
  note_steps_of_bands(sb);
  sb.band_order.resize(static_cast<std::size_t>(sb.bands));
  for (int32_t b = 0; b < sb.bands; ++b) sb.band_order[static_cast<std::size_t>(b)] = b;
  std::stable_sort(sb.band_order.begin(), sb.band_order.end(), [&sb](int32_t a, int32_t b) {
    return sb.band_work[static_cast<std::size_t>(a)] > sb.band_work[static_cast<std::size_t>(b)];
  });
}

// Sets the batch up for the pool (or the calling thread alone, one
// worker): its workers, its chunks, its counters and empty outputs. False
// when memory ran out.
bool set_up_batch(StepBatchState& sb, int allow_pool) {
  const CutThreadTables& ctt = cut_thread_tables;
  const int32_t n = ctt.stripe_count;
  const bool shortcuts = ctt.min_rows_per_stripe > 0;
  const bool pool = allow_pool && ctt.running != 0 && n >= 2 && ctt.stripes.size() == static_cast<std::size_t>(n) &&
                    (!shortcuts || sb.count >= kMinPoolBatchSteps);
  sb.workers = pool ? n : 1;
  sb.grid = stamp_job;
  sb.chunks = (sb.count + kChunkSteps - 1) / kChunkSteps;
  sb.bands = 0;
  sb.first_row = 0;
  sb.last_row = -1;
  try {
    if (sb.workers_out.size() < static_cast<std::size_t>(sb.workers))
      sb.workers_out.resize(static_cast<std::size_t>(sb.workers));
    const std::size_t count = static_cast<std::size_t>(sb.count);
    if (sb.step_rows.size() < count) sb.step_rows.resize(count);
    if (sb.outcomes.size() < count) sb.outcomes.resize(count);
    if (sb.step_fields.size() < count) sb.step_fields.resize(count);
    sb.alone.assign(count, 0);
    sb.chunk_rows.resize(static_cast<std::size_t>(sb.chunks));
    // Room for every band the layout can make, so that it allocates none.
    const std::size_t most_bands = static_cast<std::size_t>(sb.workers) * kBandsPerWorker;
    if (sb.bands_out.size() < most_bands) sb.bands_out.resize(most_bands);
  } catch (const std::bad_alloc&) {
    return false;
  }
  clear_batch_outputs(sb);
  sb.grid_step = sb.count - 1;  // once it is cut
  // The motions' inputs the cursors hold are another batch's.
  for (BatchWorker& bw : sb.workers_out) bw.cursor.motion = -1;
  sb.take_cursor.motion = -1;
  sb.next_prepare.store(0, std::memory_order_relaxed);
  sb.prepared.store(0, std::memory_order_relaxed);
  sb.laid_out.store(sb.chunks == 0 ? 1 : 0, std::memory_order_relaxed);
  sb.next_band.store(0, std::memory_order_relaxed);
  sb.bands_done.store(0, std::memory_order_relaxed);
  sb.next_merge.store(0, std::memory_order_relaxed);
  sb.failed.store(0, std::memory_order_relaxed);
  return true;
}

// The stepping fills the next batch before it hands the pool more work.
StripeJob batch_job(StepBatchState& sb) { return StripeJob{run_batch_job, &sb, nullptr, 1}; }

// Whether the job ran on every worker and no unit of it failed; when not,
// the grid is put back as it was before the batch.
bool batch_job_succeeded(StepBatchState& sb, int used) {
  const bool ok = used == sb.workers && count_failed_stripes(used) == 0 && sb.failed.load(std::memory_order_relaxed) == 0;
  if (!ok) restore_covered_cells(sb);
  return ok;
}

// Prepares, cuts and merges the batch on the pool (or the calling thread)
// and returns when it is done: kStampDone, or kStampStripeFailed with the
// grid as it was.
int cut_batch_now(StepBatchState& sb, int allow_pool) {
  if (!set_up_batch(sb, allow_pool)) return kStampStripeFailed;
  const CutThreadTables& ctt = cut_thread_tables;
  // One virtual row per worker: the split gives stripe w the index w.
  const int32_t rows = sb.workers * std::max(ctt.min_rows_per_stripe, 1);
  const int used =
      sb.workers > 1 ? dispatch_stamp_rows(0, rows - 1, batch_job(sb)) : run_stamp_rows_on_calling_thread(0, 0, batch_job(sb));
  return batch_job_succeeded(sb, used) ? kStampDone : kStampStripeFailed;
}

// Step k (which has rows to cut) by itself on the calling thread into the
// scratch slot and sums.
void cut_step_into_scratch(StepBatchState& sb, int32_t k) {
  const StepRows& fr = sb.step_rows[static_cast<std::size_t>(k)];
  const std::size_t rows = static_cast<std::size_t>(fr.last - fr.first + 1);
  if (sb.scratch_volume.size() < rows) {
    sb.scratch_volume.resize(rows);
    sb.scratch_moment.resize(rows);
  }
  begin_stamp_slots_of(&sb.scratch, 1);
  StampJob job;
  static_cast<StampJobGrid&>(job) = sb.grid;
  prepare_step_job(sb, k, sb.take_cursor, job);
  stamp_job_rows(job, fr.first, fr.last,
                 RowResults{sb.scratch, sb.scratch_volume.data(), sb.scratch_moment.data(), fr.first});
}

}  // namespace

namespace {

// A full batch the pool cut tells how many steps the next should take: the
// pool's bands follow the rows its footprints span, and a batch of short
// reach in y (long passes along x, a fine pitch) leaves workers without a
// band. Only with the pool's shortcuts on: the tests' batch sizes stand.
void adapt_step_batch_size(const StepBatchState& sb) {
  CutThreadTables& ctt = cut_thread_tables;
  if (ctt.step_batch > 0 && sb.count > ctt.step_batch) ++ctt.grown_batches;
  if (ctt.min_rows_per_stripe <= 0 || sb.workers < 2 || sb.count < step_batch_size()) return;
  int32_t& growth = ctt.step_batch_growth;
  if (sb.bands < sb.workers && growth < kMaxStepBatchGrowth)
    growth *= 2;
  else if (sb.bands >= sb.workers * kBandsPerWorker && growth > 1)
    growth /= 2;
}

}  // namespace

int cut_step_batch(int allow_pool) {
  StepBatchState& sb = step_batches[filling_batch];
  taken_batch = filling_batch;
  const int r = cut_batch_now(sb, allow_pool);
  if (r != kStampDone) {
    clear_batch_outputs(sb);
    previous_stamp = sb.before;
    return r;
  }
  cut_thread_tables.batched_steps += sb.count;
  adapt_step_batch_size(sb);
  // After a failed cut and its retry the last stamp is the last step's again.
  if (sb.count > 0) previous_stamp = stamp_after_step(sb, sb.count - 1, sb.take_cursor);
  return kStampDone;
}

int launch_step_batch() {
  StepBatchState& sb = step_batches[filling_batch];
  launched_batch = filling_batch;
  filling_batch = 1 - filling_batch;
  launched_stripes = 0;
  if (!set_up_batch(sb, 1)) return kStampDone;  // the finish cuts it
  if (sb.workers > 1) launched_stripes = start_stamp_rows(sb.workers, batch_job(sb));
  if (launched_stripes > 0) ++cut_thread_tables.launched_batches;
  return kStampDone;
}

int batch_is_launched() { return launched_batch >= 0 ? 1 : 0; }

int finish_launched_step_batch() {
  if (launched_batch < 0) return kStampDone;
  StepBatchState& sb = step_batches[launched_batch];
  taken_batch = launched_batch;
  launched_batch = -1;
  bool ok = false;
  if (launched_stripes > 0) {
    join_stamp_rows(launched_stripes);
    ok = batch_job_succeeded(sb, launched_stripes);
  }
  launched_stripes = 0;
  // A pool that failed (or could not start) leaves the grid as it was: the
  // calling thread cuts the batch once more.
  if (!ok && cut_batch_now(sb, 0) != kStampDone) {
    clear_batch_outputs(sb);
    return kStampStripeFailed;
  }
  cut_thread_tables.batched_steps += sb.count;
  if (ok) adapt_step_batch_size(sb);
  return kStampDone;
}

void withdraw_launched_step_batch() {
  if (launched_batch < 0) return;
  StepBatchState& sb = step_batches[launched_batch];
  if (launched_stripes > 0) {
    join_stamp_rows(launched_stripes);
    restore_covered_cells(sb);
  }
  clear_batch_outputs(sb);
  launched_stripes = 0;
  filling_batch = launched_batch;
  launched_batch = -1;
}

int taken_batch_has_marks() {
  const StepBatchState& sb = step_batches[taken_batch];
  for (int32_t w = 0; w < sb.workers && static_cast<std::size_t>(w) < sb.workers_out.size(); ++w)
    if (sb.workers_out[static_cast<std::size_t>(w)].marks) return 1;
  return 0;
}

void cut_batch_step_alone(int32_t k) {
  StepBatchState& sb = step_batches[taken_batch];
  if (!step_has_rows(sb, k)) return;
  sb.alone[static_cast<std::size_t>(k)] = 1;
  cut_step_into_scratch(sb, k);
  sb.grid_step = k;
  previous_stamp = stamp_after_step(sb, k, sb.take_cursor);
}

int batch_step_has_marks(int32_t k) {
  const StepBatchState& sb = step_batches[taken_batch];
  if (!step_has_rows(sb, k)) return 0;
  if (sb.alone[static_cast<std::size_t>(k)]) return sb.scratch.marks.empty() ? 0 : 1;
  return sb.outcomes[static_cast<std::size_t>(k)].marks;
}

void take_batch_step_results(int32_t k) {
  StepBatchState& sb = step_batches[taken_batch];
  sb.taken_step = k;
  results_reset = false;
  reset_stamp_results(kRunCutAndShow, 0);
  if (!step_has_rows(sb, k)) return;
  const StepOutcome& o = sb.outcomes[static_cast<std::size_t>(k)];
  const bool alone = sb.alone[static_cast<std::size_t>(k)] != 0;
  // The take reads of the job only the grid and whether it keeps a volume,
  // the same for every step of a batch: it is worked out at the first
  // step, at one whose slots are folded whole, and at the last, which
  // leaves it as its own stamp would.
  if (k == 0 || k + 1 == sb.count || o.rare_count > 0 || alone) {
    static_cast<StampJobGrid&>(stamp_job) = sb.grid;
    prepare_step_job(sb, k, sb.take_cursor, stamp_job);
  }
  if (alone) {
    const StepRows& fr = sb.step_rows[static_cast<std::size_t>(k)];
    finish_stamp_slots_of(&sb.scratch, 1, sb.scratch_volume.data(), sb.scratch_moment.data(),
                          fr.last - fr.first + 1);
    return;
  }
  StampFold f;
  f.cls = o.cls;
  f.clearance_touched = o.clearance_touched;
  f.clearance_near = o.clearance_near;
  stamp_result.cut = o.cut;
  const BatchWorker& mw = sb.workers_out[static_cast<std::size_t>(o.rare_worker)];
  for (int32_t r = 0; r < o.rare_count; ++r)
    fold_stamp_slot(f, *mw.merged_rare[o.rare_at + static_cast<std::size_t>(r)], false, false);
  // The slots' extents one after another in band order, folded already.
  if (o.touched) extend_contact_record(o.nearest_radius, o.nearest_height, o.farthest_radius, o.farthest_height);
  end_stamp_fold(f, &o.volume, &o.moment, 1);
}

void rewind_step_batch(int32_t k) {
  StepBatchState& sb = step_batches[taken_batch];
  restore_covered_cells(sb);
  // The steps up to k once more, in order on this thread, their results
  // thrown away: they were taken already.
  for (int32_t s = 0; s <= k; ++s)
    if (step_has_rows(sb, s)) cut_step_into_scratch(sb, s);
  sb.grid_step = k;
  previous_stamp = stamp_after_step(sb, k, sb.take_cursor);
}

int grid_is_ahead_of_taken_step() {
  if (launched_batch >= 0) return 0;  // the pool writes the grid: nothing reads it
  const StepBatchState& sb = step_batches[taken_batch];
  return sb.grid_step > sb.taken_step ? 1 : 0;
}

namespace {

bool footprint_meets_box(const StepRows& r, int32_t first_row, int32_t last_row, int32_t first_column,
                         int32_t last_column) {
  return r.first <= r.last && r.first <= last_row && r.last >= first_row && r.first_column <= last_column &&
         r.last_column >= first_column;
}

// Copies the grid's cells of the held rectangle into `held` or back.
void copy_held_rectangle(const StampJobGrid& g, HeldCells& held, bool to_grid) {
  const std::size_t width = static_cast<std::size_t>(held.last_column - held.first_column + 1);
  for (int32_t j = held.first_row; j <= held.last_row; ++j) {
    const int64_t at = static_cast<int64_t>(j) * g.nx + held.first_column;
    const std::size_t o = static_cast<std::size_t>(j - held.first_row) * width;
    if (to_grid) {
      std::memcpy(g.heights + at, held.heights.data() + o, width * sizeof(float));
      std::memcpy(g.attributes + at, held.attributes.data() + o, width);
      if (g.line_tags != nullptr) std::memcpy(g.line_tags + at, held.line_tags.data() + o, width * sizeof(int32_t));
    } else {
      std::memcpy(held.heights.data() + o, g.heights + at, width * sizeof(float));
      std::memcpy(held.attributes.data() + o, g.attributes + at, width);
      if (g.line_tags != nullptr) std::memcpy(held.line_tags.data() + o, g.line_tags + at, width * sizeof(int32_t));
    }
  }
}

}  // namespace

void hold_taken_step_cells(int32_t first_row, int32_t last_row, int32_t first_column, int32_t last_column) {
  HeldCells& held = held_cells;
  if (held.held || !grid_is_ahead_of_taken_step()) return;
  StepBatchState& sb = step_batches[taken_batch];
  const StampJobGrid& g = sb.grid;
  // The batch changed no row outside its footprints' rows.
  first_row = std::max(first_row, sb.first_row);
  last_row = std::min(last_row, sb.last_row);
  first_column = std::max(first_column, 0);
  last_column = std::min(last_column, g.nx - 1);
  if (first_row > last_row || first_column > last_column) return;
  const int32_t k = sb.taken_step;
  // Only the cells the steps after the taken one cut can differ: the box
  // shrinks to what their footprints cover of it.
  int32_t r0 = last_row + 1, r1 = first_row - 1, c0 = last_column + 1, c1 = first_column - 1;
  for (int32_t s = k + 1; s < sb.count; ++s) {
    const StepRows& r = sb.step_rows[static_cast<std::size_t>(s)];
    if (!footprint_meets_box(r, first_row, last_row, first_column, last_column)) continue;
    r0 = std::min(r0, r.first);
    r1 = std::max(r1, r.last);
    c0 = std::min(c0, r.first_column);
    c1 = std::max(c1, r.last_column);
  }
  first_row = std::max(first_row, r0);
  last_row = std::min(last_row, r1);
  first_column = std::max(first_column, c0);
  last_column = std::min(last_column, c1);
  if (first_row > last_row || first_column > last_column) return;
  const auto meets = [&](int32_t s) {
    return footprint_meets_box(sb.step_rows[static_cast<std::size_t>(s)], first_row, last_row, first_column,
                               last_column);
  };
  // Its rows, as wide as the footprints cut again there reach: the cells
  // come back from the copy kept before the batch, and the steps up to the
  // taken one that reach the box cut them again, each cell seeing them in
  // step order as in the batch. A cell of the box no such step reaches
  // keeps its copy, which no step up to the taken one changed.
  int32_t lo = first_column, hi = last_column;
  for (int32_t s = 0; s <= k; ++s) {
    if (!meets(s)) continue;
    const StepRows& r = sb.step_rows[static_cast<std::size_t>(s)];
    lo = std::min(lo, r.first_column);
    hi = std::max(hi, r.last_column);
  }
  held.first_row = first_row;
  held.last_row = last_row;
  held.first_column = std::max(lo, 0);
  held.last_column = std::min(hi, g.nx - 1);
  const std::size_t cells = static_cast<std::size_t>(held.last_row - held.first_row + 1) *
                            static_cast<std::size_t>(held.last_column - held.first_column + 1);
  held.heights.resize(cells);
  held.attributes.resize(cells);
  if (g.line_tags != nullptr) held.line_tags.resize(cells);
  copy_held_rectangle(g, held, false);
  held.held = true;
  ++cut_thread_tables.held_queries;
  restore_covered_cells_in(sb, held.first_row, held.last_row, held.first_column, held.last_column);
  StampJob job;
  static_cast<StampJobGrid&>(job) = g;
  StepCursor cursor;
  for (int32_t s = 0; s <= k; ++s) {
    if (!meets(s)) continue;
    const StepRows& r = sb.step_rows[static_cast<std::size_t>(s)];
    const int32_t a = std::max(r.first, first_row), b = std::min(r.last, last_row);
    const std::size_t rows = static_cast<std::size_t>(b - a + 1);
    if (held.volume.size() < rows) {
      held.volume.resize(rows);
      held.moment.resize(rows);
    }
    begin_stamp_slots_of(&held.slot, 1);
    // As the batch's cut: a step of the motion before needs only its own
    // fields.
    if (cursor.job_motion == r.motion) {
      apply_stamp_step_fields(sb.step_fields[static_cast<std::size_t>(s)], job);
    } else {
      prepare_step_job(sb, s, cursor, job);
      keep_only_the_cut(job);
      cursor.job_motion = r.motion;
    }
    stamp_job_rows(job, a, b, RowResults{held.slot, held.volume.data(), held.moment.data(), a});
  }
}

void release_taken_step_cells() {
  HeldCells& held = held_cells;
  if (!held.held) return;
  copy_held_rectangle(step_batches[taken_batch].grid, held, true);
  held.held = false;
}
