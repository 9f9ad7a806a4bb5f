// The control-origin popup: its texts by the language and the active
// origin, and its life in the main window: opened by a right press on the
// program origin's mark, ended by a press on itself, closed by the main
// window's next click (which it swallows), by a run starting and by the
// window closing; two never stand at once.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/state.h"
#include "cutting/state.h"
#include "platform/text.h"
#include "platform/ui.h"
#include "run/state.h"
#include "support/test_support.h"
#include "ui/dialogs/information_dialogs.h"
#include "ui/input_fixture.h"
#include "ui/window/main_window.h"
#include "ui/state.h"
#include "view/state.h"

namespace {

class OriginPopup : public InputTest {
 protected:
  void SetUp() override {
    InputTest::SetUp();
    reset_offset_memory();
    view_control.program_origin_x = 200;
    view_control.program_origin_y = 150;
  }
  void TearDown() override {
    close_all_modeless_dialogs();
    reset_offset_memory();
    reset_english_messages();
    InputTest::TearDown();
  }
  static void deliver(int id, int32_t x, int32_t y) { main_window_proc(UiMessage{id, 0, pack_lparam(x, y)}); }
  // A right press on the mark, as the user opens the popup.
  static void press_on_mark() {
    set_key_down(kKeyRightButton, true);
    deliver(kWmRButtonDown, 205, 152);
  }
  static const std::vector<DialogControl>& opened() {
    return headless_ui().dialogs.at(0).steps.at(0);
  }
};

std::string text_of(const std::vector<DialogControl>& controls, int id) {
  for (const DialogControl& c : controls)
    if (c.id == id) return c.text;
  ADD_FAILURE() << "no control " << id;
  return "";
}

TEST_F(OriginPopup, shows_the_active_origin_and_whether_it_is_the_machines_in_either_language) {
  struct Case {
    const char* name;
    int english;
    Vec3 origin;
    const char* verdict;
    const char* x;
    const char* heading;
    const char* x_label;
  };
  const std::vector<Case> cases = {
      {"machine zero", 1, {0, 0, 0}, "same as Machine Basis Point.", "    0.000", "Control Basis Point is", "X :"},
      {"X 0.25", 1, {0.25, 0, 0}, "different from Machine One.", "    0.250", "Control Basis Point is", "X :"},
      {"Z only, Japanese", 0, {0, 0, -12.5}, "下記のようにズレがあります", "    0.000", "現在の制御座標系の原点位置は、",
       "Ｘ値＝"},
      {"machine zero, Japanese", 0, {0, 0, 0}, "機械座標系と同一です。", "    0.000", "現在の制御座標系の原点位置は、",
       "Ｘ値＝"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reset_headless_ui();
    english_messages = c.english;
    offset_memory.active_origin = c.origin;
    ASSERT_EQ(open_control_origin_popup(10, 20), 1);
    ASSERT_EQ(headless_ui().dialogs.size(), 1u);
    const ShownDialog& shown = headless_ui().dialogs[0];
    EXPECT_EQ(shown.modeless, 1);
    const std::vector<DialogControl>& at_open = shown.steps.at(0);
    EXPECT_EQ(text_of(at_open, kOriginPopupVerdict), c.verdict);
    EXPECT_EQ(text_of(at_open, kOriginPopupX), c.x);
    EXPECT_EQ(text_of(at_open, kOriginPopupHeading), c.heading);
    EXPECT_EQ(text_of(at_open, kOriginPopupXLabel), c.x_label);
    // "%9.3f" in the C locale, whatever the origin.
    EXPECT_EQ(text_of(at_open, kOriginPopupZ), format_c("%9.3f", c.origin.z));
    const Dialog* d = modeless_dialog_named(kOriginPopupName);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->caption, "");
    EXPECT_EQ(d->topmost, 1);
    // It stands where the press was, on the screen.
    const SurfacePoint at = client_to_screen(SurfacePoint{10, 20});
    EXPECT_EQ(d->placed, 1);
    EXPECT_EQ(d->x, at.x);
    EXPECT_EQ(d->y, at.y);
    close_control_origin_popup();
    EXPECT_FALSE(dialog_is_open(kOriginPopupName));
  }
}

TEST_F(OriginPopup, the_main_windows_next_click_closes_it_and_goes_no_further) {
  press_on_mark();
  ASSERT_TRUE(dialog_is_open(kOriginPopupName));
  EXPECT_EQ(mouse_interaction.origin_popup, 1);
  // The left press closes it and is swallowed: no drag begins.
  set_key_down(kKeyLeftButton, true);
  deliver(kWmLButtonDown, 400, 300);
  EXPECT_FALSE(dialog_is_open(kOriginPopupName));
  EXPECT_EQ(mouse_interaction.origin_popup, 0);
  EXPECT_EQ(mouse_interaction.left_drag, 0);
  EXPECT_EQ(headless_ui().dialogs.at(0).closed, 1);
  EXPECT_EQ(headless_ui().dialogs.at(0).result, 0);
  set_key_down(kKeyLeftButton, false);
  deliver(kWmLButtonUp, 400, 300);
  expect_no_unexpected_ui();
}

TEST_F(OriginPopup, a_press_on_the_popup_itself_ends_it_with_0_and_ok_with_1) {
  ASSERT_EQ(open_control_origin_popup(5, 5), 1);
  EXPECT_EQ(act_on_headless_dialog(kOriginPopupName, DialogAction{kActionMouse, 0, "", 0}), 1);
  EXPECT_FALSE(dialog_is_open(kOriginPopupName));
  ASSERT_EQ(headless_ui().dialogs.size(), 1u);
  EXPECT_EQ(headless_ui().dialogs[0].result, 0);
  // Closing what has gone already does nothing.
  close_control_origin_popup();
  expect_no_unexpected_ui();
  // OK (Enter) ends it with 1, through its procedure.
  Dialog popup = make_control_origin_popup();
  open_dialog_model(popup);
  control_origin_popup_proc(popup, DialogEvent{kDialogClicked, kIdOk, 0});
  EXPECT_EQ(popup.ended, 1);
  EXPECT_EQ(popup.result, 1);
  popup = make_control_origin_popup();
  open_dialog_model(popup);
  control_origin_popup_proc(popup, DialogEvent{kDialogClicked, kIdCancel, 0});
  EXPECT_EQ(popup.result, 0);
}

TEST_F(OriginPopup, a_run_starting_and_the_window_closing_take_it_down_and_two_never_stand) {
  // A second opening closes the first.
  ASSERT_EQ(open_control_origin_popup(1, 1), 1);
  ASSERT_EQ(open_control_origin_popup(2, 2), 1);
  ASSERT_EQ(headless_ui().dialogs.size(), 2u);
  EXPECT_EQ(headless_ui().dialogs[0].closed, 1);
  EXPECT_EQ(headless_ui().dialogs[1].closed, 0);
  close_control_origin_popup();

  // A run command: the popup goes before the run begins.
  press_on_mark();
  ASSERT_TRUE(dialog_is_open(kOriginPopupName));
  run_state.in_handler = 0;
  work_grid.work_state = kWorkNone;  // the run itself then does nothing
  main_window_proc(UiMessage{kWmCommand, kCmdCutAndShow, 0});
  EXPECT_FALSE(dialog_is_open(kOriginPopupName));
  EXPECT_EQ(mouse_interaction.origin_popup, 0);

  // The window closing.
  work_grid.work_state = kWorkDefined;
  press_on_mark();
  ASSERT_TRUE(dialog_is_open(kOriginPopupName));
  command_line_options.batch = 1;  // nothing saved on the way out
  main_window_proc(UiMessage{kWmClose, 0, 0});
  EXPECT_FALSE(dialog_is_open(kOriginPopupName));
  EXPECT_EQ(mouse_interaction.origin_popup, 0);
}

}  // namespace
