// The drawing resources of the main window's view: every pen, the shade
// ramps, the background brush and the cursors, made once at start-up and
// remade only where a colour they depend on changed; the off-screen image
// and the view clip; the drawing target of code that draws into the window
// outside a paint; and the question asked before a thinned view is copied,
// printed or saved.
//
// Invariants:
//  - After create_gdi_resources every pen and ramp holds the colour of the
//    active colour set (ini_settings.colors) it is made from, ramps 100 to
//    200 by the colour mode in force when they were last made.
//  - Nothing here fails visibly: a resource that cannot be made draws
//    nothing (a null pen, an empty image).
#pragma once

#include <cstdint>

#include "platform/ui.h"
#include "view/state.h"

// The platform cursor shape of a view cursor id (238 .. 266).
constexpr int32_t view_cursor_shape(int32_t id) { return kCursorFirstOwn + id; }

// Makes every resource from the active colours: the cursors, the fixed
// pens, the colour pens, the three pens of each path colour and of each
// reader plug-in's path colours, the 11 ramps (0 WORK COLOR, 50 WORK COLOR2,
// 100/150/200 by colour mode, 250..400 PEN4..PEN7 COLOR, 450 PENKI COLOR,
// 500 red) and the background brush. Changes gdi_resources, shade_ramps.
void create_gdi_resources();

// Releases everything: the off-screen image, the view clip, the pens, the
// ramps and the background brush.
void delete_gdi_resources();

// For each colour whose staged value (staging_colors) differs from the
// active one: takes the staged value and remakes what depends on it (see
// the colour table in resources.cpp). The caller then sets the redraw flag
// and invalidates the window.
void apply_color_changes();

// Remakes ramps 100, 150 and 200 for the colour mode in force: PEN1 to
// PEN3 COLOR by pen, the three cut-direction colours by cut direction (the
// colour-mode switch calls it).
void rebuild_code_ramps();

// The tool-top pen from TOOL-TOP COLOR (mode SPECIFIED) or from the current
// tool's pen colour (mode PEN; a tool without a pen keeps TOOL-TOP COLOR).
void renew_tool_top_pen();

// The off-screen image at width x height in the background colour, and the
// view clip. Returns 1, or 0 when the size is refused (the image is then
// empty and drawing into it draws nothing).
int32_t resize_offscreen_image(int32_t width, int32_t height);
void set_view_clip(const SurfaceRect& rect);

// Shows a platform cursor shape; returns what the platform returns.
int32_t set_view_cursor(int32_t shape);
// The arrow, or while a spin timer runs the view-spin cursor in the rotate
// mouse mode (11) and the light-spin cursor otherwise.
void set_cursor_for_mode();

// Makes the window's image the current drawing target, with the null pen,
// the background colour, an opaque background and the client rectangle.
// Returns 1, or 0 when there is no window image (nothing is then drawn).
int32_t begin_main_dc();
// Flushes the client rectangle to the screen and drops the target.
void end_main_dc();

// Whether to redraw a thinned view in full detail first, by DISPLAY
// GUIDANCE: DETAIL 1 without asking; YES asks "Detail Display?" ("Skip
// Displaying"), 1 on Yes; NO 0.
int32_t ask_detail_display();
