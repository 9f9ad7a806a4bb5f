// Interactive view control: mouse drags that rotate, zoom and pan the view
// or turn the light, the wheel zoom, the steps of a continuing spin, and
// the guides drawn over the view (the orientation tripod, the axes of the
// absolute and program origins with the control-point mark, the light
// direction line and the work's boundary box).
//
// Invariants:
//  - The drag and spin functions only change view_state and view_control;
//    none of them projects or paints. After one returns with the redraw
//    flag set, the caller re-projects (project_grid_to_screen) before the
//    view is drawn again.
//  - A drag keeps the requested azimuth in [0, 360) and the requested
//    elevation in 0..90; the light's tilt stays in -90..90.
//  - Movements below 3 pixels (|dx| + |dy|) are not lost: the last drag
//    point stays, so they add up with the next ones.
//  - The drawings change only pixels inside the view clip of the target
//    and leave its clip as they found it.
#pragma once

#include <cstdint>

#include "platform/surface.h"
#include "view/state.h"

// The mouse modes that drag the view and the light.
enum ViewDragMode : int32_t {
  kDragRotate = 11,
  kDragZoom = 12,
  kDragPan = 13,
  kDragLight = 14,
};

// Zoom factor of one wheel step; a zoom drag across half the view zooms
// by 20 such steps.
inline constexpr double kZoomStepFactor = 1.1;
// Angle of one rotation step, degrees.
inline constexpr double kRotationStep = 2.5;
// The release of a rotating drag within this many milliseconds of its last
// step keeps the view (or the light) turning.
inline constexpr int64_t kSpinReleaseMs = 75;

// The view's scale times `factor`, unless that leaves the finite positive
// range (repeated zooms would reach infinity or 0, and the pan divides by
// the scale): 1 when the scale changed.
int multiply_view_scale(double factor);

// A drag begins at (x, y), client pixels: the first drag point; no
// rotating step yet (the spin steps are 0).
void begin_view_drag(int32_t x, int32_t y);

// One drag step to the cursor at (x, y) in mouse mode 11 (rotate), 12
// (zoom) or 13 (pan; any other mode pans too). Only with a work. Records
// the drag time (ui_now_ms), then ignores movements of |dx| + |dy| < 3.
// Rotate: by the dominant direction, n = trunc(|d| * 72 / cxm + 0.5)
// steps of 2.5 degrees of azimuth (or trunc(|dy| * 36 / cym + 0.5) of
// elevation, up when the cursor moved up); sets the rotated flag and the
// spin axis and steps, and applies the angles (update_view_rotation).
// Zoom: scale times 1.1^(20 d / m) (zoomed-in flag) or divided by
// 1.1^(-20 d / m) (zoomed-out flag), then compute_display_step(1). Pan:
// the rotation centre moves so that the picture follows the cursor; sets
// the rotated flag. Then the view-changed and redraw flags and the last
// drag point. cxm, cym: the integer centre of the view (client pixels).
void drag_view(int32_t mouse_mode, int32_t x, int32_t y);

// Zoom by 1.1^steps: scale times 1.1^steps (steps > 0, zoomed-in flag) or
// divided by 1.1^-steps (zoomed-out flag; 0 steps leave the scale); then
// compute_display_step(1) and the view-changed and redraw flags.
void wheel_zoom_view(int16_t steps);

// One drag step of the light to the cursor at (x, y); only with a work.
// Horizontal: the light azimuth by 2.5-degree steps. Vertical: a tilt about
// the screen's horizontal axis by 2.5-degree steps within -90..90. Then
// compute_light_direction for that axis, the view-changed and redraw
// flags and the last drag point.
void drag_light_direction(int32_t x, int32_t y);

// The light vector (unit length) and its angles: mode 1 (kSpinAzimuth)
// from the light azimuth and elevation, mode 2 (kSpinElevation) from the
// tilt state, setting the angles from the new vector.
void compute_light_direction(int32_t mode);

// One tick of a continuing view spin: the azimuth by the last step count
// (wrapped into [0, 360)), or the elevation (within 0..90, swinging back
// at either end); sets the view-changed and redraw flags, clears the
// zoomed-in flag and applies the angles.
void spin_view_step();

// One tick of a continuing light spin: its azimuth, or its tilt (within
// -90..90, swinging back), then compute_light_direction; sets the
// view-changed and redraw flags.
void spin_light_step();

// Whether a release at `release_ms` comes soon enough after the last
// rotating step to keep turning (and the last step turned at all).
int32_t release_starts_spin(int64_t release_ms);

// ---------------------------------------------------------------------------
// Guides, drawn into `target` under the view clip (gdi_resources.view_clip)
// with the pens of gdi_resources.

// The light direction line: from the rotation centre + L * s / 3 to the
// rotation centre + L * s, s = half the view height in mm; the red dotted
// pen, 2 pixels wide while dragging.
void draw_light_direction_line(Surface& target, int32_t dragging);

// The tripod of the model axes in the view's lower left corner (30-pixel
// axes with their letters X, Y, Z in the red pen), then
// draw_axes_and_start_mark.
void draw_orientation_tripod(Surface& target);

// The axes of the absolute origin (green) and of the program origin (red,
// or red dotted over the green when they coincide), 30 pixels long, and
// the red cross of the control point; drawn with a work and BASIC AXIS on.
// Stores the program origin's screen position in view_control in any case.
void draw_axes_and_start_mark(Surface& target);

// The work's boundary box in the red 2-pixel dotted pen: the rectangles of
// the grid span at the bottom and the top Z and the four vertical edges.
void draw_boundary_box(Surface& target);

// The target of a drawing into the window outside a paint: the current
// drawing target (gdi_resources.current_dc), else the window's image, and
// then `flush` is set: the caller flushes what it drew. nullptr when there
// is neither, and in batch mode.
Surface* window_drawing_target(bool& flush);

// The same three into the current drawing target (gdi_resources.current_dc,
// else the window's image); nothing when there is neither.
void draw_orientation_tripod_in_window();
void draw_boundary_box_in_window();
void draw_light_direction_line_in_window(int32_t dragging);
