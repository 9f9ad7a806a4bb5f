// Worker-thread primitives on std::thread and std::atomic (C++20 wait and
// notify, a futex on Linux).
//
// Invariant: a waiter re-reads the word after every wake-up and returns only
// a value other than the one it waited on, so a spurious wake-up or a wake
// meant for an earlier value is harmless.
#include "platform/threads.h"

#include <new>
#include <system_error>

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
  word.store(value, std::memory_order_release);
  // Cheap when nobody sleeps on the word: the library keeps a waiter count
  // and makes the system call only when it is not zero.
  word.notify_one();
}

int32_t change_state_and_wake(StateWord& word, int32_t from, int32_t to) {
  int32_t seen = from;
  if (!word.compare_exchange_strong(seen, to, std::memory_order_acq_rel, std::memory_order_acquire)) return seen;
  word.notify_one();
  return from;
}

int32_t wait_for_state_change(StateWord& word, int32_t old) {
  int32_t value = word.load(std::memory_order_acquire);
  for (int i = 0; value == old && i < kSpinPauses; ++i) {
    cpu_relax();
    value = word.load(std::memory_order_acquire);
  }
  for (int i = 0; value == old && i < kSpinYields; ++i) {
    std::this_thread::yield();
    value = word.load(std::memory_order_acquire);
  }
  while (value == old) {
    word.wait(old, std::memory_order_acquire);
    value = word.load(std::memory_order_acquire);
  }
  return value;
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
