// Output files, the other-window list, the throttled message pump and the
// text and path helpers.
#include "core/services.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "core/messages.h"
#include "core/state.h"
#include "platform/files.h"
#include "platform/state.h"
#include "platform/ui.h"
#include "support/test_support.h"

namespace {

// Gives the tests a clean global state before and after. The suites for output files and for the
// window list are aliases of this class, so they appear under their own names with the same setup.
class Services : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_core_state();
    reset_core_hooks();
    reset_platform_state();
  }
  // The handler is taken out first, so that nothing in the resets can reach a test's own recorder.
  void TearDown() override {
    set_message_handler(nullptr);
    reset_core_state();
    reset_core_hooks();
    reset_platform_state();
  }
};

}  // namespace

// ---------------------------------------------------------------------------
// open_output_file

using OpenOutputFile = Services;

TEST_F(OpenOutputFile, creates_one_missing_folder_and_opens) {
  TempDir dir;
  const std::string folder = dir.file("logs");
  // The folder is passed apart from the path because it is what gets created when the open finds
  // it missing. Only its last level is made.
  std::FILE* f = open_output_file(0, folder + "/out.txt", folder, 1);
  ASSERT_NE(f, nullptr);
  std::fputs("x", f);
  // A rewritten file takes its name only at the close, so the result of the close must be checked
  // and the content read after it.
  EXPECT_TRUE(close_output_file(f));
  EXPECT_EQ(read_file(folder + "/out.txt"), "x");
  EXPECT_TRUE(headless_ui().shown.empty());
}

TEST_F(OpenOutputFile, two_missing_levels_fail_with_write_protect_only_when_asked) {
  TempDir dir;
  const std::string folder = dir.file("a/b");
  const std::string path = folder + "/out.txt";
  struct Case {
    int message;
    int english;
    const char* text;  // nullptr: no box
  };
  const Case cases[] = {
      {0, 0, nullptr},
      {1, 0, "書き込み保護されています"},
      {1, 1, "Write protect"},
  };
  for (const Case& c : cases) {
    // The trace number joins the two flags: 11 means a message was asked for, in English.
    SCOPED_TRACE(c.message * 10 + c.english);
    // Boxes shown by the case before would otherwise be counted in this one.
    reset_headless_ui();
    english_messages = c.english;
    EXPECT_EQ(open_output_file(0, path, folder, c.message), nullptr);
    // The upper level must not be left behind when the lower one cannot be made.
    EXPECT_FALSE(directory_exists(dir.file("a")));
    if (!c.text) {
      EXPECT_TRUE(headless_ui().shown.empty());
      continue;
    }
    ASSERT_EQ(headless_ui().shown.size(), 1u);
    EXPECT_EQ(headless_ui().shown[0].text, c.text);
    EXPECT_EQ(headless_ui().shown[0].caption, path);
    EXPECT_TRUE(headless_ui().shown[0].style & kMbTopmost);
  }
}

TEST_F(OpenOutputFile, no_folder_is_made_without_a_folder_text) {
  TempDir dir;
  // An empty folder text means that there is nothing to create, so the open simply fails. The
  // message flag is 1, hence the one box.
  EXPECT_EQ(open_output_file(0, dir.file("logs/out.txt"), "", 1), nullptr);
  EXPECT_FALSE(directory_exists(dir.file("logs")));
  EXPECT_EQ(headless_ui().shown.size(), 1u);
}

TEST_F(OpenOutputFile, only_a_missing_folder_makes_it_create_one) {
  TempDir dir;
  // The path is a folder: the open fails for another reason than a missing
  // folder, and the named folder must not appear.
  const std::string path = dir.file("isdir");
  ASSERT_EQ(::mkdir(path.c_str(), 0755), 0);
  EXPECT_EQ(open_output_file(0, path, dir.file("other"), 0), nullptr);
  EXPECT_FALSE(directory_exists(dir.file("other")));
}

TEST_F(OpenOutputFile, append_flag_appends_else_rewrites) {
  TempDir dir;
  const std::string path = dir.write("out.txt", "old\n");
  struct Case {
    int append;
    const char* expected;
  };
  const Case cases[] = {{1, "old\nnew\n"}, {0, "new\n"}};
  for (const Case& c : cases) {
    // The case before has changed the file, so each one starts again from the old text.
    dir.write("out.txt", "old\n");
    std::FILE* f = open_output_file(c.append, path, dir.path(), 0);
    ASSERT_NE(f, nullptr);
    std::fputs("new\n", f);
    EXPECT_TRUE(close_output_file(f));
    EXPECT_EQ(read_file(path), c.expected);
  }
}

TEST(open_file, opens_with_the_mode_and_fails_quietly) {
  TempDir dir;
  const std::string path = dir.write("in.txt", "abc");
  std::FILE* f = open_file(path, "rb");
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  EXPECT_EQ(open_file(dir.file("missing.txt"), "rb"), nullptr);
}

// ---------------------------------------------------------------------------
// list_other_windows

namespace {
// The hook is a plain function without a place for test data, so it records into a global that
// each test clears before use.
std::vector<std::string> g_opened;
void record_open(const std::string& path) { g_opened.push_back(path); }
}  // namespace

using ListOtherWindows = Services;

TEST_F(ListOtherWindows, counts_none_and_lists_only_with_the_flag) {
  TempDir dir(true);
  g_opened.clear();
  set_shell_open_hook(&record_open);
  EXPECT_EQ(list_other_windows(nullptr, 0), 0);
  EXPECT_FALSE(file_exists("otherwin.txt"));
  EXPECT_TRUE(g_opened.empty());
  // The old list has to be emptied even when there is nothing to put in it, and the empty file is
  // still opened.
  dir.write("otherwin.txt", "\"old\" window\n");
  EXPECT_EQ(list_other_windows(nullptr, 1), 0);
  EXPECT_TRUE(file_exists(dir.file("otherwin.txt")));
  EXPECT_EQ(read_file(dir.file("otherwin.txt")), "");
  ASSERT_EQ(g_opened.size(), 1u);
  EXPECT_EQ(g_opened[0], "otherwin.txt");
}

// The desktop's windows as the ui service reports them: counted, and listed
// one a line, title in quotes and class name, with the flag.
TEST_F(ListOtherWindows, counts_and_lists_the_windows_the_desktop_reports) {
  TempDir dir(true);
  g_opened.clear();
  set_shell_open_hook(&record_open);
  // The second window has neither title nor class. It counts like the others and gives a line of
  // two quotes and a blank.
  headless_ui().other_windows = {{"NC editor - a.nc", "Editor"}, {"", ""}, {"ツール", "korvan"}};
  EXPECT_EQ(list_other_windows(nullptr, 0), 3);
  EXPECT_FALSE(file_exists("otherwin.txt"));
  EXPECT_EQ(list_other_windows(nullptr, 1), 3);
  EXPECT_EQ(read_file(dir.file("otherwin.txt")), "\"NC editor - a.nc\" Editor\n\"\" \n\"ツール\" korvan\n");
  ASSERT_EQ(g_opened.size(), 1u);
  headless_ui().other_windows.clear();
}

TEST_F(ListOtherWindows, a_list_that_cannot_be_written_is_not_opened) {
  TempDir dir(true);
  g_opened.clear();
  set_shell_open_hook(&record_open);
  // A folder with the list's name makes writing the list fail. The count is still returned, but
  // the hook is not called, since it would show something other than this list.
  ASSERT_EQ(::mkdir("otherwin.txt", 0755), 0);
  EXPECT_EQ(list_other_windows(nullptr, 1), 0);
  EXPECT_TRUE(g_opened.empty());
}

TEST_F(ListOtherWindows, without_a_hook_nothing_is_opened) {
  TempDir dir(true);
  EXPECT_EQ(list_other_windows(nullptr, 1), 0);
  EXPECT_TRUE(file_exists(dir.file("otherwin.txt")));
}

// ---------------------------------------------------------------------------
// pump_messages_throttled

namespace {
std::vector<int> g_handled;
void record_handled(const UiMessage& m) { g_handled.push_back(m.id); }
}  // namespace

// Adds a recording handler and a running start of the clock to the common setup. The base setup
// has to come first, since its resets put the clock back to 0.
class Pump : public Services {
 protected:
  void SetUp() override {
    Services::SetUp();
    g_handled.clear();
    set_message_handler(&record_handled);
    // The clock starts at 0 like the pump's last time; move past the first
    // interval so that the first call of a test looks at the queue.
    advance_clock_ms(5000);
  }
};

TEST_F(Pump, calls_closer_than_the_interval_do_nothing) {
  struct Case {
    int64_t gap_ms;
    std::size_t taken_by_second;
  };
  // The gap must be larger than the interval, not equal to it: after 3000 ms the second call still
  // does nothing, after 3001 ms it takes a message.
  const Case cases[] = {{1000, 0}, {3000, 0}, {3001, 1}, {4000, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.gap_ms);
    // This also puts the clock back to 0, which is why the clock is moved forward again below
    // before the first call.
    reset_headless_ui();
    reset_message_pump();
    g_handled.clear();
    advance_clock_ms(5000);
    post_message({kWmPaint, 0, 0});
    // Two messages are posted so that the second call has something to take. One call takes one
    // message at most, so one is left after the first.
    post_message({kWmKeyDown, 'A', 0});
    pump_messages_throttled();
    ASSERT_EQ(headless_ui().queue.size(), 1u);
    advance_clock_ms(c.gap_ms);
    pump_messages_throttled();
    EXPECT_EQ(headless_ui().queue.size(), 1u - c.taken_by_second);
    EXPECT_EQ(g_handled.size(), 1u + c.taken_by_second);
  }
}

TEST_F(Pump, the_first_interval_after_start_does_nothing) {
  // Undoes the clock advance of the setup. Clock and last call are both 0 now, and the 3000 ms
  // added below just fail to exceed the interval.
  reset_headless_ui();
  post_message({kWmPaint, 0, 0});
  advance_clock_ms(3000);
  pump_messages_throttled();
  EXPECT_EQ(headless_ui().queue.size(), 1u);
}

TEST_F(Pump, a_clock_behind_the_last_call_looks_again) {
  // The plain difference is 5000 - 10000 = -5000, which never exceeds the interval, so the pump
  // would stay idle until the clock caught up. A negative gap therefore counts as elapsed, and the
  // last time is set back to 5000.
  message_pump_state.last_call_ms = 10000;  // now is 5000
  post_message({kWmPaint, 0, 0});
  pump_messages_throttled();
  EXPECT_TRUE(headless_ui().queue.empty());
  EXPECT_EQ(message_pump_state.last_call_ms, 5000);
}

TEST_F(Pump, every_message_it_takes_is_dispatched_except_a_timer) {
  struct Case {
    int id;
    bool dispatched;
  };
  // A timer message leaves the queue like the others but does not reach the handler. The queue
  // check is therefore the same for both kinds, and only the record of handled messages differs.
  const Case cases[] = {
      {kWmPaint, true},       {kWmQuit, true},        {kWmClose, true},  {kWmKeyDown, true},
      {kWmLButtonDown, true}, {kWmCommand, true},     {kWmTimer, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    g_handled.clear();
    // Removes the paint message the case before left over, which would otherwise be taken first.
    headless_ui().queue.clear();
    post_message({c.id, 0, 0});
    post_message({kWmPaint, 0, 0});
    advance_clock_ms(kPumpIntervalMs + 1);
    pump_messages_throttled();
    // One message taken, the next one left for later.
    EXPECT_EQ(headless_ui().queue.size(), 1u);
    if (c.dispatched) {
      ASSERT_EQ(g_handled.size(), 1u);
      EXPECT_EQ(g_handled[0], c.id);
    } else {
      EXPECT_TRUE(g_handled.empty());
    }
  }
}

TEST_F(Pump, with_an_old_ime_nothing_is_taken_or_dispatched) {
  // With this setting the messages must stay in the queue untouched, even the quit message.
  ini_settings.ime_version_old = 1;
  post_message({kWmQuit, 0, 0});
  post_message({kWmTimer, 1, 0});
  pump_messages_throttled();
  EXPECT_EQ(headless_ui().queue.size(), 2u);
  EXPECT_TRUE(g_handled.empty());
  // The look still counts as a call: the interval starts again.
  EXPECT_EQ(message_pump_state.last_call_ms, ui_now_ms());
  // Clearing the setting does not end the wait. The last look was at 5000, so at 6000 the gap is
  // only 1000 and nothing happens; at 9000 it is 4000 and the quit message is taken.
  ini_settings.ime_version_old = 0;
  advance_clock_ms(1000);
  pump_messages_throttled();
  EXPECT_EQ(headless_ui().queue.size(), 2u);
  advance_clock_ms(kPumpIntervalMs);
  pump_messages_throttled();
  ASSERT_EQ(g_handled.size(), 1u);
  EXPECT_EQ(g_handled[0], kWmQuit);
}

namespace {
// A handler that runs a long operation of its own, pumping again.
void pump_again(const UiMessage& m) {
  // Recorded before pumping again, so that a message taken by the inner call would show as a
  // second entry.
  g_handled.push_back(m.id);
  pump_messages_throttled();
}
}  // namespace

TEST_F(Pump, a_handler_that_pumps_again_does_not_take_a_second_message) {
  set_message_handler(&pump_again);
  post_message({kWmCommand, 1, 0});
  post_message({kWmCommand, 2, 0});
  // The clock does not move during the call, so the inner pump finds a gap of 0, provided the
  // outer one noted its time before dispatching. Noted only afterwards, the inner call would take
  // the second message while the first is still being handled.
  pump_messages_throttled();
  EXPECT_EQ(g_handled.size(), 1u);
  EXPECT_EQ(headless_ui().queue.size(), 1u);
}

TEST_F(Pump, an_empty_queue_still_starts_the_interval) {
  // The time is noted whether or not there was a message, so a message posted right after this
  // call waits for the next interval.
  pump_messages_throttled();
  EXPECT_EQ(message_pump_state.last_call_ms, 5000);
  EXPECT_TRUE(g_handled.empty());
}

// ---------------------------------------------------------------------------
// Text helpers

TEST(evaluate_simple_expression, number_operator_number) {
  struct Case {
    const char* text;
    double value;
    int result;
  };
  // The result is 1 when an operator was found and 0 for a lone number or no number. A sign at the
  // start or after an exponent letter belongs to its number, so "1e-3" is one number and "1e-3*2"
  // a product. Dividing by zero keeps the left number, "10/0" giving 10, and a missing right
  // number counts as 0, "5-" giving 5.
  const Case cases[] = {
      {"10+5", 15, 1},     {"-5*2", -10, 1},   {"10/0", 10, 1},     {"12", 12, 0},
      {"1e-3", 0.001, 0},  {"2*-3", -6, 1},    {"1.5e2+1", 151, 1}, {"10-4", 6, 1},
      {"9/4", 2.25, 1},    {" 3 + 4", 7, 1},   {"-7", -7, 0},       {"2.5E+1", 25, 0},
      {"5-", 5, 1},        {"", 0, 0},         {"abc", 0, 0},       {"-", 0, 0},
      {"1e-3*2", 0.002, 1}, {".5+.25", 0.75, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // A value no case expects, to show that the output is set even when the text holds no number.
    double value = -999;
    EXPECT_EQ(evaluate_simple_expression(c.text, value), c.result);
    EXPECT_DOUBLE_EQ(value, c.value);
  }
}

TEST(insert_thousands_separators, groups_of_three_from_the_right) {
  struct Case {
    const char* in;
    const char* out;
  };
  // Lengths that are a multiple of three are the edge: "999999" must not get a comma in front.
  const Case cases[] = {
      {"", ""},
      {"1", "1"},
      {"123", "123"},
      {"1000", "1,000"},
      {"12345", "12,345"},
      {"999999", "999,999"},
      {"1234567", "1,234,567"},
      {"123456789012345", "123,456,789,012,345"},
  };
  for (const Case& c : cases) {
    std::string text = c.in;
    insert_thousands_separators(text);
    EXPECT_EQ(text, c.out) << c.in;
  }
}

TEST(find_last_char_dbcs, steps_over_trail_bytes) {
  struct Case {
    const char* text;
    char c;
    std::size_t at;
  };
  const std::size_t none = std::string_view::npos;
  // The search has to walk forward from the start, since a byte looked at alone does not tell
  // whether it is a trail byte. In the third row a plain backward search would stop at offset 5,
  // inside the double-byte character, instead of at the separator at 3. In the last row the first
  // 'A' is a trail byte, so the match is the one at 2.
  const Case cases[] = {
      {"a\\b\\c", '\\', 3},
      {"\x95\x5C", '\\', none},             // a double-byte character whose trail byte is '\'
      {"dir\\\x95\x5C", '\\', 3},
      {"\x95\x5C\\x", '\\', 2},
      {"\x81\x40/a", '/', 2},
      {"abc", 'x', none},
      {"", '\\', none},
      {"ab\x95", 'b', 1},                   // a lead byte at the end has no trail
      {"\xE0\x41\x41", 'A', 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(find_last_char_dbcs(c.text, c.c), c.at);
  }
}

TEST(format_text, never_longer_than_the_buffer_holds) {
  struct Case {
    std::size_t size;
    const char* expected;
  };
  // The size includes the terminating zero: 5 leaves room for "1234", and 7 is just enough for the
  // six digits. Sizes 0 and 1 leave room for nothing.
  const Case cases[] = {{0, ""}, {1, ""}, {5, "1234"}, {7, "123456"}, {100, "123456"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    EXPECT_EQ(format_text(c.size, "%d", 123456), c.expected);
  }
  EXPECT_EQ(format_text(32, "%.2f|%s", 1.5, "x"), "1.50|x");
}

TEST(expand_long_path, names_each_component_as_on_disk) {
  TempDir dir;
  ASSERT_EQ(::mkdir(dir.file("Sub").c_str(), 0755), 0);
  dir.write("Sub/File.TXT", "x");
  const std::string on_disk = dir.path() + "/Sub/File.TXT";
  struct Case {
    std::string path;
    int result;
    std::string out;
  };
  // Names are looked up without regard to case and returned as the folder spells them. Doubled and
  // trailing slashes are dropped, so "//SUB/" becomes "/Sub". If one component is missing the
  // whole call fails and the output keeps its old text.
  const Case cases[] = {
      {dir.path() + "/sub/file.txt", 1, on_disk},
      {dir.path() + "/Sub/File.TXT", 1, on_disk},
      {dir.path() + "//SUB/", 1, dir.path() + "/Sub"},
      {dir.path() + "/sub/missing.txt", 0, "untouched"},
      {dir.path() + "/nosub/file.txt", 0, "untouched"},
      {"", 0, "untouched"},
      {"/", 1, "/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    std::string out = "untouched";
    EXPECT_EQ(expand_long_path(c.path, out, 4096), c.result);
    EXPECT_EQ(out, c.out);
  }
}

TEST(expand_long_path, result_must_fit_the_size) {
  TempDir dir;
  const std::string path = dir.write("a.txt", "x");
  std::string out;
  // The size must also hold the terminating zero, so the bare length of the path is one too few.
  EXPECT_EQ(expand_long_path(path, out, path.size()), 0);
  EXPECT_EQ(out, "");
  EXPECT_EQ(expand_long_path(path, out, path.size() + 1), 1);
  EXPECT_EQ(out, path);
}

TEST(expand_long_path, relative_paths_stay_relative) {
  TempDir dir(true);
  ASSERT_EQ(::mkdir("Sub", 0755), 0);
  dir.write("Sub/File.TXT", "x");
  std::string out;
  ASSERT_EQ(expand_long_path("sub/file.txt", out, 256), 1);
  EXPECT_EQ(out, "Sub/File.TXT");
  // Dots are kept as written and not resolved. Each component is corrected on its own, so both
  // "SUB" and "sub" come out as "Sub".
  ASSERT_EQ(expand_long_path("./SUB/../sub/FILE.txt", out, 256), 1);
  EXPECT_EQ(out, "./Sub/../Sub/File.TXT");
}

// ---------------------------------------------------------------------------
// No output writes through a link planted at its name

namespace {

// Used to prove that no temporary file is left over. A directory iterator gives no fixed order,
// hence the sorting.
std::vector<std::string> names_in(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Looks at the name itself with lstat; stat would follow a link and answer true for one that
// points to a regular file.
bool is_regular_file_itself(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

TEST_F(OpenOutputFile, a_link_at_a_whole_file_is_replaced_and_at_an_appended_file_refused) {
  struct Case {
    int append;
    bool written;  // the output takes the link's place
  };
  // A rewritten file is built apart and then put in place of the name, so the link gives way and
  // its target is not touched. Appending has to write to the file that is already there, which
  // here would be the target, so it is refused.
  const Case cases[] = {{0, true}, {1, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.append);
    TempDir dir;
    const std::string victim = dir.write("victim", "mine\n");
    const std::string path = dir.file("out.txt");
    // The relative target is resolved from the link's own folder, so the link leads to the victim
    // file beside it.
    ASSERT_EQ(::symlink("victim", path.c_str()), 0);
    std::string error;
    std::FILE* f = open_output_file(c.append, path, dir.path(), 0, &error);
    EXPECT_EQ(f != nullptr, c.written) << error;
    if (f) {
      std::fputs("new\n", f);
      // Until the close the link is still there and the victim untouched.
      EXPECT_FALSE(is_regular_file_itself(path));
      EXPECT_TRUE(close_output_file(f, &error)) << error;
      EXPECT_TRUE(is_regular_file_itself(path));
      EXPECT_EQ(read_file(path), "new\n");
    } else {
      EXPECT_NE(error.find(path), std::string::npos) << error;
    }
    EXPECT_EQ(read_file(victim), "mine\n");
    // The same two names are expected in both cases: as a file or still as the link, out.txt is
    // there, and nothing else remains.
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"out.txt", "victim"}));
  }
}

TEST_F(OpenOutputFile, a_whole_file_is_replaced_only_at_its_close_and_kept_on_any_failure) {
  struct Case {
    int step;  // kFileStepNone: abandoned instead of closed
    const char* said;
  };
  const Case cases[] = {{kFileStepOpen, "cannot"},  {kFileStepWrite, "cannot write"},
                        {kFileStepSync, "cannot sync"}, {kFileStepRename, "cannot replace"},
                        {kFileStepNone, ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.step);
    TempDir dir;
    const std::string path = dir.write("height.txt", "old\n");
    // Armed before the open, so that the failing step may lie in the open or in the close. When
    // the open itself fails there is no stream, and the block below is passed over.
    fail_file_step(c.step);
    std::string error;
    std::FILE* f = open_output_file(0, path, dir.path(), 0, &error);
    if (f) {
      std::fputs("new\n", f);
      // Pushes the new text out of the stream's buffer. The old content read next then shows that
      // the text went to another file, not merely that it had not been written yet.
      std::fflush(f);
      EXPECT_EQ(read_file(path), "old\n");
      // Abandoning drops the new text without any failing step. Both ways of ending set the
      // caller's pointer to null, even when the close fails, so the stream cannot be used or
      // closed a second time.
      if (c.step == kFileStepNone) abandon_output_file(f);
      else EXPECT_FALSE(close_output_file(f, &error));
      EXPECT_EQ(f, nullptr);
    }
    // The failure is global and would otherwise hit the file the next case writes to set itself
    // up.
    fail_file_step(kFileStepNone);
    EXPECT_NE(error.find(c.said), std::string::npos) << error;
    EXPECT_EQ(read_file(path), "old\n");
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"height.txt"}));
  }
}
