// The dialogs of the work definitions: the box by two corners, the box
// around the work origin, and the pitch and control-point dialogs they
// (and their menu commands) open. Each only fills its record; the command
// that opened it checks the values and defines the work.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "platform/ui.h"
#include "ui/state.h"

// Resource numbers.
inline constexpr int kTwoPointDialogResource = 148;
inline constexpr int kOriginDialogResource = 275;
inline constexpr int kPitchDialogResource = 139;
inline constexpr int kControlPointDialogResource = 155;

// Controls the two definitions share.
enum DefinitionDialogId : int {
  kDefineMinX = 142, kDefineMinY = 143, kDefineMinZ = 144,
  kDefineMaxX = 145, kDefineMaxY = 146, kDefineMaxZ = 147,
  kDefinePitch = 140,
  kDefinePitchLabel = 1236,
  kDefineDetail = 1350,
  kDefineRuleGroup = 1241,
  kDefineRuleBoxTop = 1242, kDefineRuleCurrent = 1243, kDefineRuleSpecify = 1244,
  kDefineEditPoint = 1245,
  kDefinePointText = 1246,
};

// The origin definition: per axis (X, Y, Z) its group, the three side
// radios (-1, 0, 1), the size edit and the two margin edits.
struct OriginAxisIds {
  int group, low, centre, high, size, first_margin, second_margin;
};
inline constexpr OriginAxisIds kOriginAxisIds[3] = {
    {1353, 1354, 1355, 1356, 1358, 1360, 1362},
    {1363, 1364, 1365, 1366, 1368, 1370, 1372},
    {1373, 1374, 1375, 1376, 1378, 1380, 1382},
};

enum PitchDialogId : int {
  kPitchUser = 140,
  kPitchMove = 141,
  kPitchMinimum = 142,
  kPitchAuto = 1171,
  kPitchLimit = 1172,
  kPitchAutoMove = 1173,
  kPitchFactor = 1174,
  kPitchWorkMark = 1175,
  kPitchMoveMark = 1176,
};

enum ControlPointDialogId : int {
  kControlPointXLabel = 1189, kControlPointYLabel = 1190, kControlPointZLabel = 1191,
  kControlPointX = 156, kControlPointY = 157, kControlPointZ = 158,
};

// The names tests script them by.
inline constexpr const char* kTwoPointDialogName = "define work by two points";
inline constexpr const char* kOriginDialogName = "define work by origin";
inline constexpr const char* kPitchDialogName = "pitch";
inline constexpr const char* kControlPointDialogName = "control point";

// The dialogs as they stand before their opening, procedures included.
Dialog make_two_point_dialog();
Dialog make_origin_dialog();
Dialog make_pitch_dialog();
Dialog make_control_point_dialog();

// Modal runs on the records: 1 for OK, 0 for Cancel; none opens in batch
// mode (0 then). The definitions fill work_definition and the user pitch;
// the pitch dialog the pitch settings; the control point dialog edits the
// staged point (work_dialogs.control_point).
int define_work_2points_proc();
int define_work_origin_proc();
int pitch_proc();
int control_point_proc();

// The menu commands' dialogs (pitch 138, control point 154): kIdOk or
// kIdCancel; the control point command edits the run's control point.
int pitch_dialog_command(int id, int64_t param);
int control_point_dialog_command(int id, int64_t param);

// ---------------------------------------------------------------------------
// The parameter dialogs of the work menu's edits and of a model load

inline constexpr int kRotateMirrorResource = 223;
inline constexpr int kMoveResource = 224;
inline constexpr int kSwingResource = 235;
inline constexpr int kReverseResource = 159;
inline constexpr int kOffsetResource = 201;
inline constexpr int kXyzCutResource = 216;
inline constexpr int kThinningResource = 274;
inline constexpr const char* kRotateMirrorName = "rotate or mirror";
inline constexpr const char* kMoveName = "move";
inline constexpr const char* kSwingName = "axis swing";
inline constexpr const char* kReverseName = "reverse";
inline constexpr const char* kOffsetName = "offset";
inline constexpr const char* kXyzCutName = "xyz cut";
inline constexpr const char* kThinningName = "thinning";

// The kinds of model file a load reads, as the swing and reverse dialogs
// tell them apart: DMF, STL text, and from here on the loader plug-ins and DME.
inline constexpr int kModelKindDmf = 1;
inline constexpr int kModelKindStlText = 2;
inline constexpr int kModelKindLastBuiltIn = 5;

enum MoveDialogId : int { kMoveShift = 1043, kMovePosition = 1044 };
enum ReverseDialogId : int {
  kReverseX = 161, kReverseY = 162,
  kReverseKeepPaint = 1330, kReverseKeepPen = 1331, kReverseKeepCut = 1332,
};
enum OffsetDialogId : int {
  kOffsetRadioNormal = 204, kOffsetRadioZ = 205, kOffsetRadioHorizontal = 207,
  kOffsetValue = 206, kOffsetPaintedOnly = 1264, kOffsetAlsoOutside = 1265,
};
enum XyzCutDialogId : int {
  kXyzZCut = 1014, kXyzZMinimum = 1019, kXyzCutToBottom = 1181, kXyzBottomToMinimum = 1182,
};
// One X/Y limit of the XYZ cut: its switch, edit and scroll bar, and its
// slot of WorkOperationSettings::xy_limits (minimum X, minimum Y, maximum
// X, maximum Y). In the order they snap.
struct XyzLimitIds {
  int check, edit, scroll;
  std::size_t slot;
};
inline constexpr XyzLimitIds kXyzLimits[4] = {
    {1255, 1016, 1253, 2}, {1256, 1018, 1254, 3}, {1257, 1015, 1251, 0}, {1258, 1017, 1252, 1}};
enum ThinningDialogId : int {
  kThinCount = 1000, kThinScroll = 1349, kThinXAdd = 1004, kThinXCut = 1005, kThinYAdd = 1006, kThinYCut = 1007,
  kThinDmfSize = 1008, kThinDmeSize = 1009, kThinTimer = 1,
};
enum SwingDialogId : int {
  kSwingX = 1141, kSwingY = 1142, kSwingZ = 1143,
  kSwingCentreX = 1146, kSwingCentreY = 1147, kSwingCentreZ = 1149, kSwingAngle = 1148,
};

Dialog make_rotate_mirror_dialog();
Dialog make_move_dialog();
Dialog make_reverse_dialog(int model_kind);
Dialog make_offset_dialog();
Dialog make_xyz_cut_dialog();
Dialog make_thinning_dialog();
Dialog make_swing_dialog(int model_kind);

// 1 for OK, 0 for Cancel (and in batch mode, where none opens).
int rotate_mirror_proc();  // WorkOperationSettings::rotate_mirror_mode
int move_work_proc();      // the move mode at once; the distance or the target
int reverse_press_proc(int model_kind);  // the flip direction and the keep flags
int offset_work_proc();    // OffsetJob direction and value; painted-only, also-outside at once
int xyz_cut_proc();        // WorkOperationSettings' Z values, options and X/Y limits
int thinning_proc();       // THIN COUNT, THIN X-EDGE, THIN Y-EDGE
int swing_proc(int model_kind);  // AxisSwing axis, centre and angle

// A typed X/Y limit of the XYZ cut on the work's grid of pitch `p`:
// `slot` of `limits` as xy_limits numbers them, the other limits as they stand.
double snap_xyz_cut_limit(std::size_t slot, double typed, const std::array<double, 4>& limits, double p);

// The thinned grid and the file sizes the thinning dialog shows, in 64
// bits: every n-th point (n below 2 counts as 1), an edge of 1 (Add) keeping
// the last column or row; the DMF by SAVE_LEVEL, the DME from the height.
struct ThinningEstimate {
  int64_t nx = 0, ny = 0;
  int64_t dmf_bytes = 0, dme_bytes = 0;
};
ThinningEstimate estimate_thinning(int32_t nx, int32_t ny, int32_t n, int32_t x_edge, int32_t y_edge, double height,
                                   int32_t save_level);

// ---------------------------------------------------------------------------
// The paint and model dialogs

inline constexpr int kRemovalVolumeResource = 220;
inline constexpr int kStripPenResource = 219;
inline constexpr int kDifferencePaintResource = 271;
inline constexpr int kMergeResource = 273;
inline constexpr const char* kRemovalVolumeName = "removal volume";
inline constexpr const char* kStripPenName = "strip pen colour";
inline constexpr const char* kDifferencePaintName = "difference paint";
inline constexpr const char* kMergeName = "merge";

inline constexpr int kVolumeText = 1036;
inline constexpr int kStripAll = 1024;
enum DifferencePaintDialogId : int {
  kDiffPlus = 1322, kDiffMinus = 1323, kDiffMargin = 1324, kDiffHeight = 1325, kDiffNormal = 1326,
  kDiffPenki = 1336, kDiffPen = 1337, kDiffPenNumber = 1338, kDiffKeep = 1352, kDiffSpread = 1341,
};
inline constexpr int kEmphasisResource = 272;
inline constexpr const char* kEmphasisName = "emphasis";
enum EmphasisDialogId : int { kEmphasisPenki = 1025, kEmphasisWidth = 1341, kEmphasisPenkiPen = 99 };
enum MergeDialogId : int { kMergeHigher = 1342, kMergeLower = 1343 };

Dialog make_removal_volume_dialog();
Dialog make_strip_pen_dialog(int& pen);
Dialog make_difference_paint_dialog();
Dialog make_merge_dialog();
Dialog make_emphasis_dialog();

int removal_volume_proc();         // shows removal_volume by VOLUME UNIT
int strip_pen_colour_proc(int& pen);  // pen 1..7, or 8 for all; 0 when cancelled
int difference_paint_proc();       // ini_settings.difference
int merge_mode_proc();             // merge_model.priority
int emphasis_proc();               // emphasis_settings pen and radius

// A field's number as an integer, held within the int32 range.
int32_t saturated_dialog_int(double value);

// Testing: while set, the entries the work's edit and model commands call
// (rotate_mirror_proc to emphasis_proc, strip_pen_proc and
// merge_priority_proc) ask `answer` with their name instead of opening,
// and its 1 is OK; nullptr: the dialogs again.
void set_work_dialog_answer_for_test(int (*answer)(const TestDialogCall& call));
// For those entries: true when a test answers, its answer in `ok`.
bool work_dialog_answered_by_test(const char* entry, int& ok);
