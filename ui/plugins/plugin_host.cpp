// The plug-in table: loading, initialisation with the menu items, the
// finish and the release, the reader chosen by the NC file's suffix, the
// menu commands of plug-in items, and the refusal of bad answers (see
// plugin_host.h).
#include "ui/plugins/plugin_host.h"

#include <algorithm>
#include <cstring>

#include "core/ini_settings.h"
#include "core/machine_table.h"
#include "core/services.h"
#include "core/state.h"
#include "core/tool_table.h"
#include "nc/nc_reader.h"
#include "nc/state.h"
#include "platform/dynlib.h"
#include "platform/profile.h"
#include "platform/text.h"
#include "plugins/korvan_plugin.h"
#include "ui/window/command_panel.h"
#include "ui/input/input_line_search.h"
#include "ui/commands/menu_commands.h"
#include "ui/plugins/plugin_host_internal.h"
#include "ui/window/progress.h"
#include "run/run_loop.h"
#include "ui/state.h"
#include "view/state.h"

namespace {

// Finds plug-in libraries by name, resolves their entries into plugin_table and calls them from
// there. The two static tables give each library's base name, entry code and entry names; the
// entry functions are kept in a vector in the same order, so an operation is found by its index in
// the name list. Loading comes first and asks readers, loaders and savers for their suffix; INIT,
// names and menu items follow; FREE must come before the unload. A refused library keeps its place
// in the table with a null handle, so member numbers stay valid and lookups answer nullptr.
struct FamilyInfo {
  const char* base;      // library base name
  const char* code;      // entry code after "KV"
  const char* probe;     // the entry looked up first
  std::vector<const char*> entries;
  // Each name here must also stand in entries: load_family uses its index there without checking
  // for -1.
  std::vector<const char*> required;
};

// Built on first use and then shared. The family number indexes the rows, so their order must be
// that of the family constants. SUFFIX must stay the first entry of the reader, loader and saver
// rows, because take_suffix takes entries[0].
const std::array<FamilyInfo, kPluginFamilyCount>& family_infos() {
  static const std::array<FamilyInfo, kPluginFamilyCount> infos = {{
      {"kvread", "READ", "SUFFIX",
       {"SUFFIX", "INIT", "KIND", "PATHCOLOR", "TOTALBLOCK", "OPEN", "TOOL", "TOOLLEN", "ARBOR", "STARTPOINT",
        "PATH", "CLOSE", "FREE"},
       {"KIND", "PATH"}},
      {"kvsim", "SIM", "MENUITEM",
       {"MENUITEM", "INIT", "PARAMETER", "PATHTYPE", "GETWORK", "START", "GETTOOL", "GETTOOLLEN", "GETARBOR",
        "CUTWORK", "END", "FREE"},
       {"GETWORK", "CUTWORK"}},
      {"kvload", "LOAD", "SUFFIX",
       {"SUFFIX", "INIT", "KIND", "PARAMETER", "STARTPOINT", "GETWORKSIZE", "LOADWORK", "FREE"},
       {"KIND", "GETWORKSIZE", "LOADWORK"}},
      {"kvmod", "MOD", "MENUITEM", {"MENUITEM", "INIT", "PARAMETER", "GETBASICMODEL", "MODWORK", "FREE"}, {"MODWORK"}},
      {"kvsave", "SAVE", "SUFFIX",
       {"SUFFIX", "INIT", "KIND", "PARAMETER", "GETBASICMODEL", "GETSAVELEVEL", "SAVEWORK", "FREE"},
       {"KIND", "SAVEWORK"}},
  }};
  return infos;
}

// The single libraries: either probe keeps the library.
struct SingleInfo {
  const char* base;
  const char* code;
  std::vector<const char*> probes;
  std::vector<const char*> entries;
};

// Indexed by the single's number, so the rows keep the order of those constants. The editor row
// lists neither INIT nor FREE, which is why the initialisation and the finish pass it over.
const std::array<SingleInfo, kPluginSingleCount>& single_infos() {
  static const std::array<SingleInfo, kPluginSingleCount> infos = {{
      {"kvnccom", "NCCOM", {"TOOL", "TOOLF"}, {"INIT", "TOOL", "TOOLF", "TOOLLEN", "TOOLLENF", "ARBOR", "ARBORF", "FREE"}},
      {"kveditor", "EDITOR", {"FINDWINDOW"},
       {"FINDWINDOW", "EXECPROGRAM", "EXECOPTION", "TOP", "DOWN", "DOWN2", "JUMP", "JUMP2", "EXIT"}},
      {"kvsync", "SYNC", {"GET", "PUT"}, {"INIT", "GETNAME", "GET", "PUT", "FREE"}},
  }};
  return infos;
}

// The comparison is exact and case-sensitive. The answer is also the position in the library's
// entries vector; -1 means the list has no such name, and callers must test for it before
// indexing.
int index_in(const std::vector<const char*>& names, const char* operation) {
  for (std::size_t k = 0; k < names.size(); ++k)
    if (std::strcmp(names[k], operation) == 0) return static_cast<int>(k);
  return -1;
}

// Code "READ" with operation "PATH" gives "KVREADPATH", or "_KVREADPATH" in the underscore form.
std::string entry_symbol(const char* code, const char* operation, bool underscore) {
  return std::string(underscore ? "_KV" : "KV") + code + operation;
}

// The entries are set to nullptr but the vector keeps its size, so an index taken from the name
// list is still in range afterwards. The file name stays too, so that a later fault report can
// name the library.
void release_library(PluginLibrary& lib) {
  close_plugin_library(lib.handle);
  lib.handle = nullptr;
  std::fill(lib.entries.begin(), lib.entries.end(), nullptr);
}

// Opens `file_name`; a library that is there but cannot be loaded is said.
void* open_library(const std::string& folder, const std::string& file_name) {
  std::string error;
  void* handle = open_plugin_library(folder, file_name, error);
  // A missing library is normal, as every plug-in is optional, and passes silently. Only the
  // error's wording tells that case from a failed load, so this text must match the one
  // open_plugin_library gives.
  if (handle == nullptr && error.find("no such library") == std::string::npos)
    report_plugin_fault(file_name, "cannot be loaded: " + error);
  return handle;
}

// Looks up every entry in the form of the probe found first; false (the
// library released) when no probe exists in either form.
bool look_up_entries(PluginLibrary& lib, const char* code, const std::vector<const char*>& probes,
                     const std::vector<const char*>& entries) {
  // Form 0 is the plain name, form 1 the one with the leading underscore. The first form in which
  // a probe exists decides for the whole library: an entry exported only in the other form stays
  // nullptr.
  for (int form = 0; form < 2; ++form) {
    bool found = false;
    for (const char* probe : probes)
      found = found || find_library_symbol(lib.handle, entry_symbol(code, probe, form == 1).c_str()) != nullptr;
    if (!found) continue;
    lib.underscore = form;
    lib.entries.assign(entries.size(), nullptr);
    for (std::size_t k = 0; k < entries.size(); ++k)
      lib.entries[k] = find_library_symbol(lib.handle, entry_symbol(code, entries[k], form == 1).c_str());
    return true;
  }
  return false;
}

// Tries four file names per family, for the readers kvread.so, kvread1.so, kvread2.so and
// kvread3.so, and appends those that pass both checks. Members are packed: with kvread1.so absent,
// kvread2.so becomes member 1 while its name_slot stays 2.
void load_family(int family) {
  const FamilyInfo& info = family_infos()[static_cast<std::size_t>(family)];
  PluginFamilyTable& table = plugin_table.families[static_cast<std::size_t>(family)];
  for (int slot = 0; slot < 4 && table.count < kMaxPluginMembers; ++slot) {
    const std::string file_name = std::string(info.base) + (slot == 0 ? "" : std::to_string(slot)) + ".so";
    PluginLibrary lib;
    lib.file_name = file_name;
    lib.handle = open_library(plugin_table.folder, file_name);
    if (lib.handle == nullptr) continue;
    if (!look_up_entries(lib, info.code, {info.probe}, info.entries)) {
      report_plugin_fault(file_name, std::string("has no entry KV") + info.code + info.probe);
      release_library(lib);
      continue;
    }
    // The loop over the required entries goes on after the first one missing, so that the log
    // names each of them before the library is released.
    bool complete = true;
    for (const char* required : info.required) {
      if (lib.entries[static_cast<std::size_t>(index_in(info.entries, required))] != nullptr) continue;
      report_plugin_fault(file_name, "lacks the required entry " + entry_symbol(info.code, required, lib.underscore));
      complete = false;
    }
    if (!complete) {
      release_library(lib);
      continue;
    }
    // The library enters the table only here, after all checks, so a rejected file takes up no
    // member number. The reset clears what the place held before; lib must not be used after the
    // move.
    PluginMember& m = table.members[static_cast<std::size_t>(table.count)];
    m = PluginMember{};
    m.library = std::move(lib);
    m.name_slot = slot;
    ++table.count;
  }
}

// A single has a fixed place in the table, so a failed load leaves an entry with a null handle.
// Unlike a family member it has no list of required entries: one probe is enough, and callers test
// each entry they use.
void load_single(int single) {
  const SingleInfo& info = single_infos()[static_cast<std::size_t>(single)];
  PluginLibrary& lib = plugin_table.singles[static_cast<std::size_t>(single)];
  lib = PluginLibrary{};
  lib.file_name = std::string(info.base) + ".so";
  lib.handle = open_library(plugin_table.folder, lib.file_name);
  if (lib.handle == nullptr) return;
  if (!look_up_entries(lib, info.code, info.probes, info.entries)) {
    report_plugin_fault(lib.file_name, std::string("has no entry KV") + info.code + info.probes[0]);
    release_library(lib);
  }
}

// A suffix answer into the member: refused (the member released) when it
// is unterminated or overruns.
void take_suffix(int family, PluginMember& m) {
  void* e = m.library.entries[0];
  if (e == nullptr) return;
  GuardedText text(KV_SUFFIX_SIZE);
  reinterpret_cast<KVREADSUFFIX_fn>(e)(text.data());
  if (!text.sound()) {
    report_plugin_fault(m.library.file_name, "SUFFIX answered past its 10 bytes");
    // The member is released but not removed, so the members behind it keep their numbers. Code
    // that walks the table has to expect a null handle.
    release_library(m.library);
    return;
  }
  m.suffix = text.str();
  (void)family;
}

// Colours are optional: a bad answer is reported and dropped, but the reader itself is kept,
// unlike after a bad suffix. An entry that leaves count alone gives no colours, since count starts
// at 0.
void take_path_colors(PluginMember& m) {
  void* e = m.library.entries[static_cast<std::size_t>(plugin_entry_index(kPluginReader, "PATHCOLOR"))];
  if (e == nullptr) return;
  int32_t count = 0;
  GuardedArray<kv_color> colors(KV_PATH_COLORS);
  reinterpret_cast<KVREADPATHCOLOR_fn>(e)(&count, colors.data());
  // The count is checked before it bounds the copy below. It also lets reader_plugin_path_colors
  // rely on an array of 10.
  if (!colors.sound() || count < 0 || count > KV_PATH_COLORS) {
    report_plugin_fault(m.library.file_name, "PATHCOLOR answered more than 10 colours");
    return;
  }
  m.color_count = count;
  for (int k = 0; k < count; ++k) m.colors[static_cast<std::size_t>(k)] = colors.data()[k];
}

// INIT (absent: consent); a refusal releases the library. True when kept.
bool init_library(PluginLibrary& lib, void* init) {
  // The handle is tested before the entry because a released library also gives a null INIT, which
  // would otherwise pass for consent.
  if (lib.handle == nullptr) return false;
  if (init == nullptr) return true;
  // Preset to 1, so an INIT that writes nothing counts as consent; only a 0 written by the plug-in
  // refuses.
  int32_t ok = 1;
  reinterpret_cast<KVREADINIT_fn>(init)(&ok);
  if (ok != 0) return true;
  report_plugin_fault(lib.file_name, "refused its INIT");
  release_library(lib);
  return false;
}

// KIND or MENUITEM into the member's name; false (released) on a bad answer.
bool take_name(PluginMember& m, void* entry, int english) {
  // Without the entry the member stays usable and its name is left as it was.
  if (entry == nullptr) return true;
  GuardedText text(KV_NAME_SIZE);
  // The entry takes the language flag by pointer, so it gets a copy and cannot change the caller's
  // value for the next plug-in.
  int32_t flag = english;
  reinterpret_cast<KVREADKIND_fn>(entry)(&flag, text.data());
  if (!text.sound()) {
    report_plugin_fault(m.library.file_name, "answered a name past its 50 bytes");
    release_library(m.library);
    return false;
  }
  m.name = text.str();
  return true;
}

void insert_menu_item(UiMenu& menu, std::size_t popup, std::size_t position, int id, const std::string& text,
                      int enabled) {
  // A menu with fewer popups than expected just goes without the item.
  if (popup >= menu.popups.size()) return;
  std::vector<UiMenuEntry>& items = menu.popups[popup].items;
  UiMenuEntry entry;
  entry.kind = kMenuItem;
  entry.id = id;
  entry.text = text;
  entry.enabled = enabled;
  // The position is clamped to the end of the popup. With 6 items and position 7, as when the
  // member before was refused, the item goes in at 6 instead of past the end.
  items.insert(items.begin() + static_cast<std::ptrdiff_t>(std::min(position, items.size())), entry);
}

void set_item_enabled(UiMenu& menu, int id, int enabled) {
  for (UiMenuEntry& popup : menu.popups)
    for (UiMenuEntry& item : popup.items)
      if (item.id == id) item.enabled = enabled;
}

// nullptr stands alike for an operation the family does not know, a released library and an entry
// the library does not export, so callers need a single test.
void* member_entry(int family, const PluginMember& m, const char* operation) {
  const int k = plugin_entry_index(family, operation);
  return k < 0 || m.library.handle == nullptr ? nullptr : m.library.entries[static_cast<std::size_t>(k)];
}

}  // namespace

// At the end of the path it answers 0 and writes neither output. block_total receives a flag, 1
// when the selected reader has TOTALBLOCK, and not the count itself, which progress_block_total
// gives.
int read_next_path_element(int32_t* line_number, int32_t* block_total) {
  int end = 0;
  if (!read_path_plugin(&end)) return 0;
  *line_number = plugin_path_line;
  const PluginMember* m = selected_reader_member();
  *block_total = m != nullptr && member_entry(kPluginReader, *m, "TOTALBLOCK") != nullptr ? 1 : 0;
  return 1;
}

// The selected number may point at a member released since it was chosen, so the handle is checked
// as well as the range. The pointer leads into plugin_table and is not the caller's to free.
const PluginMember* selected_reader_member() {
  const int r = plugin_table.selected_reader;
  if (r < 0 || r >= plugin_table.families[kPluginReader].count) return nullptr;
  const PluginMember& m = plugin_table.families[kPluginReader].members[static_cast<std::size_t>(r)];
  return m.library.handle != nullptr ? &m : nullptr;
}

// The member number may be out of range or beyond the loaded count, which gives nullptr;
// enable_plugin_menus relies on this when it asks for every possible number. The family number is
// not checked.
void* plugin_member_entry(int family, int member, const char* operation) {
  if (member < 0 || member >= kMaxPluginMembers) return nullptr;
  const PluginFamilyTable& t = plugin_table.families[static_cast<std::size_t>(family)];
  if (member >= t.count) return nullptr;
  return member_entry(family, t.members[static_cast<std::size_t>(member)], operation);
}

void* single_plugin_entry(int single, const char* operation) {
  const PluginLibrary& lib = plugin_table.singles[static_cast<std::size_t>(single)];
  const int k = single_plugin_entry_index(single, operation);
  return k < 0 || lib.handle == nullptr ? nullptr : lib.entries[static_cast<std::size_t>(k)];
}

// Neither number is checked here, so both must be valid. The name can still be read after the
// library was released.
const std::string& plugin_member_file(int family, int member) {
  return plugin_table.families[static_cast<std::size_t>(family)].members[static_cast<std::size_t>(member)]
      .library.file_name;
}

const std::vector<const char*>& plugin_entry_names(int family) {
  return family_infos()[static_cast<std::size_t>(family)].entries;
}
const std::vector<const char*>& single_plugin_entry_names(int single) {
  return single_infos()[static_cast<std::size_t>(single)].entries;
}
int plugin_entry_index(int family, const char* operation) { return index_in(plugin_entry_names(family), operation); }
int single_plugin_entry_index(int single, const char* operation) {
  return index_in(single_plugin_entry_names(single), operation);
}

void report_plugin_fault(const std::string& library, const std::string& what) {
  const std::string text = library + ": " + what;
  plugin_table.faults.push_back(text);
  // Said also before the window exists and outside any run: the log is
  // opened for the entry when nobody holds it open.
  const bool was_open = program_log.stream != nullptr;
  // The log is closed below only if it was opened here; closing one that was already open would
  // take the stream away from whoever holds it.
  if (!was_open) open_log_file();
  write_log_line(text + "\n");
  if (!was_open) close_log_file();
}

void load_plugins() { load_plugins_from(plugin_folder()); }

// SUFFIX and PATHCOLOR are asked right after loading, so plug-ins get these calls before their
// INIT. The simulation and modifier families have no suffix and are left out of the second loop.
void load_plugins_from(const std::string& folder) {
  plugin_table.folder = folder;
  for (int f = 0; f < kPluginFamilyCount; ++f) load_family(f);
  for (int s = 0; s < kPluginSingleCount; ++s) load_single(s);
  for (int f : {kPluginReader, kPluginLoader, kPluginSaver}) {
    PluginFamilyTable& t = plugin_table.families[static_cast<std::size_t>(f)];
    for (int k = 0; k < t.count; ++k) {
      PluginMember& m = t.members[static_cast<std::size_t>(k)];
      take_suffix(f, m);
      // take_suffix may just have released this member, hence the second look at the handle.
      if (f == kPluginReader && m.library.handle != nullptr) take_path_colors(m);
    }
  }
}

// Runs after load_plugins_from, once per menu, since each call inserts the items again. INIT comes
// before the name is asked, and a library that refuses gets no item.
void init_plugins_and_menus(UiMenu& menu, int english) {
  for (int f : {kPluginReader, kPluginLoader, kPluginSaver}) {
    PluginFamilyTable& t = plugin_table.families[static_cast<std::size_t>(f)];
    for (int k = 0; k < t.count; ++k) {
      PluginMember& m = t.members[static_cast<std::size_t>(k)];
      if (init_library(m.library, member_entry(f, m, "INIT"))) take_name(m, member_entry(f, m, "KIND"), english);
    }
  }
  PluginFamilyTable& sims = plugin_table.families[kPluginSimulation];
  for (int k = 0; k < sims.count; ++k) {
    PluginMember& m = sims.members[static_cast<std::size_t>(k)];
    if (!init_library(m.library, member_entry(kPluginSimulation, m, "INIT"))) continue;
    if (!take_name(m, member_entry(kPluginSimulation, m, "MENUITEM"), english)) continue;
    std::string text = m.name;
    // The key hint goes with the member number and not with the place in the menu: if member 0
    // refused its INIT, member 1 still shows F9.
    if (k == 0) text += english ? " or F8" : " or F8キー";
    if (k == 1) text += english ? " or F9" : " or F9キー";
    // The id carries the member number, which handle_plugin_menu_command subtracts out again, so a
    // refused member leaves a gap in the ids. The item starts disabled until enable_plugin_menus
    // finds its conditions met.
    insert_menu_item(menu, 2, static_cast<std::size_t>(6 + k), kCmdPluginRunFirst + k, text, 0);
  }
  PluginFamilyTable& mods = plugin_table.families[kPluginModifier];
  for (int k = 0; k < mods.count; ++k) {
    PluginMember& m = mods.members[static_cast<std::size_t>(k)];
    if (!init_library(m.library, member_entry(kPluginModifier, m, "INIT"))) continue;
    if (!take_name(m, member_entry(kPluginModifier, m, "MENUITEM"), english)) continue;
    insert_menu_item(menu, 1, static_cast<std::size_t>(13 + k), kCmdPluginModifyFirst + k, m.name, 0);
  }
  PluginLibrary& nccom = plugin_table.singles[kPluginNcComment];
  if (init_library(nccom, single_plugin_entry(kPluginNcComment, "INIT"))) {
    // Inserted at the top of its popup and enabled from the start; enable_plugin_menus does not
    // touch it.
    insert_menu_item(menu, 3, 0, kCmdPluginNcCommentSwitch,
                     english ? "Disable kvnccom.dll(&N)" : "kvnccom.dllの無効化(&N)", 1);
  }
  // The answer can be dropped: a refusal has already released the library, and later lookups then
  // give nullptr.
  init_library(plugin_table.singles[kPluginSync], single_plugin_entry(kPluginSync, "INIT"));
}

// Must run before unload_plugins, which clears the entries: after it no FREE would be found or
// called. Members that refused INIT or gave a bad answer are already released and get no FREE.
void free_plugins() {
  for (int f = 0; f < kPluginFamilyCount; ++f) {
    const PluginFamilyTable& t = plugin_table.families[static_cast<std::size_t>(f)];
    for (int k = 0; k < t.count; ++k)
      if (void* e = member_entry(f, t.members[static_cast<std::size_t>(k)], "FREE"))
        reinterpret_cast<KVREADFREE_fn>(e)();
  }
  for (int s : {kPluginNcComment, kPluginSync})
    if (void* e = single_plugin_entry(s, "FREE")) reinterpret_cast<KVREADFREE_fn>(e)();
}

void unload_plugins() {
  for (PluginFamilyTable& t : plugin_table.families)
    for (int k = 0; k < t.count; ++k) release_library(t.members[static_cast<std::size_t>(k)].library);
  for (PluginLibrary& lib : plugin_table.singles) release_library(lib);
  // The selection and the interpreter's flag are cleared together with the libraries, so that
  // nothing goes on reading through a reader that is gone.
  plugin_table.selected_reader = -1;
  nc_reader.plugin_reader = 0;
}

// Without the plug-in open_nc_in_editor takes the template from ini_settings, so it is read again
// from the INI file, "%1" when the key is missing.
void unload_editor_plugin() {
  release_library(plugin_table.singles[kPluginEditor]);
  std::string option = profile_read_string(startup_paths.ini_path, "ExecEditor", "EXEC_OPTION", "%1", KV_TEXT_SIZE);
  ini_settings.exec_option = option;
}

// The two counters record every id asked, handled or not. The answer 1 says only that the id
// belongs to a plug-in range; how the plug-in's work went is not passed on. 0 leaves the id to the
// caller.
int handle_plugin_menu_command(int id) {
  ++plugin_table.items_asked;
  plugin_table.last_item = id;
  if (id >= kCmdPluginRunFirst && id < kCmdPluginRunFirst + kMaxPluginMembers) {
    run_simulation_plugin(id - kCmdPluginRunFirst);
    return 1;
  }
  if (id >= kCmdPluginModifyFirst && id < kCmdPluginModifyFirst + kMaxPluginMembers) {
    modify_work_by_plugin(id - kCmdPluginModifyFirst);
    return 1;
  }
  return 0;
}

// A simulation needs CUTWORK and a chosen NC file, a modifier MODWORK and an existing work grid.
// These conditions change while the program runs, so the call has to be repeated after such a
// change.
void enable_plugin_menus(UiMenu& menu) {
  for (int k = 0; k < kMaxPluginMembers; ++k) {
    set_item_enabled(menu, kCmdPluginRunFirst + k,
                     plugin_member_entry(kPluginSimulation, k, "CUTWORK") != nullptr && !nc_reader.path.empty());
    set_item_enabled(menu, kCmdPluginModifyFirst + k,
                     plugin_member_entry(kPluginModifier, k, "MODWORK") != nullptr &&
                         work_grid_exists_for_plugins());
  }
  show_menu_bar(menu);
}

int select_reader_for_path(const std::string& nc_path) {
  // Cleared first, so that a file no reader claims does not keep the reader of the file before.
  plugin_table.selected_reader = -1;
  const std::size_t slash = nc_path.rfind('/');
  const std::size_t dot = nc_path.rfind('.');
  // The dot must come after the last slash: "/a.b/prog" has no suffix, while "/a.b/prog.tap" has
  // "tap".
  const bool has_suffix = dot != std::string::npos && (slash == std::string::npos || dot > slash);
  const PluginFamilyTable& t = plugin_table.families[kPluginReader];
  for (int k = 0; has_suffix && k < t.count; ++k) {
    const PluginMember& m = t.members[static_cast<std::size_t>(k)];
    // A member without a suffix is skipped, or it would claim a file name that ends in a bare dot.
    if (m.library.handle == nullptr || m.suffix.empty()) continue;
    // Letter case does not matter, so a reader that answered "tap" takes "part.TAP". When two
    // readers answer the same suffix, the lower member number wins.
    if (equals_ignore_case(nc_path.substr(dot + 1), m.suffix)) {
      plugin_table.selected_reader = k;
      break;
    }
  }
  // The interpreter reads through the host only while a reader is selected.
  nc_reader.plugin_reader = plugin_table.selected_reader >= 0 ? 1 : 0;
  return plugin_table.selected_reader;
}

// Not a mere query: it selects anew from the current NC path and so changes the selected reader
// and the interpreter's flag.
int reader_plugin_selected() { return select_reader_for_path(nc_reader.path) >= 0 ? 1 : 0; }

// Asks the reader already selected, whatever suffix nc_path has, so select_reader_for_path must
// have run for the file. -1 means no reader or no TOTALBLOCK entry; an entry that writes nothing
// gives 0.
int reader_total_blocks(const std::string& nc_path) {
  const PluginMember* m = selected_reader_member();
  void* e = m != nullptr ? member_entry(kPluginReader, *m, "TOTALBLOCK") : nullptr;
  if (e == nullptr) return -1;
  int32_t blocks = 0;
  reinterpret_cast<KVREADTOTALBLOCK_fn>(e)(nc_path.c_str(), &blocks);
  return blocks;
}

// The progress display's question: the selected reader's block total, 1
// when the reader has the entry; a negative answer counts as none.
int progress_block_total(const std::string& nc_path, uint32_t& total) {
  const PluginMember* m = selected_reader_member();
  if (m == nullptr || member_entry(kPluginReader, *m, "TOTALBLOCK") == nullptr) return 0;
  // Without the clamp an answer of -5 would turn into 4294967291 blocks.
  total = static_cast<uint32_t>(std::max(0, reader_total_blocks(nc_path)));
  return 1;
}

namespace {

// What a search's reading overwrites of a run's reading.
struct ReaderPosition {
  PluginBlock block;
  int32_t line = 0;
  int32_t color = -1;
  std::array<unsigned char, 16> value{};
};

// plugin_search is left out on purpose of this snapshot: it carries the search's result, which is
// read after the run's position has been put back.
ReaderPosition save_reader_position() {
  return ReaderPosition{plugin_block, plugin_path_line, plugin_table.last_color_index, plugin_table.path_value};
}

void restore_reader_position(const ReaderPosition& p) {
  plugin_block = p.block;
  plugin_path_line = p.line;
  plugin_table.last_color_index = p.color;
  plugin_table.path_value = p.value;
}

void open_reader(const std::string& nc_path) {
  if (void* e = plugin_member_entry(kPluginReader, plugin_table.selected_reader, "OPEN"))
    reinterpret_cast<KVREADOPEN_fn>(e)(nc_path.c_str());
}

}  // namespace

// The NC line search's question: the reader opened on the program again
// reads path records until one has line `line` or `line` records were
// read; that record's motion and target go to the panel's search fields.
// A suspended run's reader is opened again afterwards and read forward to
// the run's line, so that the run continues where it was.
void set_reader_line_for_test(int32_t (*read)(int32_t line, char* text, int32_t capacity)) {
  plugin_table.reader_line_for_test = read;
}

int32_t read_reader_line(int32_t line, char* text, int32_t capacity) {
  if (plugin_table.reader_line_for_test != nullptr) return plugin_table.reader_line_for_test(line, text, capacity);
  // Refused before anything is saved, closed or opened, so a bad request leaves a suspended run's
  // reader alone.
  if (selected_reader_member() == nullptr || line <= 0 || capacity <= 0) return 0;
  const ReaderPosition run = save_reader_position();
  const bool suspended = run_is_suspended() != 0;
  if (suspended) close_reader_plugin();
  open_reader(nc_reader.path);
  bool found = false;
  int end = 0;
  for (int32_t k = 1; k <= line && read_path_plugin2(&end); ++k) {
    if (plugin_path_line == line || k == line) {
      found = true;
      break;
    }
  }
  close_reader_plugin();
  if (suspended) {
    open_reader(nc_reader.path);
    plugin_path_line = 0;
    while (plugin_path_line < run.line && read_path_plugin(&end)) {
    }
  }
  // Comes after the forward reading, which overwrites the same block, line, colour and value.
  restore_reader_position(run);
  // When nothing was found, the panel's search fields and the caller's text keep what they held.
  if (!found) return 0;
  command_panel.found_motion_type = plugin_search.motion;
  command_panel.found_target = Vec3{plugin_search.target[0], plugin_search.target[1], plugin_search.target[2]};
  text[0] = '\0';  // the status bar shows the record's motion, not a text
  return 1;
}


// Finds CLOSE through the current selection, so it has to be called before another reader is
// selected. Without a selection or the entry it does nothing.
void close_reader_plugin() {
  const PluginMember* m = selected_reader_member();
  if (void* e = m != nullptr ? member_entry(kPluginReader, *m, "CLOSE") : nullptr) reinterpret_cast<KVREADCLOSE_fn>(e)();
}

int reader_has_start_point() {
  const PluginMember* m = selected_reader_member();
  return m != nullptr && member_entry(kPluginReader, *m, "STARTPOINT") != nullptr ? 1 : 0;
}

// Copies as many colours as it answers, at most KV_PATH_COLORS, and takes no capacity: the
// caller's array must have room for them. An unknown member gives 0 and writes nothing.
int reader_path_colors(int member, uint32_t* colors) {
  const PluginFamilyTable& t = plugin_table.families[kPluginReader];
  if (member < 0 || member >= t.count) return 0;
  const PluginMember& m = t.members[static_cast<std::size_t>(member)];
  for (int k = 0; k < m.color_count; ++k) colors[k] = m.colors[static_cast<std::size_t>(k)];
  return m.color_count;
}

// Clears only the done marks for the coming run; the tool taken from the NC file stays until
// forget_plugin_file_tool sets it to 0.
int keep_plugin_tool_for_run() {
  plugin_table.nccom_done.fill(0);
  return plugin_table.nccom_file_tool;
}

void forget_plugin_file_tool() { plugin_table.nccom_file_tool = 0; }

int32_t reader_plugin_count() { return plugin_table.families[kPluginReader].count; }

int32_t reader_plugin_path_colors(int32_t member, ColorRef* colors) {
  uint32_t raw[10] = {};
  const int n = reader_path_colors(member, raw);
  for (int k = 0; k < n; ++k) colors[k] = static_cast<ColorRef>(raw[k]);
  return static_cast<int32_t>(n);
}

// The counter goes up on each call, even when no plug-in is loaded or no NC file is chosen and
// nothing is read.
void read_nc_comment_tools() {
  ++plugin_table.nccom_tool_reads;
  if (plugin_table.singles[kPluginNcComment].handle != nullptr && !nc_reader.path.empty())
    apply_nccom_file_plugin(nc_reader.path);
}

// The argument is not used. The current name goes in and may come back changed; it is taken over
// only on the answer 1 and cut to kMaxMachineNameLength.
void announce_machine_to_sync_plugin(const char*) {
  std::string name = machine_settings.name;
  if (sync_get_machine_name(name) == 1) machine_settings.name = name.substr(0, kMaxMachineNameLength);
}

void set_offsets_plugin_entries_for_test(int32_t (*entries)()) { plugin_table.offsets_entries_for_test = entries; }

// Answers a bit for each of GET and PUT the sync library exports, both bits when it has both. With
// sync switched off the answer is 0 even though the library is loaded.
int32_t offsets_plugin_entries() {
  if (plugin_table.offsets_entries_for_test != nullptr) return plugin_table.offsets_entries_for_test();
  if (!plugin_table.sync_enabled) return int32_t{0};
  return (single_plugin_entry(kPluginSync, "GET") != nullptr ? kOffsetsGet : 0) |
         (single_plugin_entry(kPluginSync, "PUT") != nullptr ? kOffsetsPut : 0);
}
