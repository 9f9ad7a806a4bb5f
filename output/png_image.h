// PNG images: rows of red, green and blue bytes written as an 8-bit RGB PNG
// through libpng, and the view saved as one. A file is written through a
// temporary in its folder and takes the name only when every write and the
// close succeeded, so a failed write leaves what was there before.
#pragma once

#include <cstdint>
#include <string>

#include "platform/surface.h"

// The largest width or height written: libpng's own limit on each.
inline constexpr int32_t kPngMaxSide = 1000000;

// Writes `height` rows of 3 * `width` bytes (red, green, blue; `rows[0]`
// the top row) to `path`: 8 bits, no interlace, default compression and
// filter. 1 when written; 0 (and `error` says why) for a width or height
// of 0 or beyond kPngMaxSide, no rows, or any failed write, and the file
// at `path` is then as it was.
int write_png_rgb(const std::string& path, const uint8_t* const* rows, int32_t width, int32_t height,
                  std::string* error = nullptr);

// The view rectangle `rect` of the off-screen image (clipped to it), with
// the tool when the tool display is on with a work and the tripod drawn
// into a copy, written to `path`. 1 when written; 0 when the rectangle
// holds no pixel or the write failed (said in the program log).
int save_window_png(const std::string& path, const SurfaceRect& rect);
