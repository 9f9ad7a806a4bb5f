// A hook a test switches off: the call does nothing and answers `Answer`
// (R{} unless given), whatever the hook's own function type is. The program
// wires every hook to its callee; only tests turn one off on purpose.
#pragma once

#include <type_traits>

#include "core/hook_unset.h"

template <auto Answer, class R, class... A>
R call_switched_off(A...) {
  if constexpr (!std::is_void_v<R>) return stand_in_answer<Answer, R>();
}

template <auto Answer>
struct SwitchedOffHook {
  template <class R, class... A>
  constexpr operator HookFunction<R, A...>() const {
    return &call_switched_off<Answer, R, A...>;
  }
};

template <auto Answer = DefaultAnswer{}>
inline constexpr SwitchedOffHook<Answer> switched_off{};
