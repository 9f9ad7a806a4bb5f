// The motion paths: the current block of the interpreter drawn into the
// window as a line in the view (the tool-tip path, the control-point path
// and the cutting path). Lines are drawn straight, arcs as chords, NURBS
// blocks by evaluating the curve; rapids use the dotted pen and can be
// hidden; an optional construction mark shows where each motion starts.
//
// Invariants:
//  - Paths are drawn into the window only, under the view clip; the
//    off-screen image never holds them, so a repaint clears them.
//  - The chord count of an arc is at least 3 and bounded, whatever the
//    pitch; compute_arc_point never divides by a zero direction.
//  - In batch mode nothing is drawn.
#pragma once

#include <cstdint>

#include "core/geometry_types.h"
#include "view/state.h"

// How the run wants its path: the view does not know the run's records.
struct MotionPathOptions {
  int32_t hide_rapids = 0;         // 1: rapids are not drawn (Shift held at the run's start)
  int32_t control_point_path = 0;  // 1: the control point itself (run mode 5), else the tool tip
};

// The chords an arc of length `length` is drawn with at step `move_pitch`:
// ceil(length / move_pitch) when that exceeds 2, else 3; a pitch that is
// not positive and finite gives 3, and the count never exceeds
// kMaxArcChords.
inline constexpr int32_t kMaxArcChords = 1 << 20;
int32_t arc_chord_count(double length, double move_pitch);

// out = centre + r (ca u + sa v) / |ca u + sa v| + h w. Returns 1, or 0
// with `out` unchanged when ca u + sa v is the zero vector.
int compute_arc_point(const Vec3& centre, const Vec3& u, const Vec3& v, const Vec3& w, double r, double ca, double sa,
                      double h, Vec3& out);

// A point of the program (program coordinates) where the view shows it:
// (program origin + point - work origin) in x and y, program origin z + z;
// SHIFT subtracted along the tool axis unless the control point is drawn.
Vec3 motion_path_model_point(const Vec3& point, const MotionPathOptions& options);

// The current block (motion_block, modal_state) into `target` with the three
// pens of one path colour: lines solid (feed below RAPID FEEDRATE) or
// dash-dot, rapids dotted unless hidden, arcs and NURBS blocks solid, and
// the construction marks with CONSTRUCTION POINT on. `drawn` grows by every
// pixel position drawn. Draws nothing for other motion types.
void draw_motion_path(Surface& target, const PathPens& pens, const MotionPathOptions& options, DirtyRectangle& drawn);

// The NURBS block (nurbs_point_list) as a polyline in `pen`, each span in
// trunc(span length / PITCH(MOVE)) + 1 chords, its first point with the
// construction mark when CONSTRUCTION POINT is on.
void draw_nurbs_curve(Surface& target, const SurfacePen& pen, const MotionPathOptions& options, DirtyRectangle& drawn);

// draw_motion_path into the window's current drawing target (or the
// window's image), then the drawn area flushed to the screen.
void draw_motion_path_in_window(const PathPens& pens, const MotionPathOptions& options);
// For the tests: while set, `observer` is told of every motion path drawn
// into the window (batch mode and no window included), before it is drawn.
// reset_view_state clears it.
void set_motion_path_observer_for_test(void (*observer)());
