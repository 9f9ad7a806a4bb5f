// The plug-in host against the sample plug-ins built beside the tests and
// against broken ones: loading by family name and entry form, the menu
// items, each family's calls, the record conversions, and the refusal of
// libraries and answers that break the interface.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/controller_table.h"
#include "core/messages.h"
#include "core/tool_table.h"
#include "cutting/current_tool.h"
#include "cutting/work_grid.h"
#include "nc/interp.h"
#include "ui/commands/menu_commands.h"
#include "ui/window/menus.h"
#include "ui/window/command_panel.h"
#include "ui/window/command_panel_press.h"
#include "ui/input/input_line_search.h"
#include "ui/plugin_fixture.h"
#include "ui/window/progress.h"
#include "work/basis_model.h"
#include "work/dmf_file.h"
#include "work/stl_file.h"
#include "work/work_undo.h"

namespace {

using namespace plugin_fixture;
using namespace run_fixture;

const UiMenuEntry* item_at(const UiMenu& menu, std::size_t popup, std::size_t position) {
  if (popup >= menu.popups.size() || position >= menu.popups[popup].items.size()) return nullptr;
  return &menu.popups[popup].items[position];
}

TEST_F(PluginTest, samples_load_add_their_items_and_are_finished_and_released) {
  load(kSamples);
  EXPECT_TRUE(plugin_table.faults.empty()) << plugin_table.faults.front();
  const PluginFamilyTable& readers = plugin_table.families[kPluginReader];
  ASSERT_EQ(readers.count, 1);
  EXPECT_EQ(readers.members[0].suffix, "kvp");
  EXPECT_EQ(readers.members[0].color_count, 2);
  EXPECT_EQ(readers.members[0].colors[1], 0x00FF0000u);
  EXPECT_EQ(plugin_table.families[kPluginSimulation].count, 1);
  EXPECT_EQ(plugin_table.families[kPluginLoader].members[0].suffix, "kvw");
  EXPECT_EQ(plugin_table.families[kPluginSaver].count, 1);
  EXPECT_EQ(plugin_table.families[kPluginModifier].count, 1);
  EXPECT_NE(plugin_table.singles[kPluginNcComment].handle, nullptr);
  EXPECT_EQ(plugin_table.singles[kPluginEditor].handle, nullptr);

  UiMenu menu = build_main_menu();
  const std::size_t run_items = menu.popups[2].items.size();
  init_plugins_and_menus(menu, 1);
  EXPECT_EQ(readers.members[0].name, "Sample path (*.kvp)");
  EXPECT_EQ(plugin_table.families[kPluginSaver].members[0].name, "Sample work (*.kvw)");
  ASSERT_EQ(menu.popups[2].items.size(), run_items + 1);
  const UiMenuEntry* sim = item_at(menu, 2, 6);
  ASSERT_NE(sim, nullptr);
  EXPECT_EQ(sim->id, kCmdPluginRunFirst);
  EXPECT_EQ(sim->text, "Sample simulation or F8");
  EXPECT_EQ(sim->enabled, 0);
  const UiMenuEntry* mod = item_at(menu, 1, 13);
  ASSERT_NE(mod, nullptr);
  EXPECT_EQ(mod->id, kCmdPluginModifyFirst);
  EXPECT_EQ(mod->text, "Sample facing (&1)");
  EXPECT_EQ(mod->enabled, 0);
  const UiMenuEntry* nccom = item_at(menu, 3, 0);
  ASSERT_NE(nccom, nullptr);
  EXPECT_EQ(nccom->id, kCmdPluginNcCommentSwitch);
  EXPECT_EQ(nccom->text, "Disable kvnccom.dll(&N)");
  EXPECT_EQ(nccom->enabled, 1);

  // The simulation item follows the NC program.
  set_nc_file_path(dir_.write("p.nc", "%\nM30\n%\n"));
  enable_plugin_menus(menu);
  EXPECT_EQ(item_at(menu, 2, 6)->enabled, 1);

  void* reader = member_handle(kPluginReader, 0);
  auto calls = sample_function<void (*)(int32_t*, int32_t*, int32_t*)>(reader, "kvsample_reader_calls");
  ASSERT_NE(calls, nullptr);
  free_plugins();
  int32_t open = 0, close = 0, freed = 0;
  calls(&open, &close, &freed);
  EXPECT_EQ(freed, 1);
  unload_plugins();
  EXPECT_EQ(member_handle(kPluginReader, 0), nullptr);
  EXPECT_EQ(plugin_table.singles[kPluginNcComment].handle, nullptr);
}

TEST_F(PluginTest, japanese_menu_texts_carry_the_key_in_japanese) {
  load(kSamples);
  UiMenu menu = build_main_menu();
  init_plugins_and_menus(menu, 0);
  EXPECT_EQ(item_at(menu, 2, 6)->text, "サンプルシミュレーション or F8キー");
  EXPECT_EQ(item_at(menu, 3, 0)->text, "kvnccom.dllの無効化(&N)");
}

// The run greys the radius offset item by its place, which the simulation
// item inserted above it has moved.
TEST_F(PluginTest, a_run_greys_the_radius_offset_item_below_the_inserted_simulation_item) {
  load(kSamples);
  UiMenu menu = build_main_menu();
  const UiMenuEntry radius = menu.popups[2].items[19];
  init_plugins_and_menus(menu, 1);
  ASSERT_EQ(menu.popups[2].items[20].text, radius.text);
  const int above = menu.popups[2].items[19].enabled;  // the entry now in its old place
  disable_menus_while_running(menu);
  EXPECT_EQ(menu.popups[2].items[20].enabled, 0);
  EXPECT_EQ(menu.popups[2].items[19].enabled, above);
  enable_menus_after_run(menu);
  EXPECT_EQ(menu.popups[2].items[20].enabled, 1);
}

// With kvread and kvread2 but no kvread1 the readers are members 0 and 1;
// the underscored library is kept in its own form.
TEST_F(PluginTest, members_are_numbered_by_the_libraries_found_and_keep_their_entry_form) {
  load({{"kvread.so", "kvread.so"}, {"kvread2.so", "broken_underscore.so"}});
  const PluginFamilyTable& readers = plugin_table.families[kPluginReader];
  ASSERT_EQ(readers.count, 2);
  EXPECT_EQ(readers.members[0].name_slot, 0);
  EXPECT_EQ(readers.members[1].name_slot, 2);
  EXPECT_EQ(readers.members[1].library.underscore, 1);
  EXPECT_EQ(readers.members[1].suffix, "kvu");
  EXPECT_EQ(select_reader_for_path("/w/part.KVU"), 1);
  EXPECT_EQ(select_reader_for_path("/w/part.kvp"), 0);
  EXPECT_EQ(select_reader_for_path("/w.kvp/part"), -1);
  EXPECT_EQ(nc_reader.plugin_reader, 0);
}

// Each broken library is refused with a message; the sample simulation
// plug-in beside it is loaded as ever.
TEST_F(PluginTest, broken_libraries_are_refused_with_a_message_and_the_rest_loads) {
  struct Case {
    const char* as;
    const char* built;
    int family;
    int kept_after_init;
    const char* said;
  } cases[] = {
      {"kvread.so", "broken_no_required.so", kPluginReader, 0, "lacks the required entry KVREADKIND"},
      {"kvread.so", "broken_overrun.so", kPluginReader, 0, "SUFFIX answered past"},
      {"kvread.so", "broken_unresolved.so", kPluginReader, 0, "cannot be loaded"},
      {"kvsim1.so", "broken_init_refuses.so", kPluginSimulation, 1, "refused its INIT"},
      {"kvread.so", "broken_bad_answers.so", kPluginReader, 1, "PATHCOLOR answered more than 10"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.built);
    unload_plugins();
    reset_plugin_state();
    std::filesystem::remove_all(plugins_.path() + "/plugins");
    load({{c.as, c.built}, {"kvsim.so", "kvsim.so"}});
    UiMenu menu = build_main_menu();
    init_plugins_and_menus(menu, 1);
    ASSERT_FALSE(plugin_table.faults.empty());
    EXPECT_NE(plugin_table.faults.front().find(c.said), std::string::npos) << plugin_table.faults.front();
    EXPECT_NE(read_file(cwd_.file("korvan.log")).find(c.said), std::string::npos);
    const PluginFamilyTable& t = plugin_table.families[static_cast<std::size_t>(c.family)];
    int live = 0;
    for (int k = 0; k < t.count; ++k) live += t.members[static_cast<std::size_t>(k)].library.handle != nullptr;
    EXPECT_EQ(live, c.kept_after_init);
    EXPECT_NE(member_handle(kPluginSimulation, 0), nullptr);
    // Only the sample's run item; a refused member gets none.
    int run_items = 0;
    for (const UiMenuEntry& e : menu.popups[2].items)
      run_items += e.id >= kCmdPluginRunFirst && e.id < kCmdPluginRunFirst + 3;
    EXPECT_EQ(run_items, 1);
  }
}

TEST(open_plugin_library, opens_only_plain_names_inside_an_absolute_folder) {
  std::string error;
  for (const char* name : {"", ".", "..", "../kvread.so", "sub/kvread.so"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(open_plugin_library(plugin_folder(), name, error), nullptr);
    EXPECT_FALSE(error.empty());
  }
  EXPECT_EQ(open_plugin_library("plugins", "kvread.so", error), nullptr);
  EXPECT_NE(error.find("absolute"), std::string::npos);
  // A bare name is never searched for: libc exists in the loader's path.
  EXPECT_EQ(open_plugin_library(plugin_folder(), "libc.so.6", error), nullptr);
  void* h = open_plugin_library(plugin_folder(), "kvread.so", error);
  ASSERT_NE(h, nullptr) << error;
  EXPECT_NE(find_library_symbol(h, "KVREADPATH"), nullptr);
  EXPECT_EQ(find_library_symbol(h, "KVREADNOTHING"), nullptr);
  close_plugin_library(h);
}

// A reader in the current folder is not a plug-in: only the plug-in folder
// counts.
TEST_F(PluginTest, a_library_in_the_current_folder_is_not_loaded) {
  TempDir here(true);
  assemble(here.path(), {{"kvread.so", "kvread.so"}});
  load({{"kvsim.so", "kvsim.so"}});
  EXPECT_EQ(plugin_table.families[kPluginReader].count, 0);
  EXPECT_EQ(plugin_table.families[kPluginSimulation].count, 1);
}

TEST(tool_from_plugin_args, kind_107_becomes_flat_ball_or_bull_by_its_corner) {
  struct Case {
    float r;
    int32_t kind;
    float e, f;
  } cases[] = {{0, kCutterFlat, 5, 0}, {5, kCutterBall, 0, 5}, {2, kCutterBull, 3, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.r);
    PluginToolArgs a;
    a.kind = 107;
    a.diameter = 10;
    a.corner[0] = c.r;
    a.side[1] = 12;
    a.extra[0] = 1.5f;
    a.extra[1] = 2.5f;
    a.effective_length = 1;
    CutterRecord cutter;
    tool_from_plugin_args(cutter, a);
    EXPECT_EQ(cutter.kind, c.kind);
    EXPECT_FLOAT_EQ(cutter.upper_diameter, 12);
    EXPECT_FLOAT_EQ(cutter.e_width, c.e);
    EXPECT_FLOAT_EQ(cutter.f_height, c.f);
    EXPECT_FLOAT_EQ(cutter.t_slot_1, 1.5f);
    EXPECT_FLOAT_EQ(cutter.effective_length, std::max(1.0f, c.r));
  }
}

// Writer against reader: a record sent out and taken back is itself.
TEST(tool_to_plugin_args, a_record_survives_the_round_trip) {
  CutterRecord c;
  c.kind = kCutterBull;
  c.diameter = 8;
  c.corner_radius = 1;
  c.e_width = 3;
  c.f_height = 1;
  c.bottom_angle = 2;
  c.side_angle = 4;
  c.upper_diameter = 9;
  c.chip_width = 0.5f;
  c.effective_length = 15;
  PluginToolArgs a;
  tool_to_plugin_args(c, a);
  EXPECT_EQ(a.kind, kCutterBull + 100);
  CutterRecord back;
  tool_from_plugin_args(back, a);
  EXPECT_EQ(back.kind, c.kind);
  EXPECT_FLOAT_EQ(back.upper_diameter, 9);
  EXPECT_FLOAT_EQ(back.chip_width, 0.5f);
  EXPECT_FLOAT_EQ(back.side_angle, 4);
  ToolLenRecord l;
  l.level = kLength3;
  l.overhang = 40;
  l.shank_diameter = 6;
  l.a_angle = 3;
  l.b_angle = 7;
  PluginLengthArgs la;
  length_to_plugin_args(l, la);
  ToolLenRecord lb;
  length_from_plugin_args(lb, la);
  EXPECT_FLOAT_EQ(lb.b_angle, 7);
  EXPECT_FLOAT_EQ(lb.shank_diameter, 6);
}

TEST(derive_tool_geometry, fills_what_each_kind_derives) {
  CutterRecord ball;
  ball.kind = kCutterBall;
  ball.diameter = 6;
  derive_tool_geometry(ball);
  EXPECT_FLOAT_EQ(ball.corner_radius, 3);
  EXPECT_FLOAT_EQ(ball.f_height, 3);
  CutterRecord bull;
  bull.kind = kCutterBull;
  bull.diameter = 10;
  bull.corner_radius = 2;
  derive_tool_geometry(bull);
  EXPECT_FLOAT_EQ(bull.e_width, 3);
  CutterRecord mill;
  mill.kind = kCutterRadiusMill;
  mill.diameter = 20;
  mill.corner_radius = 5;
  mill.f_height = 2;
  derive_tool_geometry(mill);
  EXPECT_FLOAT_EQ(mill.e_width, 10 - 5 - 4);  // t = sqrt(25 - 9)
}

// A .kvp program read by the sample reader: its tool, start point and
// elements cut the work as the same moves in NC would.
TEST_F(PluginTest, a_reader_supplies_the_tool_the_start_point_and_the_motions_of_a_run) {
  load(kSamples);
  UiMenu menu = build_main_menu();
  init_plugins_and_menus(menu, 1);
  define_work({});
  control_point = {0, 0, 100};
  // Program zero is (10, 20, -5): the slot of the flat D6 from (5, 10) to
  // (25, 10), 2 mm deep.
  const std::string program =
      "# a slot\n"
      "0 5.05 10.05 5\n"
      "1 5.05 10.05 -2 100\n"
      "1 25.05 10.05 -2 300\n"
      "0 25.05 10.05 5\n";
  set_nc_file_path(dir_.write("slot.kvp", program));
  handle_run_command(kCmdCutAndShow);
  EXPECT_EQ(nc_error_code, kNcNoError) << nc_error_name(nc_error_code);
  EXPECT_EQ(run_state.run_end_code, 0);
  EXPECT_TRUE(plugin_table.faults.empty());
  EXPECT_EQ(current_tool.number, 0);
  EXPECT_EQ(current_tool.cutter.kind, kCutterFlat);
  EXPECT_FLOAT_EQ(current_tool.cutter.diameter, 6);
  EXPECT_EQ(tool_table.cutter[0].name.value_or(""), "Sample flat D6");
  EXPECT_EQ(current_tool.pen, 3);
  EXPECT_EQ(current_tool.holder.steps, 1);
  EXPECT_EQ(run_state.run_start_point, (Vec3{0, 0, 50}));
  EXPECT_EQ(plugin_table.last_color_index, 0);
  // The analytic volume of the slot: 20 x 6 x 2 and a disc of radius 3.
  EXPECT_NEAR(removed_volume(), 240 + kPi * 9 * 2, 0.03 * 240);
  EXPECT_NEAR(height_at(25, 30), -7, 1e-4);
  int32_t open = 0, close = 0, freed = 0;
  sample_function<void (*)(int32_t*, int32_t*, int32_t*)>(member_handle(kPluginReader, 0),
                                                          "kvsample_reader_calls")(&open, &close, &freed);
  EXPECT_EQ(open, 1);
  EXPECT_EQ(close, 1);
  EXPECT_EQ(reader_total_blocks(nc_reader.path), 4);
}

// An element in plane 42 ends the program there, with a message; the
// holder of 11 steps is refused and the tool keeps its own.
TEST_F(PluginTest, a_reader_answering_nonsense_is_refused_and_the_run_ends_cleanly) {
  load({{"kvread.so", "broken_bad_answers.so"}});
  define_work({});
  set_nc_file_path(dir_.write("bad.kvb", "anything\n"));
  handle_run_command(kCmdCutAndShow);
  EXPECT_EQ(run_state.run_mode, kRunIdle);
  bool holder = false, path = false;
  for (const std::string& f : plugin_table.faults) {
    holder = holder || f.find("holder of more than 10 steps") != std::string::npos;
    path = path || f.find("PATH answered") != std::string::npos;
  }
  EXPECT_TRUE(holder);
  EXPECT_TRUE(path);
  EXPECT_LE(current_tool.holder.steps, 10);
}

// kvnccom: the comment tool, its length and holder; ONCE answers 2, after
// which TOOL is not asked again in the run.
TEST_F(PluginTest, nc_comments_define_tool_zero_through_kvnccom) {
  load(kSamples);
  define_work({});
  run("%\nG90 G54 (TOOL D4 R2 H12 ONCE)\n(LEN L35 S4)\n(HOLDER D30 H40)\n(TOOL D8)\nG00 X0 Y0 Z5.\nM30\n%\n");
  EXPECT_EQ(run_state.run_end_code, 0);
  EXPECT_EQ(current_tool.number, 0);
  EXPECT_EQ(current_tool.cutter.kind, kCutterBall);
  EXPECT_FLOAT_EQ(current_tool.cutter.diameter, 4);
  EXPECT_FLOAT_EQ(current_tool.length.overhang, 35);
  EXPECT_EQ(current_tool.holder.steps, 1);
  int32_t calls = 0;
  sample_function<void (*)(int32_t*)>(plugin_table.singles[kPluginNcComment].handle, "kvsample_nccom_calls")(&calls);
  EXPECT_EQ(calls, 1);
  // Switched off by its menu item, the comments define nothing.
  dispatch_menu_command(kCmdPluginNcCommentSwitch, 0);
  EXPECT_EQ(menu_command_state.nc_comment_tools_on, 0);
}

// The modifier's menu command changes the work through MODWORK after an
// undo snapshot; a refusal (ok 0) leaves it as it was.
TEST_F(PluginTest, the_modifier_item_changes_the_work_in_place) {
  load(kSamples);
  UiMenu menu = build_main_menu();
  init_plugins_and_menus(menu, 1);
  define_work({0, 0, 10, 10, 0.5});
  enable_plugin_menus(menu);
  EXPECT_EQ(item_at(menu, 1, 13)->enabled, 1);
  EXPECT_EQ(handle_plugin_menu_command(kCmdPluginModifyFirst), 1);
  EXPECT_EQ(undo_snapshot.saves, 1);
  EXPECT_FLOAT_EQ(height_at(5, 5), static_cast<float>(kTop - 1));
  EXPECT_EQ(work_grid.current_attributes[7], 2);
  EXPECT_EQ(work_grid.work_state, kWorkCut);
  work_grid.top_z = work_grid.bottom_z;  // the sample refuses a work without height
  const std::vector<float> before = heights();
  EXPECT_EQ(modify_work_by_plugin(0), 0);
  EXPECT_EQ(heights(), before);
}

// Writer against reader: the sample saver's file loaded back by the sample
// loader is the work that was saved.
TEST_F(PluginTest, a_work_saved_by_the_saver_loads_back_through_the_loader) {
  load(kSamples);
  define_work({0, 0, 6, 4, 0.5});
  for (int64_t k = 0; k < work_grid.point_count; ++k) {
    work_grid.current_heights[static_cast<std::size_t>(k)] = static_cast<float>(kTop - 0.125 * (k % 7));
    work_grid.current_attributes[static_cast<std::size_t>(k)] = static_cast<uint8_t>(k % 3);
    work_grid.line_tags[static_cast<std::size_t>(k)] = static_cast<int32_t>(k);
  }
  const std::vector<float> saved = heights();
  const std::string path = dir_.file("w.kvw");
  ASSERT_EQ(save_work_by_plugin(0, path), 1);
  int32_t level = 0;
  sample_function<void (*)(int32_t*)>(member_handle(kPluginSaver, 0), "kvsample_save_level")(&level);
  EXPECT_EQ(level, ini_settings.save_level);
  define_work({});
  ASSERT_EQ(load_work_by_plugin(0, path), 1);
  EXPECT_EQ(work_grid.nx, 13);
  EXPECT_EQ(work_grid.ny, 9);
  EXPECT_EQ(heights(), saved);
  EXPECT_EQ(work_grid.current_attributes[5], 2);
  EXPECT_EQ(work_grid.line_tags[40], 40);
  EXPECT_EQ(work_grid.work_state, kWorkCut);
  EXPECT_DOUBLE_EQ(work_grid.top_z, kTop);
  EXPECT_EQ(control_point, (Vec3{1, 2, 30}));  // the loader's rule 2
  // A file that is none of the loader's is cancelled and the work stays.
  EXPECT_EQ(load_work_by_plugin(0, dir_.write("x.kvw", "not a work\n")), 0);
  EXPECT_EQ(work_grid.nx, 13);
}

}  // namespace

namespace {

// A reader plug-in's program shows its progress by the reader's block
// total, and a reader without one shows none outside batch mode: the file's
// bytes are no measure of the elements the reader hands over.
TEST_F(PluginTest, the_run_progress_of_a_reader_program_counts_its_blocks) {
  load({{"kvread.so", "kvread.so"}, {"kvread1.so", "broken_bad_answers.so"}});
  struct Case {
    const char* file;
    int suppressed;
    uint64_t total;
  };
  const Case cases[] = {
      {"slot.kvp", 0, 3},
      {"slot.kvb", 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    set_nc_file_path(dir_.write(c.file, "# three blocks\n0 0 0 5\n1 5 0 5 100\n1 5 5 5 100\n"));
    ASSERT_TRUE(run_reader_hooks.reader_plugin_selected && run_reader_hooks.reader_plugin_selected());
    open_nc_read_progress(0, nc_reader.path, "a", "a");
    EXPECT_EQ(progress_state.nc_read_suppressed, c.suppressed);
    EXPECT_EQ(progress_state.open, 1 - c.suppressed);
    if (c.suppressed == 0) {
      EXPECT_EQ(progress_state.total, c.total);
    }
    close_nc_read_progress();
  }
}

}  // namespace

namespace {

// A loader's start point and work box come back through buffers of three
// numbers each: one that writes past them or gives no number is refused
// with a message, and neither the control point nor the work takes it
// (the load goes on under rule 0, the box top).
TEST_F(PluginTest, a_loader_answering_past_its_points_or_with_no_numbers_is_refused) {
  load({{"kvload.so", "broken_bad_loader.so"}});
  const auto set_mode =
      sample_function<void (*)(int32_t)>(member_handle(kPluginLoader, 0), "kvsample_bad_loader_mode");
  struct Case {
    int32_t mode;
    const char* fault;
    int loaded;
  };
  const Case cases[] = {
      {0, "STARTPOINT answered", 1},
      {1, "STARTPOINT answered", 1},
      {2, "GETWORKSIZE answered", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    set_mode(c.mode);
    define_work({});
    const int32_t nx = work_grid.nx;
    plugin_table.faults.clear();
    control_point = {7, 8, 9};
    EXPECT_EQ(load_work_by_plugin(0, dir_.write("w.kvl", "")), c.loaded);
    // A refused start point leaves rule 0: the loaded work's box top.
    const Vec3 box_top{work_grid.origin_x, work_grid.origin_y, work_grid.top_z};
    EXPECT_EQ(control_point, c.loaded ? box_top : (Vec3{7, 8, 9}));
    EXPECT_EQ(work_grid.nx, c.loaded ? 2 : nx);
    ASSERT_EQ(plugin_table.faults.size(), 1u);
    EXPECT_NE(plugin_table.faults[0].find(c.fault), std::string::npos) << plugin_table.faults[0];
  }
}

}  // namespace

namespace {

// The tool the comments of the chosen NC file define is kept at the run
// start; once a file without one is chosen, tool 0 is emptied again.
TEST_F(PluginTest, the_comment_tool_of_a_file_is_kept_only_while_its_file_defines_it) {
  load(kSamples);
  define_work({});
  const std::string with_tool = dir_.write("a.nc", "%\n(TOOL D6 R3 H20)\nG00 X0 Y0 Z5.\nM30\n%\n");
  const std::string without = dir_.write("b.nc", "%\nG00 X0 Y0 Z5.\nM30\n%\n");
  apply_nccom_file_plugin(with_tool);
  reset_interp_state();
  EXPECT_EQ(tool_table.cutter[0].kind, kCutterBall);
  EXPECT_FLOAT_EQ(tool_table.cutter[0].diameter, 6);
  apply_nccom_file_plugin(without);
  reset_interp_state();
  EXPECT_EQ(tool_table.cutter[0].kind, -1);
  // The tool table read again (as when the comment tools are switched off)
  // brings the table's tools back: the file's tool is no longer kept.
  apply_nccom_file_plugin(with_tool);
  ASSERT_EQ(read_tool_table(), 1);
  reset_interp_state();
  EXPECT_EQ(tool_table.cutter[0].kind, -1);
  EXPECT_EQ(tool_table.pen[0], -1);
}

}  // namespace

namespace {

// Choosing the next NC program gives up the tool the comments of the one
// before defined: the table is read again and its tool is current.
TEST_F(PluginTest, choosing_another_program_gives_up_the_comment_tool_of_the_one_before) {
  load(kSamples);
  define_work({});
  const std::string with_tool = dir_.write("a.nc", "%\n(TOOL D6 R3 H20)\nG00 X0 Y0 Z5.\nM30\n%\n");
  const std::string without = dir_.write("b.nc", "%\nG00 X0 Y0 Z5.\nM30\n%\n");
  menu_command_state.given_path = with_tool;
  ASSERT_EQ(choose_nc_program_command(kCmdSelectNc), 1);
  EXPECT_EQ(tool_table.current_tool, 0);
  EXPECT_EQ(current_tool.cutter.kind, kCutterBall);
  menu_command_state.given_path = without;
  ASSERT_EQ(choose_nc_program_command(kCmdSelectNc), 1);
  EXPECT_EQ(tool_table.current_tool, 1);
  EXPECT_EQ(current_tool.cutter.kind, kCutterFlat);
  EXPECT_EQ(tool_table.cutter[0].defined, 0);
}

}  // namespace

namespace {

// The NC line search of a program a reader serves reads the reader's path
// records from the start until the picked line: the status bar shows that
// record's motion and target. A line beyond the program shows no line.
TEST_F(PluginTest, the_line_search_finds_the_picked_record_through_the_reader) {
  load(kSamples);
  define_work({});
  ASSERT_FALSE(work_grid.line_tags.empty());
  set_nc_file_path(dir_.write("slot.kvp", "# a slot\n0 5.05 10.05 5\n1 5.05 10.05 -2 100\n1 25.05 10.05 -2 300\n"
                                          "0 25.05 10.05 5\n"));
  struct Case {
    int32_t tag;
    int32_t result;
    int32_t motion;
    Vec3 target;
  };
  const Case cases[] = {
      {4, kLineSearchShown, kMotionLine, {25.05, 10.05, -2}},
      {2, kLineSearchShown, kMotionRapid, {5.05, 10.05, 5}},
      {9, kLineSearchNotRead, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tag);
    command_panel.found_motion_type = -1;
    measured_data.nc_line = c.tag;
    EXPECT_EQ(search_picked_nc_line(), c.result);
    if (c.result != kLineSearchShown) continue;
    EXPECT_EQ(status_bar.picked_line, c.tag);
    EXPECT_EQ(command_panel.found_motion_type, c.motion);
    EXPECT_EQ(command_panel.found_target, c.target);
  }
}

}  // namespace

namespace {

// A search while a reader's run is suspended leaves the run's reader where
// it was: the resumed run cuts what it cuts uninterrupted.
TEST_F(PluginTest, a_line_search_while_a_reader_run_is_suspended_leaves_the_run_where_it_was) {
  load(kSamples);
  const std::string program =
      "# a slot\n0 5.05 10.05 5\n1 5.05 10.05 -2 100\n1 25.05 10.05 -2 300\n0 25.05 10.05 5\n";
  define_work({});
  control_point = {0, 0, 100};
  set_nc_file_path(dir_.write("slot.kvp", program));
  handle_run_command(kCmdCutAndShow);
  ASSERT_FALSE(run_is_suspended());
  ASSERT_EQ(run_state.run_end_code, 0);
  const std::vector<float> uninterrupted = heights();
  define_work({});
  control_point = {0, 0, 100};
  run_state.stop_mode = kStopModeSingle;
  set_nc_file_path(dir_.write("slot.kvp", program));
  handle_run_command(kCmdCutAndShow);
  int searches = 0;
  for (int guard = 0; guard < 20 && run_is_suspended(); ++guard) {
    measured_data.nc_line = 4;
    EXPECT_EQ(search_picked_nc_line(), kLineSearchShown);
    ++searches;
    post_message({kWmKeyDown, 'G', 0});
    dispatch_queued_messages(10);
  }
  EXPECT_GE(searches, 2);
  EXPECT_EQ(run_state.run_mode, kRunIdle);
  EXPECT_EQ(nc_error_code, 0) << nc_error_name(nc_error_code);
  EXPECT_EQ(run_state.run_end_code, 0);
  EXPECT_EQ(heights(), uninterrupted);
}

}  // namespace

namespace {

// kvsync learns the machine name when the machine table is read, may
// rename it and enables the exchange: the panel then offers GET and PUT.
TEST_F(PluginTest, the_offsets_plugin_renames_the_machine_and_offers_get_and_put) {
  EXPECT_EQ(offsets_plugin_entries(), 0);
  load({{"kvsync.so", "kvsync.so"}});
  UiMenu menu = build_main_menu();
  init_plugins_and_menus(menu, 1);
  write_tables(kControllerTable, kToolTable, "NAME= Mill\nATC TYPE= DIRECT\n");
  EXPECT_EQ(machine_settings.name, "Mill (synced)");
  EXPECT_EQ(plugin_table.sync_enabled, 1);
  EXPECT_EQ(offsets_plugin_entries(), kOffsetsGet | kOffsetsPut);
}

}  // namespace

namespace {

// A Basis Model through the sample loader: on the work's own box the
// heights come straight from the file; on another box they are resampled,
// and where a work point lies on a file point it takes that height exactly.
TEST_F(PluginTest, a_basis_model_from_the_loader_on_the_same_box_and_on_another) {
  load(kSamples);
  define_work({0, 0, 6, 4, 0.5});
  const int32_t file_nx = work_grid.nx;
  for (int64_t k = 0; k < work_grid.point_count; ++k)
    work_grid.current_heights[static_cast<std::size_t>(k)] = static_cast<float>(kTop - 0.125 * (k % 7) - 0.01 * k);
  const std::vector<float> saved = heights();
  const std::string path = dir_.file("model.kvw");
  ASSERT_EQ(save_work_by_plugin(0, path), 1);
  EXPECT_EQ(reference_model_kind_by_name(path), 6);
  EXPECT_EQ(reference_model_kind_by_name(dir_.file("model.xyz")), 0);

  define_work({0, 0, 6, 4, 0.5});
  ASSERT_EQ(load_basis_or_merge_model(path), 1);
  const float* direct = basis_model_heights_for_grid();
  ASSERT_NE(direct, nullptr);
  EXPECT_EQ(std::vector<float>(direct, direct + work_grid.point_count), saved);
  EXPECT_EQ(basis_model.kind, 6);

  define_work({-1, 0.5, 8, 5, 0.25});
  ASSERT_EQ(load_basis_or_merge_model(path), 1);
  const float* resampled = basis_model_heights_for_grid();
  ASSERT_NE(resampled, nullptr);
  int32_t common = 0;
  for (int32_t j = 0; j < work_grid.ny; ++j) {
    for (int32_t i = 0; i < work_grid.nx; ++i) {
      const double x = -1 + i * 0.25, y = 0.5 + j * 0.25;
      const float v = resampled[point_index(work_grid, i, j)];
      if (x > 6 || y > 4 || x < 0) {
        EXPECT_EQ(v, kNoModelData) << i << "," << j;
      } else if (std::fmod(x, 0.5) == 0 && std::fmod(y, 0.5) == 0) {
        const int32_t a = static_cast<int32_t>(x / 0.5), m = static_cast<int32_t>(y / 0.5);
        EXPECT_EQ(v, saved[static_cast<std::size_t>(m) * file_nx + a]) << i << "," << j;
        ++common;
      }
    }
  }
  EXPECT_EQ(common, 13 * 8);
}

// A loader whose box is no box is refused with the fault message, and the
// Basis Model is none afterwards.
TEST_F(PluginTest, a_loader_answering_a_bad_box_for_a_basis_model_is_refused) {
  load({{"kvload.so", "broken_bad_loader.so"}});
  const auto set_mode =
      sample_function<void (*)(int32_t)>(member_handle(kPluginLoader, 0), "kvsample_bad_loader_mode");
  set_mode(2);
  define_work({0, 0, 6, 4, 0.5});
  plugin_table.faults.clear();
  const std::string suffix = plugin_table.families[kPluginLoader].members[0].suffix;
  ASSERT_FALSE(suffix.empty());
  const std::string path = dir_.write("w." + suffix.substr(0, suffix.find(';')), "");
  EXPECT_EQ(load_basis_or_merge_model(path), 0);
  ASSERT_EQ(plugin_table.faults.size(), 1u);
  EXPECT_NE(plugin_table.faults[0].find("GETWORKSIZE answered"), std::string::npos) << plugin_table.faults[0];
  EXPECT_EQ(basis_model_heights_for_grid(), nullptr);
  EXPECT_FALSE(work_grid.basis_model_present);
}

// GET with a change rewrites the controller table: a fresh read of it
// gives the plug-in's offsets; without a change the table stays as it was.
TEST_F(PluginTest, get_with_a_change_rewrites_the_controller_tables_offsets) {
  load({{"kvsync.so", "kvsync.so"}});
  UiMenu menu = build_main_menu();
  init_plugins_and_menus(menu, 1);
  write_tables(kControllerTable, kToolTable, "NAME= Mill\nATC TYPE= DIRECT\n");
  ASSERT_EQ(offsets_plugin_entries(), kOffsetsGet | kOffsetsPut);
  Surface window;
  resize_surface(window, 800, 600, 0);
  headless_ui().window_image = &window;
  const SurfaceRect& get = command_panel.get;
  const std::string before = read_file(table_file_state.controller_table.path);
  command_panel_press((get.left + get.right) / 2, (get.top + get.bottom) / 2);
  EXPECT_EQ(read_file(table_file_state.controller_table.path), before);
  setenv("KORVAN_SYNC_SAMPLE_CHANGE", "1", 1);
  command_panel_press((get.left + get.right) / 2, (get.top + get.bottom) / 2);
  unsetenv("KORVAN_SYNC_SAMPLE_CHANGE");
  reset_offset_memory();
  ASSERT_EQ(read_controller_table(), 1);
  EXPECT_EQ(offset_memory.radius[1], 4.25f);
  EXPECT_EQ(offset_memory.length[2], 100.5f);
  EXPECT_EQ(offset_memory.work[1].x, 1.5);
  EXPECT_EQ(offset_memory.work[1].y, 2.5);
  EXPECT_EQ(offset_memory.work[1].z, -3.5);
  headless_ui().window_image = nullptr;
}

// Through the work menu's command the modifier's answer is taken and the
// work's derived values follow it: the top is the highest height, the
// state cut, and the undo key brings the work back.
TEST_F(PluginTest, the_modifier_command_settles_the_work_after_the_answer) {
  load(kSamples);
  define_work({0, 0, 10, 10, 0.5});
  work_grid.current_heights[3] = static_cast<float>(kTop - 4);
  const std::vector<float> before = heights();
  const int64_t saves = undo_snapshot.saves;
  EXPECT_EQ(dispatch_menu_command(kCmdPluginModifyFirst, 0), 1);
  EXPECT_EQ(undo_snapshot.saves, saves + 1);
  const std::vector<float> after = heights();
  EXPECT_EQ(work_grid.top_z, static_cast<double>(*std::max_element(after.begin(), after.end())));
  EXPECT_EQ(work_grid.top_z, static_cast<double>(static_cast<float>(kTop) - 1.0f));
  EXPECT_EQ(work_grid.work_state, kWorkCut);
  EXPECT_EQ(plugin_table.last_item, kCmdPluginModifyFirst);
  ASSERT_EQ(undo_work(), 1);
  EXPECT_EQ(heights(), before);
}

// The samples with the thinning modifier of `build` in the modifier's place.
std::vector<std::pair<std::string, std::string>> samples_with_modifier(const std::string& build) {
  std::vector<std::pair<std::string, std::string>> files = kSamples;
  for (auto& f : files)
    if (f.first == "kvmod.so") f.second = build;
  return files;
}

// A modifier may thin the work within the arrays it was given: the counts,
// pitch and box are taken and the derived values follow; the undo brings
// the old grid back.
TEST_F(PluginTest, a_modifier_that_thins_the_work_is_taken_with_its_new_grid) {
  load(samples_with_modifier("modthin.so"));
  define_work({0, 0, 10, 10, 0.5});
  for (int64_t k = 0; k < work_grid.point_count; ++k)
    work_grid.current_heights[static_cast<std::size_t>(k)] = static_cast<float>(kTop - 0.01 * (k % 97));
  const std::vector<float> before = heights();
  EXPECT_EQ(dispatch_menu_command(kCmdPluginModifyFirst, 0), 1);
  ASSERT_EQ(work_grid.nx, 11);
  ASSERT_EQ(work_grid.ny, 11);
  EXPECT_EQ(work_grid.pitch, 1.0);
  EXPECT_EQ(ini_settings.work_pitch, 1.0);
  EXPECT_EQ(work_grid.pitch_sq, 1.0);
  EXPECT_EQ(work_extent.max_x, 10.0);
  const std::vector<float> after = heights();
  for (int32_t j = 0; j < 11; ++j)
    for (int32_t i = 0; i < 11; ++i)
      EXPECT_EQ(after[static_cast<std::size_t>(j * 11 + i)], before[static_cast<std::size_t>(2 * j * 21 + 2 * i)]);
  EXPECT_EQ(work_grid.top_z, static_cast<double>(*std::max_element(after.begin(), after.end())));
  ASSERT_EQ(undo_work(), 1);
  EXPECT_EQ(work_grid.nx, 21);
  EXPECT_EQ(heights(), before);
}

// A refused answer: the work as it was before MODWORK (the snapshot stored).
class RefusedModifier : public PluginTest {
 protected:
  // One library per test: a library of the same path is not loaded twice.
  void expect_refused(const char* build) {
    load(samples_with_modifier(build));
    define_work({0, 0, 10, 10, 0.5});
    const std::vector<float> before = heights();
    const int64_t saves = undo_snapshot.saves;
    EXPECT_EQ(dispatch_menu_command(kCmdPluginModifyFirst, 0), 1);
    EXPECT_EQ(undo_snapshot.saves, saves + 1);  // the modifier was asked
    EXPECT_EQ(work_grid.nx, 21);
    EXPECT_EQ(work_grid.ny, 21);
    EXPECT_EQ(work_grid.pitch, 0.5);
    EXPECT_EQ(heights(), before);
    EXPECT_EQ(work_grid.work_state, kWorkDefined);
  }
};
TEST_F(RefusedModifier, counts_beyond_the_points_given) { expect_refused("modthin_over.so"); }
TEST_F(RefusedModifier, a_pitch_of_zero) { expect_refused("modthin_bad_pitch.so"); }
TEST_F(RefusedModifier, a_height_that_is_no_number) { expect_refused("modthin_nan.so"); }

// A modifier that wants the Basis Model: refused with "Please select!"
// when none is named, else handed the model (loaded for it) before MODWORK.
TEST_F(PluginTest, a_modifier_wanting_the_basis_model_gets_it_or_is_refused) {
  load(samples_with_modifier("modthin_basis.so"));
  define_work({0, 0, 10, 10, 0.5});
  const std::vector<float> before = heights();
  const int64_t saves = undo_snapshot.saves;
  EXPECT_EQ(dispatch_menu_command(kCmdPluginModifyFirst, 0), 1);
  EXPECT_EQ(undo_snapshot.saves, saves + 1);
  EXPECT_EQ(heights(), before);
  EXPECT_EQ(work_grid.nx, 21);
  ASSERT_FALSE(headless_ui().shown.empty());
  EXPECT_EQ(headless_ui().shown.back().text, "Please select!");
  EXPECT_EQ(headless_ui().shown.back().caption, "Basic Model");
  float first = 0;
  int32_t calls = 0;
  sample_function<void (*)(float*, int32_t*)>(member_handle(kPluginModifier, 0), "kvsample_basis")(&first, &calls);
  EXPECT_EQ(calls, 0);

  work_grid.current_heights[0] = static_cast<float>(kTop - 3);
  const std::string path = dir_.file("basis.dmf");
  ASSERT_EQ(save_dmf_work(path), kDmfWriteOk);
  ini_settings.basis_model_name = ini_settings.basis_model_path = path;
  work_grid.current_heights[0] = static_cast<float>(kTop);
  EXPECT_EQ(dispatch_menu_command(kCmdPluginModifyFirst, 0), 1);
  sample_function<void (*)(float*, int32_t*)>(member_handle(kPluginModifier, 0), "kvsample_basis")(&first, &calls);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(first, static_cast<float>(kTop - 3));
  EXPECT_EQ(work_grid.nx, 11);
}

}  // namespace
