// The one reset of the window's side: every record of ui/state.h, changed
// in a field, comes back to what a reset gave before, the command panel's
// fixed rectangles included.
#include "ui/state.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(reset_ui_state, returns_every_record_to_its_start_state) {
  reset_ui_state();
  // The start state as the reset makes it: the panel's layout is set by it,
  // so a plain CommandPanel{} would not do.
  const SurfaceRect panel_name = command_panel.controller_name;
  const SurfaceRect panel_go = command_panel.go;
  ASSERT_NE(panel_go, SurfaceRect{});

  status_bar.state = kStatusRunLine;
  main_window.created = 1;
  child_window_requests.placements = 3;
  mouse_interaction.mouse_mode = kMousePan;
  command_panel.controller_name = SurfaceRect{1, 2, 3, 4};
  command_panel.go = SurfaceRect{};
  command_panel.log_enabled = 1;
  command_panel.log.push_back(PanelDraw{SurfaceRect{}, "X", kPanelPlainText, 0});
  command_panel.measured.count = 5;
  command_panel.found_target = Vec3{1, 2, 3};
  menu_command_state.nc_chosen = 2;
  menu_command_state.nc_comment_tools_on = 0;
  menu_command_state.given_path = "a.nc";
  progress_state.open = 1;
  progress_state.total = 40;
  progress_state.caption = "busy";
  plugin_table.folder = "/plugins";
  plugin_table.selected_reader = 1;
  plugin_table.families[kPluginReader].count = 2;
  plugin_table.singles[kPluginSync].file_name = "kvsync.so";
  plugin_table.faults.push_back("kvread.so: refused");
  plugin_search.motion = 3;
  plugin_search.target[2] = 7.5;
  plugin_path_line = 12;

  reset_ui_state();

  EXPECT_EQ(status_bar.state, kStatusNotSelected);
  EXPECT_EQ(main_window.created, 0);
  EXPECT_EQ(child_window_requests.placements, 0);
  EXPECT_EQ(mouse_interaction.mouse_mode, kMouseRotate);
  EXPECT_EQ(command_panel.controller_name, panel_name);
  EXPECT_EQ(command_panel.go, panel_go);
  EXPECT_EQ(command_panel.log_enabled, 0);
  EXPECT_TRUE(command_panel.log.empty());
  EXPECT_EQ(command_panel.measured.count, 0);
  EXPECT_EQ(command_panel.found_target, Vec3{});
  EXPECT_EQ(menu_command_state.nc_chosen, 0);
  EXPECT_EQ(menu_command_state.nc_comment_tools_on, 1);
  EXPECT_TRUE(menu_command_state.given_path.empty());
  EXPECT_EQ(progress_state.open, 0);
  EXPECT_EQ(progress_state.total, 1u);
  EXPECT_TRUE(progress_state.caption.empty());
  EXPECT_TRUE(plugin_table.folder.empty());
  EXPECT_EQ(plugin_table.selected_reader, -1);
  EXPECT_EQ(plugin_table.families[kPluginReader].count, 0);
  EXPECT_TRUE(plugin_table.singles[kPluginSync].file_name.empty());
  EXPECT_TRUE(plugin_table.faults.empty());
  EXPECT_EQ(plugin_search.motion, 0);
  EXPECT_EQ(plugin_search.target[2], 0.0);
  EXPECT_EQ(plugin_path_line, 0);
}

}  // namespace
