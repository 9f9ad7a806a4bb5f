// Texts drawn by Qt onto the raster's pixels: the window image's fields,
// captions and labels. The font is the painter's own on an image, at the
// asked pixel height; it and its ascent are made once and kept while the
// painter's font stays the same, and the width of the last text measured
// is kept for the draw of that text that follows it. What is drawn and
// measured is what a font made afresh for each text gives.
#pragma once

#include <cstdint>
#include <string>

#include "platform/surface.h"

// Draws `text` (UTF-8) into `surface` inside its clip with its top left at
// (x, y), in `color` (0x00RRGGBB), `height` pixels high. Returns its width
// in pixels; 0 when nothing can be drawn (no pixels, an empty clip, no
// height).
int32_t draw_qt_text(Surface& surface, int32_t x, int32_t y, const std::string& text, uint32_t color, int32_t height);
// The width draw_qt_text answers for `text`, nothing drawn; 0 for no height.
int32_t qt_text_width(const std::string& text, int32_t height);
// Lets the kept font go, before the application object goes.
void forget_qt_text_font();
// Changes when the text font is made anew or forgotten, and when the
// interface font is no longer the one it was made from.
uint64_t qt_text_font_serial();
