// The images of the main window's own drawing: the eleven bitmaps of the
// popup of mouse modes and the view's cursors, drawn here with the surface
// raster (nothing is loaded from files) and handed to the ui service by id.
//
// Invariants:
//  - Every bitmap is kModeBitmapSize square, opaque; every cursor is
//    kCursorImageSize square with kUiTransparent where it shows nothing.
//  - The ids are the resource ids the menu and the view use: bitmaps 149 to
//    155, 228, 260, 264, 270; cursors view_cursor_shape(238 .. 266).
#pragma once

#include <cstdint>

#include "platform/surface.h"

inline constexpr int32_t kModeBitmapSize = 32;
inline constexpr int32_t kCursorImageSize = 32;

// The bitmap of resource id `id` into `out`; 0 (and `out` untouched) for an
// id that is no popup bitmap.
int draw_mode_bitmap(int32_t id, Surface& out);
// The cursor of view cursor id `id` (238 .. 266) into `out` with its hot
// spot; 0 for an id that is no view cursor.
int draw_view_cursor(int32_t id, Surface& out, int32_t& hot_x, int32_t& hot_y);

// Draws every popup bitmap and every view cursor and gives them to the ui
// service (set_ui_bitmap, set_ui_cursor_image).
void register_mode_images();
