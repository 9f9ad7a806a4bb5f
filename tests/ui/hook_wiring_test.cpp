// The hook records are wired in one place: every assignment of a hook in
// the program's sources stands in ui/startup_hooks.cpp, so a reader of any
// hook finds its one wire there (the sources are read as text), and after
// the wiring no hook is left at its unset stand-in.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <regex>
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

template <class Record>
void expect_all_wired(const char* name, const Record& wired) {
  const std::vector<std::size_t> left = unset_slots(wired);
  std::ostringstream slots;
  for (std::size_t i : left) slots << " " << i;
  EXPECT_TRUE(left.empty()) << name << " left unset, slot (in declaration order):" << slots.str();
}

TEST(HookWiring, the_start_up_wiring_leaves_no_hook_at_its_unset_stand_in) {
  // A record that is not wired is seen as such.
  EXPECT_EQ(unset_slots(RunHooks{}).size(), sizeof(RunHooks) / sizeof(void (*)()));
  install_startup_hooks();
  install_window_hooks();
  expect_all_wired("machine_table_hooks", machine_table_hooks);
  expect_all_wired("ini_reader_hooks", ini_reader_hooks);
  expect_all_wired("tool_table_hooks", tool_table_hooks);
  expect_all_wired("controller_table_hooks", controller_table_hooks);
  expect_all_wired("reload_actions", reload_actions);
  expect_all_wired("nc_reader_hooks", nc_reader_hooks);
  expect_all_wired("block_word_hooks", block_word_hooks);
  expect_all_wired("interpreter_hooks", interpreter_hooks);
  expect_all_wired("next_block_hooks", next_block_hooks);
  expect_all_wired("check_run_hooks", check_run_hooks);
  expect_all_wired("check_hooks", check_hooks);
  expect_all_wired("tool_select_hooks", tool_select_hooks);
  expect_all_wired("stamp_view_hooks", stamp_view_hooks);
  expect_all_wired("work_hooks", work_hooks);
  expect_all_wired("drawing_hooks", drawing_hooks);
  expect_all_wired("picking_hooks", picking_hooks);
  expect_all_wired("hand_stroke_hooks", hand_stroke_hooks);
  expect_all_wired("motion_step_hooks", motion_step_hooks);
  expect_all_wired("run_hooks", run_hooks);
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
  work_hooks.move_rotation_centre(-2.5, 4);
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
