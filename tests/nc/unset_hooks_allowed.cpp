// The hooks this executable's tests may call while unset: the hooks of core and
// the interpreter, the layers above them not being linked.
#include "support/unset_hooks_fail.h"

const std::vector<std::string_view>& unset_hooks_allowed() {
  static const std::vector<std::string_view> allowed = hook_records_up_to(HookLayer::kNc);
  return allowed;
}
