// The hooks this executable's tests may call while unset: the hooks below the
// window and the run, which are not linked.
#include "support/unset_hooks_fail.h"

const std::vector<std::string_view>& unset_hooks_allowed() {
  static const std::vector<std::string_view> allowed = hook_records_up_to(HookLayer::kView);
  return allowed;
}
