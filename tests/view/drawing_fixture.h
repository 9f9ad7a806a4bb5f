// Shared set-up of the drawing tests: a projected test work with its
// resources and off-screen image, a stand-in for a stamp that lowers a disc
// of points as the cutting code does (re-projecting each into the dirty
// rectangle), and the reference drawing: every cell's triangles painted
// pixel by pixel with an exact ray-cast test, in the painter's order
// written out here from the rules of the view.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/surface.h"
#include "support/png_image.h"
#include "view_fixture.h"
#include "view/resources.h"
#include "view/shading.h"
#include "view/work_drawing.h"

class DrawingTest : public ViewTest {
 public:
  using ViewTest::reset_all;

 protected:
  void TearDown() override {
    ViewTest::TearDown();
    ini_settings.display.mesh_mode = 0;
  }
};

// Projects the test work for the view `t` and prepares the resources, an
// off-screen image of the view's size and the view clip. step 0: full
// detail; otherwise compute_display_step(1) with OPTIMIZE DOTS = step.
inline void prepare_drawing(const TestView& t, int32_t step) {
  set_test_view(t);
  if (step == 0) {
    compute_display_step(0);
  } else {
    ini_settings.optimize_dots = static_cast<float>(step);
    compute_display_step(1);
  }
  set_draw_order_from_azimuth();
  project_grid_to_screen();
  create_gdi_resources();
  ASSERT_EQ(resize_offscreen_image(t.right, t.bottom), 1);
  set_view_clip(SurfaceRect{t.left, t.top, t.right, t.bottom});
}

// Lowers every grid point within `radius` mm of (cx, cy) to at most
// `z`, gives it `attribute`, and re-projects it as the stamp does, after
// resetting the dirty rectangle.
inline void stamp_disc(double cx, double cy, double radius, float z, uint8_t attribute) {
  reset_dirty_rectangle();
  WorkGrid& g = work_grid;
  for (int32_t j = 0; j < g.ny; ++j) {
    for (int32_t i = 0; i < g.nx; ++i) {
      const double dx = i * g.pitch - cx, dy = j * g.pitch - cy;
      if (dx * dx + dy * dy > radius * radius) continue;
      const int64_t k = point_index(g, i, j);
      if (g.current_heights[k] > z) g.current_heights[k] = z;
      g.current_attributes[k] = attribute;
      reproject_grid_point(i, j, k, g.current_heights[k]);
    }
  }
  g.work_state = kWorkCut;
}

// The coverage rule pixel by pixel (as in the surface tests): an odd number
// of edges crossing the pixel's centre row at or left of its centre.
inline bool ray_cast_inside(const SurfacePoint* poly, int n, int32_t px, int32_t py) {
  int crossings = 0;
  for (int i = 0; i < n; ++i) {
    SurfacePoint a = poly[i], b = poly[(i + 1) % n];
    if (a.y == b.y) continue;
    if (a.y > b.y) std::swap(a, b);
    if (!(int64_t{a.y} <= py && py < int64_t{b.y})) continue;
    const __int128 dy = __int128(b.y) - a.y;
    const __int128 lhs = 2 * dy * a.x + (2 * __int128(py) + 1 - 2 * __int128(a.y)) * (__int128(b.x) - a.x);
    if (lhs <= (2 * __int128(px) + 1) * dy) ++crossings;
  }
  return crossings % 2 == 1;
}

inline void reference_fill(std::vector<uint32_t>& image, int32_t w, const SurfaceRect& clip, const SurfacePoint* poly,
                           int n, uint32_t color) {
  int32_t x0 = INT32_MAX, x1 = INT32_MIN, y0 = INT32_MAX, y1 = INT32_MIN;
  for (int i = 0; i < n; ++i) {
    x0 = std::min(x0, poly[i].x), x1 = std::max(x1, poly[i].x);
    y0 = std::min(y0, poly[i].y), y1 = std::max(y1, poly[i].y);
  }
  for (int32_t y = std::max(y0, clip.top); y < std::min(y1 + 1, clip.bottom); ++y) {
    for (int32_t x = std::max(x0, clip.left); x < std::min(x1 + 1, clip.right); ++x) {
      if (ray_cast_inside(poly, n, x, y)) image[static_cast<std::size_t>(y) * w + x] = color;
    }
  }
}

// The reference drawing of the cut work, by the rules: background, the
// cells far to near (columns from the last cell to the first up to 180
// degrees, else the other way; rows from the first to the last between 90
// and 270 degrees, else the other way), columns outside when the view
// looks along Y (classes 2-4, 8-10); each cell's facing triangles in the
// colours compute_cell_brushes gives; then the near walls. Only pixels
// inside the view, or inside `clip` when one is given, are painted.
inline std::vector<uint32_t> reference_work_drawing(int32_t w, int32_t h, const SurfaceRect* view_clip = nullptr) {
  const WorkGrid& g = work_grid;
  const DisplayStep& ds = display_step;
  const ViewState& v = view_state;
  const SurfaceRect clip =
      view_clip != nullptr ? *view_clip : SurfaceRect{v.view_left, v.view_top, v.view_right, v.view_bottom};
  std::vector<uint32_t> image(static_cast<std::size_t>(w) * h, gdi_resources.background_brush);
  compute_flat_shade();
  auto grid_index = [&](int32_t cell, int32_t n) { return std::min(cell * ds.step, n - 1); };
  auto pt = [&](int32_t i, int32_t j) {
    const int64_t k = point_index(g, i, j);
    return SurfacePoint{g.screen_x[k], g.screen_y[k]};
  };
  std::vector<int32_t> columns, rows;
  const int32_t cells_x = ds.columns - 1, cells_y = ds.rows - 1;
  for (int32_t c = 0; c < cells_x; ++c) columns.push_back(v.azimuth <= 180.0 ? cells_x - 1 - c : c);
  for (int32_t r = 0; r < cells_y; ++r) rows.push_back(v.azimuth >= 90.0 && v.azimuth <= 270.0 ? r : cells_y - 1 - r);
  const int cls = v.azimuth_class;
  const bool columns_outside = (cls >= 2 && cls <= 4) || (cls >= 8 && cls <= 10);
  auto cell = [&](int32_t c, int32_t r) {
    const int32_t ix = grid_index(c, g.nx), nix = grid_index(c + 1, g.nx);
    const int32_t iy = grid_index(r, g.ny), niy = grid_index(r + 1, g.ny);
    int32_t brush[2] = {-1, -1};
    float facing[2];
    compute_cell_brushes(ix, iy, nix - ix, niy - iy, brush, facing);
    const SurfacePoint t1[3] = {pt(ix, iy), pt(nix, iy), pt(ix, niy)};
    const SurfacePoint t2[3] = {pt(nix, niy), pt(ix, niy), pt(nix, iy)};
    // Where rounding turns a triangle over on the screen the two may
    // overlap: classes 0 to 4 draw triangle 2 first, the others triangle 1.
    if (cls <= 4 && facing[1] > 0) reference_fill(image, w, clip, t2, 3, shade_ramps.brushes[brush[1]]);
    if (facing[0] > 0) reference_fill(image, w, clip, t1, 3, shade_ramps.brushes[brush[0]]);
    if (cls > 4 && facing[1] > 0) reference_fill(image, w, clip, t2, 3, shade_ramps.brushes[brush[1]]);
  };
  if (columns_outside) {
    for (int32_t c : columns) for (int32_t r : rows) cell(c, r);
  } else {
    for (int32_t r : rows) for (int32_t c : columns) cell(c, r);
  }
  // Walls: the outlines along the near row and column, their top points at
  // the displayed points, shaded by their outward normals.
  const int32_t near_row = v.azimuth >= 90.0 && v.azimuth <= 270.0 ? g.ny - 1 : 0;
  const int32_t near_col = v.azimuth <= 180.0 ? 0 : g.nx - 1;
  int32_t shade;
  if (cls != 3 && cls != 9) {
    std::vector<SurfacePoint> wall;
    for (int32_t c = 0; c < ds.columns; ++c) wall.push_back(pt(grid_index(c, g.nx), near_row));
    wall.push_back({ds.near_row_wall[ds.columns].x, ds.near_row_wall[ds.columns].y});
    wall.push_back({ds.near_row_wall[ds.columns + 1].x, ds.near_row_wall[ds.columns + 1].y});
    const float n[3] = {0.0f, near_row == 0 ? -1.0f : 1.0f, 0.0f};
    compute_shade_index(n, shade);
    reference_fill(image, w, clip, wall.data(), static_cast<int>(wall.size()), shade_ramps.brushes[shade]);
  }
  if (cls != 0 && cls != 6) {
    std::vector<SurfacePoint> wall;
    for (int32_t r = 0; r < ds.rows; ++r) wall.push_back(pt(near_col, grid_index(r, g.ny)));
    wall.push_back({ds.near_column_wall[ds.rows].x, ds.near_column_wall[ds.rows].y});
    wall.push_back({ds.near_column_wall[ds.rows + 1].x, ds.near_column_wall[ds.rows + 1].y});
    const float n[3] = {near_col == 0 ? -1.0f : 1.0f, 0.0f, 0.0f};
    compute_shade_index(n, shade);
    reference_fill(image, w, clip, wall.data(), static_cast<int>(wall.size()), shade_ramps.brushes[shade]);
  }
  return image;
}

// Pixels of each colour.
inline std::map<uint32_t, int64_t> colour_counts(const std::vector<uint32_t>& pixels) {
  std::map<uint32_t, int64_t> counts;
  for (uint32_t p : pixels) ++counts[p];
  return counts;
}

// The first differing pixel as "x,y", or "" when the images are equal.
inline std::string first_difference(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b, int32_t w) {
  if (a.size() != b.size()) return "sizes differ";
  int64_t count = 0;
  std::string first;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i] == b[i]) continue;
    if (count++ == 0) first = std::to_string(i % w) + "," + std::to_string(i / w);
  }
  return count == 0 ? "" : first + " (" + std::to_string(count) + " pixels)";
}
