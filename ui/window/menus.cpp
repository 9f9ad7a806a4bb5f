// The menu bar model (see menus.h): the table of menu 109, the check marks,
// the greying during a run, the work items and the English switch.
#include "ui/window/menus.h"

#include <initializer_list>

#include "core/ini_settings.h"
#include "core/messages.h"
#include "core/state.h"
#include "cutting/state.h"
#include "ui/state.h"

namespace {

// Kind, check mark, enable and bitmap stay at the defaults of UiMenuEntry. The default kind has to
// be kMenuItem, because find_in matches no other kind by id.
UiMenuEntry item(int id, const char* text) {
  UiMenuEntry e;
  e.id = id;
  e.text = text;
  return e;
}

// A separator has no id or text of its own, but it takes up a position, so the position constants
// below count separators too.
UiMenuEntry separator() {
  UiMenuEntry e;
  e.kind = kMenuSeparator;
  return e;
}

// The entries are copied out of the list, so popups can be nested inside the one expression in
// build_main_menu.
UiMenuEntry popup(const char* text, std::initializer_list<UiMenuEntry> items) {
  UiMenuEntry e;
  e.kind = kMenuPopup;
  e.text = text;
  e.items = items;
  return e;
}

// Positions of the top-level popups.
enum MenuPopupPosition : int { kPopupNc = 0, kPopupWork = 1, kPopupRun = 2, kPopupTables = 3, kPopupOptions = 5 };
// Counted from 0 with separators: sound 0, separator 1, items 138 and 128 at 2 and 3, the
// save-level popup 4, the data-level popup 5. An entry added above it in build_main_menu must
// raise this number.
constexpr int kDataLevelPosition = 5;     // in the options popup
// Counted in the menu as built, without plug-in items: 32831 is at 7, 32852 at 9, the chip check
// popup at 15, item 154 at 17 and 32841 at 19. set_run_entries adds the inserted items to it.
constexpr int kRadiusOffsetPosition = 19; // in the run popup

// The items the resource greys until a work or an NC program exists.
constexpr int kWorkItems[] = {32786, 32895, 32826, 32827, 32788, 32817, 32896, 32789, 32790,
                              32820, 32894, 32822, 32851, 32893, 32815, 32889};
// The first two belong to the NC popup, the other eight are the entries at the top of the run
// popup.
constexpr int kNcItems[] = {32773, 32813, 32774, 32775, 32776, 32777, 32778, 32881, 32882, 32831};

// Searches depth first in menu order and returns the first match; the id of a popup or separator
// is never compared. The pointer points into the vector, so inserting or removing entries there
// may invalidate it.
UiMenuEntry* find_in(std::vector<UiMenuEntry>& entries, int id) {
  for (UiMenuEntry& e : entries) {
    if (e.kind == kMenuItem && e.id == id) return &e;
    if (e.kind == kMenuPopup)
      if (UiMenuEntry* found = find_in(e.items, id)) return found;
  }
  return nullptr;
}

// An id that is not in the menu is passed over silently. Callers rely on this for the plug-in
// items 32911 to 32913, which need not be inserted.
void set_enabled(UiMenu& menu, int id, int enabled) {
  if (UiMenuEntry* e = find_menu_item(menu, id)) e->enabled = enabled;
}

void set_checked(UiMenu& menu, int id, bool checked) {
  if (UiMenuEntry* e = find_menu_item(menu, id)) e->checked = checked ? 1 : 0;
}

// One of a group of radio items checked by a value; a value outside the
// group checks `other` (0: nothing changes, as the rapid check does).
void check_one_of(UiMenu& menu, std::initializer_list<int> ids, int value, int other) {
  // Example: arbor_check 4 is past its four ids, so those four are cleared and `other`, 32898, is
  // checked. A negative value takes the same way. With `other` 0 the marks stay as they were.
  if (value < 0 || value >= static_cast<int>(ids.size())) {
    if (other == 0) return;
    for (int id : ids) set_checked(menu, id, false);
    set_checked(menu, other, true);
    return;
  }
  int k = 0;
  // The place in `ids` is the setting's value, not the menu order: for the height check {32845,
  // 32847, 32846} the value 1 marks 32847 and 2 marks 32846. All ids are written, so the former
  // mark goes.
  for (int id : ids) set_checked(menu, id, k++ == value);
  if (other != 0) set_checked(menu, other, false);
}

// Greys or enables the entries a run must not meet.
void set_run_entries(UiMenu& menu, int enabled) {
  // Looks an entry up by position and gives nullptr for a position beyond the menu, so a shorter
  // menu is skipped instead of indexed out of range.
  auto at = [&](int popup_position, int entry) -> UiMenuEntry* {
    if (popup_position >= static_cast<int>(menu.popups.size())) return nullptr;
    std::vector<UiMenuEntry>& items = menu.popups[static_cast<std::size_t>(popup_position)].items;
    if (entry >= static_cast<int>(items.size())) return nullptr;
    return &items[static_cast<std::size_t>(entry)];
  };
  // The flag is written as given; no earlier state of an entry is remembered or restored.
  for (int p : {0, 1, 2})
    if (UiMenuEntry* e = at(kPopupNc, p)) e->enabled = enabled;
  // Positions 4 and 5 (32901 and 32786) and the separator at 6 are left out, as is everything from
  // 13 on.
  for (int p : {0, 1, 2, 3, 7, 8, 9, 10, 11, 12})
    if (UiMenuEntry* e = at(kPopupWork, p)) e->enabled = enabled;
  // Simulation plug-in items (32941 to 32943) inserted above the radius
  // offset item move it down; the modifier items (32911 to 32913) follow
  // the work popup's edits.
  int inserted = 0;
  // Each comparison adds 0 or 1. With two plug-in items inserted the radius offset item is looked
  // for at 19 + 2 = 21.
  if (kPopupRun < static_cast<int>(menu.popups.size()))
    for (const UiMenuEntry& e : menu.popups[kPopupRun].items) inserted += e.id >= 32941 && e.id <= 32943;
  if (UiMenuEntry* e = at(kPopupRun, kRadiusOffsetPosition + inserted)) e->enabled = enabled;
  for (int id = 32911; id <= 32913; ++id) set_enabled(menu, id, enabled);
  // The popup itself is greyed, so the enables of its three items stay untouched.
  if (kPopupTables < static_cast<int>(menu.popups.size()))
    menu.popups[kPopupTables].enabled = enabled;
}

// Strips the line end: LF, CR LF, or a lone CR before the end.
void strip_line_end(std::string& line) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
}

// One whole line, however long; false at the end of the file.
bool read_whole_line(std::FILE* stream, std::string& line) {
  line.clear();
  int c = 0;
  // `c` is an int so that the byte 0xFF is not taken for EOF.
  while ((c = std::fgetc(stream)) != EOF) {
    line.push_back(static_cast<char>(c));
    if (c == '\n') break;
  }
  // Tested before the line end is stripped: a blank line still holds its LF here and counts as
  // read, so only the end of the file gives false. A last line without LF is returned as well.
  if (line.empty()) return false;
  strip_line_end(line);
  return true;
}

// The menu walker of the English switch: the next menu text, or the last
// one read when the file has ended.
struct MenuTextSource {
  // Borrowed: translate_ui_to_english closes it.
  std::FILE* stream = nullptr;
  std::string last;
  void next(std::string& text) {
    std::string line;
    // The level is only tested for the end of the file, not compared with the entry's depth. The
    // texts are matched by order alone, so one line missing in the file shifts every text after
    // it.
    if (stream != nullptr && read_menu_text_line(stream, line) >= 0) last = line;
    text = last;
  }
};

// A popup takes its own title before the texts of its items, so the file must list them in that
// same order.
void retitle_entries(std::vector<UiMenuEntry>& entries, MenuTextSource& source) {
  for (UiMenuEntry& e : entries) {
    if (e.kind == kMenuSeparator) continue;
    source.next(e.text);
    e.checked = 0;  // update_menu_checks sets the marks afterwards
    if (e.kind == kMenuPopup) retitle_entries(e.items, source);
  }
}

// The popup of mouse modes in its order: command, bitmap, tips.
struct ModePopupRow {
  int command;
  int bitmap;
  const char* japanese;
  const char* english;
};
// The array size is fixed by kModePopupItems: a row too many does not compile, while a missing one
// would be zero-filled and hand a null text to build_mode_popup.
constexpr ModePopupRow kModePopupRows[kModePopupItems] = {
    {kCmdModeRotate, 228, "視点回転", "Rotate view"},
    {kCmdModeMeasure, 154, "計測", "Measure"},
    {kCmdModeWatchHeight, 264, "監視点(高さ条件あり)", "Watch point (height on)"},
    {kCmdModeWeld, 155, "溶接", "Weld"},
    {kCmdModeGrinder, 150, "グラインダー", "Grinder"},
    {kCmdModeLight, 260, "光源方向", "Light direction"},
    {kCmdModeDifference, 149, "差分表示", "Difference"},
    {kCmdModeWatch, 270, "監視点(高さ条件なし)", "Watch point (height off)"},
    {kCmdModePaint, 151, "ペンキ", "Paint"},
    {kCmdModePeel, 152, "ヘラ", "Peel paint"},
    {kCmdModePaper, 153, "ペーパー", "Sandpaper"},
};
// The item that opens the second column (0-based).
constexpr int kModePopupSecondColumn = 5;

}  // namespace

// The language is read at the time of the call, so a popup built before english_messages is set
// keeps its Japanese tips.
std::vector<UiMenuEntry> build_mode_popup() {
  std::vector<UiMenuEntry> entries;
  for (int k = 0; k < kModePopupItems; ++k) {
    const ModePopupRow& r = kModePopupRows[k];
    // A separator goes before each row but the first, giving 11 + 10 = 21 entries; row k stands at
    // index 2k.
    if (k > 0) entries.push_back(separator());
    UiMenuEntry item;
    item.id = r.command;
    item.bitmap = r.bitmap;
    item.text = english_messages ? r.english : r.japanese;
    // Row 5, kCmdModeLight, gets the break, which is entry 10 of the result.
    item.column_break = k == kModePopupSecondColumn ? 1 : 0;
    entries.push_back(item);
  }
  return entries;
}

// The order here is relied on elsewhere: set_run_entries and update_menu_checks address entries by
// position, and the English switch hands out texts in this order. Adding or moving an entry means
// adjusting the position constants and the message file.
UiMenu build_main_menu() {
  UiMenu m;
  m.popups = {
      popup("NCデータ(&N)", {item(32771, "選択（&S）"), item(32772, "選択して最適被切削材定義(&W)"),
                             item(32773, "帳票出力（&V）"), item(32813, "エディター編集(&E)"), separator(),
                             item(105, "終了（&X）")}),
      popup("被切削材(&W)",
            {item(32784, "DMF,STL,,,読み込み(&L)"), item(32850, "DMF,STL,,, → 軸振り(&R)"),
             item(32785, "DMF,STL,,, → 反転/プレス(&H)"), item(32787, "２点指示定義(&D)"),
             item(32901, "ワーク座標原点基準定義(&W)"), item(32786, "DMF,STL,VRML,,,保存(&S)"), separator(),
             item(32895, "マージ(&G)"), item(32826, "回転／ミラー(&K)"), item(32827, "移動(&M)"),
             item(32788, "オフセット(&O)"), item(32817, "XYZ値カット(&Z)"), item(32896, "間引き(&T)"),
             separator(), item(32789, "ペンキの全面塗り(&A)"), item(32790, "ペンキをはがす(&C)"),
             item(32820, "ペンの色をはがす(&E)"), item(32894, "ペン/ペンキの強調表示(&X)"),
             item(32822, "除去体積算出(&V)"), separator(), item(32851, "基準形状指定(&B)"),
             item(32893, "差分塗り(&F)"), separator(), item(32815, "印刷(&P)"), item(32889, "画像保存(&I)")}),
      popup("加工(&R)",
            {item(32774, "実加工(&R)"), item(32775, "スキップ加工(&S)"),
             item(32776, "加工して結果表示(&T or F5キー)"), item(32881, "高速版／スキップ加工(&P)"),
             item(32882, "高速版／加工して結果表示(&F or F7キー)"), item(32777, "工具先端パス表示(&D or F6キー)"),
             item(32778, "指令点パス表示(&E)"), item(32831, "加工＆最適化NC出力(&O)"), separator(),
             item(32852, "オプショナルブロックスキップ設定(&B)"),
             popup("停止位置の指定(&N)",
                   {item(32854, "M00停止(&M)　通常モード"), item(32855, "M01も停止(&O) ｵﾌﾟｼｮﾅﾙｽﾄｯﾌﾟ"),
                    item(32856, "シングルブロック(&S)"), item(32857, "指定位置で停止(&D) CTLファイルで定義"),
                    item(32853, "ノンストップ(&N)")}),
             separator(),
             popup("早送り干渉チェック(&I)", {item(32837, "しない/強行切削(&N)"), item(32833, "する/干渉時中断(&Y）"),
                                             item(32897, "する/干渉時一時停止(&S)")}),
             popup("アーバー/テーパー干渉チェック(&A)",
                   {item(32838, "しない/定義形状無視(&N)"),
                    item(32880, "しない/定義形状で強行切削(&C) - 高速版では一部対応"),
                    item(32874, "しない/必要な突き出し長算出(&O) - 高速版では無効"),
                    item(32839, "する/干渉時中断(&Y) - 高速版では一部対応"),
                    item(32898, "する/干渉時一時停止(&S) - 高速版では一部対応")}),
             popup("有効刃長チェック(&H)",
                   {item(32845, "しない/強行切削(&N)"), item(32847, "しない/必要な有効刃長算出(&O) - 高速版では無効"),
                    item(32846, "する/干渉時中断(&Y) - 高速版では一部対応"),
                    item(32899, "する/干渉時一時停止(&S) - 高速版では一部対応")}),
             popup("チップチェック/VERTICAL or RADIUS用(&V)",
                   {item(32875, "しない/強行切削(&N)"),
                    item(32876, "しない/必要なチップ幅or中心高さ(&O) - 高速版では無効"),
                    item(32877, "する/干渉時中断(&Y) - 高速版では一部対応"),
                    item(32900, "する/干渉時一時停止(&S) - 高速版では一部対応")}),
             separator(), item(154, "制御点座標値設定(&X)"), separator(), item(32841, "工具径補正値設定(&K)"),
             item(32842, "工具長補正値設定(&L)"), item(32884, "ワーク座標系設定(&W)")}),
      popup("設定ファイル(&T)", {item(32781, "工具設定ファイルの指定(&T or F2キー)"),
                                 item(32782, "コントローラー定義ファイルの指定(&C or F3キー)"),
                                 item(32783, "機械定義ファイルの指定(&M or F4キー)")}),
      popup("表示制御(&P)",
            {item(213, "コマンドメニュー表示(&M)"), item(32883, "工具表示(&T)"),
             item(32816, "工具表示ダイアログ表示(&C)"), item(32828, "座標軸／スタート点表示(&O)"),
             item(32829, "進行状況(プログレスバー)表示(&B)"), item(32840, "バウンダリーボックスの表示(&X)"),
             separator(), item(32796, "加工時のパス表示(&D)"), item(32798, "結果表示時のパス表示(&P)"),
             item(32800, "パスの構成点表示(&C)"), separator(), item(32819, "被切削材変色域の指定(&A)"),
             item(32779, "色の設定(&W)"), item(32843, "切削工具別/PEN1～7(&P)"),
             item(32844, "切削方向別/ｱｯﾌﾟ,ﾀﾞｳﾝ,垂直(&C)"), separator(), item(32872, "メッシュ表示(&H) - 高速"),
             item(32879, "表示精度最適化(&N) - 高速"), separator(), item(32891, "一時表示(&T)"),
             item(32892, "常時表示(&A)"), separator(), item(122, "画面サイズ変更時のサイズ調整(&R)"),
             item(32812, "拡大縮小率の設定(&E)")}),
      popup("オプション(&O)",
            {item(32794, "音の出力(&S)"), separator(), item(138, "ピッチ（精度）指定(&P)"),
             item(128, "道具パラメータ設定(&T)"),
             popup("被切削材保存レベル(&D)", {item(32864, "レベル&1：形状のみ"),
                                            item(32865, "レベル&2：ペンキ,ペン,切削方向含む"),
                                            item(32866, "レベル&3：切削行番号含む")}),
             popup("被切削材データ保持レベル(&L)",
                   {item(32867, "&1：「C」ｷｰ(ﾊﾞｯｸｱｯﾌﾟ)有効,NC検索可能"),
                    item(32868, "&2：「C」ｷｰ有効,NC検索不能(消費ﾒﾓﾘ22%減)"),
                    item(32869, "&3：「C」ｷｰ無効,NC検索可能(消費ﾒﾓﾘ28%減)"),
                    item(32870, "&4：「C」ｷｰ無効,NC検索不能(消費ﾒﾓﾘ50%減)")}),
             separator(), item(208, "起動時の状態設定(&I)")}),
      popup("出力(&A)", {item(32793, "NCデータ出力(&O)")}),
      popup("ヘルプ(&H)", {item(801, "ヘルプ(&H or F1キー)"), item(32821, "ホームページへ(&G)"), separator(),
                           item(104, "バージョン/環境情報(&A)")}),
  };
  // Greyed by id after building; enable_work_menus and enable_nc_menus go through the same two
  // lists.
  for (int id : kWorkItems) set_enabled(m, id, 0);
  for (int id : kNcItems) set_enabled(m, id, 0);
  return m;
}

UiMenuEntry* find_menu_item(UiMenu& menu, int id) { return find_in(menu.popups, id); }

void update_menu_checks(UiMenu& m) {
  const IniSettings& ini = ini_settings;
  const DisplayOptions& d = ini.display;
  // Not const, unlike the other settings here, because any_pause is written below.
  CheckSettings& c = ini_settings.checks;
  set_checked(m, 32794, ini.sound != 0);
  set_checked(m, 32796, d.path_start != 0);
  set_checked(m, 32798, d.path_result != 0);
  set_checked(m, 32800, d.construction_point != 0);
  set_checked(m, 32840, d.boundary_box != 0);
  // Value 0 is 32853, the non-stop item, although it stands last in its popup.
  check_one_of(m, {32853, 32854, 32855, 32856, 32857}, run_state.stop_mode, 0);
  check_one_of(m, {32837, 32833, 32897}, c.interference, 0);
  check_one_of(m, {32838, 32874, 32880, 32839}, c.arbor_check, 32898);
  check_one_of(m, {32845, 32847, 32846}, c.height_check, 32899);
  check_one_of(m, {32875, 32876, 32877}, c.chip_check, 32900);
  set_checked(m, 32879, d.optimize_drawing == 2);
  set_checked(m, 32872, d.mesh_mode != 0);
  set_checked(m, 32843, d.color_mode == 0);
  set_checked(m, 32844, d.color_mode == 1);
  // Mesh mode greys both colour items but leaves their marks showing the stored colour mode.
  set_enabled(m, 32843, d.mesh_mode ? 0 : 1);
  set_enabled(m, 32844, d.mesh_mode ? 0 : 1);
  set_checked(m, 32828, d.basic_axis != 0);
  set_checked(m, 32883, ini.tool_display != 0);
  set_checked(m, 213, main_window.command_menu_shown != 0);
  set_checked(m, 32816, main_window.tool_window_shown != 0);
  set_checked(m, 32829, ini.progress_bar != 0);
  // Save levels count from 1, so level 1 marks 32864. A level outside 1 to 3 leaves the marks
  // unchanged.
  check_one_of(m, {32864, 32865, 32866}, ini.save_level - 1, 0);
  // Dropping undo adds 2, dropping line tags adds 1: undo kept without tags gives 1 (32868),
  // neither kept gives 3 (32870).
  const int data_level = (ini.keep_undo ? 0 : 2) + (ini.keep_line_tags ? 0 : 1);
  check_one_of(m, {32867, 32868, 32869, 32870}, data_level, 0);
  set_checked(m, 32891, d.difference_mode == 0);
  set_checked(m, 32892, d.difference_mode == 1);
  // The values compared are those of the pause items: interference 2 marks 32897, arbor 4 marks
  // 32898, height 3 marks 32899, chip 3 marks 32900. spindle_check has no item in this menu but
  // counts as well.
  c.any_pause = (c.interference == 2 || c.arbor_check == 4 || c.height_check == 3 || c.chip_check == 3 ||
                 c.spindle_check == 2)
                    ? 1
                    : 0;
  // The grid arrays are allocated for the data level in force.
  if (work_grid.work_state != kWorkNone && kPopupOptions < static_cast<int>(m.popups.size()) &&
      kDataLevelPosition < static_cast<int>(m.popups[kPopupOptions].items.size()))
    m.popups[kPopupOptions].items[kDataLevelPosition].enabled = 0;
  show_menu_bar(m);
}

void disable_menus_while_running(UiMenu& menu) {
  set_run_entries(menu, 0);
  show_menu_bar(menu);
}

// Uses the same position list as disable_menus_while_running, so a change to set_run_entries
// reaches both sides.
void enable_menus_after_run(UiMenu& menu) {
  set_run_entries(menu, 1);
  show_menu_bar(menu);
}

void enable_work_menus(UiMenu& m) {
  // Everything is enabled first and the exceptions greyed after it; in the other order this loop
  // would undo them.
  for (int id : kWorkItems) set_enabled(m, id, 1);
  for (int id = 32911; id <= 32913; ++id) set_enabled(m, id, 1);  // modifier plug-in items, when inserted
  if (ini_settings.display.color_mode == 1) set_enabled(m, 32820, 0);
  if (!ini_settings.keep_undo) set_enabled(m, 32822, 0);
  if (ini_settings.basis_model_name.empty()) set_enabled(m, 32893, 0);
  show_menu_bar(m);
}

void enable_nc_menus(UiMenu& m) {
  for (int id : kNcItems) set_enabled(m, id, 1);
  show_menu_bar(m);
}

int open_message_file(const std::string& current_folder, const std::string& program_folder) {
  for (const std::string& folder : {current_folder, program_folder}) {
    // An empty folder name would otherwise turn into a path at the root, "/korvan.mes".
    if (folder.empty()) continue;
    const std::string path = folder + "/korvan.mes";
    // Opened in binary, so a CR LF arrives unchanged and strip_line_end removes it.
    if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
      // The stream stays open for translate_ui_to_english, which reads and closes it. When neither
      // folder has the file, the stream and the language flag are left as they were.
      main_window.message_file = f;
      english_messages = 1;
      return 1;
    }
  }
  return 0;
}

int read_menu_text_line(std::FILE* stream, std::string& text) {
  std::string line;
  while (read_whole_line(stream, line)) {
    if (line.size() >= 2 && line[0] == '[') {
      // "[File]" has 6 characters and gives 4 from position 1, "File"; "[File" without the closing
      // bracket has 5 and gives the same 4.
      text = line.substr(1, line.back() == ']' ? line.size() - 2 : line.size() - 1);
      return 0;
    }
    // Must come before the test for one blank, which such a line would also pass. Blanks after the
    // second stay in the text.
    if (line.size() >= 2 && line[0] == ' ' && line[1] == ' ') {
      text = line.substr(2);
      return 2;
    }
    if (!line.empty() && line[0] == ' ') {
      text = line.substr(1);
      return 1;
    }
  }
  // Unmarked lines were skipped on the way, so asking for more menu lines than the file has reads
  // through to its end.
  return -1;
}

int read_message_line(std::FILE* stream, std::string& text) {
  std::string line;
  while (read_whole_line(stream, line)) {
    // Leading blanks are kept, unlike in read_menu_text_line.
    if (line.empty() || line[0] == '#') continue;
    text = line;
    return 1;
  }
  return 0;
}

void translate_ui_to_english(UiMenu& menu) {
  MainWindowState& mw = main_window;
  // The stream is null after the first switch, so a further call changes nothing.
  if (!english_messages || mw.message_file == nullptr) return;
  MenuTextSource source{mw.message_file, {}};
  for (UiMenuEntry& p : menu.popups) {
    source.next(p.text);
    retitle_entries(p.items, source);
  }
  std::string line;
  // Reading goes on where the menu lines stopped, so the menu must be done first. The title is cut
  // to 8 bytes and has no shortcut to keep.
  if (read_message_line(mw.message_file, line)) mw.command_menu_texts[0] = line.substr(0, 8);
  for (int k = 1; k < kCommandMenuTextCount; ++k) {
    // When the file ends early, the remaining labels keep the text they had.
    if (!read_message_line(mw.message_file, line)) break;
    std::string& label = mw.command_menu_texts[static_cast<std::size_t>(k)];
    // The shortcut comes from the old label, not from the file: a label ending in "(&R)" with the
    // line "Rotate" becomes "Rota(&R)".
    const std::size_t shortcut = label.rfind("(&");
    const std::string keep = shortcut == std::string::npos ? std::string() : label.substr(shortcut);
    std::string head = line.substr(0, 4);
    // Short texts are padded to 4 bytes so that the shortcut starts at the same column: "Run"
    // gives "Run (&R)".
    head.resize(4, ' ');
    label = head + keep;
  }
  static constexpr const char* kEnglishToolLabels[kToolLabelCount] = {
      "Dia ", "C-r ", "E-w ", "F-h ", "BotA", "SidA", " H  ", "Len ", " Lu ", " Lt ", " Ds ", " Du "};
  // These labels are fixed in the code, four characters each, and are set even when the file ended
  // early.
  for (int k = 0; k < kToolLabelCount; ++k) mw.tool_labels[static_cast<std::size_t>(k)] = kEnglishToolLabels[k];
  std::fclose(mw.message_file);
  // Cleared along with the close, so the closed stream cannot be read or closed again through
  // main_window.
  mw.message_file = nullptr;
  show_menu_bar(menu);
}
