// The drawn tool: its ring profile built from the current tool when a tool
// is selected, projected at the control point, drawn into the window as a
// wire model, and animated during a run by restoring the image under the
// old position from the off-screen image before drawing at the new one.
//
// Invariants:
//  - The tool is drawn only into the window, never into the off-screen
//    image: the image under it can always be restored by a copy.
//  - After draw_tool the tool image box (work_drawing.tool_image_box,
//    inclusive pixel bounds) holds every pixel the tool covers, so the next
//    animation step removes it whole.
//  - Nothing here divides by a radius, a pitch or a step count that can be
//    0, and no square root takes a negative argument: a degenerate tool
//    gives a flat or empty ring, never NaN.
//  - In batch mode every operation returns at once.
#pragma once

#include <cstdint>

#include "core/geometry_types.h"
#include "view/state.h"

// Sizes the ring arrays for kToolModelLevels levels (the tool-table reader
// calls it outside batch mode). Changes tool_display_model.
void alloc_tool_model();
// Frees them at exit; every other operation then does nothing.
void free_tool_model();

// Builds the ring profile (radius and height per level, ring offsets and the
// level counts) from current_tool, its derived geometry and the grid pitch,
// with `holder` the tool's holder record as read (unwidened). Tool selection
// calls it after the derived geometry is known. Without the arrays nothing
// is built. Changes tool_display_model.
void build_tool_display_profile(const ArborRecord& holder);

// Projects every ring point with the tip SHIFT below `position` (the control
// point, program coordinates) and, with an attachment, its boxes. A profile
// built for another pitch is rebuilt first. Changes tool_display_model.
void project_tool_model(const Vec3& position);

// Sets the tool image box (work_drawing.tool_image_box) to the screen area
// the projected tool covers.
void compute_tool_screen_bounds();

// Draws the projected model into `target` under the view clip (generator
// lines, rings, attachment boxes with their pens), then sets the tool image
// box. Draws nothing without a built profile.
void draw_tool(Surface& target);

// The animation step: projects the tool at `position`, copies the tool
// image box (the old tool, merged with what the partial redraw renewed)
// from `image` to `window`, draws the tool there and flushes the union of
// the old and the new box. Nothing without a current tool.
void redraw_tool(Surface& window, const Surface& image, const Vec3& position);

// The tool's image taken out of the window (the off-screen image under its
// box copied back, flushed) and its box forgotten, so that the next redraw
// only draws: what is drawn into the window meanwhile, the lines of a path
// display, is not wiped by that redraw's restore.
void take_tool_out_of_window();
// The tool at the control point drawn anew into the window: projected and
// drawn without restoring anything first (the paint, an alarm end).
void draw_tool_in_window(const Vec3& position);
// The animation step into the window's image from the off-screen image.
void redraw_tool_in_window(const Vec3& position);
// The same for the run's step held for the repaint: the held drawing
// draws it, so the held drawing is not settled first.
void redraw_held_tool_in_window(const Vec3& position);
// Tests only: while set, redraw_tool_in_window calls it with the position
// after its redraw (nullptr, the default: nothing is called).
void set_tool_redraw_observer_for_test(void (*observer)(const Vec3& position));
