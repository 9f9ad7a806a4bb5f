// The shading inputs of one drawing, read once when it begins, and the
// cell brushes computed from them: the per-cell work of the full drawing and
// the partial redraw without re-reading the settings for every cell.
#pragma once

#include <cstdint>

#include "cutting/state.h"

struct CellShading {
  float eye[3];           // the unit eye vector
  float light[3];         // the light vector
  float cos_elevation;    // facing terms: n.z * cos e + (n.x * sin a + n.y * cos a) * sin(-e)
  float sin_azimuth;
  float cos_azimuth;
  float sin_neg_elevation;
  float pitch;            // mm
  int32_t color_mode;     // 0 by pen, 1 by cut direction
  int32_t alarm;          // 1: every facet on the alarm ramp
  int32_t discoloration;  // 1: the band applies
  float band_lower;       // mm, inclusive
  float band_upper;       // mm, inclusive
  int32_t flat_shade;
  const float* heights;
  const uint8_t* attributes;
  int32_t nx;
};

// The inputs from view_state, ini_settings, work_grid, shade_ramps and the
// cutting-state hook.
CellShading make_cell_shading();

// compute_shade_index on the inputs of `s`.
int32_t shade_of_normal(const CellShading& s, const float n[3]);

// compute_cell_brushes on the inputs of `s`.
void cell_brushes(const CellShading& s, int32_t ix, int32_t iy, int32_t dc, int32_t dr, int32_t brush[2],
                  float facing[2]);

// One triangle of a displayed cell from grid point (ix, iy) with steps dc,
// dr: which 0 is triangle 1 (P00-P10-P01), 1 triangle 2 (P10-P01-P11).
struct CellTriangle {
  int32_t ix, iy, dc, dr;
  int32_t which;
};

// For each of `count` triangles the facing and brush cell_brushes gives it,
// to the bit (brush[i] holds a brush only when facing[i] > 0); the sloped
// triangles of many cells are shaded side by side.
void triangle_brushes(const CellShading& s, const CellTriangle* triangles, int32_t count, int32_t* brush,
                      float* facing);
