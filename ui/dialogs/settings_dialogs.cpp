// The settings and option dialogs as dialogs of the model. Each keeps its
// staged values in a record its procedure holds, so the live settings
// change only on OK; an edit is read back only when its text differs from
// the text it was shown with, so OK never rounds a value to its format.
#include "ui/dialogs/settings_dialogs.h"

#include <array>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/color_file.h"
#include "core/controller_table.h"
#include "core/services.h"
#include "platform/text.h"
#include "core/state.h"
#include "nc/state.h"
#include "output/run_outputs.h"
#include "ui/dialogs/dialog_helpers.h"
#include "ui/state.h"
#include "view/resources.h"
#include "view/state.h"

namespace {

// The texts the edits were shown with, so an unchanged one keeps its value.
struct ShownTexts {
  // Keyed by control id. An id without an entry counts as changed, so its edit is read.
  std::map<int, std::string> text;

  // The text is taken back from the control after formatting, so the later comparison is with
  // exactly what the control holds.
  void show(Dialog& d, int id, const char* format, double value) {
    set_dialog_item_text_format(d, id, format, value);
    text[id] = dialog_control_text(d, id);
  }
  // The edit's number when the user changed its text, else `kept`.
  double read(const Dialog& d, int id, double kept) const {
    // A value of 1.236 shown with "%4.2f" reads "1.24". Left alone, the edit gives back 1.236 from
    // `kept`; without this test each OK would turn it into 1.24.
    const auto it = text.find(id);
    if (it != text.end() && it->second == dialog_control_text(d, id)) return kept;
    return get_dialog_item_number(d, id);
  }
  // The same for settings kept as float; the type of `kept` picks the overload, so a float setting
  // is not widened and narrowed again when it is unchanged.
  float read(const Dialog& d, int id, float kept) const {
    const auto it = text.find(id);
    if (it != text.end() && it->second == dialog_control_text(d, id)) return kept;
    return static_cast<float>(get_dialog_item_number(d, id));
  }
};

// Runs a dialog modally: kIdOk when it ended by OK, else kIdCancel.
int run_settings_dialog(Dialog d) { return run_dialog(d) == kIdOk ? kIdOk : kIdCancel; }

// ---------------------------------------------------------------------------
// The one procedure

// What one settings dialog does at each event, over its staging record.
// OK and Cancel are the procedure's own: OK stores what was staged and ends
// the dialog, Cancel ends it and the live settings stay as they were.
template <class Staging>
struct SettingsDialogSteps {
  // Runs once as the dialog opens: switches the language, copies the live settings into the record
  // and shows them. Must be given, as the procedure calls it without a test.
  void (*open)(Dialog& d, Staging& staged);
  // Runs on OK while the controls can still be read: takes over what the edits hold and writes the
  // live settings. Must be given too.
  void (*store)(Dialog& d, Staging& staged);
  // Gets the id of a clicked control other than OK and Cancel. Ids it does not know must be
  // ignored, since clicks are passed on unsorted. May be left out when there is nothing but edits.
  void (*click)(Dialog& d, int id, Staging& staged) = nullptr;                  // any other control
  // Gets each event that is neither the opening nor a click, so it has to look at the event's kind
  // itself.
  void (*other)(Dialog& d, const DialogEvent& e, Staging& staged) = nullptr;  // focus and page events
};

template <class Staging>
void settings_dialog_procedure(Dialog& d, const DialogEvent& e, Staging& staged, const SettingsDialogSteps<Staging>& steps) {
  // The opening is dealt with first, because the record holds nothing useful until `open` has
  // filled it.
  if (e.kind == kDialogOpening) {
    steps.open(d, staged);
  } else if (e.kind != kDialogClicked) {
    if (steps.other != nullptr) steps.other(d, e, staged);
  } else if (e.id == kIdOk) {
    // Stored before the dialog is ended, since several store steps still read the edits' texts
    // from `d`.
    steps.store(d, staged);
    end_dialog(d, kIdOk);
  } else if (e.id == kIdCancel) {
    // Nothing is undone here: the record is simply dropped with the dialog. Only what a click step
    // changed directly, such as the write-back switch, stays changed.
    end_dialog(d, kIdCancel);
  } else if (steps.click != nullptr) {
    steps.click(d, e.id, staged);
  }
}

// Gives `d` the procedure over `steps`, with a staging record of its own
// that lives as long as the dialog.
template <class Staging>
void attach_settings_procedure(Dialog& d, const SettingsDialogSteps<Staging>& steps, Staging initial = Staging{}) {
  // Shared ownership, because the dialog is copied on its way to run_dialog and its procedure with
  // it: all copies then work on one record, and the last one frees it. A dialog made anew gets a
  // fresh record.
  auto staged = std::make_shared<Staging>(std::move(initial));
  // Only the address is kept, so the table must outlive the dialog. The tables at file scope do; a
  // temporary passed as `steps` would leave the procedure with a dangling pointer.
  const SettingsDialogSteps<Staging>* table = &steps;
  d.procedure = [staged, table](Dialog& dialog, const DialogEvent& e) {
    settings_dialog_procedure(dialog, e, *staged, *table);
  };
}

// ---------------------------------------------------------------------------
// Optional block skip

using BlockSkipLevels = std::array<uint8_t, 10>;  // [0]: any level on; [1..9]: the levels

void open_block_skip(Dialog& d, BlockSkipLevels& levels) {
  switch_dialog_language(d, "Optional Block Skip", {});
  // The whole array is copied, element [0] included, but the dialog shows only the levels 1 to 9;
  // store_block_skip works [0] out anew.
  levels = controller_settings.block_skip;
  for (int level = 1; level <= 9; ++level)
    set_dialog_control_checked(d, kBlockSkipFirstBox + level - 1, levels[static_cast<std::size_t>(level)] ? 1 : 0);
}

void click_block_skip(Dialog& d, int id, BlockSkipLevels& levels) {
  // Nine consecutive ids belong to the levels: the first box is level 1, the first box + 2 is
  // level 3. Other ids must not reach the index below.
  if (id < kBlockSkipFirstBox || id >= kBlockSkipFirstBox + 9) return;
  uint8_t& level = levels[static_cast<std::size_t>(id - kBlockSkipFirstBox + 1)];
  level = level ? 0 : 1;
  set_dialog_control_checked(d, id, level);
}

void store_block_skip(Dialog&, BlockSkipLevels& levels) {
  // Element [0] is derived, never clicked: with only level 4 on it becomes 1, with all nine off it
  // becomes 0. It has to be set before the copy, so the live array never has a summary that
  // disagrees with its levels.
  uint8_t any = 0;
  for (int level = 1; level <= 9; ++level) any = any || levels[static_cast<std::size_t>(level)];
  levels[0] = any ? 1 : 0;
  controller_settings.block_skip = levels;
}

const SettingsDialogSteps<BlockSkipLevels> kBlockSkipSteps{open_block_skip, store_block_skip, click_block_skip};

// ---------------------------------------------------------------------------
// Resize with the window

void open_auto_resize(Dialog& d, int32_t& resize) {
  switch_dialog_language(d, "Resize Work by Resizing Window",
                         {{kAutoResizeGroup, "Auto Resize Work"}, {kAutoResizeNo, "No(&N)"}, {kAutoResizeYes, "Yes(&Y)"}});
  // Any nonzero setting counts as yes and is staged as 1, so exactly one of the two radios is
  // marked.
  resize = ini_settings.update ? 1 : 0;
  set_dialog_control_checked(d, resize ? kAutoResizeYes : kAutoResizeNo, 1);
}

void click_auto_resize(Dialog& d, int id, int32_t& resize) {
  if (id != kAutoResizeNo && id != kAutoResizeYes) return;
  // The answer follows the radio that was clicked rather than flipping, so a second click on the
  // same one changes nothing. Both marks are then written, which keeps them exclusive.
  resize = id == kAutoResizeYes ? 1 : 0;
  set_dialog_control_checked(d, kAutoResizeNo, resize ? 0 : 1);
  set_dialog_control_checked(d, kAutoResizeYes, resize);
}

// The flag alone is stored; nothing is resized at this point.
void store_auto_resize(Dialog&, int32_t& resize) { ini_settings.update = resize; }

const SettingsDialogSteps<int32_t> kAutoResizeSteps{open_auto_resize, store_auto_resize, click_auto_resize};

// ---------------------------------------------------------------------------
// Zoom rate

void open_expand_rate(Dialog& d, ShownTexts& shown) {
  switch_dialog_language(d, "Expand Rate", {{kExpandRateLabel, "Expand Rate :"}});
  // Shown through ShownTexts, as store_expand_rate needs the recorded text to tell an edited rate
  // from an untouched one.
  shown.show(d, kExpandRateEdit, "%4.2f", ini_settings.expand_rate);
}

void store_expand_rate(Dialog& d, ShownTexts& shown) {
  // The live value is passed in as the one to keep, so the assignment changes nothing when the
  // text was not touched.
  ini_settings.expand_rate = shown.read(d, kExpandRateEdit, ini_settings.expand_rate);
}

// No click step: beside the label and the edit there are only OK and Cancel.
const SettingsDialogSteps<ShownTexts> kExpandRateSteps{open_expand_rate, store_expand_rate};

// ---------------------------------------------------------------------------
// Hand-tool sizes

struct HandToolRow {
  // Which float of the settings the row edits. As a member pointer it serves both showing and
  // storing, so the two cannot get out of step.
  float HandToolSettings::*value;
  const char* japanese;
  const char* english;
};
// A row's position is also its id offset: row i has label 1216 + i and edit kHandToolFirstEdit +
// i. Moving a row therefore moves its ids, and a ninth row needs the loops to 8 changed as well.
const std::array<HandToolRow, 8> kHandToolRows = {{
    {&HandToolSettings::welding_height, "溶接盛り高さ    [WELDING(HEIGHT)] (&Y)：", "Welding Height(&Y):"},
    {&HandToolSettings::welding_width, "溶接盛り幅       [WELDING(DEPTH)] (&U)：", "Welding Depth(&U):"},
    {&HandToolSettings::grinder_depth, "グラインダー深さ[GRINDER(DEPTH)] (&G)：", "Grinder Depth(&G):"},
    {&HandToolSettings::grinder_width, "グラインダー幅   [GRINDER(WIDTH)] (&I)：", "Grinder Width(&I):"},
    {&HandToolSettings::paper_depth, "ペーパー深さ          [PAPER(DEPTH)] (&F)：", "Sander Depth(&F):"},
    {&HandToolSettings::paper_width, "ペーパー幅            [PAPER(WIDTH)] (&E)：", "Sander Width(&E):"},
    {&HandToolSettings::brush_width, "ペンキ幅             [BRUSH(WIDTH)] (&K)：", "Brush Width(&K):"},
    {&HandToolSettings::hera_width, "へら幅                  [HERA(WIDTH)] (&R)：", "Hera Width(&R):"},
}};
constexpr int kHandToolFirstLabel = 1216;

void open_hand_tool(Dialog& d, ShownTexts& shown) {
  const HandToolSettings& hand = ini_settings.hand_tools;
  std::vector<DialogEnglishText> english;
  // The English labels are gathered from the table, by the same offsets make_hand_tool_dialog
  // gives the controls.
  for (int i = 0; i < 8; ++i) english.push_back({kHandToolFirstLabel + i, kHandToolRows[static_cast<std::size_t>(i)].english});
  switch_dialog_language(d, "Tool Parameter", english);
  for (int i = 0; i < 8; ++i) shown.show(d, kHandToolFirstEdit + i, "%4.2f", hand.*kHandToolRows[static_cast<std::size_t>(i)].value);
}

void store_hand_tool(Dialog& d, ShownTexts& shown) {
  HandToolSettings& hand = ini_settings.hand_tools;
  for (int i = 0; i < 8; ++i) {
    // A reference, so the value serves both as the one to keep and as the place to write. Each
    // edit is judged by itself: changing one size leaves the other seven at full precision.
    float& v = hand.*kHandToolRows[static_cast<std::size_t>(i)].value;
    v = shown.read(d, kHandToolFirstEdit + i, v);
  }
}

const SettingsDialogSteps<ShownTexts> kHandToolSteps{open_hand_tool, store_hand_tool};

// ---------------------------------------------------------------------------
// Start-up state

struct StartupRow {
  int id;
  // Gives the address of the live flag. A lambda without captures turns into a plain function
  // pointer, so the table can stay constant while the flags behind it change.
  int32_t* (*value)();
  const char* japanese;
  const char* english;
  // The group box the row stands in; make_startup_state_dialog sorts the check boxes by it.
  int box;
};
// StartupFlags has one element per row here, in this order, so a new row needs the array's size
// there raised too.
const std::array<StartupRow, 7> kStartupRows = {{
    {kStartupDisplay, [] { return &ini_settings.save_display; }, "前回のウィンドウ位置とサイズを反映", "Position and Size",
     kStartupWindowGroup},
    {kStartupCommandMenu, [] { return &ini_settings.view_p; }, "コマンドメニューを表示", "Command Menu",
     kStartupWindowGroup},
    {kStartupToolWindow, [] { return &ini_settings.view_t; }, "工具表示ダイアログを表示", "Tool Dialog",
     kStartupWindowGroup},
    {kStartupWorkColour, [] { return &ini_settings.save_work_color; }, "被切削材関連色", "Work Color", kStartupColourGroup},
    {kStartupToolColour, [] { return &ini_settings.save_tool_color; }, "工具関連色", "Tool Color", kStartupColourGroup},
    {kStartupLineColour, [] { return &ini_settings.save_line_color; }, "線表示関連色", "Line Color", kStartupColourGroup},
    {kStartupBackground, [] { return &ini_settings.save_background; }, "背景色", "Background", kStartupColourGroup},
}};

using StartupFlags = std::array<int32_t, 7>;  // one a row of kStartupRows

void open_startup_state(Dialog& d, StartupFlags& flags) {
  std::vector<DialogEnglishText> english = {{kStartupWindowGroup, "Window"}, {kStartupColourGroup, "Save Color"}};
  for (const StartupRow& row : kStartupRows) english.push_back({row.id, row.english});
  switch_dialog_language(d, "Initial Condition", english);
  for (std::size_t i = 0; i < kStartupRows.size(); ++i) {
    // Reduced to 0 or 1, so the check mark and the value written back on OK have one form whatever
    // nonzero value the setting held.
    flags[i] = *kStartupRows[i].value() ? 1 : 0;
    set_dialog_control_checked(d, kStartupRows[i].id, flags[i]);
  }
}

void click_startup_state(Dialog& d, int id, StartupFlags& flags) {
  // The row is found by its id, so the check boxes' ids need not be consecutive. An id of no row
  // falls through without effect.
  for (std::size_t i = 0; i < kStartupRows.size(); ++i)
    if (id == kStartupRows[i].id) {
      flags[i] = flags[i] ? 0 : 1;
      set_dialog_control_checked(d, id, flags[i]);
    }
}

// The windows' flags act at the next start: no window is shown or hidden now.
void store_startup_state(Dialog&, StartupFlags& flags) {
  // Each of the seven flags is written, changed or not; untouched ones get their own value back,
  // as 0 or 1.
  for (std::size_t i = 0; i < kStartupRows.size(); ++i) *kStartupRows[i].value() = flags[i];
}

const SettingsDialogSteps<StartupFlags> kStartupStateSteps{open_startup_state, store_startup_state, click_startup_state};

// ---------------------------------------------------------------------------
// Discolouration band

struct DiscolourStaging {
  // The staged switch, 0 or 1. The two levels have no staged copy: until OK they live in the
  // edits.
  int32_t mode = 0;
  ShownTexts shown;
};

void enable_discolour_levels(Dialog& d, int32_t mode) {
  // The edits and their "from Measured Data" buttons go together, so a level cannot be filled in
  // by a button while its edit is greyed.
  for (int id : {kDiscolourUpper, kDiscolourUpperFromMeasured, kDiscolourLower, kDiscolourLowerFromMeasured})
    set_dialog_control_enabled(d, id, mode ? 1 : 0);
}

void open_discolour(Dialog& d, DiscolourStaging& band) {
  switch_dialog_language(d, "Discoloration Region in Work",
                         {{kDiscolourMode, "Discoloration Mode"},
                          {kDiscolourUpperLabel, "Upper Level"},
                          {kDiscolourLowerLabel, "Lower Level"},
                          {kDiscolourUpperFromMeasured, "from Measured Data"},
                          {kDiscolourLowerFromMeasured, "from Measured Data"}});
  band.mode = ini_settings.discoloration_mode ? 1 : 0;
  set_dialog_control_checked(d, kDiscolourMode, band.mode);
  // Both levels are shown even with the mode off, so they are there to be used again when it is
  // switched on.
  band.shown.show(d, kDiscolourUpper, "%9.3f", ini_settings.discoloration_upper);
  band.shown.show(d, kDiscolourLower, "%9.3f", ini_settings.discoloration_lower);
  enable_discolour_levels(d, band.mode);
}

void click_discolour(Dialog& d, int id, DiscolourStaging& band) {
  if (id == kDiscolourMode) {
    band.mode = band.mode ? 0 : 1;
    set_dialog_control_checked(d, kDiscolourMode, band.mode);
    enable_discolour_levels(d, band.mode);
  } else if (id == kDiscolourUpperFromMeasured) {
    // Written without ShownTexts::show on purpose: the recorded text stays the one from the
    // opening, so store_discolour sees a change and reads the new number. Recorded as shown, it
    // would be taken for unchanged and the old level kept. The level gets the displayed three
    // decimals: 12.34567 is stored as 12.346.
    set_dialog_item_text_format(d, kDiscolourUpper, "%9.3f", measured_data.point.z);
  } else if (id == kDiscolourLowerFromMeasured) {
    set_dialog_item_text_format(d, kDiscolourLower, "%9.3f", measured_data.point.z);
  }
}

void store_discolour(Dialog& d, DiscolourStaging& band) {
  // The levels are stored whatever the mode is; switching the band off does not clear them.
  ini_settings.discoloration_mode = band.mode;
  ini_settings.discoloration_upper = band.shown.read(d, kDiscolourUpper, ini_settings.discoloration_upper);
  ini_settings.discoloration_lower = band.shown.read(d, kDiscolourLower, ini_settings.discoloration_lower);
  // Set on OK only; discolour_band_fixed answers from this copy, so a band switched on and then
  // cancelled does not count as fixed.
  settings_dialog_state.discolour_band_fixed = band.mode;
}

const SettingsDialogSteps<DiscolourStaging> kDiscolourSteps{open_discolour, store_discolour, click_discolour};

// ---------------------------------------------------------------------------
// Colours

// The colours are kept blue high, red low; swatches and the chooser take red high.
uint32_t swap_red_blue(uint32_t c) { return ((c & 0xFFu) << 16) | (c & 0xFF00u) | ((c >> 16) & 0xFFu); }

// Returns a reference into staging_colors, which is shared and not part of the dialog's record. A
// row names either one member or, when that is null, a pen counted from 1: pen 1 is element 0, so
// such a row must have a pen of at least 1.
ColorRef& staged_colour(const ColourDialogRow& r) {
  if (r.single != nullptr) return staging_colors.*r.single;
  return staging_colors.pen[static_cast<std::size_t>(r.pen - 1)];
}

void paint_swatches(Dialog& d) {
  // All swatches are repainted from the staged colours, and a row whose swatch is not in the
  // dialog is passed over. The channel swap is needed here: a staged 0x112233 goes to the control
  // as 0x332211.
  for (const ColourDialogRow& r : colour_dialog_rows())
    if (DialogControl* c = find_dialog_control(d, r.swatch)) c->color = swap_red_blue(staged_colour(r));
}

void choose_staged_colour(Dialog& d, const ColourDialogRow& r) {
  ColorChooserRequest request;
  // The swap is its own inverse on the lower 24 bits, so the same function converts on the way in
  // here and on the way back below.
  request.color = swap_red_blue(staged_colour(r));
  request.custom = main_window.custom_colors;
  request.owner = d.name;
  const int chosen = choose_color(request);
  // The custom colours are kept between uses, whichever way it ended.
  main_window.custom_colors = request.custom;
  // Any other answer leaves the staged colour and the swatches as they were.
  if (chosen != 1) return;
  // Only the 24 colour bits are taken from the answer, and they go back to blue high before they
  // are staged.
  staged_colour(r) = swap_red_blue(request.color & 0xFFFFFFu);
  paint_swatches(d);
}

void open_colours(Dialog& d, int32_t& top_mode) {
  std::vector<DialogEnglishText> english = {{kColoursPenColourTop, "Tool-Top is painted in Pen-color"}};
  for (const ColourDialogRow& row : colour_dialog_rows()) english.push_back({row.button, row.english});
  switch_dialog_language(d, "Setting of Color", english);
  // Comes before paint_swatches, which reads staging_colors: no other step of the opening prepares
  // that set.
  backup_colour_settings();
  // The record holds the tool-top mode alone: 0 paints it in the pen's colour and checks the box,
  // 1 uses its own colour and enables the button that chooses it.
  top_mode = ini_settings.tool_top_color_mode;
  set_dialog_control_checked(d, kColoursPenColourTop, top_mode == 0 ? 1 : 0);
  set_dialog_control_enabled(d, kColoursToolTopButton, top_mode == 1 ? 1 : 0);
  paint_swatches(d);
}

void click_colours(Dialog& d, int id, int32_t& top_mode) {
  if (id == kColoursPenColourTop) {
    // Mode 0 becomes 1 and any other value 0. The button is enabled only in mode 1, since its
    // colour has no use while the pen's is taken.
    top_mode = top_mode == 0 ? 1 : 0;
    set_dialog_control_checked(d, kColoursPenColourTop, top_mode == 0 ? 1 : 0);
    set_dialog_control_enabled(d, kColoursToolTopButton, top_mode == 1 ? 1 : 0);
    return;
  }
  // Not a check box click, so the id is looked up among the colour buttons; an id of no row does
  // nothing.
  for (const ColourDialogRow& row : colour_dialog_rows())
    if (id == row.button) choose_staged_colour(d, row);
}

void store_colours(Dialog&, int32_t& top_mode) {
  apply_color_changes();
  // The pen is renewed only when the mode really changed, and after the new mode is in place, so
  // the renewal finds the new setting.
  if (top_mode != ini_settings.tool_top_color_mode) {
    ini_settings.tool_top_color_mode = top_mode;
    renew_tool_top_pen();
  }
}

const SettingsDialogSteps<int32_t> kColoursSteps{open_colours, store_colours, click_colours};

// ---------------------------------------------------------------------------
// NC optimisation

struct OptimiseStaging {
  // The radio choices are kept as positions in the header's id arrays, not as control ids; the two
  // auto values are flags.
  int32_t cut = 0, aircut = 0, cut_data = 0, opt_nc = 0, cut_data_auto = 0, opt_nc_auto = 0;
  ShownTexts shown;
};

// The output names for the staged modes: the name makers read the live
// settings, so the staged values stand in for them while they run.
std::string staged_cutdata_name(const OptimiseStaging& optimise) {
  IniSettings& ini = ini_settings;
  // The live values are put aside, replaced for the one call and put back right after it. Nothing
  // may return between the exchange and the restore, or staged values would stay live without an
  // OK.
  const int32_t mode = ini.cut_data, naming = ini.cut_data_name_mode;
  ini.cut_data = optimise.cut_data;
  ini.cut_data_name_mode = optimise.cut_data_auto;
  std::string name = make_cutdata_file_name(nc_reader.path);
  ini.cut_data = mode;
  ini.cut_data_name_mode = naming;
  return name;
}

std::string staged_optnc_name(const OptimiseStaging& optimise) {
  IniSettings& ini = ini_settings;
  // Here the naming mode alone is exchanged, unlike in staged_cutdata_name, which also lends its
  // output mode.
  const int32_t naming = ini.opt_nc_name_mode;
  ini.opt_nc_name_mode = optimise.opt_nc_auto;
  std::string name = make_optnc_file_name(nc_reader.path);
  ini.opt_nc_name_mode = naming;
  return name;
}

template <std::size_t N>
void mark_radios(Dialog& d, const int (&radios)[N], int32_t value) {
  // A radio's value is its place in the array, so the order of the ids there decides what is
  // stored. Each mark is written, set or cleared; a value outside the array leaves the group with
  // none marked.
  for (std::size_t i = 0; i < N; ++i) set_dialog_control_checked(d, radios[i], static_cast<int32_t>(i) == value ? 1 : 0);
}

template <std::size_t N>
int radio_value(const int (&radios)[N], int id) {
  for (std::size_t i = 0; i < N; ++i)
    if (radios[i] == id) return static_cast<int>(i);
  // -1 tells that the id belongs to another group; 0 is a real value, so callers must test for >=
  // 0.
  return -1;
}

// No cut data: the optimised NC cannot be switched off; no optimised NC:
// the cut data cannot, and nothing is optimised. So one output always stays.
void enable_optimise_controls(Dialog& d, const OptimiseStaging& optimise) {
  // With cut data 0 its name and auto box are greyed, and so is the "No" of the optimised NC.
  // Turning that one off first greys the "No" of the cut data in the same way, so two clicks
  // cannot reach 0 and 0.
  const int cut_data = optimise.cut_data != 0 ? 1 : 0;
  for (int id : {kOptimiseCutDataName, kOptimiseCutDataAuto, kOptimiseOptNcNo}) set_dialog_control_enabled(d, id, cut_data);
  const int opt_nc = optimise.opt_nc != 0 ? 1 : 0;
  for (int id : {kOptimiseEscapeHeight, kOptimiseEscapeLabel, kOptimiseCutDataNo, kOptimiseOptNcName, kOptimiseOptNcAuto})
    set_dialog_control_enabled(d, id, opt_nc);
  // Both radio groups and the escape height depend on the optimised NC alone, whatever the cut
  // data is set to.
  for (int id : kOptimiseCutRadios) set_dialog_control_enabled(d, id, opt_nc);
  for (int id : kOptimiseAircutRadios) set_dialog_control_enabled(d, id, opt_nc);
}

void show_optimise_state(Dialog& d, const OptimiseStaging& optimise) {
  // Everything is written from the record and nothing is read from the controls, so this may be
  // called at any time and gives the same picture for the same record.
  mark_radios(d, kOptimiseCutRadios, optimise.cut);
  mark_radios(d, kOptimiseAircutRadios, optimise.aircut);
  mark_radios(d, kOptimiseCutDataRadios, optimise.cut_data);
  mark_radios(d, kOptimiseOptNcRadios, optimise.opt_nc);
  set_dialog_control_checked(d, kOptimiseCutDataAuto, optimise.cut_data_auto == 1 ? 1 : 0);
  set_dialog_control_checked(d, kOptimiseOptNcAuto, optimise.opt_nc_auto == 1 ? 1 : 0);
  enable_optimise_controls(d, optimise);
}

void optimise_opening(Dialog& d, OptimiseStaging& optimise) {
  switch_dialog_language(d, "Optimize NC-Data",
                         {{kIdOk, "GO(&G)"},
                          {kOptimiseCutGroup, "Cut Path"},
                          {1060, "Not Change"},
                          {1061, "Optimize F"},
                          {1062, "Escape(Special usage)"},
                          {kOptimiseAircutGroup, "Aircut Path"},
                          {1055, "Not Change"},
                          {1054, "Escape"},
                          {1057, "Max Optimize F"},
                          {1056, "Max Machine F"},
                          {kOptimiseEscapeLabel, "Escape-H"},
                          {kOptimiseCutDataGroup, "Cut-Data"},
                          {1067, "No"},
                          {1068, "Output"},
                          {1069, "Output+Open"},
                          {1073, "Binary File"},
                          {1074, "Binary+Open"},
                          {kOptimiseCutDataAuto, "Auto Naming"},
                          {kOptimiseOptNcGroup, "Optimized NC-Data"},
                          {1070, "No"},
                          {1071, "Output"},
                          {1072, "Output+Open"},
                          {kOptimiseOptNcAuto, "Auto Naming"}});
  const IniSettings& ini = ini_settings;
  // The record is filled before the names are made below, because both name helpers lend its
  // values to the live settings.
  optimise.cut = ini.opt_cut;
  optimise.aircut = ini.opt_aircut;
  optimise.cut_data = ini.cut_data;
  optimise.opt_nc = ini.opt_nc;
  optimise.cut_data_auto = ini.cut_data_name_mode;
  optimise.opt_nc_auto = ini.opt_nc_name_mode;
  set_dialog_control_text(d, kOptimiseCutDataName, staged_cutdata_name(optimise));
  set_dialog_control_text(d, kOptimiseOptNcName, staged_optnc_name(optimise));
  // Only the escape height is typed text and needs its shown form recorded; the rest is staged by
  // clicks.
  optimise.shown.show(d, kOptimiseEscapeHeight, "%8.3f", ini.escape_height);
  show_optimise_state(d, optimise);
}

void optimise_store(Dialog& d, OptimiseStaging& optimise) {
  IniSettings& ini = ini_settings;
  // The edit's text is judged against the one from the opening; untouched, the height keeps the
  // digits beyond the three shown.
  ini.escape_height = optimise.shown.read(d, kOptimiseEscapeHeight, ini.escape_height);
  ini.opt_cut = optimise.cut;
  ini.opt_aircut = optimise.aircut;
  ini.cut_data = optimise.cut_data;
  ini.opt_nc = optimise.opt_nc;
  // The naming modes are stored, not the names on display, which were only a preview for the
  // staged choice.
  ini.cut_data_name_mode = optimise.cut_data_auto;
  ini.opt_nc_name_mode = optimise.opt_nc_auto;
}

void optimise_click(Dialog& d, int id, OptimiseStaging& optimise) {
  // The id is offered to each group in turn and only the one that holds it answers with a position
  // of 0 or more.
  if (const int v = radio_value(kOptimiseCutRadios, id); v >= 0) optimise.cut = v;
  if (const int v = radio_value(kOptimiseAircutRadios, id); v >= 0) optimise.aircut = v;
  if (const int v = radio_value(kOptimiseCutDataRadios, id); v >= 0) {
    optimise.cut_data = v;
    // The name is made again because it may depend on the chosen output. With "No" the last one
    // stays in place, greyed by show_optimise_state.
    if (v != 0) set_dialog_control_text(d, kOptimiseCutDataName, staged_cutdata_name(optimise));
  }
  if (const int v = radio_value(kOptimiseOptNcRadios, id); v >= 0) {
    optimise.opt_nc = v;
    if (v != 0) set_dialog_control_text(d, kOptimiseOptNcName, staged_optnc_name(optimise));
  }
  if (id == kOptimiseCutDataAuto) {
    // The flag is flipped before the name is made, so the preview already shows the new naming.
    optimise.cut_data_auto = optimise.cut_data_auto == 1 ? 0 : 1;
    set_dialog_control_text(d, kOptimiseCutDataName, staged_cutdata_name(optimise));
  }
  if (id == kOptimiseOptNcAuto) {
    optimise.opt_nc_auto = optimise.opt_nc_auto == 1 ? 0 : 1;
    set_dialog_control_text(d, kOptimiseOptNcName, staged_optnc_name(optimise));
  }
  // The marks follow the staged values whatever was clicked.
  show_optimise_state(d, optimise);
}

const SettingsDialogSteps<OptimiseStaging> kOptimiseSteps{optimise_opening, optimise_store, optimise_click};

// ---------------------------------------------------------------------------
// Tool offsets

int g_offsets_write_back = 1;

struct ToolOffsetsStaging {
  // Chosen when the dialog is made and not changed by its opening: it decides which pair of live
  // arrays is copied in and written back.
  int mode = kToolOffsetsD;
  int page = 0;
  // The whole table is staged, not just the page on view, so edits on several pages are stored
  // together on OK. The index is the offset number itself; number 0 is carried along but has no
  // row.
  std::array<float, kOffsetEntries> value{};
  std::array<float, kOffsetEntries> wear{};
  ShownTexts shown;  // of the page shown
};

// Wear values count only for memory types above 1. For other types their edits are greyed, not
// read back and not stored.
bool wears_kept() { return offset_memory.type > 1; }

// References to the live arrays, so callers can copy out of them and assign into them. Any mode
// but D means the lengths.
std::array<float, kOffsetEntries>& live_values(int mode) {
  return mode == kToolOffsetsD ? offset_memory.radius : offset_memory.length;
}
std::array<float, kOffsetEntries>& live_wears(int mode) {
  return mode == kToolOffsetsD ? offset_memory.radius_wear : offset_memory.length_wear;
}

// A tab is named after the first number on its page: page 0 is "01", page 4 "81", page 5 "101".
std::string page_label(int page) { return format_c(page < 5 ? "%02d" : "%d", 20 * page + 1); }

void show_offsets_page(Dialog& d, ToolOffsetsStaging& offsets) {
  // One set of edits serves every page, so the texts recorded for the page before must go. Rows
  // that do not exist record nothing new and would otherwise keep an old entry.
  offsets.shown.text.clear();
  for (int r = 1; r <= kToolOffsetRows; ++r) {
    // Rows count from 1: row 3 is number 3 on page 0 and number 23 on page 1.
    const int n = 20 * offsets.page + r;
    const bool exists = n < kOffsetEntries;
    set_dialog_control_enabled(d, kToolOffsetLabel + r, exists ? 1 : 0);
    set_dialog_control_enabled(d, kToolOffsetValue + r, exists ? 1 : 0);
    set_dialog_control_enabled(d, kToolOffsetWear + r, exists && wears_kept() ? 1 : 0);
    if (!exists) {
      // Number 1000 does not exist: the last row of the last page stays empty.
      for (int id : {kToolOffsetLabel + r, kToolOffsetValue + r, kToolOffsetWear + r}) set_dialog_control_text(d, id, "");
      continue;
    }
    set_dialog_control_text(d, kToolOffsetLabel + r, format_c(offsets.mode == kToolOffsetsD ? "D%02d" : "H%02d", n));
    offsets.shown.show(d, kToolOffsetValue + r, "%9.3f", offsets.value[static_cast<std::size_t>(n)]);
    // The wear is shown even when the memory type does not keep it; only its edit is disabled.
    offsets.shown.show(d, kToolOffsetWear + r, "%9.3f", offsets.wear[static_cast<std::size_t>(n)]);
  }
  if (DialogControl* tabs = find_dialog_control(d, kOffsetsTabBar)) tabs->checked = offsets.page;
}

void read_offsets_page(const Dialog& d, ToolOffsetsStaging& offsets) {
  for (int r = 1; r <= kToolOffsetRows; ++r) {
    // Uses offsets.page, so this must run while that still names the page whose texts are in the
    // edits; otherwise the numbers would land on other offsets.
    const int n = 20 * offsets.page + r;
    // A row past the end of the table was shown empty; reading it would index beyond the arrays.
    if (n >= kOffsetEntries) continue;
    float& v = offsets.value[static_cast<std::size_t>(n)];
    v = offsets.shown.read(d, kToolOffsetValue + r, v);
    if (wears_kept()) {
      float& w = offsets.wear[static_cast<std::size_t>(n)];
      w = offsets.shown.read(d, kToolOffsetWear + r, w);
    }
  }
}

void store_tool_offsets(const ToolOffsetsStaging& offsets) {
  std::array<float, kOffsetEntries>& values = live_values(offsets.mode);
  std::array<float, kOffsetEntries>& wears = live_wears(offsets.mode);
  // The comparison has to come before the assignment, after which the live and staged arrays are
  // equal and no change could be found.
  bool changed = false;
  for (int n = 1; n < kOffsetEntries; ++n) {
    const auto i = static_cast<std::size_t>(n);
    if (values[i] != offsets.value[i] || (wears_kept() && wears[i] != offsets.wear[i])) changed = true;
  }
  values = offsets.value;
  if (wears_kept()) wears = offsets.wear;
  // The live offsets are already set here. The file is rewritten only with the switch on and at
  // least one value changed, so a plain OK does not touch it.
  if (!g_offsets_write_back || !changed) return;
  std::string error;
  // A failed save is reported, but the new offsets stay in force in memory; the dialog closes as
  // after any OK.
  if (save_length_radius_offsets(offsets.mode, &error) != kControllerTableDone)
    show_message_box((english_messages ? "The controller table was not rewritten: " : "コントローラー定義ファイルに反映できません: ") + error,
                     "KORVAN2000", kMbOk | kMbTopmost);
}

// The write-back switch, shared by the offsets and the work coordinates.
template <class Staging>
void click_write_back(Dialog& d, int id, Staging&) {
  if (id != kOffsetsWriteBack) return;
  // The switch itself is flipped, not a staged copy, so the choice holds after Cancel as well and
  // is what the other offset dialog opens with.
  g_offsets_write_back = g_offsets_write_back ? 0 : 1;
  set_dialog_control_checked(d, kOffsetsWriteBack, g_offsets_write_back);
}

void open_tool_offsets(Dialog& d, ToolOffsetsStaging& offsets) {
  switch_dialog_language(d, offsets.mode == kToolOffsetsD ? "Setting of D-CODE" : "Setting of H-CODE",
                         {{1194, "Offset"}, {1195, "Wear"}, {1196, "Offset"}, {1197, "Wear"}, {kOffsetsWriteBack, "Modify CTL-File"}});
  // The mode is already in the record, so the arrays it selects can be copied before the first
  // page is shown.
  offsets.value = live_values(offsets.mode);
  offsets.wear = live_wears(offsets.mode);
  offsets.page = 0;
  set_dialog_control_checked(d, kOffsetsWriteBack, g_offsets_write_back ? 1 : 0);
  show_offsets_page(d, offsets);
}

void turn_offsets_page(Dialog& d, const DialogEvent& e, ToolOffsetsStaging& offsets) {
  // A page turn comes as two events. At the first the old page's edits are still standing and are
  // taken into the record; at the second the new number is set and its values overwrite them.
  // Swapping the two would lose the edits.
  if (e.kind == kDialogPageChanging) {
    read_offsets_page(d, offsets);
  } else if (e.kind == kDialogPageChanged) {
    offsets.page = e.value;
    show_offsets_page(d, offsets);
  }
}

void store_offsets_dialog(Dialog& d, ToolOffsetsStaging& offsets) {
  // Pages turned away from are in the record already; the one on view is not, so it is read before
  // storing.
  read_offsets_page(d, offsets);
  store_tool_offsets(offsets);
}

const SettingsDialogSteps<ToolOffsetsStaging> kToolOffsetsSteps{open_tool_offsets, store_offsets_dialog,
                                                                click_write_back<ToolOffsetsStaging>, turn_offsets_page};

// ---------------------------------------------------------------------------
// Work coordinates

struct WorkCoordinatesStaging {
  // Pages count from 0, ten entries to a page; entry n is row n - 10 * page, with rows from 1.
  int page = 0;
  std::array<Vec3, kWorkOffsetEntries> work{};
  ShownTexts shown;  // of the page shown
};

double& axis_of(Vec3& v, int a) { return a == 0 ? v.x : a == 1 ? v.y : v.z; }
// Three edits a row in X, Y, Z order: row 2, axis 1 is the first edit's id + 4. take_work_edit
// turns the id back by the same rule, so the two must be changed together.
int work_edit(int r, int a) { return kWorkCoordinateEdit + 3 * (r - 1) + a; }

std::string work_row_label(int page, int r) {
  const int n = 10 * page + r;
  // Without the generic dialect the plain number is shown. Otherwise the first six entries carry
  // G54 to G59, row 1 giving "1(G54)", and the P numbers start after them: entry 7 is "7(P1)" and
  // entry 11 is "11(P5)".
  if (!controller_settings.dialect.generic) return format_c("%d", n);
  if (page == 0 && r <= 6) return format_c("%d(G5%d)", r, r + 3);
  return format_c("%d(P%d)", n, n - 6);
}

void show_work_page(Dialog& d, WorkCoordinatesStaging& coordinates) {
  coordinates.shown.text.clear();
  for (int r = 1; r <= kWorkCoordinateRows; ++r) {
    // There is no test for a missing entry as in the offsets dialog, so the last row of the last
    // page must still lie inside the work table.
    const int n = 10 * coordinates.page + r;
    set_dialog_control_text(d, kWorkCoordinateLabel + r, work_row_label(coordinates.page, r));
    for (int a = 0; a < 3; ++a) coordinates.shown.show(d, work_edit(r, a), "%10.3f", axis_of(coordinates.work[static_cast<std::size_t>(n)], a));
  }
  if (DialogControl* tabs = find_dialog_control(d, kOffsetsTabBar)) tabs->checked = coordinates.page;
}

// An edit of the page shown, if the user changed it: evaluated (or read as
// a plain number) into the working copy; `reshow` writes the result back.
void take_work_edit(Dialog& d, WorkCoordinatesStaging& coordinates, int id, bool expression, bool reshow) {
  // The inverse of work_edit: an offset of 4 is row 4 / 3 + 1 = 2 and axis 4 % 3 = 1, so on page 1
  // it is the Y of entry 12.
  const int offset = id - kWorkCoordinateEdit;
  // Lost focus is reported for other controls as well; their ids end here.
  if (offset < 0 || offset >= 3 * kWorkCoordinateRows) return;
  const auto it = coordinates.shown.text.find(id);
  // An unchanged text leaves the staged value at full precision and spares an evaluation.
  if (it != coordinates.shown.text.end() && it->second == dialog_control_text(d, id)) return;
  const int n = 10 * coordinates.page + offset / 3 + 1;
  double& v = axis_of(coordinates.work[static_cast<std::size_t>(n)], offset % 3);
  v = expression ? get_dialog_item_expression(d, id) : get_dialog_item_number(d, id);
  // The rounded result is recorded as the shown text. A value of 3.33333 then reads 3.333 in the
  // edit and counts as unchanged, so a later pass over the page does not replace it by 3.333.
  if (reshow) coordinates.shown.show(d, id, "%10.3f", v);
}

void take_work_page(Dialog& d, WorkCoordinatesStaging& coordinates, bool expression) {
  // Each edit is judged separately, and nothing is written back into it: the page is about to be
  // filled anew or the dialog to close. Turning a page evaluates expressions, while OK reads plain
  // numbers.
  for (int r = 1; r <= kWorkCoordinateRows; ++r)
    for (int a = 0; a < 3; ++a) take_work_edit(d, coordinates, work_edit(r, a), expression, false);
}

void store_work_coordinates(const WorkCoordinatesStaging& coordinates) {
  // Compared before the copy, as with the tool offsets, and exactly on each axis. Entry 0 has no
  // row and is left out of the comparison.
  bool changed = false;
  for (int n = 1; n < kWorkOffsetEntries; ++n) {
    const Vec3& live = offset_memory.work[static_cast<std::size_t>(n)];
    const Vec3& mine = coordinates.work[static_cast<std::size_t>(n)];
    if (live.x != mine.x || live.y != mine.y || live.z != mine.z) changed = true;
  }
  offset_memory.work = coordinates.work;
  // The work table in memory is already replaced; the switch and the comparison decide about the
  // file alone.
  if (!g_offsets_write_back || !changed) return;
  std::string error;
  if (save_work_offsets(&error) != kControllerTableDone)
    show_message_box((english_messages ? "The controller table was not rewritten: " : "コントローラー定義ファイルに反映できません: ") + error,
                     "KORVAN2000", kMbOk | kMbTopmost);
}

void open_work_coordinates(Dialog& d, WorkCoordinatesStaging& coordinates) {
  switch_dialog_language(d, "Setting of Workpiece Coordinate",
                         {{kWorkHeading, "Workpiece Coordnate"}, {kWorkNumberHead, "No"}, {kOffsetsWriteBack, "Modify CTL-File"}});
  // The heads take the controller's own axis letters in place of the X, Y and Z the dialog is made
  // with.
  const std::array<char, 3>& letter = controller_settings.axis_letter;
  set_dialog_control_text(d, kWorkAxisX, std::string(1, letter[0]) + " ");
  set_dialog_control_text(d, kWorkAxisY, std::string(1, letter[1]) + " ");
  set_dialog_control_text(d, kWorkAxisZ, std::string(1, letter[2]) + " ");
  // Staged and set to page 0 before show_work_page, which reads both.
  coordinates.work = offset_memory.work;
  coordinates.page = 0;
  set_dialog_control_checked(d, kOffsetsWriteBack, g_offsets_write_back ? 1 : 0);
  show_work_page(d, coordinates);
}

void edit_work_coordinates(Dialog& d, const DialogEvent& e, WorkCoordinatesStaging& coordinates) {
  if (e.kind == kDialogFocusLost) {
    // Leaving an edit evaluates it at once and shows the result, so the user sees the number an
    // expression came to.
    take_work_edit(d, coordinates, e.id, true, true);
  } else if (e.kind == kDialogPageChanging) {
    // Taken while coordinates.page still names the old page; the new number is set only at the
    // event that follows.
    take_work_page(d, coordinates, true);
  } else if (e.kind == kDialogPageChanged) {
    coordinates.page = e.value;
    show_work_page(d, coordinates);
  }
}

void store_work_dialog(Dialog& d, WorkCoordinatesStaging& coordinates) {
  // An edit that still differs from its shown text, such as one OK was given from directly, is
  // picked up here.
  take_work_page(d, coordinates, false);
  store_work_coordinates(coordinates);
}

const SettingsDialogSteps<WorkCoordinatesStaging> kWorkCoordinatesSteps{
    open_work_coordinates, store_work_dialog, click_write_back<WorkCoordinatesStaging>, edit_work_coordinates};

}  // namespace

// ---------------------------------------------------------------------------
// The dialogs

Dialog make_block_skip_dialog() {
  Dialog d = make_program_dialog(kBlockSkipDialogResource, "optional block skip", "オプショナルブロックスキップ");
  static const char* const kLabels[9] = {"/ or /1", "/2", "/3", "/4", "/5", "/6", "/7", "/8", "/9"};
  // Box i stands for level i + 1; the nine ids must stay consecutive, as the opening and the
  // clicks work the level out from them.
  for (int i = 0; i < 9; ++i) d.controls.push_back(make_dialog_control(kBlockSkipFirstBox + i, kControlCheckBox, kLabels[i]));
  add_ok_cancel_buttons(d);
  attach_settings_procedure(d, kBlockSkipSteps);
  return d;
}

Dialog make_auto_resize_dialog() {
  Dialog d = make_program_dialog(kAutoResizeDialogResource, "auto resize", "画面サイズ変更時のサイズ調整");
  d.controls.push_back(make_dialog_control(kAutoResizeGroup, kControlGroupBox, "自動サイズ調整"));
  DialogControl no = make_dialog_control(kAutoResizeNo, kControlRadio, "しない(&N)", 0, kAutoResizeGroup);
  DialogControl yes = make_dialog_control(kAutoResizeYes, kControlRadio, "する(&Y)", 1, kAutoResizeGroup);
  // The box is where the radios stand, the group is what ties them together; both are set to the
  // same id.
  no.group = yes.group = kAutoResizeGroup;
  d.controls.push_back(no);
  d.controls.push_back(yes);
  add_ok_cancel_buttons(d);
  attach_settings_procedure(d, kAutoResizeSteps);
  return d;
}

Dialog make_expand_rate_dialog() {
  Dialog d = make_program_dialog(kExpandRateDialogResource, "expand rate", "拡大／縮小率の設定");
  d.controls.push_back(make_dialog_control(kExpandRateLabel, kControlLabel, "拡大／縮小率  EXPAND RATE (&R)："));
  d.controls.push_back(make_dialog_control(kExpandRateEdit, kControlEdit, "", 1));
  add_ok_cancel_buttons(d);
  attach_settings_procedure(d, kExpandRateSteps);
  return d;
}

Dialog make_hand_tool_dialog() {
  Dialog d = make_program_dialog(kHandToolDialogResource, "hand tool", "各パラメータの設定");
  for (int i = 0; i < 8; ++i) {
    // Label and edit are added in pairs, the edit on its label's row, with the ids open_hand_tool
    // and store_hand_tool count through.
    d.controls.push_back(make_dialog_control(kHandToolFirstLabel + i, kControlLabel, kHandToolRows[static_cast<std::size_t>(i)].japanese));
    d.controls.push_back(make_dialog_control(kHandToolFirstEdit + i, kControlEdit, "", 1));
  }
  add_ok_cancel_buttons(d);
  attach_settings_procedure(d, kHandToolSteps);
  return d;
}

Dialog make_startup_state_dialog() {
  Dialog d = make_program_dialog(kStartupStateDialogResource, "start-up state", "起動時の状態設定");
  d.controls.push_back(make_dialog_control(kStartupWindowGroup, kControlGroupBox, "起動時のウィンドウの状態"));
  // The table is gone through once per group box, so that each box is followed directly by its own
  // check boxes.
  for (const StartupRow& r : kStartupRows)
    if (r.box == kStartupWindowGroup) d.controls.push_back(make_dialog_control(r.id, kControlCheckBox, r.japanese, 0, r.box));
  d.controls.push_back(make_dialog_control(kStartupColourGroup, kControlGroupBox, "色設定の保存"));
  for (const StartupRow& r : kStartupRows)
    if (r.box == kStartupColourGroup) d.controls.push_back(make_dialog_control(r.id, kControlCheckBox, r.japanese, 0, r.box));
  add_ok_cancel_buttons(d);
  attach_settings_procedure(d, kStartupStateSteps);
  return d;
}

Dialog make_discolour_dialog() {
  Dialog d = make_program_dialog(kDiscolourDialogResource, "discoloration", "被切削材変色域の指定");
  d.controls.push_back(make_dialog_control(kDiscolourMode, kControlCheckBox, "変色域を指定する"));
  d.controls.push_back(make_dialog_control(kDiscolourUpperLabel, kControlLabel, "変色範囲の上限Ｚ値"));
  d.controls.push_back(make_dialog_control(kDiscolourUpper, kControlEdit, "", 1));
  // The button only fills in the edit to its left; the level itself changes on OK.
  d.controls.push_back(make_dialog_control(kDiscolourUpperFromMeasured, kControlButton, "← 計測値より設定", 1));
  d.controls.push_back(make_dialog_control(kDiscolourLowerLabel, kControlLabel, "変色範囲の下限Ｚ値"));
  d.controls.push_back(make_dialog_control(kDiscolourLower, kControlEdit, "", 1));
  d.controls.push_back(make_dialog_control(kDiscolourLowerFromMeasured, kControlButton, "← 計測値より設定", 1));
  add_ok_cancel_buttons(d);
  attach_settings_procedure(d, kDiscolourSteps);
  return d;
}

const std::vector<ColourDialogRow>& colour_dialog_rows() {
  // Built at the first call and kept to the program's end, so the returned reference stays valid.
  // A row sets either a colour member, with pen 0, or no member and a pen from 1 to 7;
  // staged_colour relies on that.
  static const std::vector<ColourDialogRow> rows = {
      {1023, 1027, &ColorSet::work, 0, "← 被切削材(&W)", "<- Work(&W)"},
      {1020, 1030, nullptr, 1, "← ペン１(&1)", "<- Pen1(&1)"},
      {1021, 1031, nullptr, 2, "← ペン２(&2)", "<- Pen2(&2)"},
      {1022, 1032, nullptr, 3, "← ペン３(&3)", "<- Pen3(&3)"},
      {1047, 1040, nullptr, 4, "← ペン４(&4)", "<- Pen4(&4)"},
      {1044, 1041, nullptr, 5, "← ペン５(&5)", "<- Pen5(&5)"},
      {1045, 1042, nullptr, 6, "← ペン６(&6)", "<- Pen6(&6)"},
      {1046, 1043, nullptr, 7, "← ペン７(&7)", "<- Pen7(&7)"},
      {1038, 1035, &ColorSet::up_cut, 0, "← ｱｯﾌﾟｶｯﾄ部(&U)　", "<- Up-Cut(&U)"},
      {1039, 1036, &ColorSet::down_cut, 0, "← ﾀﾞｳﾝｶｯﾄ部(&D)　", "<- Down-Cut(&D)"},
      {1037, 1034, &ColorSet::vertical_cut, 0, "← 垂直加工部(&V)　", "<- Vertical-Cut(&V)"},
      {1025, 1029, &ColorSet::penki, 0, "← ペンキ(&P)", "<- Penki(&P)"},
      {1024, 1028, &ColorSet::work2, 0, "← 変色域(&Q)", "<- Changing(&C)"},
      {1049, 1048, &ColorSet::tool_top, 0, "← 工具有効刃(&T)", "<- Tool-Top(&T)"},
      {1053, 1052, &ColorSet::tool_side, 0, "← 工具無効部(&S)", "<- Tool-Side(&S)"},
      {1051, 1050, &ColorSet::arbor, 0, "← 工具保持具(&H)", "<- Arbor(&H)"},
      {1055, 1054, &ColorSet::attachment, 0, "← アタッチメント(&A)", "<- Attachment(&A)"},
      {1061, 1059, &ColorSet::top_path, 0, "← 先端パス(&I)", "<- Top Path(&I)"},
      {1063, 1062, &ColorSet::control_path, 0, "← 制御点パス(&J)", "<- Control Path(&J)"},
      {1065, 1064, &ColorSet::cut_path, 0, "← 加工時パス(&K)", "<- Cut Path(&K)"},
      {1067, 1066, &ColorSet::construction, 0, "← パス構成点(&C)", "<- Construction(&C)"},
      {1058, 1056, &ColorSet::plus, 0, "← 差分+側(&+)　", "<- PLUS(&+)"},
      {1060, 1057, &ColorSet::minus, 0, "← 差分-側(&-)　", "<- MINUS(&-)"},
      {1026, 1033, &ColorSet::background, 0, "← 背景(&B)　", "<- Background(&B)"},
  };
  return rows;
}

Dialog make_colours_dialog() {
  Dialog d = make_program_dialog(kColoursDialogResource, "colours", "色の設定");
  int index = 0;
  for (const ColourDialogRow& r : colour_dialog_rows()) {
    DialogControl swatch;
    swatch.id = r.swatch;
    swatch.kind = kControlSwatch;
    // Ties the swatch to its row's button, whose id is the one click_colours looks up.
    swatch.acts_as = r.button;
    // The index alternates 0 and 1: the first swatch starts a row, the second joins it, so the 24
    // colours take 12 rows.
    swatch.same_row = index++ % 2;  // two colours a row, so the dialog fits the screen
    d.controls.push_back(swatch);
    d.controls.push_back(make_dialog_control(r.button, kControlButton, r.japanese, 1));
  }
  d.controls.push_back(make_dialog_control(kColoursPenColourTop, kControlCheckBox, "工具有効刃をペン番号色で表示"));
  add_ok_cancel_buttons(d);
  // The 1 is only a starting value; open_colours replaces it by the live mode.
  attach_settings_procedure(d, kColoursSteps, int32_t{1});
  return d;
}

// The command procedures take an id and a parameter to fit the command table and use neither here.
// Each call makes a new dialog, so nothing staged in an earlier, cancelled one comes back.
int optional_block_skip_proc(int, int64_t) { return run_settings_dialog(make_block_skip_dialog()); }
int auto_resize_proc(int, int64_t) { return run_settings_dialog(make_auto_resize_dialog()); }
int expand_rate_proc(int, int64_t) { return run_settings_dialog(make_expand_rate_dialog()); }
int hand_tool_params_proc(int, int64_t) { return run_settings_dialog(make_hand_tool_dialog()); }
int startup_state_proc(int, int64_t) { return run_settings_dialog(make_startup_state_dialog()); }
int discolour_range_proc(int, int64_t) { return run_settings_dialog(make_discolour_dialog()); }
int colours_proc(int, int64_t) { return run_settings_dialog(make_colours_dialog()); }
// Follows the last OK of the discolouration dialog, not the staged mode of one still open.
int discolour_band_fixed() { return settings_dialog_state.discolour_band_fixed != 0 ? 1 : 0; }

Dialog make_optimise_dialog() {
  Dialog d = make_program_dialog(kOptimiseDialogResource, "optimise", "NCデータ最適化");
  auto radio = [&d](int id, const char* text, int group, int same_row) {
    // The group id is given twice: as the box the radio stands in and as the group it is exclusive
    // in.
    DialogControl c = make_dialog_control(id, kControlRadio, text, same_row, group);
    c.group = group;
    d.controls.push_back(c);
  };
  d.controls.push_back(make_dialog_control(kOptimiseCutGroup, kControlGroupBox, "切削部"));
  radio(1060, "そのまま", kOptimiseCutGroup, 0);
  radio(1061, "送り速度（Ｆ値）を最適化", kOptimiseCutGroup, 0);
  radio(1062, "逃げ動作に変換(特殊用途)", kOptimiseCutGroup, 0);
  d.controls.push_back(make_dialog_control(kOptimiseAircutGroup, kControlGroupBox, "空転部", 1));
  // The order here is only that on the screen; the stored value comes from the id's place in
  // kOptimiseAircutRadios.
  radio(1055, "そのまま", kOptimiseAircutGroup, 0);
  radio(1054, "逃げ動作に変換", kOptimiseAircutGroup, 0);
  radio(1057, "最適化最高速で", kOptimiseAircutGroup, 0);
  radio(1056, "マシン最高速で", kOptimiseAircutGroup, 0);
  d.controls.push_back(make_dialog_control(kOptimiseEscapeLabel, kControlLabel, "回避高さ", 0, kOptimiseAircutGroup));
  d.controls.push_back(make_dialog_control(kOptimiseEscapeHeight, kControlEdit, "", 1, kOptimiseAircutGroup));
  d.controls.push_back(make_dialog_control(kOptimiseCutDataGroup, kControlGroupBox, "切削モニタリングデータ"));
  radio(1067, "出力しない", kOptimiseCutDataGroup, 0);
  radio(1068, "出力する", kOptimiseCutDataGroup, 0);
  radio(1069, "出力して開く", kOptimiseCutDataGroup, 0);
  radio(1073, "バイナリ出力", kOptimiseCutDataGroup, 0);
  radio(1074, "バイナリ出力して開く", kOptimiseCutDataGroup, 0);
  d.controls.push_back(make_dialog_control(kOptimiseCutDataAuto, kControlCheckBox, "自動ネーミング", 0, kOptimiseCutDataGroup));
  // A label, not an edit: the name is made by the program and cannot be typed.
  d.controls.push_back(make_dialog_control(kOptimiseCutDataName, kControlLabel, "", 0, kOptimiseCutDataGroup));
  d.controls.push_back(make_dialog_control(kOptimiseOptNcGroup, kControlGroupBox, "最適化ＮＣデータ", 1));
  radio(1070, "出力しない", kOptimiseOptNcGroup, 0);
  radio(1071, "出力する", kOptimiseOptNcGroup, 0);
  radio(1072, "出力して開く", kOptimiseOptNcGroup, 0);
  d.controls.push_back(make_dialog_control(kOptimiseOptNcAuto, kControlCheckBox, "自動ネーミング", 0, kOptimiseOptNcGroup));
  d.controls.push_back(make_dialog_control(kOptimiseOptNcName, kControlLabel, "", 0, kOptimiseOptNcGroup));
  add_ok_cancel_buttons(d, "実行(&G)");
  attach_settings_procedure(d, kOptimiseSteps);
  return d;
}

// kIdOk means the choices are already in the live settings; after kIdCancel they are as before.
int nc_optimise_proc() { return run_settings_dialog(make_optimise_dialog()); }

Dialog make_tool_offsets_dialog(int mode) {
  Dialog d = make_program_dialog(kToolOffsetsDialogResource, mode == kToolOffsetsD ? "radius offsets" : "length offsets",
                                 mode == kToolOffsetsD ? "工具径補正値(D-CODE)設定" : "工具長補正値(H-CODE)設定");
  DialogControl tabs = make_dialog_control(kOffsetsTabBar, kControlTabBar, "Tab2");
  for (int k = 0; k < kToolOffsetPages; ++k) tabs.pages.push_back(page_label(k));
  d.controls.push_back(tabs);
  // An empty head over the column of numbers, so the two heads after it stand over the value and
  // the wear.
  d.controls.push_back(make_dialog_control(3000, kControlLabel, ""));
  d.controls.push_back(make_dialog_control(1194, kControlLabel, "補正値", 1));
  d.controls.push_back(make_dialog_control(1195, kControlLabel, "磨耗値", 1));
  for (int id : {1196, 1197}) {
    DialogControl spare = make_dialog_control(id, kControlLabel, id == 1196 ? "補正値" : "磨耗値", 1);
    spare.shown = 0;  // the second column's heads: one set of rows serves every page
    d.controls.push_back(spare);
  }
  for (int r = 1; r <= kToolOffsetRows; ++r) {
    // Placeholder texts: show_offsets_page writes the real label, with D or H and the page's
    // numbers, as the dialog opens.
    d.controls.push_back(make_dialog_control(kToolOffsetLabel + r, kControlLabel, format_c("D%02d", r)));
    d.controls.push_back(make_dialog_control(kToolOffsetValue + r, kControlEdit, "", 1));
    d.controls.push_back(make_dialog_control(kToolOffsetWear + r, kControlEdit, "", 1));
  }
  d.controls.push_back(make_dialog_control(kOffsetsWriteBack, kControlCheckBox, "コントローラー定義ファイルに反映"));
  add_ok_cancel_buttons(d);
  ToolOffsetsStaging offsets;
  // Has to be set before the record is handed over, since the opening already selects its arrays
  // by it.
  offsets.mode = mode;
  attach_settings_procedure(d, kToolOffsetsSteps, std::move(offsets));
  return d;
}

int tool_offsets_proc(int id, int64_t) {
  // Command 32842 opens the length offsets; any other id that leads here opens the radius ones.
  return run_settings_dialog(make_tool_offsets_dialog(id == 32842 ? kToolOffsetsH : kToolOffsetsD));
}

// A reference, so the caller can set the switch as well as read it.
int& offsets_write_back() { return g_offsets_write_back; }
void reset_offsets_write_back() { g_offsets_write_back = 1; }

Dialog make_work_coordinates_dialog() {
  Dialog d = make_program_dialog(kWorkCoordinatesDialogResource, "work coordinates", "ワーク座標系の設定");
  // Unlike the other dialogs made here, this one is told not to stay on top.
  d.topmost = 0;
  d.controls.push_back(make_dialog_control(kWorkHeading, kControlGroupBox, "ワーク座標系"));
  DialogControl tabs = make_dialog_control(kOffsetsTabBar, kControlTabBar, "Tab2", 0, kWorkHeading);
  // Tabs are named after their first entry: 1, 11, 21 and so on.
  for (int k = 0; k < kWorkCoordinatePages; ++k) tabs.pages.push_back(format_c("%d", 10 * k + 1));
  d.controls.push_back(tabs);
  d.controls.push_back(make_dialog_control(kWorkNumberHead, kControlLabel, "番号", 0, kWorkHeading));
  d.controls.push_back(make_dialog_control(kWorkAxisX, kControlLabel, "X", 1, kWorkHeading));
  d.controls.push_back(make_dialog_control(kWorkAxisY, kControlLabel, "Y", 1, kWorkHeading));
  d.controls.push_back(make_dialog_control(kWorkAxisZ, kControlLabel, "Z", 1, kWorkHeading));
  for (int r = 1; r <= kWorkCoordinateRows; ++r) {
    // Left empty, as the label depends on the dialect and the page; show_work_page fills it in.
    d.controls.push_back(make_dialog_control(kWorkCoordinateLabel + r, kControlLabel, "", 0, kWorkHeading));
    for (int a = 0; a < 3; ++a) d.controls.push_back(make_dialog_control(work_edit(r, a), kControlEdit, "", 1, kWorkHeading));
  }
  d.controls.push_back(make_dialog_control(kOffsetsWriteBack, kControlCheckBox, "コントローラー定義ファイルに反映"));
  add_ok_cancel_buttons(d);
  attach_settings_procedure(d, kWorkCoordinatesSteps);
  return d;
}

int work_coordinates_proc(int, int64_t) { return run_settings_dialog(make_work_coordinates_dialog()); }
