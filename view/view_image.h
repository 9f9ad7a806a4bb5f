// The view as an image for saving: a copy of the off-screen image with the
// tool and the tripod drawn into it, so the off-screen image itself stays
// clean for the next partial redraw and the image never comes from the
// screen (it is the same with no window).
#pragma once

#include <cstdint>
#include <vector>

#include "platform/surface.h"

// The part of `rect` inside the off-screen image, copied into `image` (its
// size), with the tool at the control point when `with_tool` (the tool
// display is on with a work) and the tripod drawn as they are in the
// window. 0 and an empty image when the rectangle holds no pixel.
int copy_view_image(const SurfaceRect& rect, bool with_tool, Surface& image);

// The image as rows of red, green and blue bytes, the top row first.
std::vector<std::vector<uint8_t>> surface_rgb_rows(const Surface& image);
