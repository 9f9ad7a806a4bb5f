// The hook records are wired in one place: every assignment of a hook in
// the program's sources stands in ui/startup_hooks.cpp, so a reader of any
// hook finds its one wire there. The sources are read as text.
#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "source_lines.h"

namespace {

namespace fs = std::filesystem;
using source_lines::SourceLine;
using source_lines::source_root;

// A member of a hook record (or the table reload's actions) assigned, or a
// hook record bound to a reference that could assign through it.
bool assigns_a_hook(const std::string& line) {
  static const std::regex member(R"(\b\w+_(hooks|actions)\s*\.\s*\w+\s*=[^=])");
  static const std::regex alias(R"((^|[^\w])(\w+Hooks|ReloadActions)\s*&\s*\w+\s*=)");
  const std::string code = source_lines::code_of(line);
  // The expressions only for lines that could hold one (they are slow).
  if (code.find("_hooks") == std::string::npos && code.find("_actions") == std::string::npos &&
      code.find("Hooks") == std::string::npos && code.find("Actions") == std::string::npos)
    return false;
  if (std::regex_search(code, member)) return true;
  return std::regex_search(code, alias) && code.find("const ") == std::string::npos;
}

// The wires of the program's libraries (tests, benchmarks and plug-ins set
// hooks of their own and are not the program) outside the start-up wiring.
std::vector<SourceLine> wires_outside_startup() {
  std::vector<SourceLine> found;
  for (SourceLine& w : source_lines::program_lines(&assigns_a_hook))
    if (w.file != "ui/startup_hooks.cpp") found.push_back(std::move(w));
  return found;
}

TEST(HookWiring, recognises_assignments_and_aliases_but_not_comparisons_or_resets) {
  struct Case {
    const char* line;
    bool wire;
  };
  const Case cases[] = {
      {"  run_hooks.draw_status_bar = &draw_status_bar;", true},
      {"  reload_actions.run_active = &run_is_active;", true},
      {"  MenuCommandHooks& h = menu_command_hooks;", true},
      {"  const MouseInteraction& m = mouse_interaction;", false},
      {"  const MouseInputHooks& h = mouse_input_hooks;", false},
      {"  if (run_hooks.draw_status_bar == nullptr) return;", false},
      {"  run_hooks = RunHooks{};", false},
      {"  // run_hooks.draw_status_bar = nullptr once tests are done", false},
      {"  if (run_hooks.draw_status_bar) run_hooks.draw_status_bar();", false},
  };
  for (const Case& c : cases) EXPECT_EQ(assigns_a_hook(c.line), c.wire) << c.line;
}

TEST(HookWiring, every_hook_is_assigned_in_the_start_up_wiring_alone) {
  ASSERT_TRUE(fs::exists(source_root() / "ui/startup_hooks.cpp")) << source_root();
  // The start-up wiring itself is seen by the same reading.
  EXPECT_FALSE(
      source_lines::lines_in(source_root() / "ui/startup_hooks.cpp", "ui/startup_hooks.cpp", &assigns_a_hook).empty());
  std::ostringstream where;
  const std::vector<SourceLine> stray = wires_outside_startup();
  for (const SourceLine& w : stray) where << w.file << ":" << w.line << ": " << w.text << "\n";
  EXPECT_TRUE(stray.empty()) << where.str();
}

}  // namespace
