// The cutting pool: splits the grid rows of one stamp into K of its N
// stripes (K chosen from the footprint), hands stripes 0 .. K-2 to worker
// threads and runs stripe K-1 on the calling thread, which then also runs
// every handed-out stripe no worker has started yet and joins only the
// stripes actually running. Also holds the thread tables the Offset
// command borrows while the pool is stopped.
//
// Invariants:
//  - A stripe is run by the one thread that claimed it (state 1 -> 3): its
//    own worker, another worker that is idle, or the calling thread. Only
//    that thread touches the record's job results between the claim and
//    its end of the stripe; the calling thread writes bounds and job only
//    while no one holds the record.
//  - A stripe's rows and result slot follow from its index alone, so the
//    results do not depend on which thread ran it.
//  - Worker threads exist only between start_cut_threads and
//    stop_cut_threads; outside that every thread slot is empty or belongs to
//    the Offset command.
//  - After dispatch_stamp_rows returns, every row first..last has been given
//    to exactly one stripe, every stripe has run exactly once, and no thread
//    is running a stripe.
#pragma once

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "platform/threads.h"

// StripeRecord::state
enum StripeState : int32_t {
  kStripeQuit = -1,   // the worker is to end (set by stop_cut_threads)
  kStripeParked = 0,  // idle between stamps, waiting for work
  kStripeWork = 1,      // rows handed out, not started yet
  kStripeDone = 2,      // rows finished by a worker, results ready for the caller
  kStripeClaimed = 3,   // a thread has taken the rows and is running them
  kStripeStarting = 4,  // the worker thread is created and has not reported yet
};
// "quit", "parked", "work", "done", "claimed", "starting"; "?" for another
// value.
const char* stripe_state_name(int state);

// A stamp uses only as many stripes as give each at least this many rows;
// below two such stripes it runs on the calling thread alone. Handing a
// stripe to a spinning worker and joining it costs about a microsecond;
// one footprint row of a 10 mm tool at 0.05 to 0.1 mm pitch is 100 to 200
// points, half a microsecond to two. Below 8 rows a stripe is no longer
// clearly larger than its hand-off (checked with the stamp benchmark).
inline constexpr int32_t kMinRowsPerStripe = 8;

// A job that tells the work of its rows (StripeJob::row_work) is split only
// into stripes of at least this much work, in grid points passed over. A
// dispatch to spinning workers and the join cost about 4 us (the stamp
// benchmark's BM_dispatch); the tight walk passes over a point in 2 to 7
// ns, so below about 2000 points a stripe no longer pays for its hand-off.
inline constexpr int64_t kMinWorkPerStripe = 2048;

// A stamp whose footprint box (rows times columns) holds fewer points than
// this runs on the calling thread without a dispatch. A dispatch to the 14
// spinning workers of 15 stripes and the join cost 5 to 6 us on this
// 15-processor machine and up to 20 us when it is loaded (BM_dispatch,
// stripes:-1), and working out the rows' work for the split costs a root
// per row. With the AVX2 walk and the pool forced (BM_stamp_pool_forced,
// ball, arc, 0.1 mm, 15 threads against one): D6 (3,721 points, 22 to 30 us
// a stamp on one thread) ran as fast to 1.6 times slower, D8 (6,561 points)
// as fast to 1.5 times faster, D10 (10,201 points) twice as fast.
inline constexpr int64_t kMinPoolFootprint = 6144;

// The exit-code word of an Offset worker while it runs (the value Windows
// reports for a thread that is still active).
inline constexpr int32_t kThreadStillActive = 259;

struct StripeRecord;

// The work of one stripe: process the rows stripe.first_row .. last_row
// (none when last_row < first_row) and keep every result in the slot
// stripe.index of the job's own record, `context`. Runs on a worker thread
// or on the calling thread, concurrently with the other stripes of the
// stamp; it must write only its own rows and its own slot. An exception
// (std::bad_alloc in a worker, say) ends the stripe, is caught and sets
// job_failed, which count_failed_stripes reports to the stamp.
using StripeJobFunction = void (*)(StripeRecord& stripe, void* context);

struct StripeJob {
  StripeJobFunction run = nullptr;
  void* context = nullptr;  // the caller's per-stamp record, results indexed by stripe
  // Null: every row is the same work, and the rows are split evenly.
  // Otherwise prefix sums of each row's work for the footprint rows first ..
  // last: row_work[r - first] is the work of rows first .. r - 1 (rows + 1
  // entries, non-decreasing); the rows are split into stripes of even work.
  const int64_t* row_work = nullptr;
};

// One stripe of a stamp. Aligned to its own cache line so that a worker
// spinning on its state word does not slow down its neighbours.
struct alignas(64) StripeRecord {
  int32_t first_row = 0;             // first grid row of the stripe
  int32_t last_row = -1;             // last grid row, inclusive; < first_row: an empty stripe
  StateWord state{kStripeParked};    // StripeState
  int32_t has_own_thread = 0;        // 1: a worker thread runs the stripe; 0: the calling thread
  int32_t index = 0;                 // position 0 .. N-1 (the single record: 0); the results slot
  int32_t job_failed = 0;            // 1 when the job threw during the last stamp
  // Testing: while not 0 the stripe's worker claims no work, its own or
  // another's, as if the system did not schedule it; stop still ends it.
  // Set between alloc_thread_tables and start_cut_threads to hold a worker
  // from its first stamp on; allocation clears it.
  std::atomic<int32_t> hold_worker{0};
  StripeJob job;                     // set by the caller before each stamp
};

// The Offset command's row band of one thread: rows first_row .. end_row - 1.
struct OffsetRowRecord {
  int32_t first_row = 0;
  int32_t end_row = 0;                   // exclusive
  int32_t on_own_thread = 0;             // 1: runs on threads[k]; 0: on the calling thread
  StateWord exit_code{kThreadStillActive};  // the worker stores its exit code as it ends
};

struct CutThreadTables {
  // Counts the tables were allocated for, each 0 .. kMaxThreadCount
  // (256); 0: no pool (N) or no Offset threads (M).
  int32_t stripe_count = 0;          // N
  int32_t offset_thread_count = 0;   // M
  // max(N, M) thread slots. While the pool runs slot i holds the worker of
  // stripe i (i < N - 1); otherwise the Offset command may use them.
  // std::thread carries both the handle and the id.
  std::vector<std::thread> threads;
  std::vector<StripeRecord> stripes;            // N records
  StripeRecord single;                          // all rows of a stamp run without the pool
  std::vector<OffsetRowRecord> offset_records;  // M records

  int32_t running = 0;          // 1 from start_cut_threads to stop_cut_threads
  int32_t workers_started = 0;  // worker threads running now, at most N - 1
  // Each stripe of a stamp gets at least this many rows (see
  // stamp_stripe_count). Tests set 0 to make every footprint split N ways.
  int32_t min_rows_per_stripe = kMinRowsPerStripe;
  // With row work given and min_rows_per_stripe > 0, each stripe also gets
  // at least this much work (see dispatch_stamp_rows).
  int64_t min_work_per_stripe = kMinWorkPerStripe;
  // With min_rows_per_stripe > 0, a stamp of a smaller footprint box than
  // this (points) runs on the calling thread (see run_profile_stamp); 0
  // lets every footprint use the pool.
  int64_t min_pool_footprint = kMinPoolFootprint;
  // Worker bodies begun and not yet returned, for tests and diagnostics.
  std::atomic<int32_t> live_workers{0};
  // Handed-out stripes run by a thread other than their own worker since
  // the tables were allocated, for tests and the benchmark: by the calling
  // thread (written by it alone) and by idle workers.
  int64_t taken_by_caller = 0;
  std::atomic<int64_t> taken_by_workers{0};
  // Stamps and sweeps whose rows dispatch_stamp_rows split into two or more
  // stripes since the tables were allocated, and the most stripes one of
  // them used: for tests and diagnostics that must know the work was
  // really shared out. Written by the calling thread alone.
  int64_t split_stamps = 0;
  int32_t widest_split = 0;
};
extern CutThreadTables cut_thread_tables;

// Sizes the tables for N stripes and M Offset threads, each clamped to
// 0 .. kMaxThreadCount (a negative count is 0). Stops a running pool and
// joins any thread still in a slot first. 1 on success; 0 when memory ran
// out, leaving empty tables (no pool, no Offset threads). Never throws.
int alloc_thread_tables(int stripes, int offset_threads);
// The same with the counts read from the INI settings (threadnc and
// MULTI THREAD): ini_settings.stripe_count and offset_thread_count.
int alloc_thread_tables();
// Stops the pool, joins every thread left in a slot and returns the tables
// to their defaults (no records, the stripe minimums and the pool threshold
// back to theirs).
void free_thread_tables();

// Starts the N - 1 workers and waits until each has reported in. A thread
// the system refuses leaves its stripe to the calling thread, which then
// processes it during every stamp, so the split and the results stay those
// of N stripes. 1 when the pool runs (also when it already ran); 0 when
// there is no pool (N = 0 or the tables are missing).
int start_cut_threads();
// Ends and joins every worker. Harmless when the pool is not running and
// when called again.
void stop_cut_threads();

// The last row of stripe i of n for the footprint rows first .. last:
// first + (last - first) * (i + 1) / n, integer division in 64 bits.
// Stripe 0 starts at `first`, stripe i > 0 at the previous stripe's last
// row + 1, so the last stripe ends at `last` and a stripe may be empty.
int32_t stripe_last_row(int32_t first, int32_t last, int32_t n, int32_t i);

// The last row of stripe i of n split by work: with total work W =
// row_work[last - first + 1], the last row r (from first - 1) whose prefix
// row_work[r + 1 - first] does not exceed W (i + 1) / n; `last` for the
// last stripe. Stripe i > 0 starts at the previous stripe's last row + 1;
// a stripe may be empty.
int32_t stripe_last_row_by_work(int32_t first, int32_t last, int32_t n, int32_t i, const int64_t* row_work);

// The number of stripes K a footprint of `rows` rows is split into by a
// pool of n stripes: rows / min_rows clamped to 1 .. n, so that each
// stripe has at least min_rows rows; n when min_rows <= 0 (every footprint
// splits); 1 for an empty footprint or n <= 1. Work per stripe, not the
// pool's size, decides: a small footprint split 16 ways spent more on the
// hand-offs and the join than on its rows.
int32_t stamp_stripe_count(int64_t rows, int32_t n, int32_t min_rows);

// Runs `job` over the footprint rows first .. last and returns when every
// stripe is done. With the pool running and K = stamp_stripe_count(rows, N,
// min_rows_per_stripe) >= 2 (with job.row_work and min_rows_per_stripe > 0
// also at most total work / min_work_per_stripe; the split then by
// stripe_last_row_by_work), the rows are split into the stripe records 0
// .. K-1 (slots 0 .. K-1; records K .. N-1 are left alone and their
// workers stay parked); otherwise the single record takes every row on the
// calling thread (slot 0; also for an empty footprint, first > last).
// Stripe K-1 always runs on the calling thread; each of stripes 0 .. K-2
// runs once, on whichever thread claims it first: its worker, an idle
// worker, or the calling thread once its own stripe is done.
// Result: the number of slots used, to be merged in slot order (K or 1); 0
// when job.run is null and nothing ran. One stamp at a time: not to be
// called from two threads at once nor from inside a job.
int dispatch_stamp_rows(int32_t first_row, int32_t last_row, const StripeJob& job);

// Runs `job` over the rows first .. last on the calling thread alone, in the
// single record (slot 0), as dispatch_stamp_rows does without the pool.
// Result: 1, or 0 when job.run is null and nothing ran.
int run_stamp_rows_on_calling_thread(int32_t first_row, int32_t last_row, const StripeJob& job);

// How many of the `slots` records the last dispatch_stamp_rows (or
// run_stamp_rows_on_calling_thread) used had their job fail (throw): one
// slot is the single record, more are stripes 0 .. slots - 1.
int count_failed_stripes(int slots);

// The most slots dispatch_stamp_rows can use: max(N, 1). The job's results
// record needs this many.
int stripe_result_slots();

// The body of a stripe: with has_own_thread it is the worker thread's loop
// (report 2, wait for 1 or -1, claim and process, take any other unstarted
// stripe, repeat; return on -1); otherwise it runs the stripe's job once on
// the calling thread.
void stamp_rows_worker(StripeRecord& stripe);
