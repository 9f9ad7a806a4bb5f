// Height-field queries: the drop query, the material search in a rectangle
// and the highest reach along a segment. Invariants: the grid is only read;
// an index range is clipped in double before it becomes an integer, so a far
// or NaN point never reaches an index; each half row of the drop query walks
// away from the axis, which makes its early stop and its skip sound.
#include "cutting/grid_queries.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/ini_settings.h"
#include "cutting/state.h"
#include "cutting/step_batch.h"
#include "cutting/tool_profile.h"

namespace {

constexpr int kArborCheckNo = 0;        // ARBOR CHECK NO: only the cutting part counts

// The work grid as the queries read it.
struct GridView {
  const float* heights = nullptr;
  const double* coordinates = nullptr;  // entry k = k * pitch; null: computed
  int32_t nx = 0;
  int32_t ny = 0;
  double pitch = 0;
  double coordinate(int32_t k) const { return coordinates ? coordinates[k] : k * pitch; }
  const float* row(int32_t j) const { return heights + static_cast<int64_t>(j) * nx; }
};

// 1 when the grid has points and its current height array covers them.
int view_work_grid(const WorkGrid& g, GridView& v) {
  if (g.nx < 1 || g.ny < 1 || !(g.pitch > 0)) return 0;
  if (static_cast<int64_t>(g.current_heights.size()) < static_cast<int64_t>(g.nx) * g.ny) return 0;
  v.heights = g.current_heights.data();
  v.nx = g.nx;
  v.ny = g.ny;
  v.pitch = g.pitch;
  const std::size_t needed = static_cast<std::size_t>(std::max(g.nx, g.ny));
  v.coordinates = g.coordinate_table.size() >= needed ? g.coordinate_table.data() : nullptr;
  return 1;
}

struct IndexRange {
  int32_t first = 0;
  int32_t last = -1;
};

// The grid indices of the span lo .. hi (mm from grid point 0) on an axis of
// `count` points: first ceil(lo / pitch), last floor(hi / pitch), clipped.
// The last index rounds down, not toward zero, so a span that ends just
// before grid point 0 does not take that point in (as the stamp's footprint).
// 0 when the span misses the axis (first beyond the last index or last
// below 0; a NaN bound misses too). A span that falls between two grid
// lines inside the axis does not miss: it yields an empty range.
int span_indices(double lo, double hi, double pitch, int32_t count, IndexRange& range) {
  const double first = std::ceil(lo / pitch);
  const double last = std::floor(hi / pitch);
  const double top = count - 1;
  if (!(first <= top) || !(last >= 0)) return 0;
  range.first = first > 0 ? static_cast<int32_t>(first) : 0;
  range.last = last < top ? static_cast<int32_t>(last) : count - 1;
  return 1;
}

// Grid XY of a program point: program origin + point - work origin.
double grid_x(const QueryContext& c, const Vec3& p) { return c.program_origin.x + p.x - work_grid.origin_x; }
double grid_y(const QueryContext& c, const Vec3& p) { return c.program_origin.y + p.y - work_grid.origin_y; }
// The absolute tip height of a program z.
double tip_height(const QueryContext& c, double z) { return z + c.program_origin.z - current_tool.shift; }

// What stays fixed while the drop query walks one footprint.
struct DropWalk {
  const CurrentTool& tool;
  const GridView& grid;
  bool cutting_only;  // ARBOR CHECK NO
  double x;           // mm, the axis in grid coordinates
};

// Walks the columns from `from` to `to` (step +1 or -1, always away from the
// axis) of one row at offset dy, raising the tip z so that no point stands
// above the surface. Points at or below the running surface (the surface at
// the previous point, which only rises outward) cannot be above their own
// and are skipped; the first point beyond every band that counts ends the
// walk, as every later one is farther still.
void drop_half_row(const DropWalk& w, const float* row, double dy, int32_t from, int32_t to, int32_t step,
                   double& z) {
  const CurrentTool& t = w.tool;
  const double dy_sq = dy * dy;
  const double abs_dy = std::fabs(dy);
  double running = static_cast<float>(z);
  for (int32_t i = from; step > 0 ? i <= to : i >= to; i += step) {
    const float h = row[i];
    if (!(h > running)) continue;
    const double dx = w.x - w.grid.coordinate(i);
    const double r = std::sqrt(dx * dx + dy_sq) - t.tool_clearance;
    const KnownRadius d = r > 0 ? KnownRadius{r * r, r} : KnownRadius{0, 0};
    if (w.cutting_only ? d.sq > t.cutting_radius_sq : (d.sq > t.outer_radius_sq && !t.attachment_active)) return;
    const double cz = z + t.corner_centre_z;
    double surface;
    if (w.cutting_only) {
      surface = cutting_part_z(t, z, cz, d);
    } else if (tool_surface_z(t, z, cz, d, std::fabs(dx), abs_dy, kShankFromWidenedRadii, surface) ==
               kBandBeyond) {
      continue;  // outside every attachment box: nothing of the tool above it
    }
    const float rounded = static_cast<float>(surface);
    if (h > rounded) {
      // Raising by the difference puts the surface exactly through the
      // point; every surface rises with z, so earlier points stay clear.
      z += static_cast<double>(h) - surface;
      running = h;
    } else {
      running = rounded;
    }
  }
}

}  // namespace

double query_reach(const CurrentTool& t, int arbor_check) {
  const double widest = std::max(t.clearance_radius, t.shank_radius);
  if (arbor_check == kArborCheckNo) return widest;
  if (t.attachment_active) return t.attachment_outer_half_width;
  if (t.holder.defined) {
    const int count = std::clamp(t.holder.steps, 0, kMaxArborSteps);
    const std::size_t k = static_cast<std::size_t>(count);
    if (t.holder.kind == kArbor3 && count > 0 && t.holder.step_mode[k - 1] != 0) return t.holder_step_radius[k + 1];
    return t.holder_step_radius[k];
  }
  return widest;
}

float drop_tool_height_at_point(double x, double y, double start_z) {
  // z stays in double between raises and is rounded once at the end; it
  // starts from the rounded start so that the answer is never below it.
  double z = static_cast<float>(start_z);
  GridView grid;
  if (!view_work_grid(work_grid, grid)) return static_cast<float>(z);
  const CurrentTool& t = current_tool;
  const int arbor_check = ini_settings.checks.arbor_check;
  const double reach = query_reach(t, arbor_check);
  IndexRange cols, rows;
  if (!span_indices(x - reach, x + reach, grid.pitch, grid.nx, cols) ||
      !span_indices(y - reach, y + reach, grid.pitch, grid.ny, rows))
    return static_cast<float>(z);
  // The centre column splits each row into two walks away from the axis. An
  // axis outside the grid leaves one of them empty; the other starts at the
  // nearest footprint column.
  const double m = std::trunc(x / grid.pitch);
  const bool left = m >= cols.first;
  const int32_t left_from = m < cols.last ? static_cast<int32_t>(m) : cols.last;
  const bool right = m + 1 <= cols.last;
  const int32_t right_from = m + 1 > cols.first ? static_cast<int32_t>(m + 1) : cols.first;
  const DropWalk walk{t, grid, arbor_check == kArborCheckNo, x};
  for (int32_t j = rows.first; j <= rows.last; ++j) {
    const float* row = grid.row(j);
    const double dy = y - grid.coordinate(j);
    if (left) drop_half_row(walk, row, dy, left_from, cols.first, -1, z);
    if (right) drop_half_row(walk, row, dy, right_from, cols.last, +1, z);
  }
  return static_cast<float>(z);
}

int find_material_in_rectangle(const QueryContext& context, const Vec3& start, const Vec3& end, double z,
                               Vec3& found) {
  const WorkGrid& g = work_grid;
  if (g.work_state == kWorkNone || context.run_mode >= kRunToolTipPath) return 0;
  GridView grid;
  if (!view_work_grid(g, grid)) return 0;
  const double x0 = grid_x(context, start), x1 = grid_x(context, end);
  const double y0 = grid_y(context, start), y1 = grid_y(context, end);
  IndexRange cols, rows;
  if (!span_indices(std::min(x0, x1), std::max(x0, x1), grid.pitch, grid.nx, cols) ||
      !span_indices(std::min(y0, y1), std::max(y0, y1), grid.pitch, grid.ny, rows))
    return 0;
  const float tip = static_cast<float>(tip_height(context, z));
  for (int32_t j = rows.first; j <= rows.last; ++j) {
    const float* row = grid.row(j);
    for (int32_t i = cols.first; i <= cols.last; ++i) {
      if (row[i] > tip) {
        found.x = g.origin_x + grid.coordinate(i) - context.program_origin.x;
        found.y = g.origin_y + grid.coordinate(j) - context.program_origin.y;
        return 1;
      }
    }
  }
  return 0;
}

int find_highest_material_near_segment(double ax, double ay, double bx, double by, double reach, float& top) {
  const WorkGrid& g = work_grid;
  GridView grid;
  if (g.work_state == kWorkNone || !view_work_grid(g, grid)) return 0;
  top = kNoData;
  IndexRange rows;
  if (!span_indices(std::min(ay, by) - reach, std::max(ay, by) + reach, grid.pitch, grid.ny, rows)) return 1;
  const double ux = bx - ax, uy = by - ay;
  const double length_sq = ux * ux + uy * uy;
  const double reach_sq = reach * reach;
  for (int32_t j = rows.first; j <= rows.last; ++j) {
    const double y = grid.coordinate(j);
    // The columns of the row near the segment: those within the reach of
    // the part of it within the reach of the row.
    double lo = std::min(ax, bx), hi = std::max(ax, bx);
    if (uy != 0) {
      const double fa = std::clamp((y - reach - ay) / uy, 0.0, 1.0);
      const double fb = std::clamp((y + reach - ay) / uy, 0.0, 1.0);
      lo = std::min(ax + fa * ux, ax + fb * ux);
      hi = std::max(ax + fa * ux, ax + fb * ux);
    }
    IndexRange cols;
    if (!span_indices(lo - reach, hi + reach, grid.pitch, grid.nx, cols)) continue;
    const float* row = grid.row(j);
    for (int32_t i = cols.first; i <= cols.last; ++i) {
      const double x = grid.coordinate(i);
      // The nearest point of the segment.
      double f = length_sq > 0 ? ((x - ax) * ux + (y - ay) * uy) / length_sq : 0.0;
      f = std::clamp(f, 0.0, 1.0);
      const double dx = x - (ax + f * ux), dy = y - (ay + f * uy);
      if (dx * dx + dy * dy <= reach_sq) top = std::max(top, row[i]);
    }
  }
  return 1;
}

namespace {

double max_height_along_segment(const QueryContext& context, const Vec3& start, const Vec3& end) {
  const double ax = grid_x(context, start), ay = grid_y(context, start);
  const double bx = grid_x(context, end), by = grid_y(context, end);
  if (start.x == end.x || start.y == end.y) {
    const double length = std::hypot(end.x - start.x, end.y - start.y);
    const double pitch = ini_settings.move_pitch;
    // A pitch that is not positive, or a count beyond int32, cannot be
    // sampled as asked; one step (both ends) is the safe reading.
    double steps = pitch > 0 ? std::ceil(length / pitch) : 1;
    if (!(steps >= 1)) steps = 1;
    const int64_t n = steps < std::numeric_limits<int32_t>::max() ? static_cast<int64_t>(steps) : 1;
    double best = kNoHeightFound;
    for (int64_t i = 0; i <= n; ++i) {
      // Each sample from the ends, never by accumulation, so the last is
      // exactly the end and none drifts along a long segment.
      const double f = static_cast<double>(i) / static_cast<double>(n);
      const double x = i == n ? bx : ax + (bx - ax) * f;
      const double y = i == n ? by : ay + (by - ay) * f;
      best = drop_tool_height_at_point(x, y, best);
    }
    return best;
  }
  GridView grid;
  IndexRange cols, rows;
  const double reach = query_reach(current_tool, ini_settings.checks.arbor_check);
  if (!view_work_grid(work_grid, grid) ||
      !span_indices(std::min(ax, bx) - reach, std::max(ax, bx) + reach, grid.pitch, grid.nx, cols) ||
      !span_indices(std::min(ay, by) - reach, std::max(ay, by) + reach, grid.pitch, grid.ny, rows))
    return static_cast<float>(std::max(tip_height(context, start.z), tip_height(context, end.z)));
  float best = static_cast<float>(kNoHeightFound);
  for (int32_t j = rows.first; j <= rows.last; ++j) {
    const float* row = grid.row(j);
    for (int32_t i = cols.first; i <= cols.last; ++i) best = std::max(best, row[i]);
  }
  return best;
}

}  // namespace

double find_max_height_along_segment(const QueryContext& context, const Vec3& start, const Vec3& end) {
  // While a batch's results are taken the grid may hold later steps' cuts:
  // the cells the query reads (the samples' footprints lie within those of
  // the whole segment) are read as the step taken last left them.
  GridView grid;
  IndexRange cols, rows;
  const double reach = query_reach(current_tool, ini_settings.checks.arbor_check);
  const double ax = grid_x(context, start), ay = grid_y(context, start);
  const double bx = grid_x(context, end), by = grid_y(context, end);
  if (grid_is_ahead_of_taken_step() && view_work_grid(work_grid, grid) &&
      span_indices(std::min(ax, bx) - reach, std::max(ax, bx) + reach, grid.pitch, grid.nx, cols) &&
      span_indices(std::min(ay, by) - reach, std::max(ay, by) + reach, grid.pitch, grid.ny, rows))
    hold_taken_step_cells(rows.first, rows.last, cols.first, cols.last);
  const double h = max_height_along_segment(context, start, end);
  release_taken_step_cells();
  return h;
}
