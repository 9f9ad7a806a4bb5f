// The settings and option dialogs of the menus: the optional block skip,
// the resize with the window, the zoom rate, the hand-tool sizes, the
// start-up state, the discolouration band and the display colours. Each
// stages its values at the opening and stores them only on OK; an edit
// whose text the user left as shown keeps its exact value.
#pragma once

#include <cstdint>
#include <vector>

#include "core/state.h"
#include "platform/ui.h"

// Resource numbers, which the dialogs are also named by in tests.
inline constexpr int kBlockSkipDialogResource = 236;
inline constexpr int kAutoResizeDialogResource = 127;
inline constexpr int kExpandRateDialogResource = 162;
inline constexpr int kHandToolDialogResource = 137;
inline constexpr int kStartupStateDialogResource = 207;
inline constexpr int kDiscolourDialogResource = 217;
inline constexpr int kColoursDialogResource = 218;

// Optional block skip: check boxes of levels 1 to 9.
inline constexpr int kBlockSkipFirstBox = 1169;  // "/ or /1"; level n is 1168 + n

// Resize with the window.
enum AutoResizeId : int { kAutoResizeGroup = 123, kAutoResizeNo = 124, kAutoResizeYes = 126 };

// Zoom rate.
enum ExpandRateId : int { kExpandRateLabel = 1198, kExpandRateEdit = 164 };

// Hand-tool sizes: edits 129 to 136 (weld height, weld width, grinder
// depth and width, paper depth and width, brush width, spatula width).
inline constexpr int kHandToolFirstEdit = 129;

// Start-up state.
enum StartupStateId : int {
  kStartupWindowGroup = 1200,
  kStartupDisplay = 209,
  kStartupCommandMenu = 210,
  kStartupToolWindow = 213,
  kStartupColourGroup = 1201,
  kStartupWorkColour = 211,
  kStartupToolColour = 214,
  kStartupLineColour = 215,
  kStartupBackground = 212,
};

// Discolouration band.
enum DiscolourId : int {
  kDiscolourMode = 1017,
  kDiscolourUpper = 1018,
  kDiscolourLower = 1019,
  kDiscolourUpperLabel = 1204,
  kDiscolourLowerLabel = 1205,
  kDiscolourUpperFromMeasured = 1170,
  kDiscolourLowerFromMeasured = 1169,
};

// Colours: check box of the tool-top mode; the buttons and swatches are
// listed by colour_dialog_rows.
inline constexpr int kColoursPenColourTop = 1351;
inline constexpr int kColoursToolTopButton = 1049;

// NC optimisation: the four groups, the escape height, the two
// auto-naming switches and the two file names.
inline constexpr int kOptimiseDialogResource = 227;
enum OptimiseId : int {
  kOptimiseCutGroup = 1231,
  kOptimiseAircutGroup = 1232,
  kOptimiseCutDataGroup = 1233,
  kOptimiseOptNcGroup = 1234,
  kOptimiseEscapeHeight = 1261,
  kOptimiseEscapeLabel = 1262,
  kOptimiseCutDataAuto = 1259,
  kOptimiseCutDataName = 1257,
  kOptimiseOptNcAuto = 1260,
  kOptimiseOptNcName = 1258,
  kOptimiseCutDataNo = 1067,
  kOptimiseOptNcNo = 1070,
};
// The radios of each group by the value they stand for (index).
inline constexpr int kOptimiseCutRadios[3] = {1060, 1061, 1062};
inline constexpr int kOptimiseAircutRadios[4] = {1055, 1054, 1057, 1056};
inline constexpr int kOptimiseCutDataRadios[5] = {1067, 1068, 1069, 1073, 1074};
inline constexpr int kOptimiseOptNcRadios[3] = {1070, 1071, 1072};

// Tool offsets: 50 pages of 20 rows; row r has label 1070 + r, the value
// edit 1090 + r and the wear edit 1110 + r.
inline constexpr int kToolOffsetsDialogResource = 234;
inline constexpr int kOffsetsTabBar = 1070;
inline constexpr int kOffsetsWriteBack = 1131;  // "Modify CTL-File", shared with the work coordinates
inline constexpr int kToolOffsetRows = 20;
inline constexpr int kToolOffsetPages = 50;
inline constexpr int kToolOffsetLabel = 1070;
inline constexpr int kToolOffsetValue = 1090;
inline constexpr int kToolOffsetWear = 1110;
enum ToolOffsetsMode : int { kToolOffsetsD = 0, kToolOffsetsH = 1 };

// Work coordinates: 20 pages of 10 rows; row r has label 1279 + r and the
// edits 1290 + 3 (r - 1) + axis.
inline constexpr int kWorkCoordinatesDialogResource = 263;
inline constexpr int kWorkCoordinateRows = 10;
inline constexpr int kWorkCoordinatePages = 20;
inline constexpr int kWorkCoordinateLabel = 1279;
inline constexpr int kWorkCoordinateEdit = 1290;
enum WorkCoordinatesId : int { kWorkAxisX = 1189, kWorkAxisY = 1190, kWorkAxisZ = 1191, kWorkHeading = 1320, kWorkNumberHead = 1321 };

// The dialogs as they open, their procedures included.
Dialog make_block_skip_dialog();
Dialog make_auto_resize_dialog();
Dialog make_expand_rate_dialog();
Dialog make_hand_tool_dialog();
Dialog make_startup_state_dialog();
Dialog make_discolour_dialog();
Dialog make_colours_dialog();
Dialog make_optimise_dialog();
Dialog make_tool_offsets_dialog(int mode);
Dialog make_work_coordinates_dialog();

// The menu commands: each runs its dialog modally and answers kIdOk when
// OK stored the values, else kIdCancel.
int optional_block_skip_proc(int id, int64_t param);
int auto_resize_proc(int id, int64_t param);
int expand_rate_proc(int id, int64_t param);
int hand_tool_params_proc(int id, int64_t param);
int startup_state_proc(int id, int64_t param);
int discolour_range_proc(int id, int64_t param);
int colours_proc(int id, int64_t param);
// 1 when the user fixed the discolouration band (its dialog stored it with
// the mode on), so a new work keeps the band's levels; else 0.
int discolour_band_fixed();
// Before an optimising run (not in batch mode): kIdOk stored the outputs
// and starts the run; anything else starts none.
int nc_optimise_proc();
// Commands 32841 (D) and 32842 (H): the offsets dialog of that mode; on OK
// the live offsets take the dialog's values and, with the write-back switch
// on and a value changed, the controller table is rewritten (a failure is
// told to the user; the live offsets keep the dialog's values).
int tool_offsets_proc(int id, int64_t param);
// Command 32884: the work coordinates likewise, each edit evaluated as an
// expression when it loses the focus.
int work_coordinates_proc(int id, int64_t param);
// The write-back switch of the two offset dialogs, kept while the program
// runs; back to on.
int& offsets_write_back();
void reset_offsets_write_back();

// One row of the colour dialog: its button, its swatch and the staged
// colour it edits.
struct ColourDialogRow {
  int button = 0;
  int swatch = 0;
  ColorRef ColorSet::*single = nullptr;  // nullptr: a pen of `pen`
  int pen = 0;                           // 1..7 with single == nullptr
  const char* japanese = "";
  const char* english = "";
};
const std::vector<ColourDialogRow>& colour_dialog_rows();
