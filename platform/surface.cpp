// The raster surface: scan conversion of polygons, pen lines, arcs and
// blits (the coverage rule is in surface.h).
//
// Invariants:
//  - Every write goes through a pixel range already cut to the clip, and
//    the clip always lies inside the image, so no write leaves the buffer.
//  - Crossings and line positions are computed in integers: 64-bit where the
//    coordinates are small enough (|v| < 2^29, the products stay below
//    2^62), 128-bit otherwise, so a vertex far outside the image moves no
//    pixel inside it.
#include "platform/surface.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <numbers>
#include <type_traits>

namespace {

constexpr int64_t kMaxSurfacePixels = int64_t{1} << 28;
// Coordinates below this in magnitude keep every product of the fill and
// the line stepping inside int64.
constexpr int64_t kSmallCoordinate = int64_t{1} << 29;

using Wide = __int128;

// ceil(num / den) for den > 0 (integer division truncates toward zero).
template <typename T>
T ceil_div(T num, T den) {
  T q = num / den;
  if (num % den != 0 && num > 0) ++q;
  return q;
}

template <typename T>
int32_t narrow_to_int32(T v) {
  if (v > T(INT32_MAX)) return INT32_MAX;
  if (v < T(INT32_MIN)) return INT32_MIN;
  return static_cast<int32_t>(v);
}

// The first pixel whose centre lies at or right of where edge e crosses the
// centre line of row py: ceil(xc - 0.5), with
// xc = x0 + (py + 0.5 - y0) * (x1 - x0) / (y1 - y0), all doubled to stay in
// integers.
template <typename T>
int32_t crossing_pixel(const SurfaceEdge& e, int32_t py) {
  const T dy = T(e.y1) - T(e.y0);
  const T num = (T(2) * py + 1 - T(2) * e.y0) * (T(e.x1) - T(e.x0)) - dy;
  return narrow_to_int32(T(e.x0) + ceil_div(num, T(2) * dy));
}

inline void fill_row(Surface& s, int32_t py, int32_t from, int32_t to, uint32_t color) {
  if (from < s.clip.left) from = s.clip.left;
  if (to > s.clip.right) to = s.clip.right;
  if (from >= to) return;
  uint32_t* row = s.pixels.data() + static_cast<int64_t>(py) * s.width;
  std::fill(row + from, row + to, color);
}

// Inserts crossing c into the n sorted crossings at `cross`.
inline void insert_crossing(int32_t* cross, int32_t& n, int32_t c) {
  int32_t j = n++;
  while (j > 0 && cross[j - 1] > c) {
    cross[j] = cross[j - 1];
    --j;
  }
  cross[j] = c;
}

// A polygon of more edges than this in the clip's rows (a wall of the
// work) is scanned with its edges sorted by their first row, each row
// meeting only the edges that span it; a few edges are tested each row.
constexpr std::size_t kSortedScanEdges = 16;

// scan_edges with the edges sorted by y0: edges [lo, next) have begun by
// row py; those that ended are moved to the front of that window and
// passed. The same crossings in each row as the test of every edge.
template <typename T>
void scan_sorted_edges(Surface& s, int32_t row_begin, int32_t row_end, uint32_t color) {
  std::vector<SurfaceEdge>& edges = s.edges;
  std::sort(edges.begin(), edges.end(), [](const SurfaceEdge& a, const SurfaceEdge& b) { return a.y0 < b.y0; });
  int32_t* cross = s.crossings.data();
  std::size_t lo = 0, next = 0;
  for (int32_t py = row_begin; py < row_end; ++py) {
    while (next < edges.size() && edges[next].y0 <= py) ++next;
    int32_t n = 0;
    for (std::size_t i = lo; i < next; ++i) {
      if (edges[i].y1 <= py) {
        std::swap(edges[i], edges[lo]);
        ++lo;
        continue;
      }
      insert_crossing(cross, n, crossing_pixel<T>(edges[i], py));
    }
    for (int32_t i = 0; i + 1 < n; i += 2) fill_row(s, py, cross[i], cross[i + 1], color);
  }
}

// An edge's crossing_pixel stepped from row to row without a division:
// ceil(num / (2 dy)) kept as num's floor quotient and remainder, num
// growing by 2 dx a row. Coordinates below kSmallCoordinate only.
struct SteppedEdge {
  int32_t y0, y1;
  int64_t x0;
  int64_t den;             // 2 dy > 0
  int64_t q, r;            // num = q * den + r, 0 <= r < den
  int64_t step_q, step_r;  // 2 dx = step_q * den + step_r, 0 <= step_r < den
};

inline void floor_divide(int64_t num, int64_t den, int64_t& q, int64_t& r) {
  q = num / den;
  r = num % den;
  if (r < 0) {
    r += den;
    --q;
  }
}

// Edge e made ready to be stepped from row `row` on, the first row it is
// scanned in.
void start_stepped_edge(const SurfaceEdge& e, int32_t row, SteppedEdge& t) {
  const int64_t dy = int64_t{e.y1} - e.y0, dx = int64_t{e.x1} - e.x0;
  t.y0 = e.y0;
  t.y1 = e.y1;
  t.x0 = e.x0;
  t.den = 2 * dy;
  floor_divide((2 * int64_t{row} + 1 - 2 * int64_t{e.y0}) * dx - dy, t.den, t.q, t.r);
  floor_divide(2 * dx, t.den, t.step_q, t.step_r);
}

inline int32_t stepped_crossing(const SteppedEdge& t) { return narrow_to_int32(t.x0 + t.q + (t.r != 0 ? 1 : 0)); }

inline void step_edge(SteppedEdge& t) {
  t.q += t.step_q;
  t.r += t.step_r;
  if (t.r >= t.den) {
    t.r -= t.den;
    ++t.q;
  }
}

// scan_edges for a few edges of small coordinates: the same crossings in
// each row. The rows fall into runs between the edges' first and last
// rows, in each of which the same edges span every row; each edge is
// stepped on from the first row of its span, and a run of two edges (every
// run of a convex outline, a cell's wall among them) fills between their
// crossings without sorting.
void scan_few_edges(Surface& s, int32_t row_begin, int32_t row_end, uint32_t color) {
  const std::size_t edge_count = s.edges.size();
  SteppedEdge stepped[kSortedScanEdges];
  int32_t bounds[2 * kSortedScanEdges + 2];
  std::size_t bound_count = 0;
  bounds[bound_count++] = row_begin;
  bounds[bound_count++] = row_end;
  for (std::size_t i = 0; i < edge_count; ++i) {
    const SurfaceEdge& e = s.edges[i];
    start_stepped_edge(e, std::max(row_begin, e.y0), stepped[i]);
    if (e.y0 > row_begin && e.y0 < row_end) bounds[bound_count++] = e.y0;
    if (e.y1 > row_begin && e.y1 < row_end) bounds[bound_count++] = e.y1;
  }
  std::sort(bounds, bounds + bound_count);
  int32_t* cross = s.crossings.data();
  std::size_t active[kSortedScanEdges];
  for (std::size_t b = 0; b + 1 < bound_count; ++b) {
    const int32_t first = bounds[b], end = bounds[b + 1];
    if (first >= end) continue;
    std::size_t n_active = 0;
    for (std::size_t i = 0; i < edge_count; ++i)
      if (stepped[i].y0 <= first && first < stepped[i].y1) active[n_active++] = i;
    if (n_active == 2) {
      SteppedEdge& a = stepped[active[0]];
      SteppedEdge& c = stepped[active[1]];
      for (int32_t py = first; py < end; ++py) {
        const int32_t xa = stepped_crossing(a), xc = stepped_crossing(c);
        fill_row(s, py, std::min(xa, xc), std::max(xa, xc), color);
        step_edge(a);
        step_edge(c);
      }
      continue;
    }
    for (int32_t py = first; py < end; ++py) {
      int32_t n = 0;
      for (std::size_t k = 0; k < n_active; ++k) {
        SteppedEdge& t = stepped[active[k]];
        insert_crossing(cross, n, stepped_crossing(t));
        step_edge(t);
      }
      for (int32_t i = 0; i + 1 < n; i += 2) fill_row(s, py, cross[i], cross[i + 1], color);
    }
  }
}

template <typename T>
void scan_edges(Surface& s, int32_t row_begin, int32_t row_end, uint32_t color) {
  const std::size_t edge_count = s.edges.size();
  if (s.crossings.size() < edge_count) s.crossings.resize(edge_count);
  if (edge_count > kSortedScanEdges) {
    scan_sorted_edges<T>(s, row_begin, row_end, color);
    return;
  }
  if constexpr (std::is_same_v<T, int64_t>) {
    scan_few_edges(s, row_begin, row_end, color);
    return;
  }
  const SurfaceEdge* edges = s.edges.data();
  int32_t* cross = s.crossings.data();
  for (int32_t py = row_begin; py < row_end; ++py) {
    // The row centre py + 0.5 lies in [y0, y1) exactly when y0 <= py < y1.
    int32_t n = 0;
    for (std::size_t i = 0; i < edge_count; ++i) {
      const SurfaceEdge& e = edges[i];
      if (e.y0 <= py && py < e.y1) {
        const int32_t c = crossing_pixel<T>(e, py);
        // Insertion keeps the crossings sorted; a row meets few edges.
        int32_t j = n++;
        while (j > 0 && cross[j - 1] > c) {
          cross[j] = cross[j - 1];
          --j;
        }
        cross[j] = c;
      }
    }
    for (int32_t i = 0; i + 1 < n; i += 2) fill_row(s, py, cross[i], cross[i + 1], color);
  }
}

// `count` pixels from `p` on, `stride` pixels apart (a run of a steep
// line down or up its column): four stores a turn, since the tool's
// generator lines are mostly such runs.
inline void store_strided(uint32_t* p, int64_t count, int64_t stride, uint32_t color) {
  int64_t k = 0, at = 0;
  for (; k + 4 <= count; k += 4, at += 4 * stride) {
    p[at] = color;
    p[at + stride] = color;
    p[at + 2 * stride] = color;
    p[at + 3 * stride] = color;
  }
  for (; k < count; ++k, at += stride) p[at] = color;
}

// Plots one line pixel as a width x width square, cut to the clip.
inline void plot_pen_pixel(Surface& s, int64_t x, int64_t y, int32_t width, uint32_t color) {
  const int64_t x0 = x - (width - 1) / 2;
  const int64_t y0 = y - (width - 1) / 2;
  const int64_t x1 = std::min<int64_t>(x0 + width, s.clip.right);
  const int64_t y1 = std::min<int64_t>(y0 + width, s.clip.bottom);
  for (int64_t py = std::max<int64_t>(y0, s.clip.top); py < y1; ++py) {
    uint32_t* row = s.pixels.data() + py * s.width;
    for (int64_t px = std::max<int64_t>(x0, s.clip.left); px < x1; ++px) row[px] = color;
  }
}

// The on/off pattern of a style: alternate on and off lengths in pixels.
struct PenPattern {
  int32_t lengths[4];
  int32_t count;
  int32_t period;
};
// A thin solid segment whose minor moves come at least this many steps
// apart on average is drawn by runs; a steeper one step by step, where a
// run's setup would cost more than its steps.
constexpr int64_t kRunStepsPerMinor = 4;

constexpr PenPattern kDottedPattern{{3, 3, 0, 0}, 2, 6};
constexpr PenPattern kDashDotPattern{{9, 6, 3, 6}, 4, 24};

bool pattern_on(const PenPattern& p, int64_t position) {
  int64_t at = position % p.period;
  for (int32_t i = 0; i < p.count; ++i) {
    if (at < p.lengths[i]) return i % 2 == 0;
    at -= p.lengths[i];
  }
  return false;
}

// Draws the segment a -> b without its last pixel; `position` counts the
// pattern pixels of the polyline and advances by the segment's length.
// Pixel i (0 <= i < n, n the major-axis length) lies i steps along the
// major axis and round(i * minor / n) along the minor one (halves away
// from a); only the steps that can meet the clip are visited.
void draw_segment(Surface& s, const SurfacePen& pen, SurfacePoint a, SurfacePoint b, int64_t& position) {
  const int64_t dx = int64_t{b.x} - a.x;
  const int64_t dy = int64_t{b.y} - a.y;
  const bool x_major = std::llabs(dx) >= std::llabs(dy);
  const int64_t n = x_major ? std::llabs(dx) : std::llabs(dy);
  if (n == 0) return;
  const int64_t major_sign = (x_major ? dx : dy) < 0 ? -1 : 1;
  const int64_t minor_delta = x_major ? dy : dx;
  const int64_t minor_sign = minor_delta < 0 ? -1 : 1;
  const int64_t minor_abs = std::llabs(minor_delta);
  const int64_t major0 = x_major ? a.x : a.y;
  const int64_t minor0 = x_major ? a.y : a.x;
  // The steps whose major coordinate lies inside the clip (widened by the
  // pen square).
  const int64_t reach = pen.width;
  const int64_t lo = (x_major ? s.clip.left : s.clip.top) - reach;
  const int64_t hi = (x_major ? s.clip.right : s.clip.bottom) + reach;
  int64_t i_begin, i_end;
  if (major_sign > 0) {
    i_begin = std::max<int64_t>(0, lo - major0);
    i_end = std::min<int64_t>(n, hi - major0);
  } else {
    i_begin = std::max<int64_t>(0, major0 - hi);
    i_end = std::min<int64_t>(n, major0 - lo);
  }
  const PenPattern* pattern =
      pen.style == kPenDotted ? &kDottedPattern : pen.style == kPenDashDot ? &kDashDotPattern : nullptr;
  if (i_begin < i_end) {
    // minor offset of step i = floor((2 * i * |minor| + n) / (2n)); the
    // remainder is stepped from the first visited step on.
    const int64_t two_n = 2 * n;
    // A segment that starts inside the clip (nearly every one) starts at
    // q = 0, r = n without the wide division.
    int64_t q = 0, r = n;
    if (i_begin > 0) {
      const Wide start = Wide(2) * i_begin * minor_abs + n;
      q = static_cast<int64_t>(start / two_n);
      r = static_cast<int64_t>(start % two_n);
    }
    const int64_t step = 2 * minor_abs;  // at most 2n
    if (pen.width == 1 && pattern == nullptr) {
      // The thin solid pen, the tool's and the paths' pen: the same steps,
      // each pixel stored where the clip holds it, as plot_pen_pixel does;
      // the steps before the clip are passed over, and once the minor
      // coordinate leaves the clip no later step can come back into it.
      const int64_t major_clip_lo = x_major ? s.clip.left : s.clip.top;
      const int64_t major_clip_hi = x_major ? s.clip.right : s.clip.bottom;
      const int64_t minor_clip_lo = x_major ? s.clip.top : s.clip.left;
      const int64_t minor_clip_hi = x_major ? s.clip.bottom : s.clip.right;
      const int64_t major_stride = x_major ? 1 : s.width;
      const int64_t minor_stride = x_major ? s.width : 1;
      int64_t i = i_begin;
      int64_t minor = minor0 + minor_sign * q;
      auto advance = [&] {
        r += step;
        if (r >= two_n) {
          r -= two_n;
          ++q;
          minor += minor_sign;
        }
      };
      // On to the first step inside the clip on both axes.
      for (; i < i_end; ++i) {
        const int64_t major = major0 + major_sign * i;
        const bool major_in = major >= major_clip_lo && major < major_clip_hi;
        const bool minor_in = minor >= minor_clip_lo && minor < minor_clip_hi;
        if (major_in && minor_in) break;
        // Past the clip on the minor axis: nothing further is inside.
        if (minor_sign > 0 ? minor >= minor_clip_hi : minor < minor_clip_lo) {
          i = i_end;
          break;
        }
        advance();
      }
      if (i < i_end) {
        const int64_t major = major0 + major_sign * i;
        // Steps left inside the clip along the major axis, and minor moves
        // left before the minor coordinate leaves it.
        const int64_t major_room = major_sign > 0 ? major_clip_hi - major : major - major_clip_lo + 1;
        const int64_t last = std::min(i_end, i + major_room);
        int64_t minor_room = minor_sign > 0 ? minor_clip_hi - 1 - minor : minor - minor_clip_lo;
        uint32_t* p = s.pixels.data() + major * major_stride + minor * minor_stride;
        const int64_t major_move = major_sign * major_stride;
        const int64_t minor_move = minor_sign * minor_stride;
        const uint32_t color = pen.color;
        if (two_n < kRunStepsPerMinor * step) {
          for (; i < last; ++i) {
            *p = color;
            p += major_move;
            r += step;
            if (r >= two_n) {
              r -= two_n;
              if (minor_room-- == 0) break;
              p += minor_move;
            }
          }
        } else {
          // A steep or flat segment: the same pixels by runs along the
          // major axis, each run the steps until the remainder reaches 2n.
          // From a remainder r (0 <= r < 2n) that takes ceil((2n - r) /
          // step) steps; after a minor move r < step, so every run but the
          // first is `full` or `full` - 1 steps long. Every run fits the
          // clip, so run * step stays far inside int64.
          const int64_t full = step > 0 ? (two_n + step - 1) / step : last - i;
          int64_t run = step > 0 ? (two_n - r + step - 1) / step : last - i;
          while (i < last) {
            const int64_t take = std::min(run, last - i);
            if (major_stride == 1 && major_sign > 0) {
              std::fill(p, p + take, color);
            } else if (major_stride == 1) {
              std::fill(p - (take - 1), p + 1, color);
            } else {
              store_strided(p, take, major_move, color);
            }
            p += take * major_move;
            i += take;
            r += take * step;
            if (r < two_n) break;  // the segment's end came first
            r -= two_n;
            if (minor_room-- == 0) break;
            p += minor_move;
            run = r + (full - 1) * step >= two_n ? full - 1 : full;
          }
        }
      }
      position += n;
      return;
    }
    const int64_t minor_lo = (x_major ? s.clip.top : s.clip.left) - reach;
    const int64_t minor_hi = (x_major ? s.clip.bottom : s.clip.right) + reach;
    for (int64_t i = i_begin; i < i_end; ++i) {
      const int64_t major = major0 + major_sign * i;
      const int64_t minor = minor0 + minor_sign * q;
      if (minor >= minor_lo && minor < minor_hi && (pattern == nullptr || pattern_on(*pattern, position + i))) {
        if (x_major) {
          plot_pen_pixel(s, major, minor, pen.width, pen.color);
        } else {
          plot_pen_pixel(s, minor, major, pen.width, pen.color);
        }
      }
      r += step;
      if (r >= two_n) {
        r -= two_n;
        ++q;
      }
    }
  }
  position += n;
}

constexpr int32_t kNotSmall = -1;

// fill_small_polygon for `count` points, N of them when N > 0 (the cells'
// triangles and quadrilaterals, whose loops then unroll); with a const
// surface only the test of small_polygon_paints. Returns 1 when a pixel is
// (or would be) painted, 0 when none, kNotSmall for a larger polygon.
template <int32_t N, typename SurfaceT>
int32_t fill_small(SurfaceT& s, const SurfacePoint* points, int32_t count, uint32_t color) {
  constexpr bool kPaint = !std::is_const_v<SurfaceT>;
  if constexpr (N > 0) count = N;
  int32_t xmin = points[0].x, xmax = points[0].x, ymin = points[0].y, ymax = points[0].y;
  for (int32_t i = 1; i < count; ++i) {
    xmin = std::min(xmin, points[i].x);
    xmax = std::max(xmax, points[i].x);
    ymin = std::min(ymin, points[i].y);
    ymax = std::max(ymax, points[i].y);
  }
  if (int64_t{xmax} - xmin > kSmallPolygonSpan || int64_t{ymax} - ymin > kSmallPolygonSpan) return kNotSmall;
  // Every crossing lies in [xmin, xmax], so the spans and the pixels they
  // paint lie in columns [xmin, xmax) and rows [ymin, ymax).
  const int32_t col_begin = std::max(xmin, s.clip.left), col_end = std::min(xmax, s.clip.right);
  const int32_t row_begin = std::max(ymin, s.clip.top), row_end = std::min(ymax, s.clip.bottom);
  if (col_begin >= col_end || row_begin >= row_end) return 0;
  const int32_t columns = col_end - col_begin;
  // Pixel k of a row (k = px - col_begin) lies at or right of where an edge
  // from (x0, y0) to (x1, y1), y0 < y1, crosses row py when
  // ceil(num / (2 dy)) <= px - x0, num = (2 (py - y0) + 1) dx - dy (the scan
  // converter's crossing), that is when t = 2 dy (px - x0) - num >= 0: the
  // same test without the division. A pixel is in when an odd number of the
  // edges meeting its row take it. Every term stays below 2^12 in
  // magnitude. A horizontal edge gets no rows.
  if (columns == 1 && row_end - row_begin == 1) {
    // One pixel to test, the common cell seen from afar: the same test,
    // each edge on its own and without a branch.
    uint32_t inside = 0;
    for (int32_t i = 0; i < count; ++i) {
      const SurfacePoint& p = points[i];
      const SurfacePoint& q = points[i + 1 < count ? i + 1 : 0];
      const SurfacePoint& a = p.y < q.y ? p : q;
      const SurfacePoint& b = p.y < q.y ? q : p;
      const int32_t dx = b.x - a.x, dy = b.y - a.y;
      const int32_t t = 2 * dy * (col_begin - a.x) - ((2 * (row_begin - a.y) + 1) * dx - dy);
      inside ^= static_cast<uint32_t>(a.y <= row_begin) & static_cast<uint32_t>(row_begin < b.y) &
                static_cast<uint32_t>(t >= 0);
    }
    if constexpr (kPaint) {
      if (inside != 0) s.pixels[static_cast<std::size_t>(row_begin) * s.width + col_begin] = color;
    }
    return inside != 0 ? 1 : 0;
  }
  struct SmallEdge {
    int32_t y0, y1;  // the rows y0 <= py < y1 meet the edge
    int32_t t;       // t at k = 0 on row y0
    int32_t step;    // 2 dy: t's growth per pixel
    int32_t fall;    // 2 dx: t's fall per row
  };
  SmallEdge edges[N > 0 ? N : kSmallPolygonPoints];
  for (int32_t i = 0; i < count; ++i) {
    const SurfacePoint& p = points[i];
    const SurfacePoint& q = points[i + 1 < count ? i + 1 : 0];
    const SurfacePoint& a = p.y < q.y ? p : q;
    const SurfacePoint& b = p.y < q.y ? q : p;
    const int32_t dx = b.x - a.x, dy = b.y - a.y;
    edges[i] = SmallEdge{a.y, b.y, 2 * dy * (col_begin - a.x) - (dx - dy), 2 * dy, 2 * dx};
  }
  const int64_t row_start = static_cast<int64_t>(row_begin) * s.width + col_begin;
  uint32_t painted = 0;
  for (int32_t py = row_begin; py < row_end; ++py) {
    uint32_t inside = 0;
    for (int32_t i = 0; i < count; ++i) {
      const SmallEdge& e = edges[i];
      if (py < e.y0 || py >= e.y1) continue;
      int32_t t = e.t - e.fall * (py - e.y0);
      uint32_t bits = 0;
      for (int32_t k = 0; k < columns; ++k, t += e.step) bits |= static_cast<uint32_t>(t >= 0) << k;
      inside ^= bits;
    }
    painted |= inside;
    if constexpr (!kPaint) {
      if (painted != 0) return 1;  // the test needs no more rows
    } else {
      uint32_t* row = s.pixels.data() + row_start + static_cast<int64_t>(py - row_begin) * s.width;
      for (; inside != 0; inside &= inside - 1) row[std::countr_zero(inside)] = color;
    }
  }
  return painted != 0 ? 1 : 0;
}

template <typename SurfaceT>
int32_t small_polygon(SurfaceT& s, const SurfacePoint* points, int32_t count, uint32_t color) {
  switch (count) {
    case 3: return fill_small<3>(s, points, 3, color);
    case 4: return fill_small<4>(s, points, 4, color);
    default: return count > 4 && count <= kSmallPolygonPoints ? fill_small<0>(s, points, count, color) : kNotSmall;
  }
}

// The pixels of the 2 x 2 box at the origin that lie at or right of where
// edge p-q crosses their rows: fill_small's test, bit 2 * r + k.
constexpr uint32_t tiny_edge_bits(SurfacePoint p, SurfacePoint q) {
  const SurfacePoint a = p.y < q.y ? p : q;
  const SurfacePoint b = p.y < q.y ? q : p;
  const int32_t dx = b.x - a.x, dy = b.y - a.y;
  uint32_t bits = 0;
  for (int32_t r = 0; r < 2; ++r) {
    if (r < a.y || r >= b.y) continue;
    for (int32_t k = 0; k < 2; ++k) {
      const int32_t t = 2 * dy * (k - a.x) - ((2 * (r - a.y) + 1) * dx - dy);
      if (t >= 0) bits |= 1u << (2 * r + k);
    }
  }
  return bits;
}

// Every placement of a tiny pair's corners in the 3 x 3 points of a 2 x 2
// pixel box: each triangle's pixels as the odd count of its edges' bits.
constexpr std::array<uint8_t, 6561> make_tiny_pair_table() {
  std::array<uint8_t, 6561> table{};
  auto point = [](int32_t code) { return SurfacePoint{code % 3, code / 3}; };
  for (int32_t i = 0; i < 6561; ++i) {
    const SurfacePoint p00 = point(i % 9), p10 = point(i / 9 % 9), p01 = point(i / 81 % 9), p11 = point(i / 729);
    const uint32_t diagonal = tiny_edge_bits(p10, p01);
    const uint32_t first = tiny_edge_bits(p00, p10) ^ diagonal ^ tiny_edge_bits(p01, p00);
    const uint32_t second = tiny_edge_bits(p11, p01) ^ diagonal ^ tiny_edge_bits(p10, p11);
    table[i] = static_cast<uint8_t>(first | second << 4);
  }
  return table;
}
}  // namespace

constinit const std::array<uint8_t, 6561> kTinyPairCoverage = make_tiny_pair_table();

int resize_surface(Surface& surface, int32_t width, int32_t height, uint32_t fill) {
  if (width < 0 || height < 0 || static_cast<int64_t>(width) * height > kMaxSurfacePixels) {
    surface.width = surface.height = 0;
    surface.pixels.clear();
    surface.clip = SurfaceRect{};
    return 0;
  }
  surface.width = width;
  surface.height = height;
  surface.pixels.assign(static_cast<std::size_t>(width) * height, fill);
  clear_surface_clip(surface);
  return 1;
}

SurfaceRect intersect_rects(const SurfaceRect& a, const SurfaceRect& b) {
  SurfaceRect r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
                std::min(a.bottom, b.bottom)};
  if (rect_empty(r)) r = SurfaceRect{};
  return r;
}

void set_surface_clip(Surface& surface, const SurfaceRect& rect) {
  surface.clip = intersect_rects(rect, SurfaceRect{0, 0, surface.width, surface.height});
}

void clear_surface_clip(Surface& surface) { surface.clip = SurfaceRect{0, 0, surface.width, surface.height}; }

uint32_t surface_pixel(const Surface& surface, int32_t x, int32_t y) {
  if (x < 0 || y < 0 || x >= surface.width || y >= surface.height) return 0;
  return surface.pixels[static_cast<std::size_t>(y) * surface.width + x];
}

void fill_surface_rect(Surface& surface, const SurfaceRect& rect, uint32_t color) {
  const SurfaceRect r = intersect_rects(rect, surface.clip);
  for (int32_t y = r.top; y < r.bottom; ++y) fill_row(surface, y, r.left, r.right, color);
}

int32_t fill_small_polygon(Surface& surface, const SurfacePoint* points, int32_t count, uint32_t color) {
  return small_polygon(surface, points, count, color) != kNotSmall ? 1 : 0;
}

int32_t small_polygon_paints(const Surface& surface, const SurfacePoint* points, int32_t count) {
  return small_polygon(surface, points, count, 0);
}

void fill_polygon(Surface& surface, const SurfacePoint* points, int32_t count, uint32_t color) {
  if (count < 3 || rect_empty(surface.clip)) return;
  if (fill_small_polygon(surface, points, count, color) != 0) return;
  fill_polygon_scanned(surface, points, count, color);
}

namespace {

// Where a point lies across the clip's columns: 0 within, 1 left of it, 2
// at or right of its right edge.
inline int32_t column_side(const SurfaceRect& clip, const SurfacePoint& p) {
  return p.x < clip.left ? 1 : p.x >= clip.right ? 2 : 0;
}

// The outline of `count` points with every point dropped whose neighbours
// both lie on its own side beside the clip's columns, into surface.outline.
// A run of edges wholly left of the clip then becomes one edge from its
// first to its last point: on every row it crosses as often, odd or even,
// and all its crossings and the new edge's lie left of the clip, where a
// span only begins or ends, so the spans give the same pixels inside. The
// same holds right of the clip, where a span only ends.
void shorten_outline(Surface& surface, const SurfacePoint* points, int32_t count) {
  std::vector<SurfacePoint>& out = surface.outline;
  out.clear();
  const SurfaceRect& clip = surface.clip;
  int32_t before = column_side(clip, points[count - 1]);
  int32_t here = column_side(clip, points[0]);
  for (int32_t i = 0; i < count; ++i) {
    const int32_t after = column_side(clip, points[i + 1 < count ? i + 1 : 0]);
    if (here == 0 || before != here || after != here) out.push_back(points[i]);
    before = here;
    here = after;
  }
}

}  // namespace

void fill_polygon_scanned(Surface& surface, const SurfacePoint* points, int32_t count, uint32_t color) {
  if (count < 3 || rect_empty(surface.clip)) return;
  // A wall of the work under the partial redraw's small clip: most of its
  // outline lies beside the clip.
  if (count > static_cast<int32_t>(kSortedScanEdges)) {
    shorten_outline(surface, points, count);
    if (static_cast<int32_t>(surface.outline.size()) < count) {
      points = surface.outline.data();
      count = static_cast<int32_t>(surface.outline.size());
      if (count < 3) return;
    }
  }
  // The rows and the coordinates' reach come from the edges kept: a row
  // no kept edge spans has no crossing, and only kept edges' coordinates
  // enter a crossing. A long outline (a wall of the work) mostly lies
  // outside the clip's rows and costs one test per edge.
  int32_t ymin = INT32_MAX, ymax = INT32_MIN;
  int64_t extent = 0;
  surface.edges.clear();
  const int32_t clip_top = surface.clip.top, clip_bottom = surface.clip.bottom;
  for (int32_t i = 0; i < count; ++i) {
    const SurfacePoint& p = points[i];
    const SurfacePoint& q = points[i + 1 < count ? i + 1 : 0];
    // Horizontal edges never cross a row centre; edges wholly above or
    // below the clip never reach a drawn row.
    if (p.y == q.y) continue;
    const SurfaceEdge e = p.y < q.y ? SurfaceEdge{p.x, p.y, q.x, q.y} : SurfaceEdge{q.x, q.y, p.x, p.y};
    if (e.y1 <= clip_top || e.y0 >= clip_bottom) continue;
    ymin = std::min(ymin, e.y0);
    ymax = std::max(ymax, e.y1);
    extent = std::max<int64_t>({extent, std::llabs(int64_t{e.x0}), std::llabs(int64_t{e.y0}),
                                std::llabs(int64_t{e.x1}), std::llabs(int64_t{e.y1})});
    surface.edges.push_back(e);
  }
  const int32_t row_begin = std::max(ymin, surface.clip.top);
  const int32_t row_end = std::min(ymax, surface.clip.bottom);
  if (row_begin >= row_end || surface.edges.empty()) return;
  if (extent < kSmallCoordinate) {
    scan_edges<int64_t>(surface, row_begin, row_end, color);
  } else {
    scan_edges<Wide>(surface, row_begin, row_end, color);
  }
}

void fill_poly_polygon(Surface& surface, const SurfacePoint* points, const int32_t* counts, int32_t polygons,
                       uint32_t color) {
  for (int32_t i = 0; i < polygons; ++i) {
    if (counts[i] <= 0) continue;
    fill_polygon(surface, points, counts[i], color);
    points += counts[i];
  }
}

void draw_polyline(Surface& surface, const SurfacePen& pen, const SurfacePoint* points, int32_t count) {
  if (pen.style == kPenNull || pen.width < 1 || rect_empty(surface.clip)) return;
  int64_t position = 0;
  for (int32_t i = 0; i + 1 < count; ++i) draw_segment(surface, pen, points[i], points[i + 1], position);
}

void frame_surface_rect(Surface& surface, const SurfacePen& pen, const SurfaceRect& rect) {
  if (rect_empty(rect)) return;
  const SurfacePoint outline[5] = {{rect.left, rect.top},
                                   {rect.right - 1, rect.top},
                                   {rect.right - 1, rect.bottom - 1},
                                   {rect.left, rect.bottom - 1},
                                   {rect.left, rect.top}};
  draw_polyline(surface, pen, outline, 5);
  // A one-pixel rectangle has no segment; its single pixel is the frame.
  if (rect.right - rect.left == 1 && rect.bottom - rect.top == 1) {
    const SurfacePoint dot[2] = {{rect.left, rect.top}, {rect.left + 1, rect.top}};
    draw_polyline(surface, pen, dot, 2);
  }
}

void draw_arc(Surface& surface, const SurfacePen& pen, const SurfaceRect& box, SurfacePoint start,
              SurfacePoint end) {
  if (pen.style == kPenNull) return;
  const double cx = (static_cast<double>(box.left) + box.right) / 2.0;
  const double cy = (static_cast<double>(box.top) + box.bottom) / 2.0;
  const double ra = std::fabs(static_cast<double>(box.right) - box.left) / 2.0;
  const double rb = std::fabs(static_cast<double>(box.bottom) - box.top) / 2.0;
  // The parameter angle where a ray meets the ellipse, counter-clockwise on
  // the screen (y up): scaling the ray by the other radius avoids dividing
  // by a zero radius.
  auto ray_angle = [&](SurfacePoint p) {
    return std::atan2(-(p.y - cy) * ra, (p.x - cx) * rb);
  };
  const double a0 = ray_angle(start);
  double sweep = ray_angle(end) - a0;
  if (sweep <= 0.0) sweep += 2.0 * std::numbers::pi;
  const double radius = std::max(ra, rb);
  const int64_t segments = std::clamp<int64_t>(static_cast<int64_t>(std::ceil(sweep * radius / 2.0)), 4, 4096);
  // 4097 points at most; a small fixed buffer keeps the arc free of
  // allocation.
  SurfacePoint points[4097 + 1];
  auto to_pixel = [](double v) {
    const double r = std::floor(v + 0.5);
    return r >= 2147483647.0 ? INT32_MAX : r <= -2147483648.0 ? INT32_MIN : static_cast<int32_t>(r);
  };
  for (int64_t i = 0; i <= segments; ++i) {
    const double t = a0 + sweep * static_cast<double>(i) / static_cast<double>(segments);
    points[i] = SurfacePoint{to_pixel(cx + ra * std::cos(t)), to_pixel(cy - rb * std::sin(t))};
  }
  // The end point is part of an arc: one more pixel step past it.
  points[segments + 1] = SurfacePoint{points[segments].x + 1, points[segments].y};
  draw_polyline(surface, pen, points, static_cast<int32_t>(segments + 1));
  const SurfacePoint last[2] = {points[segments], points[segments + 1]};
  draw_polyline(surface, SurfacePen{kPenSolid, pen.width, pen.color}, last, 2);
}

void blit_surface(Surface& target, int32_t x, int32_t y, const Surface& source, const SurfaceRect& source_rect) {
  // Cut the source to its image, move it to the target and cut it to the
  // clip, then move the result back to find the source pixels.
  const SurfaceRect src = intersect_rects(source_rect, SurfaceRect{0, 0, source.width, source.height});
  if (rect_empty(src)) return;
  const int64_t ox = int64_t{x} - source_rect.left;
  const int64_t oy = int64_t{y} - source_rect.top;
  const int64_t left = std::max<int64_t>(src.left + ox, target.clip.left);
  const int64_t top = std::max<int64_t>(src.top + oy, target.clip.top);
  const int64_t right = std::min<int64_t>(src.right + ox, target.clip.right);
  const int64_t bottom = std::min<int64_t>(src.bottom + oy, target.clip.bottom);
  if (left >= right || top >= bottom) return;
  for (int64_t ty = top; ty < bottom; ++ty) {
    const uint32_t* from = source.pixels.data() + (ty - oy) * source.width + (left - ox);
    std::copy(from, from + (right - left), target.pixels.data() + ty * target.width + left);
  }
}
