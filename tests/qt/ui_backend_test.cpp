// The Qt backend is a whole backend of its own: every service it is asked
// for leaves the headless backend's records and scripts as they were, each
// of its services is its own and answers as the window does, and a dialog
// it cannot show fails loudly instead of answering Cancel. The main
// window's hooks are the window's for its life: the user's close asks its
// close hook, a close the system agreed to asks nothing, a window made
// without hooks takes the stand-ins, and the program wires every hook.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "platform/qt/ui_qt.h"
#include "platform/state.h"
#include "platform/ui.h"
#include "platform/ui_headless.h"
#include "support/qt_drivers.h"
#include "support/test_support.h"
#include "ui/qt_window.h"
#include "ui/source_lines.h"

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

TEST(QtUiBackend, each_service_is_the_windows_own_and_answers_as_the_window) {
  reset_platform_state();
  ASSERT_EQ(create_qt_main_window(QtWindowPlacement{}, QtWindowHooks{}), 1);
  process_qt_events(20);
  UiBackend* qt = qt_ui_backend();
  ASSERT_NE(qt, nullptr);
  UiBackend& headless = headless_backend();
  struct Service {
    const char* name;
    const void* window_one;
    const void* headless_one;
    std::function<void()> ask;
  };
  const std::vector<Service> services = {
      {"queue", &qt->queue, &headless.queue, [qt] {
         qt->queue.post_message({kTestMessage, 0, 0});
         bool found = false;
         UiMessage m;
         while (qt->queue.peek_message(m, true)) found = found || m.id == kTestMessage;
         EXPECT_TRUE(found);
       }},
      {"main window", &qt->window, &headless.window, [qt] {
         qt->window.set_window_title("the window's own");
         EXPECT_EQ(qt_window_title(), "the window's own");
       }},
      {"text", &qt->text, &headless.text, [qt] {
         // A font measures: the headless backend answers 0.
         EXPECT_GT(qt->text.text_width("MM", 20), 0);
       }},
      {"dialogs", &qt->dialogs, &headless.dialogs, [qt] {
         DialogRequest d;
         d.name = "pitch";
         testing::internal::CaptureStderr();
         EXPECT_EQ(qt->dialogs.run_dialog(d), kIdFailed);
         testing::internal::GetCapturedStderr();
       }},
      {"child windows", &qt->child_windows, &headless.child_windows, [qt] {
         ChildWindowDescription d;
         d.name = "the window's strip";
         d.width = 40;
         d.height = 30;
         ASSERT_EQ(qt->child_windows.create_child_window(901, d), 1);
         qt->child_windows.show_child_window(901, 1);
         EXPECT_EQ(qt_child_window_shown("the window's strip"), 1);
         qt->child_windows.destroy_child_window(901);
         EXPECT_EQ(qt_child_window_shown("the window's strip"), 0);
         EXPECT_TRUE(headless_child_windows().empty());
       }},
      {"desktop", &qt->desktop, &headless.desktop, [qt] {
         Surface image;
         resize_surface(image, 3, 2, surface_rgb(9, 8, 7));
         ASSERT_EQ(qt->desktop.copy_image(image, SurfaceRect{0, 0, 3, 2}), 1);
         Surface copied;
         ASSERT_EQ(qt_clipboard_image(copied), 1);
         EXPECT_EQ(copied.width, 3);
         EXPECT_EQ(surface_pixel(copied, 2, 1), surface_rgb(9, 8, 7));
       }},
  };
  for (const Service& service : services) {
    SCOPED_TRACE(service.name);
    EXPECT_NE(service.window_one, service.headless_one);
    service.ask();
    EXPECT_EQ(describe_touched_headless_records(), "");
  }
  close_main_window();
  process_qt_events(10);
}

// A close hook that counts its questions and answers as the case says.
int g_close_questions = 0;
int g_close_answer = 1;
int count_close_question() {
  ++g_close_questions;
  return g_close_answer;
}

TEST(QtMainWindowHooks, the_users_close_asks_the_close_hook_and_a_close_the_system_agreed_to_asks_nothing) {
  struct Case {
    const char* name;
    bool hooked;       // the window made with the counting close hook
    int answer;        // what the hook answers
    bool by_the_user;  // the title bar's close, else close_main_window
    int questions;     // the hook asked
    int stands;        // the window stands after it
  };
  const Case cases[] = {
      {"the user's close, refused", true, 0, true, 1, 1},
      {"the user's close, agreed", true, 1, true, 1, 0},
      {"the program's close after the system agreed", true, 0, false, 0, 0},
      {"the user's close of a window without hooks", false, 0, true, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reset_platform_state();
    g_close_questions = 0;
    g_close_answer = c.answer;
    QtWindowHooks hooks;
    if (c.hooked) hooks.close_requested = &count_close_question;
    ASSERT_EQ(create_qt_main_window(QtWindowPlacement{}, hooks), 1);
    process_qt_events(20);
    if (c.by_the_user) request_qt_window_close();
    else close_main_window();
    process_qt_events(10);
    EXPECT_EQ(g_close_questions, c.questions);
    EXPECT_EQ(qt_main_window_exists(), c.stands);
    // The program closes what was refused once the system agrees, and the
    // hook is not asked again.
    close_main_window();
    process_qt_events(10);
    EXPECT_EQ(qt_main_window_exists(), 0);
    EXPECT_EQ(g_close_questions, c.questions);
  }
}

TEST(QtMainWindowHooks, the_program_wires_every_hook_of_its_window) {
  using Slot = void (*)();
  static_assert(sizeof(QtWindowHooks) % sizeof(Slot) == 0, "a hook record holds function pointers only");
  constexpr std::size_t kSlots = sizeof(QtWindowHooks) / sizeof(Slot);
  const QtWindowHooks wired = qt_main_window_hooks();
  const QtWindowHooks stand_ins{};
  std::array<std::uintptr_t, kSlots> now{}, unset{};
  std::memcpy(now.data(), &wired, sizeof(QtWindowHooks));
  std::memcpy(unset.data(), &stand_ins, sizeof(QtWindowHooks));
  for (std::size_t i = 0; i < kSlots; ++i) {
    EXPECT_NE(unset[i], 0u) << "slot " << i << " has no stand-in";
    EXPECT_NE(now[i], unset[i]) << "slot " << i << " left at its stand-in";
  }
}

// A use of a window hook in the backend that is not a call: a test of it,
// an assignment, a copy of one.
bool uses_a_hook_but_to_call_it(const std::string& line) {
  static const std::regex use(R"(\bhooks(\(\))?\.\w+\s*([^\s(]|$))");
  static const std::regex assigned(R"(\bhooks\s*=[^=])");
  const std::string code = source_lines::code_of(line);
  return std::regex_search(code, use) || std::regex_search(code, assigned);
}

TEST(QtMainWindowHooks, the_backend_only_calls_the_window_hooks) {
  struct Case {
    const char* line;
    bool stray;
  };
  const Case cases[] = {
      {"    window_hooks().moved();", false},
      {"    window_hooks().resized(width(), height());", false},
      {"  explicit MainWindow(const QtWindowHooks& hooks) : hooks_(hooks) {}", false},
      {"  // hooks.moved is the window's", false},
      {"    if (g_qt->hooks.moved) g_qt->hooks.moved();", true},
      {"    g_qt->hooks.close_requested = nullptr;", true},
      {"    const QtCloseHandler handler = g_qt->hooks.close_requested;", true},
      {"    g_qt->hooks = QtWindowHooks{};", true},
  };
  for (const Case& c : cases) EXPECT_EQ(uses_a_hook_but_to_call_it(c.line), c.stray) << c.line;
  const std::string file = "platform/qt/ui_qt.cpp";
  const auto stray = source_lines::lines_in(source_lines::source_root() / file, file, &uses_a_hook_but_to_call_it);
  for (const source_lines::SourceLine& l : stray) ADD_FAILURE() << l.file << ":" << l.line << ": " << l.text;
  EXPECT_FALSE(source_lines::lines_in(source_lines::source_root() / file, file, [](const std::string& line) {
                 return line.find("window_hooks().close_requested()") != std::string::npos;
               }).empty());
}

}  // namespace
