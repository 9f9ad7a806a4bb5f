// A run's steps drawn at the rate the screen is repainted: each step notes
// what it changed in the view, and the latest of it is drawn when the
// screen is next repainted (the platform's held drawing), or first
// wherever the tool or a path is drawn into the window another way.
#pragma once

#include <cstdint>

#include "core/geometry_types.h"

// The step's partial redraw held: dirty_rectangle joins the held union;
// `with_tool` as redraw_dirty_region's `accumulate`.
void hold_dirty_region(int32_t with_tool);
// The moving tool's step to `position` held (redraw_held_tool_in_window
// when drawn); a later one replaces it.
void hold_moving_tool_in_window(const Vec3& position);
// Draws what is held: the union's partial redraw of the off-screen image,
// then the tool's step. Nothing is held afterwards.
void draw_held_view_drawing();
// Before the tool or a path is drawn into the window another way: the
// held partial redraw is drawn, and what a held tool step would have
// copied is copied from the off-screen image without the tool, whose
// drawing that follows is the newer one.
void settle_held_view_drawing();
