// The view's records: the view state (angles, scale, rotation centre, screen
// centre, perspective, light and the redraw flags), the display step (how
// densely the grid is drawn and in which painter's order), the dirty
// rectangle that cutting grows while it moves points, and the view's hooks.
//
// Invariants:
//  - The applied angles, their sines and cosines and the eye vector change
//    together (apply_view_angles); the azimuth class follows them whenever
//    a work exists (update_view_rotation).
//  - screen_centre = view midpoint + 0.5 in each axis, set with the view
//    rectangle (set_view_rectangle).
//  - The screen planes of the projected points live in work_grid
//    (screen_x, screen_y); they are valid after project_grid_to_screen.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "core/geometry_types.h"
#include "cutting/state.h"

// Degrees to radians, as the angles are converted everywhere in the view.
inline constexpr double kDegreesToRadians = 0.0174532925199433;

// Azimuth classes: the applied azimuth by its octant, with the four
// principal directions as classes of their own (see azimuth_class_of).
inline constexpr int32_t kAzimuthClassCount = 12;

struct ViewState {
  // Requested angles, degrees: set by keys, drags and the INI keys ANGLE-A
  // and ANGLE-B. A drag keeps the azimuth in 0 <= a < 360 and the elevation
  // in 0..90; keys and the INI may give any value.
  float requested_azimuth = 315.0f;   // degrees
  float requested_elevation = 45.0f;  // degrees; 0 looks down the Z axis, 90 horizontally

  // Applied angles, degrees, copied from the requested ones by
  // update_view_rotation, with their trigonometry.
  double azimuth = 315.0;
  double elevation = 45.0;
  double cos_azimuth = 0.0;
  double sin_azimuth = 0.0;
  double cos_elevation = 0.0;      // cos(-elevation) = cos(elevation)
  double sin_neg_elevation = 0.0;  // sin(-elevation) = -sin(elevation)
  // Unit vector from the model towards the eye:
  // (-sin el * sin az, -sin el * cos az, cos el).
  Vec3 eye{0.0, 0.0, 1.0};
  // 0 (azimuth exactly 0), 1 (below 45), 2 (below 90), 3 (exactly 90),
  // 4 (below 135), 5 (below 180), 6 (exactly 180), 7 (below 225),
  // 8 (below 270), 9 (exactly 270), 10 (below 315), 11 (otherwise).
  int32_t azimuth_class = 11;

  double scale = 1.0;      // pixels per mm
  // The model point that projects to the screen centre, mm: x and y
  // relative to grid point (0, 0), z absolute.
  Vec3 rotation_centre;
  // Pixels: integer midpoint of the view rectangle plus 0.5, so that
  // truncation of a screen position rounds it for positive coordinates.
  double screen_centre_x = 0.5;
  double screen_centre_y = 0.5;

  // The drawing area in client pixels of the main window (y downwards),
  // set on resize; width, height and midpoint follow it.
  int32_t view_left = 0;
  int32_t view_top = 0;
  int32_t view_right = 0;
  int32_t view_bottom = 0;
  int32_t view_width = 0;   // right - left
  int32_t view_height = 0;  // bottom - top
  int32_t view_mid_x = 0;   // left + width / 2
  int32_t view_mid_y = 0;   // top + height / 2

  int32_t perspective = 1;      // 1: perspective on (INI PERSPECTIVE, toggled by a key)
  double eye_distance = 300.0;  // mm, distance D of the perspective eye from the rotation centre

  // The light, owned by the view control; read by the shading.
  double light_azimuth = 0.0;    // degrees
  double light_elevation = 0.0;  // degrees; 0 is light from straight above
  Vec3 light_vector{0.0, 0.0, 1.0};  // unit vector towards the light

  Vec3 saved_model_point;  // mm, the model point last found under the cursor

  // Flags (0 or 1).
  int32_t view_changed = 0;  // the view changed; the next paint skips the command panel and clears it
  int32_t redraw = 0;        // the off-screen image must be redrawn at the next paint
  int32_t zoomed_in = 0;     // the next full projection revisits only the previous visible range
  int32_t zoomed_out = 0;    // set by a zoom out, cleared by the next full paint
  int32_t rotated = 0;       // set by a drag rotation or pan, cleared by the next full paint
};
extern ViewState view_state;


// The painter's order along one axis: cells are painted far to near.
struct AxisDrawOrder {
  int32_t near_index = 0;   // grid index of the edge nearest the eye
  int32_t far_index = 0;    // grid index of the far edge
  int32_t first_cell = 0;   // cell index painted first
  int32_t last_cell = 0;    // cell index painted last
  int32_t direction = 1;    // +1 or -1: from first_cell towards last_cell
  int32_t signed_step = 1;  // direction * display step, in grid intervals
};

// A screen point with 32-bit coordinates, pixels.
struct ScreenPoint32 {
  int32_t x = 0;
  int32_t y = 0;
};

struct DisplayStep {
  // Every step-th grid column and row is displayed, plus always the last
  // column (NX - 1) and row (NY - 1). Displayed column u is grid column
  // u * step, except the last displayed column, which is NX - 1.
  int32_t step = 1;            // k >= 1
  int32_t columns = 0;         // displayed columns Cd
  int32_t rows = 0;            // displayed rows Rd
  int32_t last_column_step = 1;  // grid intervals of the last displayed column: k, or (NX - 1) mod k
  int32_t last_row_step = 1;     // likewise for rows
  int32_t cell_columns = 0;      // Cd - 1
  int32_t cell_rows = 0;         // Rd - 1
  int32_t last_cell_column = 0;  // Cd - 2
  int32_t last_cell_row = 0;     // Rd - 2
  int32_t wall_column_points = 0;  // Cd + 2: points of the near-row wall outline
  int32_t wall_row_points = 0;     // Rd + 2: points of the near-column wall outline

  AxisDrawOrder column_order;  // painter's order along X
  AxisDrawOrder row_order;     // painter's order along Y

  // Grid columns and rows of the displayed points that lie in the view
  // (0..0 when none does).
  int32_t visible_min_column = 0;
  int32_t visible_max_column = 0;
  int32_t visible_min_row = 0;
  int32_t visible_max_row = 0;
  // The visible cells in painting order: first to last cell, in the
  // direction of the painter's order.
  int32_t visible_first_cell_column = 0;
  int32_t visible_last_cell_column = 0;
  int32_t visible_first_cell_row = 0;
  int32_t visible_last_cell_row = 0;

  // Wall outlines, pixels. near_row_wall: wall_column_points entries (the
  // displayed points of the near row, then the bottom corners under its
  // last and its first point); near_column_wall: wall_row_points entries,
  // alike along the near column. Grow-only; the counts above say how many
  // entries are in use.
  std::vector<ScreenPoint32> near_row_wall;
  std::vector<ScreenPoint32> near_column_wall;

  // The four bottom corners of the work at bottom Z, in the order (0, 0),
  // (0, Ymax), (Xmax, 0), (Xmax, Ymax); pixels.
  std::array<int16_t, 4> bottom_x{};
  std::array<int16_t, 4> bottom_y{};

  // What the last full paint used (written by the paint; read by the copy,
  // print and save commands to decide whether to offer a detailed redraw).
  int32_t painted_step = 1;
  int32_t painted_mesh_mode = 0;
};
extern DisplayStep display_step;

// Display step 1, no counts, the painter's order and visible ranges
// cleared, no wall points.
void reset_display_step();

// Screen pixels that must be redrawn after points moved (the record and
// its functions are cutting's DirtyRectangle, which the stamps grow too).
extern DirtyRectangle dirty_rectangle;
// Resets the global dirty_rectangle to the stamp extents.
void reset_dirty_rectangle();

// What the view needs from the picking code; called only when set.
struct ViewHooks {
  // Finds the cell under the cursor (client pixels) with the current
  // projection, stores the saved model point, and gives its column and
  // row; returns 1 when a cell was found, else 0.
  int32_t (*get_cell_under_cursor)(int32_t cursor_x, int32_t cursor_y, int32_t& column, int32_t& row) = nullptr;
};
extern ViewHooks view_hooks;

// Returns every record of the view to its program-start state: the view
// state (angles 315 and 45 applied, scale 1, perspective on, eye distance
// 300, empty view rectangle, flags clear), the display step, the dirty
// rectangle and the view's hooks (unwired all together).
void reset_view_state();

// Sets the requested angles, perspective and light from the INI settings
// (ANGLE-A, ANGLE-B, PERSPECTIVE, LIGHT VECTOR) and applies the angles.
void apply_ini_view_settings();

// Sets the view rectangle (client pixels), its width, height and integer
// midpoint, and the screen centre (midpoint + 0.5).
void set_view_rectangle(int32_t left, int32_t top, int32_t right, int32_t bottom);

// Copies the requested angles into the applied ones and computes their
// sines and cosines and the eye vector; the azimuth class is left alone.
// Changes only `view`.
void apply_view_angles(ViewState& view);

// The azimuth class 0..11 of an applied azimuth in degrees; a negative
// azimuth falls in class 1, 360 and above in class 11.
int32_t azimuth_class_of(double azimuth);
