// The cutting pool: worker threads parked on their stripe's state word, the
// per-stamp split, the take-over of unstarted stripes, the join, and the
// thread tables.
//
// A stripe record's states, with the function that makes each transition:
//   starting (4) start_cut_threads, before the worker thread starts
//   -> 2 done    stamp_rows_worker, first pass (the start-up handshake)
//   -> 0 parked  start_cut_threads / dispatch_stamp_rows, at the join
//   -> 1 work    dispatch_stamp_rows, after writing the stripe's bounds
//                (only stripes 0 .. K-2 of the stamp; the others stay
//                parked, and after the spin, asleep)
//   -> 3 claimed run_if_unstarted, by the first of: the stripe's worker,
//                an idle worker (take_unstarted_stripes), the calling
//                thread after its own stripe (dispatch_stamp_rows)
//   -> 2 done    run_if_unstarted, after the rows, when a worker ran them
//   -> 0 parked  dispatch_stamp_rows, at the join, or right after the rows
//                when the calling thread ran them ... (one round per stamp)
//   -> -1 quit   stop_cut_threads, from 0 (or 2)
//   -> ended     stamp_rows_worker returns; stop_cut_threads joins it
// Only the calling thread stores 4, 1, 0 and -1; 1 -> 3 is a compare-exchange
// that exactly one thread wins, and only the winner stores 2. A worker
// waits only for 1 or -1, the calling thread only for 3 to end, so each
// waits for a change that someone else is bound to make. A worker done
// with a job whose next comes late (a batch of steps or of sweeps) sleeps after a short
// spin; after any other it yields for a while first (platform/threads.h).
#include "cutting/cut_threads.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <new>

#include "core/ini_settings.h"

namespace {

void run_stripe_job(StripeRecord& stripe) {
  try {
    stripe.job.run(stripe, stripe.job.context);
  } catch (...) {
    // An exception must not end a worker thread (that would end the
    // program) nor leave the dispatch with workers still running.
    stripe.job_failed = 1;
  }
}

void worker_thread_entry(void* record) { stamp_rows_worker(*static_cast<StripeRecord*>(record)); }

// Runs the stripe when it is still unstarted (1) and this thread wins the
// claim; true when it ran. A worker reports 2, which the calling thread
// waits for; the calling thread parks the record at once, as nobody waits
// for it. Either store comes after the results, so they are visible to the
// join (release, or the calling thread's own writes).
bool run_if_unstarted(StripeRecord& stripe, bool on_calling_thread) {
  if (!claim_state(stripe.state, kStripeWork, kStripeClaimed)) return false;
  run_stripe_job(stripe);
  if (on_calling_thread)
    stripe.state.store(kStripeParked, std::memory_order_relaxed);
  else
    set_state_and_wake(stripe.state, kStripeDone);
  return true;
}

// An idle worker runs any other stripe not started yet, so a stamp does not
// wait for a worker that the system has not scheduled. Stripes not handed
// out are 0 and never claimed. It starts after its own record so that the
// idle workers spread over different stripes.
void take_unstarted_stripes(CutThreadTables& t, const StripeRecord& own) {
  const std::size_t n = t.stripes.size();
  const std::size_t own_index = static_cast<std::size_t>(own.index);
  for (std::size_t k = 1; k < n && own.hold_worker.load(std::memory_order_relaxed) == 0; ++k) {
    StripeRecord& other = t.stripes[(own_index + k) % n];
    if (run_if_unstarted(other, false)) t.taken_by_workers.fetch_add(1, std::memory_order_relaxed);
  }
}

// Waits until no thread runs the stripe and parks it. Its results, written
// before the 2, are visible from here on. A stripe still unstarted (only
// possible when the caller has not swept) is run here instead of waited for.
void park_after_work(StripeRecord& stripe) {
  int32_t state = stripe.state.load(std::memory_order_acquire);
  for (;;) {
    if (state == kStripeWork) {
      if (run_if_unstarted(stripe, true)) return;
      state = stripe.state.load(std::memory_order_acquire);
    } else if (state == kStripeClaimed) {
      state = wait_for_state_change(stripe.state, kStripeClaimed);
    } else {
      break;
    }
  }
  // A worker waits for 1 or -1 only, so parking needs no wake-up.
  if (state == kStripeDone) stripe.state.store(kStripeParked, std::memory_order_relaxed);
}

// Stripes 0 .. count-1 of `job` become work (1). The workers' words are
// stored in one batch, so that each worker sees its work without waiting
// for the stores to the ones before it.
void hand_out_stripes(CutThreadTables& t, int32_t count, const StripeJob& job) {
  t.idle_sleeps_soon.store(job.next_job_late, std::memory_order_relaxed);
  std::array<StateWord*, kMaxThreadCount> woken;
  int32_t words = 0;
  for (int32_t i = 0; i < count; ++i) {
    StripeRecord& s = t.stripes[static_cast<std::size_t>(i)];
    if (s.has_own_thread != 0)
      woken[static_cast<std::size_t>(words++)] = &s.state;
    else
      s.state.store(kStripeWork, std::memory_order_release);
  }
  set_states_and_wake(woken.data(), words, kStripeWork);
}

// Waits for stripes 0 .. count-1 to be finished by whoever runs them.
void join_workers(CutThreadTables& t, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) park_after_work(t.stripes[i]);
}

// A held worker (testing) waits here without claiming, like a thread the
// system does not run; a quit still ends the wait.
void wait_while_held(const StripeRecord& stripe) {
  while (stripe.hold_worker.load(std::memory_order_acquire) != 0 &&
         stripe.state.load(std::memory_order_acquire) != kStripeQuit)
    std::this_thread::sleep_for(std::chrono::microseconds(100));
}

// A worker done with its stripes waits for the next: long enough to catch
// the next stamp without a sleep, or briefly when the job said the next
// comes late.
int32_t wait_for_next_stripe(const CutThreadTables& t, StripeRecord& stripe, int32_t state) {
  if (t.idle_sleeps_soon.load(std::memory_order_relaxed) != 0) return wait_briefly_for_state_change(stripe.state, state);
  return wait_for_state_change(stripe.state, state);
}

void join_slot_threads(CutThreadTables& t) {
  for (std::thread& thread : t.threads) join_thread(thread);
}

int32_t clamp_thread_count(int count) { return std::clamp(count, 0, static_cast<int>(kMaxThreadCount)); }

}  // namespace

const char* stripe_state_name(int state) {
  switch (state) {
    case kStripeQuit:
      return "quit";
    case kStripeParked:
      return "parked";
    case kStripeWork:
      return "work";
    case kStripeDone:
      return "done";
    case kStripeClaimed:
      return "claimed";
    case kStripeStarting:
      return "starting";
    default:
      return "?";
  }
}

int alloc_thread_tables(int stripes, int offset_threads) {
  CutThreadTables& ctt = cut_thread_tables;
  stop_cut_threads();
  // An Offset thread still in a slot would end the program when its
  // std::thread is destroyed; the Offset command ends its threads, so this
  // join returns at once.
  join_slot_threads(ctt);
  const int32_t n = clamp_thread_count(stripes);
  const int32_t m = clamp_thread_count(offset_threads);
  ctt.threads.clear();
  ctt.stripes.clear();
  ctt.offset_records.clear();
  ctt.stripe_count = 0;
  ctt.offset_thread_count = 0;
  try {
    // The records hold atomics, which cannot move: build them in place in
    // new vectors and move the vectors, which moves no element.
    std::vector<std::thread> threads(static_cast<std::size_t>(std::max(n, m)));
    std::vector<StripeRecord> records(static_cast<std::size_t>(n));
    std::vector<OffsetRowRecord> offsets(static_cast<std::size_t>(m));
    ctt.threads = std::move(threads);
    ctt.stripes = std::move(records);
    ctt.offset_records = std::move(offsets);
  } catch (const std::bad_alloc&) {
    ctt.threads.clear();
    ctt.stripes.clear();
    ctt.offset_records.clear();
    return 0;
  }
  for (int32_t i = 0; i < n; ++i) ctt.stripes[static_cast<std::size_t>(i)].index = i;
  ctt.taken_by_caller = 0;
  ctt.taken_by_workers.store(0, std::memory_order_relaxed);
  ctt.idle_sleeps_soon.store(0, std::memory_order_relaxed);
  ctt.split_stamps = 0;
  ctt.widest_split = 0;
  ctt.batched_steps = 0;
  ctt.batches_across_motions = 0;
  ctt.launched_batches = 0;
  ctt.grown_batches = 0;
  ctt.held_queries = 0;
  ctt.stripe_count = n;
  ctt.offset_thread_count = m;
  return 1;
}

int alloc_thread_tables() {
  return alloc_thread_tables(ini_settings.stripe_count, ini_settings.offset_thread_count);
}

void free_thread_tables() {
  CutThreadTables& ctt = cut_thread_tables;
  stop_cut_threads();
  join_slot_threads(ctt);
  ctt.threads.clear();
  ctt.threads.shrink_to_fit();
  ctt.stripes.clear();
  ctt.stripes.shrink_to_fit();
  ctt.offset_records.clear();
  ctt.offset_records.shrink_to_fit();
  ctt.stripe_count = 0;
  ctt.offset_thread_count = 0;
  ctt.min_rows_per_stripe = kMinRowsPerStripe;
  ctt.min_work_per_stripe = kMinWorkPerStripe;
  ctt.min_pool_footprint = kMinPoolFootprint;
  ctt.min_pool_sweep_work = kMinPoolSweepWork;
  ctt.step_batch = default_step_batch();
  ctt.step_batch_growth = 1;
  ctt.taken_by_caller = 0;
  ctt.taken_by_workers.store(0, std::memory_order_relaxed);
  ctt.idle_sleeps_soon.store(0, std::memory_order_relaxed);
  ctt.split_stamps = 0;
  ctt.widest_split = 0;
  ctt.single.first_row = 0;
  ctt.single.last_row = -1;
  ctt.single.job = StripeJob{};
  ctt.single.job_failed = 0;
}

int start_cut_threads() {
  CutThreadTables& ctt = cut_thread_tables;
  if (ctt.running != 0) return 1;
  const int32_t n = ctt.stripe_count;
  if (n <= 0 || ctt.stripes.size() != static_cast<std::size_t>(n) || ctt.threads.size() < ctt.stripes.size()) return 0;
  ctt.workers_started = 0;
  for (StripeRecord& stripe : ctt.stripes) {
    stripe.has_own_thread = 0;
    stripe.state.store(kStripeParked, std::memory_order_relaxed);
    stripe.job = StripeJob{};
    stripe.job_failed = 0;
  }
  for (int32_t i = 0; i + 1 < n; ++i) {
    StripeRecord& stripe = ctt.stripes[static_cast<std::size_t>(i)];
    // Set before the thread exists, so the new thread sees them.
    stripe.has_own_thread = 1;
    stripe.state.store(kStripeStarting, std::memory_order_relaxed);
    if (start_thread(ctt.threads[static_cast<std::size_t>(i)], worker_thread_entry, &stripe) != 1) {
      // Refused: no thread will ever report 2 for this stripe, so the
      // handshake must not wait for it; the calling thread takes its rows.
      stripe.has_own_thread = 0;
      stripe.state.store(kStripeParked, std::memory_order_relaxed);
      continue;
    }
    ++ctt.workers_started;
  }
  // The start-up handshake: every worker reports 2 on its first pass. Its
  // own value, not 1, so that no one mistakes it for work and claims it.
  for (StripeRecord& stripe : ctt.stripes) {
    if (stripe.has_own_thread == 0) continue;
    int32_t state = stripe.state.load(std::memory_order_acquire);
    while (state == kStripeStarting) state = wait_for_state_change(stripe.state, kStripeStarting);
    stripe.state.store(kStripeParked, std::memory_order_relaxed);
  }
  ctt.running = 1;
  return 1;
}

void stop_cut_threads() {
  CutThreadTables& ctt = cut_thread_tables;
  for (std::size_t i = 0; i < ctt.stripes.size(); ++i) {
    StripeRecord& stripe = ctt.stripes[i];
    if (stripe.has_own_thread == 0) continue;
    // Every stamp joins before it returns, so the record is parked; should
    // a thread still run it, -1 must wait, since the winner of the claim
    // stores 2 when it ends and would overwrite an earlier -1.
    park_after_work(stripe);
    set_state_and_wake(stripe.state, kStripeQuit);
    join_thread(ctt.threads[i]);
    stripe.has_own_thread = 0;
  }
  ctt.workers_started = 0;
  ctt.running = 0;
}

int32_t stripe_last_row(int32_t first, int32_t last, int32_t n, int32_t i) {
  if (n <= 0) return last;
  // 64 bits: (last - first) * (i + 1) overflows 32 bits for grids of more
  // than 2^23 rows with 256 stripes.
  const int64_t span = static_cast<int64_t>(last) - first;
  return static_cast<int32_t>(first + span * (static_cast<int64_t>(i) + 1) / n);
}

int32_t stripe_last_row_by_work(int32_t first, int32_t last, int32_t n, int32_t i, const int64_t* row_work) {
  if (n <= 0 || i + 1 >= n || last < first) return last;
  const int64_t rows = static_cast<int64_t>(last) - first + 1;
  const int64_t total = row_work[rows];
  // W (i + 1) / n without overflow for any total below 2^62.
  const int64_t target = total / n * (i + 1) + total % n * (i + 1) / n;
  // The count of rows whose prefix end row_work[k + 1] stays within target.
  const int64_t* end = std::upper_bound(row_work + 1, row_work + rows + 1, target);
  return static_cast<int32_t>(first + (end - (row_work + 1)) - 1);
}

int32_t stamp_stripe_count(int64_t rows, int32_t n, int32_t min_rows) {
  if (rows <= 0 || n <= 1) return 1;
  if (min_rows <= 0) return n;
  return static_cast<int32_t>(std::clamp<int64_t>(rows / min_rows, 1, n));
}

int dispatch_stamp_rows(int32_t first_row, int32_t last_row, const StripeJob& job) {
  if (job.run == nullptr) return 0;
  CutThreadTables& ctt = cut_thread_tables;
  const int32_t n = ctt.stripe_count;
  const int64_t rows = static_cast<int64_t>(last_row) - first_row + 1;
  const bool pool = ctt.running != 0 && n > 0 && ctt.stripes.size() == static_cast<std::size_t>(n);
  int32_t k = pool ? stamp_stripe_count(rows, n, ctt.min_rows_per_stripe) : 1;
  const bool by_work = job.row_work != nullptr && rows > 0;
  if (by_work && k > 1 && ctt.min_rows_per_stripe > 0 && ctt.min_work_per_stripe > 0)
    k = static_cast<int32_t>(std::clamp<int64_t>(job.row_work[rows] / ctt.min_work_per_stripe, 1, k));
  // Also the empty footprint: the split formula would give stripe 0 the row
  // first_row when first > last, so it is never applied there.
  if (k < 2) return run_stamp_rows_on_calling_thread(first_row, last_row, job);
  ++ctt.split_stamps;
  ctt.widest_split = std::max(ctt.widest_split, k);

  // Bounds and job before state 1: a claimer reads them after it sees 1.
  int32_t next_first = first_row;
  for (int32_t i = 0; i < k; ++i) {
    StripeRecord& s = ctt.stripes[static_cast<std::size_t>(i)];
    s.first_row = next_first;
    s.last_row = by_work ? std::max(stripe_last_row_by_work(first_row, last_row, k, i, job.row_work), next_first - 1)
                         : stripe_last_row(first_row, last_row, k, i);
    next_first = s.last_row + 1;
    s.job = job;
    s.job_failed = 0;
  }
  // A stripe whose thread could not be created is handed out as well: an
  // idle worker or the calling thread takes it like any unstarted stripe.
  hand_out_stripes(ctt, k - 1, job);
  // The calling thread runs the last stripe instead of waiting idle. When
  // K < N that record has a worker of its own, parked: it is never handed
  // out (never 1), so no one else claims it and it is run in place.
  run_stripe_job(ctt.stripes[static_cast<std::size_t>(k) - 1]);
  // Then every stripe no worker has started: a preempted worker would
  // otherwise hold the stamp for its whole time slice. From the top down,
  // since the workers were woken from the bottom up.
  for (int32_t i = k - 2; i >= 0; --i)
    if (run_if_unstarted(ctt.stripes[static_cast<std::size_t>(i)], true)) ++ctt.taken_by_caller;
  // Nothing is unstarted now: the join waits only for stripes running.
  join_workers(ctt, static_cast<std::size_t>(k) - 1);
  return k;
}

int start_stamp_rows(int32_t stripes, const StripeJob& job) {
  CutThreadTables& ctt = cut_thread_tables;
  const int32_t n = ctt.stripe_count;
  const bool pool = ctt.running != 0 && n > 0 && ctt.stripes.size() == static_cast<std::size_t>(n);
  if (job.run == nullptr || !pool || stripes < 2 || stripes > n) return 0;
  ++ctt.split_stamps;
  ctt.widest_split = std::max(ctt.widest_split, stripes);
  for (int32_t i = 0; i < stripes; ++i) {
    StripeRecord& s = ctt.stripes[static_cast<std::size_t>(i)];
    s.first_row = i;
    s.last_row = i;
    s.job = job;
    s.job_failed = 0;
  }
  // Every stripe is handed out, the calling thread's own too: an idle worker
  // takes it, or the join.
  hand_out_stripes(ctt, stripes, job);
  return stripes;
}

void join_stamp_rows(int32_t stripes) {
  CutThreadTables& ctt = cut_thread_tables;
  if (stripes < 2) return;
  for (int32_t i = stripes - 1; i >= 0; --i)
    if (run_if_unstarted(ctt.stripes[static_cast<std::size_t>(i)], true)) ++ctt.taken_by_caller;
  join_workers(ctt, static_cast<std::size_t>(stripes));
}

int run_stamp_rows_on_calling_thread(int32_t first_row, int32_t last_row, const StripeJob& job) {
  if (job.run == nullptr) return 0;
  StripeRecord& s = cut_thread_tables.single;
  s.first_row = first_row;
  s.last_row = last_row;
  s.index = 0;
  s.has_own_thread = 0;
  s.job_failed = 0;
  s.job = job;
  stamp_rows_worker(s);
  return 1;
}

int count_failed_stripes(int slots) {
  const CutThreadTables& ctt = cut_thread_tables;
  if (slots <= 0) return 0;
  if (slots == 1) return ctt.single.job_failed != 0 ? 1 : 0;
  int failed = 0;
  const std::size_t n = std::min(static_cast<std::size_t>(slots), ctt.stripes.size());
  for (std::size_t i = 0; i < n; ++i) failed += ctt.stripes[i].job_failed != 0 ? 1 : 0;
  return failed;
}

int stripe_result_slots() { return std::max(cut_thread_tables.stripe_count, 1); }

void stamp_rows_worker(StripeRecord& stripe) {
  if (stripe.has_own_thread == 0) {
    run_stripe_job(stripe);
    return;
  }
  CutThreadTables& ctt = cut_thread_tables;
  ctt.live_workers.fetch_add(1, std::memory_order_relaxed);
  // 4 -> 2: the start-up handshake. Only from 4: should the word ever hold
  // -1 here, it must stay -1.
  if (change_state_and_wake(stripe.state, kStripeStarting, kStripeDone) == kStripeStarting) {
    int32_t state = kStripeDone;
    for (;;) {
      while (state != kStripeWork && state != kStripeQuit) state = wait_for_next_stripe(ctt, stripe, state);
      if (state == kStripeQuit) break;
      if (stripe.hold_worker.load(std::memory_order_relaxed) != 0) wait_while_held(stripe);
      // The claim fails when another thread took the stripe first; then
      // there is nothing to report and the worker waits again.
      run_if_unstarted(stripe, false);
      take_unstarted_stripes(ctt, stripe);
      state = stripe.state.load(std::memory_order_acquire);
    }
  }
  ctt.live_workers.fetch_sub(1, std::memory_order_relaxed);
}
