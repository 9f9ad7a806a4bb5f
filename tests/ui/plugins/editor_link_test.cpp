// The external editor: the argument vectors the headless backend records
// for each editor and template, a real start of a script that stands for
// the editor, the remote command that follows a run under the rate limit
// of the virtual clock, and the sample editor plug-in's calls at open,
// pick, run and exit.
#include "ui/plugins/editor_link.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <sys/wait.h>

#include "platform/files.h"
#include "platform/shell.h"
#include "ui/plugin_fixture.h"

namespace {

using namespace plugin_fixture;
using namespace run_fixture;

// PATH for the test's length: a folder of its own with the programs given.
class ScopedPath {
 public:
  explicit ScopedPath(const std::string& folder) {
    const char* was = std::getenv("PATH");
    had_ = was != nullptr;
    if (had_) old_ = was;
    ::setenv("PATH", folder.c_str(), 1);
  }
  ~ScopedPath() {
    if (had_) ::setenv("PATH", old_.c_str(), 1);
    else ::unsetenv("PATH");
  }

 private:
  bool had_ = false;
  std::string old_;
};

// An environment variable for the test's length: set to `value`, or unset
// when it is nullptr.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    const char* was = std::getenv(name);
    had_ = was != nullptr;
    if (had_) old_ = was;
    if (value != nullptr) ::setenv(name, value, 1);
    else ::unsetenv(name);
  }
  ~ScopedEnv() {
    if (had_) ::setenv(name_.c_str(), old_.c_str(), 1);
    else ::unsetenv(name_.c_str());
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  bool had_ = false;
  std::string old_;
};

std::string write_script(const TempDir& dir, const std::string& name, const std::string& body) {
  const std::string path = dir.write(name, "#!/bin/sh\n" + body);
  std::filesystem::permissions(path, std::filesystem::perms::owner_all);
  return path;
}

class EditorLinkTest : public PluginTest {
 protected:
  void SetUp() override {
    PluginTest::SetUp();
    headless_ui().started.clear();
  }
  void TearDown() override {
    set_editor_starter_for_test(nullptr);
    PluginTest::TearDown();
  }
  std::vector<std::vector<std::string>> started() {
    std::vector<std::vector<std::string>> out;
    for (const StartedProgram& p : headless_ui().started) out.push_back(p.argv);
    headless_ui().started.clear();
    return out;
  }
  // The sample plug-in's calls since the last look.
  static std::string plugin_calls() {
    void* h = plugin_table.singles[kPluginEditor].handle;
    if (h == nullptr) return "(not loaded)";
    return sample_function<const char* (*)()>(h, "kvsample_editor_calls")();
  }
};

TEST_F(EditorLinkTest, each_editor_and_template_gives_its_argument_vector) {
  TempDir bin;
  write_script(bin, "notepad", "exit 0\n");
  const ScopedPath path(bin.path());
  const std::string cwd = current_directory();
  struct Case {
    const char* program;
    const char* option;
    const char* nc;
    int32_t pick;
    int32_t line_read;
    std::vector<std::string> argv;
  };
  const Case cases[] = {
      {"hidemaru", "%1", "/nc/my part.nc", 120, 3, {"hidemaru", "/j120", "/nc/my part.nc"}},
      {"/opt/Hidemaru/Hidemaru.exe", "%1", "/nc/a.nc", -120, 3, {"/opt/Hidemaru/Hidemaru.exe", "/j120", "/nc/a.nc"}},
      {"MARUO", "%1", "/nc/a.nc", 0, 17, {"MARUO", "/j17", "/nc/a.nc"}},
      {"TeraPad", "%1", "/nc/my part.nc", 120, 3, {"TeraPad", "/j=120", "/nc/my part.nc"}},
      {"k2editor.exe", "%1", "/nc/a.nc", 5, 0, {"k2editor.exe", "/j5", "/nc/a.nc"}},
      {"terapad", "-x %1", "/nc/a.nc", 5, 0, {"terapad", "-x", "/nc/a.nc"}},  // only "%1" is rewritten
      {"notepad", "%1", "/nc/my part.nc", 120, 3, {"notepad", "/nc/my part.nc"}},
      {"gedit", "\"%1\"", "/nc/my part.nc", 0, 0, {"gedit", "/nc/my part.nc"}},
      {"kak", "%1:%2", "/nc/my part.nc", 0, 33, {"kak", "/nc/my part.nc:33"}},
      {"vim", "+%2 %1", "/nc/a.nc", 0, 0, {"vim", "+1", "/nc/a.nc"}},
      {"code", "--goto \"%1:%2\"", "/nc/a b.nc", 9, 0, {"code", "--goto", "/nc/a b.nc:9"}},
      {"vim", "+%2 %1", "-x.nc", 0, 4, {"vim", "+4", cwd + "/-x.nc"}},
      {"vim", "+%2 %1", "/nc/a.nc", INT32_MIN, 6, {"vim", "+6", "/nc/a.nc"}},
      {"my editor", "%1", "/nc/a.nc", 0, 0, {"my editor", "/nc/a.nc"}},  // the program is one path
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.program) + " " + c.option + " " + c.nc);
    reset_ui_state();
    ini_settings.exec_program = c.program;
    ini_settings.exec_option = c.option;
    nc_reader.path = c.nc;
    status_bar.picked_line = c.pick;
    motion_block.line_number = c.line_read;
    EXPECT_EQ(open_nc_in_editor(), 1);
    EXPECT_EQ(started(), std::vector<std::vector<std::string>>{c.argv});
  }
  // notepad has no line control: a pick and a resume send nothing.
  reset_ui_state();
  ini_settings.exec_program = "notepad";
  ini_settings.exec_option = "%1";
  nc_reader.path = "/nc/a.nc";
  ASSERT_EQ(open_nc_in_editor(), 1);
  started();
  jump_editor_to_line(12);
  follow_line_in_editor(13);
  EXPECT_TRUE(started().empty());
  EXPECT_EQ(editor_link.window_found, 0);
  EXPECT_EQ(editor_supports_jump(editor_link.kind), 0);
}

TEST_F(EditorLinkTest, a_missing_notepad_opens_with_the_desktop_and_a_missing_editor_is_said) {
  TempDir bin;
  const ScopedPath path(bin.path());
  // The user's editor, when one is named, comes first (next test).
  const ScopedEnv visual("VISUAL", nullptr), editor("EDITOR", nullptr);
  ini_settings.exec_program = "notepad";
  ini_settings.exec_option = "%1";
  nc_reader.path = "/nc/a.nc";
  EXPECT_EQ(open_nc_in_editor(), 1);
  EXPECT_TRUE(started().empty());
  EXPECT_EQ(headless_ui().opened, std::vector<std::string>{"/nc/a.nc"});
  EXPECT_EQ(launch_editor_for_file("notepad", "/t/a.ttl"), 1);
  EXPECT_EQ(headless_ui().opened.back(), "/t/a.ttl");
  // A program the system cannot start: its name and why, in the log and
  // (asked by the user, outside batch mode) in a box.
  set_editor_starter_for_test([](const std::vector<std::string>& argv, int* pid) {
    return spawn_program(argv, "", pid) == kShellStarted ? 1 : 0;
  });
  EXPECT_EQ(launch_editor_for_file("/no/such/editor", "/t/a.ttl"), 0);
  ASSERT_EQ(headless_ui().shown.size(), 1u);
  EXPECT_NE(headless_ui().shown[0].text.find("/no/such/editor"), std::string::npos) << headless_ui().shown[0].text;
  EXPECT_NE(headless_ui().shown[0].text.find("no such program"), std::string::npos);
  EXPECT_NE(read_file(cwd_.file("korvan.log")).find("the editor /no/such/editor cannot be started"), std::string::npos);
  command_line_options.batch = 1;
  EXPECT_EQ(launch_editor_for_file("/no/such/editor", "/t/a.ttl"), 0);
  EXPECT_EQ(headless_ui().shown.size(), 1u);
  command_line_options.batch = 0;
}

// The settings' default editor ("notepad", which names nothing here) is
// the user's: $VISUAL, then $EDITOR, each split into words without a
// shell, a variable naming no program passed over; then the desktop's
// opener; with none of them a box says what is missing.
TEST_F(EditorLinkTest, the_default_editor_is_visual_then_editor_then_the_desktop) {
  TempDir bin;
  const std::string vis = write_script(bin, "vis", "exit 0\n");
  const std::string ed = write_script(bin, "ed", "exit 0\n");
  const std::string spaced = write_script(bin, "my ed", "exit 0\n");
  const ScopedPath path(bin.path());  // no notepad and no xdg-open on it
  const std::string file = "/t/a.ttl";
  const std::string nc = "/nc/my part.nc";
  struct Case {
    const char* visual;  // nullptr: unset
    const char* editor;
    std::vector<std::string> table_argv;  // the table's editor; empty: the desktop opens the file
    std::vector<std::string> nc_argv;     // the NC program's editor with EXEC_OPTION "+%2 %1" at line 7
    const char* logged;                   // in the program log; nullptr: nothing
  };
  const std::string vis_word = "\"" + spaced + "\" -f";
  const Case cases[] = {
      {vis.c_str(), ed.c_str(), {vis, file}, {vis, "+7", nc}, nullptr},
      {nullptr, ed.c_str(), {ed, file}, {ed, "+7", nc}, nullptr},
      {"", ed.c_str(), {ed, file}, {ed, "+7", nc}, nullptr},
      {"  ", "ed", {"ed", file}, {"ed", "+7", nc}, nullptr},  // found on PATH, started by its name
      {"no-such-editor -x", ed.c_str(), {ed, file}, {ed, "+7", nc}, "VISUAL names the editor no-such-editor"},
      {vis_word.c_str(), nullptr, {spaced, "-f", file}, {spaced, "-f", "+7", nc}, nullptr},
      {"vis \"-a b\" ;rm", nullptr, {"vis", "-a b", ";rm", file}, {"vis", "-a b", ";rm", "+7", nc}, nullptr},
      {nullptr, nullptr, {}, {}, nullptr},
      {nullptr, "/no/such/ed", {}, {}, "EDITOR names the editor /no/such/ed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.visual ? c.visual : "(unset)") + " | " + (c.editor ? c.editor : "(unset)"));
    const ScopedEnv visual("VISUAL", c.visual), editor("EDITOR", c.editor);
    reset_ui_state();
    reset_headless_ui();
    std::filesystem::remove(cwd_.file("korvan.log"));
    EXPECT_EQ(launch_editor_for_file("notepad", file), 1);
    ini_settings.exec_program = "notepad";
    ini_settings.exec_option = "+%2 %1";
    nc_reader.path = nc;
    status_bar.picked_line = 7;
    EXPECT_EQ(open_nc_in_editor(), 1);
    std::vector<std::vector<std::string>> want;
    if (!c.table_argv.empty()) want = {c.table_argv, c.nc_argv};
    EXPECT_EQ(started(), want);
    // The desktop opens what no editor took.
    EXPECT_EQ(headless_ui().opened,
              c.table_argv.empty() ? (std::vector<std::string>{file, nc}) : std::vector<std::string>{});
    EXPECT_TRUE(headless_ui().shown.empty());
    const std::string log = read_file(cwd_.file("korvan.log"));
    if (c.logged != nullptr) {
      EXPECT_NE(log.find(std::string(c.logged) + ", which is not found"), std::string::npos) << log;
    } else {
      EXPECT_EQ(log, "");
    }
  }
  // An editor the environment names is known by its name: gedit is told
  // each line through its own command.
  write_script(bin, "gedit", "exit 0\n");
  const ScopedEnv visual("VISUAL", "gedit"), editor("EDITOR", nullptr);
  reset_ui_state();
  ini_settings.exec_program = "notepad";
  ini_settings.exec_option = "%1";
  nc_reader.path = nc;
  ASSERT_EQ(open_nc_in_editor(), 1);
  EXPECT_EQ(started(), (std::vector<std::vector<std::string>>{{"gedit", nc}}));
  EXPECT_EQ(editor_link.remote_template, (std::vector<std::string>{"gedit", "+%2", "%1"}));
  EXPECT_EQ(editor_link.window_found, 1);
}

TEST_F(EditorLinkTest, without_an_editor_or_an_opener_the_box_says_what_is_missing) {
  TempDir bin;
  const ScopedPath path(bin.path());
  const ScopedEnv visual("VISUAL", nullptr), editor("EDITOR", nullptr);
  headless_ui().desktop_opener = false;
  ini_settings.exec_program = "notepad";
  ini_settings.exec_option = "%1";
  nc_reader.path = "/nc/a.nc";
  EXPECT_EQ(open_nc_in_editor(), 0);
  EXPECT_EQ(launch_editor_for_file("notepad", "/t/a.ttl"), 0);
  const std::string why =
      "VISUAL and EDITOR name no editor, and the desktop's opener xdg-open is not installed (package xdg-utils)";
  ASSERT_EQ(headless_ui().shown.size(), 2u);
  EXPECT_EQ(headless_ui().shown[0].text, "the editor notepad cannot be started on /nc/a.nc: " + why);
  EXPECT_EQ(headless_ui().shown[1].text, "the editor notepad cannot be started on /t/a.ttl: " + why);
  EXPECT_TRUE(started().empty());
  EXPECT_TRUE(headless_ui().opened.empty());
}

TEST_F(EditorLinkTest, a_real_start_hands_every_path_over_as_one_argument) {
  TempDir work;
  const std::string out = work.file("args.bin");
  // The editor: writes each argument followed by a zero byte.
  const std::string editor = write_script(work, "editor.sh", "printf '%s\\0' \"$@\" > \"" + out + ".tmp\"\nmv \"" +
                                                                 out + ".tmp\" \"" + out + "\"\n");
  set_editor_starter_for_test([](const std::vector<std::string>& argv, int* pid) {
    return spawn_program(argv, "", pid) == kShellStarted ? 1 : 0;
  });
  const std::string names[] = {"my part.nc", "it's \"quoted\".nc", "a;touch pwned;.nc", "$(touch pwned).nc",
                               "`touch pwned`.nc", "-x.nc"};
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    std::filesystem::remove(out);
    const std::string file = work.write(name, "%\nM30\n%\n");
    ASSERT_EQ(launch_editor_for_file(editor, file), 1);
    std::string got;
    for (int k = 0; k < 500 && !read_whole_file(out, got); ++k) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(got, file + std::string(1, '\0'));
  }
  reap_started_programs();
  EXPECT_FALSE(std::filesystem::exists(work.file("pwned")));
  EXPECT_FALSE(std::filesystem::exists("pwned"));
}

TEST_F(EditorLinkTest, without_the_plug_in_only_the_users_jumps_start_the_editor_again) {
  ini_settings.exec_program = "hidemaru";
  ini_settings.exec_option = "%1";
  define_work({});
  set_nc_file_path(dir_.write("prog.nc", kFlatSlot));
  ASSERT_EQ(open_nc_in_editor(), 1);
  ASSERT_EQ(started().size(), 1u);
  EXPECT_EQ(editor_link.window_found, 1);
  // A run follows nothing and jumps nowhere: no editor per block.
  handle_run_command(kCmdRealCutting);
  ASSERT_EQ(run_state.run_end_code, 0);
  EXPECT_TRUE(started().empty());
  // A pick: started again at the line, once for that line.
  jump_editor_to_line(4);
  jump_editor_to_line(4);
  const auto again = started();
  ASSERT_EQ(again.size(), 1u);
  EXPECT_EQ(again[0][1], "/j4");
  editor_back_to_first_line();
  jump_editor_in_run(2);
  follow_line_in_editor(3);
  EXPECT_TRUE(started().empty());
  // The close at exit kills nothing; the link is forgotten.
  close_editor_window();
  jump_editor_to_line(9);
  EXPECT_TRUE(started().empty());
}

TEST_F(EditorLinkTest, an_optimising_run_opens_its_outputs_in_their_editors) {
  struct Case {
    int opt_nc, cut_data;
    std::vector<std::vector<std::string>> started;
  };
  const std::string optnc = dir_.path() + "/OPTNC.NC";
  const std::string text = dir_.path() + "/CUTDATA.TXT";
  const std::string binary = dir_.path() + "/CUTDATA.BIN";
  const Case cases[] = {
      {2, 2, {{"ed-prog", optnc}, {"mon-ed", text}}},
      {1, 4, {{"mon-ed", binary}}},
      {2, 1, {{"ed-prog", optnc}}},
      {1, 3, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.opt_nc << " " << c.cut_data);
    define_work({});
    ini_settings.exec_program = "ed-prog";
    ini_settings.exec_mon_editor = "mon-ed";
    ini_settings.opt_nc = c.opt_nc;
    ini_settings.opt_nc_name_mode = 0;
    ini_settings.target_opt_nc_dir = dir_.path();
    ini_settings.cut_data = c.cut_data;
    ini_settings.cut_data_name_mode = 0;
    ini_settings.target_cut_data_dir = dir_.path();
    run(kFlatSlot, kCmdCutAndOptimise);
    ASSERT_EQ(run_state.run_end_code, 0);
    EXPECT_EQ(started(), c.started);
  }
}

TEST_F(EditorLinkTest, the_remote_command_is_known_by_the_editors_name_or_given) {
  struct Case {
    const char* remote;  // EXEC_REMOTE
    const char* program;
    const char* option;
    std::vector<std::string> argv;  // told line 42 of "/nc/a b.nc"; empty: no remote command
  };
  const std::string f = "/nc/a b.nc";
  const std::string keys = "<C-\\><C-N>:42<CR>";
  const Case cases[] = {
      {"", "emacsclient", "-c -n +%2 %1", {"emacsclient", "-n", "+42", f}},
      {"", "/usr/local/bin/emacs", "+%2 %1", {"/usr/local/bin/emacsclient", "-n", "+42", f}},
      {"", "kate", "--line %2 %1", {"kate", "--line", "42", f}},
      {"", "code", "-g %1:%2", {"code", "-r", "-g", f + ":42"}},
      {"", "/usr/bin/codium", "%1", {"/usr/bin/codium", "-r", "-g", f + ":42"}},
      {"", "gedit", "+%2 %1", {"gedit", "+42", f}},
      {"", "gvim", "+%2 %1", {"gvim", "--servername", "GVIM", "--remote-send", keys}},
      {"", "gvim", "--servername KV +%2 %1", {"gvim", "--servername", "KV", "--remote-send", keys}},
      {"", "xterm", "-e vim --servername KV %1", {"vim", "--servername", "KV", "--remote-send", keys}},
      {"", "vim", "+%2 %1", {}},  // a terminal vim without a server name has nobody to tell
      {"", "x-terminal-emulator", "-e nvim --listen /run/k.sock +%2 %1",
       {"nvim", "--server", "/run/k.sock", "--remote-send", keys}},
      {"", "nvim", "+%2 %1", {}},
      {"", "notepad", "%1", {}},
      {"", "mousepad", "%1", {}},
      {"", "hidemaru", "%1", {}},
      {"\"/opt/my ed/ed\" --goto \"%1:%2\"", "gedit", "%1", {"/opt/my ed/ed", "--goto", f + ":42"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.remote) + " | " + c.program + " " + c.option);
    const std::vector<std::string> words = editor_remote_template(c.remote, c.program, c.option);
    EXPECT_EQ(words.empty() ? std::vector<std::string>{} : editor_remote_argument_vector(words, f, 42), c.argv);
  }
}

// The clock times of the starts a test starter saw, beside their argv.
std::vector<int64_t> g_start_times;
std::vector<int> g_start_pids;

class EditorFollowTest : public EditorLinkTest {
 protected:
  void SetUp() override {
    EditorLinkTest::SetUp();
    g_start_times.clear();
    g_start_pids.clear();
    ini_settings.exec_program = "emacsclient";
    ini_settings.exec_option = "-c -n +%2 %1";
    define_work({});
    nc_ = dir_.write("prog.nc", kFlatSlot);
    set_nc_file_path(nc_);
    status_bar.picked_line = 0;
    motion_block.line_number = 0;
  }
  // Moves the virtual clock to `t` in 10 ms steps, the window taking its
  // timers at each.
  static void clock_to(int64_t t) {
    while (ui_now_ms() < t) {
      advance_clock_ms(std::min<int64_t>(10, t - ui_now_ms()));
      dispatch_queued_messages(100);
    }
  }
  std::string nc_;
};

TEST_F(EditorFollowTest, a_run_follows_through_the_remote_command_at_most_once_per_interval) {
  set_editor_starter_for_test([](const std::vector<std::string>& argv, int* pid) {
    g_start_times.push_back(ui_now_ms());
    *pid = 0;
    return start_program(argv, "");
  });
  ASSERT_EQ(open_nc_in_editor(), 1);
  const std::string file = absolute_path(nc_);
  ASSERT_EQ(started(), (std::vector<std::vector<std::string>>{{"emacsclient", "-c", "-n", "+1", file}}));
  ASSERT_EQ(editor_link.window_found, 1);
  EXPECT_EQ(editor_supports_jump(editor_link.kind), 1);
  // A line every 30 ms for 3 s, as a run asks them: the clock moves but no
  // timer is taken (the run holds the window).
  std::vector<std::pair<int64_t, int32_t>> asked;
  for (int64_t t = 0; t <= 3000; t += 30) {
    advance_clock_ms(t - ui_now_ms());
    const int32_t line = static_cast<int32_t>(2 + t / 30);
    follow_line_in_editor(line);
    asked.emplace_back(t, line);
  }
  // The run ends: the line held back is told once the interval has passed.
  clock_to(4000);
  // Expected: nothing in the second after the start, then the latest line
  // asked whenever 200 ms have passed since the last command, and the last
  // line at the first timer after the interval.
  std::vector<std::pair<int64_t, int32_t>> expected;
  int64_t next = 1000;
  for (const auto& [t, line] : asked) {
    if (t >= next) {
      expected.emplace_back(t, line);
      next = t + 200;
    }
  }
  if (expected.back().second != asked.back().second) expected.emplace_back(-1, asked.back().second);
  const auto told = started();
  ASSERT_EQ(told.size(), expected.size());
  ASSERT_EQ(g_start_times.size(), expected.size() + 1);
  for (std::size_t k = 0; k < told.size(); ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(told[k], (std::vector<std::string>{"emacsclient", "-n", "+" + std::to_string(expected[k].second), file}));
    if (expected[k].first >= 0) {
      EXPECT_EQ(g_start_times[k + 1], expected[k].first);
    }
    // Never two commands within the interval.
    if (k > 0) {
      EXPECT_GE(g_start_times[k + 1] - g_start_times[k], kEditorLineIntervalMs);
    }
  }
  // The last line goes out as soon as the interval allows.
  EXPECT_LE(g_start_times.back(), g_start_times[g_start_times.size() - 2] + kEditorLineIntervalMs + 10);
  // The same line asked again by the run is not told again; a pick is.
  clock_to(5000);
  follow_line_in_editor(asked.back().second);
  EXPECT_TRUE(started().empty());
  jump_editor_to_line(asked.back().second);
  EXPECT_EQ(started().size(), 1u);
  // E on the same file: told through the remote command, not started again.
  clock_to(6000);
  status_bar.picked_line = 5;
  ASSERT_EQ(open_nc_in_editor(), 1);
  EXPECT_EQ(started(), (std::vector<std::vector<std::string>>{{"emacsclient", "-n", "+5", file}}));
  // The close at exit forgets the link and a line waiting with it.
  follow_line_in_editor(6);
  close_editor_window();
  clock_to(7000);
  EXPECT_TRUE(started().empty());
}

// The fake editor: writes its arguments, each ended by a zero byte, to a
// file of its own in `calls`; with "-n" first (the remote command) it then
// does what `remote_body` says.
std::string write_fake_editor(const TempDir& bin, const std::string& calls, const std::string& remote_body) {
  return write_script(bin, "emacsclient",
                      "printf '%s\\0' \"$@\" > \"" + calls + "/.$$\"\nmv \"" + calls + "/.$$\" \"" + calls +
                          "/$$\"\nif [ \"$1\" = -n ]; then " + remote_body + "; fi\nexit 0\n");
}

// Every call the fake editor wrote, waiting (real time, bounded) for `count`.
std::vector<std::vector<std::string>> fake_editor_calls(const std::string& calls, std::size_t count) {
  std::vector<std::vector<std::string>> out;
  for (int k = 0; k < 500; ++k) {
    out.clear();
    for (const auto& entry : std::filesystem::directory_iterator(calls)) {
      if (entry.path().filename().string()[0] == '.') continue;
      std::string text;
      if (!read_whole_file(entry.path().string(), text)) continue;
      std::vector<std::string> argv;
      std::size_t start = 0;
      for (std::size_t end; (end = text.find('\0', start)) != std::string::npos; start = end + 1)
        argv.push_back(text.substr(start, end - start));
      out.push_back(argv);
    }
    if (out.size() >= count) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::sort(out.begin(), out.end());
  return out;
}

// Waits (real time, bounded) until the child has ended, leaving its exit
// for the link to collect.
void wait_until_ended(int pid) {
  for (int k = 0; k < 500; ++k) {
    siginfo_t info{};
    if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid == pid) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

int spawn_and_note(const std::vector<std::string>& argv, int* pid) {
  const int rc = spawn_program(argv, "", pid) == kShellStarted ? 1 : 0;
  g_start_pids.push_back(*pid);
  return rc;
}

TEST_F(EditorFollowTest, a_real_run_tells_the_started_editor_its_last_line_and_never_starts_it_again) {
  TempDir bin, calls;
  const ScopedPath path(bin.path() + ":/usr/bin:/bin");
  write_fake_editor(bin, calls.path(), "exit 0");
  set_editor_starter_for_test(&spawn_and_note);
  status_bar.picked_line = 3;
  ASSERT_EQ(open_nc_in_editor(), 1);
  handle_run_command(kCmdRealCutting);
  ASSERT_EQ(run_state.run_end_code, 0);
  // The run's own lines, counted here: the main file's lines up to M30.
  std::istringstream text(kFlatSlot);
  int32_t last_line = 0;
  for (std::string l; std::getline(text, l);) {
    ++last_line;
    if (l == "M30") break;
  }
  clock_to(2000);
  const std::string file = absolute_path(nc_);
  const auto got = fake_editor_calls(calls.path(), 2);
  // The start at the picked line, then one remote command with the run's
  // last line: the virtual clock stood still during the run.
  EXPECT_EQ(got, (std::vector<std::vector<std::string>>{{"-c", "-n", "+3", file},
                                                         {"-n", "+" + std::to_string(last_line), file}}));
  ASSERT_EQ(g_start_pids.size(), 2u);
  EXPECT_EQ(editor_link.told_line, last_line);
  // The abort's return to line 1, and a pick: one command each.
  wait_until_ended(g_start_pids[1]);
  editor_back_to_first_line();
  clock_to(3000);
  ASSERT_EQ(g_start_pids.size(), 3u);
  wait_until_ended(g_start_pids[2]);
  jump_editor_to_line(4);
  clock_to(4000);
  std::vector<std::vector<std::string>> expected{{"-c", "-n", "+3", file},
                                                 {"-n", "+" + std::to_string(last_line), file},
                                                 {"-n", "+1", file},
                                                 {"-n", "+4", file}};
  std::sort(expected.begin(), expected.end());  // the calls come back sorted
  EXPECT_EQ(fake_editor_calls(calls.path(), 4), expected);
  EXPECT_EQ(g_start_pids.size(), 4u);
  EXPECT_EQ(editor_link.window_found, 1);
  for (int pid : g_start_pids) wait_until_ended(pid);
  reap_started_programs();
}

TEST_F(EditorFollowTest, a_remote_command_that_hangs_holds_lines_back_and_is_killed) {
  TempDir bin, calls;
  const ScopedPath path(bin.path() + ":/usr/bin:/bin");
  write_fake_editor(bin, calls.path(), "sleep 30");
  set_editor_starter_for_test(&spawn_and_note);
  ASSERT_EQ(open_nc_in_editor(), 1);
  clock_to(1000);
  follow_line_in_editor(2);
  ASSERT_EQ(g_start_pids.size(), 2u);
  ASSERT_EQ(fake_editor_calls(calls.path(), 2).size(), 2u);
  const int hung = g_start_pids[1];
  // Lines keep coming while it hangs: none is started beside it, and the
  // calls return at once.
  const auto began = std::chrono::steady_clock::now();
  for (int32_t line = 3; line < 60; ++line) {
    advance_clock_ms(50);
    follow_line_in_editor(line);
  }
  EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(2));
  EXPECT_EQ(g_start_pids.size(), 2u);
  EXPECT_EQ(started_program_state(hung), 1);
  // Past the bound it is killed and the editor no longer followed.
  clock_to(1000 + kEditorRemoteTimeoutMs + 100);
  follow_line_in_editor(61);
  EXPECT_EQ(editor_link.window_found, 0);
  EXPECT_EQ(g_start_pids.size(), 2u);
  int code = 0, state = 1;
  for (int k = 0; k < 500 && (state = started_program_state(hung, &code)) == 1; ++k)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(state, 0);
  EXPECT_EQ(code, 128 + SIGKILL);
  EXPECT_NE(read_file(cwd_.file("korvan.log")).find("did not end within 3000 ms and was ended"), std::string::npos);
}

TEST_F(EditorFollowTest, a_remote_command_that_may_be_the_editor_itself_is_never_killed) {
  TempDir bin, calls;
  const ScopedPath path(bin.path() + ":/usr/bin:/bin");
  // gedit told a line when none runs becomes the editor and stays.
  write_script(bin, "gedit", "printf '%s\\0' \"$@\" > \"" + calls.path() + "/$$\"\nexec sleep 30\n");
  ini_settings.exec_program = "gedit";
  ini_settings.exec_option = "%1";
  set_editor_starter_for_test(&spawn_and_note);
  ASSERT_EQ(open_nc_in_editor(), 1);
  clock_to(1000);
  follow_line_in_editor(2);
  ASSERT_EQ(g_start_pids.size(), 2u);
  clock_to(1000 + kEditorRemoteTimeoutMs + 100);
  follow_line_in_editor(3);
  EXPECT_EQ(editor_link.window_found, 0);
  EXPECT_EQ(g_start_pids.size(), 2u);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  for (const int pid : g_start_pids) {
    EXPECT_EQ(started_program_state(pid), 1) << pid;  // still running: left alone
    ::kill(pid, SIGKILL);
    wait_until_ended(pid);
  }
  reap_started_programs();
  EXPECT_NE(read_file(cwd_.file("korvan.log")).find("did not end within 3000 ms: the editor"), std::string::npos);
}

TEST_F(EditorFollowTest, a_remote_command_that_fails_ends_the_link_and_E_starts_the_editor_again) {
  TempDir bin, calls;
  const ScopedPath path(bin.path() + ":/usr/bin:/bin");
  write_fake_editor(bin, calls.path(), "exit 1");
  set_editor_starter_for_test(&spawn_and_note);
  ASSERT_EQ(open_nc_in_editor(), 1);
  clock_to(1000);
  jump_editor_to_line(4);
  ASSERT_EQ(g_start_pids.size(), 2u);
  wait_until_ended(g_start_pids[1]);
  clock_to(1300);
  follow_line_in_editor(5);
  EXPECT_EQ(editor_link.window_found, 0);
  EXPECT_EQ(g_start_pids.size(), 2u);
  EXPECT_NE(read_file(cwd_.file("korvan.log")).find("ended with exit code 1"), std::string::npos);
  // E: the editor is started again on the file.
  status_bar.picked_line = 7;
  ASSERT_EQ(open_nc_in_editor(), 1);
  const std::string file = absolute_path(nc_);
  EXPECT_EQ(fake_editor_calls(calls.path(), 3), (std::vector<std::vector<std::string>>{
                                                    {"-c", "-n", "+1", file}, {"-c", "-n", "+7", file}, {"-n", "+4", file}}));
  for (int pid : g_start_pids) wait_until_ended(pid);
  reap_started_programs();
}

TEST_F(EditorLinkTest, the_editor_plug_in_finds_jumps_follows_and_exits) {
  struct Case {
    const char* library;
    const char* pick;      // the call of a pick at line 4
    const char* first;     // the call of line 1 during a run
    const char* exit;      // the call of CLOSE END
  };
  for (const Case c : {Case{"kveditor.so", "JUMP2 ", "TOP", "EXIT\n"}, Case{"kveditor_lines.so", "JUMP 4", "DOWN 1", ""}}) {
    SCOPED_TRACE(c.library);
    // A folder per library: a loaded file is never overwritten.
    const std::string folder = plugins_.path() + "/" + c.library + ".d";
    assemble(folder, {{"kveditor.so", c.library}});
    load_plugins_from(folder);
    ASSERT_NE(plugin_table.singles[kPluginEditor].handle, nullptr);
    plugin_calls();
    // The plug-in names the editor and its template.
    sample_function<void (*)(const char*, const char*)>(plugin_table.singles[kPluginEditor].handle,
                                                        "kvsample_editor_texts")("gedit", "+%2 %1");
    define_work({});
    const std::string nc = dir_.write("prog.nc", kFlatSlot);
    set_nc_file_path(nc);
    status_bar.picked_line = 0;
    motion_block.line_number = 0;
    ASSERT_EQ(open_nc_in_editor(), 1);
    EXPECT_EQ(started(), (std::vector<std::vector<std::string>>{{"gedit", "+1", absolute_path(nc)}}));
    EXPECT_EQ(plugin_calls(), "EXECPROGRAM notepad\nEXECOPTION %1\nFINDWINDOW " + absolute_path(nc) + "\n");
    EXPECT_EQ(editor_link.kind, kEditorPlugin);
    EXPECT_EQ(editor_link.window_found, 1);
    jump_editor_to_line(4);
    EXPECT_EQ(plugin_calls().rfind(c.pick, 0), 0u);
    // A run follows each main-program line through the plug-in, nothing
    // through a start.
    handle_run_command(kCmdRealCutting);
    ASSERT_EQ(run_state.run_end_code, 0);
    EXPECT_TRUE(started().empty());
    std::istringstream lines(plugin_calls());
    std::vector<std::string> follows;
    for (std::string l; std::getline(lines, l);) follows.push_back(l);
    ASSERT_GE(follows.size(), 7u);
    EXPECT_EQ(follows[0], c.first);
    for (std::size_t k = 1; k < follows.size(); ++k) EXPECT_EQ(follows[k].rfind("DOWN", 0), 0u) << follows[k];
    close_editor_window();
    EXPECT_EQ(plugin_calls(), c.exit);
    EXPECT_EQ(editor_link.window_found, 0);
    unload_plugins();
    reset_ui_state();
  }
}

}  // namespace
