// The unset hooks' report: the program log by default, a test's handler
// when one is installed.
#include "core/hook_unset.h"

#include <string>

#include "core/services.h"
#include "core/state.h"

namespace {

std::atomic<UnsetHookHandler> unset_hook_handler{nullptr};

void write_not_available(const char* what) {
  const bool was_open = program_log.stream != nullptr;
  if (!was_open) open_log_file();
  write_log_line(std::string(what) + " - not available\n");
  if (!was_open) close_log_file();
}

}  // namespace

UnsetHookHandler set_unset_hook_handler(UnsetHookHandler handler) { return unset_hook_handler.exchange(handler); }

void report_unset_hook(const char* name, std::atomic<bool>& quiet) {
  if (const UnsetHookHandler handler = unset_hook_handler.load()) {
    if (handler(name)) quiet = true;
    return;
  }
  if (!quiet.exchange(true)) write_not_available(name);
}
