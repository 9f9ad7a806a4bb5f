// Worker-thread primitives on std::thread and std::atomic; the sleep is a
// futex on the word itself on Linux, std::atomic wait and notify elsewhere.
//
// Invariants:
//  - A waiter re-reads the word after every wake-up and returns only a value
//    other than the one it waited on, so a spurious wake-up or a wake meant
//    for an earlier value is harmless.
//  - A sleeper counts itself in its word's bucket before its last look at
//    the word, and a setter looks at the bucket after its store (both
//    sequentially consistent), so a setter that sees no sleeper has stored
//    before the sleeper's last look, which then sees the new value.
#include "platform/threads.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <new>
#include <system_error>

#if defined(__linux__)
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <climits>
#endif

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace {

// The injected start faults: starts to let pass, then starts to refuse.
std::atomic<int> starts_to_pass{0};
std::atomic<int> starts_to_fail{0};

// True when this start is to be refused by the injected fault.
bool injected_start_failure() {
  if (starts_to_fail.load(std::memory_order_relaxed) <= 0) return false;
  if (starts_to_pass.load(std::memory_order_relaxed) > 0) {
    starts_to_pass.fetch_sub(1, std::memory_order_relaxed);
    return false;
  }
  starts_to_fail.fetch_sub(1, std::memory_order_relaxed);
  return true;
}

#if defined(__linux__)
// Sleepers per cache line of words. The library's own table for
// std::atomic::wait has 16 buckets chosen by address / 4, which puts every
// 64-byte stripe record in the same one: one sleeping worker then made
// every wake of every other stripe a system call. Buckets by cache line,
// each on a line of its own, give each record its own count.
struct alignas(64) SleeperCount {
  std::atomic<int32_t> count{0};
};
constexpr std::size_t kSleeperBuckets = 256;
SleeperCount sleeper_counts[kSleeperBuckets];

std::atomic<int32_t>& sleepers_of(const StateWord& word) {
  return sleeper_counts[(reinterpret_cast<std::uintptr_t>(&word) >> 6) % kSleeperBuckets].count;
}

// The futex calls need the word's own int; std::atomic<int32_t> holds just
// that (it is lock-free and standard-layout).
int* futex_address(StateWord& word) { return reinterpret_cast<int*>(&word); }

void sleep_on_word(StateWord& word, int32_t old) {
  std::atomic<int32_t>& sleepers = sleepers_of(word);
  sleepers.fetch_add(1, std::memory_order_seq_cst);
  // The kernel compares the word with `old` before it sleeps, so a store
  // between this look and the sleep makes the call return at once.
  if (word.load(std::memory_order_seq_cst) == old)
    syscall(SYS_futex, futex_address(word), FUTEX_WAIT_PRIVATE, old, nullptr, nullptr, 0);
  sleepers.fetch_sub(1, std::memory_order_release);
}

void wake_word(StateWord& word) {
  if (sleepers_of(word).load(std::memory_order_seq_cst) == 0) return;
  syscall(SYS_futex, futex_address(word), FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr, 0);
}
#else
void sleep_on_word(StateWord& word, int32_t old) { word.wait(old, std::memory_order_seq_cst); }
void wake_word(StateWord& word) { word.notify_all(); }
#endif

}  // namespace

void cpu_relax() {
#if defined(__x86_64__) || defined(__i386__)
  _mm_pause();
#elif defined(__aarch64__) || defined(__arm__)
  asm volatile("yield" ::: "memory");
#else
  std::atomic_signal_fence(std::memory_order_seq_cst);
#endif
}

void set_state_and_wake(StateWord& word, int32_t value) {
  // Sequentially consistent, not just a release: the store must come before
  // the look at the sleeper count (see the invariants above).
  word.store(value, std::memory_order_seq_cst);
  wake_word(word);
}

void set_states_and_wake(StateWord* const* words, int count, int32_t value) {
  for (int i = 0; i < count; ++i) words[i]->store(value, std::memory_order_release);
  // Every store before every look at a sleeper count, as the single store
  // of set_state_and_wake is (see the invariants above).
  std::atomic_thread_fence(std::memory_order_seq_cst);
  for (int i = 0; i < count; ++i) wake_word(*words[i]);
}

int32_t change_state_and_wake(StateWord& word, int32_t from, int32_t to) {
  int32_t seen = from;
  if (!word.compare_exchange_strong(seen, to, std::memory_order_seq_cst, std::memory_order_acquire)) return seen;
  wake_word(word);
  return from;
}

bool claim_state(StateWord& word, int32_t from, int32_t to) {
  // A plain load first: a word already claimed is the common case for the
  // late claimers, and a failed compare-exchange would still take the line
  // for writing.
  if (word.load(std::memory_order_relaxed) != from) return false;
  int32_t seen = from;
  return word.compare_exchange_strong(seen, to, std::memory_order_acquire, std::memory_order_relaxed);
}

namespace {

using Clock = std::chrono::steady_clock;

// Whether a wait is over once the word holds `value`.
struct WaitGoal {
  int32_t old = 0;      // a change away from this value
  int32_t target = 0;   // or, with at_least, this value or more
  bool at_least = false;
};
bool goal_reached(const WaitGoal& goal, int32_t value) {
  return goal.at_least ? value >= goal.target : value != goal.old;
}

// Pauses until the goal is reached or `end` has passed; the value last seen.
int32_t pause_until(const StateWord& word, const WaitGoal& goal, Clock::time_point end) {
  int32_t value = word.load(std::memory_order_acquire);
  // The clock is read once per 16 pauses: often enough to keep to the
  // budget, rarely enough not to slow the look at the word.
  while (!goal_reached(goal, value) && Clock::now() < end) {
    for (int i = 0; !goal_reached(goal, value) && i < 16; ++i) {
      cpu_relax();
      value = word.load(std::memory_order_acquire);
    }
  }
  return value;
}

// Sleeps on the word until the goal is reached; the value that reached it.
// Each sleep is on the value last seen, so that a change in between (a
// count still below its target) makes it return at once and look again.
int32_t sleep_until(StateWord& word, const WaitGoal& goal, int32_t value) {
  while (!goal_reached(goal, value)) {
    sleep_on_word(word, value);
    value = word.load(std::memory_order_acquire);
  }
  return value;
}

}  // namespace

int32_t wait_for_state_change(StateWord& word, int32_t old) {
  const WaitGoal goal{old, 0, false};
  int32_t value = word.load(std::memory_order_acquire);
  if (value != old) return value;
  const Clock::time_point start = Clock::now();
  value = pause_until(word, goal, start + std::chrono::microseconds(kSpinMicroseconds));
  const Clock::time_point end_of_yields = start + std::chrono::microseconds(kYieldMicroseconds);
  while (value == old && Clock::now() < end_of_yields) {
    std::this_thread::yield();
    value = word.load(std::memory_order_acquire);
  }
  return sleep_until(word, goal, value);
}

int32_t wait_briefly_for_state_change(StateWord& word, int32_t old) {
  const WaitGoal goal{old, 0, false};
  int32_t value = word.load(std::memory_order_acquire);
  if (value != old) return value;
  value = pause_until(word, goal, Clock::now() + std::chrono::microseconds(kSpinMicroseconds));
  return sleep_until(word, goal, value);
}

int32_t add_to_count_and_wake(StateWord& word, int32_t amount, int32_t target) {
  // Sequentially consistent, as the store of set_state_and_wake: the sum
  // must come before the look at the sleeper count.
  const int32_t sum = word.fetch_add(amount, std::memory_order_seq_cst) + amount;
  if (sum == target) wake_word(word);
  return sum;
}

int32_t wait_until_at_least(StateWord& word, int32_t target) {
  const WaitGoal goal{0, target, true};
  int32_t value = word.load(std::memory_order_acquire);
  if (value >= target) return value;
  value = pause_until(word, goal, Clock::now() + std::chrono::microseconds(kSpinMicroseconds));
  return sleep_until(word, goal, value);
}

int start_thread(std::thread& out, ThreadBody body, void* argument) {
  if (out.joinable() || body == nullptr) return 0;
  if (injected_start_failure()) return 0;
  try {
    out = std::thread(body, argument);
  } catch (const std::system_error&) {
    // EAGAIN: the process or the user is out of threads or memory for a
    // stack. The caller decides what runs instead.
    return 0;
  } catch (const std::bad_alloc&) {
    return 0;
  }
  return 1;
}

int join_thread(std::thread& out) {
  if (!out.joinable()) return 0;
  if (out.get_id() == std::this_thread::get_id()) return 0;
  try {
    out.join();
  } catch (const std::system_error&) {
    // Only EDEADLK or EINVAL, both excluded above; leave the handle rather
    // than let the exception out.
    return 0;
  }
  return 1;
}

void fail_thread_starts(int succeed, int fail) {
  starts_to_pass.store(succeed > 0 ? succeed : 0, std::memory_order_relaxed);
  starts_to_fail.store(fail > 0 ? fail : 0, std::memory_order_relaxed);
}
