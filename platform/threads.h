// Worker-thread primitives: a state word that one side sets and the other
// waits on (a bounded spin, then a sleep on the word itself), a count that
// several threads raise and others wait to see reach a target, and thread
// start and join that report failure as a result instead of an exception.
//
// Invariants: every store through set_state_and_wake and every addition
// through add_to_count_and_wake is a release and every value a wait returns
// is an acquire, so whatever a side wrote before it changed the word is
// visible to the side that saw the change. No function here throws.
#pragma once

#include <atomic>
#include <cstdint>
#include <thread>

// A word shared by the thread that hands out work and the threads that may
// claim and do it.
using StateWord = std::atomic<int32_t>;
static_assert(StateWord::is_always_lock_free, "the state word is read and written by several threads");

// How long a waiter spins before it sleeps on the word. A stamp takes a few
// to a few hundred microseconds and the run loop issues the next one right
// after, so a worker that waits that long usually sees its next job without
// a sleep and a wake-up; a worker left waiting longer, as during a
// suspended run, sleeps and costs no processor time. The budgets are times,
// not counts, because a pause hint lasts from a few to over a hundred
// cycles depending on the processor. Once a worker sleeps, each stamp pays
// a wake-up per stripe (tens of microseconds in a virtual machine), the
// next join then takes longer than the spin and the workers sleep again:
// the spin must outlast a whole stamp.
inline constexpr int kSpinMicroseconds = 50;     // pause hints: the hand-over takes well under this
inline constexpr int kYieldMicroseconds = 1000;  // then yields of the time slice, which let another
                                                 // thread of a loaded machine (the caller) run

// A hint to the processor that this is a spin loop (x86 PAUSE, ARM YIELD).
void cpu_relax();

// Stores `value` (release) and wakes a thread sleeping on the word. Makes no
// system call when no thread sleeps on a word of the same cache line.
void set_state_and_wake(StateWord& word, int32_t value);
// Stores `value` (release) into each of the `count` words and then wakes
// the threads sleeping on any of them: one fence between all the stores and
// all the looks at the sleepers, where one set_state_and_wake per word
// would wait for each store in turn.
void set_states_and_wake(StateWord* const* words, int count, int32_t value);
// Changes the word from `from` to `to` (acquire and release) and wakes a
// sleeper; when the word held something else it is left alone and that
// value is returned. Returns `from` on success.
int32_t change_state_and_wake(StateWord& word, int32_t from, int32_t to);

// Changes the word from `from` to `to` (acquire on success) and wakes
// nobody: for a transition no thread waits on, such as claiming handed-out
// work. Of several threads that try the same change, exactly one succeeds.
// true when this call made the change.
bool claim_state(StateWord& word, int32_t from, int32_t to);

// Waits until the word holds a value other than `old` and returns that value
// (acquire): pauses for kSpinMicroseconds, then yields until
// kYieldMicroseconds have passed, then sleeps on the word until a
// set_state_and_wake or change_state_and_wake. Returns at once when the
// word already differs.
int32_t wait_for_state_change(StateWord& word, int32_t old);

// As wait_for_state_change, but without the yields: pauses for
// kSpinMicroseconds, then sleeps on the word. For a waiter whose change
// usually comes much later than a hand-over (the next batch of steps after
// the stepping filled it): a thread yielding its time slice that long would
// only take turns from the threads of a loaded machine.
int32_t wait_briefly_for_state_change(StateWord& word, int32_t old);

// Adds `amount` to the word (acquire and release) and, when the sum
// reaches `target` exactly, wakes the threads sleeping in
// wait_until_at_least. Returns the sum.
int32_t add_to_count_and_wake(StateWord& word, int32_t amount, int32_t target);
// Waits until the word holds `target` or more and returns what it holds
// (acquire): pauses for kSpinMicroseconds, then sleeps on the word until
// the add_to_count_and_wake, set_state_and_wake or change_state_and_wake
// that makes it reach the target. Returns at once when it already does. A
// count that grows past the target without reaching it exactly must be
// raised by set_state_and_wake.
int32_t wait_until_at_least(StateWord& word, int32_t target);

// The body of a thread: a plain function with one argument. It must not
// throw; an exception that escapes it ends the program.
using ThreadBody = void (*)(void* argument);

// Starts a thread with the default stack size running body(argument) and
// stores it in `out`, which must not hold a thread. 1 when the thread runs;
// 0 when the system refused it (std::system_error, out of memory) or a
// fault injected by fail_thread_starts; `out` then holds no thread.
int start_thread(std::thread& out, ThreadBody body, void* argument);

// Joins the thread held in `out`, if any, leaving `out` empty. 1 when a
// thread was joined, 0 when `out` held none. Joining the calling thread
// itself is refused (0) instead of deadlocking.
int join_thread(std::thread& out);

// Testing: of the next start_thread calls, let `succeed` pass and make the
// `fail` after them fail as a refused thread would; (0, 0) turns it off.
void fail_thread_starts(int succeed, int fail);
