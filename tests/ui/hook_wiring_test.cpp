// The hook records are wired in one place: every assignment of a hook in
// the program's sources stands in ui/startup_hooks.cpp, so a reader of any
// hook finds its one wire there. The sources are read as text.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const fs::path& source_root() {
  static const fs::path root = fs::path(KORVAN_SAMPLES_DIR).parent_path();
  return root;
}

// The program's libraries; tests, benchmarks and plug-ins set hooks of
// their own and are not the program.
const char* const kProgramFolders[] = {"platform", "core", "nc", "cutting", "work", "view", "output", "run", "ui"};

struct Wire {
  std::string file;
  int line = 0;
  std::string text;
};

// A member of a hook record (or the table reload's actions) assigned, or a
// hook record bound to a reference that could assign through it.
bool assigns_a_hook(const std::string& line) {
  static const std::regex member(R"(\b\w+_(hooks|actions)\s*\.\s*\w+\s*=[^=])");
  static const std::regex alias(R"((^|[^\w])(\w+Hooks|ReloadActions)\s*&\s*\w+\s*=)");
  const std::string code = line.substr(0, line.find("//"));
  // The expressions only for lines that could hold one (they are slow).
  if (code.find("_hooks") == std::string::npos && code.find("_actions") == std::string::npos &&
      code.find("Hooks") == std::string::npos && code.find("Actions") == std::string::npos)
    return false;
  if (std::regex_search(code, member)) return true;
  return std::regex_search(code, alias) && code.find("const ") == std::string::npos;
}

std::vector<Wire> wires_in(const fs::path& file, const std::string& name) {
  std::vector<Wire> found;
  std::ifstream in(file);
  std::string line;
  for (int n = 1; std::getline(in, line); ++n)
    if (assigns_a_hook(line)) found.push_back({name, n, line});
  return found;
}

std::vector<Wire> wires_outside_startup() {
  std::vector<Wire> found;
  for (const char* folder : kProgramFolders) {
    const fs::path dir = source_root() / folder;
    if (!fs::exists(dir)) continue;
    for (const fs::directory_entry& e : fs::recursive_directory_iterator(dir)) {
      const std::string ext = e.path().extension().string();
      if (!e.is_regular_file() || (ext != ".cpp" && ext != ".h")) continue;
      const std::string name = fs::relative(e.path(), source_root()).generic_string();
      if (name == "ui/startup_hooks.cpp") continue;
      for (Wire& w : wires_in(e.path(), name)) found.push_back(std::move(w));
    }
  }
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
  EXPECT_FALSE(wires_in(source_root() / "ui/startup_hooks.cpp", "ui/startup_hooks.cpp").empty());
  std::ostringstream where;
  const std::vector<Wire> stray = wires_outside_startup();
  for (const Wire& w : stray) where << w.file << ":" << w.line << ": " << w.text << "\n";
  EXPECT_TRUE(stray.empty()) << where.str();
}

}  // namespace
