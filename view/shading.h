// Shading and cell colours: the 11 colour ramps of 50 shades, the shade of
// a facet from its tilt, the eye and the light, and the brushes of the two
// triangles of a displayed cell by alarm, paint marks, pen or cut direction
// and the discolouration band.
//
// Invariants:
//  - A shade is always 0..49 and a brush index base + shade with base one
//    of ShadeBase, so every index addresses shade_ramps.brushes.
//  - compute_cell_brushes reads work_grid, view_state, ini_settings and
//    shade_ramps.flat_shade only; it writes nothing but its out-parameters.
#pragma once

#include <cstdint>

#include "core/state.h"

// 0x00RRGGBB of a colour kept as Windows keeps it (red in the low byte).
constexpr uint32_t surface_color(ColorRef c) {
  return (static_cast<uint32_t>(color_red(c)) << 16) | (static_cast<uint32_t>(color_green(c)) << 8) |
         static_cast<uint32_t>(color_blue(c));
}

// Fills the ramp at `base` (a multiple of 50, 0..500) from `color`: shades
// 0..24 each channel x as trunc(0.4 * x + 0.024 * i * x), from 40% of the
// colour to 97.6%; shades 25..49 trunc(x + (i - 25) / 24 * (255 - x)), from
// the colour itself to white. Changes shade_ramps.brushes[base .. base + 49].
void create_shade_brushes(int32_t base, ColorRef color);

// The shade 0..49 of a facet with unit normal n: the tilt gives
// trunc(n.z * 24.5); with w = 2n - L (L the light vector) and t = w . V (V
// the eye vector), t > 0 adds (49 - s) * (t / |w|)^8, truncated, at most
// 49. Reads view_state (eye and light).
void compute_shade_index(const float normal[3], int32_t& shade);

// The shade of (0, 0, 1) into shade_ramps.flat_shade.
void compute_flat_shade();

// The colour code of a triangle from its three corner codes: a code two or
// three corners share, else the one non-zero code when the other two are
// 0, else 0.
int32_t triangle_color_code(int32_t a, int32_t b, int32_t c);

// The brushes and facings of the displayed cell from grid point (ix, iy) to
// (ix + dc, iy + dr). Triangle 1 is P00-P10-P01, triangle 2 P10-P01-P11.
// facing[i] is the unit normal's dot with the eye vector; brush[i] is
// written only when facing[i] > 0 (the triangle faces the viewer). The
// base, first rule that holds: alarm (cutting state 4) 500; all three
// corners marked 450; a colour code k (pen or cut direction) (k + 1) * 50;
// discolouration on and all three heights in the band 50; else 0. A level
// cell with a base other than 0 for triangle 1 takes the flat shade plus
// that base for both triangles.
void compute_cell_brushes(int32_t ix, int32_t iy, int32_t dc, int32_t dr, int32_t brush[2], float facing[2]);
