// The parameter dialogs of the work menu's edits: rotate or mirror, move,
// reverse, offset, XYZ cut, thinning and the axis swing of a model load.
// Each fills its record; the command that opened it does the operation.
#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "core/services.h"
#include "core/state.h"
#include "cutting/state.h"
#include "platform/text.h"
#include "ui/dialogs/dialog_helpers.h"
#include "ui/dialogs/work_dialogs.h"
#include "work/state.h"

namespace {

// Ids from here up go to labels that no procedure looks up. The thinning dialog takes 3000 and
// 3001 for its two "Bytes" labels.
constexpr int kFirstStatic = 3000;

// Converts without the undefined behaviour of casting an out-of-range double. Both tests are
// negated so that a NaN, which fails every comparison, is caught by the first and gives the int32
// minimum. Examples: 7.9 gives 7, -7.9 gives -7 and 3e9 gives 2147483647.
int32_t saturated_int(double value) {
  if (!(value > std::numeric_limits<int32_t>::min())) return std::numeric_limits<int32_t>::min();
  if (!(value < std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(std::trunc(value));
}

// Gives 1 when the dialog was confirmed and 0 otherwise, which is what the *_proc functions return
// to their callers.
int run_modal(Dialog& d) {
  // In batch mode no dialog is run, so its procedure never runs either: the caller sees the same 0
  // as for a cancel and the settings stay as they were.
  if (command_line_options.batch != 0) return 0;
  return run_dialog(d) == kIdOk ? 1 : 0;
}

// Handles the Cancel click for the procedures here, except thinning, which has a timer to stop
// first. A true result means the dialog has already been ended, so the caller must return at once
// without touching it further.
bool cancelled(Dialog& d, const DialogEvent& e) {
  if (e.kind != kDialogClicked || e.id != kIdCancel) return false;
  end_dialog(d, 0);
  return true;
}

// ---------------------------------------------------------------------------
// Rotate or mirror

struct ModeRadio {
  // The control id of the radio button, which must match the one make_rotate_mirror_dialog gives
  // it.
  int id;
  // The value stored in rotate_mirror_mode when this radio is the checked one.
  int32_t mode;
};
// One table serves both directions: showing the stored mode on opening and reading it back on OK.
// A new mode needs an entry here, a radio in make_rotate_mirror_dialog and an English text in the
// opening branch.
constexpr ModeRadio kTurnRadios[5] = {{1040, kTurnPlus90}, {1041, kTurn180}, {1042, kTurnMinus90}, {1038, 4}, {1039, 5}};

// Nothing is stored until OK, so Cancel leaves the previous mode in place. The radios hold the
// choice in the meantime, which is why this dialog needs no staging record.
void rotate_mirror_procedure(Dialog& d, const DialogEvent& e) {
  if (e.kind == kDialogOpening) {
    switch_dialog_language(d, "Rotation and Mirror",
                           {{1040, "90(Deg)"}, {1041, "180(Deg)"}, {1042, "-90(Deg)"}, {1038, "X-Mirror"},
                            {1039, "Y-Mirror"}});
    // A stored mode that is not in the table leaves every radio unchecked.
    for (const ModeRadio& r : kTurnRadios)
      set_dialog_control_checked(d, r.id, work_operation_settings.rotate_mirror_mode == r.mode);
    return;
  }
  if (cancelled(d, e) || e.kind != kDialogClicked || e.id != kIdOk) return;
  // If no radio is checked, the loop assigns nothing and the old mode stays.
  for (const ModeRadio& r : kTurnRadios)
    if (dialog_item_checked(d, r.id)) work_operation_settings.rotate_mirror_mode = r.mode;
  end_dialog(d, 1);
}

// ---------------------------------------------------------------------------
// Move

constexpr int kMoveDistance[3] = {1045, 1046, 1047};
// In the order x, y, z like kMoveDistance, although the ids do not ascend: the Y edit is 1050 and
// the Z edit 1049. Sorting the ids would swap Y and Z both on screen and in the target read on OK.
constexpr int kMoveTarget[3] = {1048, 1050, 1049};

// Opens one set of three edits and greys the other, going by move_mode in the settings and not by
// the radios. The mode therefore has to be stored before this is called.
void enable_move_edits(Dialog& d) {
  const int by_distance = work_operation_settings.move_mode == kMoveByDistance;
  for (int k = 0; k < 3; ++k) {
    set_dialog_control_enabled(d, kMoveDistance[k], by_distance);
    set_dialog_control_enabled(d, kMoveTarget[k], !by_distance);
  }
}

// The two radios store their mode in the settings at the click, because enable_move_edits reads it
// from there. The numbers are read on OK only.
void move_procedure(Dialog& d, const DialogEvent& e) {
  WorkOperationSettings& wos = work_operation_settings;
  if (e.kind == kDialogOpening) {
    switch_dialog_language(d, "Move",
                           {{1043, "Shift"}, {1044, "Position"}, {1224, "X-Move"}, {1225, "Y-Move"},
                            {1226, "Z-Move"}, {1227, "MIN-X"}, {1228, "MIN-Y"}, {1229, "MIN-Z"}});
    set_dialog_control_checked(d, kMoveShift, wos.move_mode == kMoveByDistance);
    set_dialog_control_checked(d, kMovePosition, wos.move_mode == kMoveToPoint);
    const double distance[3] = {wos.move_distance.x, wos.move_distance.y, wos.move_distance.z};
    // The position edits start from the present minimum corner of the work, not from the last
    // target entered. Pressing OK in position mode without typing thus gives a target equal to
    // where the work already is, to the three decimals shown.
    const double target[3] = {work_grid.origin_x, work_grid.origin_y, work_grid.bottom_z};
    for (int k = 0; k < 3; ++k) {
      set_dialog_item_text_format(d, kMoveDistance[k], "%8.3f", distance[k]);
      set_dialog_item_text_format(d, kMoveTarget[k], "%8.3f", target[k]);
    }
    enable_move_edits(d);
    return;
  }
  if (cancelled(d, e) || e.kind != kDialogClicked) return;
  if (e.id == kIdOk) {
    // Takes the ids in x, y, z order. The array reference fixes the size at three, so a shorter
    // table would not compile.
    auto read = [&d](const int (&ids)[3]) {
      return Vec3{get_dialog_item_number(d, ids[0]), get_dialog_item_number(d, ids[1]),
                  get_dialog_item_number(d, ids[2])};
    };
    // Only the set belonging to the chosen mode is read. The other member keeps its earlier value,
    // so the command must look at move_mode to know which one applies.
    if (wos.move_mode == kMoveByDistance) wos.move_distance = read(kMoveDistance);
    else wos.move_target = read(kMoveTarget);
    end_dialog(d, 1);
    return;
  }
  if (e.id == kMoveShift) wos.move_mode = kMoveByDistance;
  if (e.id == kMovePosition) wos.move_mode = kMoveToPoint;
  // Reached by any click other than Cancel and OK. For a click that is not one of the two radios
  // the mode is unchanged and this sets the same states again.
  enable_move_edits(d);
}

// ---------------------------------------------------------------------------
// Reverse

constexpr int kKeepBoxes[3] = {kReverseKeepPaint, kReverseKeepPen, kReverseKeepCut};

// The opening branch loads the controls from the settings and the OK branch stores them all
// together. In between the controls alone carry the choice, so Cancel changes nothing. The model
// kind affects only which boxes can be clicked.
void reverse_procedure(Dialog& d, const DialogEvent& e, int model_kind) {
  WorkOperationSettings& wos = work_operation_settings;
  if (e.kind == kDialogOpening) {
    switch_dialog_language(d, "Reverse Setting",
                           {{kIdOk, "GO(&G)"}, {160, "Direction"}, {kReverseX, "X(&X)"}, {kReverseY, "Y(&Y)"},
                            {kReverseKeepPaint, "Keep penki"}, {kReverseKeepPen, "Keep pen color"},
                            {kReverseKeepCut, "Keep cut-direction"}});
    set_dialog_control_checked(d, kReverseX, wos.flip_direction == kFlipX);
    set_dialog_control_checked(d, kReverseY, wos.flip_direction == kFlipY);
    // Must stay in the order of kKeepBoxes, since the loop below pairs the two by index.
    const bool keeps[3] = {wos.keep_paint, wos.keep_pen_colour, wos.keep_cut_direction};
    for (int k = 0; k < 3; ++k) {
      set_dialog_control_checked(d, kKeepBoxes[k], keeps[k] ? 1 : 0);
      // An STL text model has no colours to keep.
      if (model_kind == kModelKindStlText) set_dialog_control_enabled(d, kKeepBoxes[k], 0);
    }
    return;
  }
  if (cancelled(d, e) || e.kind != kDialogClicked || e.id != kIdOk) return;
  // Direction X is the fallback: it is taken whenever the Y radio is not checked, even if neither
  // radio is.
  wos.flip_direction = dialog_item_checked(d, kReverseY) ? kFlipY : kFlipX;
  // The keep boxes are read even when they are greyed for an STL text model. They still show the
  // state loaded on opening, so the stored choices survive for the next model of another kind.
  wos.keep_paint = dialog_item_checked(d, kReverseKeepPaint);
  wos.keep_pen_colour = dialog_item_checked(d, kReverseKeepPen);
  wos.keep_cut_direction = dialog_item_checked(d, kReverseKeepCut);
  end_dialog(d, 1);
}

// ---------------------------------------------------------------------------
// Offset

struct OffsetStaging {
  // The direction waits here until OK. It can be set to Z on opening merely because the undo
  // arrays are absent, and that substitute must not replace the remembered direction if the user
  // cancels.
  int32_t direction = kOffsetNormal;
};

// The direction goes through the staging record and the value is read on OK, while the two check
// boxes change offset_job at the click. The flags are toggled rather than read from the boxes, so
// opening has to set each box from its flag to keep the two in step.
void offset_procedure(Dialog& d, const DialogEvent& e, OffsetStaging& staged) {
  OffsetJob& job = offset_job;
  // The boundary box is open only while painting limits the offset and the direction is not Z.
  // Both inputs can change by a click, so this is called after each such change, and on opening
  // once both are loaded.
  auto enable_outside = [&] {
    set_dialog_control_enabled(d, kOffsetAlsoOutside, job.painted_only && staged.direction != kOffsetZ);
  };
  if (e.kind == kDialogOpening) {
    switch_dialog_language(d, "Offset",
                           {{kIdOk, "GO(&G)"}, {203, "Offset Direction"}, {kOffsetRadioNormal, "Normal(&N)"},
                            {kOffsetRadioZ, "Z-Axis(&Z)"}, {kOffsetRadioHorizontal, "Horizon(&H)"},
                            {1230, "Offset Value:"}, {kOffsetPaintedOnly, "Only Paint Part"},
                            {kOffsetAlsoOutside, "Obscure on Boundary"}});
    // Without undo arrays only the Z offset can be done.
    const bool undo = !work_grid.undo_heights.empty();
    staged.direction = undo ? job.direction : kOffsetZ;
    if (!undo) set_dialog_control_enabled(d, kOffsetRadioNormal, 0);
    set_dialog_control_checked(d, kOffsetRadioNormal, staged.direction == kOffsetNormal);
    set_dialog_control_checked(d, kOffsetRadioZ, staged.direction == kOffsetZ);
    set_dialog_control_checked(d, kOffsetRadioHorizontal, staged.direction == kOffsetHorizontal);
    set_dialog_item_text_format(d, kOffsetValue, "%8.3f", ini_settings.offset_value);
    set_dialog_control_checked(d, kOffsetPaintedOnly, job.painted_only ? 1 : 0);
    set_dialog_control_checked(d, kOffsetAlsoOutside, job.also_outside ? 1 : 0);
    enable_outside();
    return;
  }
  if (cancelled(d, e) || e.kind != kDialogClicked) return;
  switch (e.id) {
    case kOffsetPaintedOnly:
      job.painted_only = !job.painted_only;
      // The boundary choice means something only together with the painted-part choice, so
      // switching that off clears both the flag and its box. Clearing just one would turn the next
      // click on the box into the opposite of what it shows.
      if (!job.painted_only) {
        job.also_outside = false;
        set_dialog_control_checked(d, kOffsetAlsoOutside, 0);
      }
      enable_outside();
      return;
    case kOffsetAlsoOutside: job.also_outside = !job.also_outside; return;
    case kOffsetRadioNormal: staged.direction = kOffsetNormal; enable_outside(); return;
    case kOffsetRadioHorizontal: staged.direction = kOffsetHorizontal; enable_outside(); return;
    case kOffsetRadioZ: staged.direction = kOffsetZ; enable_outside(); return;
    case kIdOk: {
      job.direction = staged.direction;
      // Narrowed to float once, so that the job and the remembered setting hold the very same
      // number. The setting is what the edit shows the next time the dialog opens.
      const float value = static_cast<float>(get_dialog_item_number(d, kOffsetValue));
      job.value = value;
      ini_settings.offset_value = value;
      end_dialog(d, 1);
      return;
    }
    default: return;
  }
}

// ---------------------------------------------------------------------------
// XYZ cut

struct XyzCutStaging {
  // Indexed by position in kXyzLimits, whereas xy_limits is indexed by the entry's slot. The two
  // orders need not agree, so code that holds k must go through kXyzLimits[k].slot to reach the
  // limit.
  std::array<int, 4> on{};  // the four switches, in the order of kXyzLimits
};

// Writes the stored limit into its edit, so callers update xy_limits first.
void show_limit(Dialog& d, const XyzLimitIds& l) {
  set_dialog_item_text_format(d, l.edit, "%9.3f", work_operation_settings.xy_limits[l.slot]);
}

// The work's extent for the limit in xy_limits slot `slot`.
double work_extent_of(std::size_t slot) {
  // Slots 0 and 1 are the X and Y minimum, 2 and 3 the X and Y maximum. Adding or subtracting 2
  // therefore leads to the opposite limit on the same axis, which step_limit and
  // snap_xyz_cut_limit rely on.
  switch (slot) {
    case 0: return work_grid.origin_x;
    case 1: return work_grid.origin_y;
    case 2: return work_extent.max_x;
    default: return work_extent.max_y;
  }
}

// Moves typed limits into the settings. Each result is stored before the next limit is looked at,
// so when both ends of an axis are switched on, the second is checked against the already snapped
// first.
void snap_limits(Dialog& d, const XyzCutStaging& staged) {
  for (std::size_t k = 0; k < 4; ++k) {
    // A limit that is switched off keeps the work's extent, which was stored on opening or when it
    // was switched off. Snapping it could move it off that extent.
    if (!staged.on[k]) continue;
    const XyzLimitIds& l = kXyzLimits[k];
    const double v = get_dialog_item_number(d, l.edit);
    const double snapped = snap_xyz_cut_limit(l.slot, v, work_operation_settings.xy_limits, work_grid.pitch);
    work_operation_settings.xy_limits[l.slot] = snapped;
    // The edit is rewritten only when snapping changed the number, so a value that was already
    // right keeps the user's own way of writing it.
    if (snapped != v) show_limit(d, l);
  }
}

// Moves one limit by a pitch for a click on its scroll bar. A negative step raises the limit and
// any other step lowers it, for minimum and maximum alike. It starts from the stored limit, not
// from the text in the edit, so typed text counts only once snap_limits has stored it.
void step_limit(Dialog& d, std::size_t k, int step) {
  const XyzLimitIds& l = kXyzLimits[k];
  std::array<double, 4>& lim = work_operation_settings.xy_limits;
  const double p = work_grid.pitch;
  double& v = lim[l.slot];
  const bool maximum = l.slot >= 2;
  const double own_extent = work_extent_of(l.slot);
  // The opposite limit on the same axis: slot 2 looks at slot 0, slot 1 at slot 3.
  const double other = lim[maximum ? l.slot - 2 : l.slot + 2];
  if (maximum && step < 0) {
    // Raising a maximum or lowering a minimum enlarges the kept range, which may not go beyond the
    // work, and the user is told so. The two shrinking cases below stop without a message.
    if (v >= own_extent) {
      show_cannot_enlarge(d);
      return;
    }
    v += p;
  } else if (maximum) {
    // Keeps at least one pitch between the two limits. With a pitch of 0.5 and a minimum of 2, a
    // maximum of 3 may drop to 2.5, but at 2.5 the test fails and it stays.
    if (!(v > other + p)) return;
    v -= p;
  } else if (step < 0) {
    if (!(other - p > v)) return;
    v += p;
  } else {
    if (!(v > own_extent)) {
      show_cannot_enlarge(d);
      return;
    }
    v -= p;
  }
  show_limit(d, l);
}

// Works directly on work_operation_settings and stages only the four switches. Each opening starts
// afresh from the current work, so no limits or flags carry over from the last use.
void xyz_cut_procedure(Dialog& d, const DialogEvent& e, XyzCutStaging& staged) {
  WorkOperationSettings& wos = work_operation_settings;
  switch (e.kind) {
    case kDialogOpening: {
      switch_dialog_language(d, "XYZ-Cut",
                             {{1202, "Z-Cut VALUE"}, {1204, "Z-Min VALUE"}, {kXyzCutToBottom, "Cut-Part to Bottom"},
                              {kXyzBottomToMinimum, "Bottom-Part to Minimum"}});
      wos.z_cut_value = static_cast<float>(work_grid.top_z);
      wos.z_minimum = static_cast<float>(work_extent.origin_z);
      wos.cut_part_to_bottom = false;
      wos.bottom_part_to_minimum = false;
      // Here k is a slot, not a position in kXyzLimits. All four limits start at the full extent,
      // so a limit that is never switched on leaves the whole width of the work inside.
      for (std::size_t k = 0; k < 4; ++k) wos.xy_limits[k] = work_extent_of(k);
      // Clears the switches, matching the edits and scroll bars that are greyed below.
      staged = XyzCutStaging{};
      set_dialog_item_text_format(d, kXyzZCut, "%12.5f", wos.z_cut_value);
      set_dialog_item_text_format(d, kXyzZMinimum, "%12.5f", wos.z_minimum);
      for (const XyzLimitIds& l : kXyzLimits) {
        show_limit(d, l);
        set_dialog_control_enabled(d, l.edit, 0);
        set_dialog_control_enabled(d, l.scroll, 0);
      }
      return;
    }
    case kDialogEditChanged:
      if (e.id == kXyzZCut) wos.z_cut_value = static_cast<float>(get_dialog_item_number(d, kXyzZCut));
      if (e.id == kXyzZMinimum) wos.z_minimum = static_cast<float>(get_dialog_item_number(d, kXyzZMinimum));
      return;
    // Snapped when the typing is done (the focus leaves the edit) and on
    // OK, never under the user's fingers while a paint comes in.
    case kDialogFocusLost: snap_limits(d, staged); return;
    case kDialogScrolled:
      for (std::size_t k = 0; k < 4; ++k)
        if (kXyzLimits[k].scroll == e.id && staged.on[k]) step_limit(d, k, e.value);
      return;
    case kDialogClicked:
      if (cancelled(d, e)) return;
      if (e.id == kXyzCutToBottom) wos.cut_part_to_bottom = !wos.cut_part_to_bottom;
      if (e.id == kXyzBottomToMinimum) wos.bottom_part_to_minimum = !wos.bottom_part_to_minimum;
      for (std::size_t k = 0; k < 4; ++k) {
        const XyzLimitIds& l = kXyzLimits[k];
        if (e.id != l.check) continue;
        // Toggled rather than read from the control. All switches start at 0 on opening, together
        // with the greyed edit and scroll bar of each limit.
        staged.on[k] = staged.on[k] ? 0 : 1;
        // Switching a limit off has to put the extent back at once, because snap_limits skips it
        // from now on and a value typed earlier would otherwise still be in the settings when OK
        // is pressed.
        if (!staged.on[k]) {
          wos.xy_limits[l.slot] = work_extent_of(l.slot);
          show_limit(d, l);
        }
        set_dialog_control_enabled(d, l.edit, staged.on[k]);
        set_dialog_control_enabled(d, l.scroll, staged.on[k]);
      }
      if (e.id == kIdOk) {
        // Must come before the dialog ends, since the edits are read here for the last time.
        snap_limits(d, staged);
        wos.z_cut_value = static_cast<float>(get_dialog_item_number(d, kXyzZCut));
        wos.z_minimum = static_cast<float>(get_dialog_item_number(d, kXyzZMinimum));
        end_dialog(d, 1);
      }
      return;
    default: return;
  }
}

// ---------------------------------------------------------------------------
// Thinning

struct ThinningStaging {
  // 1 adds a last point at the end of the axis and 0 leaves the rest off. The values are passed to
  // estimate_thinning as they are, and they reach the ini settings only on OK.
  int32_t x_edge = 1, y_edge = 1;
};

std::string grouped(int64_t value) {
  std::string digits = std::to_string(value);
  insert_thousands_separators(digits);
  return digits;
}

// Recomputes both file sizes from the count now in the edit and the staged end conditions. A count
// below 2, as happens halfway through typing, is no error here: estimate_thinning then works with
// a step of 1.
void show_thinning_estimate(Dialog& d, const ThinningStaging& staged) {
  const int32_t n = saturated_int(get_dialog_item_number(d, kThinCount));
  const ThinningEstimate e = estimate_thinning(work_grid.nx, work_grid.ny, n, staged.x_edge, staged.y_edge,
                                               work_grid.top_z - work_extent.origin_z, ini_settings.save_level);
  set_dialog_control_text(d, kThinDmfSize, grouped(e.dmf_bytes));
  set_dialog_control_text(d, kThinDmeSize, grouped(e.dme_bytes));
}

// The count lives in its edit and the end conditions in the staging record until OK stores all
// three. The size display is refreshed by the timer alone, so the branches that change an input
// need not call the estimate themselves.
void thinning_procedure(Dialog& d, const DialogEvent& e, ThinningStaging& staged) {
  IniSettings& ini = ini_settings;
  switch (e.kind) {
    case kDialogOpening:
      switch_dialog_language(d, "Thin",
                             {{1343, "Thin Count : "}, {1344, "End Condition"}, {1347, "X-End"}, {1004, "Add"},
                              {1005, "Cut"}, {1348, "Y-End"}, {1006, "Add"}, {1007, "Cut"}, {1345, "DMF Size ="},
                              {1346, "DME Size >"}});
      staged.x_edge = ini.thin_x_edge;
      staged.y_edge = ini.thin_y_edge;
      set_dialog_control_text(d, kThinCount, std::to_string(ini.thin_count));
      // Any stored value other than 1 shows as Cut, in line with estimate_thinning, which adds a
      // point only for exactly 1.
      set_dialog_control_checked(d, kThinXAdd, staged.x_edge == 1);
      set_dialog_control_checked(d, kThinXCut, staged.x_edge != 1);
      set_dialog_control_checked(d, kThinYAdd, staged.y_edge == 1);
      set_dialog_control_checked(d, kThinYCut, staged.y_edge != 1);
      start_dialog_timer(d, kThinTimer, 100);
      return;
    case kDialogTimerTick:
      if (e.id == kThinTimer) show_thinning_estimate(d, staged);
      return;
    case kDialogScrolled: {
      if (e.id != kThinScroll) return;
      // Held in 64 bits so that adding 1 to the largest int32 cannot overflow before the clamp
      // below brings it back. A count below 2 is lifted to 2 by the first click in either
      // direction.
      int64_t n = saturated_int(get_dialog_item_number(d, kThinCount));
      n = e.value < 0 ? n + 1 : n - 1;
      n = std::max<int64_t>(2, std::min<int64_t>(n, std::numeric_limits<int32_t>::max()));
      set_dialog_control_text(d, kThinCount, std::to_string(n));
      return;
    }
    case kDialogClicked:
      if (e.id == kThinXAdd) staged.x_edge = 1;
      if (e.id == kThinXCut) staged.x_edge = 0;
      if (e.id == kThinYAdd) staged.y_edge = 1;
      if (e.id == kThinYCut) staged.y_edge = 0;
      if (e.id == kIdCancel) {
        // The timer is stopped before the dialog ends, here and on OK, so that no tick asks for an
        // estimate on a dialog that is closing. This is why the shared cancelled helper is not
        // used.
        stop_dialog_timer(d, kThinTimer);
        end_dialog(d, 0);
      }
      if (e.id == kIdOk) {
        const int32_t n = saturated_int(get_dialog_item_number(d, kThinCount));
        // A count below 2 would thin nothing. The edit is set to 2 and the dialog stays open with
        // its timer running and nothing stored. A NaN is rejected here too, as saturated_int turns
        // it into the int32 minimum.
        if (n < 2) {
          show_message_box(english_messages ? "Set a count of 2 or more." : "2以上の値を設定して下さい。",
                           english_messages ? "Thinning Count Error" : "間引き数エラー", kMbOk);
          set_dialog_control_text(d, kThinCount, "2");
          return;
        }
        ini.thin_count = n;
        ini.thin_x_edge = staged.x_edge;
        ini.thin_y_edge = staged.y_edge;
        stop_dialog_timer(d, kThinTimer);
        end_dialog(d, 1);
      }
      return;
    default: return;
  }
}

// ---------------------------------------------------------------------------
// Axis swing

constexpr int kSwingRadios[3] = {kSwingX, kSwingY, kSwingZ};
// In the order x, y, z, so that the index of an edit is also the number of the axis it lies along.
// kSwingRadios follows the same order.
constexpr int kSwingCentre[3] = {kSwingCentreX, kSwingCentreY, kSwingCentreZ};

// The centre's coordinate along the turning axis has no effect on a rotation, so that edit is
// greyed. For a turn about X only the Y and Z of the centre matter.
void enable_swing_centre(Dialog& d, int32_t axis) {
  for (int k = 0; k < 3; ++k) set_dialog_control_enabled(d, kSwingCentre[k], k != axis);
}

// A DMF or a loader plug-in's model is a height field: it turns about X or Y only.
bool swing_offers_z(int model_kind) { return model_kind != kModelKindDmf && model_kind <= kModelKindLastBuiltIn; }

// The axis is staged and the other values stay in their edits until OK writes the whole of
// axis_swing. The model kind must be the one the dialog was built with, so that the fallback below
// agrees with the radios present.
void swing_procedure(Dialog& d, const DialogEvent& e, int model_kind, int32_t& staged) {
  AxisSwing& swing = axis_swing;
  if (e.kind == kDialogOpening) {
    switch_dialog_language(d, "Rotary Method",
                           {{kIdOk, "GO(&O)"}, {1209, "Axis(&A)"}, {kSwingX, "X"}, {kSwingY, "Y"}, {kSwingZ, "Z"},
                            {1210, "Center"}, {1213, "X :"}, {1214, "Y :"}, {1215, "Z :"}, {1211, "Angle(&D)"},
                            {1212, "Deg)"}});
    staged = swing.axis;
    // A Z axis remembered from an earlier model falls back to X when this model does not offer Z.
    // Only the staged value changes, so after a cancel the stored axis is still Z.
    if (!swing_offers_z(model_kind) && staged == kSwingAxisZ) staged = kSwingAxisX;
    for (int k = 0; k < 3; ++k) set_dialog_control_checked(d, kSwingRadios[k], staged == k);
    set_dialog_item_text_format(d, kSwingCentreX, "%8.3f", swing.centre.x);
    set_dialog_item_text_format(d, kSwingCentreY, "%8.3f", swing.centre.y);
    set_dialog_item_text_format(d, kSwingCentreZ, "%8.3f", swing.centre.z);
    set_dialog_item_text_format(d, kSwingAngle, "%8.3f", swing.angle);
    enable_swing_centre(d, staged);
    return;
  }
  if (cancelled(d, e) || e.kind != kDialogClicked) return;
  // The loop index is stored as the axis itself, which ties the order of kSwingRadios to the
  // numbering of the axis constants.
  for (int k = 0; k < 3; ++k)
    if (e.id == kSwingRadios[k]) {
      staged = k;
      enable_swing_centre(d, staged);
    }
  if (e.id != kIdOk) return;
  swing.axis = staged;
  // All three coordinates are read, the greyed one included. It keeps the number it showed.
  swing.centre = Vec3{get_dialog_item_number(d, kSwingCentreX), get_dialog_item_number(d, kSwingCentreY),
                  get_dialog_item_number(d, kSwingCentreZ)};
  swing.angle = get_dialog_item_number(d, kSwingAngle);
  end_dialog(d, 1);
}

}  // namespace

// ---------------------------------------------------------------------------

double snap_xyz_cut_limit(std::size_t slot, double v, const std::array<double, 4>& limits, double p) {
  // Works for both ends of an axis: it tests the value against the work and the opposite limit
  // first, and rounds to the grid only if both tests pass. The pitch must not be zero, as it is a
  // divisor.
  const bool maximum = slot >= 2;
  const double origin = slot == 0 || slot == 2 ? work_grid.origin_x : work_grid.origin_y;
  const double work_max = slot == 0 || slot == 2 ? work_extent.max_x : work_extent.max_y;
  // Rounds to the nearest grid line counted from the work's origin, a half going up. With origin
  // 10, pitch 0.5 and value 11.3 the quotient is 2.6, plus 0.5 is 3.1, truncated 3, so the result
  // is 11.5.
  const double on_grid = origin + p * std::trunc((v - origin) / p + 0.5);
  if (maximum) {
    const double minimum = limits[slot - 2];
    // The bound itself is returned, not a rounded value, so a maximum can always be the full
    // extent even where the work does not end on a grid line.
    if (v > work_max) return work_max;
    // A maximum stays at least a pitch above the minimum: with a minimum of 2 and a pitch of 0.5,
    // a value of 2.2 becomes 2.5.
    if (v < minimum + p) return minimum + p;
    return on_grid;
  }
  const double maximum_limit = limits[slot + 2];
  if (v < origin) return origin;
  // The mirror case for a minimum: with a maximum of 8 and a pitch of 0.5, a value of 7.9 becomes
  // 7.5.
  if (v > maximum_limit - p) return maximum_limit - p;
  return on_grid;
}

// Predicts the point counts and both file sizes without touching the work. Example: 101 by 101
// points, count 10, height 50 and save level 1 keep 11 by 11, or 121 points. The DMF takes 168 + 4
// * 121 = 652 bytes. With 6 layers the DME takes 152 + 30 * (121 + 6 * 22) = 7742 bytes.
ThinningEstimate estimate_thinning(int32_t nx, int32_t ny, int32_t n, int32_t x_edge, int32_t y_edge,
                                   double height, int32_t save_level) {
  // A count below 2 means no thinning. It also keeps zero and negative counts out of the divisions
  // below.
  const int64_t step = n < 2 ? 1 : n;
  auto thinned = [step](int64_t count, int32_t add) {
    // Every step-th point is kept, starting with the first. Of 105 points with a step of 10 these
    // are 0, 10 and so on to 100, which makes 11.
    int64_t kept = (count - 1) / step + 1;
    // The end point is added only if the last kept one falls short of it. With 105 points index
    // 100 is before 104, so 12 are kept; with 101 points index 100 is already the end and 11
    // remain.
    if (add == 1 && (kept - 1) * step < count - 1) ++kept;
    // At least two points stay on each axis, however large the step.
    return std::max<int64_t>(kept, 2);
  };
  ThinningEstimate e;
  e.nx = thinned(nx, x_edge);
  e.ny = thinned(ny, y_edge);
  const int64_t points = e.nx * e.ny;
  const int64_t per_point = save_level == 1 ? 4 : save_level == 2 ? 5 : 9;
  e.dmf_bytes = 168 + per_point * points;
  // Capped in double first, so a work of any height gives a number.
  double layers = std::ceil(height / static_cast<double>(step)) + 1;
  // A flat work gives 0 + 1 = 1 layer and is raised to 2. The negated test also catches a NaN
  // height.
  if (!(layers >= 2)) layers = 2;
  // Converting a double too large for int64 is undefined, so the cap has to come before the cast
  // in the next statement.
  layers = std::min(layers, 1e12);
  e.dme_bytes = 152 + 30 * (points + static_cast<int64_t>(layers) * (e.nx + e.ny));
  return e;
}

// The builders set up the controls with their Japanese texts. The opening branch of each procedure
// hands switch_dialog_language the English ones under the same ids, so an id changed in one place
// must be changed in the other.
Dialog make_rotate_mirror_dialog() {
  Dialog d = make_program_dialog(kRotateMirrorResource, kRotateMirrorName, "回転／ミラー");
  d.controls.push_back(make_dialog_radio(1040, "９０度回転", 1, 0));
  d.controls.push_back(make_dialog_radio(1041, "１８０度回転", 1, 0));
  d.controls.push_back(make_dialog_radio(1042, "－９０度回転", 1, 0));
  d.controls.push_back(make_dialog_radio(1038, "Ｘ方向ミラー", 1, 0));
  d.controls.push_back(make_dialog_radio(1039, "Ｙ方向ミラー", 1, 0));
  add_ok_cancel_buttons(d);
  d.procedure = rotate_mirror_procedure;
  return d;
}

Dialog make_move_dialog() {
  Dialog d = make_program_dialog(kMoveResource, kMoveName, "移動");
  d.controls.push_back(make_dialog_radio(kMoveShift, "移動量指定", 1, 0));
  // The labels take ids 1224 to 1226 and, for the positions below, 1227 to 1229, in x, y, z order.
  // The English texts in move_procedure are keyed to these numbers.
  const char* distance[3] = {"Ｘ軸移動量", "Ｙ軸移動量", "Ｚ軸移動量"};
  for (int k = 0; k < 3; ++k) {
    d.controls.push_back(make_dialog_control(1224 + k, kControlLabel, distance[k]));
    d.controls.push_back(make_dialog_control(kMoveDistance[k], kControlEdit, "", 1));
  }
  d.controls.push_back(make_dialog_radio(kMovePosition, "最小位置指定", 1, 0));
  const char* target[3] = {"Ｘ軸最小値", "Ｙ軸最小値", "Ｚ軸最小値"};
  for (int k = 0; k < 3; ++k) {
    d.controls.push_back(make_dialog_control(1227 + k, kControlLabel, target[k]));
    d.controls.push_back(make_dialog_control(kMoveTarget[k], kControlEdit, "", 1));
  }
  add_ok_cancel_buttons(d);
  d.procedure = move_procedure;
  return d;
}

Dialog make_reverse_dialog(int model_kind) {
  Dialog d = make_program_dialog(kReverseResource, kReverseName, "反転（プレス）設定");
  d.controls.push_back(make_dialog_control(160, kControlGroupBox, "方向"));
  d.controls.push_back(make_dialog_radio(kReverseX, "Ｘ方向(&X)", 1, 0, 160));
  d.controls.push_back(make_dialog_radio(kReverseY, "Ｙ方向(&Y)", 1, 1, 160));
  d.controls.push_back(make_dialog_control(kReverseKeepPaint, kControlCheckBox, "ペンキ部を残す"));
  d.controls.push_back(make_dialog_control(kReverseKeepPen, kControlCheckBox, "ペン番号色を残す"));
  d.controls.push_back(make_dialog_control(kReverseKeepCut, kControlCheckBox, "切削方向色を残す"));
  add_ok_cancel_buttons(d, "実行(&G)");
  // The model kind is captured by value because the procedure runs after this function has
  // returned.
  d.procedure = [model_kind](Dialog& dialog, const DialogEvent& e) { reverse_procedure(dialog, e, model_kind); };
  return d;
}

Dialog make_offset_dialog() {
  Dialog d = make_program_dialog(kOffsetResource, kOffsetName, "ワークのオフセット");
  d.controls.push_back(make_dialog_control(203, kControlGroupBox, "オフセットの方向"));
  d.controls.push_back(make_dialog_radio(kOffsetRadioNormal, "法線方向(&N)", 1, 0, 203));
  d.controls.push_back(make_dialog_radio(kOffsetRadioZ, "Ｚ軸方向(&Z)", 1, 1, 203));
  d.controls.push_back(make_dialog_radio(kOffsetRadioHorizontal, "水平方向(&H)", 1, 1, 203));
  d.controls.push_back(make_dialog_control(1230, kControlLabel, "オフセット値 :"));
  d.controls.push_back(make_dialog_control(kOffsetValue, kControlEdit, "", 1));
  d.controls.push_back(make_dialog_control(kOffsetPaintedOnly, kControlCheckBox, "ペンキ塗装部のみ対象"));
  d.controls.push_back(make_dialog_control(kOffsetAlsoOutside, kControlCheckBox, "境界部外側にも影響させる"));
  add_ok_cancel_buttons(d, "実行(&G)");
  // Shared ownership keeps the staging record alive as long as the procedure. If the dialog is
  // copied, the copies of the procedure still work on the same record.
  auto staged = std::make_shared<OffsetStaging>();
  d.procedure = [staged](Dialog& dialog, const DialogEvent& e) { offset_procedure(dialog, e, *staged); };
  return d;
}

Dialog make_xyz_cut_dialog() {
  Dialog d = make_program_dialog(kXyzCutResource, kXyzCutName, "XYZ値カット");
  d.controls.push_back(make_dialog_control(1202, kControlLabel, "Ｚ値カットレベル"));
  d.controls.push_back(make_dialog_control(kXyzZCut, kControlEdit, "", 1));
  d.controls.push_back(make_dialog_control(kXyzCutToBottom, kControlCheckBox, "カット部を最下点まで下げる"));
  d.controls.push_back(make_dialog_control(1204, kControlLabel, "Ｚ最小値"));
  d.controls.push_back(make_dialog_control(kXyzZMinimum, kControlEdit, "", 1));
  d.controls.push_back(make_dialog_control(kXyzBottomToMinimum, kControlCheckBox, "下げる場合、底面を追従させる"));
  // These names must follow the order of kXyzLimits, as each is put on the check box of the entry
  // with the same index. It differs from the slot order, where the minimums come first.
  const char* names[4] = {"XMAX", "YMAX", "XMIN", "YMIN"};
  for (int k = 0; k < 4; ++k) {
    const XyzLimitIds& l = kXyzLimits[k];
    d.controls.push_back(make_dialog_control(l.check, kControlCheckBox, names[k]));
    d.controls.push_back(make_dialog_control(l.edit, kControlEdit, "", 1));
    d.controls.push_back(make_dialog_control(l.scroll, kControlScrollBar, "", 1));
  }
  add_ok_cancel_buttons(d);
  auto staged = std::make_shared<XyzCutStaging>();
  d.procedure = [staged](Dialog& dialog, const DialogEvent& e) { xyz_cut_procedure(dialog, e, *staged); };
  return d;
}

Dialog make_thinning_dialog() {
  Dialog d = make_program_dialog(kThinningResource, kThinningName, "間引き");
  d.topmost = 0;
  int s = kFirstStatic;
  d.controls.push_back(make_dialog_control(1343, kControlLabel, "間引き数："));
  d.controls.push_back(make_dialog_control(kThinCount, kControlEdit, "", 1));
  d.controls.push_back(make_dialog_control(kThinScroll, kControlScrollBar, "", 1));
  d.controls.push_back(make_dialog_control(1344, kControlGroupBox, "間引き後の終端調整"));
  d.controls.push_back(make_dialog_control(1347, kControlLabel, "X方向終端:", 0, 1344));
  d.controls.push_back(make_dialog_radio(kThinXAdd, "付加", 1, 1, 1344));
  d.controls.push_back(make_dialog_radio(kThinXCut, "カット", 1, 1, 1344));
  d.controls.push_back(make_dialog_control(1348, kControlLabel, "Y方向終端:", 0, 1344));
  // The Y pair is given 2 where the X pair has 1: both pairs sit in box 1344, but each is a choice
  // of its own.
  d.controls.push_back(make_dialog_radio(kThinYAdd, "付加", 2, 1, 1344));
  d.controls.push_back(make_dialog_radio(kThinYCut, "カット", 2, 1, 1344));
  d.controls.push_back(make_dialog_control(1345, kControlLabel, "DMFサイズ ="));
  d.controls.push_back(make_dialog_control(kThinDmfSize, kControlLabel, "", 1));
  d.controls.push_back(make_dialog_control(s++, kControlLabel, "Bytes", 1));
  d.controls.push_back(make_dialog_control(1346, kControlLabel, "DMEサイズ >"));
  d.controls.push_back(make_dialog_control(kThinDmeSize, kControlLabel, "", 1));
  d.controls.push_back(make_dialog_control(s++, kControlLabel, "Bytes", 1));
  add_ok_cancel_buttons(d);
  auto staged = std::make_shared<ThinningStaging>();
  d.procedure = [staged](Dialog& dialog, const DialogEvent& e) { thinning_procedure(dialog, e, *staged); };
  return d;
}

Dialog make_swing_dialog(int model_kind) {
  Dialog d = make_program_dialog(kSwingResource, kSwingName, "振り指定");
  d.controls.push_back(make_dialog_control(1209, kControlGroupBox, "軸指定(&A)"));
  d.controls.push_back(make_dialog_radio(kSwingX, "Ｘ軸", 1, 0, 1209));
  d.controls.push_back(make_dialog_radio(kSwingY, "Ｙ軸", 1, 1, 1209));
  // Left out from the start, so that no backend ever builds it.
  if (swing_offers_z(model_kind)) d.controls.push_back(make_dialog_radio(kSwingZ, "Z軸", 1, 1, 1209));
  d.controls.push_back(make_dialog_control(1210, kControlGroupBox, "軸中心"));
  d.controls.push_back(make_dialog_control(1213, kControlLabel, "Ｘ値(&X)：", 0, 1210));
  d.controls.push_back(make_dialog_control(kSwingCentreX, kControlEdit, "", 1, 1210));
  d.controls.push_back(make_dialog_control(1214, kControlLabel, "Ｙ値(&Y)：", 0, 1210));
  d.controls.push_back(make_dialog_control(kSwingCentreY, kControlEdit, "", 1, 1210));
  d.controls.push_back(make_dialog_control(1215, kControlLabel, "Ｚ値(&Z)：", 0, 1210));
  d.controls.push_back(make_dialog_control(kSwingCentreZ, kControlEdit, "", 1, 1210));
  d.controls.push_back(make_dialog_control(1211, kControlLabel, "振り角(&D)："));
  d.controls.push_back(make_dialog_control(kSwingAngle, kControlEdit, "", 1));
  d.controls.push_back(make_dialog_control(1212, kControlLabel, "度", 1));
  add_ok_cancel_buttons(d, "実行(&G)");
  // The initial 0 is only a placeholder, as the opening event loads the stored axis before any
  // click is handled.
  auto staged = std::make_shared<int32_t>(0);
  // Captures the same model kind that decided above whether the Z radio exists, so the procedure
  // and the controls cannot disagree.
  d.procedure = [model_kind, staged](Dialog& dialog, const DialogEvent& e) {
    swing_procedure(dialog, e, model_kind, *staged);
  };
  return d;
}

// This and the functions below follow one pattern: ask for a test's answer, otherwise build the
// dialog and run it. The result is 1 when the settings were confirmed and the command may go
// ahead, and 0 when it should stop.
int rotate_mirror_proc() {
  // The function's own name is passed as the key, so renaming the function changes what a test
  // must answer to. The check comes before run_modal, so an answered dialog can return 1 even in
  // batch mode.
  if (int ok = 0; work_dialog_answered_by_test(__func__, ok)) return ok;
  Dialog d = make_rotate_mirror_dialog();
  return run_modal(d);
}
int move_work_proc() {
  if (int ok = 0; work_dialog_answered_by_test(__func__, ok)) return ok;
  Dialog d = make_move_dialog();
  return run_modal(d);
}
// The model kind is needed while the dialog runs, to grey the keep boxes, and has no effect on the
// result returned.
int reverse_press_proc(int model_kind) {
  if (int ok = 0; work_dialog_answered_by_test(__func__, ok)) return ok;
  Dialog d = make_reverse_dialog(model_kind);
  return run_modal(d);
}
int offset_work_proc() {
  if (int ok = 0; work_dialog_answered_by_test(__func__, ok)) return ok;
  Dialog d = make_offset_dialog();
  return run_modal(d);
}
int xyz_cut_proc() {
  if (int ok = 0; work_dialog_answered_by_test(__func__, ok)) return ok;
  Dialog d = make_xyz_cut_dialog();
  return run_modal(d);
}
int thinning_proc() {
  if (int ok = 0; work_dialog_answered_by_test(__func__, ok)) return ok;
  Dialog d = make_thinning_dialog();
  return run_modal(d);
}
// The model kind decides both which axis radios are built and which axis is selected on opening.
int swing_proc(int model_kind) {
  if (int ok = 0; work_dialog_answered_by_test(__func__, ok)) return ok;
  Dialog d = make_swing_dialog(model_kind);
  return run_modal(d);
}
