// The undo snapshot, the undo exchange and the removal volume.
#include "work/work_undo.h"

#include <algorithm>
#include <utility>

#include "core/ini_settings.h"
#include "core/services.h"
#include "core/state.h"
#include "cutting/current_tool.h"
#include "cutting/state.h"
#include "cutting/work_grid.h"
#include "nc/state.h"
#include "work/state.h"
#include "work/work_transform.h"

namespace {

// Limits the point count to 0 .. point_capacity, so a count beyond the arrays cannot make the
// snapshot's copies run past them.
std::size_t current_points(const WorkGrid& g) {
  return static_cast<std::size_t>(std::clamp<int64_t>(g.point_count, 0, g.point_capacity));
}

bool keeps_undo(const WorkGrid& g) {
  return !g.undo_heights.empty() && !g.undo_attributes.empty() && !g.current_heights.empty();
}

}  // namespace

void save_undo_snapshot() {
  WorkGrid& g = work_grid;
  UndoSnapshot& u = undo_snapshot;
  // The save counter and the cleared layout flag come before the undo pair check, so they change
  // even when nothing is stored.
  ++u.saves;
  u.layout_changed = 0;
  if (!keeps_undo(g)) return;
  u.mark_state = g.mark_state;
  u.max_x = work_extent.max_x;
  u.max_y = work_extent.max_y;
  u.top_z = g.top_z;
  u.control_point = control_point;
  u.origin_x = g.origin_x;
  u.origin_y = g.origin_y;
  u.origin_z = work_extent.origin_z;
  u.work_state = g.work_state;
  u.nx = g.nx;
  u.program_origin = modal_state.program_origin;
  u.ny = g.ny;
  u.pitch = g.pitch;
  const std::size_t n = current_points(g);
  std::copy_n(g.current_attributes.begin(), n, other_attributes(g).begin());
  std::copy_n(g.current_heights.begin(), n, other_heights(g).begin());
}

int undo_work() {
  WorkGrid& g = work_grid;
  if (!keeps_undo(g)) return 0;
  UndoSnapshot& u = undo_snapshot;
  // A snapshot whose counts the arrays cannot hold (none was saved since
  // the arrays were made) is not restored.
  const int64_t n = static_cast<int64_t>(u.nx) * u.ny;
  // Checked before the first swap, so a refusal leaves work and snapshot untouched. The coordinate
  // table must hold the longer axis, and the negated pitch test also refuses NaN.
  if (u.nx < 2 || u.ny < 2 || n > g.point_capacity ||
      g.coordinate_table.size() < static_cast<std::size_t>(std::max(u.nx, u.ny)) || !(u.pitch > 0)) {
    return 0;
  }
  const int32_t old_nx = g.nx, old_ny = g.ny;
  const double old_origin_x = g.origin_x, old_origin_y = g.origin_y;
  std::swap(u.mark_state, g.mark_state);
  std::swap(u.max_x, work_extent.max_x);
  std::swap(u.max_y, work_extent.max_y);
  std::swap(u.top_z, g.top_z);
  std::swap(u.origin_x, g.origin_x);
  std::swap(u.origin_y, g.origin_y);
  std::swap(u.origin_z, work_extent.origin_z);
  std::swap(u.work_state, g.work_state);
  std::swap(u.nx, g.nx);
  std::swap(u.program_origin, modal_state.program_origin);
  std::swap(u.ny, g.ny);
  std::swap(u.pitch, g.pitch);
  // The snapshot has no bottom Z of its own; it is derived from the origin Z just restored.
  g.bottom_z = work_extent.origin_z;
  // A shared work exchanges contents: both pairs' points, of either count.
  g.point_count = std::max<int64_t>(n, static_cast<int64_t>(old_nx) * old_ny);
  exchange_current_pair();
  // The snapshot keeps only heights and attributes, so the present tags would describe a surface
  // that is no longer current.
  std::fill(g.line_tags.begin(), g.line_tags.end(), 0);
  // The grid follows the restored counts and pitch.
  const bool counts_changed = g.nx != old_nx || g.ny != old_ny;
  // Must follow the exchange: it sets the point count, until here the larger of both, back to the
  // restored NX * NY.
  refresh_grid_derived_values(counts_changed ? 1 : 0);
  if (counts_changed) {
    // The shift is old minus restored origin: from X 30 back to X 10 it passes 20.
    work_view_hooks.move_rotation_centre(old_origin_x - g.origin_x, old_origin_y - g.origin_y);
  }
  return 1;
}

void mark_work_layout_changed() { undo_snapshot.layout_changed = 1; }

double compute_removal_volume() {
  const WorkGrid& g = work_grid;
  // Cleared first, so the early returns leave no result of an earlier call behind.
  removal_volume = 0;
  if (!keeps_undo(g) || g.nx < 2 || g.ny < 2) return 0;
  // Heights are compared index by index, which means nothing once an index stands for another
  // place.
  if (undo_snapshot.layout_changed != 0) {
    write_log_line("Removal volume: 0, the work's points moved since the undo state was kept\n");
    return 0;
  }
  const std::span<const float> now = g.current_heights;
  const std::span<const float> before = other_heights(g);
  double sum = 0;
  for (int32_t j = 0; j < g.ny; ++j) {
    // Both weights multiply, so a corner counts 0.25. On 3 x 3 points at pitch 2, lowered by 1
    // throughout, the weights sum to 4 and the result is -16: removed material counts negative.
    const double wj = j == 0 || j == g.ny - 1 ? 0.5 : 1.0;
    const int64_t row = point_index(g, 0, j);
    double row_sum = 0;
    for (int32_t i = 0; i < g.nx; ++i) {
      const double wi = i == 0 || i == g.nx - 1 ? 0.5 : 1.0;
      const std::size_t k = static_cast<std::size_t>(row + i);
      row_sum += wi * (static_cast<double>(now[k]) - static_cast<double>(before[k]));
    }
    sum += wj * row_sum;
  }
  removal_volume = sum * g.pitch_sq;
  return removal_volume;
}
