// The plug-in host: the libraries found by fixed names in the plug-in
// folder at start-up (plugins/korvan_plugin.h is their interface), kept
// when they offer their family's required entries, initialised and given
// their menu items when the main window is created, finished when it is
// destroyed and released at program end; and every call into them.
//
// States of a member: absent -> loaded (load_plugins; probe and required
// entries found) -> initialised (init_plugins_and_menus; INIT consented,
// its menu item inserted) -> finished (free_plugins: FREE called) ->
// released (unload_plugins). A refused INIT releases the member at once
// (handle 0): its item is never inserted and its entries never called.
//
// Invariants:
//  - Libraries are opened only from plugin_table.folder, by the family's
//    file names ("kvread.so" ...), never by a bare name.
//  - Every buffer handed to a plug-in has the size the interface header
//    gives and a guard behind it; an answer that leaves a text
//    unterminated, writes into the guard, changes NX or NY, gives more than
//    10 holder steps or 10 colours is refused, said in the program log and
//    in plugin_table.faults, and changes nothing of korvan's.
//  - Entries are called on the user-interface thread only.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/state.h"
#include "platform/ui.h"
#include "ui/state.h"

// Menu ids of the plug-in items.
enum PluginMenuId : int32_t {
  kCmdPluginModifyFirst = 32911,  // modifier i: 32911 + i
  kCmdPluginNcCommentSwitch = 32931,
  kCmdPluginRunFirst = 32941,     // simulation member i: 32941 + i
};

// The entry operation names of a family, in lookup order ("SUFFIX", ...),
// and of a single library.
const std::vector<const char*>& plugin_entry_names(int family);
const std::vector<const char*>& single_plugin_entry_names(int single);
// Index of `operation` in the family's names, -1 when it has none.
int plugin_entry_index(int family, const char* operation);
int single_plugin_entry_index(int single, const char* operation);

// What the layers below and the run ask of the host (wired at start-up):
// the interpreter's next element of the selected reader; the progress's
// block total of the selected reader (1 with `total` set, 0 when it has no
// such entry); the line search's record of line `line` read by a reader of
// its own (1 with `text` filled); kvnccom's file tool kept for a run (its
// answers of the run before forgotten) and forgotten when the tool table is
// read again; the reader count and a member's path colours for the drawing;
// the NC-comment tools of the current program; kvsync told (and perhaps
// renaming) each machine table's machine; the panel's GET and PUT
// (OffsetsPluginEntries bits, 0 when kvsync is not enabled).
int read_next_path_element(int32_t* line_number, int32_t* block_total);
int progress_block_total(const std::string& nc_path, uint32_t& total);
int32_t read_reader_line(int32_t line, char* text, int32_t capacity);
int keep_plugin_tool_for_run();
void forget_plugin_file_tool();
int32_t reader_plugin_count();
int32_t reader_plugin_path_colors(int32_t member, ColorRef* colors);
void read_nc_comment_tools();
void announce_machine_to_sync_plugin(const char* name);
int32_t offsets_plugin_entries();
// For the tests of the line search and the panel: `read` answers
// read_reader_line in place of the selected reader, `entries`
// offsets_plugin_entries in place of kvsync (nullptr: the libraries again;
// reset_plugin_state clears both).
void set_reader_line_for_test(int32_t (*read)(int32_t line, char* text, int32_t capacity));
void set_offsets_plugin_entries_for_test(int32_t (*entries)());

// Loads every family from plugin_folder() (load_plugins) or `folder`.
void load_plugins();
void load_plugins_from(const std::string& folder);
// INIT, KIND and MENUITEM of every kept member; the simulation, modifier
// and kvnccom items inserted into `menu` (greyed, except kvnccom's).
void init_plugins_and_menus(UiMenu& menu, int english);
// FREE of every member with a handle.
void free_plugins();
// Releases every library.
void unload_plugins();
// Releases kveditor and reads [ExecEditor] EXEC_OPTION again.
void unload_editor_plugin();

// A menu command of a plug-in item: 32941..32943 start the plug-in run,
// 32911..32913 the modifier, 32931 switches kvnccom. 1 when it took `id`.
int handle_plugin_menu_command(int id);
// Enables the simulation items of the loaded members (an NC program was
// chosen) and the modifier items (a work exists).
void enable_plugin_menus(UiMenu& menu);

// The reader whose suffix is the NC path's extension (case-insensitive), or
// -1; sets plugin_table.selected_reader and the interpreter's reader hook.
int select_reader_for_path(const std::string& nc_path);
// 1 while a reader is selected.
int reader_plugin_selected();
// KVREADTOTALBLOCK of the selected reader: the block count, -1 without it.
int reader_total_blocks(const std::string& nc_path);
// KVREADCLOSE of the selected reader.
void close_reader_plugin();
// 1 when the selected reader offers STARTPOINT.
int reader_has_start_point();
// The path colours of reader `member` into `colors` (10); their count.
int reader_path_colors(int member, uint32_t* colors);

// The next path element of the selected reader into plugin_block; 1 with
// an element, 0 at the end of the data (`end` set) or when a bad answer was
// refused (the run then ends as at the end of the data).
int read_path_plugin(int* end);
// The same with the motion code and target also stored for the search
// display (plugin_search).
int read_path_plugin2(int* end);

// Tool values as the tool entries exchange them (float32, pairs).
struct PluginToolArgs {
  int32_t kind = 0;
  float diameter = 0;
  float corner[2] = {0, 0};
  float e_width = 0, f_height = 0;
  float bottom[2] = {0, 0};
  float side[2] = {0, 0};
  float extra[2] = {0, 0};
  float effective_length = 0;
  std::array<char, 256> name{};
  float shift = 0;
  int32_t pen = -1;
};
struct PluginLengthArgs {
  int32_t level = 0;
  float overhang = 0, neck_length = 0, taper_length = 0;
  float values[3] = {0, 0, 0};
};
struct PluginArborArgs {
  int32_t defined = 0, kind = 0, steps = 0;
  float diameters[11] = {};
  float heights[10] = {};
  int32_t step_modes[10] = {};
};

// The record conversions between CutterRecord / ToolLenRecord and the
// values of the tool entries.
void tool_from_plugin_args(CutterRecord& cutter, const PluginToolArgs& args);
void tool_to_plugin_args(const CutterRecord& cutter, PluginToolArgs& args);
void length_from_plugin_args(ToolLenRecord& length, const PluginLengthArgs& args);
void length_to_plugin_args(const ToolLenRecord& length, PluginLengthArgs& args);
void arbor_from_plugin_args(ArborRecord& arbor, const PluginArborArgs& args);
void arbor_to_plugin_args(const ArborRecord& arbor, PluginArborArgs& args);
// The derived E, F, R, D and upper diameter of a ball, bull, taper ball,
// radius mill or kind-0 cutter.
void derive_tool_geometry(CutterRecord& cutter);
// 1 when the answer is sound: finite numbers, a terminated name, at most 10
// holder steps (arbor), a length level 0..13.
int plugin_tool_args_sound(const PluginToolArgs& args);
int plugin_length_args_sound(const PluginLengthArgs& args);
int plugin_arbor_args_sound(const PluginArborArgs& args);

// The reader's tool at the run start (OPEN, TOOL, TOOLLEN, ARBOR,
// STARTPOINT of the selected reader).
void apply_reader_tool();
// kvnccom on an NC line (`line`: the comment's line) and on the NC file.
void apply_nccom_line_plugin(const std::string& line);
void apply_nccom_file_plugin(const std::string& nc_path);

// Says a refusal: the program log and plugin_table.faults.
void report_plugin_fault(const std::string& library, const std::string& what);

// The plug-in run of simulation member `member` (0..2): the program read,
// tools changed and every motion handed to the member's CUTWORK, whole or
// in steps (run/plugin_run.h, given the member's entries). Does nothing without a work, during another run or when the
// member is not loaded. 1 when the run was made (PARAMETER, GETWORK and
// START consented), else 0.
int run_simulation_plugin(int member);

// The work commands' calls into loaders, savers and modifiers on
// work_grid. Each returns 1 when done, 0 when refused or cancelled (a
// PARAMETER of 0, a bad answer: the work is then as before).
int load_work_by_plugin(int member, const std::string& path);
int save_work_by_plugin(int member, const std::string& path);
int modify_work_by_plugin(int member);
// Reference models by loader plug-ins: the kind (6 to 8, loaders 1 to 3)
// whose extension list ends `name`, else 0; and the load of `path` by the
// loader of `kind` onto the work's grid into `heights` (N values), directly
// when the plug-in's box and pitch are the work's, else resampled. 1, or 0
// (a bad answer after the plug-in fault message; `heights` then as before).
int32_t loader_plugin_kind_of(const std::string& name);
int load_reference_model_by_plugin(int32_t kind, const std::string& path, std::span<float> heights);

// kvsync: GETNAME on the machine name (at most 255 bytes), GET and PUT on
// the controller's offsets. 1 when called.
int sync_get_machine_name(std::string& name);
int sync_get_offsets(int& changed);
int sync_put_offsets();
// 1 while kvsync is loaded (its INIT accepted), whether or not GETNAME
// enabled the exchange.
int sync_plugin_loaded();

// kveditor: FINDWINDOW, EXECPROGRAM / EXECOPTION, TOP, DOWN(2), JUMP(2),
// EXIT, each when present. 1 when called.
int editor_find_window(const std::string& nc_path, int& found);
// EXECPROGRAM or EXECOPTION (`operation`) on `text` (at most 255 bytes).
int editor_replace_text(const char* operation, std::string& text);
int editor_to_top();
int editor_down(int line, int progress);
int editor_jump(int line, int progress);
int editor_exit();
