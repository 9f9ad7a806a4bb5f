// The work edit commands (see work_edit_commands.h): each reads its
// parameters from its dialog or the command line, stores the undo snapshot
// where the work can be restored, calls the work operation, brings the
// grid's derived values in line and shows the result with its sounds.
#include "ui/commands/work_edit_commands.h"

#include <algorithm>
#include <cmath>

#include "core/services.h"
#include "core/state.h"
#include "cutting/state.h"
#include "platform/ui.h"
#include "ui/window/menus.h"
#include "ui/plugins/plugin_host.h"
#include "ui/window/progress.h"
#include "ui/state.h"
#include "ui/dialogs/work_edit_dialogs.h"
#include "view/projection.h"
#include "view/resources.h"
#include "view/state.h"
#include "view/work_drawing.h"
#include "work/basis_model.h"
#include "work/state.h"
#include "work/work_offset.h"
#include "work/work_transform.h"
#include "work/work_undo.h"

namespace {

constexpr int kCmdDifferencePaint = 32893;
constexpr uint8_t kMarkBit = 0x01;
constexpr uint8_t kWithoutPen = 0xF1;  // every bit but the three pen bits

bool in_batch() { return command_line_options.batch != 0; }

// The command line gives its value in param (the menu sends 0); in batch
// mode no dialog opens, so the command takes param and the settings too.
bool from_command_line(int64_t param) { return param != 0 || in_batch(); }

bool work_is_cut() { return work_grid.work_state == kWorkCut; }

std::size_t point_count() { return static_cast<std::size_t>(std::max<int64_t>(work_grid.point_count, 0)); }

void show_wait_cursor() {
  if (!in_batch()) set_view_cursor(kCursorWait);
}
void end_wait_cursor() {
  if (!in_batch()) set_cursor_for_mode();
}

// The Basis Model no longer matches a turned, mirrored or moved work: its
// name goes and its array is freed; from the menu difference paint is greyed.
void discard_basis_model(bool grey_difference_paint) {
  ini_settings.basis_model_name.clear();
  ini_settings.basis_model_path.clear();
  free_basis_model_buffer();
  if (!grey_difference_paint) return;
  if (UiMenuEntry* e = find_menu_item(main_window.menu, kCmdDifferencePaint)) e->enabled = 0;
}

// Every point projected again and the view drawn in full.
void repaint_whole_view() {
  if (work_grid.nx >= 2 && work_grid.ny >= 2) project_grid_to_screen();
  view_state.redraw = 1;
  paint_view();
  ++work_edit_state.full_repaints;
}

// The sound of an edit around its repaint: once and waited for on an uncut
// block, looped while a cut work is drawn; then stopped, 200 ms, and the
// closing sound.
void repaint_with_sound(const char* sound, const char* closing, bool cut, bool draw) {
  const bool sound_on = ini_settings.sound != 0;
  if (sound_on) play_sound(sound, cut ? kSoundLooped : kSoundOnceSync);
  if (draw) repaint_whole_view();
  if (!sound_on) return;
  stop_sound();
  sleep_ms(200);
  play_sound(closing, kSoundOnceAsync);
}

// After a thinning: the derived values, the visible range and the state.
void settle_after_reshape() {
  refresh_grid_derived_values(1);
  compute_visible_cell_range();
  settle_work_state_from_surface();
}

}  // namespace

void settle_work_state_from_surface() {
  const std::size_t n = point_count();
  double top = -999999.9;
  for (std::size_t k = 0; k < n; ++k) top = std::max(top, static_cast<double>(work_grid.current_heights[k]));
  work_grid.top_z = top;
  int32_t state = ini_settings.share_mode ? kWorkCut : kWorkDefined;
  for (std::size_t k = 0; k < n && state != kWorkCut; ++k) {
    if (static_cast<double>(work_grid.current_heights[k]) != top || work_grid.current_attributes[k] != 0)
      state = kWorkCut;
  }
  work_grid.work_state = state;
}

int apply_offset_kind(int64_t kind) {
  struct Kind {
    int64_t code;
    int32_t direction;
    bool painted_only, also_outside;
  };
  static constexpr Kind kKinds[] = {
      {1, kOffsetNormal, false, false},      {2, kOffsetNormal, true, false},
      {3, kOffsetNormal, true, true},        {11, kOffsetZ, false, false},
      {12, kOffsetZ, true, false},           {21, kOffsetHorizontal, false, false},
      {22, kOffsetHorizontal, true, false},  {23, kOffsetHorizontal, true, true},
  };
  for (const Kind& k : kKinds) {
    if (k.code != kind) continue;
    offset_job.direction = k.direction;
    offset_job.painted_only = k.painted_only;
    offset_job.also_outside = k.also_outside;
    return 1;
  }
  return 0;
}

int rotate_mirror_work_command(int, int64_t param) {
  const bool line = from_command_line(param);
  if (line) {
    if (param < 1 || param > 5) return 0;
    work_operation_settings.rotate_mirror_mode = static_cast<int32_t>(param);
  } else {
    if (rotate_mirror_proc() != 1) return 0;
    show_wait_cursor();
  }
  const int32_t mode = work_operation_settings.rotate_mirror_mode;
  discard_basis_model(!line);
  save_undo_snapshot();
  int result = rotate_mirror_work();
  const bool quarter = mode == kTurnPlus90 || mode == kTurnMinus90;
  if (result == kWorkOperationDone && quarter) result = finish_quarter_turn();
  if (result != kWorkOperationDone) {
    if (!line) end_wait_cursor();
    return 0;
  }
  if (line) return 1;
  if (quarter) {
    view_state.difference_display = 0;
    update_view_rotation();
    fit_view_scale_to_window();
  }
  set_rotation_centre_work_centre();
  repaint_whole_view();
  end_wait_cursor();
  return 1;
}

int move_work_command(int, int64_t param) {
  const bool line = from_command_line(param);
  if (line) {
    if (param != kMoveByDistance && param != kMoveToPoint) return 0;
    work_operation_settings.move_mode = static_cast<int32_t>(param);
    discard_basis_model(false);
    save_undo_snapshot();
    return move_work() == kWorkOperationDone ? 1 : 0;
  }
  if (move_work_proc() != 1) return 0;
  show_wait_cursor();
  discard_basis_model(true);
  save_undo_snapshot();
  const int result = move_work();
  // The moved work is also the undo state, and the removal volume starts from it.
  if (result == kWorkOperationDone) {
    save_undo_snapshot();
    repaint_whole_view();
  }
  end_wait_cursor();
  return result == kWorkOperationDone ? 1 : 0;
}

int offset_work_command(int, int64_t param) {
  const bool line = from_command_line(param);
  if (line) {
    apply_offset_kind(param);  // any other value keeps the last dialog's
  } else if (offset_work_proc() != 1) {
    return 0;
  }
  const float v = ini_settings.offset_value;
  const bool cut = work_is_cut();
  if (v == 0.0f || !std::isfinite(v)) return 0;
  if (offset_job.direction == kOffsetHorizontal && !cut) return 0;
  show_wait_cursor();
  save_undo_snapshot();
  int result = kOffsetNothing;
  if (cut && offset_job.direction != kOffsetZ) {
    const bool progress = ini_settings.progress_bar != 0;
    if (progress) open_progress(0, kProgressCount, work_grid.point_count, std::string(), "オフセット中", "Offset");
    if (offset_job.painted_only)
      result = offset_job.also_outside ? offset_painted_points_outside() : offset_painted_points_inside();
    else
      result = offset_whole_work(v);
    if (progress) close_progress();
  } else {
    result = offset_job.painted_only ? shift_painted_points_z() : shift_work_z();
  }
  // Escape leaves the work partly offset: it is shown as it stands.
  if (result != kOffsetDone && result != kOffsetStopped) {
    end_wait_cursor();
    return 0;
  }
  set_rotation_centre_work_centre();
  repaint_with_sound(v > 0 ? "welding.wav" : "grinder2.wav", v > 0 ? "weldoku.wav" : "grindoff.wav", cut, !line);
  end_wait_cursor();
  return 1;
}

int cut_at_xyz_command(int, int64_t param) {
  const bool line = from_command_line(param);
  if (!line && xyz_cut_proc() != 1) return 0;
  show_wait_cursor();
  save_undo_snapshot();
  const auto& l = work_operation_settings.xy_limits;  // minimum X, minimum Y, maximum X, maximum Y
  const bool whole = l[0] <= work_grid.origin_x && l[1] <= work_grid.origin_y && l[2] >= work_extent.max_x &&
                     l[3] >= work_extent.max_y;
  int result = kWorkOperationRefused;
  if (whole) {
    result = clamp_work_z_range();
  } else {
    result = crop_work_xy(l[0], l[1], l[2], l[3]);
    if (result == kWorkOperationDone) compute_display_step(1);
  }
  if (result != kWorkOperationDone) {
    end_wait_cursor();
    return 0;
  }
  const bool sound_on = ini_settings.sound != 0;
  if (sound_on) play_sound("grinder2.wav", kSoundOnceSync);
  if (!line) repaint_whole_view();
  if (sound_on) {
    stop_sound();
    sleep_ms(200);
    play_sound("grindoff.wav", kSoundOnceAsync);
  }
  end_wait_cursor();
  return 1;
}

int thin_work_command(int, int64_t param) {
  const bool line = from_command_line(param);
  if (!line && thinning_proc() != 1) return 0;
  save_undo_snapshot();
  if (thin_work_grid() != kWorkOperationDone) return 0;
  settle_after_reshape();
  if (!line) {
    set_rotation_centre_work_centre();
    repaint_whole_view();
  }
  return 1;
}

int paint_all_command(int, int64_t) {
  work_grid.mark_state = kMarkWholeSurface;
  show_wait_cursor();
  const std::size_t n = point_count();
  for (std::size_t k = 0; k < n; ++k) work_grid.current_attributes[k] |= kMarkBit;
  if (!in_batch()) repaint_with_sound("hake.wav", "kanoku.wav", work_is_cut(), true);
  end_wait_cursor();
  return 1;
}

int peel_all_command(int, int64_t) {
  work_grid.mark_state = kMarkNone;
  const std::size_t n = point_count();
  for (std::size_t k = 0; k < n; ++k) work_grid.current_attributes[k] &= static_cast<uint8_t>(~kMarkBit);
  if (in_batch()) return 1;
  if (ini_settings.sound) play_sound("hera1.wav", kSoundOnceSync);
  repaint_with_sound("hera2.wav", "heraoku.wav", work_is_cut(), true);
  return 1;
}

int strip_pen_color_command(int, int64_t param) {
  const bool line = from_command_line(param);
  int64_t pen = param;
  if (!line) {
    if (strip_pen_proc() != 1) return 0;
    pen = work_edit_state.strip_pen;
  }
  if (pen < 1 || pen > 8) return 0;
  show_wait_cursor();
  const std::size_t n = point_count();
  for (std::size_t k = 0; k < n; ++k) {
    uint8_t& a = work_grid.current_attributes[k];
    if (pen == 8 || ((a >> 1) & 7) == pen) a &= kWithoutPen;
  }
  if (!in_batch() && !line) repaint_whole_view();
  end_wait_cursor();
  return 1;
}

int removal_volume_command(int, int64_t) {
  compute_removal_volume();
  removal_volume_proc();
  return 1;
}

int modifier_plugin_command(int id, int64_t) {
  const int member = id - kCmdPluginModifyFirst;
  if (member < 0 || member >= kMaxPluginMembers) return 0;
  ++plugin_table.items_asked;  // as the plug-in host counts its items
  plugin_table.last_item = id;
  show_wait_cursor();
  if (modify_work_by_plugin(member) != 1) {
    end_wait_cursor();
    return 0;
  }
  settle_after_reshape();
  if (!in_batch()) {
    set_rotation_centre_work_centre();
    repaint_whole_view();
  }
  end_wait_cursor();
  return 1;
}
