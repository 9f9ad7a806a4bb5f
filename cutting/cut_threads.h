// The cutting pool: splits the grid rows of one stamp into K of its N
// stripes (K chosen from the footprint), hands stripes 0 .. K-2 to worker
// threads and runs stripe K-1 on the calling thread, which then also runs
// every handed-out stripe no worker has started yet and joins only the
// stripes actually running. Also sizes the thread tables the Offset
// command borrows while the pool is stopped (cut_thread_tables, with the
// stripe records and their states, is in cutting/state.h).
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

#include <cstdint>

#include "cutting/state.h"

// The names of the StripeState codes (cutting/state.h): "quit", "parked",
// "work", "done", "claimed", "starting"; "?" for another
// value.
const char* stripe_state_name(int state);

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

// Hands `job` to stripes 0 .. stripes-1 (stripe i gets the row i) and
// returns at once, the calling thread's stripe left to an idle worker or
// to the join: the calling thread may go on with work of its own that
// touches nothing the job does. Returns `stripes`, or 0 when there is no
// running pool of that many stripes or no job (nothing started). Nothing
// else may use the pool until join_stamp_rows.
int start_stamp_rows(int32_t stripes, const StripeJob& job);
// Runs the started stripes no thread has taken yet and waits for the rest;
// afterwards no thread runs a stripe and count_failed_stripes(stripes)
// tells the failures. Does nothing for fewer than two stripes.
void join_stamp_rows(int32_t stripes);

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
