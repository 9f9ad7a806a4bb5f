// The settings and option dialogs as dialogs of the model. Each keeps its
// staged values in a record its procedure holds, so the live settings
// change only on OK; an edit is read back only when its text differs from
// the text it was shown with, so OK never rounds a value to its format.
#include "ui/dialogs/settings_dialogs.h"

#include <array>
#include <map>
#include <memory>
#include <string>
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
  std::map<int, std::string> text;

  void show(Dialog& d, int id, const char* format, double value) {
    set_dialog_item_text_format(d, id, format, value);
    text[id] = dialog_control_text(d, id);
  }
  // The edit's number when the user changed its text, else `kept`.
  double read(const Dialog& d, int id, double kept) const {
    const auto it = text.find(id);
    if (it != text.end() && it->second == dialog_control_text(d, id)) return kept;
    return get_dialog_item_number(d, id);
  }
  float read(const Dialog& d, int id, float kept) const {
    const auto it = text.find(id);
    if (it != text.end() && it->second == dialog_control_text(d, id)) return kept;
    return static_cast<float>(get_dialog_item_number(d, id));
  }
};

// Runs a dialog modally: kIdOk when it ended by OK, else kIdCancel.
int run_settings_dialog(Dialog d) { return run_dialog(d) == kIdOk ? kIdOk : kIdCancel; }

// ---------------------------------------------------------------------------
// Optional block skip

void block_skip_procedure(Dialog& d, const DialogEvent& e, std::array<uint8_t, 10>& staged) {
  switch (e.kind) {
    case kDialogOpening:
      switch_dialog_language(d, "Optional Block Skip", {});
      staged = controller_settings.block_skip;
      for (int level = 1; level <= 9; ++level)
        set_dialog_control_checked(d, kBlockSkipFirstBox + level - 1, staged[static_cast<std::size_t>(level)] ? 1 : 0);
      return;
    case kDialogClicked:
      if (e.id >= kBlockSkipFirstBox && e.id < kBlockSkipFirstBox + 9) {
        uint8_t& s = staged[static_cast<std::size_t>(e.id - kBlockSkipFirstBox + 1)];
        s = s ? 0 : 1;
        set_dialog_control_checked(d, e.id, s);
      } else if (e.id == kIdOk) {
        uint8_t any = 0;
        for (int level = 1; level <= 9; ++level) any = any || staged[static_cast<std::size_t>(level)];
        staged[0] = any ? 1 : 0;
        controller_settings.block_skip = staged;
        end_dialog(d, kIdOk);
      } else if (e.id == kIdCancel) {
        end_dialog(d, kIdCancel);
      }
      return;
    default: return;
  }
}

// ---------------------------------------------------------------------------
// Resize with the window

void auto_resize_procedure(Dialog& d, const DialogEvent& e, int32_t& staged) {
  switch (e.kind) {
    case kDialogOpening:
      switch_dialog_language(d, "Resize Work by Resizing Window",
                             {{kAutoResizeGroup, "Auto Resize Work"}, {kAutoResizeNo, "No(&N)"}, {kAutoResizeYes, "Yes(&Y)"}});
      staged = ini_settings.update ? 1 : 0;
      set_dialog_control_checked(d, staged ? kAutoResizeYes : kAutoResizeNo, 1);
      return;
    case kDialogClicked:
      if (e.id == kAutoResizeNo || e.id == kAutoResizeYes) {
        staged = e.id == kAutoResizeYes ? 1 : 0;
        set_dialog_control_checked(d, kAutoResizeNo, staged ? 0 : 1);
        set_dialog_control_checked(d, kAutoResizeYes, staged);
      } else if (e.id == kIdOk) {
        ini_settings.update = staged;
        end_dialog(d, kIdOk);
      } else if (e.id == kIdCancel) {
        end_dialog(d, kIdCancel);
      }
      return;
    default: return;
  }
}

// ---------------------------------------------------------------------------
// Zoom rate

void expand_rate_procedure(Dialog& d, const DialogEvent& e, ShownTexts& shown) {
  switch (e.kind) {
    case kDialogOpening:
      switch_dialog_language(d, "Expand Rate", {{kExpandRateLabel, "Expand Rate :"}});
      shown.show(d, kExpandRateEdit, "%4.2f", ini_settings.expand_rate);
      return;
    case kDialogClicked:
      if (e.id == kIdOk) {
        ini_settings.expand_rate = shown.read(d, kExpandRateEdit, ini_settings.expand_rate);
        end_dialog(d, kIdOk);
      } else if (e.id == kIdCancel) {
        end_dialog(d, kIdCancel);
      }
      return;
    default: return;
  }
}

// ---------------------------------------------------------------------------
// Hand-tool sizes

struct HandToolRow {
  float HandToolSettings::*value;
  const char* japanese;
  const char* english;
};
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

void hand_tool_procedure(Dialog& d, const DialogEvent& e, ShownTexts& shown) {
  HandToolSettings& h = ini_settings.hand_tools;
  switch (e.kind) {
    case kDialogOpening: {
      std::vector<DialogEnglishText> english;
      for (int i = 0; i < 8; ++i) english.push_back({kHandToolFirstLabel + i, kHandToolRows[static_cast<std::size_t>(i)].english});
      switch_dialog_language(d, "Tool Parameter", english);
      for (int i = 0; i < 8; ++i) shown.show(d, kHandToolFirstEdit + i, "%4.2f", h.*kHandToolRows[static_cast<std::size_t>(i)].value);
      return;
    }
    case kDialogClicked:
      if (e.id == kIdOk) {
        for (int i = 0; i < 8; ++i) {
          float& v = h.*kHandToolRows[static_cast<std::size_t>(i)].value;
          v = shown.read(d, kHandToolFirstEdit + i, v);
        }
        end_dialog(d, kIdOk);
      } else if (e.id == kIdCancel) {
        end_dialog(d, kIdCancel);
      }
      return;
    default: return;
  }
}

// ---------------------------------------------------------------------------
// Start-up state

struct StartupRow {
  int id;
  int32_t* (*value)();
  const char* japanese;
  const char* english;
  int box;
};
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

void startup_state_procedure(Dialog& d, const DialogEvent& e, std::array<int32_t, 7>& staged) {
  switch (e.kind) {
    case kDialogOpening: {
      std::vector<DialogEnglishText> english = {{kStartupWindowGroup, "Window"}, {kStartupColourGroup, "Save Color"}};
      for (const StartupRow& r : kStartupRows) english.push_back({r.id, r.english});
      switch_dialog_language(d, "Initial Condition", english);
      for (std::size_t i = 0; i < kStartupRows.size(); ++i) {
        staged[i] = *kStartupRows[i].value() ? 1 : 0;
        set_dialog_control_checked(d, kStartupRows[i].id, staged[i]);
      }
      return;
    }
    case kDialogClicked:
      for (std::size_t i = 0; i < kStartupRows.size(); ++i)
        if (e.id == kStartupRows[i].id) {
          staged[i] = staged[i] ? 0 : 1;
          set_dialog_control_checked(d, e.id, staged[i]);
        }
      if (e.id == kIdOk) {
        // The windows' flags act at the next start: no window is shown or hidden now.
        for (std::size_t i = 0; i < kStartupRows.size(); ++i) *kStartupRows[i].value() = staged[i];
        end_dialog(d, kIdOk);
      } else if (e.id == kIdCancel) {
        end_dialog(d, kIdCancel);
      }
      return;
    default: return;
  }
}

// ---------------------------------------------------------------------------
// Discolouration band

struct DiscolourStaging {
  int32_t mode = 0;
  ShownTexts shown;
};

void enable_discolour_levels(Dialog& d, int32_t mode) {
  for (int id : {kDiscolourUpper, kDiscolourUpperFromMeasured, kDiscolourLower, kDiscolourLowerFromMeasured})
    set_dialog_control_enabled(d, id, mode ? 1 : 0);
}

void discolour_procedure(Dialog& d, const DialogEvent& e, DiscolourStaging& s) {
  switch (e.kind) {
    case kDialogOpening:
      switch_dialog_language(d, "Discoloration Region in Work",
                             {{kDiscolourMode, "Discoloration Mode"},
                              {kDiscolourUpperLabel, "Upper Level"},
                              {kDiscolourLowerLabel, "Lower Level"},
                              {kDiscolourUpperFromMeasured, "from Measured Data"},
                              {kDiscolourLowerFromMeasured, "from Measured Data"}});
      s.mode = ini_settings.discoloration_mode ? 1 : 0;
      set_dialog_control_checked(d, kDiscolourMode, s.mode);
      s.shown.show(d, kDiscolourUpper, "%9.3f", ini_settings.discoloration_upper);
      s.shown.show(d, kDiscolourLower, "%9.3f", ini_settings.discoloration_lower);
      enable_discolour_levels(d, s.mode);
      return;
    case kDialogClicked:
      if (e.id == kDiscolourMode) {
        s.mode = s.mode ? 0 : 1;
        set_dialog_control_checked(d, kDiscolourMode, s.mode);
        enable_discolour_levels(d, s.mode);
      } else if (e.id == kDiscolourUpperFromMeasured) {
        set_dialog_item_text_format(d, kDiscolourUpper, "%9.3f", measured_data.point.z);
      } else if (e.id == kDiscolourLowerFromMeasured) {
        set_dialog_item_text_format(d, kDiscolourLower, "%9.3f", measured_data.point.z);
      } else if (e.id == kIdOk) {
        ini_settings.discoloration_mode = s.mode;
        ini_settings.discoloration_upper = s.shown.read(d, kDiscolourUpper, ini_settings.discoloration_upper);
        ini_settings.discoloration_lower = s.shown.read(d, kDiscolourLower, ini_settings.discoloration_lower);
        settings_dialog_state.discolour_band_fixed = s.mode;
        end_dialog(d, kIdOk);
      } else if (e.id == kIdCancel) {
        end_dialog(d, kIdCancel);
      }
      return;
    default: return;
  }
}

// ---------------------------------------------------------------------------
// Colours

// The colours are kept blue high, red low; swatches and the chooser take red high.
uint32_t swap_red_blue(uint32_t c) { return ((c & 0xFFu) << 16) | (c & 0xFF00u) | ((c >> 16) & 0xFFu); }

ColorRef& staged_colour(const ColourDialogRow& r) {
  if (r.single != nullptr) return staging_colors.*r.single;
  return staging_colors.pen[static_cast<std::size_t>(r.pen - 1)];
}

void paint_swatches(Dialog& d) {
  for (const ColourDialogRow& r : colour_dialog_rows())
    if (DialogControl* c = find_dialog_control(d, r.swatch)) c->color = swap_red_blue(staged_colour(r));
}

void choose_staged_colour(Dialog& d, const ColourDialogRow& r) {
  ColorChooserRequest request;
  request.color = swap_red_blue(staged_colour(r));
  request.custom = main_window.custom_colors;
  request.owner = d.name;
  const int chosen = choose_color(request);
  // The custom colours are kept between uses, whichever way it ended.
  main_window.custom_colors = request.custom;
  if (chosen != 1) return;
  staged_colour(r) = swap_red_blue(request.color & 0xFFFFFFu);
  paint_swatches(d);
}

void colours_procedure(Dialog& d, const DialogEvent& e, int32_t& staged_mode) {
  switch (e.kind) {
    case kDialogOpening: {
      std::vector<DialogEnglishText> english = {{kColoursPenColourTop, "Tool-Top is painted in Pen-color"}};
      for (const ColourDialogRow& r : colour_dialog_rows()) english.push_back({r.button, r.english});
      switch_dialog_language(d, "Setting of Color", english);
      backup_colour_settings();
      staged_mode = ini_settings.tool_top_color_mode;
      set_dialog_control_checked(d, kColoursPenColourTop, staged_mode == 0 ? 1 : 0);
      set_dialog_control_enabled(d, kColoursToolTopButton, staged_mode == 1 ? 1 : 0);
      paint_swatches(d);
      return;
    }
    case kDialogClicked:
      if (e.id == kColoursPenColourTop) {
        staged_mode = staged_mode == 0 ? 1 : 0;
        set_dialog_control_checked(d, kColoursPenColourTop, staged_mode == 0 ? 1 : 0);
        set_dialog_control_enabled(d, kColoursToolTopButton, staged_mode == 1 ? 1 : 0);
        return;
      }
      if (e.id == kIdOk) {
        apply_color_changes();
        if (staged_mode != ini_settings.tool_top_color_mode) {
          ini_settings.tool_top_color_mode = staged_mode;
          renew_tool_top_pen();
        }
        end_dialog(d, kIdOk);
        return;
      }
      if (e.id == kIdCancel) {
        end_dialog(d, kIdCancel);
        return;
      }
      for (const ColourDialogRow& r : colour_dialog_rows())
        if (e.id == r.button) choose_staged_colour(d, r);
      return;
    default: return;
  }
}

// ---------------------------------------------------------------------------
// NC optimisation

struct OptimiseStaging {
  int32_t cut = 0, aircut = 0, cut_data = 0, opt_nc = 0, cut_data_auto = 0, opt_nc_auto = 0;
  ShownTexts shown;
};

// The output names for the staged modes: the name makers read the live
// settings, so the staged values stand in for them while they run.
std::string staged_cutdata_name(const OptimiseStaging& s) {
  IniSettings& ini = ini_settings;
  const int32_t mode = ini.cut_data, naming = ini.cut_data_name_mode;
  ini.cut_data = s.cut_data;
  ini.cut_data_name_mode = s.cut_data_auto;
  std::string name = make_cutdata_file_name(nc_reader.path);
  ini.cut_data = mode;
  ini.cut_data_name_mode = naming;
  return name;
}

std::string staged_optnc_name(const OptimiseStaging& s) {
  IniSettings& ini = ini_settings;
  const int32_t naming = ini.opt_nc_name_mode;
  ini.opt_nc_name_mode = s.opt_nc_auto;
  std::string name = make_optnc_file_name(nc_reader.path);
  ini.opt_nc_name_mode = naming;
  return name;
}

template <std::size_t N>
void mark_radios(Dialog& d, const int (&radios)[N], int32_t value) {
  for (std::size_t i = 0; i < N; ++i) set_dialog_control_checked(d, radios[i], static_cast<int32_t>(i) == value ? 1 : 0);
}

template <std::size_t N>
int radio_value(const int (&radios)[N], int id) {
  for (std::size_t i = 0; i < N; ++i)
    if (radios[i] == id) return static_cast<int>(i);
  return -1;
}

// No cut data: the optimised NC cannot be switched off; no optimised NC:
// the cut data cannot, and nothing is optimised. So one output always stays.
void enable_optimise_controls(Dialog& d, const OptimiseStaging& s) {
  const int cut_data = s.cut_data != 0 ? 1 : 0;
  for (int id : {kOptimiseCutDataName, kOptimiseCutDataAuto, kOptimiseOptNcNo}) set_dialog_control_enabled(d, id, cut_data);
  const int opt_nc = s.opt_nc != 0 ? 1 : 0;
  for (int id : {kOptimiseEscapeHeight, kOptimiseEscapeLabel, kOptimiseCutDataNo, kOptimiseOptNcName, kOptimiseOptNcAuto})
    set_dialog_control_enabled(d, id, opt_nc);
  for (int id : kOptimiseCutRadios) set_dialog_control_enabled(d, id, opt_nc);
  for (int id : kOptimiseAircutRadios) set_dialog_control_enabled(d, id, opt_nc);
}

void show_optimise_state(Dialog& d, const OptimiseStaging& s) {
  mark_radios(d, kOptimiseCutRadios, s.cut);
  mark_radios(d, kOptimiseAircutRadios, s.aircut);
  mark_radios(d, kOptimiseCutDataRadios, s.cut_data);
  mark_radios(d, kOptimiseOptNcRadios, s.opt_nc);
  set_dialog_control_checked(d, kOptimiseCutDataAuto, s.cut_data_auto == 1 ? 1 : 0);
  set_dialog_control_checked(d, kOptimiseOptNcAuto, s.opt_nc_auto == 1 ? 1 : 0);
  enable_optimise_controls(d, s);
}

void optimise_opening(Dialog& d, OptimiseStaging& s) {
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
  s.cut = ini.opt_cut;
  s.aircut = ini.opt_aircut;
  s.cut_data = ini.cut_data;
  s.opt_nc = ini.opt_nc;
  s.cut_data_auto = ini.cut_data_name_mode;
  s.opt_nc_auto = ini.opt_nc_name_mode;
  set_dialog_control_text(d, kOptimiseCutDataName, staged_cutdata_name(s));
  set_dialog_control_text(d, kOptimiseOptNcName, staged_optnc_name(s));
  s.shown.show(d, kOptimiseEscapeHeight, "%8.3f", ini.escape_height);
  show_optimise_state(d, s);
}

void optimise_store(const Dialog& d, const OptimiseStaging& s) {
  IniSettings& ini = ini_settings;
  ini.escape_height = s.shown.read(d, kOptimiseEscapeHeight, ini.escape_height);
  ini.opt_cut = s.cut;
  ini.opt_aircut = s.aircut;
  ini.cut_data = s.cut_data;
  ini.opt_nc = s.opt_nc;
  ini.cut_data_name_mode = s.cut_data_auto;
  ini.opt_nc_name_mode = s.opt_nc_auto;
}

void optimise_procedure(Dialog& d, const DialogEvent& e, OptimiseStaging& s) {
  if (e.kind == kDialogOpening) {
    optimise_opening(d, s);
    return;
  }
  if (e.kind != kDialogClicked) return;
  if (e.id == kIdOk) {
    optimise_store(d, s);
    end_dialog(d, kIdOk);
    return;
  }
  if (e.id == kIdCancel) {
    end_dialog(d, kIdCancel);
    return;
  }
  if (const int v = radio_value(kOptimiseCutRadios, e.id); v >= 0) s.cut = v;
  if (const int v = radio_value(kOptimiseAircutRadios, e.id); v >= 0) s.aircut = v;
  if (const int v = radio_value(kOptimiseCutDataRadios, e.id); v >= 0) {
    s.cut_data = v;
    if (v != 0) set_dialog_control_text(d, kOptimiseCutDataName, staged_cutdata_name(s));
  }
  if (const int v = radio_value(kOptimiseOptNcRadios, e.id); v >= 0) {
    s.opt_nc = v;
    if (v != 0) set_dialog_control_text(d, kOptimiseOptNcName, staged_optnc_name(s));
  }
  if (e.id == kOptimiseCutDataAuto) {
    s.cut_data_auto = s.cut_data_auto == 1 ? 0 : 1;
    set_dialog_control_text(d, kOptimiseCutDataName, staged_cutdata_name(s));
  }
  if (e.id == kOptimiseOptNcAuto) {
    s.opt_nc_auto = s.opt_nc_auto == 1 ? 0 : 1;
    set_dialog_control_text(d, kOptimiseOptNcName, staged_optnc_name(s));
  }
  // The marks follow the staged values whatever was clicked.
  show_optimise_state(d, s);
}

// ---------------------------------------------------------------------------
// Tool offsets

int g_offsets_write_back = 1;

struct ToolOffsetsStaging {
  int mode = kToolOffsetsD;
  int page = 0;
  std::array<float, kOffsetEntries> value{};
  std::array<float, kOffsetEntries> wear{};
  ShownTexts shown;  // of the page shown
};

bool wears_kept() { return offset_memory.type > 1; }

std::array<float, kOffsetEntries>& live_values(int mode) {
  return mode == kToolOffsetsD ? offset_memory.radius : offset_memory.length;
}
std::array<float, kOffsetEntries>& live_wears(int mode) {
  return mode == kToolOffsetsD ? offset_memory.radius_wear : offset_memory.length_wear;
}

std::string page_label(int page) { return format_c(page < 5 ? "%02d" : "%d", 20 * page + 1); }

void show_offsets_page(Dialog& d, ToolOffsetsStaging& s) {
  s.shown.text.clear();
  for (int r = 1; r <= kToolOffsetRows; ++r) {
    const int n = 20 * s.page + r;
    const bool exists = n < kOffsetEntries;
    set_dialog_control_enabled(d, kToolOffsetLabel + r, exists ? 1 : 0);
    set_dialog_control_enabled(d, kToolOffsetValue + r, exists ? 1 : 0);
    set_dialog_control_enabled(d, kToolOffsetWear + r, exists && wears_kept() ? 1 : 0);
    if (!exists) {
      // Number 1000 does not exist: the last row of the last page stays empty.
      for (int id : {kToolOffsetLabel + r, kToolOffsetValue + r, kToolOffsetWear + r}) set_dialog_control_text(d, id, "");
      continue;
    }
    set_dialog_control_text(d, kToolOffsetLabel + r, format_c(s.mode == kToolOffsetsD ? "D%02d" : "H%02d", n));
    s.shown.show(d, kToolOffsetValue + r, "%9.3f", s.value[static_cast<std::size_t>(n)]);
    s.shown.show(d, kToolOffsetWear + r, "%9.3f", s.wear[static_cast<std::size_t>(n)]);
  }
  if (DialogControl* tabs = find_dialog_control(d, kOffsetsTabBar)) tabs->checked = s.page;
}

void read_offsets_page(const Dialog& d, ToolOffsetsStaging& s) {
  for (int r = 1; r <= kToolOffsetRows; ++r) {
    const int n = 20 * s.page + r;
    if (n >= kOffsetEntries) continue;
    float& v = s.value[static_cast<std::size_t>(n)];
    v = s.shown.read(d, kToolOffsetValue + r, v);
    if (wears_kept()) {
      float& w = s.wear[static_cast<std::size_t>(n)];
      w = s.shown.read(d, kToolOffsetWear + r, w);
    }
  }
}

void store_tool_offsets(const ToolOffsetsStaging& s) {
  std::array<float, kOffsetEntries>& values = live_values(s.mode);
  std::array<float, kOffsetEntries>& wears = live_wears(s.mode);
  bool changed = false;
  for (int n = 1; n < kOffsetEntries; ++n) {
    const auto i = static_cast<std::size_t>(n);
    if (values[i] != s.value[i] || (wears_kept() && wears[i] != s.wear[i])) changed = true;
  }
  values = s.value;
  if (wears_kept()) wears = s.wear;
  if (!g_offsets_write_back || !changed) return;
  std::string error;
  if (save_length_radius_offsets(s.mode, &error) != kControllerTableDone)
    show_message_box((english_messages ? "The controller table was not rewritten: " : "コントローラー定義ファイルに反映できません: ") + error,
                     "KORVAN2000", kMbOk | kMbTopmost);
}

void tool_offsets_procedure(Dialog& d, const DialogEvent& e, ToolOffsetsStaging& s) {
  switch (e.kind) {
    case kDialogOpening:
      switch_dialog_language(d, s.mode == kToolOffsetsD ? "Setting of D-CODE" : "Setting of H-CODE",
                             {{1194, "Offset"}, {1195, "Wear"}, {1196, "Offset"}, {1197, "Wear"}, {kOffsetsWriteBack, "Modify CTL-File"}});
      s.value = live_values(s.mode);
      s.wear = live_wears(s.mode);
      s.page = 0;
      set_dialog_control_checked(d, kOffsetsWriteBack, g_offsets_write_back ? 1 : 0);
      show_offsets_page(d, s);
      return;
    case kDialogPageChanging: read_offsets_page(d, s); return;
    case kDialogPageChanged:
      s.page = e.value;
      show_offsets_page(d, s);
      return;
    case kDialogClicked:
      if (e.id == kOffsetsWriteBack) {
        g_offsets_write_back = g_offsets_write_back ? 0 : 1;
        set_dialog_control_checked(d, kOffsetsWriteBack, g_offsets_write_back);
      } else if (e.id == kIdOk) {
        read_offsets_page(d, s);
        store_tool_offsets(s);
        end_dialog(d, kIdOk);
      } else if (e.id == kIdCancel) {
        end_dialog(d, kIdCancel);
      }
      return;
    default: return;
  }
}

// ---------------------------------------------------------------------------
// Work coordinates

struct WorkCoordinatesStaging {
  int page = 0;
  std::array<Vec3, kWorkOffsetEntries> work{};
  ShownTexts shown;  // of the page shown
};

double& axis_of(Vec3& v, int a) { return a == 0 ? v.x : a == 1 ? v.y : v.z; }
int work_edit(int r, int a) { return kWorkCoordinateEdit + 3 * (r - 1) + a; }

std::string work_row_label(int page, int r) {
  const int n = 10 * page + r;
  if (!controller_settings.dialect.generic) return format_c("%d", n);
  if (page == 0 && r <= 6) return format_c("%d(G5%d)", r, r + 3);
  return format_c("%d(P%d)", n, n - 6);
}

void show_work_page(Dialog& d, WorkCoordinatesStaging& s) {
  s.shown.text.clear();
  for (int r = 1; r <= kWorkCoordinateRows; ++r) {
    const int n = 10 * s.page + r;
    set_dialog_control_text(d, kWorkCoordinateLabel + r, work_row_label(s.page, r));
    for (int a = 0; a < 3; ++a) s.shown.show(d, work_edit(r, a), "%10.3f", axis_of(s.work[static_cast<std::size_t>(n)], a));
  }
  if (DialogControl* tabs = find_dialog_control(d, kOffsetsTabBar)) tabs->checked = s.page;
}

// An edit of the page shown, if the user changed it: evaluated (or read as
// a plain number) into the working copy; `reshow` writes the result back.
void take_work_edit(Dialog& d, WorkCoordinatesStaging& s, int id, bool expression, bool reshow) {
  const int offset = id - kWorkCoordinateEdit;
  if (offset < 0 || offset >= 3 * kWorkCoordinateRows) return;
  const auto it = s.shown.text.find(id);
  if (it != s.shown.text.end() && it->second == dialog_control_text(d, id)) return;
  const int n = 10 * s.page + offset / 3 + 1;
  double& v = axis_of(s.work[static_cast<std::size_t>(n)], offset % 3);
  v = expression ? get_dialog_item_expression(d, id) : get_dialog_item_number(d, id);
  if (reshow) s.shown.show(d, id, "%10.3f", v);
}

void take_work_page(Dialog& d, WorkCoordinatesStaging& s, bool expression) {
  for (int r = 1; r <= kWorkCoordinateRows; ++r)
    for (int a = 0; a < 3; ++a) take_work_edit(d, s, work_edit(r, a), expression, false);
}

void store_work_coordinates(const WorkCoordinatesStaging& s) {
  bool changed = false;
  for (int n = 1; n < kWorkOffsetEntries; ++n) {
    const Vec3& live = offset_memory.work[static_cast<std::size_t>(n)];
    const Vec3& mine = s.work[static_cast<std::size_t>(n)];
    if (live.x != mine.x || live.y != mine.y || live.z != mine.z) changed = true;
  }
  offset_memory.work = s.work;
  if (!g_offsets_write_back || !changed) return;
  std::string error;
  if (save_work_offsets(&error) != kControllerTableDone)
    show_message_box((english_messages ? "The controller table was not rewritten: " : "コントローラー定義ファイルに反映できません: ") + error,
                     "KORVAN2000", kMbOk | kMbTopmost);
}

void work_coordinates_procedure(Dialog& d, const DialogEvent& e, WorkCoordinatesStaging& s) {
  switch (e.kind) {
    case kDialogOpening: {
      switch_dialog_language(d, "Setting of Workpiece Coordinate",
                             {{kWorkHeading, "Workpiece Coordnate"}, {kWorkNumberHead, "No"}, {kOffsetsWriteBack, "Modify CTL-File"}});
      const std::array<char, 3>& letter = controller_settings.axis_letter;
      set_dialog_control_text(d, kWorkAxisX, std::string(1, letter[0]) + " ");
      set_dialog_control_text(d, kWorkAxisY, std::string(1, letter[1]) + " ");
      set_dialog_control_text(d, kWorkAxisZ, std::string(1, letter[2]) + " ");
      s.work = offset_memory.work;
      s.page = 0;
      set_dialog_control_checked(d, kOffsetsWriteBack, g_offsets_write_back ? 1 : 0);
      show_work_page(d, s);
      return;
    }
    case kDialogFocusLost: take_work_edit(d, s, e.id, true, true); return;
    case kDialogPageChanging: take_work_page(d, s, true); return;
    case kDialogPageChanged:
      s.page = e.value;
      show_work_page(d, s);
      return;
    case kDialogClicked:
      if (e.id == kOffsetsWriteBack) {
        g_offsets_write_back = g_offsets_write_back ? 0 : 1;
        set_dialog_control_checked(d, kOffsetsWriteBack, g_offsets_write_back);
      } else if (e.id == kIdOk) {
        take_work_page(d, s, false);
        store_work_coordinates(s);
        end_dialog(d, kIdOk);
      } else if (e.id == kIdCancel) {
        end_dialog(d, kIdCancel);
      }
      return;
    default: return;
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// The dialogs

Dialog make_block_skip_dialog() {
  Dialog d = make_program_dialog(kBlockSkipDialogResource, "optional block skip", "オプショナルブロックスキップ");
  static const char* const kLabels[9] = {"/ or /1", "/2", "/3", "/4", "/5", "/6", "/7", "/8", "/9"};
  for (int i = 0; i < 9; ++i) d.controls.push_back(make_dialog_control(kBlockSkipFirstBox + i, kControlCheckBox, kLabels[i]));
  add_ok_cancel_buttons(d);
  auto staged = std::make_shared<std::array<uint8_t, 10>>();
  d.procedure = [staged](Dialog& dialog, const DialogEvent& e) { block_skip_procedure(dialog, e, *staged); };
  return d;
}

Dialog make_auto_resize_dialog() {
  Dialog d = make_program_dialog(kAutoResizeDialogResource, "auto resize", "画面サイズ変更時のサイズ調整");
  d.controls.push_back(make_dialog_control(kAutoResizeGroup, kControlGroupBox, "自動サイズ調整"));
  DialogControl no = make_dialog_control(kAutoResizeNo, kControlRadio, "しない(&N)", 0, kAutoResizeGroup);
  DialogControl yes = make_dialog_control(kAutoResizeYes, kControlRadio, "する(&Y)", 1, kAutoResizeGroup);
  no.group = yes.group = kAutoResizeGroup;
  d.controls.push_back(no);
  d.controls.push_back(yes);
  add_ok_cancel_buttons(d);
  auto staged = std::make_shared<int32_t>(0);
  d.procedure = [staged](Dialog& dialog, const DialogEvent& e) { auto_resize_procedure(dialog, e, *staged); };
  return d;
}

Dialog make_expand_rate_dialog() {
  Dialog d = make_program_dialog(kExpandRateDialogResource, "expand rate", "拡大／縮小率の設定");
  d.controls.push_back(make_dialog_control(kExpandRateLabel, kControlLabel, "拡大／縮小率  EXPAND RATE (&R)："));
  d.controls.push_back(make_dialog_control(kExpandRateEdit, kControlEdit, "", 1));
  add_ok_cancel_buttons(d);
  auto shown = std::make_shared<ShownTexts>();
  d.procedure = [shown](Dialog& dialog, const DialogEvent& e) { expand_rate_procedure(dialog, e, *shown); };
  return d;
}

Dialog make_hand_tool_dialog() {
  Dialog d = make_program_dialog(kHandToolDialogResource, "hand tool", "各パラメータの設定");
  for (int i = 0; i < 8; ++i) {
    d.controls.push_back(make_dialog_control(kHandToolFirstLabel + i, kControlLabel, kHandToolRows[static_cast<std::size_t>(i)].japanese));
    d.controls.push_back(make_dialog_control(kHandToolFirstEdit + i, kControlEdit, "", 1));
  }
  add_ok_cancel_buttons(d);
  auto shown = std::make_shared<ShownTexts>();
  d.procedure = [shown](Dialog& dialog, const DialogEvent& e) { hand_tool_procedure(dialog, e, *shown); };
  return d;
}

Dialog make_startup_state_dialog() {
  Dialog d = make_program_dialog(kStartupStateDialogResource, "start-up state", "起動時の状態設定");
  d.controls.push_back(make_dialog_control(kStartupWindowGroup, kControlGroupBox, "起動時のウィンドウの状態"));
  for (const StartupRow& r : kStartupRows)
    if (r.box == kStartupWindowGroup) d.controls.push_back(make_dialog_control(r.id, kControlCheckBox, r.japanese, 0, r.box));
  d.controls.push_back(make_dialog_control(kStartupColourGroup, kControlGroupBox, "色設定の保存"));
  for (const StartupRow& r : kStartupRows)
    if (r.box == kStartupColourGroup) d.controls.push_back(make_dialog_control(r.id, kControlCheckBox, r.japanese, 0, r.box));
  add_ok_cancel_buttons(d);
  auto staged = std::make_shared<std::array<int32_t, 7>>();
  d.procedure = [staged](Dialog& dialog, const DialogEvent& e) { startup_state_procedure(dialog, e, *staged); };
  return d;
}

Dialog make_discolour_dialog() {
  Dialog d = make_program_dialog(kDiscolourDialogResource, "discoloration", "被切削材変色域の指定");
  d.controls.push_back(make_dialog_control(kDiscolourMode, kControlCheckBox, "変色域を指定する"));
  d.controls.push_back(make_dialog_control(kDiscolourUpperLabel, kControlLabel, "変色範囲の上限Ｚ値"));
  d.controls.push_back(make_dialog_control(kDiscolourUpper, kControlEdit, "", 1));
  d.controls.push_back(make_dialog_control(kDiscolourUpperFromMeasured, kControlButton, "← 計測値より設定", 1));
  d.controls.push_back(make_dialog_control(kDiscolourLowerLabel, kControlLabel, "変色範囲の下限Ｚ値"));
  d.controls.push_back(make_dialog_control(kDiscolourLower, kControlEdit, "", 1));
  d.controls.push_back(make_dialog_control(kDiscolourLowerFromMeasured, kControlButton, "← 計測値より設定", 1));
  add_ok_cancel_buttons(d);
  auto staged = std::make_shared<DiscolourStaging>();
  d.procedure = [staged](Dialog& dialog, const DialogEvent& e) { discolour_procedure(dialog, e, *staged); };
  return d;
}

const std::vector<ColourDialogRow>& colour_dialog_rows() {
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
    swatch.acts_as = r.button;
    swatch.same_row = index++ % 2;  // two colours a row, so the dialog fits the screen
    d.controls.push_back(swatch);
    d.controls.push_back(make_dialog_control(r.button, kControlButton, r.japanese, 1));
  }
  d.controls.push_back(make_dialog_control(kColoursPenColourTop, kControlCheckBox, "工具有効刃をペン番号色で表示"));
  add_ok_cancel_buttons(d);
  auto staged_mode = std::make_shared<int32_t>(1);
  d.procedure = [staged_mode](Dialog& dialog, const DialogEvent& e) { colours_procedure(dialog, e, *staged_mode); };
  return d;
}

int optional_block_skip_proc(int, int64_t) { return run_settings_dialog(make_block_skip_dialog()); }
int auto_resize_proc(int, int64_t) { return run_settings_dialog(make_auto_resize_dialog()); }
int expand_rate_proc(int, int64_t) { return run_settings_dialog(make_expand_rate_dialog()); }
int hand_tool_params_proc(int, int64_t) { return run_settings_dialog(make_hand_tool_dialog()); }
int startup_state_proc(int, int64_t) { return run_settings_dialog(make_startup_state_dialog()); }
int discolour_range_proc(int, int64_t) { return run_settings_dialog(make_discolour_dialog()); }
int colours_proc(int, int64_t) { return run_settings_dialog(make_colours_dialog()); }
int discolour_band_fixed() { return settings_dialog_state.discolour_band_fixed != 0 ? 1 : 0; }

Dialog make_optimise_dialog() {
  Dialog d = make_program_dialog(kOptimiseDialogResource, "optimise", "NCデータ最適化");
  auto radio = [&d](int id, const char* text, int group, int same_row) {
    DialogControl c = make_dialog_control(id, kControlRadio, text, same_row, group);
    c.group = group;
    d.controls.push_back(c);
  };
  d.controls.push_back(make_dialog_control(kOptimiseCutGroup, kControlGroupBox, "切削部"));
  radio(1060, "そのまま", kOptimiseCutGroup, 0);
  radio(1061, "送り速度（Ｆ値）を最適化", kOptimiseCutGroup, 0);
  radio(1062, "逃げ動作に変換(特殊用途)", kOptimiseCutGroup, 0);
  d.controls.push_back(make_dialog_control(kOptimiseAircutGroup, kControlGroupBox, "空転部", 1));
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
  d.controls.push_back(make_dialog_control(kOptimiseCutDataName, kControlLabel, "", 0, kOptimiseCutDataGroup));
  d.controls.push_back(make_dialog_control(kOptimiseOptNcGroup, kControlGroupBox, "最適化ＮＣデータ", 1));
  radio(1070, "出力しない", kOptimiseOptNcGroup, 0);
  radio(1071, "出力する", kOptimiseOptNcGroup, 0);
  radio(1072, "出力して開く", kOptimiseOptNcGroup, 0);
  d.controls.push_back(make_dialog_control(kOptimiseOptNcAuto, kControlCheckBox, "自動ネーミング", 0, kOptimiseOptNcGroup));
  d.controls.push_back(make_dialog_control(kOptimiseOptNcName, kControlLabel, "", 0, kOptimiseOptNcGroup));
  add_ok_cancel_buttons(d, "実行(&G)");
  auto staged = std::make_shared<OptimiseStaging>();
  d.procedure = [staged](Dialog& dialog, const DialogEvent& e) { optimise_procedure(dialog, e, *staged); };
  return d;
}

int nc_optimise_proc() { return run_settings_dialog(make_optimise_dialog()); }

Dialog make_tool_offsets_dialog(int mode) {
  Dialog d = make_program_dialog(kToolOffsetsDialogResource, mode == kToolOffsetsD ? "radius offsets" : "length offsets",
                                 mode == kToolOffsetsD ? "工具径補正値(D-CODE)設定" : "工具長補正値(H-CODE)設定");
  DialogControl tabs = make_dialog_control(kOffsetsTabBar, kControlTabBar, "Tab2");
  for (int k = 0; k < kToolOffsetPages; ++k) tabs.pages.push_back(page_label(k));
  d.controls.push_back(tabs);
  d.controls.push_back(make_dialog_control(3000, kControlLabel, ""));
  d.controls.push_back(make_dialog_control(1194, kControlLabel, "補正値", 1));
  d.controls.push_back(make_dialog_control(1195, kControlLabel, "磨耗値", 1));
  for (int id : {1196, 1197}) {
    DialogControl spare = make_dialog_control(id, kControlLabel, id == 1196 ? "補正値" : "磨耗値", 1);
    spare.shown = 0;  // the second column's heads: one set of rows serves every page
    d.controls.push_back(spare);
  }
  for (int r = 1; r <= kToolOffsetRows; ++r) {
    d.controls.push_back(make_dialog_control(kToolOffsetLabel + r, kControlLabel, format_c("D%02d", r)));
    d.controls.push_back(make_dialog_control(kToolOffsetValue + r, kControlEdit, "", 1));
    d.controls.push_back(make_dialog_control(kToolOffsetWear + r, kControlEdit, "", 1));
  }
  d.controls.push_back(make_dialog_control(kOffsetsWriteBack, kControlCheckBox, "コントローラー定義ファイルに反映"));
  add_ok_cancel_buttons(d);
  auto staged = std::make_shared<ToolOffsetsStaging>();
  staged->mode = mode;
  d.procedure = [staged](Dialog& dialog, const DialogEvent& e) { tool_offsets_procedure(dialog, e, *staged); };
  return d;
}

int tool_offsets_proc(int id, int64_t) {
  return run_settings_dialog(make_tool_offsets_dialog(id == 32842 ? kToolOffsetsH : kToolOffsetsD));
}

int& offsets_write_back() { return g_offsets_write_back; }
void reset_offsets_write_back() { g_offsets_write_back = 1; }

Dialog make_work_coordinates_dialog() {
  Dialog d = make_program_dialog(kWorkCoordinatesDialogResource, "work coordinates", "ワーク座標系の設定");
  d.topmost = 0;
  d.controls.push_back(make_dialog_control(kWorkHeading, kControlGroupBox, "ワーク座標系"));
  DialogControl tabs = make_dialog_control(kOffsetsTabBar, kControlTabBar, "Tab2", 0, kWorkHeading);
  for (int k = 0; k < kWorkCoordinatePages; ++k) tabs.pages.push_back(format_c("%d", 10 * k + 1));
  d.controls.push_back(tabs);
  d.controls.push_back(make_dialog_control(kWorkNumberHead, kControlLabel, "番号", 0, kWorkHeading));
  d.controls.push_back(make_dialog_control(kWorkAxisX, kControlLabel, "X", 1, kWorkHeading));
  d.controls.push_back(make_dialog_control(kWorkAxisY, kControlLabel, "Y", 1, kWorkHeading));
  d.controls.push_back(make_dialog_control(kWorkAxisZ, kControlLabel, "Z", 1, kWorkHeading));
  for (int r = 1; r <= kWorkCoordinateRows; ++r) {
    d.controls.push_back(make_dialog_control(kWorkCoordinateLabel + r, kControlLabel, "", 0, kWorkHeading));
    for (int a = 0; a < 3; ++a) d.controls.push_back(make_dialog_control(work_edit(r, a), kControlEdit, "", 1, kWorkHeading));
  }
  d.controls.push_back(make_dialog_control(kOffsetsWriteBack, kControlCheckBox, "コントローラー定義ファイルに反映"));
  add_ok_cancel_buttons(d);
  auto staged = std::make_shared<WorkCoordinatesStaging>();
  d.procedure = [staged](Dialog& dialog, const DialogEvent& e) { work_coordinates_procedure(dialog, e, *staged); };
  return d;
}

int work_coordinates_proc(int, int64_t) { return run_settings_dialog(make_work_coordinates_dialog()); }
