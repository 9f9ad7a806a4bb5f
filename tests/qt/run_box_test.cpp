// Message boxes and the keys around them on the Qt backend (offscreen
// platform): a box shown while a run is on the stack takes its input (F5 on
// programs that end with an alarm, the box answered with Return and with a
// click as the user does, the run ended with its alarm's end code, the
// window taking keys again after); F1 opens what the Help item opens, also
// after the box of Ctrl+F1 kept the release of Ctrl from the window.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

#include "core/messages.h"
#include "core/state.h"
#include "cutting/state.h"
#include "nc/state.h"
#include "output/verify_report.h"
#include "platform/files.h"
#include "platform/qt/ui_qt.h"
#include "platform/state.h"
#include "platform/ui.h"
#include "run/run_loop.h"
#include "support/qt_drivers.h"
#include "support/test_support.h"
#include "ui/plugins/editor_link.h"
#include "ui/input/input_keys.h"
#include "ui/window/main_window.h"
#include "ui/commands/menu_commands.h"
#include "ui/qt_window.h"
#include "ui/state.h"
#include "ui/input/input_mouse.h"
#include "view/state.h"
#include "work/state.h"

namespace {

void reset_all() {
  reset_platform_state();
  reset_core_state();
  reset_nc_state();
  reset_cutting_state();
  reset_work_state();
  reset_view_state();
  reset_run_state();
  reset_ui_state();
  reset_english_messages();
}

// Bytes of no NC program: a fixed seed, so that every run reads the same
// file; no '%' among them, so that no start code is ever found.
std::string random_bytes() {
  std::mt19937 engine(30);
  std::uniform_int_distribution<int> byte(0, 255);
  std::string bytes;
  while (bytes.size() < 4096) {
    const char c = static_cast<char>(byte(engine));
    if (c != '%') bytes.push_back(c);
  }
  return bytes;
}

class QtRunBox : public ::testing::Test {
 protected:
  // The samples (English texts) in the test's own folder, the window open
  // on the bracket's work.
  void SetUp() override {
    reset_all();
    for (const auto& entry : std::filesystem::directory_iterator(KORVAN_SAMPLES_DIR)) {
      const std::string name = entry.path().filename().string();
      if (entry.is_regular_file()) std::filesystem::copy_file(entry.path(), dir_.file(name));
    }
    start_up_program();
    ASSERT_EQ(open_qt_main_window(), 1);
    process_qt_events(50);
    command_line_options.batch = 0;
    ASSERT_EQ(select_nc_program(dir_.file("bracket.nc")), 1);
    process_qt_events(20);
    ASSERT_NE(work_grid.work_state, kWorkNone);
  }
  void TearDown() override {
    answer_qt_message_boxes(kQtBoxIgnore);
    if (qt_main_window_exists()) {
      command_line_options.batch = 1;  // no INI written back
      close_main_window();
      process_qt_events(10);
    }
    shut_down_program();
    reset_all();
  }
  TempDir dir_{true};
};

TEST_F(QtRunBox, an_alarm_box_during_f5_takes_return_and_a_click_and_the_run_ends_with_its_code) {
  struct Case {
    const char* file;
    std::string program;
    const char* message;
    int end_code;
  };
  const Case cases[] = {
      {"zero_feed.nc", "%\nO1\nG01 X1 F\nM30\n%\n", "Zero Feedrate!", 100 + kNcZeroFeed},
      {"no_start.nc", "O1\nG01 X1 F100\nM30\n", "Start Code(%) is not Fonud !", 100 + kNcNoStartLine},
      {"noise.nc", random_bytes(), "Start Code(%) is not Fonud !", 100 + kNcNoStartLine},
  };
  for (const Case& c : cases) {
    for (int how : {int{kQtBoxByReturn}, int{kQtBoxByClick}}) {
      SCOPED_TRACE(std::string(c.file) + (how == kQtBoxByReturn ? " by Return" : " by a click"));
      ASSERT_EQ(select_nc_program(dir_.write(c.file, c.program)), 1);
      process_qt_events(20);
      answer_qt_message_boxes(how);
      send_qt_key(kKeyF1 + 4, true);
      send_qt_key(kKeyF1 + 4, false);
      // The run and its box live inside the events taken here.
      process_qt_events(20);
      answer_qt_message_boxes(kQtBoxIgnore);
      EXPECT_EQ(qt_forced_boxes(), 0) << "the box took no input";
      const std::vector<std::string> boxes = qt_answered_boxes();
      ASSERT_EQ(boxes.size(), 1u);
      EXPECT_NE(boxes[0].find(c.message), std::string::npos) << boxes[0];
      EXPECT_EQ(run_is_active(), 0);
      EXPECT_EQ(run_state.run_end_code, c.end_code);
      // The box's keys and clicks were its own: none waits for a run's poll.
      EXPECT_EQ(key_state(kKeyReturn) & kKeyPressedSincePoll, 0);
      EXPECT_EQ(key_state(kKeyLeftButton) & kKeyPressedSincePoll, 0);
      // The window takes a key again: 8 turns the view to the plan.
      view_state.requested_elevation = 0.0f;
      send_qt_key('8', true);
      send_qt_key('8', false);
      process_qt_events(20);
      EXPECT_FLOAT_EQ(view_state.requested_elevation, 90.0f);
    }
  }
}

// The text of menu item `id` in `entries` and their popups; "" without it.
std::string menu_item_text(const std::vector<UiMenuEntry>& entries, int id) {
  for (const UiMenuEntry& e : entries) {
    if (e.kind == kMenuItem && e.id == id) return e.text;
    const std::string inside = menu_item_text(e.items, id);
    if (!inside.empty()) return inside;
  }
  return "";
}

// The lines of a file, each without its line end.
std::vector<std::string> lines_of(const std::string& path) {
  std::vector<std::string> lines;
  std::string line;
  for (char c : read_file(path)) {
    if (c != '\n') {
      line.push_back(c);
      continue;
    }
    lines.push_back(line);
    line.clear();
  }
  return lines;
}

std::vector<std::string>* g_edited = nullptr;

// The desktop's opener replaced by a script first on the PATH that writes
// each path it is asked to open as a line of `log`.
class DesktopStandIn {
 public:
  DesktopStandIn(const TempDir& dir, std::string log) : log_(std::move(log)) {
    std::filesystem::create_directory(dir.file("bin"));
    const std::string script = dir.write("bin/xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + log_ + "'\n");
    chmod(script.c_str(), 0755);
    const char* path = std::getenv("PATH");
    kept_ = path != nullptr ? path : "";
    setenv("PATH", (dir.file("bin") + ":" + kept_).c_str(), 1);
  }
  ~DesktopStandIn() { setenv("PATH", kept_.c_str(), 1); }
  DesktopStandIn(const DesktopStandIn&) = delete;
  DesktopStandIn& operator=(const DesktopStandIn&) = delete;
  // The paths opened, once `count` of them were (or 5 s went by).
  std::vector<std::string> opened(std::size_t count) const {
    for (int k = 0; k < 250 && lines_of(log_).size() < count; ++k) process_qt_events(20);
    return lines_of(log_);
  }

 private:
  std::string log_;
  std::string kept_;
};

TEST_F(QtRunBox, f1_opens_what_the_help_item_opens_also_after_the_box_of_ctrl_f1) {
  // The item names F1 as its key (its access letter aside).
  EXPECT_NE(menu_item_text(main_window.menu.popups, kCmdHelp).find("or F1)"), std::string::npos)
      << menu_item_text(main_window.menu.popups, kCmdHelp);
  const DesktopStandIn desktop(dir_, dir_.file("opened.txt"));
  // The help index the item opens.
  std::filesystem::create_directory(dir_.file("HELP"));
  startup_paths.help_index_path = dir_.write("HELP/index.htm", "<html></html>\n");
  std::vector<std::string> edited;
  g_edited = &edited;
  // The editor's start is recorded instead of made: its file argument.
  set_editor_starter_for_test([](const std::vector<std::string>& argv, int*) {
    g_edited->push_back(argv.back());
    return 1;
  });
  ASSERT_EQ(trigger_qt_menu_item(kCmdHelp), 1);
  const std::vector<std::string> by_item = desktop.opened(1);
  ASSERT_EQ(by_item.size(), 1u);
  // Ctrl+F1: the box, then the settings in the editor. The user lets Ctrl
  // go while the box is up, and the window under it never hears of it.
  answer_qt_message_boxes(kQtBoxByReturn, 3000, [] { send_qt_system_key(kKeyControl, false); });
  send_qt_key(kKeyControl, true);
  send_qt_key(kKeyF1, true);
  send_qt_key(kKeyF1, false);
  process_qt_events(50);
  EXPECT_EQ(qt_answered_boxes().size(), 1u);
  EXPECT_EQ(edited, std::vector<std::string>{startup_paths.ini_path});
  // F1 alone: what the Help item opened, no box and no editor.
  send_qt_key(kKeyF1, true);
  send_qt_key(kKeyF1, false);
  process_qt_events(50);
  const std::vector<std::string> opened = desktop.opened(2);
  ASSERT_EQ(opened.size(), 2u);
  EXPECT_EQ(opened[1], by_item[0]);
  EXPECT_EQ(qt_answered_boxes().size(), 1u);
  EXPECT_EQ(edited.size(), 1u);
  EXPECT_EQ(mouse_interaction.ctrl_held, 0);
  answer_qt_message_boxes(kQtBoxIgnore);
  g_edited = nullptr;
  set_editor_starter_for_test(nullptr);
}

// Help and the report on the window: with no opener on PATH each says in
// a box what is missing (the help's files, then the opener); with one the
// item and the report are opened by their absolute paths.
TEST_F(QtRunBox, help_and_the_report_open_with_the_desktop_or_say_what_is_missing) {
  TempDir empty;
  const char* path = std::getenv("PATH");
  const std::string kept = path != nullptr ? path : "";
  setenv("PATH", empty.path().c_str(), 1);
  const std::string index = dir_.file("HELP/index.htm");
  startup_paths.help_index_path = index;
  startup_paths.program_folder = dir_.path() + "/";
  answer_qt_message_boxes(kQtBoxByReturn);
  ASSERT_EQ(trigger_qt_menu_item(kCmdHelp), 1);
  process_qt_events(50);
  std::filesystem::create_directory(dir_.file("HELP"));
  dir_.write("HELP/index.htm", "<html></html>\n");
  ASSERT_EQ(trigger_qt_menu_item(kCmdHelp), 1);
  process_qt_events(50);
  const std::string no_opener =
      "No program opens files on this desktop: xdg-open was not found (install the package xdg-utils).";
  EXPECT_EQ(qt_answered_boxes(),
            (std::vector<std::string>{"KORVAN2000\nThe help was not found. Looked for:\n" + index + "\n" + dir_.file("README.md"),
                                      "KORVAN2000\n" + index + "\n\n" + no_opener}));
  EXPECT_EQ(qt_forced_boxes(), 0);
  setenv("PATH", kept.c_str(), 1);
  {
    const DesktopStandIn desktop(dir_, dir_.file("opened.txt"));
    ASSERT_EQ(trigger_qt_menu_item(kCmdHelp), 1);
    ASSERT_EQ(trigger_qt_menu_item(32773), 1);
    const std::string report = absolute_path(make_verify_report_name(nc_reader.path));
    EXPECT_EQ(desktop.opened(2), (std::vector<std::string>{index, report}));
    EXPECT_TRUE(file_exists(report));
  }
  EXPECT_EQ(qt_answered_boxes().size(), 2u);
  answer_qt_message_boxes(kQtBoxIgnore);
}

}  // namespace
