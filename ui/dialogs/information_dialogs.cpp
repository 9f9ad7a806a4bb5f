// The version and environment dialog and the control-origin popup as
// dialogs of the model: the version dialog's texts filled at the opening
// and its memory rows again on each tick of its timer 1, which ends with
// it; the popup's origin written at the opening.
#include "ui/dialogs/information_dialogs.h"

#include <string>

#include "core/services.h"
#include "core/state.h"
#include "cutting/work_grid.h"
#include "ui/dialogs/dialog_helpers.h"
#include "ui/state.h"

namespace {

constexpr const char* kEdition = "Linux Edition";
constexpr int64_t kRefreshMs = 1000;

// Static texts without an id of their own take ids from here on.
constexpr int kFirstStatic = 3000;

// The value is cut to a whole number, not rounded: 1234.9 becomes "1234". The sign is taken off
// before the grouping, so the helper gets digits only, and is put back in front afterwards.
std::string with_separators(double value) {
  std::string digits = std::to_string(static_cast<int64_t>(value));
  const bool negative = !digits.empty() && digits[0] == '-';
  if (negative) digits.erase(0, 1);
  insert_thousands_separators(digits);
  return negative ? "-" + digits : digits;
}

// An estimate of 0 bytes means there is no size to tell and gives a word instead of "0". Otherwise
// the bytes become whole KB, the rest dropped: 1572864 bytes give 1536, and 1535 bytes give 1.
std::string work_size_text() {
  const uint64_t bytes = estimate_work_memory();
  if (bytes == 0) return "undefined ";
  std::string digits = std::to_string(bytes / 1024);
  insert_thousands_separators(digits);
  return digits;
}

// The memory values and the count of other windows, as they are now.
void refresh_memory(Dialog& d, bool totals) {
  // One call fills all six figures, in KB. The rows headed Virtual take the page figures; the last
  // pair is fetched with them but not shown.
  double total_physical = 0, free_physical = 0, total_page = 0, free_page = 0, total_virtual = 0, free_virtual = 0;
  get_memory_status_kb(total_physical, free_physical, total_page, free_page, total_virtual, free_virtual);
  // The opening passes true; the timer's ticks pass false, so the totals are written once and only
  // the free figures and the window count follow the clock.
  if (totals) {
    set_dialog_control_text(d, kVersionTotalPhysical, with_separators(total_physical));
    set_dialog_control_text(d, kVersionTotalVirtual, with_separators(total_page));
  }
  set_dialog_control_text(d, kVersionFreePhysical, with_separators(free_physical));
  set_dialog_control_text(d, kVersionFreeVirtual, with_separators(free_page));
  // Only the returned count is wanted, so no buffer is given.
  set_dialog_control_text(d, kVersionWindows, std::to_string(list_other_windows(nullptr, 0)));
}

void version_procedure(Dialog& d, const DialogEvent& e) {
  switch (e.kind) {
    case kDialogOpening:
      set_dialog_control_text(d, kVersionProduct, std::string("KORVAN2000 ") + kEdition);
      // The resource's full-width brackets are Japanese script: English gets ASCII ones.
      if (english_messages) set_dialog_control_text(d, kVersionWheel, "(No Wheel)");
      // These come after the English "(No Wheel)" on purpose: a wheel kind overwrites that text,
      // while with neither kind it stands. Put first, they would be lost in English.
      if (main_window.wheel_kind == kWheelOldDriver) set_dialog_control_text(d, kVersionWheel, "(Wheel Type/98)");
      if (main_window.wheel_kind == kWheelSystem) set_dialog_control_text(d, kVersionWheel, "(Wheel Type/NT)");
      set_dialog_control_text(d, kVersionWorkSize, work_size_text());
      set_dialog_control_text(d, kVersionOs, "OS: " + os_version_info.os_name);
      // All rows are filled before the timer starts, so the dialog does not stand with empty
      // memory rows for its first second.
      refresh_memory(d, true);
      start_dialog_timer(d, kVersionRefreshTimer, kRefreshMs);
      return;
    case kDialogTimerTick:
      if (e.id == kVersionRefreshTimer) refresh_memory(d, false);
      return;
    case kDialogClicked:
      if (e.id == kIdOk || e.id == kIdCancel) {
        // The timer is stopped before the dialog ends, so no further tick asks for a refresh of a
        // dialog that is closing.
        stop_dialog_timer(d, kVersionRefreshTimer);
        end_dialog(d, e.id);
      }
      return;
    default: return;
  }
}

}  // namespace

Dialog make_version_dialog() {
  Dialog d = make_program_dialog(kVersionDialogResource, "version", "バージョン/環境情報");
  // No control texts are passed: the labels below are written in English for both languages, and
  // the wheel text, the exception, is changed at the opening.
  switch_dialog_language(d, "Version/Environment", {});
  // Labels the procedure does not touch take the next free number, 3000 to 3008 here. The rows
  // that are filled later need their fixed ids from the header.
  int s = kFirstStatic;
  DialogControl icon = make_dialog_control(kVersionIcon, kControlIcon, "");
  icon.image = kProgramIconBitmap;
  d.controls.push_back(icon);
  d.controls.push_back(make_dialog_control(kVersionProduct, kControlLabel, "KORVAN2000", 1));
  d.controls.push_back(make_dialog_control(kVersionWheel, kControlLabel, "（No Wheel）"));
  d.controls.push_back(make_dialog_control(s++, kControlLabel, "Work Size"));
  d.controls.push_back(make_dialog_control(kVersionWorkSize, kControlLabel, "", 1));
  d.controls.push_back(make_dialog_control(s++, kControlLabel, "(KB)", 1));
  d.controls.push_back(make_dialog_control(kVersionOs, kControlLabel, "OS: "));
  // The group box's own id is kept, because the controls inside it name it as their box in the
  // last argument.
  const int memory = s++;
  d.controls.push_back(make_dialog_control(memory, kControlGroupBox, "Memory"));
  // An empty label fills the corner of the little table, above the row names, so that "Total(KB)"
  // and "Free(KB)" stand over their columns.
  d.controls.push_back(make_dialog_control(s++, kControlLabel, "", 0, memory));
  d.controls.push_back(make_dialog_control(s++, kControlLabel, "Total(KB)", 1, memory));
  d.controls.push_back(make_dialog_control(s++, kControlLabel, "Free(KB)", 1, memory));
  d.controls.push_back(make_dialog_control(s++, kControlLabel, "Physical", 0, memory));
  d.controls.push_back(make_dialog_control(kVersionTotalPhysical, kControlLabel, "", 1, memory));
  d.controls.push_back(make_dialog_control(kVersionFreePhysical, kControlLabel, "", 1, memory));
  d.controls.push_back(make_dialog_control(s++, kControlLabel, "Virtual", 0, memory));
  d.controls.push_back(make_dialog_control(kVersionTotalVirtual, kControlLabel, "", 1, memory));
  d.controls.push_back(make_dialog_control(kVersionFreeVirtual, kControlLabel, "", 1, memory));
  d.controls.push_back(make_dialog_control(s++, kControlLabel, "Top Level Windows"));
  d.controls.push_back(make_dialog_control(kVersionWindows, kControlLabel, "", 1));
  d.controls.push_back(make_dialog_control(kIdOk, kControlButton, "OK"));
  d.procedure = version_procedure;
  return d;
}

int version_info_proc(int, int64_t) {
  Dialog d = make_version_dialog();
  const int result = run_dialog(d);
  // Any result but OK counts as Cancel, so the caller has two answers to tell apart.
  return result == kIdOk ? kIdOk : kIdCancel;
}

// ---------------------------------------------------------------------------
// The control-origin popup

void control_origin_popup_proc(Dialog& d, const DialogEvent& e) {
  switch (e.kind) {
    case kDialogOpening: {
      // The controls are made with Japanese texts and the verdict "same as". The switch comes
      // first because the verdict may be replaced below; run later, it could put "same as" back
      // over it.
      switch_dialog_language(d, nullptr,
                             {{kOriginPopupHeading, "Control Basis Point is"},
                              {kOriginPopupVerdict, "same as Machine Basis Point."},
                              {kOriginPopupXLabel, "X :"},
                              {kOriginPopupYLabel, "Y :"},
                              {kOriginPopupZLabel, "Z :"},
                              {kOriginPopupFooter, "in Machine Coordinate."}});
      const Vec3& o = offset_memory.active_origin;
      // Three decimals in a field of nine: 12.5 is shown as "   12.500".
      set_dialog_item_text_format(d, kOriginPopupX, "%9.3f", o.x);
      set_dialog_item_text_format(d, kOriginPopupY, "%9.3f", o.y);
      set_dialog_item_text_format(d, kOriginPopupZ, "%9.3f", o.z);
      // The test is exact, not on the shown digits: an origin of 0.0001 on one axis is displayed
      // as 0.000 and still reported as different.
      if (o.x != 0 || o.y != 0 || o.z != 0)
        set_dialog_control_text(d, kOriginPopupVerdict,
                                english_messages ? "different from Machine One." : "下記のようにズレがあります");
      return;
    }
    case kDialogClicked:
      if (e.id == kIdOk) end_dialog(d, 1);
      if (e.id == kIdCancel) end_dialog(d, 0);
      return;
    case kDialogMouseButton: end_dialog(d, 0); return;
    default: return;
  }
}

Dialog make_control_origin_popup() {
  Dialog d = make_program_dialog(kOriginPopupResource, kOriginPopupName, "");
  // Modeless, so the view goes on taking input while the popup stands.
  d.modal = 0;
  d.controls.push_back(make_dialog_control(kOriginPopupHeading, kControlLabel, "現在の制御座標系の原点位置は、"));
  d.controls.push_back(make_dialog_control(kOriginPopupVerdict, kControlLabel, "機械座標系と同一です。"));
  d.controls.push_back(make_dialog_control(kOriginPopupXLabel, kControlLabel, "Ｘ値＝"));
  d.controls.push_back(make_dialog_control(kOriginPopupX, kControlLabel, "", 1));
  d.controls.push_back(make_dialog_control(kOriginPopupYLabel, kControlLabel, "Ｙ値＝"));
  d.controls.push_back(make_dialog_control(kOriginPopupY, kControlLabel, "", 1));
  d.controls.push_back(make_dialog_control(kOriginPopupZLabel, kControlLabel, "Ｚ値＝"));
  d.controls.push_back(make_dialog_control(kOriginPopupZ, kControlLabel, "", 1));
  d.controls.push_back(make_dialog_control(kOriginPopupFooter, kControlLabel, "※機械座標系での位置"));
  d.procedure = control_origin_popup_proc;
  return d;
}

int open_control_origin_popup(int32_t x, int32_t y) {
  Dialog d = make_control_origin_popup();
  // (x, y) is a pixel of the view, while the dialog is placed in screen coordinates, hence the
  // conversion. The placed mark goes with the position given here.
  const SurfacePoint at = client_to_screen(SurfacePoint{x, y});
  d.placed = 1;
  d.x = at.x;
  d.y = at.y;
  // Opening one of the same name closes the one standing: two never stand.
  mouse_interaction.origin_popup_handle = open_modeless_dialog(d);
  // The handle itself is kept for close_control_origin_popup; the caller only learns whether the
  // popup was opened.
  return mouse_interaction.origin_popup_handle > 0 ? 1 : 0;
}

void close_control_origin_popup() {
  // Gone already when it ended itself (a click on it): nothing to close then.
  if (mouse_interaction.origin_popup_handle > 0) close_modeless_dialog(mouse_interaction.origin_popup_handle, 0);
  // Cleared in either case, so a second call finds no handle and does nothing.
  mouse_interaction.origin_popup_handle = 0;
}
