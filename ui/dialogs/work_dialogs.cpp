// The work definition dialogs and their pitch and control-point
// sub-dialogs on the dialog model. The control-point rule, the specified
// point and the two automatic pitch switches take effect at once; every
// other value is stored on OK only.
#include "ui/dialogs/work_dialogs.h"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "core/ini_settings.h"
#include "core/services.h"
#include "core/state.h"
#include "core/tool_table.h"
#include "cutting/current_tool.h"
#include "cutting/state.h"
#include "nc/state.h"
#include "platform/text.h"
#include "run/control_point.h"
#include "ui/dialogs/dialog_helpers.h"
#include "ui/commands/menu_commands.h"
#include "ui/commands/menu_commands_internal.h"
#include "ui/state.h"

namespace {

// Labels without an id of their own take ids from here on.
constexpr int kFirstStatic = 3000;

// Both texts hold exactly one %5.3f, because redraw_panel_pitch formats whichever pick_text
// chooses with a single double; a changed text must keep that one placeholder.
constexpr MessagePair kPanelPitchText{"\t精度:%5.3f\t", "\tPitch:%5.3f\t"};
constexpr const char* kProvisional = "(仮)";

// The integer a field's number converts to, held within the int32 range.
int32_t saturated_int(double value) {
  // The negated comparisons also catch NaN, which compares false with everything and so gives the
  // int32 minimum. Casting a double beyond the int32 range would be undefined, hence both limits
  // come before the cast.
  if (!(value > std::numeric_limits<int32_t>::min())) return std::numeric_limits<int32_t>::min();
  if (!(value < std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
  // The fraction is cut towards zero: 12.9 gives 12 and -12.9 gives -12, while 3e9 has already
  // been held at 2147483647 above.
  return static_cast<int32_t>(std::trunc(value));
}

bool batch_mode() { return command_line_options.batch != 0; }

// The procedures here end with 1 on OK and 0 on Cancel, so this comparison relies on kIdOk being
// 1. Any other result counts as a cancel.
int ok_or_cancel(int result) { return result == kIdOk ? 1 : 0; }

// ---------------------------------------------------------------------------
// The parts the two definitions share

const int kRuleRadios[3] = {kDefineRuleBoxTop, kDefineRuleCurrent, kDefineRuleSpecify};

// Both definitions call this after adding their own controls, so the OK and Cancel buttons come
// last. The pitch edit and the point text start empty and are filled by
// open_shared_definition_controls.
void add_shared_definition_controls(Dialog& d) {
  d.controls.push_back(make_dialog_control(kDefinePitchLabel, kControlLabel, "被切削材の精度 :"));
  d.controls.push_back(make_dialog_control(kDefinePitch, kControlEdit, "", 1));
  d.controls.push_back(make_dialog_control(kDefineDetail, kControlButton, "詳細設定", 1));
  d.controls.push_back(make_dialog_control(kDefineRuleGroup, kControlGroupBox, "初期制御点座標値（保存）"));
  d.controls.push_back(make_dialog_radio(kDefineRuleBoxTop, "XY最小Ｚ最大位置", 1, 0, kDefineRuleGroup));
  d.controls.push_back(make_dialog_radio(kDefineRuleCurrent, "現在の位置", 1, 0, kDefineRuleGroup));
  d.controls.push_back(make_dialog_radio(kDefineRuleSpecify, "指定位置", 1, 0, kDefineRuleGroup));
  d.controls.push_back(make_dialog_control(kDefineEditPoint, kControlButton, "座標値設定と保存", 1, kDefineRuleGroup));
  d.controls.push_back(make_dialog_control(kDefinePointText, kControlLabel, "", 0, kDefineRuleGroup));
  add_ok_cancel_buttons(d);
}

// Matched to the controls by id. Each definition copies this list at its opening and appends its
// own labels before switching the language; the pitch edit and the point text are absent because
// they show numbers.
const std::vector<DialogEnglishText> kSharedEnglish = {
    {kDefinePitchLabel, "Pitch :"},
    {kDefineDetail, "Detail"},
    {kDefineRuleGroup, "Initial Control Point(Saved)"},
    {kDefineRuleBoxTop, "XY-min,Z-max"},
    {kDefineRuleCurrent, "Current Position"},
    {kDefineRuleSpecify, "Specify"},
    {kDefineEditPoint, "Control Point"},
};

// The index in kRuleRadios is the stored rule itself, so the array order must not change: 0 checks
// the first radio, 2 the third. A stored value outside 0 to 2 leaves all three clear.
void show_rule(Dialog& d) {
  for (int k = 0; k < 3; ++k) set_dialog_control_checked(d, kRuleRadios[k], ini_settings.new_control_point == k);
}

// Also called after the pitch dialog closes with OK, since that dialog can change both the pitch
// and the automatic switch. The edit is locked while the pitch is automatic.
void show_user_pitch(Dialog& d) {
  set_dialog_item_text_format(d, kDefinePitch, "%5.3f", ini_settings.user_pitch);
  set_dialog_control_enabled(d, kDefinePitch, ini_settings.auto_pitch ? 0 : 1);
}

// Last step of both openings. It only displays the stored settings, the point with blanks inside
// the brackets; edit_specified_point later replaces that text with the compact form.
void open_shared_definition_controls(Dialog& d) {
  show_user_pitch(d);
  show_rule(d);
  const Vec3& p = ini_settings.specified_point;
  set_dialog_control_text(d, kDefinePointText, format_c("( %.3f, %.3f, %.3f )", p.x, p.y, p.z));
}

// The specified point edited through the control point dialog: shown in
// the compact form and that same text written to the INI at once. A failed
// write keeps the old INI and is logged; the point still takes effect.
void edit_specified_point(Dialog& d) {
  // control_point_procedure reads and writes this staging record, so it must be filled before the
  // dialog opens. On Cancel the specified point is left as it was.
  work_dialogs.control_point = ini_settings.specified_point;
  if (control_point_proc() != 1) return;
  const Vec3 p = work_dialogs.control_point;
  ini_settings.specified_point = p;
  // One text serves both the label and the INI, so the two agree digit for digit: a coordinate
  // typed as 1.23456 is written as 1.235, while the point in memory is not taken from this text.
  const std::string text = format_c("(%.3f,%.3f,%.3f)", p.x, p.y, p.z);
  set_dialog_control_text(d, kDefinePointText, text);
  std::string error;
  if (write_ini_specified_point_text(text, &error) != kIniOk)
    write_program_log("SPECIFIED POINT not saved: " + error);
}

// An existing work shows the pitch of its own grid, because a new pitch setting does not alter
// that grid; without a work the setting itself is shown.
void redraw_panel_pitch() {
  const double shown = work_exists() ? work_grid.pitch : ini_settings.work_pitch;
  draw_command_panel_field(kPanelPitch, format_c(pick_text(kPanelPitchText), shown));
}

// The pitch dialog from "Detail": without a work its pitch is the work's at once.
void edit_pitch(Dialog& d) {
  // The pitch dialog starts from the stored user pitch, not from what stands in this dialog's
  // edit, and after its OK show_user_pitch replaces that edit's text with the stored value.
  if (pitch_proc() == 1) {
    // With a work defined these values stay untouched, since its grid was built with the pitch it
    // has. The new user pitch is then only stored for later.
    if (!work_exists()) {
      const double pitch = ini_settings.user_pitch;
      ini_settings.work_pitch = pitch;
      work_grid.pitch = pitch;
      // The square is kept beside the pitch and must change with it: a pitch of 0.5 needs 0.25
      // here.
      work_grid.pitch_sq = pitch * pitch;
      // The current tool is selected again because select_tool takes the pitch as an argument; it
      // comes after the grid has the new values.
      select_tool(tool_table.current_tool, 1, pitch);
    }
    show_user_pitch(d);
  }
  // Runs after a cancel as well, where it draws the unchanged pitch again.
  redraw_panel_pitch();
}

// The events both definitions answer alike; true when taken.
bool shared_definition_event(Dialog& d, const DialogEvent& e) {
  // Called by both procedures once the opening is dealt with. OK is deliberately not taken here
  // and returns false, because each definition has its own fields to store.
  if (e.kind != kDialogClicked) return false;
  for (int k = 0; k < 3; ++k)
    if (e.id == kRuleRadios[k]) {
      // The radio's index is stored as the rule, so the third radio stores 2. This happens at the
      // click, and a later Cancel does not bring the old rule back.
      ini_settings.new_control_point = k;
      return true;
    }
  // Opens the control point dialog on top of this one; the definition goes on running whatever its
  // answer.
  if (e.id == kDefineEditPoint) {
    edit_specified_point(d);
    return true;
  }
  if (e.id == kDefineDetail) {
    edit_pitch(d);
    return true;
  }
  // Ending with 0 leaves work_definition and the user pitch as they were, since those are written
  // by the OK branches of the two procedures.
  if (e.id == kIdCancel) {
    end_dialog(d, 0);
    return true;
  }
  return false;
}

// ---------------------------------------------------------------------------
// Two points

struct CornerField {
  int label, edit;
  const char* japanese;
  const char* english;
};
// Maximum X, Y, Z, then minimum X, Y, Z. The array of values in two_point_procedure follows the
// same order and is paired by index, so both must be changed together.
const CornerField kCornerFields[6] = {
    {1183, kDefineMaxX, "X座標値の最大値    :", "XMAX :"}, {1184, kDefineMaxY, "Y座標値の最大値    :", "YMAX :"},
    {1185, kDefineMaxZ, "Z座標値の最大値    :", "ZMAX :"}, {1186, kDefineMinX, "X座標値の最小値    :", "XMIN :"},
    {1187, kDefineMinY, "Y座標値の最小値    :", "YMIN :"}, {1188, kDefineMinZ, "Z座標値の最小値    :", "ZMIN :"},
};

// The opening copies work_definition into the edits and OK copies the edits back. Between the two
// the edit texts are the only place where typed corners live, which is what lets Cancel drop them.
void two_point_procedure(Dialog& d, const DialogEvent& e) {
  WorkDefinition& wdef = work_definition;
  if (e.kind == kDialogOpening) {
    std::vector<DialogEnglishText> english = kSharedEnglish;
    for (const CornerField& f : kCornerFields) english.push_back({f.label, f.english});
    switch_dialog_language(d, "Define Work by 2-Points", english);
    const double values[6] = {wdef.max_corner.x, wdef.max_corner.y, wdef.max_corner.z,
                              wdef.min_corner.x, wdef.min_corner.y, wdef.min_corner.z};
    // Field and value share the index: k = 4 is the minimum Y edit and gets min_corner.y.
    for (int k = 0; k < 6; ++k) set_dialog_item_text_format(d, kCornerFields[k].edit, "%8.3f", values[k]);
    open_shared_definition_controls(d);
    return;
  }
  // The shared events go first; what comes back false is either OK or something this dialog
  // ignores.
  if (shared_definition_event(d, e)) return;
  if (e.kind == kDialogClicked && e.id == kIdOk) {
    // The corners are stored as typed, without comparing minimum with maximum; that is left to the
    // command that opened the dialog.
    wdef.min_corner = Vec3{get_dialog_item_number(d, kDefineMinX), get_dialog_item_number(d, kDefineMinY),
                        get_dialog_item_number(d, kDefineMinZ)};
    wdef.max_corner = Vec3{get_dialog_item_number(d, kDefineMaxX), get_dialog_item_number(d, kDefineMaxY),
                        get_dialog_item_number(d, kDefineMaxZ)};
    // Read even while the edit is locked by the automatic pitch; the edit then still holds the
    // text show_user_pitch put there.
    ini_settings.user_pitch = get_dialog_item_number(d, kDefinePitch);
    end_dialog(d, 1);
  }
}

// ---------------------------------------------------------------------------
// Around the origin

struct OriginAxisTexts {
  const char *group, *low, *centre, *high, *size, *first, *second;
};
// Rows are X, Y, Z, the order of kOriginAxisIds and of wdef.axis, since one index k runs through
// all of them. kOriginEnglish must keep the same order.
const OriginAxisTexts kOriginJapanese[3] = {
    {"X軸方向の位置と幅", "左端", "中心", "右端", "幅：", "左端マージン：", "右端マージン："},
    {"Y軸方向の位置と幅", "前端", "中心", "後端", "幅：", "前端マージン：", "後端マージン："},
    {"Z軸方向の位置と高さ", "底面", "中心", "上面", "高さ：", "底面マージン：", "上面マージン："},
};
const OriginAxisTexts kOriginEnglish[3] = {
    {"X Position and Width", "Left", "Center", "Right", "Width:", "Left Margin:", "Right Margin:"},
    {"Y Position and Width", "Front", "Center", "Back", "Width:", "Front Margin:", "Back Margin:"},
    {"Z Position and Height", "Bottom", "Center", "Top", "Height:", "Bottom Margin:", "Top Margin:"},
};
// The labels of the three edits sit one id below them.
int label_of(int edit) { return edit - 1; }

// The sides are -1, 0 and 1, so 2 marks an id that is none of the axis's radios. The OK branch
// passes only the three radio ids and never gets it.
int side_of_radio(const OriginAxisIds& a, int id) {
  return id == a.low ? kSideLow : id == a.centre ? kSideCentre : id == a.high ? kSideHigh : 2;
}

// Sets all three radios each time, so the two not chosen are cleared; a side that matches none
// leaves the axis without a checked radio.
void show_side(Dialog& d, const OriginAxisIds& a, int32_t side) {
  set_dialog_control_checked(d, a.low, side == kSideLow);
  set_dialog_control_checked(d, a.centre, side == kSideCentre);
  set_dialog_control_checked(d, a.high, side == kSideHigh);
}

// Works as the two-point procedure does, but per axis: a side, a size and two margins. The radio
// clicks need no handling here, as their state is read back on OK.
void origin_procedure(Dialog& d, const DialogEvent& e) {
  WorkDefinition& wdef = work_definition;
  if (e.kind == kDialogOpening) {
    std::vector<DialogEnglishText> english = kSharedEnglish;
    for (int k = 0; k < 3; ++k) {
      const OriginAxisIds& a = kOriginAxisIds[k];
      const OriginAxisTexts& t = kOriginEnglish[k];
      // label_of gives the id just below the edit: for the X size edit 1358 the label is 1357.
      // Renumbering an edit therefore moves its label too.
      english.insert(english.end(), {{a.group, t.group}, {a.low, t.low}, {a.centre, t.centre}, {a.high, t.high},
                                     {label_of(a.size), t.size}, {label_of(a.first_margin), t.first},
                                     {label_of(a.second_margin), t.second}});
    }
    switch_dialog_language(d, "Define Work by Origin Point", english);
    for (int k = 0; k < 3; ++k) {
      const OriginAxisIds& a = kOriginAxisIds[k];
      const WorkAxisDefinition& axis = wdef.axis[static_cast<std::size_t>(k)];
      show_side(d, a, axis.side);
      set_dialog_item_text_format(d, a.size, "%8.3f", axis.size);
      set_dialog_item_text_format(d, a.first_margin, "%8.3f", axis.first_margin);
      set_dialog_item_text_format(d, a.second_margin, "%8.3f", axis.second_margin);
    }
    open_shared_definition_controls(d);
    return;
  }
  if (shared_definition_event(d, e)) return;
  if (e.kind == kDialogClicked && e.id == kIdOk) {
    for (int k = 0; k < 3; ++k) {
      const OriginAxisIds& a = kOriginAxisIds[k];
      // With none of the three radios checked, the loop assigns nothing and the axis keeps its
      // former side. The size and margins are replaced in any case.
      WorkAxisDefinition& axis = wdef.axis[static_cast<std::size_t>(k)];
      // The sides were staged in the radios themselves.
      for (int id : {a.low, a.centre, a.high})
        if (const DialogControl* c = find_dialog_control(d, id); c != nullptr && c->checked)
          axis.side = side_of_radio(a, id);
      axis.size = get_dialog_item_number(d, a.size);
      axis.first_margin = get_dialog_item_number(d, a.first_margin);
      axis.second_margin = get_dialog_item_number(d, a.second_margin);
    }
    ini_settings.user_pitch = get_dialog_item_number(d, kDefinePitch);
    end_dialog(d, 1);
  }
}

// ---------------------------------------------------------------------------
// Pitch

// The "(仮)" marks: beside the work pitch while automatic, beside the move
// pitch while both are automatic; Japanese texts only.
void show_provisional_marks(Dialog& d) {
  // Reads the language flag and both switches afresh, so it has to be called after a switch has
  // changed. With the work pitch automatic and the move pitch not, only the first mark shows; the
  // other way round neither does.
  const bool japanese = english_messages == 0;
  const IniSettings& ini = ini_settings;
  set_dialog_control_text(d, kPitchWorkMark, japanese && ini.auto_pitch ? kProvisional : "");
  set_dialog_control_text(d, kPitchMoveMark, japanese && ini.auto_pitch && ini.auto_move_pitch ? kProvisional : "");
}

// Each switch trades one typed pitch for the inputs of its automatic setting: automatic work pitch
// locks the pitch edit and opens the limit and the minimum; automatic move pitch locks the move
// pitch and opens the factor.
void show_pitch_enabling(Dialog& d) {
  const IniSettings& ini = ini_settings;
  set_dialog_control_enabled(d, kPitchUser, ini.auto_pitch ? 0 : 1);
  set_dialog_control_enabled(d, kPitchLimit, ini.auto_pitch ? 1 : 0);
  set_dialog_control_enabled(d, kPitchMinimum, ini.auto_pitch ? 1 : 0);
  set_dialog_control_enabled(d, kPitchMove, ini.auto_move_pitch ? 0 : 1);
  set_dialog_control_enabled(d, kPitchFactor, ini.auto_move_pitch ? 1 : 0);
}

// Uses the numbers standing in the edits, not the stored settings, so the product follows the
// typing: 0.5 with a factor of 0.8 shows 0.400. Writing the move pitch cannot start a loop,
// because the edit handler ignores changes of that field.
void follow_move_pitch(Dialog& d) {
  set_dialog_item_text_format(d, kPitchMove, "%5.3f",
                              get_dialog_item_number(d, kPitchUser) * get_dialog_item_number(d, kPitchFactor));
}

// Every field that is checked is read and tested before anything is stored, so a refused OK leaves
// the settings whole and the dialog open for correction.
void pitch_ok(Dialog& d) {
  const int32_t limit = saturated_int(get_dialog_item_number(d, kPitchLimit));
  const double user = get_dialog_item_number(d, kPitchUser);
  const double minimum = get_dialog_item_number(d, kPitchMinimum);
  const double move = get_dialog_item_number(d, kPitchMove);
  // The work pitch must be above zero, while a move pitch of exactly 0 passes. Written as
  // negations, the tests refuse NaN too.
  if (!(user > 0.0) || !(move >= 0.0)) {
    if (english_messages) show_message_box("The pitch is 0.0 or less.", "Warning", kMbOk | kMbTopmost);
    else show_message_box("ピッチが0.0以下になっています。", "警告", kMbOk | kMbTopmost);
    return;
  }
  IniSettings& ini = ini_settings;
  ini.auto_pitch_limit = limit;
  ini.user_pitch = user;
  ini.min_pitch = minimum;
  ini.move_pitch = move;
  ini.move_pitch_factor = get_dialog_item_number(d, kPitchFactor);
  end_dialog(d, 1);
}

// The two switches live in ini_settings during the run, while the numbers live in the edits until
// pitch_ok. The helpers above read both, which is why they can be called from the opening and from
// the clicks alike.
void pitch_procedure(Dialog& d, const DialogEvent& e) {
  IniSettings& ini = ini_settings;
  switch (e.kind) {
    case kDialogOpening:
      // The bare ids are the labels of make_pitch_dialog. Ids count only within their dialog: 1241
      // is a label here but the rule group in the two definitions.
      switch_dialog_language(d, "Setting of Pitch",
                             {{1236, "Work Pitch(&D) :"},
                              {kPitchAuto, "Auto Setting(&W)"},
                              {1238, "( Maximum(&N) :"},
                              {1240, "Under ,"},
                              {1241, "Minimum Pitch(&E) :"},
                              {1237, "Moving Pitch(&T) :"},
                              {kPitchAutoMove, "Auto Setting(&M)"},
                              {1239, "( Rate per Work Pitch(&R) :"},
                              // The two closing brackets of the resource are full-width.
                              {kFirstStatic, ")"},
                              {kFirstStatic + 1, ")"}});
      set_dialog_item_text_format(d, kPitchUser, "%5.3f", ini.user_pitch);
      // The limit is an int32 and needs an integer format; the other four values are doubles.
      set_dialog_control_text(d, kPitchLimit, format_c("%10d", ini.auto_pitch_limit));
      set_dialog_item_text_format(d, kPitchMinimum, "%5.3f", ini.min_pitch);
      set_dialog_item_text_format(d, kPitchMove, "%5.3f", ini.move_pitch);
      set_dialog_item_text_format(d, kPitchFactor, "%5.3f", ini.move_pitch_factor);
      set_dialog_control_checked(d, kPitchAuto, ini.auto_pitch ? 1 : 0);
      set_dialog_control_checked(d, kPitchAutoMove, ini.auto_move_pitch ? 1 : 0);
      show_pitch_enabling(d);
      show_provisional_marks(d);
      return;
    case kDialogEditChanged:
      // The move pitch is the product of these two fields while it is automatic. Otherwise it is
      // the user's own number and typing elsewhere leaves it alone.
      if ((e.id == kPitchUser || e.id == kPitchFactor) && ini.auto_move_pitch) follow_move_pitch(d);
      return;
    case kDialogClicked:
      if (e.id == kPitchAuto) {
        // The setting is flipped first because the check box, the enabling and the marks below are
        // all drawn from it.
        ini.auto_pitch = ini.auto_pitch ? 0 : 1;
        set_dialog_control_checked(d, kPitchAuto, ini.auto_pitch);
        show_pitch_enabling(d);
        show_provisional_marks(d);
      } else if (e.id == kPitchAutoMove) {
        ini.auto_move_pitch = ini.auto_move_pitch ? 0 : 1;
        set_dialog_control_checked(d, kPitchAutoMove, ini.auto_move_pitch);
        show_pitch_enabling(d);
        show_provisional_marks(d);
        // Switching on replaces the move pitch with the product at once, without waiting for an
        // edit. Switching off keeps the last number as the start for typing.
        if (ini.auto_move_pitch) follow_move_pitch(d);
      } else if (e.id == kIdOk) {
        pitch_ok(d);
      } else if (e.id == kIdCancel) {
        end_dialog(d, 0);
      }
      return;
    default: return;
  }
}

// ---------------------------------------------------------------------------
// Control point

void control_point_procedure(Dialog& d, const DialogEvent& e) {
  // A reference to the staging record, so OK writes straight to where the caller of
  // control_point_proc picks the point up. The caller must have filled it beforehand.
  Vec3& p = work_dialogs.control_point;
  if (e.kind == kDialogOpening) {
    switch_dialog_language(d, "Control Point", {});
    enable_dialog_theme(&d);
    // The axis labels take the controller's letters in both languages, as in "X :", and are set
    // after the language switch, which is given no label texts here.
    const auto& letters = controller_settings.axis_letter;
    const int labels[3] = {kControlPointXLabel, kControlPointYLabel, kControlPointZLabel};
    for (int k = 0; k < 3; ++k)
      set_dialog_control_text(d, labels[k], std::string(1, letters[static_cast<std::size_t>(k)]) + " :");
    set_dialog_item_text_format(d, kControlPointX, "%9.3f", p.x);
    set_dialog_item_text_format(d, kControlPointY, "%9.3f", p.y);
    set_dialog_item_text_format(d, kControlPointZ, "%9.3f", p.z);
    return;
  }
  if (e.kind != kDialogClicked) return;
  if (e.id == kIdOk) {
    // The three coordinates are replaced together and only on OK, so Cancel leaves the staged
    // point as the caller set it.
    p = Vec3{get_dialog_item_number(d, kControlPointX), get_dialog_item_number(d, kControlPointY),
             get_dialog_item_number(d, kControlPointZ)};
    end_dialog(d, 1);
  } else if (e.id == kIdCancel) {
    end_dialog(d, 0);
  }
}

// Batch mode answers 0 before anything opens, the same as a cancel, so callers store nothing. The
// dialog is taken by value and lives here for the length of the run.
int run_modal(Dialog d) {
  if (batch_mode()) return 0;
  return ok_or_cancel(run_dialog(d));
}

}  // namespace

Dialog make_two_point_dialog() {
  Dialog d = make_program_dialog(kTwoPointDialogResource, kTwoPointDialogName, "２点指示による被切削材の定義");
  // Maximum above minimum, as the template stands them.
  for (int k = 0; k < 6; ++k) {
    // The edits are created empty; their numbers arrive with the opening event, as do the English
    // labels.
    const CornerField& f = kCornerFields[k];
    d.controls.push_back(make_dialog_control(f.label, kControlLabel, f.japanese));
    d.controls.push_back(make_dialog_control(f.edit, kControlEdit, "", 1));
  }
  add_shared_definition_controls(d);
  d.procedure = two_point_procedure;
  return d;
}

Dialog make_origin_dialog() {
  Dialog d = make_program_dialog(kOriginDialogResource, kOriginDialogName, "ワーク座標原点基準による被切削材定義");
  for (int k = 0; k < 3; ++k) {
    const OriginAxisIds& a = kOriginAxisIds[k];
    const OriginAxisTexts& t = kOriginJapanese[k];
    // Gives 10, 11 and 12, apart from the 1 used for the rule radios, so that choosing a side on
    // one axis does not clear another axis or the rule.
    const int group = 10 + k;  // each axis its own radio group
    d.controls.push_back(make_dialog_control(a.group, kControlGroupBox, t.group));
    d.controls.push_back(make_dialog_radio(a.low, t.low, group, 0, a.group));
    d.controls.push_back(make_dialog_radio(a.centre, t.centre, group, 1, a.group));
    d.controls.push_back(make_dialog_radio(a.high, t.high, group, 1, a.group));
    d.controls.push_back(make_dialog_control(label_of(a.size), kControlLabel, t.size, 0, a.group));
    d.controls.push_back(make_dialog_control(a.size, kControlEdit, "", 1, a.group));
    d.controls.push_back(make_dialog_control(label_of(a.first_margin), kControlLabel, t.first, 0, a.group));
    d.controls.push_back(make_dialog_control(a.first_margin, kControlEdit, "", 1, a.group));
    d.controls.push_back(make_dialog_control(label_of(a.second_margin), kControlLabel, t.second, 1, a.group));
    d.controls.push_back(make_dialog_control(a.second_margin, kControlEdit, "", 1, a.group));
  }
  add_shared_definition_controls(d);
  d.procedure = origin_procedure;
  return d;
}

Dialog make_pitch_dialog() {
  Dialog d = make_program_dialog(kPitchDialogResource, kPitchDialogName, "ピッチの設定");
  // Hands out 3000 and 3001 to the two closing brackets in the order they are added. The English
  // list in pitch_procedure names them as kFirstStatic and kFirstStatic + 1, so another label
  // numbered from here must be matched there.
  int s = kFirstStatic;
  d.controls.push_back(make_dialog_control(1236, kControlLabel, "被切削材の精度   [PITCH(WORK)] (&D)："));
  d.controls.push_back(make_dialog_control(kPitchUser, kControlEdit, "", 1));
  // Starts empty, as does the mark beside the move pitch; show_provisional_marks fills both at the
  // opening and after each switch.
  d.controls.push_back(make_dialog_control(kPitchWorkMark, kControlLabel, "", 1));
  d.controls.push_back(make_dialog_control(kPitchAuto, kControlCheckBox, "精度の自動設定(&W)"));
  d.controls.push_back(make_dialog_control(1238, kControlLabel, "（　全格子点数(&N)："));
  d.controls.push_back(make_dialog_control(kPitchLimit, kControlEdit, "", 1));
  d.controls.push_back(make_dialog_control(1240, kControlLabel, "以下　、", 1));
  d.controls.push_back(make_dialog_control(1241, kControlLabel, "最小精度[MINIMUM PITCH(WORK)] (&E)："));
  d.controls.push_back(make_dialog_control(kPitchMinimum, kControlEdit, "", 1));
  d.controls.push_back(make_dialog_control(s++, kControlLabel, "）", 1));
  d.controls.push_back(make_dialog_control(1237, kControlLabel, "工具の移動ピッチ[PITCH(MOVE)] (&T)："));
  d.controls.push_back(make_dialog_control(kPitchMove, kControlEdit, "", 1));
  d.controls.push_back(make_dialog_control(kPitchMoveMark, kControlLabel, "", 1));
  d.controls.push_back(make_dialog_control(kPitchAutoMove, kControlCheckBox, "移動ピッチの自動設定(&M)"));
  d.controls.push_back(make_dialog_control(1239, kControlLabel, "（　被切削材精度との比率(&R)："));
  d.controls.push_back(make_dialog_control(kPitchFactor, kControlEdit, "", 1));
  d.controls.push_back(make_dialog_control(s++, kControlLabel, "）", 1));
  add_ok_cancel_buttons(d);
  d.procedure = pitch_procedure;
  return d;
}

Dialog make_control_point_dialog() {
  Dialog d = make_program_dialog(kControlPointDialogResource, kControlPointDialogName, "制御点座標値の設定");
  // These label texts are placeholders: the opening overwrites all three with the controller's
  // axis letters.
  d.controls.push_back(make_dialog_control(kControlPointXLabel, kControlLabel, "Ｘ座標値    :"));
  d.controls.push_back(make_dialog_control(kControlPointX, kControlEdit, "", 1));
  d.controls.push_back(make_dialog_control(kControlPointYLabel, kControlLabel, "Ｙ座標値    :"));
  d.controls.push_back(make_dialog_control(kControlPointY, kControlEdit, "", 1));
  d.controls.push_back(make_dialog_control(kControlPointZLabel, kControlLabel, "Ｚ座標値    :"));
  d.controls.push_back(make_dialog_control(kControlPointZ, kControlEdit, "", 1));
  add_ok_cancel_buttons(d);
  d.procedure = control_point_procedure;
  return d;
}

int define_work_2points_proc() { return run_modal(make_two_point_dialog()); }
int define_work_origin_proc() { return run_modal(make_origin_dialog()); }
int pitch_proc() { return run_modal(make_pitch_dialog()); }
int control_point_proc() { return run_modal(make_control_point_dialog()); }

// Translates the 1 or 0 of pitch_proc into the ids a menu command answers with. Copying the pitch
// into work_grid, as edit_pitch does, is not part of it.
int pitch_dialog_command(int, int64_t) { return pitch_proc() == 1 ? kIdOk : kIdCancel; }

int control_point_dialog_command(int, int64_t) {
  // The staging record is shared with edit_specified_point and may still hold that point, so the
  // run's control point is copied in before each opening.
  work_dialogs.control_point = control_point;
  if (control_point_proc() != 1) return kIdCancel;
  // The run's point is not assigned here but handed to move_control_point, and only after OK.
  move_control_point(work_dialogs.control_point);
  return kIdOk;
}

void set_work_dialog_answer_for_test(int (*answer)(const TestDialogCall& call)) {
  work_dialogs.answer_for_test = answer;
}

// When no test answer is set, `ok` is left untouched, so the caller must look at the return value
// first. The four dialogs run through run_modal do not ask here.
bool work_dialog_answered_by_test(const char* entry, int& ok) {
  if (work_dialogs.answer_for_test == nullptr) return false;
  // Only the entry name is filled in, the rest being zero or empty. An answer other than 1 is
  // turned into 0, a cancel.
  ok = work_dialogs.answer_for_test(TestDialogCall{entry, 0, 0, {}}) == 1 ? 1 : 0;
  return true;
}
