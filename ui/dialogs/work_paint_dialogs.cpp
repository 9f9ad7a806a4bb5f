// The dialogs of the work menu's paint and model commands: the removal
// volume shown, the pen colour to strip, the difference paint and the
// merge priority. Each fills its record; its command does the work.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/services.h"
#include "core/state.h"
#include "platform/text.h"
#include "ui/dialogs/dialog_helpers.h"
#include "ui/state.h"
#include "ui/dialogs/work_dialogs.h"
#include "ui/dialogs/work_edit_dialogs.h"
#include "work/state.h"

namespace {

// Each make_ function builds a Dialog with its controls and attaches a procedure; run_modal shows
// it and turns the result into 1 or 0. A procedure is sent kDialogOpening, where it switches the
// language and loads the current values, and then kDialogClicked for the user's commands. The
// difference and emphasis dialogs edit a staged copy owned by their closure and write the settings
// at OK, so Cancel leaves them untouched. The strip dialog writes into an int its caller owns, and
// the merge dialog reads its radio at OK.
constexpr int kFirstStatic = 3000;

// Batch mode answers 0 before anything opens, so callers take it as a Cancel. The procedures end
// with a literal 1 for OK, so kIdOk has to equal 1 for that to come back as 1.
int run_modal(Dialog& d) {
  if (command_line_options.batch != 0) return 0;
  return run_dialog(d) == kIdOk ? 1 : 0;
}

// At most `count` characters of UTF-8 text, never half of one.
std::string first_characters(const std::string& text, std::size_t count) {
  // i counts bytes and seen counts characters. With "1.5 (立方" and a count of 6, five ASCII bytes
  // pass first, then the three bytes of 立, so the cut falls at byte 8.
  std::size_t i = 0, seen = 0;
  while (i < text.size() && seen < count) {
    // The first byte of a character is stepped over here; the inner loop then swallows its
    // continuation bytes, those of the form 10xxxxxx.
    ++i;
    while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0u) == 0x80u) ++i;
    ++seen;
  }
  return text.substr(0, i);
}

// ---------------------------------------------------------------------------
// Removal volume

void removal_volume_procedure(Dialog& d, const DialogEvent& e) {
  if (e.kind == kDialogOpening) {
    switch_dialog_language(d, "Cutting Volume",
                           {{kIdOk, "OK(&O)"}, {1206, "Volume:"}, {1207, "+ :Increase"}, {1208, "- :Decrease"}});
    const bool english = english_messages != 0;
    // removal_volume is held in cubic mm. For unit 1 it is scaled to cubic metres: 2500000 becomes
    // 0.0025 and prints as "0.002500".
    const std::string text =
        ini_settings.volume_unit == 1
            ? format_c(english ? "%f (Cubic m)" : "%f (立方m)", removal_volume * 1e-9)
            : format_c(english ? "%.3f (Cubic mm)" : "%.3f (立法mm)", removal_volume);
    // The cut is made from the end, so a long number costs the unit text before it costs digits.
    set_dialog_control_text(d, kVolumeText, first_characters(text, kDialogNumberChars));
    return;
  }
  // Any command ends it.
  if (e.kind == kDialogClicked) end_dialog(d, e.id == kIdOk ? 1 : 0);
}

// ---------------------------------------------------------------------------
// Strip pen colour

struct PenButton {
  int button, swatch, pen;
};
// The ids do not run in pen order: pen 4 is button 1047, while pens 5 to 7 are 1044 to 1046. Look
// a pen up through this table, never by arithmetic on the id.
constexpr PenButton kStripPens[7] = {{1020, 1030, 1}, {1021, 1031, 2}, {1022, 1032, 3}, {1047, 1040, 4},
                                     {1044, 1041, 5}, {1045, 1042, 6}, {1046, 1043, 7}};

void strip_pen_procedure(Dialog& d, const DialogEvent& e, int& pen) {
  if (e.kind == kDialogOpening) {
    switch_dialog_language(d, "Clear Penki",
                           {{1020, "Pen1(&1)"}, {1021, "Pen2(&2)"}, {1022, "Pen3(&3)"}, {1047, "Pen4(&4)"},
                            {1044, "Pen5(&5)"}, {1045, "Pen6(&6)"}, {1046, "Pen7(&7)"}, {kStripAll, "Clear All(&A)"}});
    // 0 stands for no choice yet; the test at the end of the procedure relies on it to keep the
    // dialog open.
    pen = 0;
    return;
  }
  if (e.kind != kDialogClicked) return;
  if (e.id == kIdCancel) {
    end_dialog(d, 0);
    return;
  }
  // Button 1044, for example, gives pen 5. A click that matches no entry leaves pen at 0.
  for (const PenButton& b : kStripPens)
    if (e.id == b.button) pen = b.pen;
  if (e.id == kStripAll) pen = 8;
  // There is no OK button: the first pick closes the dialog with 1.
  if (pen != 0) end_dialog(d, 1);
}

// ---------------------------------------------------------------------------
// Difference paint

void show_difference_choices(Dialog& d, const DifferencePaintSettings& s) {
  // Both marks of a pair come from one comparison, so exactly one of them is set whatever the
  // record holds; an area of 0 shows as Minus.
  set_dialog_control_checked(d, kDiffPlus, s.area == 1);
  set_dialog_control_checked(d, kDiffMinus, s.area != 1);
  set_dialog_control_checked(d, kDiffHeight, s.direction == 0);
  set_dialog_control_checked(d, kDiffNormal, s.direction != 0);
  set_dialog_control_checked(d, kDiffPenki, s.pen_mode == 0);
  set_dialog_control_checked(d, kDiffPen, s.pen_mode != 0);
  // The box has the opposite sense of the field: checked means unmark_others is 0.
  set_dialog_control_checked(d, kDiffKeep, s.unmark_others == 0);
  set_dialog_control_enabled(d, kDiffPenNumber, s.pen_mode == 1);
}

void difference_procedure(Dialog& d, const DialogEvent& e, DifferencePaintSettings& staged) {
  if (e.kind == kDialogOpening) {
    switch_dialog_language(d, "Penki of Difference",
                           {{1327, "Area"}, {kDiffPlus, "Plus"}, {kDiffMinus, "Minus"}, {1328, "Difference Margin"},
                            {1329, "Check Direction"}, {kDiffHeight, "Height"}, {kDiffNormal, "Normal"},
                            {1330, "Color"}, {kDiffPenki, "Penki"}, {kDiffPen, "Pen"},
                            {kDiffKeep, "Keep Original Color"}, {1340, "Width : "}});
    // From here on clicks change only this copy; ini_settings.difference is replaced as a whole at
    // OK.
    staged = ini_settings.difference;
    set_dialog_item_text_format(d, kDiffMargin, "%8.3f", staged.margin);
    set_dialog_control_text(d, kDiffPenNumber, std::to_string(staged.pen));
    set_dialog_item_text_format(d, kDiffSpread, "%8.3f", staged.spread_radius);
    show_difference_choices(d, staged);
    return;
  }
  if (e.kind != kDialogClicked) return;
  switch (e.id) {
    case kDiffPlus: staged.area = 1; break;
    case kDiffMinus: staged.area = -1; break;
    case kDiffHeight: staged.direction = 0; break;
    case kDiffNormal: staged.direction = 1; break;
    case kDiffPenki: staged.pen_mode = 0; break;
    case kDiffPen: staged.pen_mode = 1; break;
    case kDiffKeep: staged.unmark_others = dialog_item_checked(d, kDiffKeep) ? 0 : 1; break;
    case kIdCancel: end_dialog(d, 0); return;
    case kIdOk: {
      // Saturating keeps an entry such as 1e12 from overflowing: it becomes INT32_MAX and fails
      // the range test below. A fraction is cut, so 2.9 counts as pen 2.
      const int32_t pen = saturated_dialog_int(get_dialog_item_number(d, kDiffPenNumber));
      // The number matters only in pen mode. The refusal returns before anything is stored, and
      // the dialog stays open for another try.
      if (staged.pen_mode == 1 && (pen < 1 || pen > 7)) {
        show_message_box("Pen No = 1-7", "Warning", kMbOk | kMbTopmost);
        return;
      }
      // In penki mode the number field is disabled, so the earlier pen is kept instead of what the
      // field shows.
      staged.pen = staged.pen_mode == 1 ? pen : staged.pen;
      // The typed numbers are read only at OK; the radio clicks before it leave the edit fields
      // alone.
      staged.margin = get_dialog_item_number(d, kDiffMargin);
      staged.spread_radius = get_dialog_item_number(d, kDiffSpread);
      ini_settings.difference = staged;
      end_dialog(d, 1);
      return;
    }
    default: break;
  }
  // Reached by the clicks that do not return above, so the marks and the enabled state of the pen
  // number follow the staged record.
  show_difference_choices(d, staged);
}

// ---------------------------------------------------------------------------
// Emphasis

struct EmphasisRadio {
  int radio, swatch, pen;
};
// The first seven rows use the same ids as kStripPens. The eighth is the penki choice, stored as
// kEmphasisPenkiPen in the same pen field.
constexpr EmphasisRadio kEmphasisPens[8] = {{1020, 1030, 1}, {1021, 1031, 2}, {1022, 1032, 3}, {1047, 1040, 4},
                                            {1044, 1041, 5}, {1045, 1042, 6}, {1046, 1043, 7},
                                            {kEmphasisPenki, 1029, kEmphasisPenkiPen}};

void emphasis_procedure(Dialog& d, const DialogEvent& e, int32_t& staged) {
  if (e.kind == kDialogOpening) {
    switch_dialog_language(d, "Emphasis Pen or Penki Color",
                           {{1020, "Pen1(&1)"}, {1021, "Pen2(&2)"}, {1022, "Pen3(&3)"}, {1047, "Pen4(&4)"},
                            {1044, "Pen5(&5)"}, {1045, "Pen6(&6)"}, {1046, "Pen7(&7)"}, {kEmphasisPenki, "Penki(&P)"},
                            {1340, "Width : "}});
    // A stored pen that matches no row leaves every radio unmarked, and OK without a pick writes
    // the same value back.
    staged = emphasis_settings.pen;
    set_dialog_item_text_format(d, kEmphasisWidth, "%8.3f", emphasis_settings.radius);
  } else if (e.kind == kDialogClicked) {
    for (const EmphasisRadio& r : kEmphasisPens)
      if (e.id == r.radio) staged = r.pen;
    if (e.id == kIdCancel) {
      end_dialog(d, 0);
      return;
    }
    if (e.id == kIdOk) {
      // Pen and radius are written together, and only here, so a Cancel after several picks
      // changes neither.
      emphasis_settings.pen = staged;
      emphasis_settings.radius = get_dialog_item_number(d, kEmphasisWidth);
      end_dialog(d, 1);
      return;
    }
  }
  // The marks follow the staged pen, a swatch's click included.
  for (const EmphasisRadio& r : kEmphasisPens) set_dialog_control_checked(d, r.radio, staged == r.pen);
}

// ---------------------------------------------------------------------------
// Merge

void merge_procedure(Dialog& d, const DialogEvent& e) {
  if (e.kind == kDialogOpening) {
    switch_dialog_language(d, "Merge Work", {{kMergeHigher, "Higher"}, {kMergeLower, "Lower"}});
    // Any priority other than 1 shows as Lower, and OK then stores it as -1.
    set_dialog_control_checked(d, kMergeHigher, merge_model.priority == 1);
    set_dialog_control_checked(d, kMergeLower, merge_model.priority != 1);
    return;
  }
  if (e.kind != kDialogClicked) return;
  // Cancel falls through to the next test, which returns because its id is not kIdOk.
  if (e.id == kIdCancel) end_dialog(d, 0);
  if (e.id != kIdOk) return;
  // No staged copy is needed: the radios themselves hold the choice until OK.
  merge_model.priority = dialog_item_checked(d, kMergeLower) ? -1 : 1;
  end_dialog(d, 1);
}

}  // namespace

// Casting a double outside the int range is undefined, hence the limits first. The comparisons are
// negated so that NaN, which fails every comparison, leaves at the first test as INT32_MIN. In
// range the fraction is cut towards zero: 7.9 gives 7 and -0.7 gives 0.
int32_t saturated_dialog_int(double value) {
  if (!(value > -2147483648.0)) return INT32_MIN;
  if (!(value < 2147483647.0)) return INT32_MAX;
  return static_cast<int32_t>(value);
}

Dialog make_removal_volume_dialog() {
  Dialog d = make_program_dialog(kRemovalVolumeResource, kRemovalVolumeName, "除去体積算出");
  d.controls.push_back(make_dialog_control(1206, kControlLabel, "差分："));
  // The text is a placeholder; the procedure puts the volume here on opening.
  d.controls.push_back(make_dialog_control(kVolumeText, kControlLabel, "Static", 1));
  d.controls.push_back(make_dialog_control(1207, kControlLabel, "※＋値は、増加分"));
  d.controls.push_back(make_dialog_control(1208, kControlLabel, "※－値は、減少分"));
  d.controls.push_back(make_dialog_control(kIdOk, kControlButton, "&OK"));
  d.procedure = removal_volume_procedure;
  return d;
}

// The procedure keeps a reference to pen, so the caller's int must outlive the returned Dialog.
Dialog make_strip_pen_dialog(int& pen) {
  Dialog d = make_program_dialog(kStripPenResource, kStripPenName, "はがすペンの色を指定");
  const char* texts[7] = {"ペン１(&1)", "ペン２(&2)", "ペン３(&3)", "ペン４(&4)", "ペン５(&5)", "ペン６(&6)", "ペン７(&7)"};
  // texts and kStripPens are walked with one index, so both must stay in pen order.
  for (int k = 0; k < 7; ++k) {
    d.controls.push_back(make_pen_swatch(kStripPens[k].swatch, kStripPens[k].pen, kStripPens[k].button, 0));
    d.controls.push_back(make_dialog_control(kStripPens[k].button, kControlButton, texts[k], 1));
  }
  d.controls.push_back(make_dialog_control(kStripAll, kControlButton, "全てはがす(&A)"));
  d.controls.push_back(make_dialog_control(kIdCancel, kControlButton, "&CANCEL", 1));
  d.procedure = [&pen](Dialog& dialog, const DialogEvent& e) { strip_pen_procedure(dialog, e, pen); };
  return d;
}

Dialog make_difference_paint_dialog() {
  Dialog d = make_program_dialog(kDifferencePaintResource, kDifferencePaintName, "差分塗り");
  d.topmost = 0;
  // The two labels around the pen number take ids 3000 and 3001. They are not in the language
  // list, so their text is the same in both languages.
  const int s = kFirstStatic;
  d.controls.push_back(make_dialog_control(1327, kControlGroupBox, "塗る場所"));
  d.controls.push_back(make_dialog_radio(kDiffPlus, "プラス側", 1, 0, 1327));
  d.controls.push_back(make_dialog_radio(kDiffMinus, "マイナス側", 1, 1, 1327));
  d.controls.push_back(make_dialog_control(1328, kControlLabel, "指定値を越える差分を対象"));
  d.controls.push_back(make_dialog_control(kDiffMargin, kControlEdit, "", 1));
  d.controls.push_back(make_dialog_control(1329, kControlGroupBox, "チェック方向"));
  d.controls.push_back(make_dialog_radio(kDiffHeight, "高さ", 2, 0, 1329));
  d.controls.push_back(make_dialog_radio(kDiffNormal, "法線", 2, 1, 1329));
  d.controls.push_back(make_dialog_control(1330, kControlGroupBox, "色"));
  d.controls.push_back(make_dialog_radio(kDiffPenki, "ペンキ", 3, 0, 1330));
  d.controls.push_back(make_dialog_radio(kDiffPen, "ペン", 3, 1, 1330));
  d.controls.push_back(make_dialog_control(s, kControlLabel, " : No(", 1, 1330));
  d.controls.push_back(make_dialog_control(kDiffPenNumber, kControlEdit, "", 1, 1330));
  d.controls.push_back(make_dialog_control(s + 1, kControlLabel, ")", 1, 1330));
  d.controls.push_back(make_dialog_control(kDiffKeep, kControlCheckBox, "元の同色部分は維持"));
  d.controls.push_back(make_dialog_control(1340, kControlLabel, "強調範囲:"));
  d.controls.push_back(make_dialog_control(kDiffSpread, kControlEdit, "", 1));
  d.controls.push_back(make_dialog_control(kIdOk, kControlButton, "OK(&O)"));
  d.controls.push_back(make_dialog_control(kIdCancel, kControlButton, "CANCEL(&C)", 1));
  // The record is shared so that it lives as long as the procedure, and copies of the closure work
  // on the same one. Its contents come from the settings on opening.
  auto staged = std::make_shared<DifferencePaintSettings>();
  d.procedure = [staged](Dialog& dialog, const DialogEvent& e) { difference_procedure(dialog, e, *staged); };
  return d;
}

Dialog make_emphasis_dialog() {
  Dialog d = make_program_dialog(kEmphasisResource, kEmphasisName, "ペン/ペンキの強調表示");
  const char* texts[8] = {"ペン1(&1)", "ペン2(&2)", "ペン3(&3)", "ペン4(&4)", "ペン5(&5)", "ペン6(&6)", "ペン7(&7)", "ペンキ(&P)"};
  for (int k = 0; k < 8; ++k) {
    const EmphasisRadio& r = kEmphasisPens[k];
    // The eighth swatch is given kPenkiSwatch, since its pen value is the penki marker and not one
    // of pens 1 to 7.
    d.controls.push_back(make_pen_swatch(r.swatch, k < 7 ? r.pen : kPenkiSwatch, r.radio, 0));
    d.controls.push_back(make_dialog_radio(r.radio, texts[k], 1, 1));
  }
  d.controls.push_back(make_dialog_control(1340, kControlLabel, "強調範囲:"));
  d.controls.push_back(make_dialog_control(kEmphasisWidth, kControlEdit, "", 1));
  d.controls.push_back(make_dialog_control(kIdOk, kControlButton, "&OK"));
  d.controls.push_back(make_dialog_control(kIdCancel, kControlButton, "&CANCEL", 1));
  auto staged = std::make_shared<int32_t>(kEmphasisPenkiPen);
  d.procedure = [staged](Dialog& dialog, const DialogEvent& e) { emphasis_procedure(dialog, e, *staged); };
  return d;
}

Dialog make_merge_dialog() {
  Dialog d = make_program_dialog(kMergeResource, kMergeName, "マージ処理");
  d.topmost = 0;
  d.controls.push_back(make_dialog_radio(kMergeHigher, "高いほう優先", 1, 0));
  d.controls.push_back(make_dialog_radio(kMergeLower, "低いほう優先", 1, 1));
  d.controls.push_back(make_dialog_control(kIdOk, kControlButton, "&OK"));
  d.controls.push_back(make_dialog_control(kIdCancel, kControlButton, "&CANCEL", 1));
  d.procedure = merge_procedure;
  return d;
}

// The test hook is asked by function name through __func__, so renaming this function changes the
// name a test must answer to.
int removal_volume_proc() {
  if (int ok = 0; work_dialog_answered_by_test(__func__, ok)) return ok;
  Dialog d = make_removal_volume_dialog();
  return run_modal(d);
}
// Cleared here as well as on opening, because in batch mode the procedure never runs. This entry
// does not ask the test hook; strip_pen_proc asks before calling it.
int strip_pen_colour_proc(int& pen) {
  pen = 0;
  Dialog d = make_strip_pen_dialog(pen);
  return run_modal(d);
}
int strip_pen_proc() {
  if (int ok = 0; work_dialog_answered_by_test(__func__, ok)) return ok;
  int pen = 0;
  // work_edit_state.strip_pen is written only after an OK with 1 to 7, or 8 for all pens;
  // otherwise it keeps its earlier value.
  if (strip_pen_colour_proc(pen) != 1 || pen < 1 || pen > 8) return 0;
  work_edit_state.strip_pen = pen;
  return 1;
}
int difference_paint_proc() {
  if (int ok = 0; work_dialog_answered_by_test(__func__, ok)) return ok;
  Dialog d = make_difference_paint_dialog();
  return run_modal(d);
}
int emphasis_proc() {
  if (int ok = 0; work_dialog_answered_by_test(__func__, ok)) return ok;
  Dialog d = make_emphasis_dialog();
  return run_modal(d);
}
// Opens the dialog without asking the test hook; merge_priority_proc asks under its own name
// first.
int merge_mode_proc() {
  Dialog d = make_merge_dialog();
  return run_modal(d);
}
