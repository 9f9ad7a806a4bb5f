// The menu commands through the headless backend: every id of the table to
// the effect it must have, the plug-in commands without their plug-in
// changing nothing, the check marks of every
// option group, choosing the NC program with the work from its extents, and
// the commands a run refuses.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "support/switched_off_hook.h"
#include "core/ini_settings.h"
#include "core/messages.h"
#include "core/services.h"
#include "core/state.h"
#include "platform/files.h"
#include "cutting/state.h"
#include "nc/state.h"
#include "platform/ui.h"
#include "support/test_support.h"
#include "ui/window/command_panel.h"
#include "ui/window/main_window.h"
#include "ui/commands/menu_commands.h"
#include "ui/window/menus.h"
#include "ui/plugins/plugin_host.h"
#include "ui/window/progress.h"
#include "ui/run_fixture.h"
#include "run/run_loop.h"
#include "run/run_stops.h"
#include "ui/state.h"
#include "ui/dialogs/work_dialogs.h"
#include "view/state.h"
#include "work/basis_model.h"
#include "work/dmf_file.h"
#include "work/state.h"

namespace {

using namespace run_fixture;

// What the dialogs and the other seams the test answers were asked.
struct Calls {
  std::vector<int> hooks;           // ids of every command or dialog stand-in called
  int model_names_cleared = 0;
};
Calls* calls = nullptr;

// The dialogs answer OK, the writers write, the windows show, the Basis
// Model is there.
int act_for_parts(const TestDialogCall& call) {
  // This seam returns before the push below, so preparing the difference pick leaves no entry in
  // hooks. Any other call is recorded first and then answered OK.
  const std::string part = call.part;
  if (part == "prepare_difference_pick") return 1;
  // A command or a dialog.
  calls->hooks.push_back(call.id);
  return kIdOk;
}

// The work's edit and model dialogs answer OK as they open.
void set_every_hook() { set_work_dialog_answer_for_test(&act_for_parts); }

// The labels the commands drew into the command panel's fields, in order.
std::vector<std::string> field_labels() {
  // Walks the panel's log in drawing order and keeps the texts whose rectangle equals one of the
  // five fields. A text drawn twice is listed twice, so comparing with a list of one also proves
  // that the field was drawn just once. The fields need distinct rectangles, because the inner
  // loop does not stop at the first match.
  const CommandPanel& p = command_panel;
  const SurfaceRect fields[] = {p.control_heading, p.d_code, p.h_code, p.workpiece, p.work_value[0]};
  std::vector<std::string> labels;
  for (const PanelDraw& d : p.log)
    for (const SurfaceRect& r : fields)
      if (d.rect == r) labels.push_back(d.text);
  return labels;
}

// The plug-in host's counts before a row: its items asked, its NC-comment reads.
int64_t items_before = 0;
// Both counts are taken anew before each row, since the plug-in host's own counts keep growing
// over the whole table.
int64_t nccom_reads_before = 0;

// The backend is given the address of this image, so it lives at file scope and stays valid after
// the test that set it has ended.
Surface panel_image;

class MenuCommands : public RunLoop {
 protected:
  // The base is set up first and the window after it. The calls pointer is set before the hook
  // that goes through it is installed.
  void SetUp() override {
    RunLoop::SetUp();
    calls_ = Calls{};
    calls = &calls_;
    ini_settings.target_log_dir = log_dir_.path();
    set_log_time_source(&fixed_log_time);
    create_main_window_state();
    // The same size as the images that tests fill by hand, so that rectangles from the window's
    // layout fall inside them.
    resize_main_window(640, 480);
    work_command_hooks.clear_loaded_model_name = [] { ++calls->model_names_cleared; };
  }
  // The seams are globals that outlive the fixture, so each is put back before the base is torn
  // down. The model-name hook gets an empty body before calls becomes null, as the old one would
  // go through that pointer.
  void TearDown() override {
    set_log_time_source(nullptr);
    set_work_dialog_answer_for_test(nullptr);
    work_command_hooks.clear_loaded_model_name = [] {};
    calls = nullptr;
    RunLoop::TearDown();
  }
  // Sets the path and enables the NC menus directly instead of going through the chooser, so it
  // uses up no scripted file answer and asks no question about the work.
  void choose_program(const std::string& text = kFlatSlot) {
    set_nc_file_path(dir_.write("prog.nc", text));
    enable_nc_menus(main_window.menu);
  }
  std::string log() const { return read_file(log_dir_.file("korvan.log")); }
  TempDir log_dir_;
  Calls calls_;
};

// What one command must do.
struct Row {
  // One row of the table that every_command_id_has_its_effect walks. Its steps are plain function
  // pointers, so their lambdas can capture nothing and share data through the globals of this
  // namespace.
  int id;
  void (*prepare)();  // nullptr: nothing
  void (*check)();    // EXPECTs on what changed
};

// Copied after prepare has run, so a check compares with the prepared settings. What prepare
// itself changed does not count as an effect of the command.
IniSettings before;  // the settings as each row found them

// A run brings the window to the front once.
void expect_run() { EXPECT_EQ(headless_ui().activations, 1); }

// Where Save Image writes in the table of commands: a name of this process.
const std::string& saved_image_path() {
  // The process id keeps test processes running side by side from writing to the same file. Being
  // static, the path is the same in the prepare step that scripts it and in the check that reads
  // it back.
  static const std::string path =
      (std::filesystem::temp_directory_path() / ("korvan-view-" + std::to_string(::getpid()) + ".png")).string();
  return path;
}

// The folder of the reports of this process.
const std::string& report_folder() {
  // The initialiser also creates the folder, once, so whoever asks for the path first gets a
  // folder that can be written to.
  static const std::string path = [] {
    const auto folder = std::filesystem::temp_directory_path() / ("korvan-reports-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    return folder.string();
  }();
  return path;
}

// Where row 32793 writes the program of the traced strokes. Its check reads the file and removes
// it again.
const std::string& saved_program_path() {
  static const std::string path =
      (std::filesystem::temp_directory_path() / ("korvan-strokes-" + std::to_string(::getpid()) + ".nc")).string();
  return path;
}

// A help index of this process, there to be opened.
const std::string& help_index_of_test() {
  // The file is really written, so that the help command has something to find. The stream is a
  // temporary that closes at the end of its statement, so the content is on disk before the path
  // is returned.
  static const std::string path = [] {
    const auto folder = std::filesystem::temp_directory_path() / ("korvan-help-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder / "HELP");
    const std::string file = (folder / "HELP" / "index.htm").string();
    std::ofstream(file) << "<html></html>\n";
    return file;
  }();
  return path;
}

// A Basis Model file of the work as it stands, named as the INI names it.
const std::string& basis_model_path() {
  // Written from the current work by the function below and removed again in the check of row 254.
  static const std::string path =
      (std::filesystem::temp_directory_path() / ("korvan-basis-" + std::to_string(::getpid()) + ".dmf")).string();
  return path;
}
void name_basis_model_of_the_work() {
  // Needs a work to save, which the table's loop provides. A failed save returns from this
  // function only and leaves both settings as they were; the row itself goes on.
  ASSERT_EQ(save_dmf_work(basis_model_path()), kDmfWriteOk);
  ini_settings.basis_model_name = ini_settings.basis_model_path = basis_model_path();
}
// A work dialog answered OK as it opened; the pitch dialog with a pitch typed.
void script_ok(const char* name) { headless_ui().scripted_dialogs.push_back({name, kIdOk, {}}); }
// The pitch is typed as text under the number of its edit control, so the command has to parse it
// just as it would a user's input.
void script_pitch(const char* pitch) {
  headless_ui().scripted_dialogs.push_back({kPitchDialogName, kIdOk, {{std::to_string(kPitchUser), pitch}}});
}

// Queues one answer for the next file chooser. A test that opens the chooser twice has to queue
// two, and an answer left over shows up in describe_unused_ui_scripts.
void script_file(const std::string& path) { headless_ui().scripted_files.push_back(FileChooserAnswer{true, path, 1}); }

// The expected value is exactly 0 or 1: from 0 the switch goes to 1, and from anything else to 0.
void expect_flipped(int32_t now, int32_t was) { EXPECT_EQ(now, was ? 0 : 1); }

template <int Id>
void expect_hook_of() {
  EXPECT_EQ(calls->hooks, std::vector<int>{Id});
}

// The work edits: their dialog asked (and answered OK), the undo snapshot
// stored or not.
int64_t saves_before = 0;
// Serves as the prepare step of the work edits. The snapshot's count grows from row to row, so
// only its change across one command tells anything.
void take_saves() { saves_before = undo_snapshot.saves; }
// The work dialogs report the id 0 to act_for_parts, so a list holding a single 0 means that one
// dialog was asked and no more.
void expect_dialog_and_snapshot() {
  EXPECT_EQ(calls->hooks, std::vector<int>{0});
  EXPECT_GT(undo_snapshot.saves, saves_before);
}
// The counterpart for edits that must leave the undo snapshot alone: the dialog is asked in the
// same way, but the count of saves may not move.
void expect_dialog_without_snapshot() {
  EXPECT_EQ(calls->hooks, std::vector<int>{0});
  EXPECT_EQ(undo_snapshot.saves, saves_before);
}
// A settings dialog answered by Cancel: it opened once and left nothing.
void cancel_dialog(const char* name) { headless_ui().scripted_dialogs.push_back({name, kIdCancel, {}, {}}); }
// Looks at three places. The backend saw one dialog end with Cancel, the work dialogs' seam was
// not asked, and the settings equal the copy taken before the command. The first is an ASSERT
// because the next line indexes the list.
void expect_cancelled_dialog() {
  ASSERT_EQ(headless_ui().dialogs.size(), 1u);
  EXPECT_EQ(headless_ui().dialogs[0].result, kIdCancel);
  EXPECT_TRUE(calls->hooks.empty());
  EXPECT_TRUE(ini_settings == before);
}

// The expected value is a template argument so that each instance is a plain function without
// parameters, which is what Row::check can hold. The checks for the mouse mode, plug-in items,
// save level and data level below are built the same way.
template <int Mode>
void expect_stop_mode() {
  EXPECT_EQ(run_state.stop_mode, Mode);
}

template <int Mode>
void expect_mouse_mode() {
  EXPECT_EQ(mouse_interaction.mouse_mode, Mode);
}

// No plug-in is loaded in these tests, so what can be seen is that the host was asked once more
// than before the row, and for this very id.
template <int Id>
void expect_plugin() {
  EXPECT_EQ(plugin_table.items_asked, items_before + 1);
  EXPECT_EQ(plugin_table.last_item, Id);
}

template <int Level>
void expect_save_level() {
  EXPECT_EQ(ini_settings.save_level, Level);
}

// The two settings move together: the four rows that use this check cover (1,1), (1,0), (0,1) and
// (0,0).
template <int Undo, int Tags>
void expect_data_level() {
  EXPECT_EQ(ini_settings.keep_undo, Undo);
  EXPECT_EQ(ini_settings.keep_line_tags, Tags);
}

// Rows that choose a data level call this first, because the level is fixed while a work exists.
// Rows that define a work call it so that a work found afterwards must be the command's doing.
void no_work() { reset_work_grid(); }
// A default answer stands for Cancel. The command ends at the chooser, which is enough to see
// which kind of file it asked for.
void cancel_chooser() { headless_ui().scripted_files.push_back(FileChooserAnswer{}); }

// Goes by the kind the last chooser was opened with and does not look at the table's content. The
// ASSERT keeps back() from being called on an empty list.
template <int Kind>
void expect_table_read() {
  ASSERT_FALSE(headless_ui().file_choosers.empty());
  EXPECT_EQ(headless_ui().file_choosers.back().request.kind, Kind);
}

// The order of the rows matters, because settings carry over from one to the next. The first row
// of an option group often sets another choice beforehand: 32837 starts from interference 2 so
// that the expected 0 is a real change, and the rows after it each move on from the value before.
// A new row needs an id of the command table and must leave the state usable for those that
// follow.
const std::vector<Row>& rows() {
  static const std::vector<Row> table = {
      // NC program: the chooser opens (Cancel ends the command).
      {32771, [] { headless_ui().scripted_files.push_back(FileChooserAnswer{}); },
       [] { EXPECT_EQ(headless_ui().file_choosers.size(), 1u); }},
      {32772, [] { headless_ui().scripted_files.push_back(FileChooserAnswer{}); },
       [] { EXPECT_EQ(headless_ui().file_choosers.size(), 1u); }},
      {32773, [] { ini_settings.target_verify_dir = report_folder(); },
       [] {
         // Without a template, the fixed report, opened with the desktop.
         const std::string report = report_folder() + "/verify.txt";
         std::string text;
         // A missing file ends the check here. rfind with the start position 0 can match only at
         // the very beginning, so the next line tests how the report starts.
         ASSERT_TRUE(read_whole_file(report, text));
         EXPECT_EQ(text.rfind("<<< \"", 0), 0u) << text;
         EXPECT_EQ(headless_ui().opened, std::vector<std::string>{report});
         std::filesystem::remove(report);
         // Cleared again so that the folder does not reach the later rows through the settings.
         ini_settings.target_verify_dir.clear();
       }},
      {32813, [] { ini_settings.exec_program = "ed-prog"; },
       [] {
         // The editor on the chosen program, by its absolute path.
         ASSERT_EQ(headless_ui().started.size(), 1u);
         EXPECT_EQ(headless_ui().started[0].argv,
                   (std::vector<std::string>{"ed-prog", absolute_path(nc_reader.path)}));
         // Emptied before the loop's describe_unexpected_ui looks at the backend, as the started
         // program has been accounted for here.
         headless_ui().started.clear();
         ini_settings.exec_program = "notepad";
       }},
      // Work.
      {32784, cancel_chooser, expect_table_read<2>},
      {32850, cancel_chooser, expect_table_read<2>},
      {32785, cancel_chooser, expect_table_read<2>},
      {32787,
       [] {
         // The loop has just defined a work, so it is dropped first; otherwise the check would
         // hold without the command doing anything. The corners below describe a block of 50 by 40
         // by 10 whose top is at 0.
         no_work();
         work_definition.min_corner = Vec3{0, 0, -10};
         work_definition.max_corner = Vec3{50, 40, 0};
         script_ok(kTwoPointDialogName);
       },
       [] { EXPECT_NE(work_grid.work_state, kWorkNone); }},
      {32901,
       [] {
         // Here too the loop's work must go first, or the check would see that one.
         no_work();
         script_ok(kOriginDialogName);
       },
       [] { EXPECT_NE(work_grid.work_state, kWorkNone); }},
      {32786, cancel_chooser, [] { EXPECT_EQ(headless_ui().file_choosers.size(), 1u); }},
      {32895, cancel_chooser, expect_table_read<2>},
      {32826, take_saves, expect_dialog_and_snapshot},
      {32827, take_saves, expect_dialog_and_snapshot},
      {32788, take_saves, expect_dialog_and_snapshot},
      {32817, take_saves, expect_dialog_and_snapshot},
      // Refused by a count of 1, so that the later rows keep the pitch.
      {32896, [] { take_saves(); ini_settings.thin_count = 1; }, expect_dialog_and_snapshot},
      {32789, nullptr, [] { EXPECT_EQ(work_grid.mark_state, kMarkWholeSurface); }},
      {32790, nullptr, [] { EXPECT_EQ(work_grid.mark_state, kMarkNone); }},
      {32820, take_saves, expect_dialog_without_snapshot},
      {32822, take_saves, expect_dialog_without_snapshot},
      {32894, nullptr, [] { EXPECT_EQ(calls->hooks, std::vector<int>{0}); }},  // its dialog asked
      {32851, cancel_chooser, expect_table_read<5>},
      {32893, nullptr, [] { EXPECT_EQ(calls->hooks, std::vector<int>{0}); }},  // its dialog asked
      {32815, [] { headless_ui().scripted_prints.push_back(kPrintDone); },
       [] {
         // printed must hold an entry before its first one is read. The rectangle compared is the
         // view, not the whole window.
         ASSERT_EQ(headless_ui().printed.size(), 1u);
         EXPECT_EQ(headless_ui().printed[0].rect, main_window.view);
         EXPECT_EQ(headless_ui().printed[0].request.document, "KORVAN2000");
       }},
      {32889, [] { script_file(saved_image_path()); },
       [] {
         // The chosen name holds the view's image.
         std::string image;
         // The next line compares the first eight bytes with the PNG signature. A shorter file
         // compares unequal instead of being read past its end.
         ASSERT_TRUE(read_whole_file(saved_image_path(), image));
         EXPECT_EQ(image.compare(0, 8, "\x89PNG\r\n\x1a\n"), 0);
         std::filesystem::remove(saved_image_path());
       }},
      // Machining.
      {32774, nullptr, expect_run},
      {32775, nullptr, expect_run},
      {32776, nullptr, expect_run},
      {32777, nullptr, expect_run},
      {32778, nullptr, expect_run},
      {32831, [] { headless_ui().scripted_dialogs.push_back({"optimise", kIdOk, {}, {}}); }, expect_run},
      {32881, nullptr, expect_run},
      {32882, nullptr, expect_run},
      {32852, [] { cancel_dialog("optional block skip"); }, expect_cancelled_dialog},
      {32853, [] { run_state.stop_mode = 3; }, expect_stop_mode<0>},
      {32854, nullptr, expect_stop_mode<1>},
      {32855, nullptr, expect_stop_mode<2>},
      {32856, nullptr, expect_stop_mode<3>},
      {32857, nullptr, expect_stop_mode<4>},
      {32837, [] { ini_settings.checks.interference = 2; }, [] { EXPECT_EQ(ini_settings.checks.interference, 0); }},
      {32833, nullptr, [] { EXPECT_EQ(ini_settings.checks.interference, 1); }},
      {32897, nullptr, [] { EXPECT_EQ(ini_settings.checks.interference, 2); }},
      {32838, [] { ini_settings.checks.arbor_check = 3; }, [] { EXPECT_EQ(ini_settings.checks.arbor_check, 0); }},
      {32874, nullptr, [] { EXPECT_EQ(ini_settings.checks.arbor_check, 1); }},
      {32880, nullptr, [] { EXPECT_EQ(ini_settings.checks.arbor_check, 2); }},
      {32839, nullptr, [] { EXPECT_EQ(ini_settings.checks.arbor_check, 3); }},
      {32898, nullptr, [] { EXPECT_EQ(ini_settings.checks.arbor_check, 4); }},
      {32845, [] { ini_settings.checks.height_check = 2; }, [] { EXPECT_EQ(ini_settings.checks.height_check, 0); }},
      {32847, nullptr, [] { EXPECT_EQ(ini_settings.checks.height_check, 1); }},
      {32846, nullptr, [] { EXPECT_EQ(ini_settings.checks.height_check, 2); }},
      {32899, nullptr, [] { EXPECT_EQ(ini_settings.checks.height_check, 3); }},
      {32875, [] { ini_settings.checks.chip_check = 2; }, [] { EXPECT_EQ(ini_settings.checks.chip_check, 0); }},
      {32876, nullptr, [] { EXPECT_EQ(ini_settings.checks.chip_check, 1); }},
      {32877, nullptr, [] { EXPECT_EQ(ini_settings.checks.chip_check, 2); }},
      {32900, nullptr, [] { EXPECT_EQ(ini_settings.checks.chip_check, 3); }},
      {154, [] { script_ok(kControlPointDialogName); },
       [] {
         EXPECT_EQ(headless_ui().dialogs.size(), 1u);
         // The heading is drawn after the dialog was answered OK. The three rows that follow
         // expect their label as well, although their dialogs are cancelled, so there the label
         // does not depend on OK.
         EXPECT_EQ(field_labels(), std::vector<std::string>{"\t制御点座標値"});
       }},
      {32841, [] { cancel_dialog("radius offsets"); }, [] { EXPECT_EQ(field_labels(), std::vector<std::string>{"\t径補正値"}); }},
      {32842, [] { cancel_dialog("length offsets"); }, [] { EXPECT_EQ(field_labels(), std::vector<std::string>{"\t長補正値"}); }},
      {32884, [] { cancel_dialog("work coordinates"); }, [] { EXPECT_EQ(field_labels(), std::vector<std::string>{"\tﾜｰｸ座標"}); }},
      // Definition tables: the chosen file becomes the table and is read.
      {32781, [] { script_file(table_file_state.tool_table.path); }, expect_table_read<0>},
      {32782, [] { script_file(table_file_state.controller_table.path); }, expect_table_read<1>},
      {32783, [] { script_file(table_file_state.machine_table.path); }, expect_table_read<4>},
      // Display.
      {213, [] { create_child_windows(); },
       [] {
         // Four places must agree after the command: the child window itself, the main window's
         // flag, the setting and the check mark of the item. The prepare step creates the child
         // windows, without which there would be no window to look up.
         ASSERT_NE(headless_child_window(command_menu_window.window), nullptr);
         EXPECT_EQ(headless_child_window(command_menu_window.window)->shown, 1);
         EXPECT_EQ(main_window.command_menu_shown, 1);
         EXPECT_EQ(ini_settings.view_p, 1);
         EXPECT_EQ(find_menu_item(main_window.menu, 213)->checked, 1);
       }},
      {32883, nullptr,
       [] {
         // The effect is a message left in the queue, a key-down of 'T'. The queue is then
         // emptied, so the message is neither handled nor found there by the loop's closing
         // checks.
         ASSERT_FALSE(headless_ui().queue.empty());
         EXPECT_EQ(headless_ui().queue.back().id, kWmKeyDown);
         EXPECT_EQ(headless_ui().queue.back().wparam, 'T');
         headless_ui().queue.clear();
       }},
      {32816, [] { create_child_windows(); },
       [] {
         // The window, the flag and the check mark must agree as for the command menu, but no
         // setting is compared here.
         ASSERT_NE(headless_child_window(tool_window.window), nullptr);
         EXPECT_EQ(headless_child_window(tool_window.window)->shown, 1);
         EXPECT_EQ(main_window.tool_window_shown, 1);
         EXPECT_EQ(find_menu_item(main_window.menu, 32816)->checked, 1);
       }},
      {32828, nullptr, [] { expect_flipped(ini_settings.display.basic_axis, before.display.basic_axis); }},
      {32829, [] { open_progress(0, kProgressCount, 10, "", "a", "a"); },
       [] {
         // The prepare step opens a progress bar, and switching the option off must close it as
         // well. The row counts on the option being on when it starts.
         EXPECT_EQ(ini_settings.progress_bar, 0);
         EXPECT_EQ(progress_state.open, 0);
       }},
      {32840, nullptr, [] { expect_flipped(ini_settings.display.boundary_box, before.display.boundary_box); }},
      {32796, nullptr, [] { expect_flipped(ini_settings.display.path_start, before.display.path_start); }},
      {32798, nullptr, [] { expect_flipped(ini_settings.display.path_result, before.display.path_result); }},
      {32800, nullptr,
       [] { expect_flipped(ini_settings.display.construction_point, before.display.construction_point); }},
      {32819, [] { cancel_dialog("discoloration"); }, expect_cancelled_dialog},
      {32779, [] { cancel_dialog("colours"); }, expect_cancelled_dialog},
      {32843, [] { ini_settings.display.color_mode = 1; }, [] { EXPECT_EQ(ini_settings.display.color_mode, 0); }},
      {32844, nullptr, [] { EXPECT_EQ(ini_settings.display.color_mode, 1); }},
      {32872, nullptr, [] { expect_flipped(ini_settings.display.mesh_mode, before.display.mesh_mode); }},
      {32879, nullptr, [] { EXPECT_EQ(ini_settings.display.optimize_drawing, 0); }},
      {32891, [] { ini_settings.display.difference_mode = 1; },
       [] { EXPECT_EQ(ini_settings.display.difference_mode, 0); }},
      {32892, nullptr, [] { EXPECT_EQ(ini_settings.display.difference_mode, 1); }},
      {122, [] { cancel_dialog("auto resize"); }, expect_cancelled_dialog},
      {32812, [] { cancel_dialog("expand rate"); }, expect_cancelled_dialog},
      // Options.
      {32794, [] { ini_settings.sound = 1; }, [] { EXPECT_EQ(ini_settings.sound, 0); }},
      {138,
       [] { script_pitch("0.5"); },
       [] {
         // With a work the new pitch waits for the next definition.
         EXPECT_EQ(field_labels(), std::vector<std::string>{"\t精度:1.000\t"});
         // The label still shows 1.000, the pitch of the loop's work, although 0.5 was typed. The
         // box that must appear says that the pitch is applied when the work is defined again.
         ASSERT_EQ(headless_ui().shown.size(), 1u);
         EXPECT_EQ(headless_ui().shown[0].text, "被切削材の精度は、再定義時に反映されます。");
         EXPECT_EQ(headless_ui().shown[0].caption, "KORVAN2000");
       }},
      {128, [] { cancel_dialog("hand tool"); }, expect_cancelled_dialog},
      {32864, nullptr, expect_save_level<1>},
      {32865, nullptr, expect_save_level<2>},
      {32866, nullptr, expect_save_level<3>},
      {32867, no_work, expect_data_level<1, 1>},
      {32868, no_work, expect_data_level<1, 0>},
      {32869, no_work, expect_data_level<0, 1>},
      {32870, no_work, expect_data_level<0, 0>},
      {208, [] { cancel_dialog("start-up state"); }, expect_cancelled_dialog},
      // Output.
      {32793,
       [] {
         script_file(saved_program_path());
         // The count is kept apart from the vector and has to match its size, here two points.
         traced_points.points = {{1.5f, 2.0f, -1.0f, 1}, {3.0f, 2.0f, -1.0f, 0}};
         traced_points.count = 2;
       },
       [] {
         // The chosen name holds the strokes' program.
         std::string program;
         // Coordinates come out in thousandths: 1.5 becomes X1500, 3.0 becomes X3000 and -1.0
         // becomes Z-1000. G01 stands only before the first of the two moves, and the second line
         // relies on it staying in force.
         ASSERT_TRUE(read_whole_file(saved_program_path(), program));
         EXPECT_NE(program.find("G01X1500Y2000Z-1000\nX3000Y2000Z-1000\n"), std::string::npos) << program;
         EXPECT_TRUE(headless_ui().file_choosers.back().request.save);
         EXPECT_EQ(headless_ui().file_choosers.back().request.file_name, "korvan");
         std::filesystem::remove(saved_program_path());
         // The strokes are global, so they are dropped before the next row.
         reset_traced_points();
       }},
      // Help.
      {801, [] { startup_paths.help_index_path = help_index_of_test(); },
       [] { EXPECT_EQ(headless_ui().opened, std::vector<std::string>{help_index_of_test()}); }},
      {32821, nullptr, [] { EXPECT_EQ(headless_ui().opened, std::vector<std::string>{kHomePageAddress}); }},
      {104, [] { headless_ui().scripted_dialogs.push_back({"version", kIdOk, {}, {}}); },
       [] {
         // The dialog's own id, 103, differs from the id of the command that opens it, 104.
         ASSERT_EQ(headless_ui().dialogs.size(), 1u);
         EXPECT_EQ(headless_ui().dialogs[0].request.id, 103);
         EXPECT_EQ(headless_ui().dialogs[0].result, kIdOk);
       }},
      // The popup of mouse modes.
      {250, nullptr, expect_mouse_mode<1>},
      {251, nullptr, expect_mouse_mode<2>},
      {252, nullptr, expect_mouse_mode<3>},
      {253, nullptr, expect_mouse_mode<4>},
      {254, name_basis_model_of_the_work,
       [] {
         // The difference pick loads the Basis Model it needs.
         expect_mouse_mode<5>();
         // The heights come from the file that the prepare step saved from the loop's work. Once
         // they are found, the file, both settings that name it and the loaded buffer are all
         // given up, so that later rows start without a Basis Model.
         EXPECT_NE(basis_model_heights_for_grid(), nullptr);
         std::filesystem::remove(basis_model_path());
         ini_settings.basis_model_name = ini_settings.basis_model_path = "";
         free_basis_model_buffer();
       }},
      {255, nullptr, expect_mouse_mode<6>},
      {256, nullptr, expect_mouse_mode<7>},
      {248, nullptr, expect_mouse_mode<8>},
      {249, nullptr, expect_mouse_mode<9>},
      {257, nullptr, expect_mouse_mode<11>},
      {261, nullptr, expect_mouse_mode<14>},
      // Plug-in items.
      {32911, nullptr, expect_plugin<32911>},
      {32912, nullptr, expect_plugin<32912>},
      {32913, nullptr, expect_plugin<32913>},
      {32931, nullptr,
       [] {
         // This item is a switch and must end at 0. Switching it off may not read tools from the
         // NC comments, so the count of reads has to stay where it was before the row.
         EXPECT_EQ(menu_command_state.nc_comment_tools_on, 0);
         EXPECT_EQ(plugin_table.nccom_tool_reads, nccom_reads_before);  // off: the tool table's tools come back
       }},
      {32941, nullptr, expect_plugin<32941>},
      {32942, nullptr, expect_plugin<32942>},
      {32943, nullptr, expect_plugin<32943>},
      // Last: the window closes.
      {105, [] { command_line_options.batch = 1; }, [] { EXPECT_EQ(headless_ui().window_closed, 1); }},
  };
  return table;
}

// Keeps three lists in step: the command table, the rows above and the menu bar. A command added
// to the table without a row fails here, and so does a row whose command is gone.
TEST_F(MenuCommands, table_and_menu_hold_the_same_ids_and_every_id_has_its_case) {
  int count = 0;
  const MenuCommandEntry* table = menu_command_table(count);
  std::set<int> table_ids;
  // insert reports false for an id already in the set, so a command entered twice in the table is
  // named in the failure.
  for (int k = 0; k < count; ++k) EXPECT_TRUE(table_ids.insert(table[k].id).second) << "twice: " << table[k].id;
  std::set<int> case_ids;
  for (const Row& r : rows()) case_ids.insert(r.id);
  EXPECT_EQ(case_ids, table_ids);
  // Every item of the menu bar reaches a handler.
  std::vector<const UiMenuEntry*> stack;
  // The stack holds pointers into this menu's entries, so the menu is a local that outlives the
  // walk and is not changed during it.
  const UiMenu menu = build_main_menu();
  for (const UiMenuEntry& p : menu.popups) stack.push_back(&p);
  while (!stack.empty()) {
    const UiMenuEntry* e = stack.back();
    stack.pop_back();
    // Only plain items need a handler. Entries of other kinds are passed over, but their children
    // are still pushed, so items in nested popups are reached at any depth.
    if (e->kind == kMenuItem) {
      EXPECT_TRUE(table_ids.count(e->id)) << e->id;
    }
    for (const UiMenuEntry& child : e->items) stack.push_back(&child);
  }
  // A return of 0 means that no handler was found for the id. Commands that are refused or have
  // nothing to do still return 1, as later tests show.
  EXPECT_EQ(dispatch_menu_command(4242, 0), 0);  // unknown: the default processing
}

// Runs every row against the dispatcher. The work, the program and the headless backend are
// renewed for each row, while the settings and most other state are carried along.
TEST_F(MenuCommands, every_command_id_has_its_effect) {
  set_every_hook();
  // The command panel's fields are seen in its log; a paint's repaint of
  // the whole panel is the paint's, not the command's.
  resize_surface(panel_image, 640, 480, 0);
  headless_ui().window_image = &panel_image;
  // With this hook switched off, whatever the log holds after a row was drawn for the command
  // itself, which lets field_labels expect exact lists.
  drawing_hooks.repaint_command_panel = switched_off<>;
  command_panel.log_enabled = 1;
  for (const Row& r : rows()) {
    SCOPED_TRACE(r.id);
    // Some rows end without a work or replace it by their own. One is defined only when it is
    // missing, 60 by 70 at a pitch of 1.0.
    if (work_grid.work_state == kWorkNone) define_work(Work{0, 0, 60, 70, 1.0});
    choose_program();
    // Comes after the work and the program are set, so nothing they did in the backend is counted
    // for the row. It is also the reason why the window image has to be given again on the next
    // line.
    reset_headless_ui();
    headless_ui().window_image = &panel_image;
    calls_ = Calls{};
    command_panel.log.clear();
    items_before = plugin_table.items_asked;
    nccom_reads_before = plugin_table.nccom_tool_reads;
    // The order is fixed: prepare first, then the copy of the settings, then the command. Copying
    // earlier would make a prepared setting look like a change made by the command.
    if (r.prepare) r.prepare();
    before = ini_settings;
    EXPECT_EQ(dispatch_menu_command(r.id, 0), 1);
    r.check();
    // The two checks work in opposite directions: one finds windows or messages that the row did
    // not expect, the other finds scripted answers that the command never asked for.
    EXPECT_EQ(describe_unexpected_ui(), "");
    EXPECT_EQ(describe_unused_ui_scripts(), "");
  }
  EXPECT_EQ(menu_command_state.not_available, 0);
}

TEST_F(MenuCommands, plugin_commands_without_their_plugin_change_nothing) {
  define_work(Work{0, 0, 60, 70, 1.0});
  choose_program();
  // No plug-in is loaded here: the modifier and simulation slots have nothing to run.
  const std::vector<int> ids = {32911, 32912, 32913, 32941, 32942, 32943};
  // Copies of the state before the loop. The comparisons come after all six commands, so a change
  // made by any one of them shows up.
  const IniSettings settings = ini_settings;
  const int32_t mouse_mode = mouse_interaction.mouse_mode;
  for (int id : ids) {
    SCOPED_TRACE(id);
    // The commands count as handled although nothing runs, and the run mode must be idle after
    // each of them.
    EXPECT_EQ(dispatch_menu_command(id, 0), 1);
    EXPECT_EQ(run_state.run_mode, kRunIdle);
  }
  EXPECT_TRUE(ini_settings == settings);
  EXPECT_EQ(mouse_interaction.mouse_mode, mouse_mode);
  EXPECT_TRUE(headless_ui().file_choosers.empty());
  EXPECT_TRUE(headless_ui().dialogs.empty());
  EXPECT_TRUE(headless_ui().shown.empty());
  // The work is still the one defined above: 60 wide at a pitch of 1.0 gives 60 / 1.0 + 1 = 61
  // grid points in x.
  EXPECT_EQ(work_grid.nx, 61);
}

// The fixture starts with neither a work nor a program, and this test sets none. The ids are a
// selection from the work, output, machining and plug-in commands.
TEST_F(MenuCommands, commands_needing_a_work_or_a_program_do_nothing_without_one) {
  set_every_hook();
  for (int id : {32786, 32815, 32889, 32911, 32773, 32813, 32774, 32881, 32941}) {
    SCOPED_TRACE(id);
    // The return is 1 because the id has a handler. That the handler did nothing is seen from the
    // counters below: no dialog, no plug-in item, no run and no print.
    EXPECT_EQ(dispatch_menu_command(id, 0), 1);
  }
  EXPECT_TRUE(calls_.hooks.empty());
  EXPECT_EQ(plugin_table.items_asked, 0);
  EXPECT_EQ(headless_ui().activations, 0);
  EXPECT_TRUE(headless_ui().printed.empty());
}

// Each group's marks after each of its choices: the chosen item alone.
TEST_F(MenuCommands, each_option_group_checks_only_its_choice) {
  const std::vector<std::vector<int>> groups = {
      {32853, 32854, 32855, 32856, 32857},
      {32837, 32833, 32897},
      {32838, 32874, 32880, 32839, 32898},
      {32845, 32847, 32846, 32899},
      {32875, 32876, 32877, 32900},
      {32864, 32865, 32866},
      {32867, 32868, 32869, 32870},
      {32843, 32844},
      {32891, 32892},
  };
  for (const std::vector<int>& group : groups) {
    // Every order a user could take: forwards, then backwards.
    std::vector<int> order = group;
    // The two passes meet at the last item, so that one is chosen twice running. For {32843,
    // 32844} the order is 32843, 32844, 32844, 32843, which also proves that choosing the checked
    // item again does not clear its mark.
    order.insert(order.end(), group.rbegin(), group.rend());
    for (int chosen : order) {
      SCOPED_TRACE(chosen);
      send_command(chosen);
      for (int id : group) {
        // The marks are checked in two menus: the one the main window keeps and the one the
        // backend was last given to show. A mark changed in the first without showing the menu
        // again would fail on the next line.
        EXPECT_EQ(find_menu_item(main_window.menu, id)->checked, id == chosen ? 1 : 0) << id;
        EXPECT_EQ(find_menu_item(headless_ui().menu_bar, id)->checked, id == chosen ? 1 : 0) << id;
      }
    }
  }
  // The switches: the mark follows the value, twice round.
  for (int id : {32794, 32796, 32798, 32800, 32840, 32828, 32829, 32872}) {
    // Two rounds bring each switch back to where it started, which the mesh and data-level steps
    // further down build on.
    for (int round = 0; round < 2; ++round) {
      SCOPED_TRACE(id);
      const int was = find_menu_item(main_window.menu, id)->checked;
      send_command(id);
      EXPECT_EQ(find_menu_item(main_window.menu, id)->checked, was ? 0 : 1);
    }
  }
  // This item starts out checked, so the three expectations follow it from on to off and back to
  // on.
  EXPECT_EQ(find_menu_item(main_window.menu, 32879)->checked, 1);
  send_command(32879);
  EXPECT_EQ(find_menu_item(main_window.menu, 32879)->checked, 0);
  send_command(32879);
  EXPECT_EQ(find_menu_item(main_window.menu, 32879)->checked, 1);
  // The mesh greys the colour modes.
  send_command(32872);
  // The two rounds above left the mesh off, so this one command switches it on.
  EXPECT_EQ(find_menu_item(main_window.menu, 32872)->checked, 1);
  EXPECT_EQ(find_menu_item(main_window.menu, 32843)->enabled, 0);
  // The data level is fixed while a work exists.
  define_work(Work{0, 0, 60, 70, 1.0});
  // Asks for the level (1,1) and then for (0,0). The backward pass above ended on 32867, so the
  // level was already (1,1). With a work defined, 32870 may not change it, and both values must
  // stay 1.
  send_command(32867);
  send_command(32870);
  EXPECT_EQ(ini_settings.keep_undo, 1);
  EXPECT_EQ(ini_settings.keep_line_tags, 1);
}

TEST_F(MenuCommands, colour_by_pen_while_by_pen_does_nothing) {
  define_work(Work{0, 0, 60, 70, 1.0});
  // Counts of the title and menu bar updates so far. Choosing the colour mode already in use must
  // add to neither, so the command has to return before it refreshes anything.
  const std::size_t titles = headless_ui().titles.size();
  const int64_t bars = headless_ui().menu_bars_shown;
  send_command(32843);
  EXPECT_EQ(headless_ui().titles.size(), titles);
  EXPECT_EQ(headless_ui().menu_bars_shown, bars);
  send_command(32844);
  // The other mode takes the full path: the setting changes, the title names the new mode and the
  // menu items are updated.
  EXPECT_EQ(ini_settings.display.color_mode, 1);
  EXPECT_NE(main_window.title.find(" 方向色"), std::string::npos) << main_window.title;
  // The strip-pen item is greyed while colouring by direction.
  EXPECT_EQ(find_menu_item(main_window.menu, 32820)->enabled, 0);
}

// 32772 from the chooser without a work: the work is the program's cutting
// box widened by the margins, and the control point stays at the start.
TEST_F(MenuCommands, program_chosen_from_the_chooser_defines_the_work_from_its_extents) {
  // The first two margins differ on purpose, so that mixing up x and y would show: the box is
  // widened by 2 in x and by 3 in y.
  ini_settings.work_margin = {2.0f, 3.0f, 1.0f};
  ini_settings.user_pitch = 0.5;
  // A start that differs from the origin, so that leaving it alone can be told from resetting it.
  control_point = Vec3{1, 2, 50};
  const std::string program = dir_.write("slot.nc", kFlatSlot);
  script_file(program);
  send_command(kCmdSelectNcDefine);
  ASSERT_EQ(headless_ui().file_choosers.size(), 1u);
  EXPECT_EQ(headless_ui().file_choosers[0].request.kind, 10);
  EXPECT_EQ(nc_reader.path, program);
  ASSERT_NE(work_grid.work_state, kWorkNone);
  // The box that the checking run left behind, read after the command. The work's corners are
  // worked out from it instead of from fixed numbers.
  const Vec3 lo = check_run_results.extent_min[1];
  const Vec3 hi = check_run_results.extent_max[1];
  // Makes sure that the box is real. With an empty one the comparisons below would say nothing
  // about the program.
  ASSERT_LT(lo.x, hi.x);
  EXPECT_DOUBLE_EQ(work_definition.min_corner.x, lo.x - 2.0);
  EXPECT_DOUBLE_EQ(work_definition.min_corner.y, lo.y - 3.0);
  EXPECT_DOUBLE_EQ(work_grid.origin_x, lo.x - 2.0);
  EXPECT_DOUBLE_EQ(work_grid.origin_y, lo.y - 3.0);
  // The far edge need not fall on a grid line, so the last grid point may stop up to half a pitch
  // short of the widened box. At a pitch of 0.5 that is 0.25.
  EXPECT_GE(work_grid.origin_x + (work_grid.nx - 1) * work_grid.pitch, hi.x + 2.0 - work_grid.pitch / 2);
  EXPECT_EQ(control_point.x, 1);
  EXPECT_EQ(control_point.z, 50);
  EXPECT_EQ(find_menu_item(main_window.menu, 32776)->enabled, 1);
  EXPECT_EQ(find_menu_item(main_window.menu, 32786)->enabled, 1);
  // This command leaves 1 here, while kCmdSelectNc leaves 2, as the next test shows.
  EXPECT_EQ(menu_command_state.nc_chosen, 1);
  EXPECT_NE(main_window.title.find(" - slot.nc("), std::string::npos) << main_window.title;
}

TEST_F(MenuCommands, choosing_without_a_work_asks_and_no_asks_for_a_load) {
  const std::string program = dir_.write("slot.nc", kFlatSlot);
  // The chooser is answered first and then the question whether to define a suitable work, which
  // is answered No.
  script_file(program);
  headless_ui().scripted_answers.push_back(kIdNo);
  send_command(kCmdSelectNc);
  EXPECT_EQ(work_grid.work_state, kWorkNone);
  // Two boxes in this order: the question, with the path as its text, and then the request to load
  // a work, with the path as its caption.
  ASSERT_EQ(headless_ui().shown.size(), 2u);
  EXPECT_EQ(headless_ui().shown[0].text, program);
  EXPECT_EQ(headless_ui().shown[0].caption, "最適な被切削材をセットしますか？");
  EXPECT_EQ(headless_ui().shown[1].text, "被切削材をLOADして下さい");
  EXPECT_EQ(headless_ui().shown[1].caption, program);
  // The same choice again, now answered Yes. There was still no work, so the question comes a
  // second time and needs an answer of its own.
  script_file(program);
  headless_ui().scripted_answers.push_back(kIdYes);
  send_command(kCmdSelectNc);
  EXPECT_NE(work_grid.work_state, kWorkNone);
  EXPECT_EQ(menu_command_state.nc_chosen, 2);
}

TEST_F(MenuCommands, batch_defines_the_work_without_asking_only_when_its_run_wants_one) {
  command_line_options.batch = 1;
  const std::string program = dir_.write("slot.nc", kFlatSlot);
  script_file(program);
  // No answer is scripted for the question. In batch mode the program is chosen and the work stays
  // undefined as long as no run level has been given.
  send_command(kCmdSelectNc);
  EXPECT_EQ(work_grid.work_state, kWorkNone);
  command_line_options.run_level = 1;
  script_file(program);
  send_command(kCmdSelectNc);
  EXPECT_NE(work_grid.work_state, kWorkNone);
  // The low four bits of the style hold the set of buttons. With kMbOk there is nothing to decide,
  // so none of the boxes recorded was a question.
  for (const ShownMessage& m : headless_ui().shown) EXPECT_EQ(m.style & 0xF, kMbOk) << m.caption;
}

TEST_F(MenuCommands, report_of_a_program_ending_in_an_nc_error_logs_it_and_writes_no_report) {
  set_every_hook();
  define_work(Work{0, 0, 60, 70, 1.0});
  // A cutting move without a feed, which CHECK F0 refuses.
  choose_program("%\nG90 G54 T1 M06\nG01 X10. Y10. Z-1.\nM30\n%\n");
  // The report command is then run as the command line would run it, in batch mode. The report and
  // the log go to the same temporary folder.
  command_line_options.batch = 1;
  command_line_options.run_level = 4;
  ini_settings.target_verify_dir = log_dir_.path();
  const std::string report = log_dir_.file("verify.txt");
  // Taken before either report. The failing check run may not leave the control point moved, and
  // the second report must end with it here as well.
  const Vec3 start = control_point;
  send_command(32773);
  EXPECT_FALSE(file_exists(report));
  const std::string text = log();
  // The path must stand at the end of a line of the log. The search below starts from there and
  // looks for a time stamp followed at once by a line break, which is an entry without text.
  const std::size_t path_line = text.find(nc_reader.path + "\n");
  ASSERT_NE(path_line, std::string::npos) << text;
  // The path, the alarm, an empty entry.
  EXPECT_NE(text.find(std::string(kFixedLogStamp) + "\n", path_line), std::string::npos) << text;
  // The check mode must be off again even though the run ended in an error.
  EXPECT_EQ(check_run_results.mode, 0);
  // Without the error the report is written from the program's start.
  choose_program(kFlatSlot);
  // The same command with a sound program. It writes the file, which also shows that the missing
  // report above was due to the error and not to the folder.
  send_command(32773);
  EXPECT_TRUE(file_exists(report));
  EXPECT_EQ(control_point.x, start.x);
  EXPECT_EQ(control_point.z, start.z);
}

// PATH for a test's length: a folder of its own (no xdg-open on it).
class PathWithout {
 public:
  // getenv gives null for an unset PATH, which a string cannot be built from, so an empty text is
  // kept in that case. The old value is copied before setenv, which may invalidate the pointer.
  PathWithout() {
    const char* was = std::getenv("PATH");
    kept_ = was != nullptr ? was : "";
    ::setenv("PATH", bin_.path().c_str(), 1);
  }
  // The destructor's body runs before the members are destroyed, so PATH no longer points at the
  // folder when bin_ goes.
  ~PathWithout() { ::setenv("PATH", kept_.c_str(), 1); }
  // A copy would put PATH back when it was destroyed, while the first object was still meant to
  // hold it changed.
  PathWithout(const PathWithout&) = delete;
  PathWithout& operator=(const PathWithout&) = delete;

 private:
  TempDir bin_;
  std::string kept_;
};

constexpr const char* kNoOpenerText =
    "No program opens files on this desktop: xdg-open was not found (install the package xdg-utils).";

// Help and Home Page open with the desktop what is there to open; what is
// missing (the help's files, the opener) is said in a box, never nothing.
TEST_F(MenuCommands, help_and_home_page_open_what_is_there_or_say_what_is_missing) {
  // Held for the whole test, so that a real opener on the machine cannot change the outcome.
  const PathWithout path;
  english_messages = 1;
  TempDir program_folder;
  const std::string index = dir_.file("HELP/index.htm");
  const std::string readme = program_folder.file("README.md");
  // A case says which of the three things exist, which command is sent, and what must be opened or
  // else said in a box.
  struct Case {
    const char* name;
    bool index, readme, opener;
    int id;
    std::vector<std::string> opened;
    std::string box;  // "" none
  };
  // The box lists both places in the order in which they are tried, the index before the readme.
  const std::string missing = "The help was not found. Looked for:\n" + index + "\n" + readme;
  const Case cases[] = {
      {"the index first", true, true, true, kCmdHelp, {index}, ""},
      {"the readme without an index", false, true, true, kCmdHelp, {readme}, ""},
      {"neither", false, false, true, kCmdHelp, {}, missing},
      {"neither, no opener", false, false, false, kCmdHelp, {}, missing},
      {"no opener", true, false, false, kCmdHelp, {}, index + "\n\n" + kNoOpenerText},
      {"home page", false, false, true, kCmdHomePage, {kHomePageAddress}, ""},
      {"home page, no opener", false, false, false, kCmdHomePage, {}, std::string(kHomePageAddress) + "\n\n" + kNoOpenerText},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from nothing and creates only what it names. Both calls accept a path that
    // does not exist, so the first case needs no special treatment.
    std::filesystem::remove_all(dir_.file("HELP"));
    std::filesystem::remove(readme);
    if (c.index) {
      std::filesystem::create_directory(dir_.file("HELP"));
      dir_.write("HELP/index.htm", "<html></html>\n");
    }
    if (c.readme) program_folder.write("README.md", "# korvan\n");
    startup_paths.help_index_path = index;
    startup_paths.program_folder = program_folder.path() + "/";
    reset_headless_ui();
    headless_ui().desktop_opener = c.opener;
    EXPECT_EQ(dispatch_menu_command(c.id, 0), 1);
    EXPECT_EQ(headless_ui().opened, c.opened);
    // An empty text means that the file was opened and no box may appear. The remaining checks are
    // for the cases with a message.
    if (c.box.empty()) {
      EXPECT_TRUE(headless_ui().shown.empty());
      continue;
    }
    ASSERT_EQ(headless_ui().shown.size(), 1u);
    EXPECT_EQ(headless_ui().shown[0].text, c.box);
    // These bits of the style hold the icon, apart from the buttons in the low four.
    EXPECT_EQ(headless_ui().shown[0].style & 0xF0, kMbIconWarning);
    // The log keeps it too.
    EXPECT_NE(log().find(c.box.substr(c.box.rfind('\n') + 1)), std::string::npos) << log();
  }
  // In batch mode nothing is shown; the log says it.
  command_line_options.batch = 1;
  reset_headless_ui();
  headless_ui().desktop_opener = false;
  EXPECT_EQ(dispatch_menu_command(kCmdHomePage, 0), 1);
  EXPECT_TRUE(headless_ui().shown.empty());
  // These globals are not reset by MenuCommands::TearDown, so the test puts them back itself.
  command_line_options.batch = 0;
  english_messages = 0;
  startup_paths = StartupPaths{};
}

// The report of the menu is opened; when nothing can open it, a box says
// where it was written, and the file is there.
TEST_F(MenuCommands, a_report_no_program_can_show_is_said_with_where_it_was_written) {
  const PathWithout path;
  english_messages = 1;
  define_work(Work{0, 0, 60, 70, 1.0});
  choose_program(kFlatSlot);
  // A relative folder: the box names the file as the user finds it.
  const TempDir here(true);
  // The folder is created under the temporary one but named to the command only as "out", so the
  // full path below depends on the temporary folder being the working directory.
  std::filesystem::create_directory(here.file("out"));
  ini_settings.target_verify_dir = "out";
  const std::string report = here.file("out/verify.txt");
  reset_headless_ui();
  // Set after the reset, which brings the backend's default back. The second part of the test
  // relies on this and gets an opener simply by resetting.
  headless_ui().desktop_opener = false;
  EXPECT_EQ(dispatch_menu_command(32773, 0), 1);
  std::string text;
  ASSERT_TRUE(read_whole_file(report, text));
  EXPECT_EQ(text.rfind("<<< \"", 0), 0u) << text;
  ASSERT_EQ(headless_ui().shown.size(), 1u);
  // The text has the full path although the setting holds a relative one, followed by the reason
  // why nothing was opened.
  EXPECT_EQ(headless_ui().shown[0].text, "The report was written to:\n" + report + "\n\n" + kNoOpenerText);
  // With an opener it opens, by the same path, and nothing is said.
  reset_headless_ui();
  EXPECT_EQ(dispatch_menu_command(32773, 0), 1);
  EXPECT_EQ(headless_ui().opened, std::vector<std::string>{report});
  EXPECT_TRUE(headless_ui().shown.empty());
  // The command line's "written only" report opens nothing and says nothing.
  reset_headless_ui();
  headless_ui().desktop_opener = false;
  // The second argument makes the difference: with 1 the report is only written, so the missing
  // opener is not worth a message.
  EXPECT_EQ(dispatch_menu_command(32773, 1), 1);
  EXPECT_TRUE(headless_ui().opened.empty());
  EXPECT_TRUE(headless_ui().shown.empty());
  ini_settings.target_verify_dir.clear();
  english_messages = 0;
}

TEST_F(MenuCommands, update_answered_no_keeps_the_work_and_forgets_its_model_name) {
  define_work(Work{0, 0, 60, 70, 1.0});
  const std::string program = dir_.write("slot.nc", kFlatSlot);
  // Makes the work look as if it had been loaded from a file. Only the name matters here, and no
  // such file is written.
  work_model_commands.model_path = dir_.path() + "/loaded.dmf";
  script_file(program);
  headless_ui().scripted_answers.push_back(kIdNo);
  send_command(kCmdSelectNcDefine);
  // After No the grid still has the 61 points of the work defined above, yet the model's name is
  // gone.
  EXPECT_EQ(work_grid.nx, 61);
  EXPECT_TRUE(work_model_commands.model_path.empty());
  EXPECT_EQ(headless_ui().shown.back().text, "被切削材を更新してよいですね？");
  script_file(program);
  headless_ui().scripted_answers.push_back(kIdYes);
  send_command(kCmdSelectNcDefine);
  // After Yes the work is made from the program's extents, so the number of grid points in x no
  // longer matches.
  EXPECT_NE(work_grid.nx, 61);
}

TEST_F(MenuCommands, choosing_a_program_again_resets_the_line_tags_of_the_cut_work) {
  define_work(Work{0, 0, 60, 70, 1.0});
  const std::string program = dir_.write("slot.nc", kFlatSlot);
  script_file(program);
  send_command(kCmdSelectNc);  // a work exists: no question
  send_command(kCmdCutAndShow);
  // Only the first point_count tags belong to the grid, so both searches stop there and ignore
  // whatever the vector holds beyond.
  const auto n = static_cast<std::size_t>(work_grid.point_count);
  // Makes sure that the cut really left tags. Without it the check for all zeros at the end could
  // hold even if nothing was reset.
  ASSERT_TRUE(std::any_of(work_grid.line_tags.begin(), work_grid.line_tags.begin() + static_cast<std::ptrdiff_t>(n),
                          [](auto tag) { return tag != 0; }));
  // The very same path is chosen again, so the reset comes from the choosing itself and not from a
  // change of program.
  script_file(program);
  send_command(kCmdSelectNc);
  EXPECT_TRUE(std::all_of(work_grid.line_tags.begin(), work_grid.line_tags.begin() + static_cast<std::ptrdiff_t>(n),
                          [](auto tag) { return tag == 0; }));
}

TEST_F(MenuCommands, command_line_program_is_looked_for_and_a_missing_one_reported) {
  // Found with ".NC" appended.
  dir_.write("part.NC", kFlatSlot);
  // The name "part" is searched for in this folder, so the file found is this folder plus "part"
  // plus ".NC".
  ini_settings.target_nc_dir = dir_.path();
  menu_command_state.given_path = "part";
  menu_command_state.path_from_command_line = 1;
  define_work(Work{0, 0, 60, 70, 1.0});
  send_command(kCmdSelectNc);
  EXPECT_EQ(nc_reader.path, dir_.file("part.NC"));
  // The path given took the place of the chooser, which was not opened at all.
  EXPECT_TRUE(headless_ui().file_choosers.empty());
  // Missing: NC error 101 and the path shown.
  menu_command_state.given_path = "nothing";
  // The path and its flag are both set again before the second command, so that it also takes its
  // program from the command line.
  menu_command_state.path_from_command_line = 1;
  send_command(kCmdSelectNc);
  EXPECT_EQ(nc_error_code, 101);
  ASSERT_FALSE(headless_ui().shown.empty());
  EXPECT_EQ(headless_ui().shown.back().caption, "NCデータが存在しません");
  // A missing program does not displace the one chosen before, so the reader still holds the path
  // of the first part.
  EXPECT_EQ(nc_reader.path, dir_.file("part.NC"));
}

// The panel fields the dialogs leave behind are drawn by the command panel.
TEST_F(MenuCommands, dialogs_redraw_their_command_panel_fields) {
  resize_surface(panel_image, 640, 480, 0);
  headless_ui().window_image = &panel_image;
  command_panel.log_enabled = 1;
  set_every_hook();
  // The answers in the order the dialogs open.
  script_ok(kControlPointDialogName);
  headless_ui().scripted_dialogs.push_back({"length offsets", kIdCancel, {}, {}});
  script_pitch("0.25");
  send_command(154);
  send_command(32842);
  send_command(138);
  send_command(250);
  // Both the rectangle and the text have to match in a single entry, so a label drawn into the
  // wrong field does not count.
  auto drawn = [](const SurfaceRect& rect, const std::string& text) {
    for (const PanelDraw& d : command_panel.log)
      if (d.rect == rect && d.text == text) return true;
    return false;
  };
  EXPECT_TRUE(drawn(command_panel.control_heading, "\t制御点座標値"));
  EXPECT_TRUE(drawn(command_panel.h_code, "\t長補正値"));
  // Without a work the pitch takes effect at once.
  EXPECT_TRUE(drawn(command_panel.work_value[0], "\t精度:0.250\t"));
  // In the table's row 138 the work of pitch 1.0 kept its value. Here there is no work, so the
  // 0.25 typed is already the grid's pitch.
  EXPECT_EQ(work_grid.pitch, 0.25);
  EXPECT_EQ(command_panel.measured.count, 0);
  // Choosing mouse mode 250 must leave no measured points and draw the second measured field. Any
  // text will do, as only the rectangle is compared.
  EXPECT_TRUE(std::any_of(command_panel.log.begin(), command_panel.log.end(), [](const PanelDraw& d) {
    return d.rect == command_panel.measured_value[1];
  }));
}

TEST_F(MenuCommands, print_cancelled_or_without_raster_prints_nothing_and_says_why) {
  define_work(Work{0, 0, 60, 70, 1.0});
  // One answer for each of the three print commands below, in order.
  headless_ui().scripted_prints = {kPrintCancelled, kPrintNoRaster, kPrintDone};
  send_command(32815);
  EXPECT_TRUE(headless_ui().shown.empty());
  // Cancelled and failing prints are recorded as well, so the first entry is the cancelled one.
  // first_use is true for it and must be false by the third.
  EXPECT_TRUE(headless_ui().printed[0].request.first_use);
  send_command(32815);
  ASSERT_EQ(headless_ui().shown.size(), 1u);
  EXPECT_EQ(headless_ui().shown[0].text, "Cannot Print Raster Images");
  EXPECT_EQ(headless_ui().shown[0].caption, "Error");
  send_command(32815);
  ASSERT_EQ(headless_ui().printed.size(), 3u);
  EXPECT_FALSE(headless_ui().printed[2].request.first_use);
}

TEST_F(MenuCommands, view_copied_to_the_clipboard_is_the_view_rectangle_of_the_image) {
  define_work(Work{0, 0, 60, 70, 1.0});
  // The whole image gets one colour and the view another, so a single pixel copied from outside
  // the view would differ from the rest.
  fill_surface_rect(gdi_resources.offscreen, SurfaceRect{0, 0, 640, 480}, surface_rgb(1, 2, 3));
  fill_surface_rect(gdi_resources.offscreen, main_window.view, surface_rgb(9, 8, 7));
  ASSERT_EQ(copy_view_to_clipboard(), 1);
  ASSERT_EQ(headless_ui().clipboard.size(), 1u);
  const CopiedImage& copied = headless_ui().clipboard[0];
  EXPECT_EQ(copied.rect, main_window.view);
  // The right and bottom edges lie just outside the rectangle, so the plain differences are the
  // width and the height.
  const auto w = static_cast<std::size_t>(main_window.view.right - main_window.view.left);
  const auto h = static_cast<std::size_t>(main_window.view.bottom - main_window.view.top);
  ASSERT_EQ(copied.pixels.size(), w * h);
  EXPECT_TRUE(std::all_of(copied.pixels.begin(), copied.pixels.end(),
                          [](uint32_t p) { return p == surface_rgb(9, 8, 7); }));
}

// While a run is suspended only its resume and the stop modes get through;
// while the run handler is on the stack nothing does.
TEST_F(MenuCommands, a_suspended_run_refuses_every_other_command_without_effect) {
  set_every_hook();
  define_work(Work{0, 0, 60, 70, 1.0});
  choose_program();
  // Stopping after single steps is what leaves the run suspended instead of finished, as the
  // ASSERT below confirms.
  run_state.stop_mode = kStopModeSingle;
  send_command(kCmdRealCutting);
  ASSERT_TRUE(run_is_suspended());
  const IniSettings settings = ini_settings;
  const int64_t refused = main_window.refused_messages;
  // One or more ids from most parts of the menu: choosers, settings, printing, a mouse mode, a
  // plug-in item, another run, and 105, which would close the window.
  const std::vector<int> others = {32771, 32784, 32837, 32781, 32794, 32843, 32815, 250, 32911, 32776, 105};
  for (int id : others) {
    send_command(id);  // through the window procedure
    dispatch_menu_command(id, 0);  // straight to the dispatcher
  }
  // Each id is refused twice, once on either way in, so the 11 ids add 22. This also shows that
  // both ways count their refusals in the same place.
  EXPECT_EQ(main_window.refused_messages, refused + 2 * static_cast<int64_t>(others.size()));
  EXPECT_TRUE(ini_settings == settings);
  EXPECT_TRUE(calls_.hooks.empty());
  EXPECT_EQ(plugin_table.items_asked, 0);
  EXPECT_TRUE(headless_ui().file_choosers.empty());
  EXPECT_TRUE(headless_ui().printed.empty());
  EXPECT_EQ(headless_ui().window_closed, 0);
  // Command 250 would have set the mode to 1, so the 11 still found here shows that it had no
  // effect.
  EXPECT_EQ(mouse_interaction.mouse_mode, 11);
  // The stop mode may change before the resume, and the resume goes on.
  send_command(32853);
  EXPECT_EQ(run_state.stop_mode, kStopModeNone);
  // The command that resumes depends on which run was suspended, so it is asked for instead of
  // named. With the stop mode now off the run goes through to its end.
  send_command(resume_command_id());
  EXPECT_FALSE(run_is_active());
  // In the run handler nothing, not even a resume, starts a handler.
  run_state.in_handler = 1;
  // The mode is already off, so this command alone would prove little. The telling one is 32856,
  // which would otherwise set the mode to 3. Both return 1 although they are refused.
  EXPECT_EQ(dispatch_menu_command(32853, 0), 1);
  EXPECT_EQ(run_state.stop_mode, kStopModeNone);
  EXPECT_EQ(dispatch_menu_command(32856, 0), 1);
  EXPECT_EQ(run_state.stop_mode, kStopModeNone);
  run_state.in_handler = 0;
}

}  // namespace
