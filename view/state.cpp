// The global records of the view, their resets, the view rectangle and the
// trigonometry of the applied angles.
#include "view/state.h"

#include <cmath>

#include "core/ini_settings.h"
#include "view/motion_paths.h"

ViewState view_state;
DisplayStep display_step;
DirtyRectangle dirty_rectangle;

ShadeRamps shade_ramps;
GdiResources gdi_resources;
WorkDrawing work_drawing;
HeldViewDrawing held_view_drawing;
ToolDisplayModel tool_display_model;
DrawingHooks drawing_hooks;

ViewControl view_control;
MeasuredData measured_data;
TracedPointList traced_points;
PickingHooks picking_hooks;
HandStrokeHooks hand_stroke_hooks;

// The order matters: a new ViewState carries only requested angles, so apply_view_angles has to
// copy them into azimuth before azimuth_class_of reads it. The hook records go back to their
// defaults too, so hooks have to be installed after this call.
void reset_view_state() {
  set_motion_path_observer_for_test(nullptr);
  view_state = ViewState();
  apply_view_angles(view_state);
  view_state.azimuth_class = azimuth_class_of(view_state.azimuth);
  reset_display_step();
  reset_dirty_rectangle();
  shade_ramps = ShadeRamps{};
  gdi_resources = GdiResources{};
  work_drawing = WorkDrawing{};
  // This has to follow the assignment of work_drawing, which would otherwise overwrite the box
  // again.
  reset_dirty_rectangle(work_drawing.tool_image_box);
  held_view_drawing = HeldViewDrawing{};
  tool_display_model = ToolDisplayModel{};
  drawing_hooks = DrawingHooks{};
  view_control = ViewControl{};
  measured_data = MeasuredData{};
  reset_traced_points();
  picking_hooks = PickingHooks{};
  hand_stroke_hooks = HandStrokeHooks{};
}

// After this the list has no storage, and traced_point_at returns null for every index until
// alloc_traced_points runs.
void reset_traced_points() {
  clear_traced_points();
  traced_points.points.clear();
  traced_points.points.shrink_to_fit();
}

// Storage is rebuilt only when its size differs. On a repeated call the old entries keep their
// contents and only the count and last cell are cleared, while a rebuild invalidates pointers from
// traced_point_at.
void alloc_traced_points() {
  TracedPointList& list = traced_points;
  if (list.points.size() != static_cast<std::size_t>(kMaxTracedPoints)) {
    list.points.assign(static_cast<std::size_t>(kMaxTracedPoints), TracedPoint{});
    list.points[0].joined = 1;
  }
  clear_traced_points();
}

void clear_traced_points() {
  TracedPointList& list = traced_points;
  list.count = 0;
  list.last_column = -1;
  list.last_row = -1;
  list.last_generation = 0;
  list.last_nx = 0;
  list.last_ny = 0;
}

// Stamps the cell with the grid's generation and size, which lets traced_last_cell reject it once
// the grid has changed. The range is not tested here but on reading.
void set_traced_last_cell(int32_t column, int32_t row) {
  TracedPointList& list = traced_points;
  list.last_column = column;
  list.last_row = row;
  list.last_generation = work_grid.generation;
  list.last_nx = work_grid.nx;
  list.last_ny = work_grid.ny;
}

int32_t traced_last_cell(int32_t& column, int32_t& row) {
  const TracedPointList& list = traced_points;
  const WorkGrid& g = work_grid;
  column = -1;
  row = -1;
  if (list.last_column < 0 || list.last_row < 0) return 0;
  if (list.last_generation != g.generation || list.last_nx != g.nx || list.last_ny != g.ny) return 0;
  // Valid indices end at nx - 1 and ny - 1, so with nx = 100 column 99 passes and column 100 gives
  // 0 with both outputs at -1.
  if (list.last_column >= g.nx || list.last_row >= g.ny) return 0;
  column = list.last_column;
  row = list.last_row;
  return 1;
}

// The bound is the allocated size, not the count, so an index at or past the count still yields an
// entry.
TracedPoint* traced_point_at(int32_t index) {
  if (index < 0 || static_cast<std::size_t>(index) >= traced_points.points.size()) return nullptr;
  return &traced_points.points[static_cast<std::size_t>(index)];
}

void reset_display_step() {
  // The count goes on, so that nothing derived from an earlier projection
  // passes for current.
  const uint64_t serial = display_step.projection_serial;
  display_step = DisplayStep();
  display_step.projection_serial = serial + 1;
}

void reset_dirty_rectangle() { reset_dirty_rectangle(dirty_rectangle, kDirtyResetStamp); }

void apply_ini_view_settings() {
  view_state.requested_azimuth = ini_settings.angle_a;
  view_state.requested_elevation = ini_settings.angle_b;
  view_state.perspective = ini_settings.perspective;
  view_state.light_azimuth = ini_settings.light_azimuth;
  view_state.light_elevation = ini_settings.light_elevation;
  view_state.light_vector = ini_settings.light_vector;
  apply_view_angles(view_state);
}

void set_view_rectangle(int32_t left, int32_t top, int32_t right, int32_t bottom) {
  ViewState& v = view_state;
  v.view_left = left;
  v.view_top = top;
  v.view_right = right;
  v.view_bottom = bottom;
  v.view_width = right - left;
  v.view_height = bottom - top;
  // Halving truncates: left 10 and right 111 give width 101, middle 60 and centre 60.5.
  v.view_mid_x = left + v.view_width / 2;
  v.view_mid_y = top + v.view_height / 2;
  v.screen_centre_x = v.view_mid_x + 0.5;
  v.screen_centre_y = v.view_mid_y + 0.5;
}

void apply_view_angles(ViewState& view) {
  view.azimuth = view.requested_azimuth;
  view.elevation = view.requested_elevation;
  const double a = view.azimuth * kDegreesToRadians;
  // Both elevation terms come from -elevation, as the projection and the
  // eye vector use sin(-el).
  const double e = -view.elevation * kDegreesToRadians;
  view.cos_azimuth = std::cos(a);
  view.sin_azimuth = std::sin(a);
  view.cos_elevation = std::cos(e);
  view.sin_neg_elevation = std::sin(e);
  // The vector has unit length because both sine products share sin(-e). Elevation 0 gives (0, 0,
  // 1), straight above, at any azimuth.
  view.eye = Vec3{view.sin_neg_elevation * view.sin_azimuth, view.sin_neg_elevation * view.cos_azimuth,
                  view.cos_elevation};
}

// Exact multiples of 90 get classes 0, 3, 6 and 9, and the 45-degree sectors between them the
// rest. The comparisons are strict, so 45.0 falls in class 2; a negative angle gives 1, and 315 or
// more gives 11.
int32_t azimuth_class_of(double a) {
  if (a == 0.0) return 0;
  if (a < 45.0) return 1;
  if (a < 90.0) return 2;
  if (a == 90.0) return 3;
  if (a < 135.0) return 4;
  if (a < 180.0) return 5;
  if (a == 180.0) return 6;
  if (a < 225.0) return 7;
  if (a < 270.0) return 8;
  if (a == 270.0) return 9;
  if (a < 315.0) return 10;
  return 11;
}
