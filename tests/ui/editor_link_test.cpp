// The external editor: the argument vectors the headless backend records
// for each editor and template, a real start of a script that stands for
// the editor, and the sample editor plug-in's calls at open, pick, run and
// exit.
#include "ui/editor_link.h"

#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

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
    // The value is copied into old_ before setenv runs, because the pointer getenv returns need
    // not stay valid once the environment changes.
    const char* was = std::getenv("PATH");
    had_ = was != nullptr;
    if (had_) old_ = was;
    ::setenv("PATH", folder.c_str(), 1);
  }
  ~ScopedPath() {
    // A PATH that was not set goes back to unset, not to an empty string, so later tests see the
    // environment as it was.
    if (had_) ::setenv("PATH", old_.c_str(), 1);
    else ::unsetenv("PATH");
  }

 private:
  bool had_ = false;
  std::string old_;
};

// The body needs its own closing newline; only the shebang line is added here. The mode becomes
// owner read, write and execute, without which the script could not be started by its path.
std::string write_script(const TempDir& dir, const std::string& name, const std::string& body) {
  const std::string path = dir.write(name, "#!/bin/sh\n" + body);
  std::filesystem::permissions(path, std::filesystem::perms::owner_all);
  return path;
}

// Fixture for the tests below. started() and plugin_calls() both hand out what was recorded since
// they were last asked, so a test also calls them to throw away records before the step it checks.
class EditorLinkTest : public PluginTest {
 protected:
  void SetUp() override {
    PluginTest::SetUp();
    // Cleared after the base set-up, so a start recorded earlier cannot count in this test.
    headless_ui().started.clear();
  }
  void TearDown() override {
    // Some tests put in a starter that launches real programs; it must not outlast the test that
    // set it.
    set_editor_starter_for_test(nullptr);
    PluginTest::TearDown();
  }
  // Copies the argument vectors and then empties the backend's list. A second call right after the
  // first gives an empty vector.
  std::vector<std::vector<std::string>> started() {
    std::vector<std::vector<std::string>> out;
    for (const StartedProgram& p : headless_ui().started) out.push_back(p.argv);
    headless_ui().started.clear();
    return out;
  }
  // The sample plug-in's calls since the last look.
  static std::string plugin_calls() {
    // The handle is looked up at each call because the tests load and unload plug-ins. The text is
    // copied into the returned string, so it does not depend on the library staying loaded.
    void* h = plugin_table.singles[kPluginEditor].handle;
    if (h == nullptr) return "(not loaded)";
    return sample_function<const char* (*)()>(h, "kvsample_editor_calls")();
  }
};

TEST_F(EditorLinkTest, each_editor_and_template_gives_its_argument_vector) {
  TempDir bin;
  write_script(bin, "notepad", "exit 0\n");
  // Declared after bin, so PATH is put back before the folder object is destroyed.
  const ScopedPath path(bin.path());
  // A relative name that starts with a dash is expected with this folder in front, so the editor
  // cannot take "-x.nc" for an option.
  const std::string cwd = current_directory();
  struct Case {
    const char* program;
    const char* option;
    const char* nc;
    // The line sent is the pick without its sign, so -120 gives 120. A pick of 0 falls back to
    // line_read, and with both 0 the line is 1, as in "+1" for vim. INT32_MIN has no positive
    // counterpart in 32 bits and also falls back, here to 6.
    int32_t pick;
    int32_t line_read;
    std::vector<std::string> argv;
  };
  // The option is split into words before the path goes in, so a blank in the path never splits an
  // argument: --goto "%1:%2" with /nc/a b.nc and pick 9 gives two arguments, --goto and /nc/a
  // b.nc:9. The first rows show that an editor is recognised whatever the case of its name, with
  // or without a folder or ".exe".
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
    // Comes before the assignments, so no pick, line or link of the row before reaches this one.
    reset_ui_state();
    ini_settings.exec_program = c.program;
    ini_settings.exec_option = c.option;
    nc_reader.path = c.nc;
    status_bar.picked_line = c.pick;
    motion_block.line_number = c.line_read;
    EXPECT_EQ(open_nc_in_editor(), 1);
    // The whole list is compared, so a second start would fail as well as a wrong argument.
    EXPECT_EQ(started(), std::vector<std::vector<std::string>>{c.argv});
  }
  // notepad has no line control: a pick and a resume send nothing.
  reset_ui_state();
  ini_settings.exec_program = "notepad";
  ini_settings.exec_option = "%1";
  nc_reader.path = "/nc/a.nc";
  ASSERT_EQ(open_nc_in_editor(), 1);
  // Throws away the start made by the opening; the check below then covers the jump and the follow
  // alone.
  started();
  jump_editor_to_line(12);
  follow_line_in_editor(13);
  EXPECT_TRUE(started().empty());
  EXPECT_EQ(editor_link.window_found, 0);
  EXPECT_EQ(editor_supports_jump(editor_link.kind), 0);
}

TEST_F(EditorLinkTest, a_missing_notepad_opens_with_the_desktop_and_a_missing_editor_is_said) {
  TempDir bin;
  // The folder is empty, so no notepad can be found through PATH.
  const ScopedPath path(bin.path());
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
  set_editor_starter_for_test([](const std::vector<std::string>& argv) {
    // The recording backend accepted names such as hidemaru in the test above although PATH held
    // only notepad. A refusal therefore needs a real spawn, whose result is turned into 1 or 0.
    return spawn_program(argv, "") == kShellStarted ? 1 : 0;
  });
  EXPECT_EQ(launch_editor_for_file("/no/such/editor", "/t/a.ttl"), 0);
  // An ASSERT, because the next lines read element 0.
  ASSERT_EQ(headless_ui().shown.size(), 1u);
  EXPECT_NE(headless_ui().shown[0].text.find("/no/such/editor"), std::string::npos) << headless_ui().shown[0].text;
  EXPECT_NE(headless_ui().shown[0].text.find("no such program"), std::string::npos);
  EXPECT_NE(read_file(cwd_.file("korvan.log")).find("the editor /no/such/editor cannot be started"), std::string::npos);
  command_line_options.batch = 1;
  EXPECT_EQ(launch_editor_for_file("/no/such/editor", "/t/a.ttl"), 0);
  // Still the one box from before: in batch mode the failure returns 0 without showing another.
  EXPECT_EQ(headless_ui().shown.size(), 1u);
  command_line_options.batch = 0;
}

TEST_F(EditorLinkTest, a_real_start_hands_every_path_over_as_one_argument) {
  TempDir work;
  // The script writes to args.bin.tmp and then renames it to this name, so once the file exists it
  // is complete and the wait below cannot read half of it.
  const std::string out = work.file("args.bin");
  // The editor: writes each argument followed by a zero byte.
  const std::string editor = write_script(work, "editor.sh", "printf '%s\\0' \"$@\" > \"" + out + ".tmp\"\nmv \"" +
                                                                 out + ".tmp\" \"" + out + "\"\n");
  set_editor_starter_for_test([](const std::vector<std::string>& argv) {
    return spawn_program(argv, "") == kShellStarted ? 1 : 0;
  });
  // Blanks, quotes and shell characters. If a shell read one of these names, it would split the
  // path or run touch and leave a file called pwned.
  const std::string names[] = {"my part.nc", "it's \"quoted\".nc", "a;touch pwned;.nc", "$(touch pwned).nc",
                               "`touch pwned`.nc", "-x.nc"};
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    // Without this the wait below would accept the result of the name before.
    std::filesystem::remove(out);
    const std::string file = work.write(name, "%\nM30\n%\n");
    ASSERT_EQ(launch_editor_for_file(editor, file), 1);
    std::string got;
    // The start does not wait for the script to end, so the result is polled for, up to 500 times
    // 10 ms, about five seconds.
    for (int k = 0; k < 500 && !read_whole_file(out, got); ++k) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Built with a count, because the literal "\0" converted to a string would be empty. One path
    // and one zero byte mean exactly one argument arrived.
    EXPECT_EQ(got, file + std::string(1, '\0'));
  }
  reap_started_programs();
  // Looked for in the folder of the files and, on the next line, in the test's current folder,
  // since touch would write to whichever one the script ran in.
  EXPECT_FALSE(std::filesystem::exists(work.file("pwned")));
  EXPECT_FALSE(std::filesystem::exists("pwned"));
}

TEST_F(EditorLinkTest, without_the_plug_in_only_the_users_jumps_start_the_editor_again) {
  ini_settings.exec_program = "hidemaru";
  ini_settings.exec_option = "%1";
  define_work({});
  set_nc_file_path(dir_.write("prog.nc", kFlatSlot));
  ASSERT_EQ(open_nc_in_editor(), 1);
  // The call to started() also empties the list, so the checks after the run see new starts only.
  ASSERT_EQ(started().size(), 1u);
  EXPECT_EQ(editor_link.window_found, 1);
  // A run follows nothing and jumps nowhere: no editor per block.
  handle_run_command(kCmdRealCutting);
  // The run must have ended normally; otherwise an empty list would prove nothing.
  ASSERT_EQ(run_state.run_end_code, 0);
  EXPECT_TRUE(started().empty());
  // A pick: started again at the line, once for that line.
  jump_editor_to_line(4);
  jump_editor_to_line(4);
  const auto again = started();
  ASSERT_EQ(again.size(), 1u);
  // Element 0 is the program, element 1 the line argument and element 2 the path.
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
    // In the rows below opt_nc 2 opens the optimised program and 1 does not; cut_data 2 opens the
    // text file, 4 the binary one, and 1 and 3 open nothing.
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
    // Order counts: the optimised program in exec_program comes first, then the cut data in
    // exec_mon_editor.
    EXPECT_EQ(started(), c.started);
  }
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
    // Drops whatever the plug-in recorded while loading.
    plugin_calls();
    // The plug-in names the editor and its template.
    sample_function<void (*)(const char*, const char*)>(plugin_table.singles[kPluginEditor].handle,
                                                        "kvsample_editor_texts")("gedit", "+%2 %1");
    define_work({});
    const std::string nc = dir_.write("prog.nc", kFlatSlot);
    set_nc_file_path(nc);
    // With pick and line read both 0, "%2" becomes 1, which gives the "+1" expected below.
    status_bar.picked_line = 0;
    motion_block.line_number = 0;
    ASSERT_EQ(open_nc_in_editor(), 1);
    EXPECT_EQ(started(), (std::vector<std::vector<std::string>>{{"gedit", "+1", absolute_path(nc)}}));
    // The plug-in is handed notepad and "%1", yet the recorded start uses the gedit and "+%2 %1"
    // it answered with.
    EXPECT_EQ(plugin_calls(), "EXECPROGRAM notepad\nEXECOPTION %1\nFINDWINDOW " + absolute_path(nc) + "\n");
    EXPECT_EQ(editor_link.kind, kEditorPlugin);
    EXPECT_EQ(editor_link.window_found, 1);
    jump_editor_to_line(4);
    // rfind with position 0 tests the beginning only, so whatever follows "JUMP2 " is left open.
    EXPECT_EQ(plugin_calls().rfind(c.pick, 0), 0u);
    // A run follows each main-program line through the plug-in, nothing
    // through a start.
    handle_run_command(kCmdRealCutting);
    ASSERT_EQ(run_state.run_end_code, 0);
    EXPECT_TRUE(started().empty());
    // plugin_calls() empties the record, so it is read once here and then split into lines.
    std::istringstream lines(plugin_calls());
    std::vector<std::string> follows;
    for (std::string l; std::getline(lines, l);) follows.push_back(l);
    // Must hold before follows[0] is read.
    ASSERT_GE(follows.size(), 7u);
    EXPECT_EQ(follows[0], c.first);
    for (std::size_t k = 1; k < follows.size(); ++k) EXPECT_EQ(follows[k].rfind("DOWN", 0), 0u) << follows[k];
    close_editor_window();
    EXPECT_EQ(plugin_calls(), c.exit);
    EXPECT_EQ(editor_link.window_found, 0);
    // Unloaded before the next round loads the other library, and the state is reset so that no
    // link or setting carries over.
    unload_plugins();
    reset_ui_state();
  }
}

}  // namespace
