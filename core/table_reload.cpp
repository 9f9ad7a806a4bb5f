// Re-reading definition tables that changed on disk while the program ran.
//
// A table whose read succeeded (status 1) is compared by last-write time; a
// table that was missing (status -1) is reported once and then set to 0, so
// the user hears of it again only after another failed read. The tables a
// check finds missing are named in one box, so no box hides another.
#include "core/table_reload.h"

#include <algorithm>
#include <vector>

#include "core/controller_table.h"
#include "core/ini_settings.h"
#include "core/machine_table.h"
#include "core/messages.h"
#include "core/services.h"
#include "core/state.h"
#include "core/tool_table.h"
#include "platform/files.h"
#include "platform/text.h"
#include "platform/ui.h"

TableReloadHooks table_reload_hooks;

void reset_table_reload_hooks() { table_reload_hooks = TableReloadHooks{}; }

namespace {

constexpr MessagePair kToolTableChanged{"工具設定ファイルが更新されているので読み込みます。",
                                        "Because the TTL-file has been update, it reads."};
constexpr MessagePair kToolTableMissing{"工具設定ファイルが見つかりません。", "The TTL-file is not found."};
constexpr MessagePair kArborFileChanged{"アーバー定義ファイルが更新されているので読み込みます。",
                                        "Because the ATL-file has been update, it reads."};
constexpr MessagePair kArborFileMissing{"アーバー定義ファイルが見つかりません。", "The ATL-file is not found."};
constexpr MessagePair kControllerTableChanged{"コントローラー定義ファイルが更新されているので読み込みます。",
                                              "Because the CTL-file has been update, it reads."};
constexpr MessagePair kControllerTableMissing{"コントローラー定義ファイルが見つかりません。",
                                              "The CTL-file is not found."};
constexpr MessagePair kMachineTableChanged{"機械定義ファイルが更新されているので読み込みます。",
                                           "Because the MTL-file has been update, it reads."};
constexpr MessagePair kMachineTableMissing{"機械定義ファイルが見つかりません。", "The MTL-file is not found."};

// The start-up folder without its trailing '/', except for the root.
std::string without_trailing_slash(std::string folder) {
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder;
}

void play(const char* name) {
  if (ini_settings.sound) play_sound(name, kSoundOnceAsync);
}

void after_tool_table_read() {
  read_tool_table();
  table_reload_hooks.update_main_title();
  play("toolchg.wav");
  table_reload_hooks.invalidate_tool_window();
}

void reread_tool_table() {
  after_tool_table_read();
  table_reload_hooks.redraw_tool_in_view();
}

void reread_header_arbor() { after_tool_table_read(); }

void reread_controller_table() {
  read_controller_table();
  play("workset.wav");
  table_reload_hooks.invalidate_main_window();
}

void reread_machine_table() {
  read_machine_table();
  table_reload_hooks.select_current_tool(1, 0.0);
  table_reload_hooks.select_current_tool(0, -1.0);
  table_reload_hooks.redraw_command_panel();
  table_reload_hooks.update_main_title();
  play("workset.wav");
  table_reload_hooks.invalidate_tool_window();
  table_reload_hooks.redraw_tool_in_view();
}

// The table's not-found text with the path it was looked for at, added to
// the check's one box.
void add_missing_table(const MessagePair& missing, const TableFile& file, std::string& box) {
  if (!box.empty()) box += "\n";
  box += message_text(missing);
  const std::string path = table_path_for_messages(file);
  if (!path.empty()) box += "\n" + to_display_utf8(path);
}

// The arbor files the tools name that did not open, each named once per
// read of the tool table (a file several tools name, once).
void add_missing_tool_arbors(std::string& box) {
  const std::vector<std::string>& files = tool_table.missing_arbor_files;
  for (std::size_t i = tool_table.missing_arbor_reported; i < files.size(); ++i) {
    if (std::find(files.begin(), files.begin() + static_cast<std::ptrdiff_t>(i), files[i]) !=
        files.begin() + static_cast<std::ptrdiff_t>(i))
      continue;
    if (!box.empty()) box += "\n";
    box += std::string(message_text(kArborFileMissing)) + "\n" + to_display_utf8(absolute_path(files[i]));
  }
  tool_table.missing_arbor_reported = files.size();
}

struct WatchedTable {
  TableFile* file;
  const MessagePair* changed;
  const MessagePair* missing;  // null: no message
  void (*reread)();
};

void check_table(const WatchedTable& table, std::string& missing_box) {
  TableFile& file = *table.file;
  if (file.status == kTableRead) {
    // A file that vanished after a good read has no time to compare; it is
    // left alone until it comes back, so the table in memory stays usable.
    const int64_t now = file_last_write_time(file.path);
    if (now == 0 || now == file.last_write_time) return;
    show_message_pair(*table.changed, kMbOk);
    // The reader keeps the time it reads itself; keeping this one first
    // means a table without a reader yet is not reported again and again.
    file.last_write_time = now;
    table.reread();
  } else if (file.status == kTableMissing) {
    if (table.missing) add_missing_table(*table.missing, file, missing_box);
    file.status = kTableMissingReported;
  }
}

}  // namespace

void reload_changed_definition_files(int& ready) {
  if (ready == kWindowChecking) return;
  if (table_reload_hooks.run_active()) {
    // Kept, not dropped: the change on disk is still there after the run,
    // and the run's end makes the check.
    table_reload_state.check_pending = 1;
    return;
  }
  table_reload_state.check_pending = 0;
  if (!equals_ignore_case(current_directory(), without_trailing_slash(startup_paths.startup_directory)))
    return;
  ready = kWindowChecking;
  const WatchedTable tables[] = {
      {&table_file_state.tool_table, &kToolTableChanged, &kToolTableMissing, &reread_tool_table},
      {&table_file_state.header_arbor, &kArborFileChanged, &kArborFileMissing, &reread_header_arbor},
      {&table_file_state.controller_table, &kControllerTableChanged, &kControllerTableMissing,
       &reread_controller_table},
      {&table_file_state.machine_table, &kMachineTableChanged, &kMachineTableMissing, &reread_machine_table},
  };
  std::string missing_box;
  for (const WatchedTable& table : tables) check_table(table, missing_box);
  if (table_file_state.tool_table.status == kTableRead) add_missing_tool_arbors(missing_box);
  if (!missing_box.empty()) show_message_box(missing_box, std::string(kMessageCaption), kMbOk | kMbTopmost);
  ready = kWindowReady;
}

void finish_run_table_reload(int& ready) {
  // The check clears the mark once it runs; a check already in progress
  // (ready 2) leaves it for the next call.
  if (!table_reload_state.check_pending) return;
  reload_changed_definition_files(ready);
}
