// The hooks this executable's tests may call while unset.
// Nothing of the platform calls a hook.
// A name ending in '.' stands for its whole record.
#include "support/unset_hooks_fail.h"

const std::vector<std::string_view>& unset_hooks_allowed() {
  static const std::vector<std::string_view> allowed = {

  };
  return allowed;
}
