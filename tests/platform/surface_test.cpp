// The raster surface against references computed here: a per-pixel ray cast
// for the fill rule (every pixel tested on its own, exactly in integers),
// pixel counts of shared edges, the clip, the pen patterns and blits.
#include "platform/surface.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "support/png_image.h"
#include "support/test_support.h"

namespace {

constexpr uint32_t kBlack = 0x000000;
constexpr uint32_t kInk = 0x00FF00;

// The coverage rule pixel by pixel: the centre (px + 0.5, py + 0.5) is in
// when an odd number of edges (y0 <= centre y < y1) cross its row at or
// left of it.
bool reference_inside(const std::vector<SurfacePoint>& poly, int32_t px, int32_t py) {
  int crossings = 0;
  const std::size_t n = poly.size();
  for (std::size_t i = 0; i < n; ++i) {
    SurfacePoint a = poly[i], b = poly[(i + 1) % n];
    if (a.y == b.y) continue;
    if (a.y > b.y) std::swap(a, b);
    // centre y = py + 0.5 in [a.y, b.y) <=> 2a.y <= 2py + 1 < 2b.y
    if (!(2 * __int128(a.y) <= 2 * __int128(py) + 1 && 2 * __int128(py) + 1 < 2 * __int128(b.y))) continue;
    // xc <= px + 0.5, times 2 (b.y - a.y) > 0:
    // 2 dy a.x + (2py + 1 - 2a.y)(b.x - a.x) <= (2px + 1) dy
    const __int128 dy = __int128(b.y) - a.y;
    const __int128 lhs = 2 * dy * a.x + (2 * __int128(py) + 1 - 2 * __int128(a.y)) * (__int128(b.x) - a.x);
    if (lhs <= (2 * __int128(px) + 1) * dy) ++crossings;
  }
  return crossings % 2 == 1;
}

Surface blank(int32_t w, int32_t h) {
  Surface s;
  EXPECT_EQ(resize_surface(s, w, h, kBlack), 1);
  return s;
}

void expect_matches_reference(const Surface& s, const std::vector<SurfacePoint>& poly, const SurfaceRect& clip) {
  int wrong = 0;
  for (int32_t y = 0; y < s.height; ++y) {
    for (int32_t x = 0; x < s.width; ++x) {
      const bool in_clip = x >= clip.left && x < clip.right && y >= clip.top && y < clip.bottom;
      const bool want = in_clip && reference_inside(poly, x, y);
      if ((surface_pixel(s, x, y) == kInk) != want && ++wrong < 5) {
        ADD_FAILURE() << "pixel " << x << "," << y << " want " << want;
      }
    }
  }
  EXPECT_EQ(wrong, 0);
}

std::vector<SurfacePoint> random_polygon(std::mt19937& rng, int points, int32_t lo, int32_t hi) {
  std::uniform_int_distribution<int32_t> d(lo, hi);
  std::vector<SurfacePoint> p;
  for (int i = 0; i < points; ++i) p.push_back({d(rng), d(rng)});
  return p;
}

}  // namespace

TEST(fill_polygon, random_polygons_match_per_pixel_reference) {
  std::mt19937 rng(15);
  for (int round = 0; round < 300; ++round) {
    Surface s = blank(40, 32);
    const auto poly = random_polygon(rng, 3 + round % 6, -8, 48);
    fill_polygon(s, poly.data(), static_cast<int32_t>(poly.size()), kInk);
    expect_matches_reference(s, poly, SurfaceRect{0, 0, 40, 32});
    if (HasFailure()) return;
  }
}

TEST(fill_polygon, clip_limits_the_pixels_to_the_rule_inside_it) {
  std::mt19937 rng(7);
  for (int round = 0; round < 100; ++round) {
    Surface s = blank(40, 32);
    const SurfaceRect clip{5, 3, 31, 27};
    set_surface_clip(s, clip);
    const auto poly = random_polygon(rng, 3 + round % 4, -10, 50);
    fill_polygon(s, poly.data(), static_cast<int32_t>(poly.size()), kInk);
    expect_matches_reference(s, poly, clip);
    if (HasFailure()) return;
  }
}

// Polygons of many edges, as a wall of the work is: self-crossing random
// ones and long zigzag outlines, under clips that cut them, at ordinary
// and at far coordinates, against the per-pixel rule.
TEST(fill_polygon, polygons_of_many_edges_match_per_pixel_reference) {
  std::mt19937 rng(20261225);
  std::uniform_int_distribution<int32_t> edge(0, 39), wobble(-6, 6);
  for (int round = 0; round < 200; ++round) {
    SCOPED_TRACE(round);
    Surface s = blank(40, 32);
    const int32_t l = edge(rng) % 20, t = edge(rng) % 16;
    const SurfaceRect clip = round % 3 == 0 ? SurfaceRect{0, 0, 40, 32}
                                            : SurfaceRect{l, t, l + 1 + edge(rng) % (40 - l), t + 1 + edge(rng) % (32 - t)};
    set_surface_clip(s, clip);
    std::vector<SurfacePoint> poly;
    if (round % 2 == 0) {
      poly = random_polygon(rng, 17 + round % 40, -8, 48);
    } else {
      // A wall: a wobbling top from left to right, closed along the bottom.
      const int32_t points = 20 + round % 60;
      for (int32_t i = 0; i < points; ++i) poly.push_back({-6 + i * 52 / points, 4 + i * 20 / points + wobble(rng)});
      poly.push_back({46, 40});
      poly.push_back({-6, 34});
    }
    if (round % 10 == 9) {
      // Far outside the 64-bit products, the same picture near the image.
      poly.push_back({-1500000000, 30});
      poly.push_back({-1500000000, -1500000000});
    }
    fill_polygon(s, poly.data(), static_cast<int32_t>(poly.size()), kInk);
    expect_matches_reference(s, poly, clip);
    if (HasFailure()) return;
  }
}

// Long outlines whose runs of points lie beside a narrow clip, left and
// right of it and winding back and forth across it (the wall under a
// partial redraw), against the per-pixel rule for every clip column band.
TEST(fill_polygon, long_outlines_beside_a_narrow_clip_match_per_pixel_reference) {
  std::mt19937 rng(57);
  std::uniform_int_distribution<int32_t> wobble(-5, 5), far(-40, 80);
  for (int round = 0; round < 60; ++round) {
    SCOPED_TRACE(round);
    std::vector<SurfacePoint> poly;
    const int32_t points = 24 + round % 50;
    if (round % 3 == 0) {
      for (int32_t i = 0; i < points; ++i) poly.push_back({-20 + i * 80 / points, 6 + i * 16 / points + wobble(rng)});
      poly.push_back({60, 40});
      poly.push_back({-20, 30});
    } else if (round % 3 == 1) {
      // Back and forth across the image: runs on both sides, crossing.
      for (int32_t i = 0; i < points; ++i) poly.push_back({far(rng), -4 + i * 40 / points});
    } else {
      poly = random_polygon(rng, points, -30, 70);
    }
    for (int32_t left : {0, 3, 11, 19, 38}) {
      for (int32_t width : {1, 2, 7}) {
        Surface s = blank(40, 32);
        const SurfaceRect clip{left, 2 + round % 5, std::min(left + width, 40), 30};
        set_surface_clip(s, clip);
        fill_polygon(s, poly.data(), static_cast<int32_t>(poly.size()), kInk);
        expect_matches_reference(s, poly, clip);
        if (HasFailure()) return;
      }
    }
  }
}

// Tall narrow quads, as the walls of a deep cut are drawn cell by cell:
// sides upright or leaning either way, the top and bottom edges sloped
// and the quads at times twisted, under the narrow clip of a partial
// redraw that begins and ends inside them, against the per-pixel rule.
TEST(fill_polygon, tall_narrow_quads_under_a_narrow_clip_match_per_pixel_reference) {
  std::mt19937 rng(1226);
  std::uniform_int_distribution<int32_t> x(4, 34), lean(-3, 3), width(1, 5), top(-6, 10), height(10, 40);
  for (int round = 0; round < 400; ++round) {
    SCOPED_TRACE(round);
    const int32_t x0 = x(rng), w = width(rng), y0 = top(rng), h = height(rng);
    const int32_t l = lean(rng), r = round % 4 == 0 ? -lean(rng) : l;
    const std::vector<SurfacePoint> poly = {
        {x0, y0}, {x0 + w, y0 + lean(rng)}, {x0 + w + r, y0 + h + lean(rng)}, {x0 + l, y0 + h}};
    Surface s = blank(40, 32);
    const SurfaceRect clip{std::max(x0 - 4, 0), 3 + round % 7, std::min(x0 + w + 4, 40), 30 - round % 5};
    set_surface_clip(s, clip);
    fill_polygon(s, poly.data(), static_cast<int32_t>(poly.size()), kInk);
    expect_matches_reference(s, poly, clip);
    if (HasFailure()) return;
  }
}

TEST(fill_polygon, far_vertices_move_no_pixel_inside_the_image) {
  // Coordinates beyond the 64-bit products: the 128-bit path must give the
  // rule's answer too.
  const std::vector<std::vector<SurfacePoint>> polys = {
      {{-2000000000, 5}, {2000000000, 9}, {17, 2100000000}},
      {{3, -2147483647}, {2147483647, 2147483647}, {-2147483647, 31}},
      {{-1000000000, -1000000000}, {1000000000, 12}, {20, 1000000000}, {-5, 17}}};
  for (const auto& poly : polys) {
    Surface s = blank(40, 32);
    fill_polygon(s, poly.data(), static_cast<int32_t>(poly.size()), kInk);
    expect_matches_reference(s, poly, SurfaceRect{0, 0, 40, 32});
  }
}

TEST(fill_polygon, triangles_sharing_an_edge_paint_every_pixel_once) {
  // Split random quadrilaterals along one diagonal and fans of triangles
  // around a point: each pixel is painted by at most one triangle, and the
  // triangles together paint what the whole polygon does.
  std::mt19937 rng(3);
  std::uniform_int_distribution<int32_t> d(-4, 44);
  for (int round = 0; round < 300; ++round) {
    const SurfacePoint centre{d(rng), d(rng)};
    const int spokes = 3 + round % 6;
    std::vector<SurfacePoint> ring;
    for (int i = 0; i < spokes; ++i) {
      // Points around the centre in angular order keep the fan simple.
      const double t = 6.283185307179586 * (i + 0.5 * (round % 3) / 3.0) / spokes;
      const double r = 6 + (d(rng) + 4) / 3;
      ring.push_back({centre.x + static_cast<int32_t>(r * std::cos(t)), centre.y + static_cast<int32_t>(r * std::sin(t))});
    }
    std::vector<int> count(40 * 32, 0);
    for (int i = 0; i < spokes; ++i) {
      Surface s = blank(40, 32);
      const SurfacePoint tri[3] = {centre, ring[i], ring[(i + 1) % spokes]};
      fill_polygon(s, tri, 3, kInk);
      for (int32_t p = 0; p < 40 * 32; ++p) count[p] += s.pixels[p] == kInk;
    }
    Surface whole = blank(40, 32);
    fill_polygon(whole, ring.data(), spokes, kInk);
    for (int32_t p = 0; p < 40 * 32; ++p) {
      ASSERT_LE(count[p], 1) << "round " << round << " pixel " << p % 40 << "," << p / 40;
      ASSERT_EQ(count[p] == 1, whole.pixels[p] == kInk) << "round " << round << " pixel " << p % 40 << "," << p / 40;
    }
  }
}

TEST(fill_polygon, a_pentagram_leaves_its_centre_open) {
  Surface s = blank(64, 64);
  const std::vector<SurfacePoint> star = {{32, 2}, {50, 60}, {3, 24}, {61, 24}, {14, 60}};
  fill_polygon(s, star.data(), 5, kInk);
  EXPECT_EQ(surface_pixel(s, 32, 34), kBlack);  // the centre pentagon, covered twice
  EXPECT_EQ(surface_pixel(s, 32, 10), kInk);    // a point of the star
  expect_matches_reference(s, star, SurfaceRect{0, 0, 64, 64});
  write_png_image("/tmp/korvan_surface_pentagram.png", s.width, s.height, s.pixels);
}

TEST(fill_polygon, degenerate_polygons_paint_nothing) {
  Surface s = blank(16, 16);
  const SurfacePoint line[3] = {{1, 1}, {8, 8}, {14, 14}};
  const SurfacePoint flat[4] = {{1, 5}, {9, 5}, {12, 5}, {3, 5}};
  const SurfacePoint two[2] = {{0, 0}, {15, 15}};
  fill_polygon(s, line, 3, kInk);
  fill_polygon(s, flat, 4, kInk);
  fill_polygon(s, two, 2, kInk);
  for (uint32_t p : s.pixels) ASSERT_EQ(p, kBlack);
}

// Many small polygons of random shape (simple or not, 3 to 8 points, boxes
// of 0 to the largest span each way) in random colours, placed in and
// across the image and the clip: the small-polygon path paints exactly
// what the general scan converter paints, polygon after polygon on one
// image, so a pixel painted twice or left out shows.
TEST(fill_small_polygon, matches_the_scan_converter_in_and_across_clips) {
  std::mt19937 rng(31);
  const SurfaceRect clips[] = {{0, 0, 48, 40}, {7, 5, 29, 33}, {0, 12, 48, 13}, {20, 0, 21, 40}, {10, 10, 10, 30}};
  std::uniform_int_distribution<int32_t> colour(1, 0xFFFFFF);
  for (const SurfaceRect& clip : clips) {
    Surface fast = blank(48, 40);
    Surface scanned = blank(48, 40);
    set_surface_clip(fast, clip);
    set_surface_clip(scanned, clip);
    for (int round = 0; round < 4000; ++round) {
      const int32_t span = std::uniform_int_distribution<int32_t>(0, kSmallPolygonSpan)(rng);
      const int32_t left = std::uniform_int_distribution<int32_t>(-span - 2, 50)(rng);
      const int32_t top = std::uniform_int_distribution<int32_t>(-span - 2, 42)(rng);
      const int points = std::uniform_int_distribution<int>(3, kSmallPolygonPoints)(rng);
      std::vector<SurfacePoint> poly;
      std::uniform_int_distribution<int32_t> offset(0, span);
      for (int i = 0; i < points; ++i) poly.push_back({left + offset(rng), top + offset(rng)});
      const uint32_t ink = static_cast<uint32_t>(colour(rng));
      ASSERT_EQ(fill_small_polygon(fast, poly.data(), points, ink), 1) << "round " << round;
      fill_polygon_scanned(scanned, poly.data(), points, ink);
      if (fast.pixels != scanned.pixels) {
        for (std::size_t i = 0; i < poly.size(); ++i) ADD_FAILURE() << poly[i].x << "," << poly[i].y;
        FAIL() << "clip " << clip.left << "," << clip.top << "," << clip.right << "," << clip.bottom << " round "
               << round;
      }
    }
  }
}

// The test without painting agrees with what the scan converter paints
// inside the clip, and changes no pixel.
TEST(small_polygon_paints, tells_whether_the_scan_converter_paints_a_pixel) {
  std::mt19937 rng(8);
  const SurfaceRect clips[] = {{0, 0, 24, 20}, {5, 4, 17, 15}, {0, 9, 24, 10}, {11, 0, 12, 20}};
  int32_t painting = 0;
  for (const SurfaceRect& clip : clips) {
    for (int round = 0; round < 3000; ++round) {
      const int32_t span = std::uniform_int_distribution<int32_t>(0, round % 3 == 0 ? kSmallPolygonSpan : 3)(rng);
      const int32_t left = std::uniform_int_distribution<int32_t>(-span - 1, 25)(rng);
      const int32_t top = std::uniform_int_distribution<int32_t>(-span - 1, 21)(rng);
      const int points = std::uniform_int_distribution<int>(3, kSmallPolygonPoints)(rng);
      std::vector<SurfacePoint> poly;
      std::uniform_int_distribution<int32_t> offset(0, span);
      for (int i = 0; i < points; ++i) poly.push_back({left + offset(rng), top + offset(rng)});
      Surface s = blank(24, 20);
      set_surface_clip(s, clip);
      const int32_t paints = small_polygon_paints(s, poly.data(), points);
      for (uint32_t p : s.pixels) ASSERT_EQ(p, kBlack);
      fill_polygon_scanned(s, poly.data(), points, kInk);
      bool painted = false;
      for (uint32_t p : s.pixels) painted = painted || p == kInk;
      ASSERT_EQ(paints, painted ? 1 : 0) << "round " << round;
      painting += paints;
    }
  }
  // Both answers came up often.
  EXPECT_GT(painting, 1000);
  EXPECT_LT(painting, 10000);
}

// Every placement of a tiny pair's four points in a 2 x 2 pixel box, put
// inside, across each side and corner of, and outside a clip: the pixels
// told for each triangle and for the quadrilateral (first ^ second) are
// those the general scan converter paints of it, and paint_tiny_pixels
// paints just them. Inside the clip, the way without the clip test tells
// the same pixels.
TEST(tiny_pair_pixels, every_placement_matches_the_scan_converter_in_and_across_clips) {
  const SurfaceRect clip{3, 2, 9, 7};
  // Box corners: inside (also touching two corners of the clip), across the
  // left, right, top and bottom sides, two corners, and wholly outside.
  const SurfacePoint places[] = {{5, 4}, {3, 2}, {7, 5}, {2, 4}, {8, 4}, {5, 1},
                                 {5, 6}, {2, 1}, {8, 6}, {0, 0}, {10, 8}};
  int32_t painted = 0;
  for (const SurfacePoint at : places) {
    for (int32_t code = 0; code < 6561; ++code) {
      SurfacePoint p[4];
      for (int32_t c = 0, rest = code; c < 4; ++c, rest /= 9) p[c] = {at.x + rest % 9 % 3, at.y + rest % 9 / 3};
      const SurfacePoint p00 = p[0], p10 = p[1], p01 = p[2], p11 = p[3];
      Surface s = blank(13, 11);
      set_surface_clip(s, clip);
      TinyPairPixels pixels;
      ASSERT_EQ(tiny_pair_pixels(s, p00, p10, p01, p11, pixels), 1);
      // A box within the clip's edges may skip the clip test: the same pixels.
      if (at.x >= clip.left && at.x + 2 <= clip.right && at.y >= clip.top && at.y + 2 <= clip.bottom) {
        TinyPairPixels unclipped;
        ASSERT_EQ(tiny_pair_pixels<true>(s, p00, p10, p01, p11, unclipped), 1);
        ASSERT_EQ(unclipped.first, pixels.first) << "placement " << code;
        ASSERT_EQ(unclipped.second, pixels.second) << "placement " << code;
        ASSERT_EQ(unclipped.left, pixels.left);
        ASSERT_EQ(unclipped.top, pixels.top);
      }
      const SurfacePoint first[3] = {p00, p10, p01}, second[3] = {p11, p01, p10};
      const SurfacePoint quad[4] = {p00, p10, p11, p01};
      struct Case {
        const SurfacePoint* points;
        int32_t count;
        uint32_t mask;
      };
      for (const Case& c : {Case{first, 3, pixels.first}, Case{second, 3, pixels.second},
                            Case{quad, 4, pixels.first ^ pixels.second}}) {
        Surface scanned = blank(13, 11);
        set_surface_clip(scanned, clip);
        fill_polygon_scanned(scanned, c.points, c.count, kInk);
        Surface told = blank(13, 11);
        set_surface_clip(told, clip);
        paint_tiny_pixels(told, pixels.left, pixels.top, c.mask, kInk);
        ASSERT_EQ(told.pixels, scanned.pixels) << "placement " << code << " at " << at.x << "," << at.y << " points "
                                               << c.count;
        painted += c.mask != 0 ? 1 : 0;
      }
    }
  }
  EXPECT_GT(painted, 20000);
}

// A pair spanning more than two pixels either way is not told.
TEST(tiny_pair_pixels, leaves_wider_pairs_alone) {
  Surface s = blank(20, 20);
  TinyPairPixels pixels{7, 7, 5, 5};
  EXPECT_EQ(tiny_pair_pixels(s, {4, 4}, {7, 4}, {4, 5}, {5, 5}, pixels), 0);
  EXPECT_EQ(tiny_pair_pixels(s, {4, 4}, {5, 4}, {4, 5}, {5, 7}, pixels), 0);
  EXPECT_EQ(tiny_pair_pixels(s, {-32768, 4}, {32767, 4}, {4, 5}, {5, 5}, pixels), 0);
  EXPECT_EQ(pixels.left, 7);
  EXPECT_EQ(pixels.first, 5u);
  EXPECT_EQ(tiny_pair_pixels(s, {4, 4}, {6, 4}, {4, 6}, {6, 6}, pixels), 1);
}

TEST(fill_small_polygon, leaves_larger_polygons_to_the_scan_converter) {
  Surface s = blank(40, 40);
  const SurfacePoint wide[3] = {{0, 0}, {kSmallPolygonSpan + 1, 2}, {3, 5}};
  const SurfacePoint tall[3] = {{0, 0}, {5, 2}, {3, kSmallPolygonSpan + 1}};
  const SurfacePoint many[kSmallPolygonPoints + 1] = {{0, 0}, {2, 0}, {4, 0}, {6, 1}, {6, 3},
                                                      {4, 4}, {2, 4}, {0, 3}, {0, 1}};
  EXPECT_EQ(fill_small_polygon(s, wide, 3, kInk), 0);
  EXPECT_EQ(fill_small_polygon(s, tall, 3, kInk), 0);
  EXPECT_EQ(fill_small_polygon(s, many, kSmallPolygonPoints + 1, kInk), 0);
  EXPECT_EQ(small_polygon_paints(s, wide, 3), -1);
  EXPECT_EQ(small_polygon_paints(s, tall, 3), -1);
  for (uint32_t p : s.pixels) ASSERT_EQ(p, kBlack);
}

TEST(fill_poly_polygon, members_fill_on_their_own_in_order) {
  // Two overlapping squares: one even-odd region would leave the overlap
  // open; members filled on their own cover it.
  Surface s = blank(20, 20);
  const SurfacePoint pts[8] = {{2, 2}, {12, 2}, {12, 12}, {2, 12}, {6, 6}, {16, 6}, {16, 16}, {6, 16}};
  const int32_t counts[2] = {4, 4};
  fill_poly_polygon(s, pts, counts, 2, kInk);
  int painted = 0;
  for (uint32_t p : s.pixels) painted += p == kInk;
  EXPECT_EQ(painted, 100 + 100 - 36);
  EXPECT_EQ(surface_pixel(s, 8, 8), kInk);
}

TEST(fill_surface_rect, paints_the_rectangle_inside_the_clip) {
  Surface s = blank(10, 10);
  set_surface_clip(s, SurfaceRect{2, 0, 10, 7});
  fill_surface_rect(s, SurfaceRect{-5, 3, 5, 20}, kInk);
  int painted = 0;
  for (int32_t y = 0; y < 10; ++y) {
    for (int32_t x = 0; x < 10; ++x) {
      const bool want = x >= 2 && x < 5 && y >= 3 && y < 7;
      EXPECT_EQ(surface_pixel(s, x, y) == kInk, want) << x << "," << y;
      painted += want;
    }
  }
  EXPECT_EQ(painted, 12);
}

TEST(draw_polyline, solid_segment_paints_all_but_its_last_pixel) {
  Surface s = blank(20, 10);
  const SurfacePen pen{kPenSolid, 1, kInk};
  const SurfacePoint seg[2] = {{2, 3}, {12, 8}};
  draw_polyline(s, pen, seg, 2);
  int painted = 0;
  for (uint32_t p : s.pixels) painted += p == kInk;
  EXPECT_EQ(painted, 10);  // the major axis length
  EXPECT_EQ(surface_pixel(s, 2, 3), kInk);
  EXPECT_EQ(surface_pixel(s, 12, 8), kBlack);
  // Every column from 2 to 11 holds exactly one pixel, on the ideal line
  // rounded.
  for (int32_t x = 2; x < 12; ++x) {
    const int32_t y = 3 + static_cast<int32_t>(std::floor((x - 2) * 5.0 / 10.0 + 0.5));
    EXPECT_EQ(surface_pixel(s, x, y), kInk) << x;
  }
}

TEST(draw_polyline, styles_follow_their_patterns_across_segments) {
  struct Case {
    int32_t style;
    std::vector<int> on;  // pattern over one period
  };
  const Case cases[] = {{kPenDotted, {1, 1, 1, 0, 0, 0}},
                        {kPenDashDot, {1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 1, 1, 1, 0, 0, 0, 0, 0, 0}}};
  for (const Case& c : cases) {
    Surface s = blank(100, 4);
    // A horizontal polyline broken in three segments: the pattern runs on.
    const SurfacePoint pts[4] = {{0, 1}, {7, 1}, {40, 1}, {96, 1}};
    draw_polyline(s, SurfacePen{c.style, 1, kInk}, pts, 4);
    for (int32_t x = 0; x < 96; ++x) {
      EXPECT_EQ(surface_pixel(s, x, 1) == kInk, c.on[x % c.on.size()] == 1) << "style " << c.style << " x " << x;
    }
    EXPECT_EQ(surface_pixel(s, 96, 1), kBlack);
  }
}

TEST(draw_polyline, null_pen_and_clip) {
  Surface s = blank(20, 20);
  const SurfacePoint pts[3] = {{-100, 5}, {100, 5}, {5, 100}};
  draw_polyline(s, SurfacePen{kPenNull, 1, kInk}, pts, 3);
  for (uint32_t p : s.pixels) ASSERT_EQ(p, kBlack);
  set_surface_clip(s, SurfaceRect{4, 0, 9, 20});
  draw_polyline(s, SurfacePen{kPenSolid, 1, kInk}, pts, 2);
  for (int32_t x = 0; x < 20; ++x) EXPECT_EQ(surface_pixel(s, x, 5) == kInk, x >= 4 && x < 9) << x;
  // A segment from far outside still lands on its ideal pixels.
  Surface t = blank(20, 20);
  const SurfacePoint far[2] = {{-2000000000, -2000000000}, {2000000000, 2000000000}};
  draw_polyline(t, SurfacePen{kPenSolid, 1, kInk}, far, 2);
  for (int32_t i = 0; i < 20; ++i) EXPECT_EQ(surface_pixel(t, i, i), kInk) << i;
}

// Thin solid segments, short and long, inside, across and far outside a
// random clip, against the rule pixel by pixel: pixel i of n lies i steps
// along the major axis and round(i * minor / n) (halves away from the
// start) along the other; the last pixel is left out; only pixels inside
// the clip are painted. A dotted pen of the same segment paints a subset.
TEST(draw_polyline, thin_solid_segments_match_the_per_step_rule) {
  std::mt19937 rng(20261224);
  std::uniform_int_distribution<int32_t> near(-20, 100), far(-5000, 5000), edge(0, 80);
  for (int round = 0; round < 300; ++round) {
    SCOPED_TRACE(round);
    Surface s = blank(80, 60);
    const int32_t l = edge(rng) % 40, t = edge(rng) % 30;
    const SurfaceRect clip{l, t, l + 1 + edge(rng) % (80 - l), t + 1 + edge(rng) % (60 - t)};
    set_surface_clip(s, clip);
    const bool long_one = round % 5 == 0;
    const SurfacePoint a{long_one ? far(rng) : near(rng), long_one ? far(rng) : near(rng)};
    const SurfacePoint b{near(rng), near(rng)};
    const SurfacePoint seg[2] = {a, b};
    draw_polyline(s, SurfacePen{kPenSolid, 1, kInk}, seg, 2);
    std::vector<uint8_t> want(80 * 60, 0);
    const int64_t dx = int64_t{b.x} - a.x, dy = int64_t{b.y} - a.y;
    const bool x_major = std::llabs(dx) >= std::llabs(dy);
    const int64_t n = x_major ? std::llabs(dx) : std::llabs(dy);
    for (int64_t i = 0; i < n; ++i) {
      const int64_t minor_delta = x_major ? dy : dx;
      // round(i * |minor| / n), halves up, with the sign of the minor step.
      const int64_t q = (2 * i * std::llabs(minor_delta) + n) / (2 * n);
      const int64_t major = (x_major ? a.x : a.y) + ((x_major ? dx : dy) < 0 ? -i : i);
      const int64_t minor = (x_major ? a.y : a.x) + (minor_delta < 0 ? -q : q);
      const int64_t x = x_major ? major : minor, y = x_major ? minor : major;
      if (x >= clip.left && x < clip.right && y >= clip.top && y < clip.bottom) want[y * 80 + x] = 1;
    }
    int wrong = 0;
    for (int32_t y = 0; y < 60; ++y)
      for (int32_t x = 0; x < 80; ++x)
        if ((surface_pixel(s, x, y) == kInk) != (want[y * 80 + x] != 0) && ++wrong < 4)
          ADD_FAILURE() << "pixel " << x << "," << y << " from " << a.x << "," << a.y << " to " << b.x << "," << b.y;
    EXPECT_EQ(wrong, 0);
    Surface dotted = blank(80, 60);
    set_surface_clip(dotted, clip);
    draw_polyline(dotted, SurfacePen{kPenDotted, 1, kInk}, seg, 2);
    for (int32_t y = 0; y < 60; ++y)
      for (int32_t x = 0; x < 80; ++x)
        if (surface_pixel(dotted, x, y) == kInk) {
          EXPECT_EQ(want[y * 80 + x], 1) << x << "," << y;
        }
  }
}

// The thin solid pen's pixels of a -> b by the per-step rule, each step on
// its own: step i lies i along the major axis and round(i |minor| / n)
// (halves up) along the minor one; the last step is not drawn.
std::vector<uint8_t> per_step_pixels(SurfacePoint a, SurfacePoint b, const SurfaceRect& clip, int32_t w, int32_t h) {
  std::vector<uint8_t> want(static_cast<std::size_t>(w) * h, 0);
  const int64_t dx = int64_t{b.x} - a.x, dy = int64_t{b.y} - a.y;
  const bool x_major = std::llabs(dx) >= std::llabs(dy);
  const int64_t n = x_major ? std::llabs(dx) : std::llabs(dy);
  const int64_t minor_delta = x_major ? dy : dx;
  for (int64_t i = 0; i < n; ++i) {
    const int64_t q = (2 * i * std::llabs(minor_delta) + n) / (2 * n);
    const int64_t major = (x_major ? a.x : a.y) + ((x_major ? dx : dy) < 0 ? -i : i);
    const int64_t minor = (x_major ? a.y : a.x) + (minor_delta < 0 ? -q : q);
    const int64_t x = x_major ? major : minor, y = x_major ? minor : major;
    if (x >= clip.left && x < clip.right && y >= clip.top && y < clip.bottom) want[y * w + x] = 1;
  }
  return want;
}

// Long steep and flat segments, drawn by runs along their major axis: from
// inside the image and from far outside it, in all eight directions, under
// clips that cut runs in their middle; the tool's generator lines are such.
TEST(draw_polyline, long_steep_and_flat_segments_match_the_per_step_rule) {
  constexpr int32_t kW = 320, kH = 240;
  std::mt19937 rng(20261225);
  std::uniform_int_distribution<int32_t> along(-40, 360), across(-6, 6), far(-400000, 400000), edge(0, 200);
  for (int round = 0; round < 400; ++round) {
    SCOPED_TRACE(round);
    Surface s = blank(kW, kH);
    const int32_t l = edge(rng) % 160, t = edge(rng) % 120;
    const SurfaceRect clip = round % 4 == 0 ? SurfaceRect{0, 0, kW, kH}
                                            : SurfaceRect{l, t, l + 1 + edge(rng) % (kW - l), t + 1 + edge(rng) % (kH - t)};
    set_surface_clip(s, clip);
    // Mostly along one axis, a few pixels across for every hundred along.
    SurfacePoint a{along(rng), along(rng) * 2 / 3}, b{along(rng), along(rng) * 2 / 3};
    const bool steep = round % 2 == 0;
    if (steep) b.x = a.x + across(rng) * (1 + round % 7);
    else b.y = a.y + across(rng) * (1 + round % 7);
    if (round % 10 == 9) {
      // From far away, along the same slope, so that the first steps lie
      // well before the clip.
      const int64_t k = far(rng) / 200;
      a = SurfacePoint{static_cast<int32_t>(a.x + k * (a.x - b.x)), static_cast<int32_t>(a.y + k * (a.y - b.y))};
    }
    const SurfacePoint seg[2] = {a, b};
    draw_polyline(s, SurfacePen{kPenSolid, 1, kInk}, seg, 2);
    const std::vector<uint8_t> want = per_step_pixels(a, b, clip, kW, kH);
    int wrong = 0;
    for (int32_t y = 0; y < kH; ++y)
      for (int32_t x = 0; x < kW; ++x)
        if ((surface_pixel(s, x, y) == kInk) != (want[static_cast<std::size_t>(y) * kW + x] != 0) && ++wrong < 4)
          ADD_FAILURE() << "pixel " << x << "," << y << " from " << a.x << "," << a.y << " to " << b.x << "," << b.y;
    EXPECT_EQ(wrong, 0);
  }
}

TEST(draw_polyline, wide_pen_paints_squares) {
  Surface s = blank(10, 10);
  const SurfacePoint pts[2] = {{2, 4}, {6, 4}};
  draw_polyline(s, SurfacePen{kPenSolid, 2, kInk}, pts, 2);
  int painted = 0;
  for (uint32_t p : s.pixels) painted += p == kInk;
  EXPECT_EQ(painted, 10);  // columns 2..6 (one past, the last square) in rows 4 and 5
  EXPECT_EQ(surface_pixel(s, 2, 5), kInk);
}

TEST(frame_surface_rect, outlines_the_inside_edges) {
  Surface s = blank(12, 12);
  frame_surface_rect(s, SurfacePen{kPenSolid, 1, kInk}, SurfaceRect{2, 3, 8, 9});
  int painted = 0;
  for (uint32_t p : s.pixels) painted += p == kInk;
  EXPECT_EQ(painted, 2 * 6 + 2 * 4);
  EXPECT_EQ(surface_pixel(s, 7, 8), kInk);
  EXPECT_EQ(surface_pixel(s, 8, 8), kBlack);
}

TEST(draw_arc, points_lie_on_the_ellipse_and_sweep_counter_clockwise) {
  Surface s = blank(64, 64);
  const SurfaceRect box{8, 8, 56, 56};  // radius 24 about (32, 32)
  // From the right (3 o'clock) counter-clockwise to the top (12 o'clock).
  draw_arc(s, SurfacePen{kPenSolid, 1, kInk}, box, SurfacePoint{60, 32}, SurfacePoint{32, 0});
  int painted = 0;
  for (int32_t y = 0; y < 64; ++y) {
    for (int32_t x = 0; x < 64; ++x) {
      if (surface_pixel(s, x, y) != kInk) continue;
      ++painted;
      const double r = std::hypot(x - 32.0, y - 32.0);
      EXPECT_NEAR(r, 24.0, 1.5) << x << "," << y;
      EXPECT_GE(x, 31) << "left half painted";
      EXPECT_LE(y, 33) << "lower half painted";
    }
  }
  EXPECT_GT(painted, 30);  // a quarter of a circle of radius 24 is about 38 pixels
  EXPECT_EQ(surface_pixel(s, 56, 32), kInk);
  EXPECT_EQ(surface_pixel(s, 32, 8), kInk);
  // Equal rays: the whole circle.
  Surface full = blank(64, 64);
  draw_arc(full, SurfacePen{kPenSolid, 1, kInk}, box, SurfacePoint{60, 32}, SurfacePoint{60, 32});
  EXPECT_EQ(surface_pixel(full, 8, 32), kInk);
  EXPECT_EQ(surface_pixel(full, 32, 56), kInk);
}

TEST(blit_surface, copies_inside_source_and_target_clip) {
  Surface src = blank(8, 8);
  for (int32_t i = 0; i < 64; ++i) src.pixels[i] = static_cast<uint32_t>(i + 1);
  Surface dst = blank(10, 10);
  set_surface_clip(dst, SurfaceRect{0, 0, 9, 10});
  blit_surface(dst, 5, -1, src, SurfaceRect{2, 2, 12, 6});
  for (int32_t y = 0; y < 10; ++y) {
    for (int32_t x = 0; x < 10; ++x) {
      const int32_t sx = x - 5 + 2, sy = y + 1 + 2;
      const bool copied = x < 9 && sx >= 2 && sx < 8 && sy >= 2 && sy < 6;
      EXPECT_EQ(surface_pixel(dst, x, y), copied ? src.pixels[sy * 8 + sx] : kBlack) << x << "," << y;
    }
  }
}

TEST(resize_surface, rejects_sizes_out_of_range) {
  Surface s;
  EXPECT_EQ(resize_surface(s, -1, 5), 0);
  EXPECT_EQ(s.width, 0);
  EXPECT_EQ(resize_surface(s, 100000, 100000), 0);
  EXPECT_EQ(resize_surface(s, 3, 2, 0x123456), 1);
  EXPECT_EQ(s.pixels.size(), 6u);
  EXPECT_EQ(s.clip, (SurfaceRect{0, 0, 3, 2}));
  EXPECT_EQ(surface_pixel(s, 2, 1), 0x123456u);
}

TEST(png_image, round_trips) {
  std::vector<uint32_t> px(7 * 5);
  for (std::size_t i = 0; i < px.size(); ++i) px[i] = static_cast<uint32_t>(i * 0x010203);
  TempDir dir;
  const std::string path = dir.file("roundtrip.png");
  ASSERT_EQ(write_png_image(path, 7, 5, px), 1);
  int32_t w = 0, h = 0;
  std::vector<uint32_t> back;
  ASSERT_EQ(read_png_image(path, w, h, back), 1);
  EXPECT_EQ(w, 7);
  EXPECT_EQ(h, 5);
  for (auto& p : px) p &= 0xFFFFFF;
  EXPECT_EQ(back, px);
}
