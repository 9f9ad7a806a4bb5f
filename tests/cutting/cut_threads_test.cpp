// The cutting pool: the stripe split, every row processed exactly once for
// every stripe count, merged results that do not depend on the count or on
// which thread ran a stripe, stripes of held or slow workers taken over,
// refused threads, start and stop cycles without a thread left behind.
#include "cutting/cut_threads.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <iterator>
#include <set>
#include <stdexcept>
#include <vector>

#include "core/ini_settings.h"
#include "cutting/state.h"

namespace {

constexpr int32_t kGridRows = 1100;

// What one stripe saw, in its own slot.
struct StripeTally {
  int32_t calls = 0;
  int32_t rows = 0;
  int64_t row_sum = 0;
  std::vector<int32_t> order;  // rows in the order processed
  std::thread::id thread;
};

// The job's record: per-row outputs (each row written by one stripe only)
// and one tally per slot.
struct RowJob {
  std::vector<int32_t> row_index = std::vector<int32_t>(kGridRows, -1);
  std::vector<int32_t> visits = std::vector<int32_t>(kGridRows, 0);
  std::vector<double> row_value = std::vector<double>(kGridRows, 0.0);
  std::vector<StripeTally> tallies;
  int32_t throw_in_slot = -1;  // the slot whose job throws after its rows
  // Slots (bit k: slot k) whose job sleeps before its rows when it runs on
  // a thread other than `caller`, as on a worker that is slow.
  uint32_t slow_on_worker = 0;
  std::thread::id caller;
};

constexpr auto kSlowStripe = std::chrono::milliseconds(20);

void process_rows(StripeRecord& stripe, void* context) {
  RowJob& job = *static_cast<RowJob*>(context);
  StripeTally& tally = job.tallies.at(static_cast<std::size_t>(stripe.index));
  ++tally.calls;
  tally.thread = std::this_thread::get_id();
  if (stripe.index < 32 && ((job.slow_on_worker >> stripe.index) & 1u) != 0 && tally.thread != job.caller)
    std::this_thread::sleep_for(kSlowStripe);
  for (int32_t j = stripe.first_row; j <= stripe.last_row; ++j) {
    job.row_index[static_cast<std::size_t>(j)] = j;
    ++job.visits[static_cast<std::size_t>(j)];
    job.row_value[static_cast<std::size_t>(j)] = 1.0 / (3.0 + j);
    ++tally.rows;
    tally.row_sum += j;
    tally.order.push_back(j);
  }
  if (stripe.index == job.throw_in_slot) throw std::runtime_error("job failed");
}

// The stamp's merge: tallies in slot order; the floating-point result
// folded per row in row order, which is what keeps it independent of the
// split (a sum per stripe would round differently for each stripe count).
struct Merged {
  int32_t rows = 0;
  int64_t row_sum = 0;
  std::vector<int32_t> order;
  double value = 0.0;
  bool operator==(const Merged&) const = default;
};

Merged merge(const RowJob& job, int slots, int32_t first, int32_t last) {
  Merged m;
  for (int k = 0; k < slots; ++k) {
    const StripeTally& t = job.tallies[static_cast<std::size_t>(k)];
    m.rows += t.rows;
    m.row_sum += t.row_sum;
    m.order.insert(m.order.end(), t.order.begin(), t.order.end());
  }
  for (int32_t j = first; j <= last; ++j) m.value += job.row_value[static_cast<std::size_t>(j)];
  return m;
}

struct Stamp {
  int slots = 0;
  Merged merged;
  RowJob job;
};

// One stamp of rows first .. last with the pool as it is now.
void run_stamp(int32_t first, int32_t last, Stamp& out) {
  out.job.tallies.assign(static_cast<std::size_t>(stripe_result_slots()), StripeTally{});
  out.job.caller = std::this_thread::get_id();
  out.slots = dispatch_stamp_rows(first, last, StripeJob{process_rows, &out.job});
  out.merged = merge(out.job, out.slots, first, last);
}

// Every row of first .. last exactly once, every other row never.
void expect_each_row_once(const RowJob& job, int32_t first, int32_t last) {
  for (int32_t j = 0; j < kGridRows; ++j) {
    const bool inside = j >= first && j <= last;
    ASSERT_EQ(job.visits[static_cast<std::size_t>(j)], inside ? 1 : 0) << "row " << j;
    ASSERT_EQ(job.row_index[static_cast<std::size_t>(j)], inside ? j : -1) << "row " << j;
  }
}

// The thread of each stripe's own worker; an empty id where it has none.
std::vector<std::thread::id> own_workers() {
  std::vector<std::thread::id> ids;
  const CutThreadTables& t = cut_thread_tables;
  for (std::size_t i = 0; i < t.stripes.size(); ++i)
    ids.push_back(t.stripes[i].has_own_thread != 0 ? t.threads[i].get_id() : std::thread::id{});
  return ids;
}

// Stripes 0 .. k-1 each ran exactly once, on the calling thread or one of
// the pool's workers (which one is up to the scheduler), and the last one
// on the calling thread, which never hands it out.
void expect_run_once_by_the_pool(const Stamp& s, int32_t k) {
  const std::vector<std::thread::id> workers = own_workers();
  const std::set<std::thread::id> pool(workers.begin(), workers.end());
  for (int32_t i = 0; i < k; ++i) {
    const StripeTally& tally = s.job.tallies[static_cast<std::size_t>(i)];
    EXPECT_EQ(tally.calls, 1) << i;
    const bool here = tally.thread == std::this_thread::get_id();
    EXPECT_TRUE(here || (tally.thread != std::thread::id{} && pool.count(tally.thread) == 1)) << i;
  }
  EXPECT_EQ(s.job.tallies[static_cast<std::size_t>(k) - 1].thread, std::this_thread::get_id());
}

int live_tasks() {
  int count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) ++count;
  return count;
}

// A joined thread leaves /proc a moment after the join returns.
bool tasks_back_to(int baseline) {
  for (int i = 0; i < 1000; ++i) {
    if (live_tasks() <= baseline) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

class CutThreads : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_cutting_state();
    fail_thread_starts(0, 0);
  }
  void TearDown() override {
    reset_cutting_state();
    fail_thread_starts(0, 0);
    EXPECT_EQ(cut_thread_tables.live_workers.load(), 0);
  }
};

}  // namespace

TEST(stripe_last_row, follows_the_split_formula) {
  struct Case {
    int32_t first, last, n;
    std::vector<int32_t> lasts;  // worked out by hand
  };
  const Case cases[] = {
      {0, 9, 4, {2, 4, 6, 9}},
      {10, 12, 4, {10, 11, 11, 12}},  // the third stripe is empty
      {7, 7, 4, {7, 7, 7, 7}},        // stripes 1 to 3 are empty
      {0, 999, 3, {333, 666, 999}},
      {100, 105, 2, {102, 105}},
      {0, 1, 16, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}},
      {5, 5, 1, {5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.first << ".." << c.last << " in " << c.n);
    for (int32_t i = 0; i < c.n; ++i) EXPECT_EQ(stripe_last_row(c.first, c.last, c.n, i), c.lasts[i]) << i;
  }
  // (last - first) * (i + 1) leaves 32 bits on a tall grid.
  EXPECT_EQ(stripe_last_row(0, 2147483646, 256, 127), 1073741823);
  EXPECT_EQ(stripe_last_row(0, 2147483646, 256, 255), 2147483646);
}

TEST_F(CutThreads, dispatch_gives_the_stripes_the_split_rows) {
  struct Case {
    int32_t first, last, n;
    std::vector<int32_t> firsts, lasts;
  };
  const Case cases[] = {
      {0, 9, 4, {0, 3, 5, 7}, {2, 4, 6, 9}},
      {10, 12, 4, {10, 11, 12, 12}, {10, 11, 11, 12}},
      {7, 7, 4, {7, 8, 8, 8}, {7, 7, 7, 7}},
      {100, 105, 2, {100, 103}, {102, 105}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.first << ".." << c.last << " in " << c.n);
    ASSERT_EQ(alloc_thread_tables(c.n, 0), 1);
    cut_thread_tables.min_rows_per_stripe = 0;
    ASSERT_EQ(start_cut_threads(), 1);
    Stamp s;
    run_stamp(c.first, c.last, s);
    ASSERT_EQ(s.slots, c.n);
    for (int32_t i = 0; i < c.n; ++i) {
      const StripeRecord& r = cut_thread_tables.stripes[static_cast<std::size_t>(i)];
      EXPECT_EQ(r.first_row, c.firsts[i]) << i;
      EXPECT_EQ(r.last_row, c.lasts[i]) << i;
      EXPECT_EQ(s.job.tallies[static_cast<std::size_t>(i)].calls, 1) << i;
    }
    expect_each_row_once(s.job, c.first, c.last);
    stop_cut_threads();
  }
}

TEST_F(CutThreads, every_row_once_and_the_same_results_for_every_stripe_count) {
  struct Footprint {
    int32_t first, last;
  };
  const Footprint footprints[] = {{5, 4}, {7, 7}, {10, 12}, {0, 999}, {37, 1036}, {1090, 1099}};
  const int32_t stripe_counts[] = {0, 1, 2, 4, 16};
  const int32_t min_rows[] = {0, kMinRowsPerStripe};
  for (const Footprint& f : footprints) {
    // The oracle: no pool at all.
    ASSERT_EQ(alloc_thread_tables(0, 0), 1);
    Stamp oracle;
    run_stamp(f.first, f.last, oracle);
    ASSERT_EQ(oracle.slots, 1);
    const int64_t rows = f.last >= f.first ? f.last - f.first + 1 : 0;
    ASSERT_EQ(oracle.merged.rows, rows);
    for (int32_t n : stripe_counts) {
      for (int32_t min : min_rows) {
        SCOPED_TRACE(testing::Message() << "rows " << f.first << ".." << f.last << ", N " << n << ", min " << min);
        ASSERT_EQ(alloc_thread_tables(n, 0), 1);
        cut_thread_tables.min_rows_per_stripe = min;
        ASSERT_EQ(start_cut_threads(), n > 0 ? 1 : 0);
        EXPECT_EQ(cut_thread_tables.workers_started, std::max(n - 1, 0));
        Stamp s;
        run_stamp(f.first, f.last, s);
        const bool split = n > 0 && rows > 0 && rows >= int64_t{min} * n;
        EXPECT_EQ(s.slots, split ? n : 1);
        expect_each_row_once(s.job, f.first, f.last);
        EXPECT_EQ(s.merged, oracle.merged);
        if (split) {
          expect_run_once_by_the_pool(s, n);
        } else {
          EXPECT_EQ(s.job.tallies[0].thread, std::this_thread::get_id());
        }
        stop_cut_threads();
        EXPECT_EQ(cut_thread_tables.live_workers.load(), 0);
      }
    }
  }
}

TEST(stamp_stripe_count, gives_each_stripe_at_least_the_minimum_rows) {
  struct Case {
    int64_t rows;
    int32_t n, min, stripes;
  };
  const Case cases[] = {
      {201, 16, 8, 16},  // a 10 mm tool at 0.05 mm: every stripe
      {101, 16, 8, 12},  // a 10 mm tool at 0.1 mm: 12 stripes of 8 or more rows
      {128, 16, 8, 16},  // exactly 8 rows each
      {127, 16, 8, 15},  // one row short of 16 stripes
      {16, 16, 8, 2},
      {15, 16, 8, 1},    // below two stripes: the calling thread alone
      {7, 4, 8, 1},
      {1000, 4, 8, 4},   // never more than the pool has
      {3, 16, 0, 16},    // minimum 0: every footprint split N ways
      {0, 16, 0, 1},     // empty footprints never split
      {-5, 16, 8, 1},
      {500, 1, 8, 1},    // a pool of one
      {500, 0, 8, 1},    // no pool
      {int64_t{1} << 40, 256, 8, 256},  // no overflow on a huge footprint
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.rows << " rows, N " << c.n << ", min " << c.min);
    EXPECT_EQ(stamp_stripe_count(c.rows, c.n, c.min), c.stripes);
  }
}

TEST_F(CutThreads, a_small_footprint_uses_fewer_stripes_with_the_same_results) {
  ASSERT_EQ(alloc_thread_tables(0, 0), 1);
  struct Footprint {
    int32_t first, last;
  };
  const Footprint footprints[] = {{0, 100}, {10, 25}, {3, 17}, {40, 167}, {0, 999}};
  std::vector<Stamp> oracles(std::size(footprints));
  for (std::size_t f = 0; f < std::size(footprints); ++f)
    run_stamp(footprints[f].first, footprints[f].last, oracles[f]);
  ASSERT_EQ(alloc_thread_tables(16, 0), 1);
  ASSERT_EQ(start_cut_threads(), 1);
  for (std::size_t f = 0; f < std::size(footprints); ++f) {
    const int32_t first = footprints[f].first, last = footprints[f].last;
    SCOPED_TRACE(testing::Message() << "rows " << first << ".." << last);
    const int32_t k = stamp_stripe_count(last - first + 1, 16, kMinRowsPerStripe);
    Stamp s;
    run_stamp(first, last, s);
    ASSERT_EQ(s.slots, k);
    expect_each_row_once(s.job, first, last);
    EXPECT_EQ(s.merged, oracles[f].merged);
    if (k < 2) {
      EXPECT_EQ(s.job.tallies[0].thread, std::this_thread::get_id());
      continue;
    }
    // The K-way split, each stripe once by a worker or here, K-1 here; the
    // other slots untouched.
    for (int32_t i = 0; i < k; ++i) {
      const StripeRecord& r = cut_thread_tables.stripes[static_cast<std::size_t>(i)];
      EXPECT_EQ(r.last_row, stripe_last_row(first, last, k, i)) << i;
      EXPECT_GE(r.last_row - r.first_row + 1, kMinRowsPerStripe) << i;
    }
    expect_run_once_by_the_pool(s, k);
    for (std::size_t i = static_cast<std::size_t>(k); i < s.job.tallies.size(); ++i)
      EXPECT_EQ(s.job.tallies[i].calls, 0) << i;
    // Every record is parked again, the unused ones included.
    for (const StripeRecord& r : cut_thread_tables.stripes) EXPECT_EQ(r.state.load(), kStripeParked);
  }
  stop_cut_threads();
}

// The tally a caller reads to know that work was shared out: the stamps
// split into two or more stripes and the widest split, as the slots say.
TEST_F(CutThreads, the_split_tally_counts_the_stamps_shared_out) {
  struct Footprint {
    int32_t first, last;
  };
  const Footprint footprints[] = {{0, 100}, {10, 25}, {3, 17}, {40, 167}, {5, 4}, {7, 7}};
  ASSERT_EQ(alloc_thread_tables(16, 0), 1);
  // Without a running pool nothing is split.
  for (const Footprint& f : footprints) {
    Stamp s;
    run_stamp(f.first, f.last, s);
  }
  EXPECT_EQ(cut_thread_tables.split_stamps, 0);
  EXPECT_EQ(cut_thread_tables.widest_split, 0);
  ASSERT_EQ(start_cut_threads(), 1);
  int64_t split = 0;
  int32_t widest = 0;
  for (const Footprint& f : footprints) {
    Stamp s;
    run_stamp(f.first, f.last, s);
    if (s.slots >= 2) ++split;
    widest = std::max(widest, s.slots >= 2 ? s.slots : 0);
  }
  stop_cut_threads();
  EXPECT_EQ(split, 3);  // 12, 2 and 16 stripes; the others on the calling thread
  EXPECT_EQ(cut_thread_tables.split_stamps, split);
  EXPECT_EQ(cut_thread_tables.widest_split, widest);
  EXPECT_EQ(widest, 16);
  // A new allocation starts a new tally.
  ASSERT_EQ(alloc_thread_tables(4, 0), 1);
  EXPECT_EQ(cut_thread_tables.split_stamps, 0);
  EXPECT_EQ(cut_thread_tables.widest_split, 0);
}

TEST_F(CutThreads, a_refused_thread_leaves_its_stripe_to_the_calling_thread) {
  struct Case {
    int32_t n, succeed, fail, started;
  };
  const Case cases[] = {
      {4, 1, 1, 2},    // stripe 1 refused
      {4, 0, 100, 0},  // every thread refused
      {16, 14, 1, 14}, // the last worker refused
  };
  ASSERT_EQ(alloc_thread_tables(0, 0), 1);
  Stamp oracle;
  run_stamp(0, 999, oracle);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "N " << c.n << ", refused after " << c.succeed);
    ASSERT_EQ(alloc_thread_tables(c.n, 0), 1);
    fail_thread_starts(c.succeed, c.fail);
    ASSERT_EQ(start_cut_threads(), 1);
    fail_thread_starts(0, 0);
    EXPECT_EQ(cut_thread_tables.workers_started, c.started);
    EXPECT_EQ(cut_thread_tables.live_workers.load(), c.started);
    Stamp s;
    run_stamp(0, 999, s);
    ASSERT_EQ(s.slots, c.n);
    expect_each_row_once(s.job, 0, 999);
    EXPECT_EQ(s.merged, oracle.merged);
    // A refused stripe is run by the calling thread or an idle worker;
    // without any worker, all of them here.
    expect_run_once_by_the_pool(s, c.n);
    if (c.started == 0) {
      for (int32_t i = 0; i < c.n; ++i)
        EXPECT_EQ(s.job.tallies[static_cast<std::size_t>(i)].thread, std::this_thread::get_id()) << i;
    }
    stop_cut_threads();
  }
}

TEST_F(CutThreads, start_and_stop_a_thousand_times_without_a_thread_left) {
  const int baseline = live_tasks();
  ASSERT_EQ(alloc_thread_tables(8, 0), 1);
  for (int cycle = 0; cycle < 1000; ++cycle) {
    ASSERT_EQ(start_cut_threads(), 1);
    ASSERT_EQ(cut_thread_tables.live_workers.load(), 7);
    Stamp s;
    run_stamp(cycle % 100, cycle % 100 + 99, s);
    ASSERT_EQ(s.slots, 8);
    ASSERT_EQ(s.merged.rows, 100);
    stop_cut_threads();
    ASSERT_EQ(cut_thread_tables.live_workers.load(), 0);
    ASSERT_EQ(cut_thread_tables.running, 0);
  }
  for (const std::thread& t : cut_thread_tables.threads) EXPECT_FALSE(t.joinable());
  EXPECT_TRUE(tasks_back_to(baseline));
}

TEST_F(CutThreads, a_thousand_stamps_in_one_run) {
  ASSERT_EQ(alloc_thread_tables(16, 0), 1);
  ASSERT_EQ(start_cut_threads(), 1);
  for (int k = 0; k < 1000; ++k) {
    // Footprints of every size, some empty, some below the threshold.
    const int32_t first = (k * 131) % 600;
    const int32_t last = first + (k * 37) % 500 - 3;
    SCOPED_TRACE(testing::Message() << "stamp " << k << ": " << first << ".." << last);
    Stamp s;
    run_stamp(first, last, s);
    expect_each_row_once(s.job, first, last);
    Merged expected;
    for (int32_t j = first; j <= last; ++j) {
      ++expected.rows;
      expected.row_sum += j;
      expected.order.push_back(j);
      expected.value += 1.0 / (3.0 + j);
    }
    ASSERT_EQ(s.merged, expected);
  }
  stop_cut_threads();
}

TEST_F(CutThreads, stop_ends_sleeping_workers_and_is_harmless_twice_or_without_start) {
  stop_cut_threads();  // no tables
  ASSERT_EQ(alloc_thread_tables(4, 0), 1);
  stop_cut_threads();  // no start
  const int baseline = live_tasks();
  ASSERT_EQ(start_cut_threads(), 1);
  EXPECT_EQ(start_cut_threads(), 1);  // already running: nothing more starts
  EXPECT_EQ(cut_thread_tables.live_workers.load(), 3);
  Stamp s;
  run_stamp(0, 999, s);
  // As when a run is aborted and waits at a message box: the workers have
  // gone to sleep on their words long before the stop.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  Stamp after_sleep;
  run_stamp(0, 999, after_sleep);
  EXPECT_EQ(after_sleep.merged, s.merged);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  stop_cut_threads();
  EXPECT_EQ(cut_thread_tables.live_workers.load(), 0);
  for (const StripeRecord& r : cut_thread_tables.stripes) EXPECT_EQ(r.has_own_thread, 0);
  stop_cut_threads();
  EXPECT_TRUE(tasks_back_to(baseline));
  // After the stop a stamp runs on the calling thread alone.
  Stamp idle;
  run_stamp(0, 999, idle);
  EXPECT_EQ(idle.slots, 1);
  EXPECT_EQ(idle.merged, s.merged);
}

TEST_F(CutThreads, free_and_alloc_stop_a_running_pool) {
  ASSERT_EQ(alloc_thread_tables(4, 0), 1);
  ASSERT_EQ(start_cut_threads(), 1);
  ASSERT_EQ(alloc_thread_tables(6, 0), 1);
  EXPECT_EQ(cut_thread_tables.running, 0);
  EXPECT_EQ(cut_thread_tables.live_workers.load(), 0);
  ASSERT_EQ(start_cut_threads(), 1);
  EXPECT_EQ(cut_thread_tables.live_workers.load(), 5);
  free_thread_tables();
  EXPECT_EQ(cut_thread_tables.live_workers.load(), 0);
  EXPECT_EQ(start_cut_threads(), 0);  // no tables
  Stamp s;
  run_stamp(3, 9, s);
  EXPECT_EQ(s.slots, 1);
  expect_each_row_once(s.job, 3, 9);
}

TEST_F(CutThreads, alloc_clamps_the_counts_and_sizes_the_tables) {
  struct Case {
    int stripes, offsets;
    int32_t n, m;
  };
  const Case cases[] = {
      {-5, -1, 0, 0}, {0, 0, 0, 0}, {3, 7, 3, 7}, {9, 2, 9, 2}, {300, 1000, kMaxThreadCount, kMaxThreadCount},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.stripes << ", " << c.offsets);
    ASSERT_EQ(alloc_thread_tables(c.stripes, c.offsets), 1);
    const CutThreadTables& t = cut_thread_tables;
    EXPECT_EQ(t.stripe_count, c.n);
    EXPECT_EQ(t.offset_thread_count, c.m);
    EXPECT_EQ(t.threads.size(), static_cast<std::size_t>(std::max(c.n, c.m)));
    EXPECT_EQ(t.stripes.size(), static_cast<std::size_t>(c.n));
    EXPECT_EQ(t.offset_records.size(), static_cast<std::size_t>(c.m));
    for (int32_t i = 0; i < c.n; ++i) EXPECT_EQ(t.stripes[static_cast<std::size_t>(i)].index, i);
    EXPECT_EQ(stripe_result_slots(), std::max(c.n, 1));
  }
}

TEST_F(CutThreads, alloc_takes_the_counts_of_the_ini_settings) {
  const int32_t saved_stripes = ini_settings.stripe_count;
  const int32_t saved_offsets = ini_settings.offset_thread_count;
  ini_settings.stripe_count = 3;
  ini_settings.offset_thread_count = 5;
  EXPECT_EQ(alloc_thread_tables(), 1);
  ini_settings.stripe_count = saved_stripes;
  ini_settings.offset_thread_count = saved_offsets;
  EXPECT_EQ(cut_thread_tables.stripe_count, 3);
  EXPECT_EQ(cut_thread_tables.offset_thread_count, 5);
  EXPECT_EQ(cut_thread_tables.threads.size(), 5u);
}

TEST_F(CutThreads, a_job_that_throws_is_flagged_and_the_pool_goes_on) {
  ASSERT_EQ(alloc_thread_tables(4, 0), 1);
  ASSERT_EQ(start_cut_threads(), 1);
  const int32_t throwing_slots[] = {1, 3};  // a worker's stripe, the calling thread's stripe
  for (int32_t slot : throwing_slots) {
    SCOPED_TRACE(slot);
    Stamp s;
    s.job.throw_in_slot = slot;
    run_stamp(0, 999, s);
    ASSERT_EQ(s.slots, 4);
    expect_each_row_once(s.job, 0, 999);
    for (int32_t i = 0; i < 4; ++i) EXPECT_EQ(cut_thread_tables.stripes[static_cast<std::size_t>(i)].job_failed, i == slot ? 1 : 0);
    EXPECT_EQ(count_failed_stripes(s.slots), 1);
  }
  Stamp clean;
  run_stamp(0, 999, clean);
  for (const StripeRecord& r : cut_thread_tables.stripes) EXPECT_EQ(r.job_failed, 0);
  EXPECT_EQ(count_failed_stripes(clean.slots), 0);
  // The calling thread alone, in the single record.
  Stamp alone;
  alone.job.throw_in_slot = 0;
  alone.job.tallies.assign(1, StripeTally{});
  EXPECT_EQ(run_stamp_rows_on_calling_thread(0, 99, StripeJob{process_rows, &alone.job}), 1);
  EXPECT_EQ(count_failed_stripes(1), 1);
  EXPECT_EQ(cut_thread_tables.live_workers.load(), 3);
  EXPECT_EQ(dispatch_stamp_rows(0, 9, StripeJob{}), 0);  // no job: nothing runs
}

TEST(stripe_state_name, names_every_state) {
  struct Case {
    int state;
    const char* name;
  };
  const Case cases[] = {{-1, "quit"}, {0, "parked"}, {1, "work"}, {2, "done"},
                        {3, "claimed"}, {4, "starting"}, {5, "?"}};
  for (const Case& c : cases) EXPECT_STREQ(stripe_state_name(c.state), c.name);
}

TEST_F(CutThreads, the_calling_thread_runs_the_stripes_no_worker_starts) {
  ASSERT_EQ(alloc_thread_tables(0, 0), 1);
  Stamp oracle;
  run_stamp(0, 999, oracle);
  const int baseline = live_tasks();
  ASSERT_EQ(alloc_thread_tables(8, 0), 1);
  // Every worker held from the start, as if the system never ran them: the
  // stamp must not wait for them.
  for (StripeRecord& r : cut_thread_tables.stripes) r.hold_worker.store(1);
  ASSERT_EQ(start_cut_threads(), 1);
  ASSERT_EQ(cut_thread_tables.workers_started, 7);
  for (int stamp = 0; stamp < 3; ++stamp) {
    SCOPED_TRACE(stamp);
    Stamp s;
    s.job.slow_on_worker = ~0u;
    run_stamp(0, 999, s);
    ASSERT_EQ(s.slots, 8);
    expect_each_row_once(s.job, 0, 999);
    EXPECT_EQ(s.merged, oracle.merged);
    for (int32_t i = 0; i < 8; ++i)
      EXPECT_EQ(s.job.tallies[static_cast<std::size_t>(i)].thread, std::this_thread::get_id()) << i;
    for (const StripeRecord& r : cut_thread_tables.stripes) EXPECT_EQ(r.state.load(), kStripeParked);
  }
  EXPECT_EQ(cut_thread_tables.taken_by_caller, 3 * 7);
  EXPECT_EQ(cut_thread_tables.taken_by_workers.load(), 0);
  // Released, the workers take part again with the same results.
  for (StripeRecord& r : cut_thread_tables.stripes) r.hold_worker.store(0);
  Stamp released;
  run_stamp(0, 999, released);
  expect_each_row_once(released.job, 0, 999);
  expect_run_once_by_the_pool(released, 8);
  EXPECT_EQ(released.merged, oracle.merged);
  // A stop ends workers that are held, too.
  for (StripeRecord& r : cut_thread_tables.stripes) r.hold_worker.store(1);
  stop_cut_threads();
  EXPECT_EQ(cut_thread_tables.live_workers.load(), 0);
  EXPECT_TRUE(tasks_back_to(baseline));
}

TEST_F(CutThreads, stripes_of_held_and_slow_workers_are_taken_over_with_the_same_results) {
  ASSERT_EQ(alloc_thread_tables(0, 0), 1);
  Stamp oracle;
  run_stamp(0, 999, oracle);
  ASSERT_EQ(alloc_thread_tables(8, 0), 1);
  const int32_t held[] = {1, 4, 6};
  for (int32_t i : held) cut_thread_tables.stripes[static_cast<std::size_t>(i)].hold_worker.store(1);
  ASSERT_EQ(start_cut_threads(), 1);
  const std::vector<std::thread::id> workers = own_workers();
  constexpr int kStamps = 5;
  for (int stamp = 0; stamp < kStamps; ++stamp) {
    SCOPED_TRACE(stamp);
    Stamp s;
    s.job.slow_on_worker = (1u << 0) | (1u << 2) | (1u << 3);
    run_stamp(0, 999, s);
    ASSERT_EQ(s.slots, 8);
    expect_each_row_once(s.job, 0, 999);
    expect_run_once_by_the_pool(s, 8);
    EXPECT_EQ(s.merged, oracle.merged);
    // A held worker's stripe is run by the calling thread or an idle worker.
    for (int32_t i : held) EXPECT_NE(s.job.tallies[static_cast<std::size_t>(i)].thread, workers[static_cast<std::size_t>(i)]) << i;
  }
  EXPECT_GE(cut_thread_tables.taken_by_caller + cut_thread_tables.taken_by_workers.load(),
            int64_t{kStamps} * static_cast<int64_t>(std::size(held)));
  stop_cut_threads();
  EXPECT_EQ(cut_thread_tables.live_workers.load(), 0);
}

namespace {

// Prefix sums of per-row work.
std::vector<int64_t> prefix_of(const std::vector<int64_t>& work) {
  std::vector<int64_t> p(work.size() + 1, 0);
  for (std::size_t r = 0; r < work.size(); ++r) p[r + 1] = p[r] + work[r];
  return p;
}

}  // namespace

TEST(stripe_last_row_by_work, ends_each_stripe_at_its_share_of_the_work) {
  struct Case {
    int32_t first, last, n;
    std::vector<int64_t> work;
    std::vector<int32_t> lasts;
  };
  const Case cases[] = {
      // Even work: the even split.
      {10, 17, 4, {5, 5, 5, 5, 5, 5, 5, 5}, {11, 13, 15, 17}},
      // A disc-like footprint (total 50, shares 12, 25, 37): the wide
      // middle rows get stripes of their own.
      {0, 7, 4, {1, 3, 9, 12, 12, 9, 3, 1}, {1, 3, 4, 7}},
      // One heavy row: the light rows before it go to stripe 0, stripe 1
      // stays empty, the heavy row goes to the last stripe.
      {5, 9, 3, {0, 0, 90, 0, 0}, {6, 6, 9}},
      // No work at all: every stripe but the last is empty.
      {3, 5, 3, {0, 0, 0}, {5, 5, 5}},
      // One stripe: every row.
      {0, 4, 1, {1, 2, 3, 4, 5}, {4}},
  };
  for (const Case& c : cases) {
    const std::vector<int64_t> p = prefix_of(c.work);
    int32_t previous = c.first - 1;
    for (int32_t i = 0; i < c.n; ++i) {
      const int32_t last = stripe_last_row_by_work(c.first, c.last, c.n, i, p.data());
      EXPECT_EQ(last, c.lasts[static_cast<std::size_t>(i)]) << "first " << c.first << ", stripe " << i;
      EXPECT_GE(last, previous);
      previous = last;
    }
  }
}

TEST_F(CutThreads, a_split_by_work_gives_every_row_once_and_bounds_the_stripes_by_work) {
  const int32_t first = 40, last = 167;
  const int64_t rows = last - first + 1;
  // A disc: rows in the middle are much wider than those at the edges.
  std::vector<int64_t> work;
  for (int64_t r = 0; r < rows; ++r) {
    const double y = (static_cast<double>(r) + 0.5) / static_cast<double>(rows) * 2 - 1;
    work.push_back(8 + static_cast<int64_t>(400 * std::sqrt(1 - y * y)));
  }
  const std::vector<int64_t> p = prefix_of(work);
  Stamp oracle;
  ASSERT_EQ(alloc_thread_tables(0, 0), 1);
  run_stamp(first, last, oracle);
  struct Case {
    int64_t min_work;
    int32_t stripes;  // K
  };
  // Total work 40,990 points (8 per row and the chords): 16 stripes of 2048
  // or more at the default, fewer with a larger minimum.
  const Case cases[] = {{kMinWorkPerStripe, 16}, {5000, 8}, {50000, 1}};
  EXPECT_EQ(p[static_cast<std::size_t>(rows)] / kMinWorkPerStripe, 20);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "min work " << c.min_work);
    ASSERT_EQ(alloc_thread_tables(16, 0), 1);
    cut_thread_tables.min_work_per_stripe = c.min_work;
    ASSERT_EQ(start_cut_threads(), 1);
    Stamp s;
    s.job.tallies.assign(static_cast<std::size_t>(stripe_result_slots()), StripeTally{});
    s.job.caller = std::this_thread::get_id();
    StripeJob job{process_rows, &s.job, p.data()};
    s.slots = dispatch_stamp_rows(first, last, job);
    s.merged = merge(s.job, s.slots, first, last);
    ASSERT_EQ(s.slots, c.stripes);
    expect_each_row_once(s.job, first, last);
    EXPECT_EQ(s.merged, oracle.merged);
    if (c.stripes > 1) {
      expect_run_once_by_the_pool(s, c.stripes);
      // Each stripe's work is within one row's work of the even share.
      const int64_t share = p[static_cast<std::size_t>(rows)] / c.stripes;
      for (int32_t i = 0; i < c.stripes; ++i) {
        const StripeRecord& r = cut_thread_tables.stripes[static_cast<std::size_t>(i)];
        EXPECT_EQ(r.last_row, stripe_last_row_by_work(first, last, c.stripes, i, p.data())) << i;
        const int64_t w = p[static_cast<std::size_t>(r.last_row - first + 1)] -
                          p[static_cast<std::size_t>(r.first_row - first)];
        EXPECT_LE(std::abs(w - share), 420) << i;
      }
    }
    stop_cut_threads();
  }
}
