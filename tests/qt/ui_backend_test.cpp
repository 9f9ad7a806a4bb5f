// The Qt backend is a whole backend of its own: every service it is asked
// for leaves the headless backend's records and scripts as they were, and
// a dialog it cannot show fails loudly instead of answering Cancel.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/qt/ui_qt.h"
#include "platform/state.h"
#include "platform/ui.h"
#include "support/qt_drivers.h"
#include "support/test_support.h"

namespace {

// A message id of the test's own, which nothing else posts.
constexpr int kTestMessage = 0x7F05;

int g_handled = 0;
void count_handled(const UiMessage&) { ++g_handled; }

// Takes what Qt queued meanwhile; true when `id` was among it.
bool drain_queue_finding(int id) {
  bool found = false;
  UiMessage m;
  while (peek_message(m, true)) found = found || m.id == id;
  return found;
}

TEST(QtUiBackend, every_service_leaves_the_headless_records_untouched) {
  reset_platform_state();
  ASSERT_EQ(create_qt_main_window(QtWindowPlacement{}, QtWindowHooks{}), 1);
  process_qt_events(20);
  const UiMessageHandler kept_handler = message_handler();
  set_message_handler(&count_handled);
  g_handled = 0;
  Surface image;
  resize_surface(image, 8, 8, surface_rgb(1, 2, 3));
  UiMenu menu;
  menu.popups.resize(1);
  menu.popups[0].kind = kMenuPopup;
  menu.popups[0].text = "Only(&O)";

  struct Service {
    const char* name;
    std::function<void()> call;
  };
  const std::vector<Service> services = {
      {"post and peek", [] { post_message({kTestMessage, 0, 0}); EXPECT_TRUE(drain_queue_finding(kTestMessage)); }},
      {"dispatch and send", [] {
         dispatch_message({kWmPaint, 0, 0});
         send_command(3);
         EXPECT_EQ(g_handled, 2);
       }},
      {"sleep", [] { sleep_ms(1); }},
      {"timers", [] {
         EXPECT_EQ(set_timer(77, 1000), 77);
         EXPECT_EQ(kill_timer(77), 1);
       }},
      {"key state", [] { key_state('A'); }},
      {"title", [] {
         set_window_title("QtUiBackend title");
         EXPECT_EQ(qt_window_title(), "QtUiBackend title");
       }},
      {"progress", [] {
         show_progress(500, 1000);
         show_progress(0, 0);
       }},
      {"cursor", [] {
         const int before = set_cursor(kCursorWait);
         EXPECT_EQ(set_cursor(before), kCursorWait);
       }},
      {"menu bar", [&menu] {
         show_menu_bar(menu);
         ASSERT_EQ(qt_shown_menu_bar().popups.size(), 1u);
         EXPECT_EQ(qt_shown_menu_bar().popups[0].text, "Only(&O)");
       }},
      {"accelerators", [] {
         set_accelerators({UiAccelerator{'/', 1, 104}});
         EXPECT_EQ(trigger_qt_shortcut("Alt+/"), 1);
         drain_queue_finding(kWmCommand);
       }},
      {"activation and focus", [] {
         activate_main_window();
         focus_main_window_if_active();
       }},
      {"geometry and fonts", [] {
         window_geometry();
         font_internal_leading(13);
         wheel_scroll_lines();
         client_to_screen(SurfacePoint{1, 1});
         window_in_foreground();
       }},
      {"clipboard", [&image] { EXPECT_EQ(copy_image_to_clipboard(image, SurfaceRect{0, 0, 8, 8}), 1); }},
      {"window image", [] {
         Surface* window = window_surface();
         ASSERT_NE(window, nullptr);
         flush_window(SurfaceRect{0, 0, 4, 4});
       }},
      {"close", [] {
         close_main_window();
         process_qt_events(10);
         EXPECT_EQ(qt_main_window_exists(), 0);
       }},
  };
  for (const Service& service : services) {
    SCOPED_TRACE(service.name);
    service.call();
    EXPECT_EQ(describe_touched_headless_records(), "");
  }
  set_message_handler(kept_handler);
}

TEST(QtUiBackend, a_dialog_the_window_cannot_show_fails_loudly_and_changes_nothing) {
  reset_platform_state();
  DialogRequest dialog;
  dialog.id = 130;
  dialog.name = "pitch";
  dialog.fields = {DialogField{"pitch", "0.25"}};
  testing::internal::CaptureStderr();
  const int answer = run_dialog(dialog);
  const std::string said = testing::internal::GetCapturedStderr();
  // Not the user's Cancel: a failure, which no caller reads as a choice.
  EXPECT_EQ(answer, kIdFailed);
  EXPECT_NE(said.find("dialog \"pitch\""), std::string::npos) << said;
  EXPECT_NE(said.find("not available"), std::string::npos) << said;
  ASSERT_EQ(dialog.fields.size(), 1u);
  EXPECT_EQ(dialog.fields[0].value, "0.25");
  EXPECT_EQ(describe_touched_headless_records(), "");
}

}  // namespace
