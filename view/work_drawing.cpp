// The work drawing: the full drawing of the cut work and of the uncut
// block, the mesh, the partial redraw of the dirty rectangle, the
// difference lines and the paint of the view.
//
// Invariants (besides those of work_drawing.h):
//  - Cells are visited in the one order of cell_order: by visit_cells, or
//    by the full drawing's draw_cell_line, which walks the same order. They
//    are drawn only as cell_polygons gives them, or for cells of a pixel or
//    two as the pixels those polygons cover, painted in the same order.
//  - The screen planes are read only for displayed points; the full
//    drawing reads nothing outside the visible cell range.
#include "platform/ui.h"
#include "view/work_drawing.h"

#include <algorithm>
#include <cstdlib>
#include <utility>
#include <vector>

#include "core/ini_settings.h"
#include "core/services.h"
#include "cutting/state.h"
#include "nc/state.h"
#include "view/projection.h"
#include "view/shading.h"
#include "view/shading_internal.h"
#include "view/tool_model.h"
#include "view/view_control.h"

namespace {

bool batch_mode() { return command_line_options.batch != 0; }

// Margins are cut here: screen positions are int16, so a wider margin adds
// nothing, and the sums stay far from overflow.
constexpr int32_t kMarginLimit = 1 << 16;

bool grid_drawable() {
  const WorkGrid& g = work_grid;
  const DisplayStep& ds = display_step;
  return g.nx >= 2 && g.ny >= 2 && ds.columns >= 2 && ds.rows >= 2 &&
         static_cast<int64_t>(g.screen_x.size()) >= g.point_count &&
         static_cast<int64_t>(g.current_heights.size()) >= g.point_count &&
         static_cast<int64_t>(g.current_attributes.size()) >= g.point_count;
}

inline SurfacePoint screen_point(const WorkGrid& g, int64_t index) {
  return SurfacePoint{g.screen_x[index], g.screen_y[index]};
}

// Azimuth classes whose traversal runs over cell columns outside and cell
// rows inside (the view looks more along Y than along X).
bool columns_outer(int32_t azimuth_class) {
  switch (azimuth_class) {
    case 2: case 3: case 4: case 8: case 9: case 10: return true;
    default: return false;
  }
}

SurfaceRect view_rect() {
  const ViewState& v = view_state;
  return SurfaceRect{v.view_left, v.view_top, v.view_right, v.view_bottom};
}

// The cell boxes of work_drawing are usable for the current projection.
bool boxes_current() {
  const WorkDrawing& wd = work_drawing;
  const DisplayStep& ds = display_step;
  const bool outer = columns_outer(view_state.azimuth_class);
  const int32_t lines = outer ? ds.cell_columns : ds.cell_rows;
  return wd.boxes_valid != 0 && wd.boxes_serial == ds.projection_serial && wd.boxes_step == ds.step &&
         wd.boxes_columns_outer == (outer ? 1 : 0) && static_cast<int32_t>(wd.line_boxes.size()) == lines &&
         static_cast<int64_t>(wd.cell_blocks.size()) == static_cast<int64_t>(lines) * wd.blocks_per_line &&
         static_cast<int64_t>(wd.block_groups.size()) == static_cast<int64_t>(lines) * wd.groups_per_line;
}

// An inclusive pixel box [min, max] in both axes.
struct Box {
  int32_t min_x, max_x, min_y, max_y;
};

// The painting order of the visible cell range: outer lines (cell columns
// or rows by azimuth class) from o_first in steps of o_dir, and in each the
// inner cells from i_first in steps of i_dir.
struct CellOrder {
  bool outer_columns;
  int32_t o_first, o_dir, o_count, o_points;
  int32_t i_first, i_dir, i_count, i_points;
};

CellOrder cell_order() {
  const DisplayStep& ds = display_step;
  const WorkGrid& g = work_grid;
  CellOrder c;
  c.outer_columns = columns_outer(view_state.azimuth_class);
  c.o_first = c.outer_columns ? ds.visible_first_cell_column : ds.visible_first_cell_row;
  const int32_t o_last = c.outer_columns ? ds.visible_last_cell_column : ds.visible_last_cell_row;
  c.i_first = c.outer_columns ? ds.visible_first_cell_row : ds.visible_first_cell_column;
  const int32_t i_last = c.outer_columns ? ds.visible_last_cell_row : ds.visible_last_cell_column;
  c.o_points = c.outer_columns ? g.nx : g.ny;
  c.i_points = c.outer_columns ? g.ny : g.nx;
  c.o_dir = o_last >= c.o_first ? 1 : -1;
  c.i_dir = i_last >= c.i_first ? 1 : -1;
  c.o_count = std::abs(o_last - c.o_first) + 1;
  c.i_count = std::abs(i_last - c.i_first) + 1;
  return c;
}

// Whether the visible cell range is every cell of the display grid.
bool order_covers_grid(const CellOrder& c) {
  const DisplayStep& ds = display_step;
  return c.o_count == (c.outer_columns ? ds.cell_columns : ds.cell_rows) &&
         c.i_count == (c.outer_columns ? ds.cell_rows : ds.cell_columns);
}

// The traversal of both drawings: the visible cell range in painting order,
// columns or rows outside by azimuth class. line_wanted(line) may skip a
// whole outer line (cell column or row), group_wanted(line, group) a group
// of kBlockGroup blocks of it and block_wanted(line, block) a block of
// kCellBlock inner cells (a group may be skipped only when none of its
// blocks would be wanted); visit(cc, cr, ix, dc, iy, dr) gets
// each remaining cell with its grid corner and steps, in order. The full
// drawing walks the same order line by line (draw_cell_line).
template <typename LineWanted, typename GroupWanted, typename BlockWanted, typename Visit>
void visit_cells(LineWanted line_wanted, GroupWanted group_wanted, BlockWanted block_wanted, Visit visit) {
  const int32_t k = display_step.step;
  const CellOrder c = cell_order();
  if (c.i_count <= 0) return;
  const int32_t i_last = c.i_first + (c.i_count - 1) * c.i_dir;
  const int32_t i_min = std::min(c.i_first, i_last), i_max = std::max(c.i_first, i_last);
  const int32_t block_first = c.i_first / kCellBlock, block_last = i_last / kCellBlock;
  for (int32_t a = 0, o = c.o_first; a < c.o_count; ++a, o += c.o_dir) {
    if (!line_wanted(o)) continue;
    const int32_t oi = displayed_grid_index(o, k, c.o_points);
    const int32_t o_step = displayed_grid_index(o + 1, k, c.o_points) - oi;
    // Block by block in the direction of travel, each asked about once,
    // its cells inside the range visited in order; a group of blocks none
    // of which can be wanted (group_wanted(line, group) false) is passed.
    int32_t group = -1;
    for (int32_t b = block_first;; b += c.i_dir) {
      if (b / kBlockGroup != group) {
        group = b / kBlockGroup;
        if (!group_wanted(o, group)) {
          const int32_t group_end = c.i_dir > 0 ? std::min(group * kBlockGroup + kBlockGroup - 1, block_last)
                                                : std::max(group * kBlockGroup, block_last);
          if (group_end == block_last) break;
          b = group_end;
          continue;
        }
      }
      if (block_wanted(o, b)) {
        const int32_t lo = std::max(b * kCellBlock, i_min), hi = std::min(b * kCellBlock + kCellBlock - 1, i_max);
        for (int32_t n = 0, i = c.i_dir > 0 ? lo : hi; n <= hi - lo; ++n, i += c.i_dir) {
          const int32_t ii = displayed_grid_index(i, k, c.i_points);
          const int32_t i_step = displayed_grid_index(i + 1, k, c.i_points) - ii;
          if (c.outer_columns) {
            visit(o, i, oi, o_step, ii, i_step);
          } else {
            visit(i, o, ii, i_step, oi, o_step);
          }
        }
      }
      if (b == block_last) break;
    }
  }
}

// The corner box of the cell at grid point (ix, iy) with steps dc, dr.
inline Box cell_box(const WorkGrid& g, int32_t ix, int32_t dc, int32_t iy, int32_t dr) {
  const int64_t i00 = point_index(g, ix, iy);
  const int64_t i01 = i00 + static_cast<int64_t>(dr) * g.nx;
  const int16_t* sx = g.screen_x.data();
  const int16_t* sy = g.screen_y.data();
  const int32_t x00 = sx[i00], x10 = sx[i00 + dc], x01 = sx[i01], x11 = sx[i01 + dc];
  const int32_t y00 = sy[i00], y10 = sy[i00 + dc], y01 = sy[i01], y11 = sy[i01 + dc];
  return Box{std::min({x00, x10, x01, x11}), std::max({x00, x10, x01, x11}), std::min({y00, y10, y01, y11}),
             std::max({y00, y10, y01, y11})};
}

inline bool boxes_meet(const Box& a, const Box& b) {
  return a.max_x >= b.min_x && a.min_x <= b.max_x && a.max_y >= b.min_y && a.min_y <= b.max_y;
}

// Room for a batch and for a displayed row or column plus two.
void size_point_buffer() {
  const DisplayStep& ds = display_step;
  const std::size_t want =
      std::max<std::size_t>({kBatchPoints + 8, static_cast<std::size_t>(ds.columns) + 2,
                             static_cast<std::size_t>(ds.rows) + 2});
  if (work_drawing.points.size() < want) work_drawing.points.resize(want);
  if (work_drawing.counts.capacity() < kBatchPoints + 8) work_drawing.counts.reserve(kBatchPoints + 8);
}

// The wall top points of the displayed points in the visible range, from
// their current screen positions; points outside it keep what the
// projection gave (their screen positions may be older than the view).
void refresh_wall_points() {
  DisplayStep& ds = display_step;
  const WorkGrid& g = work_grid;
  const int32_t columns = std::min<int32_t>(ds.columns, static_cast<int32_t>(ds.near_row_wall.size()));
  for (int32_t u = 0; u < columns; ++u) {
    const int32_t ix = displayed_grid_index(u, ds.step, g.nx);
    if (ix < ds.visible_min_column || ix > ds.visible_max_column) continue;
    const SurfacePoint p = screen_point(g, point_index(g, ix, ds.row_order.near_index));
    ds.near_row_wall[u] = ScreenPoint32{p.x, p.y};
  }
  const int32_t rows = std::min<int32_t>(ds.rows, static_cast<int32_t>(ds.near_column_wall.size()));
  for (int32_t r = 0; r < rows; ++r) {
    const int32_t iy = displayed_grid_index(r, ds.step, g.ny);
    if (iy < ds.visible_min_row || iy > ds.visible_max_row) continue;
    const SurfacePoint p = screen_point(g, point_index(g, ds.column_order.near_index, iy));
    ds.near_column_wall[r] = ScreenPoint32{p.x, p.y};
  }
}

// One wall polygon from an outline, shaded on ramp 0 by its normal.
void draw_wall(Surface& target, const CellShading& shading, const std::vector<ScreenPoint32>& outline,
               int32_t count, const float normal[3]) {
  if (count < 3 || static_cast<int32_t>(outline.size()) < count) return;
  std::vector<SurfacePoint>& pts = work_drawing.points;
  if (static_cast<int32_t>(pts.size()) < count) pts.resize(count);
  int32_t min_x = INT32_MAX, max_x = INT32_MIN, min_y = INT32_MAX, max_y = INT32_MIN;
  for (int32_t i = 0; i < count; ++i) {
    pts[i] = SurfacePoint{outline[i].x, outline[i].y};
    min_x = std::min(min_x, pts[i].x);
    max_x = std::max(max_x, pts[i].x);
    min_y = std::min(min_y, pts[i].y);
    max_y = std::max(max_y, pts[i].y);
  }
  // A partial redraw's clip seldom meets a wall: the fill of the whole
  // outline would paint nothing there.
  const SurfaceRect& clip = target.clip;
  if (max_x < clip.left || min_x >= clip.right || max_y < clip.top || min_y >= clip.bottom) return;
  fill_polygon(target, pts.data(), count, shade_ramps.brushes[kBaseWork + shade_of_normal(shading, normal)]);
}

// The near walls as both drawings draw them: the near-row wall unless the
// view looks along X (classes 3 and 9), the near-column wall unless it looks
// along Y (0 and 6), each only when its edge is in the visible range.
void draw_near_walls(Surface& target, const CellShading& shading) {
  const DisplayStep& ds = display_step;
  const WorkGrid& g = work_grid;
  const int32_t cls = view_state.azimuth_class;
  if (cls != 3 && cls != 9) {
    const bool near_first = ds.row_order.near_index == 0;
    if (near_first ? ds.visible_min_row == 0 : ds.visible_max_row == g.ny - 1) {
      const float normal[3] = {0.0f, near_first ? -1.0f : 1.0f, 0.0f};
      draw_wall(target, shading, ds.near_row_wall, ds.wall_column_points, normal);
    }
  }
  if (cls != 0 && cls != 6) {
    const bool near_first = ds.column_order.near_index == 0;
    if (near_first ? ds.visible_min_column == 0 : ds.visible_max_column == g.nx - 1) {
      const float normal[3] = {near_first ? -1.0f : 1.0f, 0.0f, 0.0f};
      draw_wall(target, shading, ds.near_column_wall, ds.wall_row_points, normal);
    }
  }
}

inline bool rects_meet(const DirtyRectangle& a, const DirtyRectangle& b) {
  return a.max_x >= b.min_x && a.min_x <= b.max_x && a.max_y >= b.min_y && a.min_y <= b.max_y;
}

// The exact box of block `block` of line `line` from the current screen
// positions of its cells' corners.
DirtyRectangle exact_block_box(bool outer_columns, int32_t line, int32_t block, int32_t inner_cells) {
  const DisplayStep& ds = display_step;
  const WorkGrid& g = work_grid;
  const int32_t o_points = outer_columns ? g.nx : g.ny;
  const int32_t i_points = outer_columns ? g.ny : g.nx;
  DirtyRectangle box;
  reset_dirty_rectangle(box);
  const int32_t first = block * kCellBlock;
  const int32_t last = std::min(first + kCellBlock, inner_cells);  // the corner past the block's last cell
  for (int32_t side = 0; side < 2; ++side) {
    const int32_t oi = displayed_grid_index(line + side, ds.step, o_points);
    for (int32_t p = first; p <= last; ++p) {
      const int32_t ii = displayed_grid_index(p, ds.step, i_points);
      const int64_t index = outer_columns ? point_index(g, oi, ii) : point_index(g, ii, oi);
      grow_dirty_rectangle(box, g.screen_x[index], g.screen_y[index]);
    }
  }
  return box;
}

// The cell boxes sized for the current display step and order, every box
// empty.
void size_cell_boxes() {
  const DisplayStep& ds = display_step;
  WorkDrawing& wd = work_drawing;
  const bool outer_columns = columns_outer(view_state.azimuth_class);
  const int32_t lines = outer_columns ? ds.cell_columns : ds.cell_rows;
  const int32_t inner_cells = outer_columns ? ds.cell_rows : ds.cell_columns;
  wd.blocks_per_line = (inner_cells + kCellBlock - 1) / kCellBlock;
  wd.groups_per_line = (wd.blocks_per_line + kBlockGroup - 1) / kBlockGroup;
  DirtyRectangle empty;
  reset_dirty_rectangle(empty);
  wd.line_boxes.assign(lines, empty);
  wd.cell_blocks.assign(static_cast<std::size_t>(lines) * wd.blocks_per_line, empty);
  wd.block_groups.assign(static_cast<std::size_t>(lines) * wd.groups_per_line, empty);
}

// The box of line `o` and of each group of its blocks, from its blocks.
void join_line_blocks(int32_t o) {
  WorkDrawing& wd = work_drawing;
  const DirtyRectangle* blocks = wd.cell_blocks.data() + static_cast<std::size_t>(o) * wd.blocks_per_line;
  DirtyRectangle* groups = wd.block_groups.data() + static_cast<std::size_t>(o) * wd.groups_per_line;
  DirtyRectangle line;
  reset_dirty_rectangle(line);
  for (int32_t g = 0; g < wd.groups_per_line; ++g) {
    DirtyRectangle group;
    reset_dirty_rectangle(group);
    const int32_t last = std::min((g + 1) * kBlockGroup, wd.blocks_per_line);
    for (int32_t b = g * kBlockGroup; b < last; ++b) merge_dirty_rectangle(group, blocks[b]);
    groups[g] = group;
    merge_dirty_rectangle(line, group);
  }
  wd.line_boxes[static_cast<std::size_t>(o)] = line;
}

// The cell boxes, made exact, belong to the current projection.
void mark_cell_boxes_current() {
  const DisplayStep& ds = display_step;
  WorkDrawing& wd = work_drawing;
  wd.boxes_serial = ds.projection_serial;
  wd.boxes_step = ds.step;
  wd.boxes_columns_outer = columns_outer(view_state.azimuth_class) ? 1 : 0;
  wd.boxes_valid = 1;
}

// Exact cell boxes of every line and block.
void compute_cell_boxes() {
  const DisplayStep& ds = display_step;
  WorkDrawing& wd = work_drawing;
  const bool outer_columns = columns_outer(view_state.azimuth_class);
  const int32_t lines = outer_columns ? ds.cell_columns : ds.cell_rows;
  const int32_t inner_cells = outer_columns ? ds.cell_rows : ds.cell_columns;
  size_cell_boxes();
  // A block's box is that of its corners on two lines of points, and each
  // line of points but the first and last borders two lines of cells: the
  // boxes of each line's corners per block are found once and joined (the
  // union of boxes is the box of their points, exact_block_box's result).
  const WorkGrid& g = work_grid;
  const int32_t o_points = outer_columns ? g.nx : g.ny;
  const int32_t i_points = outer_columns ? g.ny : g.nx;
  std::vector<DirtyRectangle> previous(static_cast<std::size_t>(wd.blocks_per_line)), current(previous.size());
  for (int32_t l = 0; l <= lines; ++l) {
    const int32_t oi = displayed_grid_index(l, ds.step, o_points);
    for (int32_t b = 0; b < wd.blocks_per_line; ++b) {
      DirtyRectangle& box = current[static_cast<std::size_t>(b)];
      reset_dirty_rectangle(box);
      const int32_t first = b * kCellBlock;
      const int32_t last = std::min(first + kCellBlock, inner_cells);
      for (int32_t p = first; p <= last; ++p) {
        const int32_t ii = displayed_grid_index(p, ds.step, i_points);
        const int64_t index = outer_columns ? point_index(g, oi, ii) : point_index(g, ii, oi);
        grow_dirty_rectangle(box, g.screen_x[index], g.screen_y[index]);
      }
    }
    if (l > 0) {
      const int32_t o = l - 1;
      DirtyRectangle* blocks = wd.cell_blocks.data() + static_cast<std::size_t>(o) * wd.blocks_per_line;
      for (int32_t b = 0; b < wd.blocks_per_line; ++b) {
        blocks[b] = previous[static_cast<std::size_t>(b)];
        merge_dirty_rectangle(blocks[b], current[static_cast<std::size_t>(b)]);
      }
      join_line_blocks(o);
    }
    std::swap(previous, current);
  }
  mark_cell_boxes_current();
}

// The cell boxes of outer line `o` into its `blocks`, its groups and its
// line box, as compute_cell_boxes makes them: each block's box holds the
// corners of its cells on the line's two sides of points.
void line_cell_boxes(const CellOrder& order, int32_t o, DirtyRectangle* blocks) {
  const WorkGrid& g = work_grid;
  const int32_t k = display_step.step;
  const int32_t inner_cells = order.outer_columns ? display_step.cell_rows : display_step.cell_columns;
  const int32_t oi = displayed_grid_index(o, k, order.o_points);
  const int32_t o_next = displayed_grid_index(o + 1, k, order.o_points);
  const int64_t stride = order.outer_columns ? g.nx : 1;
  const int64_t side0 = order.outer_columns ? oi : static_cast<int64_t>(oi) * g.nx;
  const int64_t side1 = order.outer_columns ? o_next : static_cast<int64_t>(o_next) * g.nx;
  const int16_t* sx = g.screen_x.data();
  const int16_t* sy = g.screen_y.data();
  const int32_t block_count = work_drawing.blocks_per_line;
  for (int32_t b = 0; b < block_count; ++b) {
    const int32_t first = b * kCellBlock;
    const int32_t last = std::min(first + kCellBlock, inner_cells);
    int32_t min_x = INT32_MAX, max_x = INT32_MIN, min_y = INT32_MAX, max_y = INT32_MIN;
    auto grow = [&](int64_t at) {
      const int32_t x0 = sx[side0 + at], x1 = sx[side1 + at], y0 = sy[side0 + at], y1 = sy[side1 + at];
      min_x = std::min(min_x, std::min(x0, x1));
      max_x = std::max(max_x, std::max(x0, x1));
      min_y = std::min(min_y, std::min(y0, y1));
      max_y = std::max(max_y, std::max(y0, y1));
    };
    for (int32_t p = first; p <= last; ++p) {
      // At step 1 the displayed index is p itself.
      grow((k == 1 ? p : displayed_grid_index(p, k, order.i_points)) * stride);
    }
    blocks[b] = DirtyRectangle{min_x, max_x, min_y, max_y};
  }
  join_line_blocks(o);
}

// After points moved inside `d`: every box holding a moved point held its
// former position, inside `d`, so the boxes that meet `d` are made exact
// again and all others still are.
void refresh_cell_boxes(const DirtyRectangle& d) {
  const DisplayStep& ds = display_step;
  WorkDrawing& wd = work_drawing;
  const bool outer_columns = wd.boxes_columns_outer != 0;
  const int32_t inner_cells = outer_columns ? ds.cell_rows : ds.cell_columns;
  for (std::size_t o = 0; o < wd.line_boxes.size(); ++o) {
    if (!rects_meet(wd.line_boxes[o], d)) continue;
    DirtyRectangle* blocks = wd.cell_blocks.data() + o * wd.blocks_per_line;
    bool renewed = false;
    for (int32_t b = 0; b < wd.blocks_per_line; ++b) {
      if (!rects_meet(blocks[b], d)) continue;
      blocks[b] = exact_block_box(outer_columns, static_cast<int32_t>(o), b, inner_cells);
      renewed = true;
    }
    // A line none of whose blocks was renewed keeps its boxes.
    if (renewed) join_line_blocks(static_cast<int32_t>(o));
  }
}

// refresh_cell_boxes from the blocks that met a box holding `d`
// (work_drawing.met_blocks): a block that meets `d` is one of them, so the
// same blocks and lines are made exact again without a look at the others.
void refresh_met_cell_boxes(const DirtyRectangle& d) {
  const DisplayStep& ds = display_step;
  WorkDrawing& wd = work_drawing;
  const bool outer_columns = wd.boxes_columns_outer != 0;
  const int32_t inner_cells = outer_columns ? ds.cell_rows : ds.cell_columns;
  const int32_t per_line = wd.blocks_per_line;
  const std::vector<int32_t>& met = wd.met_blocks;
  for (std::size_t h = 0; h < met.size();) {
    const int32_t o = met[h] / per_line;
    DirtyRectangle* blocks = wd.cell_blocks.data() + static_cast<std::size_t>(o) * per_line;
    bool renewed = false;
    for (; h < met.size() && met[h] / per_line == o; ++h) {
      const int32_t b = met[h] - o * per_line;
      if (!rects_meet(blocks[b], d)) continue;
      blocks[b] = exact_block_box(outer_columns, o, b, inner_cells);
      renewed = true;
    }
    if (renewed) join_line_blocks(o);
  }
}

// The background and the view clip of a full drawing.
void begin_full_drawing(Surface& target) {
  clear_surface_clip(target);
  fill_surface_rect(target, SurfaceRect{0, 0, target.width, target.height}, gdi_resources.background_brush);
  set_surface_clip(target, gdi_resources.view_clip);
}

// One mesh line: displayed row `line` (or column, along_y) inside the
// visible range, through its displayed points inside the visible range of
// the other axis.
void draw_mesh_line(Surface& target, const SurfacePen& pen, int32_t line, bool along_y) {
  const WorkGrid& g = work_grid;
  const DisplayStep& ds = display_step;
  const int32_t fixed = displayed_grid_index(line, ds.step, along_y ? g.nx : g.ny);
  const int32_t fixed_min = along_y ? ds.visible_min_column : ds.visible_min_row;
  const int32_t fixed_max = along_y ? ds.visible_max_column : ds.visible_max_row;
  if (fixed < fixed_min || fixed > fixed_max) return;
  const int32_t count = along_y ? ds.rows : ds.columns;
  const int32_t points = along_y ? g.ny : g.nx;
  const int32_t run_min = along_y ? ds.visible_min_row : ds.visible_min_column;
  const int32_t run_max = along_y ? ds.visible_max_row : ds.visible_max_column;
  std::vector<SurfacePoint>& pts = work_drawing.points;
  int32_t n = 0;
  for (int32_t u = 0; u < count; ++u) {
    const int32_t run = displayed_grid_index(u, ds.step, points);
    if (run < run_min || run > run_max) continue;
    pts[n++] = screen_point(g, along_y ? point_index(g, fixed, run) : point_index(g, run, fixed));
  }
  draw_polyline(target, pen, pts.data(), n);
}

}  // namespace

namespace {

// Whether a cell is drawn as one quadrilateral: both triangles face the
// viewer with one brush and turn the same way on the screen. Only then does
// the quadrilateral cover exactly the two triangles' pixels; rounded screen
// positions can turn a barely facing triangle over, and the quadrilateral
// would then cross itself and leave a hole.
inline bool turn_alike(SurfacePoint p00, SurfacePoint p10, SurfacePoint p01, SurfacePoint p11) {
  auto turn = [](SurfacePoint a, SurfacePoint b, SurfacePoint c) {
    const int64_t t = (int64_t{b.x} - a.x) * (int64_t{c.y} - a.y) - (int64_t{b.y} - a.y) * (int64_t{c.x} - a.x);
    return t > 0 ? 1 : t < 0 ? -1 : 0;
  };
  return turn(p00, p10, p01) != 0 && turn(p00, p10, p01) == turn(p11, p01, p10);
}
inline bool draws_quadrilateral(const int32_t brush[2], const float facing[2], SurfacePoint p00, SurfacePoint p10,
                                SurfacePoint p01, SurfacePoint p11) {
  return facing[0] > 0.0f && facing[1] > 0.0f && brush[0] == brush[1] && turn_alike(p00, p10, p01, p11);
}

// cell_polygons with the cell's four screen corners already read.
inline int32_t corner_polygons(const CellShading& shading, int32_t ix, int32_t iy, int32_t dc, int32_t dr,
                               SurfacePoint p00, SurfacePoint p10, SurfacePoint p01, SurfacePoint p11,
                               SurfacePoint points[7], int32_t counts[2], int32_t brushes[2]) {
  int32_t brush[2] = {0, 0};
  float facing[2];
  cell_brushes(shading, ix, iy, dc, dr, brush, facing);
  if (draws_quadrilateral(brush, facing, p00, p10, p01, p11)) {
    points[0] = p00;
    points[1] = p10;
    points[2] = p11;
    points[3] = p01;
    counts[0] = 4;
    brushes[0] = brush[0];
    return 1;
  }
  int32_t n = 0, used = 0;
  auto triangle = [&](int which) {
    if (!(facing[which] > 0.0f)) return;
    SurfacePoint* p = points + used;
    if (which == 0) {
      p[0] = p00, p[1] = p10, p[2] = p01;
    } else {
      p[0] = p11, p[1] = p01, p[2] = p10;
    }
    counts[n] = 3;
    brushes[n] = brush[which];
    used += 3;
    ++n;
  };
  // The triangles of a cell facing the viewer do not overlap, so this order
  // only matters where the perspective turns one on the screen; both
  // drawings use it.
  if (view_state.azimuth_class <= 4) {
    triangle(1);
    triangle(0);
  } else {
    triangle(0);
    triangle(1);
  }
  return n;
}

}  // namespace

int32_t cell_polygons(const CellShading& shading, int32_t ix, int32_t iy, int32_t dc, int32_t dr,
                      SurfacePoint points[7], int32_t counts[2], int32_t brushes[2]) {
  const WorkGrid& g = work_grid;
  const int64_t i00 = point_index(g, ix, iy);
  const int64_t i01 = i00 + static_cast<int64_t>(dr) * g.nx;
  return corner_polygons(shading, ix, iy, dc, dr, screen_point(g, i00), screen_point(g, i00 + dc),
                         screen_point(g, i01), screen_point(g, i01 + dc), points, counts, brushes);
}

namespace {

// Cells of a pixel or two that paint, from their triangles' pixels: their
// triangles are shaded side by side once enough wait, then each cell paints
// the pixels its polygons (see corner_polygons) would, in the cells' order.
// A triangle without pixels needs no shade: a cell with pixels in one
// triangle paints just those, in that triangle's brush, whether drawn as a
// quadrilateral (whose pixels are first ^ second) or as triangles.
struct TinyCells {
  static constexpr int32_t kCells = 128;
  struct Cell {
    TinyPairPixels pixels;
    int32_t triangle;    // its first triangle in `triangles`
    int32_t both;        // 1: both triangles have pixels (and wait)
    int32_t turn_alike;  // turn_alike of its corners, when both
  };
  Cell cells[kCells];
  CellTriangle triangles[2 * kCells];
  int32_t brush[2 * kCells];
  float facing[2 * kCells];
  int32_t count = 0;
  int32_t triangle_count = 0;
};

void paint_tiny_cells(Surface& target, const CellShading& shading, TinyCells& q) {
  if (q.count == 0) return;
  triangle_brushes(shading, q.triangles, q.triangle_count, q.brush, q.facing);
  const int32_t first_drawn = view_state.azimuth_class <= 4 ? 1 : 0;
  for (int32_t c = 0; c < q.count; ++c) {
    const TinyCells::Cell& cell = q.cells[c];
    const TinyPairPixels& px = cell.pixels;
    auto paint = [&](uint32_t mask, int32_t b) {
      paint_tiny_pixels(target, px.left, px.top, mask, shade_ramps.brushes[b]);
    };
    const int32_t t = cell.triangle;
    if (cell.both == 0) {
      if (q.facing[t] > 0.0f) paint(q.triangles[t].which == 0 ? px.first : px.second, q.brush[t]);
      continue;
    }
    const int32_t* brush = q.brush + t;
    const float* facing = q.facing + t;
    if (facing[0] > 0.0f && facing[1] > 0.0f && brush[0] == brush[1] && cell.turn_alike != 0) {
      paint(px.first ^ px.second, brush[0]);
      continue;
    }
    const uint32_t masks[2] = {px.first, px.second};
    for (int32_t which : {first_drawn, 1 - first_drawn}) {
      if (facing[which] > 0.0f) paint(masks[which], brush[which]);
    }
  }
  q.count = 0;
  q.triangle_count = 0;
}

inline void add_tiny_cell(Surface& target, const CellShading& shading, TinyCells& q, int32_t ix, int32_t iy,
                          int32_t dc, int32_t dr, SurfacePoint p00, SurfacePoint p10, SurfacePoint p01,
                          SurfacePoint p11, const TinyPairPixels& pixels) {
  TinyCells::Cell& cell = q.cells[q.count++];
  cell.pixels = pixels;
  cell.triangle = q.triangle_count;
  cell.both = pixels.first != 0 && pixels.second != 0 ? 1 : 0;
  if (cell.both != 0) {
    cell.turn_alike = turn_alike(p00, p10, p01, p11) ? 1 : 0;
    q.triangles[q.triangle_count++] = CellTriangle{ix, iy, dc, dr, 0};
    q.triangles[q.triangle_count++] = CellTriangle{ix, iy, dc, dr, 1};
  } else {
    q.triangles[q.triangle_count++] = CellTriangle{ix, iy, dc, dr, pixels.first != 0 ? 0 : 1};
  }
  if (q.count == TinyCells::kCells) paint_tiny_cells(target, shading, q);
}

// A cell of the full drawing larger than a pixel or two, polygon by
// polygon, after the tiny cells waiting before it. A cell whose box holds no
// pixel centre or lies outside the view is passed over.
[[gnu::noinline]] void draw_large_cell(Surface& target, const CellShading& shading, TinyCells& tiny, int32_t ix,
                                       int32_t dc, int32_t iy, int32_t dr, SurfacePoint p00, SurfacePoint p10,
                                       SurfacePoint p01, SurfacePoint p11, bool all_inside) {
  if (p00.x == p10.x && p10.x == p01.x && p01.x == p11.x) return;
  if (p00.y == p10.y && p10.y == p01.y && p01.y == p11.y) return;
  const ViewState& v = view_state;
  if (!all_inside) {
    if (std::max({p00.x, p10.x, p01.x, p11.x}) < v.view_left || std::min({p00.x, p10.x, p01.x, p11.x}) > v.view_right ||
        std::max({p00.y, p10.y, p01.y, p11.y}) < v.view_top || std::min({p00.y, p10.y, p01.y, p11.y}) > v.view_bottom) {
      return;
    }
  }
  // A cell of two triangles that paint no pixel is passed over before it
  // is shaded; one whose diagonal spans more than a pixel or two nearly
  // always paints and is not tested.
  const SurfacePoint first[3] = {p00, p10, p01}, second[3] = {p11, p01, p10};
  const bool small = std::abs(p11.x - p00.x) <= 2 && std::abs(p11.y - p00.y) <= 2;
  if (small && small_polygon_paints(target, first, 3) == 0 && small_polygon_paints(target, second, 3) == 0) return;
  // The waiting cells come first in the painter's order.
  paint_tiny_cells(target, shading, tiny);
  SurfacePoint points[7];
  int32_t counts[2], brushes[2];
  const int32_t n = corner_polygons(shading, ix, iy, dc, dr, p00, p10, p01, p11, points, counts, brushes);
  const SurfacePoint* p = points;
  for (int32_t i = 0; i < n; ++i) {
    fill_polygon(target, p, counts[i], shade_ramps.brushes[brushes[i]]);
    p += counts[i];
  }
}

// A cell of the full drawing from its four screen corners: one of a pixel
// or two from its triangles' pixels (none when its box holds no pixel
// centre), any other by draw_large_cell.
template <bool kInsideClip>
inline void draw_full_cell(Surface& target, const CellShading& shading, TinyCells& tiny, int32_t ix, int32_t dc,
                           int32_t iy, int32_t dr, SurfacePoint p00, SurfacePoint p10, SurfacePoint p01,
                           SurfacePoint p11, bool all_inside) {
  TinyPairPixels pixels;
  if (tiny_pair_pixels<kInsideClip>(target, p00, p10, p01, p11, pixels) == 0) {
    draw_large_cell(target, shading, tiny, ix, dc, iy, dr, p00, p10, p01, p11, all_inside);
  } else if ((pixels.first | pixels.second) != 0) {
    add_tiny_cell(target, shading, tiny, ix, iy, dc, dr, p00, p10, p01, p11, pixels);
  }
}

// Outer line `o` of the full drawing, its cells in the order of
// visit_cells: each cell's far edge of corners is the next one's near edge
// (or the other way round going back), so each edge is read once.
template <bool kOuterColumns, bool kInsideClip>
void draw_cell_line(Surface& target, const CellShading& shading, TinyCells& tiny, const CellOrder& order, int32_t o,
                    bool all_inside) {
  const WorkGrid& g = work_grid;
  const int32_t k = display_step.step;
  const int32_t oi = displayed_grid_index(o, k, order.o_points);
  const int32_t o_step = displayed_grid_index(o + 1, k, order.o_points) - oi;
  // Point (inner index v) on side 0 (outer index oi) and side 1 (oi + o_step).
  const int64_t stride = kOuterColumns ? g.nx : 1;
  const int64_t side0 = kOuterColumns ? oi : static_cast<int64_t>(oi) * g.nx;
  const int64_t side1 = kOuterColumns ? oi + o_step : static_cast<int64_t>(oi + o_step) * g.nx;
  const int16_t* sx = g.screen_x.data();
  const int16_t* sy = g.screen_y.data();
  struct Edge {
    SurfacePoint s0, s1;
  };
  auto edge = [&](int32_t v) {
    const int64_t at = v * stride;
    return Edge{{sx[side0 + at], sy[side0 + at]}, {sx[side1 + at], sy[side1 + at]}};
  };
  int32_t i = order.i_first;
  int32_t near_index = displayed_grid_index(i, k, order.i_points);
  int32_t far_index = displayed_grid_index(i + 1, k, order.i_points);
  Edge near = edge(near_index), far = edge(far_index);
  for (int32_t left = order.i_count; left > 0; --left) {
    const int32_t i_step = far_index - near_index;
    if constexpr (kOuterColumns) {
      draw_full_cell<kInsideClip>(target, shading, tiny, oi, o_step, near_index, i_step, near.s0, near.s1, far.s0,
                                  far.s1, all_inside);
    } else {
      draw_full_cell<kInsideClip>(target, shading, tiny, near_index, i_step, oi, o_step, near.s0, far.s0, near.s1,
                                  far.s1, all_inside);
    }
    if (left == 1) break;
    i += order.i_dir;
    if (order.i_dir > 0) {
      near = far;
      near_index = far_index;
      far_index = displayed_grid_index(i + 1, k, order.i_points);
      far = edge(far_index);
    } else {
      far = near;
      far_index = near_index;
      near_index = displayed_grid_index(i, k, order.i_points);
      near = edge(near_index);
    }
  }
}

}  // namespace

// One cell's polygons filled straight away (the partial redraw's way).
static void draw_cell_unbatched(Surface& target, const CellShading& shading, int32_t ix, int32_t dc, int32_t iy,
                                int32_t dr) {
  SurfacePoint points[7];
  int32_t counts[2], brushes[2];
  const int32_t n = cell_polygons(shading, ix, iy, dc, dr, points, counts, brushes);
  const SurfacePoint* p = points;
  for (int32_t i = 0; i < n; ++i) {
    fill_polygon(target, p, counts[i], shade_ramps.brushes[brushes[i]]);
    p += counts[i];
  }
}

void draw_work_cell(Surface& target, int32_t ix, int32_t next_ix, int32_t dc, int32_t iy, int32_t next_iy,
                    int32_t dr) {
  if (batch_mode() || !grid_drawable()) return;
  const WorkGrid& g = work_grid;
  if (ix < 0 || iy < 0 || dc < 1 || dr < 1 || next_ix != ix + dc || next_iy != iy + dr || next_ix >= g.nx ||
      next_iy >= g.ny) {
    return;
  }
  draw_cell_unbatched(target, make_cell_shading(), ix, dc, iy, dr);
}

void draw_work_surface() {
  if (batch_mode()) return;
  Surface& target = gdi_resources.offscreen;
  begin_full_drawing(target);
  if (!grid_drawable()) {
    clear_surface_clip(target);
    return;
  }
  compute_flat_shade();
  const CellOrder order = cell_order();
  // Drawing every cell, the walk reads every corner and makes the cell
  // boxes on the way; else they are made on their own.
  const bool walk_makes_boxes = ini_settings.display.mesh_mode == 0 && order_covers_grid(order);
  if (walk_makes_boxes) {
    size_cell_boxes();
  } else {
    compute_cell_boxes();
  }
  if (ini_settings.display.mesh_mode != 0) {
    draw_mesh_lines(target);
    clear_surface_clip(target);
    return;
  }
  const WorkGrid& g = work_grid;
  const ViewState& v = view_state;
  size_point_buffer();
  const CellShading shading = make_cell_shading();

  // A grid whose four corners all lie inside the view needs no per-cell
  // test: every cell lies between them.
  auto inside = [&](int32_t ix, int32_t iy) {
    const SurfacePoint p = screen_point(g, point_index(g, ix, iy));
    return p.x > v.view_left && p.x < v.view_right && p.y > v.view_top && p.y < v.view_bottom;
  };
  const bool all_inside = inside(0, 0) && inside(g.nx - 1, 0) && inside(0, g.ny - 1) && inside(g.nx - 1, g.ny - 1);

  TinyCells tiny;
  WorkDrawing& wd = work_drawing;
  for (int32_t a = 0, o = order.o_first; a < order.o_count; ++a, o += order.o_dir) {
    DirtyRectangle* blocks =
        walk_makes_boxes ? wd.cell_blocks.data() + static_cast<std::size_t>(o) * wd.blocks_per_line : nullptr;
    DirtyRectangle* line_box = walk_makes_boxes ? &wd.line_boxes[static_cast<std::size_t>(o)] : nullptr;
    // The line's boxes first: they read its corners into the cache for the
    // walk, and a line whose box lies within the clip's edges needs no
    // pixel tested against the clip.
    bool inside_clip = false;
    if (walk_makes_boxes) {
      line_cell_boxes(order, o, blocks);
      const SurfaceRect& c = target.clip;
      inside_clip = line_box->min_x >= c.left && line_box->max_x <= c.right && line_box->min_y >= c.top &&
                    line_box->max_y <= c.bottom;
    }
    if (order.outer_columns) {
      if (inside_clip) {
        draw_cell_line<true, true>(target, shading, tiny, order, o, all_inside);
      } else {
        draw_cell_line<true, false>(target, shading, tiny, order, o, all_inside);
      }
    } else if (inside_clip) {
      draw_cell_line<false, true>(target, shading, tiny, order, o, all_inside);
    } else {
      draw_cell_line<false, false>(target, shading, tiny, order, o, all_inside);
    }
  }
  paint_tiny_cells(target, shading, tiny);
  if (walk_makes_boxes) mark_cell_boxes_current();

  refresh_wall_points();
  draw_near_walls(target, shading);
  clear_surface_clip(target);
}

void draw_work_block() {
  if (batch_mode()) return;
  Surface& target = gdi_resources.offscreen;
  begin_full_drawing(target);
  const WorkGrid& g = work_grid;
  if (g.nx < 2 || g.ny < 2 || static_cast<int64_t>(g.screen_x.size()) < g.point_count ||
      g.current_heights.empty() || g.current_attributes.empty()) {
    clear_surface_clip(target);
    return;
  }
  if (ini_settings.display.mesh_mode != 0) {
    draw_mesh_lines(target);
    clear_surface_clip(target);
    return;
  }
  const DisplayStep& ds = display_step;
  compute_flat_shade();
  const CellShading shading = make_cell_shading();
  auto top = [&](int32_t ix, int32_t iy) { return screen_point(g, point_index(g, ix, iy)); };
  auto bottom = [&](int32_t corner) { return SurfacePoint{ds.bottom_x[corner], ds.bottom_y[corner]}; };
  const int32_t mx = g.nx - 1, my = g.ny - 1;

  const SurfacePoint face[5] = {top(0, 0), top(mx, 0), top(mx, my), top(0, my), top(0, 0)};
  int32_t base = kBaseWork;
  const float h = g.current_heights[0];
  if (g.current_attributes[0] == 1) {
    base = kBasePainted;
  } else if (ini_settings.discoloration_mode != 0 && h >= ini_settings.discoloration_lower &&
             h <= ini_settings.discoloration_upper) {
    base = kBaseDiscolored;
  }
  fill_polygon(target, face, 5, shade_ramps.brushes[shade_ramps.flat_shade + base]);

  auto wall = [&](const SurfacePoint (&p)[4], float nx, float ny) {
    const float normal[3] = {nx, ny, 0.0f};
    fill_polygon(target, p, 4, shade_ramps.brushes[kBaseWork + shade_of_normal(shading, normal)]);
  };
  // Bottom corners: 0 (0, 0), 1 (0, Ymax), 2 (Xmax, 0), 3 (Xmax, Ymax).
  const int32_t cls = view_state.azimuth_class;
  if (cls >= 4 && cls <= 8) {
    const SurfacePoint p[4] = {top(0, my), top(mx, my), bottom(3), bottom(1)};
    wall(p, 0.0f, 1.0f);
  } else if (cls != 3 && cls != 9) {
    const SurfacePoint p[4] = {top(0, 0), bottom(0), bottom(2), top(mx, 0)};
    wall(p, 0.0f, -1.0f);
  }
  if (cls >= 1 && cls <= 5) {
    const SurfacePoint p[4] = {top(0, 0), top(0, my), bottom(1), bottom(0)};
    wall(p, -1.0f, 0.0f);
  } else if (cls >= 7) {
    const SurfacePoint p[4] = {top(mx, 0), bottom(2), bottom(3), top(mx, my)};
    wall(p, 1.0f, 0.0f);
  }
  clear_surface_clip(target);
}

void draw_mesh_lines(Surface& target) {
  if (batch_mode()) return;
  const WorkGrid& g = work_grid;
  const DisplayStep& ds = display_step;
  if (g.nx < 2 || g.ny < 2 || ds.columns < 2 || ds.rows < 2 ||
      static_cast<int64_t>(g.screen_x.size()) < g.point_count) {
    return;
  }
  size_point_buffer();
  const SurfacePen& pen = gdi_resources.work_pen;
  for (int32_t r = 0; r < ds.rows; ++r) draw_mesh_line(target, pen, r, false);
  for (int32_t c = 0; c < ds.columns; ++c) draw_mesh_line(target, pen, c, true);
  auto bottom = [&](int32_t corner) { return SurfacePoint{ds.bottom_x[corner], ds.bottom_y[corner]}; };
  const SurfacePoint rectangle[5] = {bottom(0), bottom(2), bottom(3), bottom(1), bottom(0)};
  draw_polyline(target, pen, rectangle, 5);
  const int32_t mx = g.nx - 1, my = g.ny - 1;
  struct Corner {
    int32_t ix, iy, bottom;
    bool shown;
  };
  const Corner corners[4] = {
      {0, 0, 0, ds.visible_min_column == 0 && ds.visible_min_row == 0},
      {0, my, 1, ds.visible_min_column == 0 && ds.visible_max_row == my},
      {mx, 0, 2, ds.visible_max_column == mx && ds.visible_min_row == 0},
      {mx, my, 3, ds.visible_max_column == mx && ds.visible_max_row == my}};
  for (const Corner& c : corners) {
    if (!c.shown) continue;
    const SurfacePoint edge[2] = {screen_point(g, point_index(g, c.ix, c.iy)), bottom(c.bottom)};
    draw_polyline(target, pen, edge, 2);
  }
}

int32_t redraw_dirty_region(Surface& target, int32_t accumulate) {
  if (batch_mode()) return 0;
  const DirtyRectangle d = dirty_rectangle;
  if (dirty_rectangle_empty(d) || !grid_drawable()) return 0;
  const WorkGrid& g = work_grid;
  const ViewState& v = view_state;
  compute_flat_shade();
  size_point_buffer();

  // The margin of one grid interval, at least a pixel; beyond 2^16 it
  // reaches past every int16 screen position anyway.
  const int32_t m = std::clamp(screen_int_from_real(v.scale * g.pitch), 1, kMarginLimit);
  const Box dirty_box{d.min_x - m, d.max_x + m, d.min_y - m, d.max_y + m};

  // A work drawn as its uncut box has no cell boxes yet: made once here,
  // they keep this and every later redraw to the cells it meets.
  if (!boxes_current()) compute_cell_boxes();
  const bool boxes = boxes_current();
  const WorkDrawing& wd = work_drawing;
  auto as_rect = [](const Box& b) { return DirtyRectangle{b.min_x, b.max_x, b.min_y, b.max_y}; };
  auto lines_meet = [&](const Box& box) {
    return [&, r = as_rect(box)](int32_t line) { return !boxes || rects_meet(wd.line_boxes[line], r); };
  };
  // The cell boxes are those before the stamp: a cell whose corners moved
  // into the view from outside it (a deep cut seen close up in
  // perspective) had a box outside the redraw box. Its old corners lie in
  // the dirty rectangle, so its line and block are met by that one.
  auto lines_meet_either = [&](const Box& a, const Box& b) {
    return [&, ra = as_rect(a), rb = as_rect(b)](int32_t line) {
      return !boxes || rects_meet(wd.line_boxes[line], ra) || rects_meet(wd.line_boxes[line], rb);
    };
  };
  auto groups_meet = [&](const Box& box) {
    return [&, r = as_rect(box)](int32_t line, int32_t group) {
      return !boxes || rects_meet(wd.block_groups[static_cast<std::size_t>(line) * wd.groups_per_line + group], r);
    };
  };
  // The groups or blocks (`table`, `per_line` of them a line) that meet
  // either box.
  auto parts_meet_either = [&](const std::vector<DirtyRectangle>& table, int32_t per_line, const Box& a,
                               const Box& b) {
    return [&, t = table.data(), per_line, ra = as_rect(a), rb = as_rect(b)](int32_t line, int32_t part) {
      if (!boxes) return true;
      const DirtyRectangle& r = t[static_cast<std::size_t>(line) * per_line + part];
      return rects_meet(r, ra) || rects_meet(r, rb);
    };
  };
  // A cell with a moved corner has that corner inside the dirty rectangle;
  // its old and new screen area lies within its corner box now widened by
  // the rectangle, so the redraw box takes in the boxes of those cells.
  // The blocks met are noted for the boxes' refresh below.
  std::vector<int32_t>& met = work_drawing.met_blocks;
  met.clear();
  auto blocks_met = [&, r = as_rect(dirty_box)](int32_t line, int32_t block) {
    if (!boxes) return true;
    const int32_t at = line * wd.blocks_per_line + block;
    if (!rects_meet(wd.cell_blocks[static_cast<std::size_t>(at)], r)) return false;
    met.push_back(at);
    return true;
  };
  Box grown = dirty_box;
  visit_cells(lines_meet(dirty_box), groups_meet(dirty_box), blocks_met,
              [&](int32_t, int32_t, int32_t ix, int32_t dc, int32_t iy, int32_t dr) {
                const Box c = cell_box(g, ix, dc, iy, dr);
                if (!boxes_meet(c, dirty_box)) return;
                grown.min_x = std::min(grown.min_x, c.min_x);
                grown.max_x = std::max(grown.max_x, c.max_x);
                grown.min_y = std::min(grown.min_y, c.min_y);
                grown.max_y = std::max(grown.max_y, c.max_y);
              });
  // Pixels: the box's right and bottom pixel columns are the ones at max.
  const SurfaceRect box =
      intersect_rects(SurfaceRect{grown.min_x, grown.min_y, grown.max_x + 1, grown.max_y + 1}, view_rect());
  work_drawing.redraw_box = box;
  if (!rect_empty(box)) {
    set_surface_clip(target, box);
    fill_surface_rect(target, box, gdi_resources.background_brush);
    const Box draw_box{box.left, box.right - 1, box.top, box.bottom - 1};
    if (ini_settings.display.mesh_mode != 0) {
      draw_mesh_lines(target);
    } else {
      const CellShading shading = make_cell_shading();
      visit_cells(lines_meet_either(draw_box, dirty_box),
                  parts_meet_either(wd.block_groups, wd.groups_per_line, draw_box, dirty_box),
                  parts_meet_either(wd.cell_blocks, wd.blocks_per_line, draw_box, dirty_box),
                  [&](int32_t, int32_t, int32_t ix, int32_t dc, int32_t iy, int32_t dr) {
                    if (boxes_meet(cell_box(g, ix, dc, iy, dr), draw_box)) {
                      draw_cell_unbatched(target, shading, ix, dc, iy, dr);
                    }
                  });
      // The wall outlines follow every moved point, also one whose cells
      // lie wholly outside the box (below the view, say): the full drawing
      // takes them all, and a few hundred points cost nothing here.
      refresh_wall_points();
      draw_near_walls(target, shading);
    }
    clear_surface_clip(target);
  }
  if (boxes) {
    // With the whole grid in the visible range the first pass asked about
    // every block.
    if (order_covers_grid(cell_order())) {
      refresh_met_cell_boxes(d);
    } else {
      refresh_cell_boxes(d);
    }
  }
  if (&target != &gdi_resources.offscreen) return 1;

  // Copied to the window: the box with the blit margin, and the whole
  // redraw box.
  const SurfaceRect view = view_rect();
  const bool overlaps = d.max_x >= view.left && d.min_x < view.right && d.max_y >= view.top && d.min_y < view.bottom;
  if (!overlaps) return 1;
  const int32_t b = std::clamp(screen_int_from_real(v.scale * g.pitch + 0.5), 0, kMarginLimit);
  SurfaceRect copy = intersect_rects(SurfaceRect{d.min_x - b, d.min_y - b, d.max_x + b, d.max_y + b}, view);
  if (!rect_empty(box)) {
    copy = rect_empty(copy) ? box
                            : SurfaceRect{std::min(copy.left, box.left), std::min(copy.top, box.top),
                                          std::max(copy.right, box.right), std::max(copy.bottom, box.bottom)};
  }
  if (accumulate == 1) {
    DirtyRectangle& t = work_drawing.tool_image_box;
    t.min_x = std::min(t.min_x, copy.left);
    t.min_y = std::min(t.min_y, copy.top);
    t.max_x = std::max(t.max_x, copy.right);
    t.max_y = std::max(t.max_y, copy.bottom);
  } else if (!rect_empty(copy)) {
    Surface* window = window_surface();
    if (window != nullptr && window != &target) {
      blit_surface(*window, copy.left, copy.top, target, copy);
      flush_window(copy);
    }
  }
  return 1;
}

void forget_cell_boxes() { work_drawing.boxes_valid = 0; }

int32_t draw_difference_lines(Surface& target, int32_t side) {
  if (batch_mode()) return 0;
  const float* model = drawing_hooks.basis_model_heights();
  const WorkGrid& g = work_grid;
  const DisplayStep& ds = display_step;
  if (model == nullptr || g.nx < 2 || g.ny < 2 || g.current_heights.empty()) return 0;
  set_surface_clip(target, gdi_resources.view_clip);
  for (int32_t r = 0; r < ds.rows; ++r) {
    const int32_t iy = displayed_grid_index(r, ds.step, g.ny);
    if (iy < ds.visible_min_row || iy > ds.visible_max_row) continue;
    for (int32_t c = 0; c < ds.columns; ++c) {
      const int32_t ix = displayed_grid_index(c, ds.step, g.nx);
      if (ix < ds.visible_min_column || ix > ds.visible_max_column) continue;
      const int64_t i = point_index(g, ix, iy);
      const float mh = model[i];
      const float wh = g.current_heights[i];
      if (mh == kNoData || mh == wh) continue;
      const SurfacePen* pen = nullptr;
      if (wh > mh && side >= 0) pen = &gdi_resources.plus_pen;
      if (wh < mh && side <= 0) pen = &gdi_resources.minus_pen;
      if (pen == nullptr) continue;
      SurfacePoint line[2];
      project_point_int(ix * g.pitch, iy * g.pitch, mh, line[0].x, line[0].y);
      project_point_int(ix * g.pitch, iy * g.pitch, wh, line[1].x, line[1].y);
      draw_polyline(target, *pen, line, 2);
    }
  }
  clear_surface_clip(target);
  return 0;
}

void fill_view_with_background() {
  if (batch_mode()) return;
  Surface* window = window_surface();
  if (window == nullptr) return;
  const SurfaceRect view = view_rect();
  clear_surface_clip(*window);
  fill_surface_rect(*window, view, gdi_resources.background_brush);
  flush_window(view);
}

void paint_view() {
  if (batch_mode()) return;
  ViewState& v = view_state;
  const WorkGrid& g = work_grid;
  DisplayStep& ds = display_step;
  GdiResources& res = gdi_resources;
  Surface* window = window_surface();
  const DrawContext saved = res.current_dc;
  res.current_dc.surface = window;
  res.current_dc.pen = res.null_pen;

  if (!(v.view_changed != 0 && v.same_size_resize == 0)) {
    drawing_hooks.repaint_command_panel();
  }
  v.view_changed = 0;
  v.same_size_resize = 0;

  const SurfaceRect view = view_rect();
  const bool work_exists = g.work_state >= kWorkDefined;
  auto fill_view_background = [&] {
    if (window == nullptr) return;
    clear_surface_clip(*window);
    fill_surface_rect(*window, view, res.background_brush);
  };
  const bool run_drawing = drawing_hooks.run_drawing() != 0;
  if (run_drawing || v.redraw != 0) {
    compute_flat_shade();
    ds.painted_step = ds.step;
    ds.painted_mesh_mode = ini_settings.display.mesh_mode;
    if (g.work_state == kWorkCut || g.mark_state == kMarkSome) {
      draw_work_surface();
    } else if (g.work_state == kWorkDefined) {
      draw_work_block();
    } else {
      fill_view_background();
      v.zoomed_out = v.rotated = v.redraw = 0;
    }
    if (work_exists || g.mark_state == kMarkSome) {
      const int32_t state = v.difference_display;
      if (ini_settings.display.difference_mode == 1 && state >= 1 && state <= 3) {
        draw_difference_lines(res.offscreen, state == 1 ? 0 : state == 2 ? 1 : -1);
      }
      if (window != nullptr) {
        clear_surface_clip(*window);
        blit_surface(*window, view.left, view.top, res.offscreen, view);
      }
      v.zoomed_out = v.rotated = v.redraw = 0;
    }
  } else if (work_exists) {
    if (window != nullptr) {
      clear_surface_clip(*window);
      blit_surface(*window, view.left, view.top, res.offscreen, view);
    }
  } else {
    fill_view_background();
  }
  if (ini_settings.tool_display != 0 && work_exists) draw_tool_in_window(control_point);
  draw_orientation_tripod_in_window();
  if (window != nullptr) {
    flush_window(SurfaceRect{0, 0, window->width, window->height});
  }
  res.current_dc = saved;
  if (work_drawing.painted_once == 0) {
    work_drawing.painted_once = 1;
    if (ini_settings.sound != 0) play_sound("toolchg.wav", kSoundOnceSync);
  }
}
