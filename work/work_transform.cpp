// The geometric work operations: Z clamp, crop, turns and mirrors, move,
// thinning and flip, with the after-steps of a quarter turn and of a pitch
// or count change.
//
// Point (column j, row i) is element i * nx + j; X grows with j from the
// origin X, Y with i from the origin Y, both at the pitch.
#include "work/work_transform.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <span>
#include <vector>

#include "core/ini_settings.h"
#include "core/state.h"
#include "cutting/current_tool.h"
#include "cutting/state.h"
#include "cutting/work_grid.h"
#include "work/work_define.h"
#include "work/work_operations_internal.h"
#include "work/work_undo.h"

namespace {

bool work_present(const WorkGrid& g) {
  return g.nx >= 2 && g.ny >= 2 && g.pitch > 0 && !g.current_heights.empty() &&
         static_cast<int64_t>(g.current_heights.size()) >= static_cast<int64_t>(g.nx) * g.ny;
}

std::size_t points_of(const WorkGrid& g) { return static_cast<std::size_t>(int64_t{g.nx} * g.ny); }

// The source rule of the crop and the move: the other pair when there is
// one (the caller's snapshot filled it), else the current pair in place.
const float* source_heights(const WorkGrid& g) {
  return work_keeps_undo_pair() ? other_heights(g).data() : g.current_heights.data();
}
const uint8_t* source_attributes(const WorkGrid& g) {
  return work_keeps_undo_pair() ? other_attributes(g).data() : g.current_attributes.data();
}

// The maximum corner from the origin and the counts, in work_extent and
// the definition, with the origin written to the definition's minimum.
void set_box_from_origin() {
  WorkGrid& g = work_grid;
  work_extent.max_x = g.origin_x + static_cast<double>(g.nx - 1) * g.pitch;
  work_extent.max_y = g.origin_y + static_cast<double>(g.ny - 1) * g.pitch;
  work_definition.min_corner.x = g.origin_x;
  work_definition.min_corner.y = g.origin_y;
  work_definition.max_corner.x = work_extent.max_x;
  work_definition.max_corner.y = work_extent.max_y;
}

void set_counts(int32_t nx, int32_t ny) {
  WorkGrid& g = work_grid;
  g.nx = nx;
  g.ny = ny;
  g.last_column = nx - 1;
  g.last_row = ny - 1;
  g.point_count = int64_t{nx} * ny;
  // Whoever holds the counts (the stamp's grid context) takes them again.
  ++g.generation;
}

// The index of an axis limit: trunc(offset / pitch + 0.1), -1 when it is
// not within 0 .. count - 1.
int64_t limit_index(double limit, double origin, double pitch, int32_t count) {
  const double t = (limit - origin) / pitch + 0.1;
  if (!std::isfinite(t) || t < 0 || t >= static_cast<double>(count)) return -1;
  return static_cast<int64_t>(t);
}

// The per-row and per-column tables for a grid of nx x ny points with as
// many points as the arrays hold. 1, or 0 with the tables as they were
// (grown tables are harmless: they are grow-only).
int fit_grid_tables(int32_t nx, int32_t ny) {
  WorkGrid& g = work_grid;
  if (work_operation_settings.fail_table_fit != 0) return 0;
  try {
    const std::size_t x = static_cast<std::size_t>(nx), y = static_cast<std::size_t>(ny);
    if (g.column_buffer.size() < x) g.column_buffer.resize(x, 0);
    if (g.column_table.size() < x + 2) g.column_table.resize(x + 2, 0.0);
    if (g.row_table.size() < y + 2) g.row_table.resize(y + 2, 0.0);
    if (g.coordinate_table.size() < std::max(x, y)) g.coordinate_table.resize(std::max(x, y), 0.0);
  } catch (const std::exception&) {
    return 0;
  }
  // The arrays hold at least nx * ny points; the tables now fit those counts.
  if (nx > g.allocated_nx || ny > g.allocated_ny) {
    g.allocated_nx = nx;
    g.allocated_ny = ny;
  }
  return 1;
}

void clear_marks_at(std::size_t i) {
  WorkGrid& g = work_grid;
  g.current_attributes[i] = 0;
  if (!g.line_tags.empty()) g.line_tags[i] = 0;
}

// The new index of point (j, i) of an nx x ny grid after the turn or mirror.
int64_t turned_index(int32_t mode, int64_t j, int64_t i, int64_t nx, int64_t ny) {
  switch (mode) {
    case kTurnPlus90: return j * ny + (ny - 1 - i);
    case kTurn180: return (ny - 1 - i) * nx + (nx - 1 - j);
    case kTurnMinus90: return (nx - 1 - j) * ny + i;
    case kMirrorX: return i * nx + (nx - 1 - j);
    default: return (ny - 1 - i) * nx + j;  // kMirrorY
  }
}

}  // namespace

int clamp_work_z_range() {
  WorkGrid& g = work_grid;
  if (!work_present(g)) return kWorkOperationRefused;
  const WorkOperationSettings& wos = work_operation_settings;
  const float cut = wos.z_cut_value;
  const float minimum = wos.z_minimum;
  const double old_bottom = work_extent.origin_z;
  const float old_bottom_f = static_cast<float>(old_bottom);
  const std::size_t n = points_of(g);
  std::size_t kept = 0;
  for (std::size_t k = 0; k < n; ++k) {
    float& h = g.current_heights[k];
    bool changed = false;
    if (wos.cut_part_to_bottom ? h >= cut : h > cut) {
      h = wos.cut_part_to_bottom ? old_bottom_f : cut;
      changed = true;
    } else if ((wos.bottom_part_to_minimum && static_cast<double>(h) == old_bottom) || h < minimum) {
      h = minimum;
      changed = true;
    }
    if (!changed) {
      ++kept;
      continue;
    }
    clear_marks_at(k);
    if (g.mark_state == kMarkWholeSurface) g.mark_state = kMarkSome;
  }
  if (kept == 0) g.mark_state = kMarkNone;
  g.top_z = cut;
  g.bottom_z = minimum;
  work_extent.origin_z = minimum;
  return kWorkOperationDone;
}

int crop_work_xy(double x0, double y0, double x1, double y1) {
  WorkGrid& g = work_grid;
  if (!work_present(g)) return kWorkOperationRefused;
  const double ox = g.origin_x, oy = g.origin_y, p = g.pitch;
  const int64_t a0 = limit_index(x0, ox, p, g.nx), a1 = limit_index(x1, ox, p, g.nx);
  const int64_t b0 = limit_index(y0, oy, p, g.ny), b1 = limit_index(y1, oy, p, g.ny);
  if (a0 < 0 || a1 < 0 || b0 < 0 || b1 < 0 || a1 - a0 + 1 < 2 || b1 - b0 + 1 < 2) return kWorkOperationRefused;
  const int64_t old_nx = g.nx;
  const int64_t nx = a1 - a0 + 1, ny = b1 - b0 + 1;
  work_view_hooks.move_rotation_centre(a0 > 0 ? ox - x0 : 0.0, b0 > 0 ? oy - y0 : 0.0);
  // Row by row to lower or equal indices: within one array (no undo pair,
  // the line tags) an overlapping forward move.
  const float* src_h = source_heights(g);
  const uint8_t* src_a = source_attributes(g);
  float* dst_h = g.current_heights.data();
  uint8_t* dst_a = g.current_attributes.data();
  int32_t* tags = g.line_tags.empty() ? nullptr : g.line_tags.data();
  const std::size_t row_points = static_cast<std::size_t>(nx);
  for (int64_t i = b0; i <= b1; ++i) {
    const int64_t from = i * old_nx + a0;
    const int64_t to = (i - b0) * nx;
    std::memmove(dst_h + to, src_h + from, row_points * sizeof(float));
    std::memmove(dst_a + to, src_a + from, row_points);
    if (tags) std::memmove(tags + to, tags + from, row_points * sizeof(int32_t));
  }
  g.origin_x = x0;
  g.origin_y = y0;
  work_definition.min_corner.x = x0;
  work_definition.min_corner.y = y0;
  work_extent.max_x = x1;
  work_extent.max_y = y1;
  work_definition.max_corner.x = x1;
  work_definition.max_corner.y = y1;
  set_counts(static_cast<int32_t>(nx), static_cast<int32_t>(ny));
  double top = -9999999.0;
  for (std::size_t k = 0; k < points_of(g); ++k) top = std::max(top, static_cast<double>(g.current_heights[k]));
  g.top_z = top;
  const WorkOperationSettings& wos = work_operation_settings;
  const double cut = wos.z_cut_value;
  const bool clamp_idle = (cut > top || (cut == top && !wos.cut_part_to_bottom)) &&
                          static_cast<double>(wos.z_minimum) == g.bottom_z;
  if (!clamp_idle) clamp_work_z_range();
  mark_work_layout_changed();  // the points no longer stand where the snapshot's did
  return kWorkOperationDone;
}

int rotate_mirror_work() {
  WorkGrid& g = work_grid;
  const int32_t mode = work_operation_settings.rotate_mirror_mode;
  if (!work_present(g) || mode < kTurnPlus90 || mode > kMirrorY) return kWorkOperationRefused;
  const bool quarter = mode == kTurnPlus90 || mode == kTurnMinus90;
  const std::size_t n = points_of(g);
  std::vector<float> height_copy;
  std::vector<uint8_t> attribute_copy;
  const float* src_h = nullptr;
  const uint8_t* src_a = nullptr;
  if (work_keeps_undo_pair()) {
    src_h = other_heights(g).data();
    src_a = other_attributes(g).data();
  } else {
    if (copy_current_pair(height_copy, &attribute_copy, n) != 1) {
      report_operation_no_memory();
      return kWorkOperationNoMemory;
    }
    src_h = height_copy.data();
    src_a = attribute_copy.data();
  }
  // The tables for the exchanged counts exist before any point moves, so a
  // failure leaves the work as it was.
  if (quarter && fit_grid_tables(g.ny, g.nx) != 1) {
    report_operation_no_memory();
    return kWorkOperationNoMemory;
  }
  const int64_t nx = g.nx, ny = g.ny;
  for (int64_t i = 0; i < ny; ++i) {
    for (int64_t j = 0; j < nx; ++j) {
      const std::size_t from = static_cast<std::size_t>(i * nx + j);
      const std::size_t to = static_cast<std::size_t>(turned_index(mode, j, i, nx, ny));
      g.current_heights[to] = src_h[from];
      g.current_attributes[to] = src_a[from];
    }
  }
  fill_line_tags_with_default();
  const double ox = g.origin_x, oy = g.origin_y;
  const double max_x = work_extent.max_x, max_y = work_extent.max_y;
  switch (mode) {
    case kTurnPlus90: g.origin_x = -max_y; g.origin_y = ox; break;
    case kTurn180: g.origin_x = -max_x; g.origin_y = -max_y; break;
    case kTurnMinus90: g.origin_x = oy; g.origin_y = -max_x; break;
    case kMirrorX: g.origin_x = -max_x; break;
    default: g.origin_y = -max_y; break;
  }
  set_box_from_origin();
  mark_work_layout_changed();  // the points no longer stand where the snapshot's did
  return kWorkOperationDone;
}

int finish_quarter_turn() {
  WorkGrid& g = work_grid;
  if (!work_present(g)) return kWorkOperationRefused;
  if (fit_grid_tables(g.ny, g.nx) != 1) {
    report_operation_no_memory();
    return kWorkOperationNoMemory;
  }
  set_counts(g.ny, g.nx);
  set_box_from_origin();
  return kWorkOperationDone;
}

int move_work() {
  WorkGrid& g = work_grid;
  const WorkOperationSettings& wos = work_operation_settings;
  if (!work_present(g)) return kWorkOperationRefused;
  const Vec3& d = wos.move_distance;
  const Vec3& t = wos.move_target;
  double shift = 0;
  if (wos.move_mode == kMoveByDistance) {
    if (!std::isfinite(d.x) || !std::isfinite(d.y) || !std::isfinite(d.z)) return kWorkOperationRefused;
    g.origin_x += d.x;
    g.origin_y += d.y;
    work_extent.origin_z += d.z;
    work_definition.min_corner.x += d.x;
    work_definition.min_corner.y += d.y;
    work_definition.min_corner.z += d.z;
    g.top_z += d.z;
    work_definition.max_corner.z += d.z;
    g.bottom_z += d.z;
    shift = d.z;
  } else if (wos.move_mode == kMoveToPoint) {
    if (!std::isfinite(t.x) || !std::isfinite(t.y) || !std::isfinite(t.z)) return kWorkOperationRefused;
    shift = t.z - g.bottom_z;
    g.origin_x = t.x;
    g.origin_y = t.y;
    work_extent.origin_z = t.z;
    work_definition.min_corner = t;
    g.top_z = t.z - g.bottom_z + g.top_z;
    work_definition.max_corner.z = g.top_z;
    g.bottom_z = t.z;
  } else {
    return kWorkOperationRefused;
  }
  const float* src = source_heights(g);
  const std::size_t n = points_of(g);
  for (std::size_t k = 0; k < n; ++k) {
    g.current_heights[k] = static_cast<float>(static_cast<double>(src[k]) + shift);
  }
  set_box_from_origin();
  return kWorkOperationDone;
}

int thin_work_grid() {
  WorkGrid& g = work_grid;
  const int32_t n = ini_settings.thin_count;
  // A count below 2 would divide by zero (0), give negative counts or
  // change nothing (1).
  if (!work_present(g) || n < 2) return kWorkOperationRefused;
  auto thinned = [n](int32_t count, bool edge) {
    int32_t kept = (count - 1) / n + 1;
    if (edge && int64_t{kept - 1} * n < count - 1) ++kept;
    // The old edge point stays as the second point of a short axis.
    return std::max(kept, 2);
  };
  const int64_t nx = g.nx, ny = g.ny;
  const int32_t new_nx = thinned(g.nx, ini_settings.thin_x_edge != 0);
  const int32_t new_ny = thinned(g.ny, ini_settings.thin_y_edge != 0);
  float* h = g.current_heights.data();
  uint8_t* a = g.current_attributes.data();
  int32_t* tags = g.line_tags.empty() ? nullptr : g.line_tags.data();
  // In place: every new index is at most its old index, and both rise.
  for (int64_t i = 0; i < new_ny; ++i) {
    const int64_t row = std::min<int64_t>(i * n, ny - 1);
    for (int64_t j = 0; j < new_nx; ++j) {
      const int64_t from = row * nx + std::min<int64_t>(j * n, nx - 1);
      const int64_t to = i * new_nx + j;
      h[to] = h[from];
      a[to] = a[from];
      if (tags) tags[to] = tags[from];
    }
  }
  g.pitch *= n;
  set_counts(new_nx, new_ny);
  set_box_from_origin();
  mark_work_layout_changed();  // the points no longer stand where the snapshot's did
  return kWorkOperationDone;
}

int flip_work(int direction) {
  WorkGrid& g = work_grid;
  if (!work_present(g) || (direction != kFlipX && direction != kFlipY)) return kWorkOperationRefused;
  const std::size_t n = points_of(g);
  std::vector<float> height_pair;
  std::vector<uint8_t> attribute_pair;
  std::span<float> out_h;
  std::span<uint8_t> out_a;
  if (work_keeps_undo_pair()) {
    out_h = other_heights(g);
    out_a = other_attributes(g);
  } else {
    if (work_operation_settings.fail_temporary_copy != 0 || !allocate_zeroed(height_pair, n) ||
        !allocate_zeroed(attribute_pair, n)) {
      report_operation_no_memory();
      return kWorkOperationNoMemory;
    }
    out_h = height_pair;
    out_a = attribute_pair;
  }
  const WorkOperationSettings& wos = work_operation_settings;
  const uint8_t mask = static_cast<uint8_t>((wos.keep_paint ? 0x01 : 0) | (wos.keep_pen_colour ? 0x0E : 0) |
                                            (wos.keep_cut_direction ? 0xF0 : 0));
  double highest = -999999.0;
  for (std::size_t k = 0; k < n; ++k) highest = std::max(highest, static_cast<double>(g.current_heights[k]));
  const double turn = highest + work_extent.origin_z + 10.0;
  const int64_t nx = g.nx, ny = g.ny;
  for (int64_t i = 0; i < ny; ++i) {
    for (int64_t j = 0; j < nx; ++j) {
      const std::size_t from = static_cast<std::size_t>(i * nx + j);
      const std::size_t to =
          static_cast<std::size_t>(direction == kFlipX ? i * nx + (nx - 1 - j) : (ny - 1 - i) * nx + j);
      const float z = static_cast<float>(turn - static_cast<double>(g.current_heights[from]));
      out_h[to] = z;
      out_a[to] = static_cast<uint8_t>(g.current_attributes[from] & mask);
      if (z > g.top_z) g.top_z = z;
    }
  }
  fill_line_tags_with_default();
  std::copy_n(out_h.begin(), n, g.current_heights.begin());
  std::copy_n(out_a.begin(), n, g.current_attributes.begin());
  return kWorkOperationDone;
}

int take_modified_work(int32_t nx, int32_t ny, double pitch, const double origin[3], std::span<const float> heights,
                       std::span<const uint8_t> attributes, std::span<const int32_t> tags) {
  WorkGrid& g = work_grid;
  if (!work_present(g) || nx < 2 || ny < 2) return kWorkOperationRefused;
  const uint64_t n = static_cast<uint64_t>(nx) * static_cast<uint64_t>(ny);
  const uint64_t given = std::min({heights.size(), attributes.size(), tags.size()});
  if (n > given || n > static_cast<uint64_t>(g.point_capacity)) return kWorkOperationRefused;
  if (!std::isfinite(pitch) || !(pitch > 0)) return kWorkOperationRefused;
  for (int a = 0; a < 3; ++a)
    if (!std::isfinite(origin[a])) return kWorkOperationRefused;
  const std::size_t count = static_cast<std::size_t>(n);
  for (std::size_t k = 0; k < count; ++k)
    if (!std::isfinite(heights[k])) return kWorkOperationRefused;
  if (fit_grid_tables(nx, ny) != 1) {
    report_operation_no_memory();
    return kWorkOperationNoMemory;
  }
  const bool moved = nx != g.nx || ny != g.ny || pitch != g.pitch || origin[0] != g.origin_x ||
                     origin[1] != g.origin_y || origin[2] != work_extent.origin_z;
  std::copy_n(heights.begin(), count, g.current_heights.begin());
  std::copy_n(attributes.begin(), count, g.current_attributes.begin());
  if (g.line_tags.size() >= count) std::copy_n(tags.begin(), count, g.line_tags.begin());
  g.pitch = pitch;
  g.origin_x = origin[0];
  g.origin_y = origin[1];
  work_extent.origin_z = origin[2];
  work_definition.min_corner.z = origin[2];
  set_counts(nx, ny);
  set_box_from_origin();
  if (moved) mark_work_layout_changed();
  return kWorkOperationDone;
}

void refresh_grid_derived_values(int recompute_display_step) {
  WorkGrid& g = work_grid;
  g.point_count = int64_t{g.nx} * g.ny;
  g.last_column = g.nx - 1;
  g.last_row = g.ny - 1;
  const std::size_t m = std::min(static_cast<std::size_t>(std::max(g.nx, g.ny)), g.coordinate_table.size());
  for (std::size_t k = 0; k < m; ++k) g.coordinate_table[k] = static_cast<double>(k) * g.pitch;
  IniSettings& ini = ini_settings;
  ini.user_pitch = g.pitch;
  ini.work_pitch = g.pitch;
  if (ini.auto_move_pitch) ini.move_pitch = ini.move_pitch_factor * g.pitch;
  g.pitch_sq = g.pitch * g.pitch;
  select_tool(tool_table.current_tool, 0, g.pitch);
  if (recompute_display_step) work_view_hooks.recompute_display_step();
}
