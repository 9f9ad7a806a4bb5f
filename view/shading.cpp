// Shading and cell colours: the ramps, the shade of a facet and the brushes
// of a cell's two triangles.
//
// Invariants:
//  - Cell arithmetic is single precision, as the stored heights are.
//  - No division or square root meets a zero: a normal of zero length (a
//    zero pitch with equal heights) counts as level, and the light term
//    divides by |w| only when w . V > 0, which w = 0 cannot give.
#include "view/shading.h"

#include <algorithm>
#include <cmath>
#include <limits>

// The two triangles of a cell are shaded side by side in SSE2 lanes where
// the processor has them (every x86-64).
#if defined(__SSE2__)
#include <emmintrin.h>
#define KORVAN_PAIRED_SHADING 1
#else
#define KORVAN_PAIRED_SHADING 0
#endif

#include "core/ini_settings.h"
#include "view/shading_internal.h"
#include "view/state.h"

namespace {

// The colour code of a corner: the pen (bits 1-3) or the cut direction
// (bits 4-5).
inline int32_t corner_code(uint8_t attribute, int32_t color_mode) {
  return color_mode == 0 ? (attribute & kPointPenMask) >> kPointPenShift : (attribute & kPointCutMask) >> 4;
}

inline bool in_band(const CellShading& s, float h) { return h >= s.band_lower && h <= s.band_upper; }

// The base of a triangle of corners a, b, c (grid indices), the first rule
// that holds; `band_heights` of them are tested against the band.
inline int32_t triangle_base(const CellShading& s, int64_t a, int64_t b, int64_t c, bool band_all_three) {
  if (s.alarm) return kBaseAlarm;
  const uint8_t ta = s.attributes[a], tb = s.attributes[b], tc = s.attributes[c];
  if ((ta & tb & tc & kPointMark) != 0) return kBasePainted;
  // Three equal corners, the common case, share their code.
  const int32_t code = ta == tb && tb == tc ? corner_code(ta, s.color_mode)
                                            : triangle_color_code(corner_code(ta, s.color_mode),
                                                                  corner_code(tb, s.color_mode),
                                                                  corner_code(tc, s.color_mode));
  if (code != 0) return (code + 1) * kShadeSteps;
  if (s.discoloration) {
    const bool band = band_all_three
                          ? in_band(s, s.heights[a]) && in_band(s, s.heights[b]) && in_band(s, s.heights[c])
                          : in_band(s, s.heights[a]);
    if (band) return kBaseDiscolored;
  }
  return kBaseWork;
}

// Normalises n in place; a zero or non-finite length makes it level.
inline void normalise(float n[3]) {
  const float length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
  if (!(length > 0.0f) || !std::isfinite(length)) {
    n[0] = n[1] = 0.0f;
    n[2] = 1.0f;
    return;
  }
  n[0] /= length;
  n[1] /= length;
  n[2] /= length;
}

inline float facing_of(const CellShading& s, const float n[3]) {
  return n[2] * s.cos_elevation + (n[0] * s.sin_azimuth + n[1] * s.cos_azimuth) * s.sin_neg_elevation;
}

#if KORVAN_PAIRED_SHADING
// normalise, facing_of and shade_of_normal of four triangles at once, one
// in each lane: the same operations in the same order, each rounded alike
// (IEEE single precision, no fused steps), so the same bits as one triangle
// after the other, with a quarter of the square roots and divisions waited
// for.
inline void shade_lanes(const CellShading& s, __m128 x, __m128 y, __m128 z, float facing[4], int32_t shade[4]) {
  // normalise: a zero or non-finite length makes the normal level.
  const __m128 length = _mm_sqrt_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(x, x), _mm_mul_ps(y, y)), _mm_mul_ps(z, z)));
  const __m128 usable = _mm_and_ps(_mm_cmpgt_ps(length, _mm_setzero_ps()),
                                   _mm_cmplt_ps(length, _mm_set1_ps(std::numeric_limits<float>::infinity())));
  const auto pick = [](__m128 mask, __m128 a, __m128 b) { return _mm_or_ps(_mm_and_ps(mask, a), _mm_andnot_ps(mask, b)); };
  x = pick(usable, _mm_div_ps(x, length), _mm_setzero_ps());
  y = pick(usable, _mm_div_ps(y, length), _mm_setzero_ps());
  z = pick(usable, _mm_div_ps(z, length), _mm_set1_ps(1.0f));
  // facing_of
  const __m128 face = _mm_add_ps(
      _mm_mul_ps(z, _mm_set1_ps(s.cos_elevation)),
      _mm_mul_ps(_mm_add_ps(_mm_mul_ps(x, _mm_set1_ps(s.sin_azimuth)), _mm_mul_ps(y, _mm_set1_ps(s.cos_azimuth))),
                 _mm_set1_ps(s.sin_neg_elevation)));
  // shade_of_normal
  const __m128i diffuse = _mm_cvttps_epi32(_mm_mul_ps(z, _mm_set1_ps(24.5f)));
  const __m128 two = _mm_set1_ps(2.0f);
  const __m128 wx = _mm_sub_ps(_mm_mul_ps(two, x), _mm_set1_ps(s.light[0]));
  const __m128 wy = _mm_sub_ps(_mm_mul_ps(two, y), _mm_set1_ps(s.light[1]));
  const __m128 wz = _mm_sub_ps(_mm_mul_ps(two, z), _mm_set1_ps(s.light[2]));
  const __m128 t = _mm_add_ps(_mm_add_ps(_mm_mul_ps(wx, _mm_set1_ps(s.eye[0])), _mm_mul_ps(wy, _mm_set1_ps(s.eye[1]))),
                              _mm_mul_ps(wz, _mm_set1_ps(s.eye[2])));
  const __m128 lit = _mm_cmpgt_ps(t, _mm_setzero_ps());
  const __m128 w_length =
      _mm_sqrt_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(wx, wx), _mm_mul_ps(wy, wy)), _mm_mul_ps(wz, wz)));
  // std::min(t / length, 1.0f): 1 only where 1 < t / length.
  const __m128 q = _mm_min_ps(_mm_set1_ps(1.0f), _mm_div_ps(t, w_length));
  const __m128 q2 = _mm_mul_ps(q, q);
  const __m128 q4 = _mm_mul_ps(q2, q2);
  const __m128 d = _mm_cvtepi32_ps(diffuse);
  const __m128 highlight = _mm_add_ps(
      d, _mm_mul_ps(_mm_cvtepi32_ps(_mm_sub_epi32(_mm_set1_epi32(49), diffuse)), _mm_mul_ps(q4, q4)));
  const __m128i lit_shade = _mm_cvttps_epi32(pick(lit, highlight, d));
  _mm_storeu_ps(facing, face);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(shade), lit_shade);
  for (int k = 0; k < 4; ++k) shade[k] = std::clamp(shade[k], 0, kShadeSteps - 1);
}

// A cell's two triangles in lanes 0 and 1; lanes 2 and 3 carry copies of
// lane 0.
inline void shade_pair(const CellShading& s, const float na[3], const float nb[3], float facing[2],
                       int32_t shade[2]) {
  float faces[4];
  int32_t shades[4];
  shade_lanes(s, _mm_setr_ps(na[0], nb[0], na[0], na[0]), _mm_setr_ps(na[1], nb[1], na[1], na[1]),
              _mm_setr_ps(na[2], nb[2], na[2], na[2]), faces, shades);
  for (int k = 0; k < 2; ++k) {
    facing[k] = faces[k];
    shade[k] = shades[k];
  }
}
#endif

}  // namespace

void create_shade_brushes(int32_t base, ColorRef color) {
  if (base < 0 || base > kShadeBrushCount - kShadeSteps) return;
  const int32_t channel[3] = {color_red(color), color_green(color), color_blue(color)};
  for (int32_t i = 0; i < kShadeSteps; ++i) {
    int32_t out[3];
    for (int k = 0; k < 3; ++k) {
      const int32_t x = channel[k];
      // In integers, so that shades that land on a whole value are not
      // truncated one below it: 0.4x + 0.024ix = x(400 + 24i) / 1000 and
      // x + (i - 25) / 24 * (255 - x).
      out[k] = i < 25 ? x * (400 + 24 * i) / 1000 : x + (i - 25) * (255 - x) / 24;
    }
    shade_ramps.brushes[base + i] = surface_rgb(out[0], out[1], out[2]);
  }
}

CellShading make_cell_shading() {
  const ViewState& v = view_state;
  const WorkGrid& g = work_grid;
  CellShading s{};
  s.eye[0] = static_cast<float>(v.eye.x);
  s.eye[1] = static_cast<float>(v.eye.y);
  s.eye[2] = static_cast<float>(v.eye.z);
  s.light[0] = static_cast<float>(v.light_vector.x);
  s.light[1] = static_cast<float>(v.light_vector.y);
  s.light[2] = static_cast<float>(v.light_vector.z);
  s.cos_elevation = static_cast<float>(v.cos_elevation);
  s.sin_azimuth = static_cast<float>(v.sin_azimuth);
  s.cos_azimuth = static_cast<float>(v.cos_azimuth);
  s.sin_neg_elevation = static_cast<float>(v.sin_neg_elevation);
  s.pitch = static_cast<float>(g.pitch);
  s.color_mode = ini_settings.display.color_mode;
  s.alarm = drawing_hooks.cutting_state() == 4 ? 1 : 0;
  s.discoloration = ini_settings.discoloration_mode != 0 ? 1 : 0;
  s.band_lower = ini_settings.discoloration_lower;
  s.band_upper = ini_settings.discoloration_upper;
  s.flat_shade = shade_ramps.flat_shade;
  s.heights = g.current_heights.data();
  s.attributes = g.current_attributes.data();
  s.nx = g.nx;
  return s;
}

int32_t shade_of_normal(const CellShading& s, const float n[3]) {
  // The diffuse part follows the tilt of the facet alone.
  int32_t shade = static_cast<int32_t>(n[2] * 24.5f);
  const float w[3] = {2.0f * n[0] - s.light[0], 2.0f * n[1] - s.light[1], 2.0f * n[2] - s.light[2]};
  const float t = w[0] * s.eye[0] + w[1] * s.eye[1] + w[2] * s.eye[2];
  if (t > 0.0f) {
    const float length = std::sqrt(w[0] * w[0] + w[1] * w[1] + w[2] * w[2]);
    const float q = std::min(t / length, 1.0f);
    const float q2 = q * q, q4 = q2 * q2;
    shade = static_cast<int32_t>(static_cast<float>(shade) + static_cast<float>(49 - shade) * (q4 * q4));
  }
  return std::clamp(shade, 0, kShadeSteps - 1);
}

void compute_shade_index(const float normal[3], int32_t& shade) {
  const CellShading s = make_cell_shading();
  shade = shade_of_normal(s, normal);
}

void compute_flat_shade() {
  const float up[3] = {0.0f, 0.0f, 1.0f};
  compute_shade_index(up, shade_ramps.flat_shade);
}

int32_t triangle_color_code(int32_t a, int32_t b, int32_t c) {
  if (a != 0 && (a == b || a == c)) return a;
  if (b != 0 && b == c) return b;
  const int32_t nonzero = (a != 0) + (b != 0) + (c != 0);
  if (nonzero == 1) return a + b + c;
  return 0;
}

void cell_brushes(const CellShading& s, int32_t ix, int32_t iy, int32_t dc, int32_t dr, int32_t brush[2],
                  float facing[2]) {
  const int64_t p00 = static_cast<int64_t>(iy) * s.nx + ix;
  const int64_t p10 = p00 + dc;
  const int64_t p01 = p00 + static_cast<int64_t>(dr) * s.nx;
  const int64_t p11 = p01 + dc;
  const float h00 = s.heights[p00], h10 = s.heights[p10], h01 = s.heights[p01], h11 = s.heights[p11];
  if (h00 == h10 && h01 == h11 && h10 == h11) {
    facing[0] = facing[1] = s.cos_elevation;
    const int32_t base = triangle_base(s, p00, p10, p01, false);
    if (base != kBaseWork) {
      brush[0] = brush[1] = s.flat_shade + base;
      return;
    }
    // Each triangle on its own ramp; their normals are exactly (0, 0, 1)
    // (dc * pitch divided by itself), whose shade is the flat shade.
    if (s.pitch > 0.0f && s.cos_elevation > 0.0f) {
      brush[0] = s.flat_shade + triangle_base(s, p00, p10, p01, true);
      brush[1] = s.flat_shade + triangle_base(s, p10, p01, p11, true);
      return;
    }
  }
  // Edge vectors (dc * pitch, 0, h10 - h00) and (0, dr * pitch, h01 - h00)
  // give the normal (h00 - h10, (h00 - h01) * dc / dr, dc * pitch) after
  // dividing by dr * pitch: the factor of a shorter last column or row
  // scales the row-direction (y) slope term, since only that term was
  // divided by the other interval.
  const float f = dc != dr ? static_cast<float>(dc) / static_cast<float>(dr) : 1.0f;
  const float z = static_cast<float>(dc) * s.pitch;
  float na[3] = {h00 - h10, (h00 - h01) * f, z};
  float nb[3] = {h01 - h11, (h10 - h11) * f, z};
#if KORVAN_PAIRED_SHADING
  int32_t shade[2];
  shade_pair(s, na, nb, facing, shade);
  if (facing[0] > 0.0f) brush[0] = shade[0] + triangle_base(s, p00, p10, p01, true);
  if (facing[1] > 0.0f) brush[1] = shade[1] + triangle_base(s, p10, p01, p11, true);
#else
  normalise(na);
  normalise(nb);
  facing[0] = facing_of(s, na);
  facing[1] = facing_of(s, nb);
  if (facing[0] > 0.0f) brush[0] = shade_of_normal(s, na) + triangle_base(s, p00, p10, p01, true);
  if (facing[1] > 0.0f) brush[1] = shade_of_normal(s, nb) + triangle_base(s, p10, p01, p11, true);
#endif
}

void compute_cell_brushes(int32_t ix, int32_t iy, int32_t dc, int32_t dr, int32_t brush[2], float facing[2]) {
  const CellShading s = make_cell_shading();
  cell_brushes(s, ix, iy, dc, dr, brush, facing);
}

void triangle_brushes(const CellShading& s, const CellTriangle* triangles, int32_t count, int32_t* brush,
                      float* facing) {
#if KORVAN_PAIRED_SHADING
  // Up to kChunk sloped triangles at a time: their normals are gathered
  // first, then shaded four to a register (stored long before they are
  // loaded, and each four independent of the others), then given their
  // bases. A level cell takes cell_brushes' own way (no square root there).
  constexpr int32_t kChunk = 64;
  alignas(16) float x[kChunk], y[kChunk], z[kChunk], faces[kChunk];
  alignas(16) int32_t shades[kChunk];
  int32_t slot[kChunk];
  for (int32_t begin = 0; begin < count;) {
    int32_t lanes = 0;
    for (; begin < count && lanes < kChunk; ++begin) {
      const CellTriangle& t = triangles[begin];
      const int64_t p00 = static_cast<int64_t>(t.iy) * s.nx + t.ix;
      const int64_t p10 = p00 + t.dc, p01 = p00 + static_cast<int64_t>(t.dr) * s.nx, p11 = p01 + t.dc;
      const float h00 = s.heights[p00], h10 = s.heights[p10], h01 = s.heights[p01], h11 = s.heights[p11];
      if (h00 == h10 && h01 == h11 && h10 == h11) {
        int32_t b[2] = {brush[begin], brush[begin]};
        float f[2];
        cell_brushes(s, t.ix, t.iy, t.dc, t.dr, b, f);
        brush[begin] = b[t.which];
        facing[begin] = f[t.which];
        continue;
      }
      // cell_brushes' normals, to the bit.
      const float f = t.dc != t.dr ? static_cast<float>(t.dc) / static_cast<float>(t.dr) : 1.0f;
      const float up = static_cast<float>(t.dc) * s.pitch;
      if (t.which == 0) {
        x[lanes] = h00 - h10, y[lanes] = (h00 - h01) * f, z[lanes] = up;
      } else {
        x[lanes] = h01 - h11, y[lanes] = (h10 - h11) * f, z[lanes] = up;
      }
      slot[lanes++] = begin;
    }
    // Spare lanes of the last four carry copies of the first.
    for (int32_t k = lanes; k % 4 != 0; ++k) x[k] = x[0], y[k] = y[0], z[k] = z[0];
    for (int32_t k = 0; k < lanes; k += 4) {
      shade_lanes(s, _mm_load_ps(x + k), _mm_load_ps(y + k), _mm_load_ps(z + k), faces + k, shades + k);
    }
    for (int32_t k = 0; k < lanes; ++k) {
      const CellTriangle& t = triangles[slot[k]];
      facing[slot[k]] = faces[k];
      if (!(faces[k] > 0.0f)) continue;
      const int64_t p00 = static_cast<int64_t>(t.iy) * s.nx + t.ix;
      const int64_t p10 = p00 + t.dc, p01 = p00 + static_cast<int64_t>(t.dr) * s.nx, p11 = p01 + t.dc;
      brush[slot[k]] = shades[k] + (t.which == 0 ? triangle_base(s, p00, p10, p01, true)
                                                 : triangle_base(s, p10, p01, p11, true));
    }
  }
#else
  for (int32_t i = 0; i < count; ++i) {
    const CellTriangle& t = triangles[i];
    int32_t b[2] = {brush[i], brush[i]};
    float f[2];
    cell_brushes(s, t.ix, t.iy, t.dc, t.dr, b, f);
    brush[i] = b[t.which];
    facing[i] = f[t.which];
  }
#endif
}
