// The raster surface: an RGB32 image with a clip rectangle, drawn by our own
// scan converter (solid polygons and poly-polygons, rectangles), pen lines
// (polylines and arcs in the solid, dotted and dash-dot styles) and blits
// between images. Text is drawn elsewhere (the Qt backend) on the same
// pixels; nothing here depends on a toolkit.
//
// Pixel coverage of a filled polygon, the rule every fill here follows:
//  - Pixel (px, py) is the unit square [px, px + 1) x [py, py + 1); its
//    centre is (px + 0.5, py + 0.5). Vertices are integer pixel positions.
//  - On row py each edge that is not horizontal and has y0 <= py + 0.5 < y1
//    (endpoints ordered by y) crosses the row at one x. The crossings,
//    sorted, pair up into spans [c0, c1), [c2, c3), ...: the pixel is
//    painted when its centre x lies in a span (even-odd, "alternate").
//    A centre exactly on a crossing belongs to the span that begins there,
//    never to the one that ends there.
//  - The crossing of an edge is computed from its endpoints ordered by y,
//    exactly in integers, so an edge shared by two polygons gives the same
//    crossing in both: polygons on the two sides of a shared edge (two
//    triangles of a quadrilateral, neighbouring cells) leave no gap and
//    paint no pixel twice, and a quadrilateral covers exactly the pixels of
//    its two triangles.
//  - A poly-polygon fills each of its polygons on its own, in order (not as
//    one even-odd region), so overlapping members paint over each other as
//    separate calls would.
//  - Only pixels inside both the image and the clip rectangle change.
//
// Lines follow the usual raster-display convention: a segment paints its
// first pixel and not its last (a closed polyline paints its corners once);
// the style pattern runs on across the segments of one polyline.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

// A pixel position.
struct SurfacePoint {
  int32_t x = 0;
  int32_t y = 0;
};

// A pixel rectangle: left and top inside, right and bottom outside. Empty
// when right <= left or bottom <= top.
struct SurfaceRect {
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;
  friend bool operator==(const SurfaceRect&, const SurfaceRect&) = default;
};

// Pen styles. The patterns, in pixels along the line: dotted 3 on, 3 off;
// dash-dot 9 on, 6 off, 3 on, 6 off.
enum SurfacePenStyle : int32_t {
  kPenNull = 0,     // draws nothing
  kPenSolid = 1,
  kPenDotted = 2,
  kPenDashDot = 3,
};

struct SurfacePen {
  int32_t style = kPenNull;  // SurfacePenStyle
  int32_t width = 1;         // pixels, at least 1: each line pixel becomes a width x width square
  uint32_t color = 0;        // 0x00RRGGBB
  friend bool operator==(const SurfacePen&, const SurfacePen&) = default;
};

// 0x00RRGGBB from the channels 0..255.
constexpr uint32_t surface_rgb(int red, int green, int blue) {
  return (static_cast<uint32_t>(red & 0xFF) << 16) | (static_cast<uint32_t>(green & 0xFF) << 8) |
         static_cast<uint32_t>(blue & 0xFF);
}

// One crossing of a scan row, kept while a polygon is filled.
struct SurfaceEdge {
  int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // y0 < y1
};

struct Surface {
  int32_t width = 0;   // pixels
  int32_t height = 0;  // pixels
  // Row-major, width * height pixels, 0x00RRGGBB (the top byte is kept 0).
  std::vector<uint32_t> pixels;
  // Drawing changes only pixels inside this rectangle, always within the
  // image (set_surface_clip intersects it).
  SurfaceRect clip;
  // Working storage of the polygon fill, kept so that filling allocates
  // only when a polygon has more edges than any before.
  std::vector<SurfaceEdge> edges;
  std::vector<int32_t> crossings;
  // A long outline with its runs of points beside the clip shortened.
  std::vector<SurfacePoint> outline;
};

// Makes the image width x height pixels, every pixel `fill`, the clip the
// whole image. Returns 1, or 0 (and an empty image) when a size is below 0
// or the image would exceed 2^28 pixels.
int resize_surface(Surface& surface, int32_t width, int32_t height, uint32_t fill = 0);

// The clip becomes `rect` intersected with the image (possibly empty).
void set_surface_clip(Surface& surface, const SurfaceRect& rect);
// The clip becomes the whole image.
void clear_surface_clip(Surface& surface);

// The pixel at (x, y); 0 outside the image.
uint32_t surface_pixel(const Surface& surface, int32_t x, int32_t y);

// `a` intersected with `b` (empty when they do not meet).
SurfaceRect intersect_rects(const SurfaceRect& a, const SurfaceRect& b);
inline bool rect_empty(const SurfaceRect& r) { return r.right <= r.left || r.bottom <= r.top; }

// Paints every pixel of `rect` inside the clip.
void fill_surface_rect(Surface& surface, const SurfaceRect& rect, uint32_t color);

// Fills the polygon of `count` points (closed implicitly) by the coverage
// rule above. Fewer than 3 points paint nothing. Any int32 coordinates.
void fill_polygon(Surface& surface, const SurfacePoint* points, int32_t count, uint32_t color);

// The largest polygon fill_small_polygon takes: its points, and the width
// and the height of its bounding box in pixels.
constexpr int32_t kSmallPolygonPoints = 8;
constexpr int32_t kSmallPolygonSpan = 16;

// fill_polygon's way with a polygon of at most kSmallPolygonPoints points
// whose bounding box spans at most kSmallPolygonSpan pixels each way (a
// cell of the work seen from afar): each pixel of the box tested against
// the edges, without the scan converter's divisions, the same pixels.
// Returns 1 when it filled the polygon, 0 (nothing changed) when the
// polygon is not that small.
int32_t fill_small_polygon(Surface& surface, const SurfacePoint* points, int32_t count, uint32_t color);

// Whether fill_polygon would paint a pixel of a polygon that
// fill_small_polygon takes, inside the clip: 1 yes, 0 no, -1 when the
// polygon is not that small (nothing is told). Changes nothing.
int32_t small_polygon_paints(const Surface& surface, const SurfacePoint* points, int32_t count);

// Two triangles sharing an edge, as a quadrilateral p00-p10-p11-p01 splits
// along p10-p01: first (p00, p10, p01), second (p11, p01, p10). When the
// four points span at most kTinyPairSpan pixels each way (a cell of the
// work smaller than a pixel or two), the pixels fill_polygon paints of each
// triangle, and of the quadrilateral, are told by one table look-up.
constexpr int32_t kTinyPairSpan = 2;

// The pixels of a tiny pair inside the clip: bit 2 * r + k of `first` (or
// `second`) is pixel (left + k, top + r) of that triangle; the
// quadrilateral's pixels are first ^ second (the shared edge cancels out).
struct TinyPairPixels {
  int32_t left = 0;
  int32_t top = 0;
  uint32_t first = 0;
  uint32_t second = 0;
};

// The table behind tiny_pair_pixels: entry c00 + 9 c10 + 81 c01 + 729 c11,
// each corner's code 3 * y + x from the box's top left (x, y in 0..2), holds
// the first triangle's pixels in bits 0-3 and the second's in bits 4-7.
extern const std::array<uint8_t, 6561> kTinyPairCoverage;

// The pixels fill_polygon paints of the tiny pair's two triangles inside the
// clip, into `out`. Returns 1, or 0 (out unchanged) when the points span
// more than kTinyPairSpan pixels either way.
//
// kInsideClip: the caller knows the points' box lies within the clip's
// edges (left <= x <= right, top <= y <= bottom), so that every pixel a
// triangle may hold is inside the clip and no pixel needs the test.
template <bool kInsideClip = false>
inline int32_t tiny_pair_pixels(const Surface& surface, SurfacePoint p00, SurfacePoint p10, SurfacePoint p01,
                                SurfacePoint p11, TinyPairPixels& out) {
  const int32_t left = std::min(std::min(p00.x, p10.x), std::min(p01.x, p11.x));
  const int32_t right = std::max(std::max(p00.x, p10.x), std::max(p01.x, p11.x));
  const int32_t top = std::min(std::min(p00.y, p10.y), std::min(p01.y, p11.y));
  const int32_t bottom = std::max(std::max(p00.y, p10.y), std::max(p01.y, p11.y));
  if (int64_t{right} - left > kTinyPairSpan || int64_t{bottom} - top > kTinyPairSpan) return 0;
  auto code = [&](SurfacePoint p) { return 3 * (p.y - top) + (p.x - left); };
  const uint32_t both = kTinyPairCoverage[code(p00) + 9 * code(p10) + 81 * code(p01) + 729 * code(p11)];
  out.left = left;
  out.top = top;
  if constexpr (kInsideClip) {
    out.first = both & 0xFu;
    out.second = both >> 4;
    return 1;
  }
  // The box's pixels inside the clip: its two columns and two rows each
  // tested on its own, without a branch.
  const SurfaceRect& c = surface.clip;
  auto in = [](int64_t v, int32_t lo, int32_t hi) {
    return static_cast<uint32_t>(static_cast<uint64_t>(v - lo) < static_cast<uint64_t>(int64_t{hi} - lo));
  };
  const uint32_t columns = in(left, c.left, c.right) | in(int64_t{left} + 1, c.left, c.right) << 1;
  const uint32_t rows = in(top, c.top, c.bottom) | in(int64_t{top} + 1, c.top, c.bottom) << 1;
  const uint32_t inside = columns * (rows & 1u) | (columns * (rows >> 1)) << 2;
  out.first = both & inside;
  out.second = (both >> 4) & inside;
  return 1;
}

// Paints the pixels of `mask` (bits as in TinyPairPixels) of the box at
// (left, top); every pixel of the mask must lie inside the clip.
inline void paint_tiny_pixels(Surface& surface, int32_t left, int32_t top, uint32_t mask, uint32_t color) {
  // Indices, not a pointer to the corner: the corner may lie outside the
  // image when its pixel is not in the mask.
  const int64_t corner = static_cast<int64_t>(top) * surface.width + left;
  uint32_t* pixels = surface.pixels.data();
  if (mask & 1u) pixels[corner] = color;
  if (mask & 2u) pixels[corner + 1] = color;
  if (mask & 4u) pixels[corner + surface.width] = color;
  if (mask & 8u) pixels[corner + surface.width + 1] = color;
}

// fill_polygon by the general scan converter alone, for every polygon.
void fill_polygon_scanned(Surface& surface, const SurfacePoint* points, int32_t count, uint32_t color);

// Fills `polygons` polygons, the i-th of counts[i] points, taken one after
// another from `points`; each on its own, in order.
void fill_poly_polygon(Surface& surface, const SurfacePoint* points, const int32_t* counts, int32_t polygons,
                       uint32_t color);

// Draws the open polyline through `count` points with `pen`; the last point
// itself is not painted.
void draw_polyline(Surface& surface, const SurfacePen& pen, const SurfacePoint* points, int32_t count);

// The outline of `rect` with `pen`: its four edges through the pixels
// left..right - 1 and top..bottom - 1.
void frame_surface_rect(Surface& surface, const SurfacePen& pen, const SurfaceRect& rect);

// The arc of the ellipse inscribed in `box`, from where the ray from its
// centre through `start` meets it, counter-clockwise as seen on the screen,
// to where the ray through `end` does; equal rays give the whole ellipse.
// Drawn as a polyline of segments about 2 pixels long, its end included.
void draw_arc(Surface& surface, const SurfacePen& pen, const SurfaceRect& box, SurfacePoint start,
              SurfacePoint end);

// Copies `source_rect` of `source` to `target` with its top left at (x, y);
// only what lies inside the source image and the target's clip is copied.
// The two images must not be the same.
void blit_surface(Surface& target, int32_t x, int32_t y, const Surface& source, const SurfaceRect& source_rect);
