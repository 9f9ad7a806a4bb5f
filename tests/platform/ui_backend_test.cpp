// An installed ui backend takes every service on its own: each front
// function reaches the backend's function of that service and nothing of
// the headless backend, which serves again once the backend is removed.
// The headless backend provides each service itself, and the services stay
// narrow: no interface of the platform layer has more than 16 functions
// (its headers read as text).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

#include "platform/state.h"
#include "platform/ui.h"
#include "platform/ui_headless.h"
#include "support/test_support.h"
#include "ui/source_lines.h"

namespace {

// Logs each service it is asked for by name, and answers so that a front
// function passing the wrong answer on shows. One object serves as every
// service of its backend record.
class CallLog final : public UiMessageQueue,
                      public UiMainWindow,
                      public UiText,
                      public UiDialogs,
                      public UiChildWindows,
                      public UiDesktop {
 public:
  // The names in the order the calls came in. The tests compare the whole list, so an extra,
  // missing or misplaced call fails just as a wrong one does.
  std::vector<std::string> calls;
  // Handed out by address from window_surface, so the test can tell that the front function passes
  // on this very surface and not some other one.
  Surface image;
  // Refers back to this object six times, once per service. A copy of a CallLog would still have
  // its record pointing at the first object, so the tests pass a CallLog by reference.
  UiBackend record{*this, *this, *this, *this, *this, *this};

  int message_box(const std::string&, const std::string&, int) override { return log("message_box", kIdYes); }
  void post_message(const UiMessage&) override { log("post_message"); }
  // Writes the timer message to out even when it answers false. The count is compared before it
  // drops, so peeks_left of 1 gives true once and then false, and the default of 0 gives false
  // from the first call.
  bool peek_message(UiMessage& out, bool) override {
    out = UiMessage{kWmTimer, 9, 0};
    return log("peek_message", peeks_left-- > 0);
  }
  void dispatch_message(const UiMessage&) override { log("dispatch_message"); }
  void send_message(const UiMessage&) override { log("send_message"); }
  bool wait_for_message() override { return log("wait_for_message", true); }
  int64_t now_ms() override { return log("now_ms", 4242); }
  void sleep_ms(int64_t) override { log("sleep_ms"); }
  // Answers one more than the id asked for, so a front function that merely handed the caller's id
  // back would be noticed: 4 must come back as 5.
  int set_timer(int id, int64_t) override { return log("set_timer", id + 1); }
  int kill_timer(int) override { return log("kill_timer", 1); }
  int key_state(int) override { return log("key_state", kKeyIsDown); }
  int run_dialog(DialogRequest&) override { return log("run_dialog", kIdOk); }
  int show_dialog(Dialog&) override { return log("show_dialog", kIdOk); }
  int show_modeless_dialog(Dialog&) override { return log("show_modeless_dialog", 1); }
  void hide_modeless_dialog(Dialog&) override { log("hide_modeless_dialog"); }
  int choose_file(const FileChooserRequest&, FileChooserAnswer&) override { return log("choose_file", 1); }
  int open_with_desktop(const std::string&) override { return log("open_with_desktop", 1); }
  int start_program(const std::vector<std::string>&, const std::string&, int*) override {
    return log("start_program", 1);
  }
  void set_window_title(const std::string&) override { log("set_window_title"); }
  void show_progress(int64_t, int64_t) override { log("show_progress"); }
  // The answer stands for the previous cursor and differs from the kCursorWait that the test sets,
  // so echoing the argument would fail.
  int set_cursor(int) override { return log("set_cursor", kCursorCross); }
  bool window_in_foreground() override { return log("window_in_foreground", true); }
  void show_menu_bar(const UiMenu&) override { log("show_menu_bar"); }
  void close_main_window() override { log("close_main_window"); }
  Surface* window_surface() override { return log("window_surface", &image); }
  void flush_window(const SurfaceRect&) override { log("flush_window"); }
  int32_t draw_text(Surface&, int32_t, int32_t, const std::string&, uint32_t, int32_t) override {
    return log("draw_text", 17);
  }
  int32_t text_width(const std::string&, int32_t) override { return log("text_width", 19); }
  int print_image(const Surface&, const SurfaceRect&, const PrintRequest&) override {
    return log("print_image", kPrintDone);
  }
  int copy_image(const Surface&, const SurfaceRect&) override { return log("copy_image", 1); }
  int show_popup_menu(const std::vector<UiMenuEntry>&, int32_t, int32_t) override {
    return log("show_popup_menu", 55);
  }
  // Only the screen count is set to a telling value, and it is the one field the test reads back.
  UiWindowGeometry window_geometry() override {
    UiWindowGeometry g;
    g.screens = 3;
    return log("window_geometry", g);
  }
  int32_t font_internal_leading(int32_t) override { return log("font_internal_leading", 2); }
  int32_t wheel_scroll_lines() override { return log("wheel_scroll_lines", 7); }
  void set_accelerators(const std::vector<UiAccelerator>&) override { log("set_accelerators"); }
  SurfacePoint client_to_screen(SurfacePoint) override { return log("client_to_screen", SurfacePoint{-5, -6}); }
  void activate_window() override { log("activate_window"); }
  void focus_window() override { log("focus_window"); }
  // Has to be false for the focus case: focus_main_window_if_active asks for the foreground and
  // for an open modal dialog before it reaches focus_window.
  bool modal_dialog_open() override { return log("modal_dialog_open", false); }
  std::vector<UiOtherWindow> other_top_level_windows() override {
    return log("other_top_level_windows", std::vector<UiOtherWindow>{{"a", "b"}});
  }
  // Answers in two ways, through the return value and through the request, and the test checks
  // both.
  int choose_color(ColorChooserRequest& request) override {
    request.color = 0x123456;
    return log("choose_color", 1);
  }
  int create_child_window(int, const ChildWindowDescription&) override { return log("create_child_window", 1); }
  // The 0 is discarded here and in the child window functions below that return nothing; the call
  // is logged just as with the one-argument log.
  void show_child_window(int, int) override { log("show_child_window", 0); }
  void move_child_window(int, int32_t, int32_t) override { log("move_child_window", 0); }
  void set_child_window_title(int, const std::string&) override { log("set_child_window_title", 0); }
  void set_child_window_button_text(int, int, const std::string&) override {
    log("set_child_window_button_text", 0);
  }
  void flush_child_window(int, const Surface&, const SurfaceRect&) override { log("flush_child_window", 0); }
  void destroy_child_window(int) override { log("destroy_child_window", 0); }
  // Width and height differ from each other here and in push_button_size, so swapped fields or one
  // function answering for the other would show.
  UiTextSize measure_text(const std::string&, int32_t) override { return log("measure_text", UiTextSize{23, 29}); }
  UiTextSize push_button_size(const std::string&) override { return log("push_button_size", UiTextSize{31, 37}); }

  // How many more peeks find a message. A case sets it before it calls the front function.
  int peeks_left = 0;

 private:
  void log(const char* name) { calls.emplace_back(name); }
  // Logs the name and hands the answer back unchanged, which lets each override above be a single
  // return statement. T is taken from the answer, so it must convert to the return type of the
  // override.
  template <typename T>
  T log(const char* name, T answer) {
    calls.emplace_back(name);
    return answer;
  }
};

using Names = std::vector<std::string>;

// One front function called, and the backend functions it must reach.
struct Forwarded {
  const char* front;
  // Receives the installed log so that a case can prepare it, as with peeks_left, or compare an
  // answer with its image.
  std::function<void(CallLog&)> call;
  // Compared in full and in order. A front function that needs several backend calls lists each of
  // them, repeats included.
  Names reached;
};

// A child window's life through the service: each step reaches the
// backend, and taking the window down stops each of its timers first.
Names child_window_calls() {
  // The first six steps each reach the backend once, in the order in which the child window case
  // below takes them.
  Names calls = {"create_child_window",          "show_child_window",  "move_child_window", "set_child_window_title",
                 "set_child_window_button_text", "flush_child_window"};
  // Ids start at 1, so a window has one timer fewer than kChildTimersPerWindow: with 4 there would
  // be three kill_timer entries. The log keeps names only, so this checks how many timers are
  // stopped, not which.
  for (int id = 1; id < kChildTimersPerWindow; ++id) calls.emplace_back("kill_timer");
  calls.emplace_back("destroy_child_window");
  return calls;
}

// Runs each case against a fresh log. The answers are checked inside the case, the calls made and
// the untouched headless records after it.
TEST(UiBackendInterface, every_front_function_reaches_only_the_installed_backend) {
  reset_platform_state();
  const std::vector<Forwarded> cases = {
      {"show_message_box", [](CallLog&) { EXPECT_EQ(show_message_box("t", "c", kMbYesNo), kIdYes); },
       {"message_box"}},
      {"post_command", [](CallLog&) { post_command(4); }, {"post_message"}},
      {"send_command", [](CallLog&) { send_command(4); }, {"send_message"}},
      {"peek_message", [](CallLog&) {
         // No peeks were allowed, so the backend says that nothing waits and the front function
         // has to pass that on, although the backend has filled in a message.
         UiMessage m;
         EXPECT_FALSE(peek_message(m, true));
       }, {"peek_message"}},
      {"dispatch_message", [](CallLog&) { dispatch_message({kWmPaint, 0, 0}); }, {"dispatch_message"}},
      {"dispatch_queued_messages", [](CallLog& b) {
         // One message waits: the first peek finds it, it is dispatched, and the second peek finds
         // nothing. That ends the loop at 1, well before the limit of 5.
         b.peeks_left = 1;
         EXPECT_EQ(dispatch_queued_messages(5), 1);
       }, {"peek_message", "dispatch_message", "peek_message"}},
      {"wait_for_message", [](CallLog&) { EXPECT_TRUE(wait_for_message()); }, {"wait_for_message"}},
      {"ui_now_ms", [](CallLog&) { EXPECT_EQ(ui_now_ms(), 4242); }, {"now_ms"}},
      {"sleep_ms", [](CallLog&) { sleep_ms(20); }, {"sleep_ms"}},
      {"set_timer", [](CallLog&) { EXPECT_EQ(set_timer(4, 100), 5); }, {"set_timer"}},
      {"kill_timer", [](CallLog&) { EXPECT_EQ(kill_timer(4), 1); }, {"kill_timer"}},
      {"key_down", [](CallLog&) { EXPECT_TRUE(key_down(kKeyEscape)); }, {"key_state"}},
      {"run_dialog", [](CallLog&) {
         DialogRequest d;
         EXPECT_EQ(run_dialog(d), kIdOk);
       }, {"run_dialog"}},
      {"run_dialog of the model", [](CallLog&) {
         // The overload for a Dialog goes to show_dialog, while the one for a DialogRequest above
         // goes to the backend's run_dialog.
         Dialog d;
         EXPECT_EQ(run_dialog(d), kIdOk);
       }, {"show_dialog"}},
      {"modeless dialog", [](CallLog&) {
         Dialog d;
         d.name = "popup";
         // Opening and closing each reach the backend once. The two dialog_is_open questions
         // between them add no call, so the front side answers those from what it keeps itself.
         const int handle = open_modeless_dialog(d);
         EXPECT_GT(handle, 0);
         EXPECT_TRUE(dialog_is_open("popup"));
         EXPECT_EQ(close_modeless_dialog(handle), 1);
         EXPECT_FALSE(dialog_is_open("popup"));
       }, {"show_modeless_dialog", "hide_modeless_dialog"}},
      {"choose_file", [](CallLog&) {
         FileChooserAnswer a;
         EXPECT_EQ(choose_file(FileChooserRequest{}, a), 1);
       }, {"choose_file"}},
      {"open_with_desktop", [](CallLog&) { EXPECT_EQ(open_with_desktop("/x"), 1); }, {"open_with_desktop"}},
      {"start_program", [](CallLog&) { EXPECT_EQ(start_program({"true"}, ""), 1); }, {"start_program"}},
      {"set_window_title", [](CallLog&) { set_window_title("t"); }, {"set_window_title"}},
      {"show_progress", [](CallLog&) { show_progress(1, 2); }, {"show_progress"}},
      {"set_cursor", [](CallLog&) { EXPECT_EQ(set_cursor(kCursorWait), kCursorCross); }, {"set_cursor"}},
      {"window_in_foreground", [](CallLog&) { EXPECT_TRUE(window_in_foreground()); }, {"window_in_foreground"}},
      {"show_menu_bar", [](CallLog&) { show_menu_bar(UiMenu{}); }, {"show_menu_bar"}},
      {"close_main_window", [](CallLog&) { close_main_window(); }, {"close_main_window"}},
      {"window_surface", [](CallLog& b) { EXPECT_EQ(window_surface(), &b.image); }, {"window_surface"}},
      {"flush_window", [](CallLog&) { flush_window(SurfaceRect{0, 0, 1, 1}); }, {"flush_window"}},
      {"draw_surface_text", [](CallLog& b) { EXPECT_EQ(draw_surface_text(b.image, 0, 0, "x", 0, 10), 17); },
       {"draw_text"}},
      {"measure_surface_text", [](CallLog&) { EXPECT_EQ(measure_surface_text("x", 10), 19); }, {"text_width"}},
      {"print_window_image", [](CallLog& b) {
         EXPECT_EQ(print_window_image(b.image, SurfaceRect{}, PrintRequest{}), kPrintDone);
       }, {"print_image"}},
      {"copy_image_to_clipboard", [](CallLog& b) { EXPECT_EQ(copy_image_to_clipboard(b.image, SurfaceRect{}), 1); },
       {"copy_image"}},
      {"show_popup_menu", [](CallLog&) { EXPECT_EQ(show_popup_menu({}, 1, 2), 55); }, {"show_popup_menu"}},
      {"window_geometry", [](CallLog&) { EXPECT_EQ(window_geometry().screens, 3); }, {"window_geometry"}},
      {"font_internal_leading", [](CallLog&) { EXPECT_EQ(font_internal_leading(13), 2); },
       {"font_internal_leading"}},
      {"wheel_scroll_lines", [](CallLog&) { EXPECT_EQ(wheel_scroll_lines(), 7); }, {"wheel_scroll_lines"}},
      {"set_accelerators", [](CallLog&) { set_accelerators({UiAccelerator{'/', 1, 104}}); }, {"set_accelerators"}},
      {"client_to_screen", [](CallLog&) { EXPECT_EQ(client_to_screen(SurfacePoint{1, 1}).x, -5); },
       {"client_to_screen"}},
      {"activate_main_window", [](CallLog&) { activate_main_window(); }, {"activate_window"}},
      {"list_top_level_windows", [](CallLog&) { EXPECT_EQ(list_top_level_windows().size(), 1u); },
       {"other_top_level_windows"}},
      {"choose_color", [](CallLog&) {
         ColorChooserRequest request;
         EXPECT_EQ(choose_color(request), 1);
         EXPECT_EQ(request.color, 0x123456u);
       }, {"choose_color"}},
      {"focus_main_window_if_active", [](CallLog&) { EXPECT_EQ(focus_main_window_if_active(), 1); },
       {"window_in_foreground", "modal_dialog_open", "focus_window"}},
      {"measure_ui_text", [](CallLog&) {
         const UiTextSize size = measure_ui_text("x", 10);
         EXPECT_EQ(size.width, 23);
         EXPECT_EQ(size.height, 29);
       },
       {"measure_text"}},
      {"push_button_size", [](CallLog&) {
         const UiTextSize size = push_button_size("x");
         EXPECT_EQ(size.width, 31);
         EXPECT_EQ(size.height, 37);
       },
       {"push_button_size"}},
      {"child window", [](CallLog&) {
         // The description has an image and a button with id 7, which the later flush and button
         // text steps refer to.
         ChildWindowDescription d;
         d.has_image = 1;
         d.buttons = {ChildWindowButton{7, "&A", SurfaceRect{0, 0, 4, 4}}};
         const int w = create_child_window(d, [](int, const UiMessage&) {});
         // A failed ASSERT leaves only this lambda. The loop below still removes the backend and
         // goes on with the next case.
         ASSERT_GT(w, 0);
         show_child_window(w, 1);
         move_child_window(w, 3, 4);
         set_child_window_title(w, "t");
         set_child_window_button_text(w, 7, "&B");
         flush_child_window(w, SurfaceRect{0, 0, 1, 1});
         // The backend's own destroy_child_window returns nothing, so this 1 is the front
         // function's report that it knew the window.
         EXPECT_EQ(destroy_child_window(w), 1);
       }, child_window_calls()},
  };
  // The platform state is not reset between cases, so a headless record touched by one case would
  // make the following ones fail too. The first trace reported names the culprit.
  for (const Forwarded& c : cases) {
    SCOPED_TRACE(c.front);
    CallLog backend;
    set_ui_backend(&backend.record);
    c.call(backend);
    // Must come before the end of the loop body, where the log is destroyed; otherwise the front
    // functions would be left with a pointer to a dead record.
    set_ui_backend(nullptr);
    EXPECT_EQ(backend.calls, c.reached);
    // An empty description means that no headless record was touched while the other backend was
    // installed.
    EXPECT_EQ(describe_touched_headless_records(), "");
  }
}

// The same front function is called before and after the removal, and each title must land in
// exactly one of the two backends.
TEST(UiBackendInterface, removing_the_backend_brings_the_headless_one_back) {
  reset_platform_state();
  CallLog backend;
  set_ui_backend(&backend.record);
  set_window_title("installed");
  set_ui_backend(nullptr);
  set_window_title("headless");
  show_progress(3, 10);
  // Neither the second title nor the progress reached the removed backend, which is still alive
  // here and can be asked.
  EXPECT_EQ(backend.calls, (Names{"set_window_title"}));
  EXPECT_EQ(headless_ui().titles, (Names{"headless"}));
  ASSERT_EQ(headless_ui().progress.size(), 1u);
  EXPECT_EQ(headless_ui().progress[0].done, 3);
  // The headless backend has no window surface to draw on, so callers must be ready for null.
  EXPECT_EQ(window_surface(), nullptr);
  reset_platform_state();
}

// ---------------------------------------------------------------------------
// The services

// A backend record names every service: one that leaves a service out
// does not build.
static_assert(std::is_constructible_v<UiBackend, UiMessageQueue&, UiMainWindow&, UiText&, UiDialogs&, UiChildWindows&,
                                      UiDesktop&>);
// One service short, the desktop, and the record can no longer be constructed. The check happens
// while compiling, so no test has to run for it.
static_assert(!std::is_constructible_v<UiBackend, UiMessageQueue&, UiMainWindow&, UiText&, UiDialogs&, UiChildWindows&>);
static_assert(!std::is_default_constructible_v<UiBackend>);

// Calls the services directly through the record, not through the front functions, and then looks
// in headless_ui() for the trace that each call leaves.
TEST(UiBackendServices, each_service_of_the_headless_backend_answers_from_its_records) {
  struct Asked {
    const char* service;
    std::function<void(UiBackend&)> ask;
  };
  const std::vector<Asked> cases = {
      {"queue", [](UiBackend& b) {
         b.queue.post_message({kWmCommand, 5, 0});
         ASSERT_EQ(headless_ui().queue.size(), 1u);
         EXPECT_EQ(headless_ui().queue.front().wparam, 5);
         // The clock is virtual: it starts at 0 after the reset, and sleeping for 30 ms moves it
         // to exactly 30 without any real waiting.
         b.queue.sleep_ms(30);
         EXPECT_EQ(b.queue.now_ms(), 30);
       }},
      {"main window", [](UiBackend& b) {
         b.window.set_window_title("t");
         EXPECT_EQ(headless_ui().titles, (Names{"t"}));
       }},
      {"text", [](UiBackend& b) {
         // No font: the estimates, and nothing drawn.
         EXPECT_EQ(b.text.measure_text("ab", 10).width, estimate_ui_text_size("ab", 10).width);
         EXPECT_EQ(b.text.push_button_size("ab").width, estimate_push_button_size("ab").width);
         EXPECT_EQ(b.text.text_width("ab", 10), 0);
       }},
      {"dialogs", [](UiBackend& b) {
         // A box with only an OK button needs no scripted answer.
         EXPECT_EQ(b.dialogs.message_box("m", "c", kMbOk), kIdOk);
         ASSERT_EQ(headless_ui().shown.size(), 1u);
         EXPECT_EQ(headless_ui().shown[0].text, "m");
       }},
      {"child windows", [](UiBackend& b) {
         ChildWindowDescription d;
         d.name = "strip";
         // The caller chooses the id, 7 here, and the return value of 1 reports success; it is not
         // a handle.
         EXPECT_EQ(b.child_windows.create_child_window(7, d), 1);
         ASSERT_NE(headless_child_window(7), nullptr);
         EXPECT_EQ(headless_child_window(7)->description.name, "strip");
       }},
      {"desktop", [](UiBackend& b) {
         EXPECT_EQ(b.desktop.open_with_desktop("/x"), 1);
         EXPECT_EQ(headless_ui().opened, (Names{"/x"}));
       }},
  };
  for (const Asked& c : cases) {
    SCOPED_TRACE(c.service);
    // The cases expect exact sizes and a clock at 0, so nothing may remain from the case before.
    reset_platform_state();
    c.ask(headless_backend());
  }
  reset_platform_state();
}

// The functions each class or struct defined in a header's text declares
// virtual, its destructor aside, by the class's name.
std::map<std::string, int> virtuals_by_class(std::istream& in) {
  // Group 3 is the class name. Since no semicolon may stand between the name and the brace, a
  // forward declaration does not match. The name and its opening brace must be on the same line to
  // be found.
  static const std::regex opening(R"((^|[^\w])(class|struct)\s+(\w+)[^;]*\{)");
  // The character after the spaces may be neither a tilde nor a space. Without the second
  // condition, two spaces before a destructor's tilde would match by taking the second space as
  // that character.
  static const std::regex declared(R"((^|[^\w])virtual\s+[^~\s])");
  struct Open {
    std::string name;
    int depth = 0;  // the depth outside its braces
  };
  std::map<std::string, int> found;
  // The classes whose braces are still open, innermost last. A virtual function is counted for the
  // last one, so a nested class keeps its own count.
  std::vector<Open> open;
  int depth = 0;
  std::string line;
  while (std::getline(in, line)) {
    // Works on the code part of the line, so that the word virtual in a comment is not counted.
    const std::string code = source_lines::code_of(line);
    std::smatch m;
    if (std::regex_search(code, m, opening)) {
      // The depth is taken before this line's braces are counted. For C nested in B it is 1, and C
      // ends when a closing brace brings the depth back to 1.
      open.push_back({m[3].str(), depth});
      // Enters a class without virtual functions with a count of 0. A name met before keeps its
      // count, since emplace does not overwrite.
      found.emplace(m[3].str(), 0);
    }
    // Comes after the opening check, so that a class written on one line is counted, and before
    // the braces, which may close it. Adds at most one per line; a declaration running over
    // several lines counts where its virtual stands.
    if (!open.empty() && std::regex_search(code, declared)) ++found[open.back().name];
    for (char ch : code) {
      if (ch == '{') ++depth;
      if (ch != '}') continue;
      --depth;
      // Braces inside a class do not end it. In "struct D { int x{1}; };" the depth goes 1, 2, 1,
      // 0, and only the last step reaches the 0 noted for D.
      if (!open.empty() && depth == open.back().depth) open.pop_back();
    }
  }
  return found;
}

// Checks the reader on small texts first, since the width test below is worth only as much as its
// counting. The maps are compared whole, so E, only declared, must be absent and D must be there
// with 0.
TEST(UiBackendServices, the_header_reading_counts_the_virtual_functions_of_each_class) {
  struct Case {
    const char* text;
    std::map<std::string, int> virtuals;
  };
  const std::vector<Case> cases = {
      {"class A {\n public:\n  virtual ~A() = default;\n  virtual void f() = 0;\n  virtual int g(int) = 0;\n};\n",
       {{"A", 2}}},
      {"struct B {\n  struct C {\n    virtual void h();\n  };\n  virtual void i();\n};\nstruct D { int x{1}; };\n",
       {{"B", 1}, {"C", 1}, {"D", 0}}},
      {"struct E;\nclass F {\n  // a virtual clock\n  virtual int j() { return 0; }\n  int k() { return 1; }\n"
       "  virtual void l(int a,\n                 int b) = 0;\n};\nvirtual_free();\n",
       {{"F", 2}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::istringstream in(c.text);
    EXPECT_EQ(virtuals_by_class(in), c.virtuals);
  }
}

TEST(UiBackendServices, the_ui_header_offers_six_services_none_wider_than_sixteen_functions) {
  constexpr int kWidest = 16;
  namespace fs = std::filesystem;
  const fs::path header = source_lines::source_root() / "platform/ui.h";
  std::ifstream in(header);
  ASSERT_TRUE(in) << header;
  std::map<std::string, int> interfaces;
  // Plain data structs have no virtual functions and drop out here, which leaves the interfaces.
  for (const auto& [name, count] : virtuals_by_class(in))
    if (count > 0) interfaces.emplace(name, count);
  // In alphabetical order, because the names below come out of a std::map in that order.
  const std::vector<std::string> services = {"UiChildWindows", "UiDesktop", "UiDialogs",
                                             "UiMainWindow",   "UiMessageQueue", "UiText"};
  std::vector<std::string> names;
  for (const auto& [name, count] : interfaces) {
    names.push_back(name);
    EXPECT_LE(count, kWidest) << name;
  }
  // Equality works both ways: a service that disappears fails, and so does a new interface that is
  // added to the header without being listed here.
  EXPECT_EQ(names, services);
  // And the rest of the platform layer, the window backend's headers included.
  for (const fs::directory_entry& e : fs::recursive_directory_iterator(source_lines::source_root() / "platform")) {
    if (e.path().extension() != ".h") continue;
    std::ifstream other(e.path());
    // Classes without virtual functions pass with their 0, so no filter is needed here. The path
    // in the message tells which header has the wide class.
    for (const auto& [name, count] : virtuals_by_class(other)) EXPECT_LE(count, kWidest) << e.path() << ": " << name;
  }
}

}  // namespace
