// Worker-thread primitives: the state word hand-over in both directions,
// claims that exactly one thread wins, waking a sleeping waiter, thread start and join, and injected start
// failures.
#include "platform/threads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

namespace {

// A payload written by one side before it changes the word and read by the
// other after it sees the change; under the thread sanitizer a missing
// release or acquire shows up as a race on it.
struct PingPong {
  StateWord word{0};
  int64_t payload = 0;
  int rounds = 0;
};

void pong(void* argument) {
  PingPong& p = *static_cast<PingPong*>(argument);
  for (int i = 0; i < p.rounds; ++i) {
    // Work is 1; the 2 -> 0 of the other side is no work, as for a worker.
    int32_t seen = p.word.load(std::memory_order_acquire);
    while (seen != 1) seen = wait_for_state_change(p.word, seen);
    p.payload += 1;
    set_state_and_wake(p.word, 2);
  }
}

struct Waiter {
  StateWord word{5};
  int32_t result = 0;
};

void wait_once(void* argument) {
  Waiter& w = *static_cast<Waiter*>(argument);
  w.result = wait_for_state_change(w.word, 5);
}

void wait_briefly_once(void* argument) {
  Waiter& w = *static_cast<Waiter*>(argument);
  w.result = wait_briefly_for_state_change(w.word, 5);
}

// A count that several threads raise, one unit at a time, and threads
// that wait for it to reach its target; each waiter keeps what it saw.
struct CountRace {
  static constexpr int kAdders = 3;
  static constexpr int kWaiters = 3;
  static constexpr int32_t kUnits = 400;  // per adder
  static constexpr int32_t kTarget = kAdders * kUnits;
  StateWord count{0};
  int64_t payload[kAdders] = {};
  std::atomic<int32_t> next_adder{0};
  std::atomic<int32_t> next_waiter{0};
  int32_t seen[kWaiters] = {};
  int64_t payload_seen[kWaiters] = {};
  bool pause_before_last = false;  // the last unit waits until the waiters sleep
};

void add_units(void* argument) {
  CountRace& r = *static_cast<CountRace*>(argument);
  const int32_t a = r.next_adder.fetch_add(1);
  for (int32_t i = 0; i < CountRace::kUnits; ++i) {
    r.payload[a] += 1;
    if (r.pause_before_last && a == 0 && i + 1 == CountRace::kUnits)
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
    add_to_count_and_wake(r.count, 1, CountRace::kTarget);
  }
}

void wait_for_units(void* argument) {
  CountRace& r = *static_cast<CountRace*>(argument);
  const int32_t w = r.next_waiter.fetch_add(1);
  r.seen[w] = wait_until_at_least(r.count, CountRace::kTarget);
  int64_t sum = 0;
  for (int64_t p : r.payload) sum += p;
  r.payload_seen[w] = sum;
}

void do_nothing(void*) {}

}  // namespace

TEST(thread_state_word, wait_returns_at_once_when_the_word_differs) {
  StateWord word{3};
  EXPECT_EQ(wait_for_state_change(word, 7), 3);
}

TEST(thread_state_word, changes_only_from_the_expected_value) {
  struct Case {
    int32_t held, from, to, result, after;
  };
  const Case cases[] = {
      {1, 1, 2, 1, 2},    // expected value: changed
      {-1, 1, 2, -1, -1}, // another value: left alone, reported
      {0, 1, 2, 0, 0},
  };
  for (const Case& c : cases) {
    StateWord word{c.held};
    EXPECT_EQ(change_state_and_wake(word, c.from, c.to), c.result);
    EXPECT_EQ(word.load(), c.after);
  }
}

// Several threads race to claim the same handed-out words; each word must
// be won exactly once.
struct ClaimRace {
  static constexpr int kWords = 2000;
  StateWord words[kWords];
  std::atomic<int32_t> wins{0};
  std::atomic<int32_t> ready{0};
};

void claim_all(void* argument) {
  ClaimRace& r = *static_cast<ClaimRace*>(argument);
  r.ready.fetch_add(1);
  while (r.ready.load() < 4) cpu_relax();
  int32_t won = 0;
  for (StateWord& w : r.words) won += claim_state(w, 1, 3) ? 1 : 0;
  r.wins.fetch_add(won);
}

TEST(thread_state_word, claim_changes_only_from_the_expected_value) {
  StateWord word{1};
  EXPECT_TRUE(claim_state(word, 1, 3));
  EXPECT_EQ(word.load(), 3);
  EXPECT_FALSE(claim_state(word, 1, 3));
  EXPECT_EQ(word.load(), 3);
  StateWord quit{-1};
  EXPECT_FALSE(claim_state(quit, 1, 3));
  EXPECT_EQ(quit.load(), -1);
}

TEST(thread_state_word, each_word_is_claimed_by_exactly_one_of_several_threads) {
  ClaimRace r;
  for (StateWord& w : r.words) w.store(1);
  std::thread threads[4];
  for (std::thread& t : threads) ASSERT_EQ(start_thread(t, claim_all, &r), 1);
  for (std::thread& t : threads) EXPECT_EQ(join_thread(t), 1);
  EXPECT_EQ(r.wins.load(), ClaimRace::kWords);
  for (const StateWord& w : r.words) EXPECT_EQ(w.load(), 3);
}

TEST(thread_state_word, hands_over_work_and_results_both_ways) {
  PingPong p;
  p.rounds = 20000;
  std::thread t;
  ASSERT_EQ(start_thread(t, pong, &p), 1);
  int mismatches = 0;
  for (int i = 0; i < p.rounds; ++i) {
    set_state_and_wake(p.word, 1);
    const int32_t seen = wait_for_state_change(p.word, 1);
    if (seen != 2 || p.payload != i + 1) ++mismatches;
    // Back to 0 without a wake-up, as a worker is parked.
    p.word.store(0, std::memory_order_relaxed);
  }
  EXPECT_EQ(join_thread(t), 1);
  EXPECT_EQ(mismatches, 0);
  EXPECT_EQ(p.payload, p.rounds);
}

// Some waiters asleep, some still spinning: one batch of stores reaches all.
TEST(thread_state_word, a_batch_of_stores_wakes_every_waiter) {
  for (int asleep : {0, 1}) {
    Waiter waiters[3];
    std::thread threads[3];
    StateWord* words[3];
    for (int k = 0; k < 3; ++k) {
      ASSERT_EQ(start_thread(threads[k], wait_once, &waiters[k]), 1);
      words[k] = &waiters[k].word;
    }
    if (asleep) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    set_states_and_wake(words, 3, 7);
    for (int k = 0; k < 3; ++k) {
      EXPECT_EQ(join_thread(threads[k]), 1);
      EXPECT_EQ(waiters[k].result, 7) << "waiter " << k << (asleep ? ", asleep" : ", spinning");
    }
  }
}

TEST(thread_state_word, wakes_a_waiter_that_went_to_sleep) {
  Waiter w;
  std::thread t;
  ASSERT_EQ(start_thread(t, wait_once, &w), 1);
  // Long past the spin, so the waiter sleeps in the atomic wait.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  set_state_and_wake(w.word, 9);
  EXPECT_EQ(join_thread(t), 1);
  EXPECT_EQ(w.result, 9);
}

TEST(thread_state_word, a_brief_wait_is_woken_spinning_and_asleep) {
  for (int asleep : {0, 1}) {
    Waiter w;
    std::thread t;
    ASSERT_EQ(start_thread(t, wait_briefly_once, &w), 1);
    if (asleep) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    set_state_and_wake(w.word, 9);
    EXPECT_EQ(join_thread(t), 1);
    EXPECT_EQ(w.result, 9) << (asleep ? "asleep" : "spinning");
  }
}

TEST(thread_state_word, a_count_waits_at_once_only_below_its_target) {
  StateWord count{4};
  EXPECT_EQ(wait_until_at_least(count, 4), 4);
  EXPECT_EQ(wait_until_at_least(count, -1), 4);
  EXPECT_EQ(add_to_count_and_wake(count, 3, 7), 7);
  EXPECT_EQ(count.load(), 7);
}

// Waiters of a count see it at its target and every unit's work done
// before it, whether the last unit comes while they spin or after they
// sleep; a wake-up lost between the waiter's last look and its sleep would
// hang the join.
TEST(thread_state_word, a_count_that_reaches_its_target_wakes_every_waiter) {
  for (bool pause : {false, true}) {
    CountRace r;
    r.pause_before_last = pause;
    std::thread waiters[CountRace::kWaiters], adders[CountRace::kAdders];
    for (std::thread& t : waiters) ASSERT_EQ(start_thread(t, wait_for_units, &r), 1);
    for (std::thread& t : adders) ASSERT_EQ(start_thread(t, add_units, &r), 1);
    for (std::thread& t : adders) EXPECT_EQ(join_thread(t), 1);
    for (std::thread& t : waiters) EXPECT_EQ(join_thread(t), 1);
    for (int w = 0; w < CountRace::kWaiters; ++w) {
      EXPECT_EQ(r.seen[w], CountRace::kTarget) << "waiter " << w << (pause ? ", asleep" : "");
      EXPECT_EQ(r.payload_seen[w], CountRace::kTarget) << "waiter " << w << (pause ? ", asleep" : "");
    }
  }
}

TEST(start_thread, refuses_a_slot_that_holds_a_thread) {
  std::thread t;
  ASSERT_EQ(start_thread(t, do_nothing, nullptr), 1);
  EXPECT_EQ(start_thread(t, do_nothing, nullptr), 0);
  EXPECT_TRUE(t.joinable());
  EXPECT_EQ(join_thread(t), 1);
  EXPECT_FALSE(t.joinable());
  EXPECT_EQ(join_thread(t), 0);
  EXPECT_EQ(start_thread(t, nullptr, nullptr), 0);
}

TEST(fail_thread_starts, refuses_the_chosen_starts_only) {
  fail_thread_starts(1, 2);
  const int expected[] = {1, 0, 0, 1, 1};
  for (int e : expected) {
    std::thread t;
    EXPECT_EQ(start_thread(t, do_nothing, nullptr), e);
    EXPECT_EQ(t.joinable(), e == 1);
    join_thread(t);
  }
  fail_thread_starts(0, 0);
}
