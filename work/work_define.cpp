// The pitch choice, the grid of a box, the allocation beside the current
// work, fresh-grid initialisation and the three definitions of a work.
//
// Every definition computes what it needs first and changes the records
// only once the new grid exists; until then a refusal restores the pitches
// and work_definition it has touched.
#include "work/work_define.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "core/ini_settings.h"
#include "core/messages.h"
#include "core/services.h"
#include "core/state.h"
#include "cutting/current_tool.h"
#include "cutting/state.h"
#include "cutting/work_grid.h"
#include "nc/interp.h"
#include "nc/state.h"
#include "platform/text.h"
#include "platform/ui.h"
#include "work/work_undo.h"

namespace {

constexpr MessagePair kReversedX{"X値の最大最小が逆転しています", "The maximum and the minimum of X value are reversed."};
constexpr MessagePair kReversedY{"Y値の最大最小が逆転しています", "The maximum and the minimum of Y value are reversed."};
constexpr MessagePair kReversedZ{"Z値の最大最小が逆転しています", "The maximum and the minimum of Z value are reversed."};

// The pitches a definition may change, kept to be put back on a refusal.
struct PitchSettings {
  double work_pitch, user_pitch, move_pitch;
};
PitchSettings saved_pitches() {
  const IniSettings& ini = ini_settings;
  return {ini.work_pitch, ini.user_pitch, ini.move_pitch};
}
void restore_pitches(const PitchSettings& p) {
  IniSettings& ini = ini_settings;
  ini.work_pitch = p.work_pitch;
  ini.user_pitch = p.user_pitch;
  ini.move_pitch = p.move_pitch;
}

void redraw_work_field() {
  if (!command_line_options.batch) work_menu_hooks.redraw_work_field();
}

// The failed allocation's message and the cleared view.
void report_no_memory() {
  show_message_box("Memory over! Try again!", "Work Size", kMbOk | kMbTopmost);
  work_view_hooks.fill_view_background();
}

// Control point after a two-point or origin definition by NEW CONTROL
// POINT, written back to the INI; the run places it (it owns the point)
// before the view shows the tool there, and returns to it.
void place_control_point() {
  const int32_t choice = ini_settings.new_control_point;
  work_run_hooks.place_control_point(choice, ini_settings.specified_point);
  write_ini_new_control_point(choice);
}

void show_new_work() {
  work_view_hooks.refit_and_repaint_view();
  play_sound("workset.wav", kSoundOnceAsync);
}

// The end of a two-point or origin definition once the grid exists.
void finish_box_definition(bool refresh_checks) {
  place_control_point();
  work_command_hooks.clear_loaded_model_name();
  set_program_origin();
  show_new_work();
  if (refresh_checks) work_menu_hooks.refresh_menu_checks();
}

// The pitch chosen for the box in ini_settings goes to the grid and the
// current tool.
void apply_work_pitch(WorkGrid& g) {
  g.pitch = ini_settings.work_pitch;
  g.pitch_sq = g.pitch * g.pitch;
  select_tool(tool_table.current_tool, 0, g.pitch);
}

// What a definition puts back when it is refused, and the cursor shown
// before its wait cursor.
struct DefinitionRestore {
  PitchSettings pitches;
  WorkDefinition definition;
  int cursor;
};

// The start of a definition: the wait cursor, the work menus enabled.
DefinitionRestore begin_definition() {
  const int cursor = set_cursor(kCursorWait);
  work_menu_hooks.enable_work_menus();
  return {saved_pitches(), work_definition, cursor};
}

// Allocation, initialisation and the message of a failure; restores the
// pitches and the definition kept on a failure.
int make_work_or_restore(const Vec3& min, const Vec3& max, const DefinitionRestore& kept) {
  if (make_work_from_box(min, max) == 1) return kWorkDefineOk;
  restore_pitches(kept.pitches);
  work_definition = kept.definition;
  report_no_memory();
  return kWorkDefineNoMemory;
}

// The dialog of a definition: false (and the work field drawn again) when
// it was cancelled.
bool dialog_confirmed(int (*dialog)()) {
  if (dialog() == kWorkDialogOk) return true;
  redraw_work_field();
  return false;
}

// The end of a two-point or origin definition: the work made, the control
// point placed and the view refitted, or the refusal reported.
int make_box_definition(const Vec3& min, const Vec3& max, const DefinitionRestore& kept, bool refresh_checks) {
  const int rc = make_work_or_restore(min, max, kept);
  if (rc == kWorkDefineOk) finish_box_definition(refresh_checks);
  set_cursor(kept.cursor);
  redraw_work_field();
  return rc;
}

}  // namespace

void choose_auto_pitch() {
  IniSettings& ini = ini_settings;
  if (ini.auto_pitch) {
    const double dx = work_definition.max_corner.x - work_definition.min_corner.x;
    const double dy = work_definition.max_corner.y - work_definition.min_corner.y;
    for (double p : kAutoPitchCandidates) {
      const int64_t nx = grid_count_for_extent(dx, p);
      const int64_t ny = grid_count_for_extent(dy, p);
      if (nx * ny <= ini.auto_pitch_limit) {
        ini.user_pitch = p;
        break;
      }
    }
    if (ini.min_pitch > 0 && ini.user_pitch <= ini.min_pitch) ini.user_pitch = ini.min_pitch;
  }
  // A pitch set from outside (the INI, a dialog, the command line) is kept
  // within the pitches a work may have.
  if (!(ini.user_pitch >= kMinWorkPitch)) ini.user_pitch = kMinWorkPitch;
  if (ini.user_pitch > kMaxWorkPitch) ini.user_pitch = kMaxWorkPitch;
  ini.work_pitch = ini.user_pitch;
  if (ini.auto_move_pitch) ini.move_pitch = ini.move_pitch_factor * ini.work_pitch;
}

int32_t grid_count_for_extent(double extent, double pitch) {
  const int32_t n = truncate_to_int(extent / pitch + 1.5);
  return n < 2 ? 2 : n;
}

int alloc_work_grid_beside_current(int32_t nx, int32_t ny, double pitch) {
  WorkGrid& g = work_grid;
  if (g.share_mode || (g.allocated_nx == 0 && g.allocated_ny == 0)) {
    g.nx = nx;
    g.ny = ny;
    g.pitch = pitch;
    return alloc_work_grid(1);
  }
  WorkGrid current = std::move(g);
  g = WorkGrid{};
  g.generation = current.generation;
  g.keep_line_tags = current.keep_line_tags;
  g.keep_undo = current.keep_undo;
  g.share_mode = current.share_mode;
  g.share_name = current.share_name;
  g.basis_model_present = current.basis_model_present;
  g.memory_limit_bytes = current.memory_limit_bytes;
  g.fail_allocation_at = current.fail_allocation_at;
  g.nx = nx;
  g.ny = ny;
  g.pitch = pitch;
  if (alloc_work_grid(1) == 1) return 1;
  // The moved vectors and mappings kept their memory, so the views of the
  // record stay valid when it comes back; the generation only goes on.
  const uint64_t generation = g.generation;
  const WorkAllocFailure failure = g.alloc_failure;
  std::string detail = std::move(g.alloc_failure_detail);
  const int32_t attempts = g.allocation_attempts;
  g = std::move(current);
  g.generation = generation + 1;
  g.alloc_failure = failure;
  g.alloc_failure_detail = std::move(detail);
  g.allocation_attempts = attempts;
  return 0;
}

void init_fresh_work() {
  WorkGrid& g = work_grid;
  if (g.work_state == kWorkNone) {
    const std::size_t n = static_cast<std::size_t>(std::clamp<int64_t>(g.point_count, 0, g.current_heights.size()));
    std::fill_n(g.current_heights.begin(), n, double_to_float(g.top_z));
    g.bottom_z = work_extent.origin_z;
    g.work_state = ini_settings.share_mode ? kWorkCut : kWorkDefined;
  }
  work_view_hooks.set_rotation_centre_work_centre();
  work_view_hooks.set_eye_distance_from_work();
  const bool fixed = work_view_hooks.discoloration_band_fixed() != 0;
  if (!fixed) {
    ini_settings.discoloration_lower = double_to_float(work_extent.origin_z);
    ini_settings.discoloration_upper = double_to_float(work_extent.origin_z + (g.top_z - work_extent.origin_z) * 2.0 / 3.0);
  }
}

void fill_line_tags_with_default() {
  WorkGrid& g = work_grid;
  std::fill(g.line_tags.begin(), g.line_tags.end(), 0);
}

void fill_attributes_with_default() {
  WorkGrid& g = work_grid;
  std::fill(g.current_attributes.begin(), g.current_attributes.end(), uint8_t{0});
  const std::span<uint8_t> other = other_attributes(g);
  std::fill(other.begin(), other.end(), uint8_t{0});
}

int make_work_from_box(const Vec3& min, const Vec3& max) {
  const double pitch = ini_settings.work_pitch;
  const int32_t nx = grid_count_for_extent(max.x - min.x, pitch);
  const int32_t ny = grid_count_for_extent(max.y - min.y, pitch);
  if (alloc_work_grid_beside_current(nx, ny, pitch) != 1) return 0;
  WorkGrid& g = work_grid;
  g.allocated = true;
  apply_work_pitch(g);
  g.origin_x = min.x;
  g.origin_y = min.y;
  work_extent.origin_z = min.z;
  g.top_z = max.z;
  work_extent.max_x = min.x + (nx - 1) * pitch;
  work_extent.max_y = min.y + (ny - 1) * pitch;
  work_definition.min_corner = min;
  work_definition.max_corner = Vec3{work_extent.max_x, work_extent.max_y, max.z};
  work_view_hooks.reset_traced_points();
  g.mark_state = kMarkNone;
  g.work_state = kWorkNone;
  init_fresh_work();
  fill_line_tags_with_default();
  fill_attributes_with_default();
  save_undo_snapshot();
  return 1;
}

int define_work_by_two_points() {
  if (!dialog_confirmed(work_dialog_hooks.show_two_point_dialog)) return kWorkDefineCancelled;
  const Vec3 min = work_definition.min_corner;
  const Vec3 max = work_definition.max_corner;
  const MessagePair* reversed = !(max.x > min.x)   ? &kReversedX
                                : !(max.y > min.y) ? &kReversedY
                                : !(max.z > min.z) ? &kReversedZ
                                                   : nullptr;
  if (reversed) {
    show_message_pair(*reversed, kMbOk);
    redraw_work_field();
    return kWorkDefineReversed;
  }
  const DefinitionRestore kept = begin_definition();
  choose_auto_pitch();
  return make_box_definition(min, max, kept, true);
}

int define_work_from_box() {
  const Vec3 min = work_definition.min_corner;
  const Vec3 max = work_definition.max_corner;
  if (!(max.x > min.x && max.y > min.y && max.z > min.z)) return kWorkDefineReversed;
  const DefinitionRestore kept = begin_definition();
  choose_auto_pitch();
  return make_box_definition(min, max, kept, true);
}

int define_work_around_origin() {
  if (!dialog_confirmed(work_dialog_hooks.show_origin_dialog)) return kWorkDefineCancelled;
  return define_work_around_origin_as_set();
}

int define_work_around_origin_as_set() {
  const DefinitionRestore kept = begin_definition();
  const WorkDefinition& definition = kept.definition;
  choose_auto_pitch();
  // The origin of the work coordinate system in use: the external offset,
  // and the selected system's offset when one is selected.
  Vec3 offset = offset_memory.work[0];
  const int32_t system = modal_state.work_system;
  if (system > 0 && system < kWorkOffsetEntries) {
    const Vec3& w = offset_memory.work[static_cast<std::size_t>(system)];
    offset = Vec3{offset.x + w.x, offset.y + w.y, offset.z + w.z};
  }
  double low[3], extent[3];
  const double offsets[3] = {offset.x, offset.y, offset.z};
  for (int k = 0; k < 3; ++k) {
    const WorkAxisDefinition& a = definition.axis[static_cast<std::size_t>(k)];
    const double base = a.side == kSideLow ? 0.0 : a.side == kSideCentre ? -a.size / 2 : -a.size;
    low[k] = base + offsets[k] - a.first_margin;
    extent[k] = a.first_margin + a.second_margin + a.size;
  }
  const Vec3 min{low[0], low[1], low[2]};
  const Vec3 max{low[0] + extent[0], low[1] + extent[1], low[2] + extent[2]};
  return make_box_definition(min, max, kept, false);
}

namespace {

constexpr MessagePair kPathAboveWork{
    "NCデータの範囲から求めた被切削材の上面は切削送りの終点の最も高い工具先端の高さなので、"
    "切削送りはどれも上面より下に届かず、何も削れません（WORK MARGIN(Z)で上面を上げられます）。",
    "The top of the work from the NC program's extents is the highest tool tip at the end of a cutting move, "
    "and no cutting move goes below it: a run cuts nothing (WORK MARGIN(Z) raises the top)."};

// The top is the highest tip of the cutting moves' end points; a program
// whose cutting moves all end at one height (a pocket plunged to its floor
// and cut there) gets its floor as the top, and a run would cut nothing
// without a word.
void tell_if_path_misses_work(double lowest_tip) {
  if (!(lowest_tip >= work_grid.top_z)) return;
  const std::string text = std::string(message_text(kPathAboveWork)) +
                           format_c("\nZ %.3f >= %.3f", lowest_tip, work_grid.top_z);
  show_message_box(text, std::string(kMessageCaption), kMbOk | kMbTopmost);
}

}  // namespace

int define_work_from_nc_extents() {
  const DefinitionRestore kept = begin_definition();
  NcExtentCheck check;
  if (work_command_hooks.run_nc_extent_check(check) != 1) {
    set_cursor(kept.cursor);
    return kWorkDefineNoProgram;
  }
  Vec3 min = check.cutting_min;
  Vec3 max = check.cutting_max;
  // No cutting move in X or Y: the box of all end points, and a block of
  // 10 mm just below the lowest of them.
  const bool from_cutting_moves = !(min.x > max.x || min.y > max.y);
  if (!from_cutting_moves) {
    min.x = check.all_min.x;
    min.y = check.all_min.y;
    max.x = check.all_max.x;
    max.y = check.all_max.y;
    max.z = check.all_min.z - 5.0;
    min.z = max.z - 10.0;
  }
  const std::array<float, 3>& margin = ini_settings.work_margin;
  min.x -= margin[0];
  max.x += margin[0];
  min.y -= margin[1];
  max.y += margin[1];
  if (check.nc_error != 0) {
    work_command_hooks.report_run_end_code(100 + check.nc_error);
    set_cursor(kept.cursor);
    return kWorkDefineNcError;
  }
  work_definition.min_corner = min;
  work_definition.max_corner = max;
  choose_auto_pitch();
  min.z -= 10.0;
  max.z += margin[2];
  const int rc = make_work_or_restore(min, max, kept);
  if (rc == kWorkDefineOk) {
    work_run_hooks.place_control_point(kControlPointSpecify, check.start_point);
    set_program_origin();
    show_new_work();
    work_menu_hooks.refresh_menu_checks();
    if (from_cutting_moves) tell_if_path_misses_work(check.cutting_min.z);
  }
  set_cursor(kept.cursor);
  return rc;
}
