// The hooks a test executable's tests may call while unset (see
// unset_hooks_fail.cpp); each executable defines its own list.
#pragma once

#include <string_view>
#include <vector>

const std::vector<std::string_view>& unset_hooks_allowed();

// The hook records of the layers up to `layer`, as whole-record entries:
// what a lower layer's tests leave unset, the layers above not being linked.
enum class HookLayer { kCore, kNc, kCutting, kWork, kView };
std::vector<std::string_view> hook_records_up_to(HookLayer layer);
