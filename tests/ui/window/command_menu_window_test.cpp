// The command menu window on the headless backend: each of its buttons
// does to the view exactly what its key does with the pending reset of the
// measured data set (the key press is the oracle), the flag set for all but
// undo and snapshot, and Enter only hands the focus back.
#include <gtest/gtest.h>

#include <string>

#include "platform/text.h"
#include "platform/ui.h"
#include "support/test_support.h"
#include "ui/window/command_menu_window.h"
#include "ui/input_fixture.h"
#include "ui/input/input_mouse.h"
#include "ui/window/main_window.h"
#include "ui/state.h"
#include "view/state.h"

namespace {

// The pending reset flag as each key reached the main window.
int g_flag_at_key = -1;
void recording_proc(const UiMessage& m) {
  if (m.id == kWmKeyDown) g_flag_at_key = measured_data.pending_reset;
  main_window_proc(m);
}

std::string view_summary() {
  const ViewState& v = view_state;
  return format_c("%.17g %.17g %.17g %.17g %.17g %.17g %.17g %.17g %.17g %d %d %d", v.requested_azimuth,
                  v.requested_elevation, v.azimuth, v.elevation, v.scale, v.rotation_centre.x, v.rotation_centre.y,
                  v.rotation_centre.z, v.eye_distance, v.perspective, v.azimuth_class, mouse_interaction.zoom_box);
}

class CommandMenuWindow : public InputTest {
 protected:
  void SetUp() override {
    InputTest::SetUp();
    resize_surface(window_, 800, 600, 0);
    headless_ui().window_image = &window_;
    main_window.command_menu_shown = 1;
    ASSERT_EQ(create_command_menu_window(), 1);
    set_message_handler(&recording_proc);
  }
  void TearDown() override {
    headless_ui().window_image = nullptr;
    InputTest::TearDown();
  }
  // The view as a fresh start leaves it, turned a little off its corner.
  void fresh_view() {
    InputTest::SetUp();
    headless_ui().window_image = &window_;
    main_window.command_menu_shown = 1;
    ASSERT_EQ(create_command_menu_window(), 1);
    set_message_handler(&recording_proc);
    view_state.requested_azimuth = 300.0f;
    view_state.requested_elevation = 40.0f;
    measured_data.pending_reset = 0;
  }
  Surface window_;
};

TEST_F(CommandMenuWindow, its_buttons_carry_the_texts_and_do_what_their_keys_do) {
  ASSERT_NE(child_window_description(command_menu_window.window), nullptr);
  const ChildWindowDescription described = *child_window_description(command_menu_window.window);
  const ChildWindowDescription* d = &described;
  ASSERT_EQ(d->buttons.size(), 20u);
  EXPECT_EQ(child_window_title(command_menu_window.window), "メニュー");
  EXPECT_EQ(headless_child_window(command_menu_window.window)->shown, 1);
  EXPECT_EQ(d->takes_focus, 0);
  for (int k = 0; k < kCommandMenuButtons; ++k) {
    const CommandMenuButton& b = kCommandMenuTable[static_cast<std::size_t>(k)];
    SCOPED_TRACE(std::string(1, static_cast<char>(b.key)));
    EXPECT_EQ(d->buttons[static_cast<std::size_t>(k)].id, b.id);
    EXPECT_EQ(d->buttons[static_cast<std::size_t>(k)].text, main_window.command_menu_texts[static_cast<std::size_t>(k + 1)]);
    // The oracle: the key pressed with the flag the button sets, so that
    // the cursor's cell is not looked up under the palette.
    const bool keeps_lookup = b.id == 220 || b.id == 221;
    fresh_view();
    measured_data.pending_reset = keeps_lookup ? 0 : 1;
    send_message(UiMessage{kWmKeyDown, b.key, 0});
    dispatch_queued_messages(100);
    const std::string by_key = view_summary();
    fresh_view();
    g_flag_at_key = -1;
    const std::size_t dispatched = headless_ui().dispatched.size();
    EXPECT_EQ(click_child_button(command_menu_window.window, b.id), 1);
    dispatch_queued_messages(100);
    EXPECT_EQ(view_summary(), by_key);
    // The main window heard the key and nothing of the window's own.
    ASSERT_GT(headless_ui().dispatched.size(), dispatched);
    EXPECT_EQ(headless_ui().dispatched[dispatched].id, kWmKeyDown);
    EXPECT_EQ(headless_ui().dispatched[dispatched].wparam, b.key);
    EXPECT_EQ(headless_ui().dispatched[dispatched].window, 0);
    EXPECT_EQ(g_flag_at_key, keeps_lookup ? 0 : 1);
  }
}

TEST_F(CommandMenuWindow, zoom_out_during_a_zoom_box_changes_nothing_and_enter_sends_no_key) {
  fresh_view();
  start_zoom_box();
  ASSERT_EQ(mouse_interaction.zoom_box, 1);
  // The box hides the palette; the click reaches it as a script would.
  show_child_window(command_menu_window.window, 1);
  const std::string before = view_summary();
  EXPECT_EQ(click_child_button(command_menu_window.window, 222), 1);
  EXPECT_EQ(view_summary(), before);
  const std::size_t dispatched = headless_ui().dispatched.size();
  deliver_child_message(command_menu_window.window, UiMessage{kWmCommand, 1, 0});
  EXPECT_EQ(headless_ui().dispatched.size(), dispatched);
}

}  // namespace
