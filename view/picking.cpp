// The grid point under a screen point, the measurements of a pick and the
// NC line of a picked line tag.
//
// Invariants:
//  - Cell lookups visit only cells inside the visible cell range, clamped
//    to the grid's cells, and read screen positions at displayed points.
//  - The traced point list is written only below kMaxTracedPoints; a full
//    list is emptied by the next measuring pick instead.
//  - The NC line search opens, reads and closes its own stream; no state of
//    the NC reader is read or changed.
#include "platform/ui.h"
#include "view/picking.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "core/services.h"
#include "cutting/state.h"
#include "nc/state.h"
#include "view/projection.h"
#include "view/view_control.h"

namespace {

bool screen_planes_ready(const WorkGrid& g) {
  return g.nx >= 2 && g.ny >= 2 && static_cast<int64_t>(g.screen_x.size()) >= g.point_count &&
         static_cast<int64_t>(g.screen_y.size()) >= g.point_count && display_step.step >= 1 &&
         display_step.columns >= 2 && display_step.rows >= 2;
}

SurfacePoint screen_of(const WorkGrid& g, int32_t ix, int32_t iy) {
  const int64_t k = point_index(g, ix, iy);
  return SurfacePoint{g.screen_x[k], g.screen_y[k]};
}

// Cell indices from `last` back to `first` (the painting range read
// backwards), each clamped to the cells that exist.
struct CellWalk {
  int32_t start = 0, end = 0, step = 1;
};
CellWalk walk_back(int32_t first, int32_t last, int32_t last_cell) {
  first = std::clamp(first, 0, last_cell);
  last = std::clamp(last, 0, last_cell);
  return CellWalk{last, first, first >= last ? 1 : -1};
}

// The corner of cell (c, r) nearest (sx, sy) when the cell's screen box
// holds the point and reaches into the view as the lookup wants.
bool hit_cell(const WorkGrid& g, int32_t c, int32_t r, int32_t sx, int32_t sy, int32_t& column, int32_t& row) {
  const DisplayStep& ds = display_step;
  const ViewState& v = view_state;
  const int32_t ix[2] = {displayed_grid_index(c, ds.step, g.nx), displayed_grid_index(c + 1, ds.step, g.nx)};
  const int32_t iy[2] = {displayed_grid_index(r, ds.step, g.ny), displayed_grid_index(r + 1, ds.step, g.ny)};
  // P00, P10, P01, P11: the order ties are settled in.
  const SurfacePoint p[4] = {screen_of(g, ix[0], iy[0]), screen_of(g, ix[1], iy[0]), screen_of(g, ix[0], iy[1]),
                             screen_of(g, ix[1], iy[1])};
  int32_t min_x = p[0].x, max_x = p[0].x, min_y = p[0].y, max_y = p[0].y;
  for (const SurfacePoint& q : p) {
    min_x = std::min(min_x, q.x);
    max_x = std::max(max_x, q.x);
    min_y = std::min(min_y, q.y);
    max_y = std::max(max_y, q.y);
  }
  if (!(min_x <= sx && sx <= max_x && min_y <= sy && sy <= max_y)) return false;
  if (!(max_x >= v.view_left && max_x <= v.view_right && max_y >= v.view_top && min_y <= v.view_bottom)) {
    return false;
  }
  int best = 0;
  int32_t best_distance = INT32_MAX;
  for (int i = 0; i < 4; ++i) {
    const int32_t d = std::abs(p[i].x - sx) + std::abs(p[i].y - sy);
    if (d < best_distance) {
      best_distance = d;
      best = i;
    }
  }
  column = ix[best & 1];
  row = iy[best >> 1];
  return true;
}

// The picked point relative to the program origin, mm.
Vec3 picked_point(const WorkGrid& g, int32_t column, int32_t row) {
  const Vec3& p = modal_state.program_origin;
  const float h = g.current_heights[point_index(g, column, row)];
  return Vec3{column * g.pitch + g.origin_x - p.x, row * g.pitch + g.origin_y - p.y, h - p.z};
}

// The radius of curvature through the heights at the inner point and its
// two neighbours along one axis (v before it, u after it, relative to it).
double curvature_radius(float before, float centre, float after, double pitch) {
  const float v = before - centre;
  const float u = after - centre;
  if (u + v == 0.0f) return kStraightRadius;
  const double p2 = pitch * pitch;
  const double zc = (double{u} * u + double{v} * v + 2.0 * p2) / (2.0 * (double{u} + v));
  const double xc = (2.0 * v * zc - double{v} * v - p2) / (2.0 * pitch);
  const double r = std::trunc(std::sqrt(xc * xc + zc * zc) * 10.0 + 0.5) * 0.1;
  return zc < 0.0 ? -r : r;
}

bool watch_mode(int32_t mode) { return mode == kPickWatchHeight || mode == kPickWatchAny; }

// The red cross at the picked point and, in mode 5, the difference lines,
// into the window.
void draw_pick_marks(const WorkGrid& g, int32_t column, int32_t row, const BasisDifference* difference) {
  bool flush = false;
  Surface* target = window_drawing_target(flush);
  if (target == nullptr) return;
  const SurfaceRect saved = target->clip;
  set_surface_clip(*target, intersect_rects(saved, gdi_resources.view_clip));
  const SurfacePoint at = screen_of(g, column, row);
  const SurfacePoint across[2] = {{at.x - 2, at.y}, {at.x + 2, at.y}};
  const SurfacePoint down[2] = {{at.x, at.y - 2}, {at.x, at.y + 2}};
  draw_polyline(*target, gdi_resources.red_pen, across, 2);
  draw_polyline(*target, gdi_resources.red_pen, down, 2);
  if (difference != nullptr) {
    for (int i = 0; i < 2; ++i) {
      const double d = difference->difference[i];
      if (d == 0.0) continue;
      const Vec3& m = difference->model_point[i];
      SurfacePoint line[2] = {at, {}};
      project_point_int(view_state, m.x, m.y, m.z, line[1].x, line[1].y);
      draw_polyline(*target, d > 0.0 ? gdi_resources.plus_pen : gdi_resources.minus_pen, line, 2);
    }
  }
  target->clip = saved;
  if (flush) flush_window(gdi_resources.view_clip);
}

// Lists the point of a measuring or difference pick; false when the list
// was full and has been emptied instead.
bool list_picked_point(int32_t mode, const Vec3& point) {
  TracedPointList& list = traced_points;
  MeasuredData& md = measured_data;
  if (list.count >= kMaxTracedPoints) {
    clear_traced_points();
    md.picked_column = -1;
    md.picked_row = -1;
    if (watch_mode(mode)) clear_watched_point();
    return false;
  }
  if (watch_mode(mode)) return true;
  // The storage is made once at start-up; without it nothing is listed.
  TracedPoint* entry = traced_point_at(list.count);
  if (entry == nullptr) return true;
  *entry = TracedPoint{static_cast<float>(point.x), static_cast<float>(point.y), static_cast<float>(point.z), 1};
  if (mode == kPickMeasure) {
    if (const TracedPoint* previous = traced_point_at(list.count - 1)) {
      md.dx = point.x - previous->x;
      md.dy = point.y - previous->y;
      md.dz = point.z - previous->z;
      md.distance = std::sqrt(md.dx * md.dx + md.dy * md.dy + md.dz * md.dz);
    } else {
      md.dx = md.dy = md.dz = md.distance = 0.0;
    }
    ++list.count;
  } else if (mode == kPickDifference) {
    md.dx = md.dy = md.dz = md.distance = 0.0;
  }
  return true;
}

// Mode 1: the radii at the point and through the last two listed points.
void measure_radii(int32_t column, int32_t row, const Vec3& point) {
  MeasuredData& md = measured_data;
  md.radius_x = curvature_radius_x(column, row);
  md.radius_y = curvature_radius_y(column, row);
  const TracedPointList& list = traced_points;
  const TracedPoint* a = list.count >= 2 ? traced_point_at(list.count - 2) : nullptr;
  const TracedPoint* b = list.count >= 2 ? traced_point_at(list.count - 1) : nullptr;
  if (a == nullptr || b == nullptr) {
    md.radius_3 = 0.0;
    return;
  }
  const float p1[3] = {a->x, a->y, a->z};
  const float p2[3] = {b->x, b->y, b->z};
  const double p3[3] = {point.x, point.y, point.z};
  md.radius_3 = compute_circle_radius_3_points(p1, p2, p3);
}

}  // namespace

const char* pick_result_name(int32_t result) {
  switch (result) {
    case kPickNoWork: return "no work";
    case kPickNoCell: return "no cell";
    case kPickUnchanged: return "unchanged";
    case kPickListCleared: return "list cleared";
    case kPickRecorded: return "recorded";
    default: return "unknown";
  }
}

int32_t find_cell_at_screen_point(int32_t sx, int32_t sy, int32_t& column, int32_t& row) {
  column = -1;
  row = 0;
  const ViewState& v = view_state;
  if (!(v.view_left < sx && sx < v.view_right && v.view_top < sy && sy < v.view_bottom)) return 0;
  const WorkGrid& g = work_grid;
  if (!screen_planes_ready(g)) return 0;
  const DisplayStep& ds = display_step;
  const CellWalk rows = walk_back(ds.visible_first_cell_row, ds.visible_last_cell_row, ds.last_cell_row);
  const CellWalk columns =
      walk_back(ds.visible_first_cell_column, ds.visible_last_cell_column, ds.last_cell_column);
  for (int32_t r = rows.start;; r += rows.step) {
    for (int32_t c = columns.start;; c += columns.step) {
      if (hit_cell(g, c, r, sx, sy, column, row)) return 1;
      if (c == columns.end) break;
    }
    if (r == rows.end) break;
  }
  column = -1;
  row = 0;
  return 0;
}

int32_t get_cell_under_cursor(int32_t x, int32_t y, int32_t& column, int32_t& row) {
  MeasuredData& md = measured_data;
  if (md.cell_lookup_for_test != nullptr) return md.cell_lookup_for_test(x, y, column, row);
  if (md.pending_reset != 0) {
    md.pending_reset = 0;
    column = md.cursor_column = -1;
    row = md.cursor_row = 0;
    return 0;
  }
  md.previous_cursor_x = md.cursor_x;
  md.previous_cursor_y = md.cursor_y;
  md.cursor_x = x;
  md.cursor_y = y;
  // An empty or minimised view has no scale to unproject with; the saved
  // point then stays.
  if (view_state.scale > 0.0) unproject_screen_point(view_state, x, y, view_state.saved_model_point);
  const int32_t found = find_cell_at_screen_point(x, y, column, row);
  md.cursor_column = column;
  md.cursor_row = row;
  return found;
}

double compute_circle_radius_3_points(const float p1[3], const float p2[3], const double p3[3]) {
  const double a[3] = {double{p2[0]} - p1[0], double{p2[1]} - p1[1], double{p2[2]} - p1[2]};
  const double b[3] = {p3[0] - p2[0], p3[1] - p2[1], p3[2] - p2[2]};
  const double m1[3] = {(double{p1[0]} + p2[0]) / 2, (double{p1[1]} + p2[1]) / 2, (double{p1[2]} + p2[2]) / 2};
  const double m2[3] = {(p2[0] + p3[0]) / 2, (p2[1] + p3[1]) / 2, (p2[2] + p3[2]) / 2};
  auto cross = [](const double* p, const double* q, double* out) {
    out[0] = p[1] * q[2] - p[2] * q[1];
    out[1] = p[2] * q[0] - p[0] * q[2];
    out[2] = p[0] * q[1] - p[1] * q[0];
  };
  double n[3], u[3], w[3];
  cross(a, b, n);
  cross(a, n, u);  // in the plane, across p1p2
  cross(b, n, w);  // in the plane, across p2p3
  // The centre M1 + s U = M2 + t W, solved for t in the first coordinate
  // plane where the two directions are far enough from parallel.
  constexpr double kMinDeterminant = 0.001;
  double t;
  if (const double det = w[0] * u[1] - w[1] * u[0]; std::fabs(det) > kMinDeterminant) {
    t = (u[1] * (m1[0] - m2[0]) - u[0] * (m1[1] - m2[1])) / det;
  } else if (const double det_yz = w[1] * u[2] - u[1] * w[2]; std::fabs(det_yz) > kMinDeterminant) {
    t = (u[2] * (m1[1] - m2[1]) - u[1] * (m1[2] - m2[2])) / det_yz;
  } else if (const double det_zx = u[0] * w[2] - w[0] * u[2]; std::fabs(det_zx) > kMinDeterminant) {
    t = (u[0] * (m1[2] - m2[2]) - u[2] * (m1[0] - m2[0])) / det_zx;
  } else {
    return kCollinearRadius;
  }
  const double c[3] = {m2[0] + t * w[0], m2[1] + t * w[1], m2[2] + t * w[2]};
  const double d[3] = {p3[0] - c[0], p3[1] - c[1], p3[2] - c[2]};
  return std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
}

double curvature_radius_x(int32_t i, int32_t j) {
  const WorkGrid& g = work_grid;
  // Fewer than three points along X have no inner point to bend around.
  if (g.nx < 3 || j < 0 || j >= g.ny || g.current_heights.empty()) return kStraightRadius;
  const int32_t c = i <= 0 ? 1 : i >= g.nx - 1 ? g.nx - 2 : i;
  const float* h = g.current_heights.data();
  return curvature_radius(h[point_index(g, c - 1, j)], h[point_index(g, c, j)], h[point_index(g, c + 1, j)],
                          g.pitch);
}

double curvature_radius_y(int32_t i, int32_t j) {
  const WorkGrid& g = work_grid;
  if (g.ny < 3 || i < 0 || i >= g.nx || g.current_heights.empty()) return kStraightRadius;
  const int32_t r = j <= 0 ? 1 : j >= g.ny - 1 ? g.ny - 2 : j;
  const float* h = g.current_heights.data();
  return curvature_radius(h[point_index(g, i, r - 1)], h[point_index(g, i, r)], h[point_index(g, i, r + 1)],
                          g.pitch);
}

void clear_watched_point() {
  measured_data.watched_index = kNoWatchedPoint;
  measured_data.watched_height = 0.0f;
  measured_data.watch_mode = 0;
}

int32_t pick_work_point(int32_t mode, int32_t x, int32_t y, int32_t left_button_down) {
  const WorkGrid& g = work_grid;
  if (g.work_state < kWorkDefined) return kPickNoWork;
  MeasuredData& md = measured_data;
  int32_t column = -1, row = 0;
  if (get_cell_under_cursor(x, y, column, row) == 0 || g.current_heights.empty()) {
    md.nc_line = kNoPickedLine;
    if (watch_mode(mode)) clear_watched_point();
    return kPickNoCell;
  }
  const int64_t index = point_index(g, column, row);
  md.nc_line = g.line_tags.empty() ? 0 : g.line_tags[index];
  if (mode == kPickDifference) play_sound(kSoundTouch, kSoundOnceAsync);

  const Vec3 point = picked_point(g, column, row);
  const TracedPointList& list = traced_points;
  if (const TracedPoint* last = list.count > 0 ? traced_point_at(list.count - 1) : nullptr) {
    if (last->x == static_cast<float>(point.x) && last->y == static_cast<float>(point.y) &&
        last->z == static_cast<float>(point.z)) {
      return kPickUnchanged;
    }
  }
  md.point = point;
  if (left_button_down != 0) play_sound(kSoundWorkset, kSoundOnceAsync);
  if (mode == kPickMeasure) measure_radii(column, row, point);

  const bool listed = list_picked_point(mode, point);
  if (listed) {
    md.picked_column = column;
    md.picked_row = row;
    if (watch_mode(mode)) {
      md.watched_index = index;
      md.watched_height = g.current_heights[index];
      md.watch_mode = mode == kPickWatchHeight ? 1 : 0;
    }
  }

  picking_hooks.draw_measured_fields(mode);
  BasisDifference difference;
  // A difference pick measures against the Basis Model only when there is one.
  const bool differs = mode == kPickDifference && drawing_hooks.basis_model_heights() != nullptr;
  if (differs) picking_hooks.measure_basis_difference(column, row, difference);
  draw_pick_marks(g, column, row, differs && difference.result == 0 ? &difference : nullptr);
  if (differs) picking_hooks.show_basis_difference(difference);
  return listed ? kPickRecorded : kPickListCleared;
}

// ---------------------------------------------------------------------------
// The NC line of a picked tag.

const char* nc_line_read_result_name(int32_t result) {
  switch (result) {
    case kNcLineRead: return "read";
    case kNcLineNoLine: return "no line";
    case kNcLineNotOpened: return "not opened";
    case kNcLineBeyondEnd: return "beyond the end";
    default: return "unknown";
  }
}

int32_t read_nc_line_of_tag(const std::string& path, int32_t tag, NcLineText& out) {
  // |INT32_MIN| has no int32; no program has that many lines either.
  if (tag == 0 || tag == kNoPickedLine || tag == INT32_MIN) return kNcLineNoLine;
  const int64_t wanted = tag < 0 ? -int64_t{tag} : int64_t{tag};
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return kNcLineNotOpened;
  // Lines are counted by their LF bytes in blocks, so that a huge line (or
  // a file without line ends) costs no more memory than the block.
  char block[8192];
  int64_t line = 1;
  int64_t position = 0;  // bytes before the current block
  int64_t line_start = 0;
  std::string text;
  int64_t text_length = 0;  // bytes of the wanted line, LF excluded, also beyond what is kept
  bool found = false, ended = false;
  while (!ended) {
    const std::size_t n = std::fread(block, 1, sizeof block, f);
    if (n == 0) break;
    std::size_t at = 0;
    while (at < n) {
      const char* lf = static_cast<const char*>(std::memchr(block + at, '\n', n - at));
      const std::size_t stop = lf != nullptr ? static_cast<std::size_t>(lf - block) : n;
      if (line == wanted) {
        text_length += static_cast<int64_t>(stop - at);
        if (text.size() < kMaxPickedLineBytes) {
          text.append(block + at, std::min(stop - at, kMaxPickedLineBytes - text.size()));
        }
      }
      if (lf == nullptr) break;
      if (line == wanted) {
        found = ended = true;
        break;
      }
      ++line;
      line_start = position + static_cast<int64_t>(stop) + 1;
      at = stop + 1;
    }
    position += static_cast<int64_t>(n);
  }
  // A last line without its LF counts when anything of it was read.
  if (!found && line == wanted && position > line_start) found = true;
  std::fclose(f);
  if (!found) return kNcLineBeyondEnd;
  // The CR of a CR LF line end is no part of the text.
  if (!text.empty() && text.back() == '\r' && static_cast<int64_t>(text.size()) == text_length) text.pop_back();
  out.text = std::move(text);
  out.char_position = line_start;
  return kNcLineRead;
}
