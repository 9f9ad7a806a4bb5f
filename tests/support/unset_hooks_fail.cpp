// Linked into every test executable: a hook called while still at its unset
// stand-in fails the running test with the hook's name, instead of writing
// "not available" to the program log as the program does. The hooks an
// executable's tests leave unset on purpose (the layers above it are not
// linked, or the call is not what those tests observe) are listed by the
// executable in unset_hooks_allowed(); they stay silent and answer nothing.
#include "support/unset_hooks_fail.h"

#include <gtest/gtest.h>

#include <string_view>

#include "core/hook_unset.h"

namespace {

// An entry ending in '.' allows every hook of its record.
bool allowed(std::string_view name) {
  for (std::string_view entry : unset_hooks_allowed()) {
    if (entry == name) return true;
    if (!entry.empty() && entry.back() == '.' && name.substr(0, entry.size()) == entry) return true;
  }
  return false;
}

bool fail_unset_hook(const char* name) {
  if (allowed(name)) return true;
  ADD_FAILURE() << name << " was called but never set";
  return false;
}

class UnsetHooksFail : public ::testing::Environment {
 public:
  void SetUp() override { set_unset_hook_handler(&fail_unset_hook); }
  void TearDown() override { set_unset_hook_handler(nullptr); }
};

const ::testing::Environment* const unset_hooks_fail = ::testing::AddGlobalTestEnvironment(new UnsetHooksFail);

}  // namespace

std::vector<std::string_view> hook_records_up_to(HookLayer layer) {
  std::vector<std::string_view> records = {"machine_table_hooks.", "ini_reader_hooks.", "tool_table_hooks.",
                                           "controller_table_hooks.", "table_reload_hooks."};
  if (layer == HookLayer::kCore) return records;
  records.insert(records.end(), {"nc_reader_hooks.", "block_word_hooks.", "interpreter_hooks.", "next_block_hooks.",
                                 "check_run_hooks."});
  if (layer == HookLayer::kNc) return records;
  records.insert(records.end(), {"check_hooks.", "tool_select_hooks.", "stamp_view_hooks."});
  if (layer == HookLayer::kWork)
    records.insert(records.end(), {"work_view_hooks.", "work_menu_hooks.", "work_run_hooks.", "work_command_hooks.",
                                   "work_dialog_hooks.", "work_progress_hooks.", "work_loader_hooks."});
  if (layer == HookLayer::kView) records.insert(records.end(), {"drawing_hooks.", "picking_hooks.", "hand_stroke_hooks."});
  return records;
}
