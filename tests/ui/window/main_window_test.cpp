// The window shell on the headless backend: the menu model against the
// menu table, the check marks after option commands, greying during a run,
// the message file's reader and the English switch, the title, the
// placement and the close held during a run.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>

#include "core/ini_settings.h"
#include "core/messages.h"
#include "core/state.h"
#include "cutting/state.h"
#include "nc/state.h"
#include "platform/ui.h"
#include "support/test_support.h"
#include "ui/run_fixture.h"
#include "ui/window/main_window.h"
#include "ui/window/menus.h"
#include "run/run_loop.h"
#include "ui/startup_hooks.h"
#include "ui/state.h"
#include "view/state.h"

namespace {

// The code under test keeps its state in globals such as main_window, run_state, ini_settings,
// nc_reader and english_messages, so the fixture resets them around a test. A test sets just the
// fields it depends on and may change globals freely.
class MainWindowTest : public HeadlessUiTest {
 protected:
  void SetUp() override {
    HeadlessUiTest::SetUp();
    // The base class goes first here and last in TearDown, so the subsystem resets run inside the
    // lifetime of the headless backend's setup.
    run_fixture::reset_run_subsystems();
    reset_english_messages();
  }
  void TearDown() override {
    // create_main_window_state leaves message_file null once the texts are read. A test that stops
    // between open_message_file and that call still holds the open file, so it is closed here
    // before the resets.
    if (main_window.message_file) std::fclose(main_window.message_file);
    reset_run_state();
    reset_ui_state();
    reset_view_state();
    reset_english_messages();
    reset_core_state();
    HeadlessUiTest::TearDown();
  }
};

// Every item of the menu, by id.
void collect(const std::vector<UiMenuEntry>& entries, std::map<int, const UiMenuEntry*>& out) {
  for (const UiMenuEntry& e : entries) {
    // The map holds pointers into the caller's vectors, so the menu must outlive it and must not
    // grow meanwhile. A repeated id overwrites the earlier entry, which makes the map's size a
    // count of distinct ids.
    if (e.kind == kMenuItem) out[e.id] = &e;
    if (e.kind == kMenuPopup) collect(e.items, out);
  }
}

// Counts what takes a line in the message file: items and popup titles, but not separators. A
// popup with two items and a separator between them gives 3.
int count_texts(const std::vector<UiMenuEntry>& entries) {
  int n = 0;
  for (const UiMenuEntry& e : entries) {
    if (e.kind == kMenuSeparator) continue;
    ++n;
    if (e.kind == kMenuPopup) n += count_texts(e.items);
  }
  return n;
}

TEST_F(MainWindowTest, menu_model_holds_the_table_ids_and_texts) {
  const UiMenu menu = build_main_menu();
  const char* titles[] = {"NCデータ(&N)", "被切削材(&W)", "加工(&R)", "設定ファイル(&T)",
                          "表示制御(&P)", "オプション(&O)", "出力(&A)", "ヘルプ(&H)"};
  // An assertion rather than an expectation, because the loop below indexes popups by the length
  // of titles.
  ASSERT_EQ(menu.popups.size(), std::size(titles));
  for (std::size_t k = 0; k < std::size(titles); ++k) EXPECT_EQ(menu.popups[k].text, titles[k]);
  std::map<int, const UiMenuEntry*> items;
  collect(menu.popups, items);
  struct Row {
    int id;
    const char* text;
    int enabled;
  };
  // The enabled column is the state straight from build_main_menu, before a program is selected or
  // enable_nc_menus and enable_work_menus have run.
  const Row rows[] = {
      {32771, "選択（&S）", 1},          {32773, "帳票出力（&V）", 0},
      {105, "終了（&X）", 1},            {32786, "DMF,STL,VRML,,,保存(&S)", 0},
      {32776, "加工して結果表示(&T or F5キー)", 0}, {32853, "ノンストップ(&N)", 1},
      {32898, "する/干渉時一時停止(&S) - 高速版では一部対応", 1},
      {32783, "機械定義ファイルの指定(&M or F4キー)", 1},
      {32844, "切削方向別/ｱｯﾌﾟ,ﾀﾞｳﾝ,垂直(&C)", 1}, {32870, "&4：「C」ｷｰ無効,NC検索不能(消費ﾒﾓﾘ50%減)", 1},
      {32793, "NCデータ出力(&O)", 1},    {104, "バージョン/環境情報(&A)", 1},
      {32831, "加工＆最適化NC出力(&O)", 0}, {32889, "画像保存(&I)", 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.id);
    // Must stop the test on a missing id: operator[] on the map would insert a null pointer, and
    // the next line would dereference it.
    ASSERT_TRUE(items.count(r.id));
    EXPECT_EQ(items[r.id]->text, r.text);
    EXPECT_EQ(items[r.id]->enabled, r.enabled);
  }
  // The 97 commands of the menu table, each once.
  EXPECT_EQ(items.size(), 97u);
}

TEST_F(MainWindowTest, option_commands_move_the_check_marks) {
  create_main_window_state();
  UiMenu& m = main_window.menu;
  // Looks the item up again on each call, so it reads the mark as the latest command left it.
  auto checked = [&](int id) { return find_menu_item(m, id)->checked; };
  struct Case {
    int command;
    // A command marks its own item and clears the others of its group; off lists those others.
    std::vector<int> on, off;
  };
  // The cases run in order on the same menu and settings. The last one, 32837, takes the mark back
  // from 32897, which the second case had set.
  const Case cases[] = {
      {32856, {32856}, {32853, 32854, 32855, 32857}},
      {32897, {32897}, {32837, 32833}},
      {32898, {32898}, {32838, 32874, 32880, 32839}},
      {32846, {32846}, {32845, 32847, 32899}},
      {32900, {32900}, {32875, 32876, 32877}},
      {32837, {32837}, {32833, 32897}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    send_command(c.command);
    for (int id : c.on) EXPECT_EQ(checked(id), 1) << id;
    for (int id : c.off) EXPECT_EQ(checked(id), 0) << id;
    // What the window shows is the model.
    EXPECT_EQ(find_menu_item(headless_ui().menu_bar, c.command)->checked, 1);
  }
  // Left by the first case and untouched by the later ones. Mode 0 belongs to 32853, and 32856
  // lies three ids further on.
  EXPECT_EQ(run_state.stop_mode, 3);
  // Pause settings raise the any-pause flag; the last rapid is off, the
  // arbor, height and chip checks still pause.
  EXPECT_EQ(ini_settings.checks.any_pause, 1);
  // This command toggles a single mark, so the expected value is derived from the one before it
  // and not from a default.
  const int path_before = checked(32796);
  send_command(32796);
  EXPECT_EQ(checked(32796), path_before ? 0 : 1);
}

TEST_F(MainWindowTest, a_run_greys_by_position_and_its_end_restores) {
  UiMenu m = build_main_menu();
  // Both groups are enabled first. Otherwise entries that start out greyed would pass the checks
  // below without disable_menus_while_running doing anything.
  enable_nc_menus(m);
  enable_work_menus(m);
  // A full copy, since the entries sit in vectors by value; changes to m do not reach it.
  const UiMenu before = m;
  disable_menus_while_running(m);
  // The numbers are indexes into the items vector, where separators take a place too. Inserting an
  // entry in the menu table shifts them.
  for (int p : {0, 1, 2}) EXPECT_EQ(m.popups[0].items[p].enabled, 0) << p;
  EXPECT_EQ(m.popups[0].items[3].enabled, 1);  // the editor stays
  for (int p : {0, 1, 2, 3, 7, 8, 9, 10, 11, 12}) EXPECT_EQ(m.popups[1].items[p].enabled, 0) << p;
  EXPECT_EQ(m.popups[1].items[4].enabled, 1);
  // Ties position 19 to its command, so a shifted table fails here and not as a puzzling enabled
  // state on the next line.
  EXPECT_EQ(m.popups[2].items[19].id, 32841);
  EXPECT_EQ(m.popups[2].items[19].enabled, 0);
  // This popup is greyed as a whole, through its own flag rather than through its items.
  EXPECT_EQ(m.popups[3].enabled, 0);
  enable_menus_after_run(m);
  for (std::size_t p = 0; p < m.popups.size(); ++p) {
    EXPECT_EQ(m.popups[p].enabled, before.popups[p].enabled);
    // Compares entries that were greyed before the run as well: the restore must bring back the
    // earlier state, not simply enable everything.
    for (std::size_t k = 0; k < m.popups[p].items.size(); ++k)
      EXPECT_EQ(m.popups[p].items[k].enabled, before.popups[p].items[k].enabled) << p << "," << k;
  }
}

TEST_F(MainWindowTest, menu_reader_takes_whole_lines_of_any_length) {
  TempDir dir;
  const std::string long_text(300, 'x');
  // The reader returns the number of leading blanks as the depth, 0 for a bracketed title, and
  // strips the blanks or brackets. The note, the empty line and the unindented "skipped" yield
  // nothing, so the calls give 0, 1, 2, 1 and then -1 at the end of the file.
  const std::string path = dir.write("m.mes", "# note\n\n[Title]\r\n " + long_text + "\n  sub\nskipped\n \n");
  // Binary mode keeps the "\r\n" after the title as it is, so the reader itself has to drop the
  // carriage return.
  std::FILE* f = std::fopen(path.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  std::string text;
  EXPECT_EQ(read_menu_text_line(f, text), 0);
  EXPECT_EQ(text, "Title");
  EXPECT_EQ(read_menu_text_line(f, text), 1);
  EXPECT_EQ(text, long_text);
  EXPECT_EQ(read_menu_text_line(f, text), 2);
  EXPECT_EQ(text, "sub");
  // A lone blank is an item with an empty text, not an underflow.
  EXPECT_EQ(read_menu_text_line(f, text), 1);
  EXPECT_EQ(text, "");
  EXPECT_EQ(read_menu_text_line(f, text), -1);
  std::fclose(f);
}

TEST_F(MainWindowTest, sample_message_file_has_one_line_per_menu_text_then_the_panel_texts) {
  std::FILE* f = std::fopen(sample_path("korvan.mes").c_str(), "rb");
  ASSERT_NE(f, nullptr);
  std::string text;
  // Taken from the built-in menu, so an entry added there without a matching line in the sample
  // file makes the checks below fail.
  const int texts = count_texts(build_main_menu().popups);
  for (int k = 0; k < texts; ++k) ASSERT_GE(read_menu_text_line(f, text), 0) << k;
  EXPECT_EQ(text, "Version/Environment(&A)");
  // The panel texts follow the menu's last text at once.
  ASSERT_EQ(read_message_line(f, text), 1);
  EXPECT_EQ(text, "Menu");
  std::fclose(f);
}

TEST_F(MainWindowTest, english_switch_replaces_menu_and_panel_texts_from_the_message_file) {
  TempDir program_folder;
  program_folder.write("korvan.mes", read_file(sample_path("korvan.mes")));
  // Stays empty, so the search has to go on from the current folder to the program folder.
  TempDir current;
  // Not in the current folder, but beside the program: the switch is on.
  ASSERT_EQ(open_message_file(current.path(), program_folder.path()), 1);
  EXPECT_EQ(english_messages, 1);
  create_main_window_state();
  UiMenu& m = main_window.menu;
  EXPECT_EQ(main_window.message_file, nullptr);
  EXPECT_EQ(m.popups[0].text, "NC Data(&N)");
  EXPECT_EQ(m.popups[7].text, "Help(&H)");
  EXPECT_EQ(find_menu_item(m, 32776)->text, "Cut and Show Result(&T or F5)");
  EXPECT_EQ(find_menu_item(m, 32870)->text, "&4: no Undo, no NC Search (50% less memory)");
  EXPECT_EQ(m.popups[2].items[10].text, "Stop Position(&N)");
  // Greying survives the switch; the marks come from the settings.
  EXPECT_EQ(find_menu_item(m, 32776)->enabled, 0);
  // Derived from the current stop mode, so the check holds whichever mode the settings start with.
  EXPECT_EQ(find_menu_item(m, 32853)->checked, run_state.stop_mode == 0 ? 1 : 0);
  EXPECT_EQ(main_window.command_menu_texts[0], "Menu");
  EXPECT_EQ(main_window.command_menu_texts[1], "Init(&R)");
  EXPECT_EQ(main_window.command_menu_texts[10], "-15 (&5)");
  EXPECT_EQ(main_window.command_menu_texts[20], "Save(&B)");
  // The blanks in the tool labels belong to the text and must survive reading, unlike the leading
  // blanks that give a menu line its depth.
  EXPECT_EQ(main_window.tool_labels[0], "Dia ");
  EXPECT_EQ(main_window.tool_labels[11], " Du ");
}

TEST_F(MainWindowTest, message_file_ending_early_keeps_the_last_text) {
  TempDir dir;
  // Two lines for a whole menu: "One" goes to the first popup and "Two" to its first item. After
  // that the reader's last text stays in use, so even the eighth popup reads "Two", while the
  // panel texts keep their built-in Japanese.
  dir.write("korvan.mes", "[One]\n Two\n");
  ASSERT_EQ(open_message_file(dir.path(), ""), 1);
  create_main_window_state();
  EXPECT_EQ(main_window.menu.popups[0].text, "One");
  EXPECT_EQ(main_window.menu.popups[0].items[0].text, "Two");
  EXPECT_EQ(main_window.menu.popups[7].text, "Two");
  EXPECT_EQ(main_window.command_menu_texts[1], "初期(&R)");
}

TEST_F(MainWindowTest, without_message_file_everything_stays_japanese) {
  TempDir dir;
  EXPECT_EQ(open_message_file(dir.path(), dir.path()), 0);
  EXPECT_EQ(english_messages, 0);
  create_main_window_state();
  EXPECT_EQ(main_window.menu.popups[0].text, "NCデータ(&N)");
}

TEST_F(MainWindowTest, english_title_before_any_program_with_default_tables_and_no_checks) {
  english_messages = 1;
  machine_settings.name = "MC";
  // The title shows table files without folder and extension, so this becomes "atc". The program
  // keeps its extension, as in "bracket.nc".
  table_file_state.tool_table.path = "/x/atc.ttl";
  table_file_state.controller_table.path = "/x/hanuc.ctl";
  table_file_state.machine_table.path = "/x/oguma.mtl";
  // Height and chip checks stay at their defaults; interference and arbor are set to 0 explicitly.
  // Together they give the four letters NNNN.
  ini_settings.checks = CheckSettings{};
  ini_settings.checks.interference = 0;
  ini_settings.checks.arbor_check = 0;
  EXPECT_EQ(update_main_title(), "MC - Not Selected(atc,hanuc,oguma)Check-NNNN");
  // Guards back() on an empty list. The returned string must also have reached the window.
  ASSERT_FALSE(headless_ui().titles.empty());
  EXPECT_EQ(headless_ui().titles.back(), "MC - Not Selected(atc,hanuc,oguma)Check-NNNN");
  ini_settings.checks.interference = 2;
  ini_settings.checks.arbor_check = 2;
  ini_settings.checks.height_check = 1;
  ini_settings.checks.chip_check = 3;
  nc_reader.path = "/y/bracket.nc";
  EXPECT_EQ(update_main_title(), "MC - bracket.nc(atc,hanuc,oguma)Check-SCOS");
  // The language is read anew on each update, so switching it needs no rebuild of the window
  // state.
  english_messages = 0;
  EXPECT_EQ(update_main_title(), "MC - bracket.nc(atc,hanuc,oguma) 干渉チェック-SCOS");
}

TEST_F(MainWindowTest, title_names_the_model_the_command_line_named_after_the_program) {
  english_messages = 1;
  machine_settings.name = "MC";
  table_file_state.tool_table.path = "/x/atc.ttl";
  table_file_state.controller_table.path = "/x/hanuc.ctl";
  table_file_state.machine_table.path = "/x/oguma.mtl";
  ini_settings.checks = CheckSettings{};
  ini_settings.checks.interference = 0;
  ini_settings.checks.arbor_check = 0;
  // Only the file name appears, after a slash and with its extension; the blank inside it is kept.
  command_line_options.model_path = "/models/stock part.dmfz";
  EXPECT_EQ(update_main_title(), "MC - Not Selected/stock part.dmfz(atc,hanuc,oguma)Check-NNNN");
  nc_reader.path = "/y/bracket.nc";
  EXPECT_EQ(update_main_title(), "MC - bracket.nc/stock part.dmfz(atc,hanuc,oguma)Check-NNNN");
}

TEST_F(MainWindowTest, saved_placement_is_kept_rejected_or_moved_onto_the_primary_screen) {
  const SurfaceRect screen{0, 0, 1920, 1080};
  // These stand in for the query whether a rectangle touches some screen, so the screen layout is
  // chosen by the test.
  auto on_none = [](const SurfaceRect&) { return 0; };
  auto on_some = [](const SurfaceRect&) { return 1; };
  struct Case {
    int x, y, w, h, screens;
    bool some;
    WindowPlacement want;
  };
  // An empty placement means the saved one is rejected. With one screen the bounds decide: x 2000
  // lies past 1920, and -900 + 800 ends at -100. With two screens the query decides, and a miss
  // moves the window to 0,0 with its size kept. The INT32_MAX rows answer yes to the query and
  // still expect 0,0, so an overflowing far edge must be caught regardless of that answer.
  const Case cases[] = {
      {100, 50, 800, 600, 1, true, {1, 100, 50, 800, 600}},
      {100, 50, 0, 600, 1, true, {}},          // WIDE 0
      {2000, 50, 800, 600, 1, true, {}},       // X beyond the screen
      {-900, 50, 800, 600, 1, true, {}},       // wholly left of it
      {2000, 50, 800, 600, 2, true, {1, 2000, 50, 800, 600}},
      {5000, 3000, 800, 600, 2, false, {1, 0, 0, 800, 600}},
      // An edited INI's placement whose far edge lies past the integers
      // is on no screen: it comes onto the primary one.
      {INT32_MAX - 10, 50, 800, 600, 2, true, {1, 0, 0, 800, 600}},
      {100, INT32_MAX, 800, 600, 2, true, {1, 0, 0, 800, 600}},
      {INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX, 2, true, {1, 0, 0, INT32_MAX, INT32_MAX}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.x);
    ini_settings.save_display = 1;
    ini_settings.window_x = c.x;
    ini_settings.window_y = c.y;
    ini_settings.window_width = c.w;
    ini_settings.window_height = c.h;
    // The unary plus turns the lambdas into plain function pointers, giving both branches of the
    // conditional the same type.
    const WindowPlacement p = choose_window_placement(screen, c.screens, c.some ? +on_some : +on_none);
    EXPECT_EQ(p.use_placement, c.want.use_placement);
    // A rejected placement carries no meaningful position or size, so the rest is not compared.
    if (!c.want.use_placement) continue;
    EXPECT_EQ(p.x, c.want.x);
    EXPECT_EQ(p.y, c.want.y);
    EXPECT_EQ(p.width, c.want.width);
    EXPECT_EQ(p.height, c.want.height);
  }
  ini_settings.save_display = 0;
  EXPECT_EQ(choose_window_placement(screen, 1, +on_some).use_placement, 0);
}

TEST_F(MainWindowTest, close_during_a_run_is_held_and_aborts_the_run) {
  command_line_options.batch = 1;  // no INI written
  create_main_window_state();
  // Stands for a run in progress, without starting one.
  run_state.in_handler = 1;
  EXPECT_EQ(request_main_window_close(), 0);
  EXPECT_EQ(run_state.close_pending, 1);
  // The held close also reads as a pressed abort key, which is how the run learns that it should
  // stop.
  EXPECT_EQ(abort_key_down(), 1);
  EXPECT_EQ(headless_ui().window_closed, 0);
  // The run returns: the next message done, the held close follows.
  run_state.in_handler = 0;
  // A null message asks for nothing itself, so the close that follows can only come from the
  // pending flag.
  send_message({kWmNull, 0, 0});
  EXPECT_EQ(headless_ui().window_closed, 1);
  EXPECT_EQ(main_window.destroyed, 1);
}

TEST_F(MainWindowTest, select_from_the_menu_takes_the_chosen_program_and_cancel_changes_nothing) {
  command_line_options.batch = 1;
  create_main_window_state();
  // Answers are queued before the command, because the chooser is answered while send_command is
  // still running. This one is a cancel.
  headless_ui().scripted_files.push_back(FileChooserAnswer{false, "", 1});
  send_command(kCmdSelectNc);
  EXPECT_TRUE(nc_reader.path.empty());
  EXPECT_EQ(find_menu_item(main_window.menu, 32776)->enabled, 0);
  TempDir dir;
  // A real file on disk, since the selection is expected to take it and enable the run command.
  const std::string program = dir.write("p.nc", "%\nG0 X0\nM30\n%\n");
  headless_ui().scripted_files.push_back(FileChooserAnswer{true, program, 1});
  send_command(kCmdSelectNc);
  EXPECT_EQ(nc_reader.path, program);
  EXPECT_EQ(find_menu_item(main_window.menu, 32776)->enabled, 1);
  // One chooser for each of the two commands; the assertion also protects the index below.
  ASSERT_EQ(headless_ui().file_choosers.size(), 2u);
  EXPECT_FALSE(headless_ui().file_choosers[0].request.save);
  EXPECT_NE(main_window.title.find(" - p.nc("), std::string::npos) << main_window.title;
}

}  // namespace
