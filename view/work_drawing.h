// The work in the view: the uncut block as a shaded box, the cut work as a
// height field of flat-shaded cells in painter's order with its two near
// side walls, or the same grid as a wire mesh; the difference lines
// against the Basis Model; the partial redraw of the dirty rectangle; and
// the paint of the view.
//
// Invariants:
//  - The full drawing and the partial redraw visit cells in the same order
//    and draw each cell as the same polygons (one quadrilateral when both
//    triangles face the viewer with one brush and turn the same way on the
//    screen, so that it covers exactly their pixels; else each facing triangle,
//    triangle 2 first in azimuth classes 0 to 4 and triangle 1 first in the
//    others), and take the wall outlines from the current screen positions
//    of the displayed points in the visible range: a partial redraw after
//    points moved leaves the image exactly as a full drawing would.
//  - Every screen position a moved point had or has lies in the dirty
//    rectangle (the stamps and reproject_grid_point see to it); the partial
//    redraw therefore needs only the cells whose corners meet it, and it
//    widens its box to their screen boxes, so every pixel such a cell
//    covered or covers is redrawn.
//  - Every dirty rectangle is redrawn (redraw_dirty_region) or followed by a
//    full drawing before points move again, or forget_cell_boxes is called:
//    the cell boxes of work_drawing rely on it.
//  - In batch mode nothing is drawn.
#pragma once

#include <cstdint>

#include "view/state.h"

// The paint of the main window's view (the window's paint message): the
// command panel unless only the view changed; a full drawing into the
// off-screen image when a run is drawing or the redraw flag is set (the
// cut work, the uncut block, or the background without a work; the
// difference lines with DIFFERENCE MODE "ALWAYS"), copied to the window;
// else the off-screen image copied; then the tool and the orientation
// tripod through drawing_hooks, and the window flushed. Clears the
// view-changed, same-size, zoomed-out, rotated and redraw flags as it
// draws; sets painted_step and painted_mesh_mode of display_step.
void paint_view();

// The view rectangle of the window filled with the background brush and
// flushed (a definition or load failed: no work to show); nothing in batch
// mode or without a window. The off-screen image is left as it is.
void fill_view_with_background();

// Full drawing of a cut work into the off-screen image: background, then
// under the view clip the mesh (MESH MODE on) or the cells in painter's
// order and the near walls. Also makes the cell boxes exact.
void draw_work_surface();

// Full drawing of an uncut work (all heights at the top): background, the
// top face (painted, discoloured or plain), the front and the side wall by
// azimuth class; or the mesh.
void draw_work_block();

// The mesh in the work pen: the displayed rows and columns inside the
// visible ranges, the bottom rectangle and the vertical corner edges whose
// corner lies at the ends of both visible ranges.
void draw_mesh_lines(Surface& target);

// One displayed cell from grid point (ix, iy) to (next_ix, next_iy) with
// column and row steps dc and dr (next_ix = ix + dc), into `target` under
// its clip, unbatched.
void draw_work_cell(Surface& target, int32_t ix, int32_t next_ix, int32_t dc, int32_t iy, int32_t next_iy,
                    int32_t dr);

// Partial redraw of the global dirty_rectangle into `target` (the
// off-screen image or the window's image). Nothing when the rectangle is
// empty. With the off-screen image the redrawn box is then copied to the
// window (accumulate 0) or merged into work_drawing.tool_image_box
// (accumulate 1). Sets work_drawing.redraw_box; does not reset the dirty
// rectangle. Returns 1 when something was redrawn, else 0.
int32_t redraw_dirty_region(Surface& target, int32_t accumulate);

// For code that moved points without redrawing them (nothing drawn for a
// while): the cell boxes no longer hold, so until the next full drawing the
// partial redraw tests every visible cell.
void forget_cell_boxes();

// The difference lines into `target`: at every displayed point in the
// visible grid range where the Basis Model has data and differs from the
// work, a line from the model height to the work height in the PLUS pen
// (work higher, side >= 0) or the MINUS pen (work lower, side <= 0).
// side: 0 both, 1 work higher only, -1 work lower only. Returns 0.
int32_t draw_difference_lines(Surface& target, int32_t side);

// The polygons of a cell as both drawings emit them (see the invariants):
// up to two polygons of 3 or 4 points into `points` (7 points at most),
// their point counts and brushes; returns how many polygons (0..2).
struct CellShading;
int32_t cell_polygons(const CellShading& shading, int32_t ix, int32_t iy, int32_t dc, int32_t dr,
                      SurfacePoint points[7], int32_t counts[2], int32_t brushes[2]);
