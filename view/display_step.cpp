// The display step: how densely the grid is drawn, the counts derived from
// it, the painter's order (far to near) and the visible cell range.
//
// Invariants, for a grid of nx by ny >= 2 points after compute_display_step:
//  - 1 <= step <= min(nx - 1, ny - 1);
//  - columns = (nx - 1) / step + 1 when step divides nx - 1, else + 2, and
//    the last displayed column is nx - 1; rows alike.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "core/ini_settings.h"
#include "cutting/state.h"
#include "view/projection.h"

namespace {

// trunc(value + 0.5) as a step of at least 1; a step beyond any grid
// (a zero scale or pitch gives infinity) is cut to INT32_MAX here and to the
// grid below.
int32_t step_from_quotient(double quotient) {
  const double rounded = quotient + 0.5;
  if (!(rounded >= 1.0)) return 1;  // also NaN
  if (rounded >= 2147483647.0) return INT32_MAX;
  return static_cast<int32_t>(rounded);
}

// Displayed points along an axis of `count` grid points and the grid
// intervals of its last displayed interval.
void axis_counts(int32_t count, int32_t step, int32_t& displayed, int32_t& last_step) {
  const int32_t intervals = count - 1;
  const int32_t rest = intervals % step;
  displayed = intervals / step + (rest == 0 ? 1 : 2);
  last_step = rest == 0 ? step : rest;
}

}  // namespace

void compute_display_step(int32_t flag) {
  DisplayStep& ds = display_step;
  const WorkGrid& g = work_grid;
  if (g.nx < 2 || g.ny < 2) {
    ds.step = 1;
    ds.columns = ds.rows = 0;
    ds.last_column_step = ds.last_row_step = 1;
    ds.cell_columns = ds.cell_rows = 0;
    ds.last_cell_column = ds.last_cell_row = 0;
    ds.wall_column_points = ds.wall_row_points = 0;
    return;
  }
  int32_t k = 1;
  if (flag == 1) {
    // One displayed cell is then about 0.9 * OPTIMIZE DOTS pixels wide.
    const double cell_pixels = view_state.scale * g.pitch * 10.0 / 9.0;
    switch (ini_settings.display.optimize_drawing) {
      case 2: k = step_from_quotient(ini_settings.optimize_dots / cell_pixels); break;  // YES
      case 1: k = step_from_quotient(1.0 / cell_pixels); break;                         // NO_OLD
      default: k = 1; break;                                                             // NO
    }
    k = std::min({k, g.nx - 1, g.ny - 1});
  }
  ds.step = k;
  axis_counts(g.nx, k, ds.columns, ds.last_column_step);
  axis_counts(g.ny, k, ds.rows, ds.last_row_step);
  ds.cell_columns = ds.columns - 1;
  ds.cell_rows = ds.rows - 1;
  ds.last_cell_column = ds.columns - 2;
  ds.last_cell_row = ds.rows - 2;
  ds.wall_column_points = ds.columns + 2;
  ds.wall_row_points = ds.rows + 2;
  set_draw_order_from_azimuth();
}

void set_draw_order_from_azimuth() {
  if (command_line_options.batch != 0) return;
  DisplayStep& ds = display_step;
  const WorkGrid& g = work_grid;
  const double a = view_state.azimuth;
  const int32_t k = ds.step;
  AxisDrawOrder& c = ds.column_order;
  if (a <= 180.0) {
    c = AxisDrawOrder{0, g.nx - 1, ds.last_cell_column, 0, -1, -k};
  } else {
    c = AxisDrawOrder{g.nx - 1, 0, 0, ds.last_cell_column, +1, +k};
  }
  AxisDrawOrder& r = ds.row_order;
  if (a >= 90.0 && a <= 270.0) {
    r = AxisDrawOrder{g.ny - 1, 0, 0, ds.last_cell_row, +1, +k};
  } else {
    r = AxisDrawOrder{0, g.ny - 1, ds.last_cell_row, 0, -1, -k};
  }
}

void compute_visible_cell_range() {
  if (command_line_options.batch != 0) return;
  DisplayStep& ds = display_step;
  const WorkGrid& g = work_grid;
  const int32_t k = ds.step;
  // The cells on both sides of the visible points reach into the view: the
  // first ends at the first visible point, the last begins at the last one.
  const int32_t first_column = ds.visible_min_column == 0 ? 0 : (ds.visible_min_column - k) / k;
  const int32_t last_column = ds.visible_max_column == g.nx - 1 ? ds.last_cell_column : ds.visible_max_column / k;
  const int32_t first_row = ds.visible_min_row == 0 ? 0 : (ds.visible_min_row - k) / k;
  const int32_t last_row = ds.visible_max_row == g.ny - 1 ? ds.last_cell_row : ds.visible_max_row / k;
  if (ds.column_order.first_cell == ds.last_cell_column) {
    ds.visible_first_cell_column = last_column;
    ds.visible_last_cell_column = first_column;
  } else {
    ds.visible_first_cell_column = first_column;
    ds.visible_last_cell_column = last_column;
  }
  if (ds.row_order.first_cell == ds.last_cell_row) {
    ds.visible_first_cell_row = last_row;
    ds.visible_last_cell_row = first_row;
  } else {
    ds.visible_first_cell_row = first_row;
    ds.visible_last_cell_row = last_row;
  }
}
