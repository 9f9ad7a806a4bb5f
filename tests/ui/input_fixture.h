// Shared ground of the input tests: a cut test work in an 800 x 600 view
// at scale 8, and every record the mouse and the keys touch reset around
// each test.
#pragma once

#include "core/ini_settings.h"
#include "support/test_support.h"
#include "ui/state.h"
#include "view/view_fixture.h"

class InputTest : public HeadlessUiTest {
 protected:
  void SetUp() override {
    HeadlessUiTest::SetUp();
    reset_input_records();
    make_test_grid(41, 31, 1.0, -20.0, 0.0);
    alloc_traced_points();  // as start-up makes them
    TestView t;
    t.scale = 8.0;
    t.centre = Vec3{20, 15, -10};
    set_test_view(t);  // 800 x 600 at (0, 0)
    compute_display_step(1);
    project_grid_to_screen();
  }
  void TearDown() override {
    reset_input_records();
    HeadlessUiTest::TearDown();
  }
  static void reset_input_records() {
    reset_cutting_state();
    reset_ini_settings();
    reset_command_line_options();
    reset_view_state();
    reset_run_state();
    reset_ui_state();  // with the mouse's records and hooks
  }
};
