// The hook records are wired in one place and only where they go up: every
// assignment of a hook in the program's sources stands in
// ui/startup_hooks.cpp, so a reader of any hook finds its one wire there;
// every hook is called from a layer that cannot reach its callee directly
// (a lower one, or a neighbour it does not link); every record of hooks is
// named for it; and after the wiring no hook is left at its unset stand-in.
// The sources are read as text.
#include <gtest/gtest.h>

#include <array>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/controller_table.h"
#include "core/ini_settings.h"
#include "core/machine_table.h"
#include "core/state.h"
#include "core/table_reload.h"
#include "core/tool_table.h"
#include "cutting/checks.h"
#include "cutting/state.h"
#include "nc/state.h"
#include "platform/ui.h"
#include "run/state.h"
#include "source_lines.h"
#include "ui/window/command_panel.h"
#include "ui/window/menus.h"
#include "ui/plugins/plugin_host.h"
#include "ui/startup_hooks.h"
#include "ui/state.h"
#include "view/state.h"
#include "work/state.h"

namespace {

namespace fs = std::filesystem;
using source_lines::SourceLine;
using source_lines::source_root;

// ---------------------------------------------------------------------------
// The program's sources as the checks read them

struct SourceFile {
  std::string name;  // relative to the source root, e.g. "run/run_loop.cpp"
  std::vector<std::string> lines;
};

const std::vector<SourceFile>& program_files() {
  static const std::vector<SourceFile> files = [] {
    std::map<std::string, std::vector<std::string>> by_name;
    for (SourceLine& l : source_lines::program_lines([](const std::string&) { return true; })) {
      std::vector<std::string>& lines = by_name[l.file];
      lines.resize(static_cast<std::size_t>(l.line));
      lines.back() = std::move(l.text);
    }
    std::vector<SourceFile> all;
    for (auto& [name, lines] : by_name) all.push_back({name, std::move(lines)});
    return all;
  }();
  return files;
}

bool is_header(const std::string& name) { return name.size() > 2 && name.compare(name.size() - 2, 2, ".h") == 0; }

std::string folder_of(const std::string& name) { return name.substr(0, name.find('/')); }

// A hook record and its one instance: `extern RunPanelHooks run_panel_hooks;`
// in the header of the layer that calls through it.
struct HookRecord {
  std::string type, instance, folder;
};

const std::vector<HookRecord>& hook_records() {
  static const std::vector<HookRecord> found = [] {
    static const std::regex instance(R"(^extern\s+(\w+Hooks)\s+(\w+)\s*;)");
    std::vector<HookRecord> records;
    for (const SourceFile& f : program_files()) {
      if (!is_header(f.name)) continue;
      for (const std::string& line : f.lines) {
        std::smatch m;
        if (line.rfind("extern ", 0) == 0 && std::regex_search(line, m, instance))
          records.push_back({m[1], m[2], folder_of(f.name)});
      }
    }
    return records;
  }();
  return found;
}

// The records whose members start at an unset stand-in, with the header
// that declares each: such a record is a hook record whatever its name.
std::vector<std::pair<std::string, std::string>> records_with_unset_stand_ins() {
  static const std::regex opening(R"(^struct\s+(\w+)\s*\{)");
  std::vector<std::pair<std::string, std::string>> found;
  for (const SourceFile& f : program_files()) {
    if (!is_header(f.name) || f.name == "core/hook_unset.h") continue;
    std::string open;
    for (const std::string& line : f.lines) {
      std::smatch m;
      if (line.rfind("struct ", 0) == 0 && std::regex_search(line, m, opening)) open = m[1];
      else if (line.rfind("};", 0) == 0) open.clear();
      else if (!open.empty() && source_lines::code_of(line).find("unset_hook<") != std::string::npos) {
        if (found.empty() || found.back().first != open) found.emplace_back(open, f.name);
      }
    }
  }
  return found;
}

// One use of a record's member in a line of code: `instance.member`, and
// whether the use assigns it (a single "=" follows).
struct MemberUse {
  std::string instance, member;
  bool assigns = false;
  std::size_t begin = 0, end = 0;  // the use's place; `end` past the "=" of an assignment
};

bool is_name_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// The uses of members of the instances named "..._hooks" in `code` (a line
// without its comment). Read by hand: a regular expression per line makes
// the reading of every source take minutes under the sanitizers.
std::vector<MemberUse> hook_member_uses(const std::string& code) {
  std::vector<MemberUse> uses;
  for (std::size_t at = code.find("_hooks"); at != std::string::npos; at = code.find("_hooks", at + 1)) {
    std::size_t end = at + 6;
    if (end < code.size() && is_name_char(code[end])) continue;
    std::size_t begin = at;
    while (begin > 0 && is_name_char(code[begin - 1])) --begin;
    if (begin > 0 && (code[begin - 1] == '.' || code[begin - 1] == '>' || code[begin - 1] == ':')) continue;
    std::size_t p = end;
    while (p < code.size() && code[p] == ' ') ++p;
    if (p >= code.size() || code[p] != '.') continue;
    ++p;
    while (p < code.size() && code[p] == ' ') ++p;
    const std::size_t member_begin = p;
    while (p < code.size() && is_name_char(code[p])) ++p;
    if (p == member_begin) continue;
    MemberUse use{code.substr(begin, end - begin), code.substr(member_begin, p - member_begin)};
    use.begin = begin;
    use.end = p;
    while (p < code.size() && code[p] == ' ') ++p;
    use.assigns = p < code.size() && code[p] == '=' && (p + 1 >= code.size() || code[p + 1] != '=');
    if (use.assigns) use.end = p + 1;
    uses.push_back(std::move(use));
  }
  return uses;
}

// A member of a hook record assigned, or a hook record bound to a
// reference that could assign through it.
bool assigns_a_hook(const std::string& line, const std::set<std::string>& instances) {
  static const std::regex alias(R"((^|[^\w])\w+Hooks\s*&\s*\w+\s*=)");
  const std::string code = source_lines::code_of(line);
  for (const MemberUse& u : hook_member_uses(code))
    if (u.assigns && instances.count(u.instance) != 0) return true;
  if (code.find("Hooks") == std::string::npos || code.find('&') == std::string::npos) return false;
  return std::regex_search(code, alias) && code.find("const ") == std::string::npos;
}

const std::set<std::string>& hook_instances() {
  static const std::set<std::string> names = [] {
    std::set<std::string> all;
    for (const HookRecord& r : hook_records()) all.insert(r.instance);
    return all;
  }();
  return names;
}

// The wires of the program's libraries (tests, benchmarks and plug-ins set
// hooks of their own and are not the program) outside the start-up wiring.
std::vector<SourceLine> wires_outside_startup() {
  const std::set<std::string>& instances = hook_instances();
  std::vector<SourceLine> found;
  for (const SourceFile& f : program_files()) {
    if (f.name == "ui/startup_hooks.cpp") continue;
    for (std::size_t i = 0; i < f.lines.size(); ++i)
      if (assigns_a_hook(f.lines[i], instances)) found.push_back({f.name, static_cast<int>(i + 1), f.lines[i]});
  }
  return found;
}

// ---------------------------------------------------------------------------
// Layers: which folder's library reaches which directly (each links the
// ones below it; work and view are neighbours that do not link each other).

const std::map<std::string, std::set<std::string>>& folders_reached() {
  static const std::map<std::string, std::set<std::string>> reached = {
      {"platform", {"platform"}},
      {"core", {"core", "platform"}},
      {"nc", {"nc", "core", "platform"}},
      {"cutting", {"cutting", "nc", "core", "platform"}},
      {"work", {"work", "cutting", "nc", "core", "platform"}},
      {"view", {"view", "cutting", "nc", "core", "platform"}},
      {"output", {"output", "work", "view", "cutting", "nc", "core", "platform"}},
      {"run", {"run", "output", "work", "view", "cutting", "nc", "core", "platform"}},
      {"ui", {"ui", "run", "output", "work", "view", "cutting", "nc", "core", "platform"}},
  };
  return reached;
}

bool reaches_directly(const std::string& caller, const std::string& callee) {
  const auto it = folders_reached().find(caller);
  return it != folders_reached().end() && it->second.count(callee) != 0;
}

// The folder whose rule a source follows. The plug-in run's stepping is the
// run's own, whatever folder holds it: it calls through the run's hooks as
// the run does.
std::string file_name_of(const std::string& name) { return name.substr(name.rfind('/') + 1); }

std::string layer_of_source(const std::string& name) {
  if (file_name_of(name) == "plugin_host_run.cpp") return "run";
  return folder_of(name);
}

// Where each name the wiring can use is declared: the program's functions
// and global records, by the folder of the header that declares them.
const std::map<std::string, std::set<std::string>>& declared_in() {
  static const std::map<std::string, std::set<std::string>> names = [] {
    static const std::regex global(R"(^extern\s+[\w:<>,\s\*&]+?[\s\*&](\w+)\s*(\[[^\]]*\])?\s*;)");
    static const std::regex function(R"(^(?:inline\s+|constexpr\s+|\[\[nodiscard\]\]\s+)*[A-Za-z_][\w:<>,\*&\s]*?[\s\*&](\w+)\s*\()");
    static const std::set<std::string> not_a_head = {"using", "namespace", "template", "typedef", "struct",
                                                     "class", "enum", "return", "static_assert"};
    std::map<std::string, std::set<std::string>> found;
    for (const SourceFile& f : program_files()) {
      if (!is_header(f.name)) continue;
      for (const std::string& line : f.lines) {
        if (line.empty() || !(std::isalpha(static_cast<unsigned char>(line[0])) || line[0] == '[')) continue;
        const std::string head = line.substr(0, line.find_first_of(" \t("));
        if (not_a_head.count(head) != 0) continue;
        std::smatch m;
        if (std::regex_search(line, m, global) || std::regex_search(line, m, function))
          found[m[1]].insert(folder_of(f.name));
      }
    }
    return found;
  }();
  return names;
}

// The identifiers a wire's right-hand side names on its own (not as a
// member after "." or "->", not after "::"), in order.
std::vector<std::string> free_names(const std::string& text) {
  static const std::regex name(R"(([A-Za-z_]\w*))");
  std::vector<std::string> found;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), name); it != std::sregex_iterator(); ++it) {
    const std::size_t at = static_cast<std::size_t>(it->position());
    if (at > 0 && (text[at - 1] == '.' || text[at - 1] == ':' || std::isalnum(static_cast<unsigned char>(text[at - 1]))))
      continue;
    if (at > 1 && text.compare(at - 2, 2, "->") == 0) continue;
    found.push_back(it->str());
  }
  return found;
}

// A wire of the start-up file: record instance, member, and the folders
// its right-hand side reaches (a function named, or what a lambda calls
// and reads).
struct Wire {
  std::string instance, member, target;
  std::set<std::string> folders;
  int line = 0;
};

// The start-up file's wires, each right-hand side read up to its ';'
// (a lambda spans lines).
std::vector<Wire> startup_wires() {
  const fs::path path = source_root() / "ui/startup_hooks.cpp";
  std::ifstream in(path);
  std::string text, line;
  std::vector<int> line_at;  // line number of each character
  for (int n = 1; std::getline(in, line); ++n) {
    const std::string code = source_lines::code_of(line) + "\n";
    text += code;
    line_at.insert(line_at.end(), code.size(), n);
  }
  std::vector<Wire> wires;
  const std::set<std::string>& instances = hook_instances();
  for (const MemberUse& u : hook_member_uses(text)) {
    if (!u.assigns || instances.count(u.instance) == 0) continue;
    std::size_t end = u.end;
    int depth = 0;
    while (end < text.size() && !(depth == 0 && text[end] == ';')) {
      if (text[end] == '(' || text[end] == '{' || text[end] == '[') ++depth;
      if (text[end] == ')' || text[end] == '}' || text[end] == ']') --depth;
      ++end;
    }
    Wire w{u.instance, u.member, text.substr(u.end, end - u.end), {}, line_at[u.begin]};
    for (const std::string& n : free_names(w.target)) {
      const auto d = declared_in().find(n);
      if (d != declared_in().end()) w.folders.insert(d->second.begin(), d->second.end());
    }
    wires.push_back(std::move(w));
  }
  return wires;
}

// Every use of a hook outside the wiring and the records' own headers: the
// source, its line, the record instance and the member.
struct HookCall {
  std::string file;
  int line = 0;
  std::string instance, member;
};

std::vector<HookCall> hook_calls() {
  std::vector<HookCall> calls;
  const std::set<std::string>& instances = hook_instances();
  for (const SourceFile& f : program_files()) {
    if (f.name == "ui/startup_hooks.cpp") continue;
    for (std::size_t i = 0; i < f.lines.size(); ++i) {
      const std::string code = source_lines::code_of(f.lines[i]);
      if (code.find("unset_hook<") != std::string::npos) continue;
      for (const MemberUse& u : hook_member_uses(code))
        if (instances.count(u.instance) != 0) calls.push_back({f.name, static_cast<int>(i + 1), u.instance, u.member});
    }
  }
  return calls;
}

TEST(HookWiring, recognises_assignments_and_aliases_but_not_comparisons_or_resets) {
  struct Case {
    const char* line;
    bool wire;
  };
  const Case cases[] = {
      {"  run_panel_hooks.draw_status_bar = &draw_status_bar;", true},
      {"  table_reload_hooks.run_active = &run_is_active;", true},
      {"  work_view_hooks . fill_view_background=[] {};", true},
      {"  MenuCommandHooks& h = menu_command_hooks;", true},
      {"  const MouseInteraction& m = mouse_interaction;", false},
      {"  const MouseInputHooks& h = mouse_input_hooks;", false},
      {"  if (run_panel_hooks.draw_status_bar == nullptr) return;", false},
      {"  run_panel_hooks = RunPanelHooks{};", false},
      {"  // run_panel_hooks.draw_status_bar = nullptr once tests are done", false},
      {"  if (run_panel_hooks.draw_status_bar) run_panel_hooks.draw_status_bar();", false},
      {"  status_bar.state = kStatusNcPath;", false},
  };
  const std::set<std::string>& instances = hook_instances();
  for (const Case& c : cases) EXPECT_EQ(assigns_a_hook(c.line, instances), c.wire) << c.line;
}

TEST(HookWiring, every_hook_is_assigned_in_the_start_up_wiring_alone) {
  ASSERT_TRUE(fs::exists(source_root() / "ui/startup_hooks.cpp")) << source_root();
  // The records are found, and the start-up wiring itself is seen by the
  // same reading.
  ASSERT_GT(hook_records().size(), 10u);
  EXPECT_FALSE(source_lines::lines_in(source_root() / "ui/startup_hooks.cpp", "ui/startup_hooks.cpp",
                                      [](const std::string& l) { return assigns_a_hook(l, hook_instances()); })
                   .empty());
  std::ostringstream where;
  const std::vector<SourceLine> stray = wires_outside_startup();
  for (const SourceLine& w : stray) where << w.file << ":" << w.line << ": " << w.text << "\n";
  EXPECT_TRUE(stray.empty()) << where.str();
}

// A record of function pointers that start at the unset stand-in is a hook
// record: it is named for it ("...Hooks"), and so is its instance.
TEST(HookWiring, every_record_of_hooks_is_named_as_one) {
  const auto records = records_with_unset_stand_ins();
  ASSERT_GT(records.size(), 10u);
  for (const auto& [type, header] : records) {
    EXPECT_TRUE(type.size() > 5 && type.compare(type.size() - 5, 5, "Hooks") == 0) << header << ": " << type;
  }
  for (const HookRecord& r : hook_records()) {
    EXPECT_TRUE(r.instance.size() > 6 && r.instance.compare(r.instance.size() - 6, 6, "_hooks") == 0)
        << r.folder << ": " << r.type << " " << r.instance;
  }
}

// Each hook is wired once, to a callee its record's layer cannot reach
// directly: a wire that a direct call could replace is no hook.
TEST(HookWiring, every_wire_goes_up_from_its_record) {
  std::map<std::string, std::string> folder_of_instance;
  for (const HookRecord& r : hook_records()) folder_of_instance[r.instance] = r.folder;
  const std::vector<Wire> wires = startup_wires();
  ASSERT_GT(wires.size(), 100u);
  std::map<std::string, int> times_wired;
  for (const Wire& w : wires) {
    const std::string name = w.instance + "." + w.member;
    ++times_wired[name];
    SCOPED_TRACE("ui/startup_hooks.cpp:" + std::to_string(w.line) + ": " + name + " =" + w.target);
    ASSERT_FALSE(w.folders.empty()) << "the callee is declared in no header the checks read";
    bool up = false;
    for (const std::string& f : w.folders) up = up || !reaches_directly(folder_of_instance[w.instance], f);
    EXPECT_TRUE(up) << folder_of_instance[w.instance] << "/ reaches every callee directly";
  }
  for (const auto& [name, times] : times_wired) EXPECT_EQ(times, 1) << name;
}

// A hook is called only from a layer that cannot reach its callee: a call
// from ui/ to ui/ (or from run/ to run/ or below, and so on) is a direct
// call. The callee's layer is the highest its wire reaches.
TEST(HookWiring, no_hook_is_called_from_where_its_callee_is_reached_directly) {
  std::map<std::string, std::set<std::string>> wired_to;
  for (const Wire& w : startup_wires()) wired_to[w.instance + "." + w.member] = w.folders;
  // The one call that stays as it is: a load's placement of the control
  // point sets the run's start point through the work's hook, as a
  // definition does; it goes with the control point's own verbs.
  const std::set<std::string> kept = {"work_model_commands.cpp work_run_hooks.set_saved_control_point"};
  const std::vector<HookCall> calls = hook_calls();
  ASSERT_GT(calls.size(), 100u);
  std::ostringstream where;
  int direct = 0;
  for (const HookCall& c : calls) {
    const auto it = wired_to.find(c.instance + "." + c.member);
    // A hook the program never wires (a test's listener) has no callee.
    if (it == wired_to.end() || kept.count(file_name_of(c.file) + " " + c.instance + "." + c.member) != 0) continue;
    bool up = false;
    for (const std::string& f : it->second) up = up || !reaches_directly(layer_of_source(c.file), f);
    if (up) continue;
    ++direct;
    where << c.file << ":" << c.line << ": " << c.instance << "." << c.member << "\n";
  }
  EXPECT_EQ(direct, 0) << where.str();
}

// The reading of the checks above, on what it must tell apart: a ui/
// source calling a hook wired to ui/ is found, a run/ source calling the
// same hook is not, and neighbours that do not link each other are apart.
TEST(HookWiring, the_layer_reading_tells_a_direct_call_from_an_up_call) {
  EXPECT_TRUE(reaches_directly("ui", "ui"));
  EXPECT_TRUE(reaches_directly("ui", "core"));
  EXPECT_FALSE(reaches_directly("run", "ui"));
  EXPECT_FALSE(reaches_directly("work", "view"));
  EXPECT_FALSE(reaches_directly("view", "work"));
  EXPECT_TRUE(reaches_directly("output", "work"));
  EXPECT_EQ(layer_of_source("ui/status_bar.cpp"), "ui");
  EXPECT_EQ(layer_of_source("run/run_stops.cpp"), "run");
  std::map<std::string, std::set<std::string>> wired_to;
  for (const Wire& w : startup_wires()) wired_to[w.instance + "." + w.member] = w.folders;
  // Named callees and lambdas alike.
  EXPECT_EQ(wired_to["run_panel_hooks.draw_status_bar"], (std::set<std::string>{"ui"}));
  EXPECT_EQ(wired_to["run_editor_hooks.follow_shown_line_in_editor"], (std::set<std::string>{"ui"}));
  EXPECT_EQ(wired_to["stamp_view_hooks.project_point"], (std::set<std::string>{"view"}));
  EXPECT_EQ(wired_to["run_window_hooks.finish_table_reload"], (std::set<std::string>{"core", "ui"}));
  EXPECT_EQ(wired_to["tool_table_hooks.select_tool"], (std::set<std::string>{"cutting"}));
  EXPECT_EQ(declared_in().count("pump_messages_throttled"), 1u);
  EXPECT_EQ(declared_in().at("run_state"), (std::set<std::string>{"run"}));
}

// The slots of `wired` still holding the record's unset stand-ins. A hook
// record holds function pointers only, so it is compared slot by slot with
// a record fresh from its defaults.
template <class Record>
std::vector<std::size_t> unset_slots(const Record& wired) {
  using Slot = void (*)();
  static_assert(sizeof(Record) % sizeof(Slot) == 0, "a hook record holds function pointers only");
  static_assert(std::is_trivially_copyable_v<Record>);
  constexpr std::size_t kSlots = sizeof(Record) / sizeof(Slot);
  std::array<std::uintptr_t, kSlots> now{}, unset{};
  const Record fresh{};
  std::memcpy(now.data(), &wired, sizeof(Record));
  std::memcpy(unset.data(), &fresh, sizeof(Record));
  std::vector<std::size_t> left;
  for (std::size_t i = 0; i < kSlots; ++i)
    if (now[i] == unset[i]) left.push_back(i);
  return left;
}

struct WiredRecord {
  const char* instance;
  std::vector<std::size_t> unset;  // slots left at their stand-ins
};

template <class Record>
WiredRecord wired_record(const char* instance, const Record& record) {
  return {instance, unset_slots(record)};
}

TEST(HookWiring, the_start_up_wiring_leaves_no_hook_at_its_unset_stand_in) {
  // A record that is not wired is seen as such.
  EXPECT_EQ(unset_slots(RunWindowHooks{}).size(), sizeof(RunWindowHooks) / sizeof(void (*)()));
  install_startup_hooks();
  install_window_hooks();
  const WiredRecord wired[] = {
      wired_record("headless_clock_hooks", headless_clock_hooks),
      wired_record("machine_table_hooks", machine_table_hooks),
      wired_record("ini_reader_hooks", ini_reader_hooks),
      wired_record("tool_table_hooks", tool_table_hooks),
      wired_record("controller_table_hooks", controller_table_hooks),
      wired_record("table_reload_hooks", table_reload_hooks),
      wired_record("nc_reader_hooks", nc_reader_hooks),
      wired_record("block_word_hooks", block_word_hooks),
      wired_record("interpreter_hooks", interpreter_hooks),
      wired_record("next_block_hooks", next_block_hooks),
      wired_record("check_run_hooks", check_run_hooks),
      wired_record("check_hooks", check_hooks),
      wired_record("tool_select_hooks", tool_select_hooks),
      wired_record("stamp_view_hooks", stamp_view_hooks),
      wired_record("work_view_hooks", work_view_hooks),
      wired_record("work_menu_hooks", work_menu_hooks),
      wired_record("work_run_hooks", work_run_hooks),
      wired_record("work_command_hooks", work_command_hooks),
      wired_record("work_dialog_hooks", work_dialog_hooks),
      wired_record("work_progress_hooks", work_progress_hooks),
      wired_record("work_loader_hooks", work_loader_hooks),
      wired_record("drawing_hooks", drawing_hooks),
      wired_record("picking_hooks", picking_hooks),
      wired_record("hand_stroke_hooks", hand_stroke_hooks),
      wired_record("run_window_hooks", run_window_hooks),
      wired_record("run_panel_hooks", run_panel_hooks),
      wired_record("run_mouse_hooks", run_mouse_hooks),
      wired_record("run_progress_hooks", run_progress_hooks),
      wired_record("run_dialog_hooks", run_dialog_hooks),
      wired_record("run_reader_hooks", run_reader_hooks),
      wired_record("run_editor_hooks", run_editor_hooks),
  };
  std::set<std::string> listed;
  for (const WiredRecord& w : wired) {
    listed.insert(w.instance);
    std::ostringstream slots;
    for (std::size_t i : w.unset) slots << " " << i;
    EXPECT_TRUE(w.unset.empty()) << w.instance << " left unset, slot (in declaration order):" << slots.str();
  }
  // Every record the sources declare is in the list above, but the shared
  // memory's listener, which only tests set.
  for (const HookRecord& r : hook_records()) {
    if (r.instance == "shm_hooks") continue;
    EXPECT_EQ(listed.count(r.instance), 1u) << r.type << " " << r.instance << " is not checked";
  }
  headless_clock_hooks = HeadlessClockHooks{};
  reset_core_hooks();
  reset_nc_state();
  reset_cutting_state();
  reset_work_state();
  reset_view_state();
  reset_run_state();
  reset_ui_state();
}

// Wires that start-up once left at their stand-ins although the callee was
// there: an alarm step's shading, the view's rotation centre kept over the
// same place when a work operation moves the origin, the check run's
// reader plug-in.
TEST(HookWiring, the_late_wires_reach_their_callees) {
  install_startup_hooks();
  install_window_hooks();
  run_state.cutting_state = kCuttingAlarm;
  EXPECT_EQ(drawing_hooks.cutting_state(), 4);
  run_state.cutting_state = kCuttingNone;
  EXPECT_EQ(drawing_hooks.cutting_state(), 0);
  view_state.rotation_centre = Vec3{10, 20, 5};
  work_view_hooks.move_rotation_centre(-2.5, 4);
  EXPECT_DOUBLE_EQ(view_state.rotation_centre.x, 7.5);
  EXPECT_DOUBLE_EQ(view_state.rotation_centre.y, 24);
  EXPECT_DOUBLE_EQ(view_state.rotation_centre.z, 5);
  EXPECT_EQ(check_run_hooks.apply_reader_tool, &apply_reader_tool);
  EXPECT_EQ(check_run_hooks.close_reader_plugin, &close_reader_plugin);
  reset_core_hooks();
  reset_nc_state();
  reset_cutting_state();
  reset_work_state();
  reset_view_state();
  reset_run_state();
  reset_ui_state();
}

// The strokes reach the run's cutting state (which the cell colouring
// reads back), the panel's traced count and the paint-all menu item.
TEST(HookWiring, the_hand_stroke_wires_reach_the_run_the_panel_and_the_menu) {
  install_startup_hooks();
  install_window_hooks();
  hand_stroke_hooks.set_cutting_state(kCuttingAlarm);
  EXPECT_EQ(run_state.cutting_state, kCuttingAlarm);
  EXPECT_EQ(drawing_hooks.cutting_state(), 4);
  hand_stroke_hooks.set_cutting_state(kCuttingNone);
  EXPECT_EQ(run_state.cutting_state, kCuttingNone);
  main_window.menu = build_main_menu();
  ASSERT_NE(find_menu_item(main_window.menu, 32789), nullptr);
  EXPECT_EQ(find_menu_item(main_window.menu, 32789)->enabled, 0);
  hand_stroke_hooks.enable_paint_all_item();
  EXPECT_EQ(find_menu_item(main_window.menu, 32789)->enabled, 1);
  alloc_traced_points();
  traced_points.points[0] = TracedPoint{1.5f, -2.0f, 0.25f, 1};
  traced_points.count = 1;
  hand_stroke_hooks.draw_measured_point_panel();
  EXPECT_EQ(command_panel.measured.count, 1);
  EXPECT_DOUBLE_EQ(command_panel.measured.point.x, 1.5);
  EXPECT_DOUBLE_EQ(command_panel.measured.point.z, 0.25);
  reset_core_hooks();
  reset_nc_state();
  reset_cutting_state();
  reset_work_state();
  reset_view_state();
  reset_run_state();
  reset_ui_state();
}

}  // namespace
