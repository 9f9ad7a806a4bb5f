// The dialogs of the work definitions: the box by two corners, the box
// around the work origin, and the pitch and control-point dialogs they
// (and their menu commands) open. Each only fills its record; the command
// that opened it checks the values and defines the work.
#pragma once

#include <cstdint>

#include "platform/ui.h"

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
