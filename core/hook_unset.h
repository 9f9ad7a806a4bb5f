// The stand-ins of the hooks through which a lower layer calls a higher one.
// Every hook member starts at `unset_hook<"record.member">`; start-up wires
// each to its callee, so no caller tests a hook before calling it.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <type_traits>

// A hook's name as a template argument.
template <std::size_t N>
struct HookName {
  char text[N]{};
  constexpr HookName(const char (&name)[N]) { std::copy_n(name, N, text); }
};

template <class R, class... A>
using HookFunction = R (*)(A...);

// What an unset hook does when called. The program's default writes
// "<name> - not available" to the program log, once per hook; the test
// mains install a handler that fails the running test with the name. A
// handler answering true keeps the hook quiet from then on.
using UnsetHookHandler = bool (*)(const char* name);
// Installs `handler` (nullptr: the log) and returns the one it replaces.
UnsetHookHandler set_unset_hook_handler(UnsetHookHandler handler);
void report_unset_hook(const char* name, std::atomic<bool>& quiet);

// The answer of a stand-in: R{} unless a value is given.
struct DefaultAnswer {};
template <auto Answer, class R>
R stand_in_answer() {
  if constexpr (std::is_same_v<std::remove_cvref_t<decltype(Answer)>, DefaultAnswer>) {
    return R{};
  } else {
    return static_cast<R>(Answer);
  }
}

template <HookName Name, auto Answer, class R, class... A>
R call_unset_hook(A...) {
  static std::atomic<bool> quiet{false};
  if (!quiet.load(std::memory_order_relaxed)) report_unset_hook(Name.text, quiet);
  if constexpr (!std::is_void_v<R>) return stand_in_answer<Answer, R>();
}

template <HookName Name, auto Answer>
struct UnsetHook {
  template <class R, class... A>
  constexpr operator HookFunction<R, A...>() const {
    return &call_unset_hook<Name, Answer, R, A...>;
  }
};

// The default of every hook member; it answers `Answer` (R{} unless given).
template <HookName Name, auto Answer = DefaultAnswer{}>
inline constexpr UnsetHook<Name, Answer> unset_hook{};
