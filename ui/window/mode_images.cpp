// The popup bitmaps and the view cursors (see mode_images.h), drawn on a
// 32-pixel grid. The bitmaps are small pictures of what each mouse mode does
// to the work; a cursor is a crosshair or an arrow of its own with a badge of
// its mode's picture, outlined in white so that it reads on any background.
#include "ui/window/mode_images.h"

#include <array>
#include <cmath>
#include <vector>

#include "platform/ui.h"
#include "view/resources.h"
#include "view/state.h"

namespace {

constexpr uint32_t kWhite = surface_rgb(255, 255, 255);
constexpr uint32_t kBlack = surface_rgb(0, 0, 0);
constexpr uint32_t kSteel = surface_rgb(140, 146, 160);
constexpr uint32_t kDarkSteel = surface_rgb(70, 74, 86);
constexpr uint32_t kWorkTop = surface_rgb(128, 128, 255);
constexpr uint32_t kWorkSide = surface_rgb(64, 64, 160);
constexpr uint32_t kRed = surface_rgb(220, 30, 30);
constexpr uint32_t kBlue = surface_rgb(30, 70, 220);
constexpr uint32_t kGreen = surface_rgb(20, 150, 40);
constexpr uint32_t kOrange = surface_rgb(250, 140, 20);
constexpr uint32_t kYellow = surface_rgb(255, 210, 0);
constexpr uint32_t kBrown = surface_rgb(150, 100, 50);
constexpr uint32_t kPaint = surface_rgb(230, 60, 150);
constexpr uint32_t kSand = surface_rgb(215, 180, 110);
constexpr double kPi = 3.14159265358979323846;

using Points = std::vector<SurfacePoint>;

void line(Surface& s, uint32_t color, int32_t width, const Points& p) {
  const SurfacePen pen{kPenSolid, width, color};
  draw_polyline(s, pen, p.data(), static_cast<int32_t>(p.size()));
}
void dotted(Surface& s, uint32_t color, const Points& p) {
  const SurfacePen pen{kPenDotted, 1, color};
  draw_polyline(s, pen, p.data(), static_cast<int32_t>(p.size()));
}
void fill(Surface& s, uint32_t color, const Points& p) {
  fill_polygon(s, p.data(), static_cast<int32_t>(p.size()), color);
}
void rect(Surface& s, uint32_t color, int32_t l, int32_t t, int32_t r, int32_t b) {
  fill_surface_rect(s, SurfaceRect{l, t, r, b}, color);
}

// The points of an arc of the circle (cx, cy, radius) from angle a0 to a1
// (degrees, counter-clockwise on the screen, 0 to the right).
Points arc_points(double cx, double cy, double radius, double a0, double a1, int steps) {
  Points p;
  for (int i = 0; i <= steps; ++i) {
    const double a = (a0 + (a1 - a0) * i / steps) * kPi / 180.0;
    p.push_back({static_cast<int32_t>(std::lround(cx + radius * std::cos(a))),
                 static_cast<int32_t>(std::lround(cy - radius * std::sin(a)))});
  }
  return p;
}
void disc(Surface& s, uint32_t color, double cx, double cy, double radius) {
  fill(s, color, arc_points(cx, cy, radius, 0, 360, 24));
}
void circle(Surface& s, uint32_t color, int32_t width, double cx, double cy, double radius) {
  line(s, color, width, arc_points(cx, cy, radius, 0, 360, 24));
}

// A filled arrow head at `tip` pointing along angle `a` (degrees, screen).
void arrow_head(Surface& s, uint32_t color, SurfacePoint tip, double a, double size) {
  const double r = a * kPi / 180.0;
  const double dx = std::cos(r), dy = -std::sin(r);
  const double bx = tip.x - dx * size, by = tip.y - dy * size;
  fill(s, color,
       {tip,
        {static_cast<int32_t>(std::lround(bx - dy * size * 0.6)), static_cast<int32_t>(std::lround(by + dx * size * 0.6))},
        {static_cast<int32_t>(std::lround(bx + dy * size * 0.6)), static_cast<int32_t>(std::lround(by - dx * size * 0.6))}});
}

// The work block seen from above at an angle, its top face at `top` pixels.
void work_block(Surface& s, int32_t top) {
  fill(s, kWorkSide, {{2, top + 6}, {30, top + 6}, {30, 31}, {2, 31}});
  fill(s, kWorkTop, {{6, top}, {30, top}, {26, top + 6}, {2, top + 6}});
}

// A pin standing on the work with its head at (cx, 8).
void watch_pin(Surface& s, int32_t cx) {
  line(s, kDarkSteel, 2, {{cx, 10}, {cx, 25}});
  disc(s, kRed, cx, 8, 5);
  disc(s, kWhite, cx - 2, 6, 1.5);
}

// ---------------------------------------------------------------------------
// The bitmaps, one per mouse mode.

void draw_rotate(Surface& s) {  // 228: the view turned by dragging
  fill(s, kWorkSide, {{10, 17}, {22, 17}, {22, 24}, {10, 24}});
  fill(s, kWorkTop, {{13, 13}, {25, 13}, {22, 17}, {10, 17}});
  fill(s, kWorkSide, {{22, 17}, {25, 13}, {25, 20}, {22, 24}});
  line(s, kBlue, 3, arc_points(16, 17, 12, 110, 400, 24));
  arrow_head(s, kBlue, {12, 5}, 200, 7);
}

void draw_measure(Surface& s) {  // 154: a point picked and measured
  work_block(s, 20);
  circle(s, kRed, 1, 14, 12, 7);
  line(s, kRed, 1, {{14, 1}, {14, 24}});
  line(s, kRed, 1, {{3, 12}, {26, 12}});
  // Ruler ticks along the block's edge.
  for (int x = 4; x <= 28; x += 4) line(s, kWhite, 1, {{x, 26}, {x, x % 8 == 0 ? 31 : 29}});
}

void draw_watch_height(Surface& s) {  // 264: a point watched, height condition on
  work_block(s, 22);
  dotted(s, kGreen, {{1, 16}, {31, 16}});
  arrow_head(s, kGreen, {26, 13}, 90, 5);
  line(s, kGreen, 1, {{26, 13}, {26, 21}});
  watch_pin(s, 12);
}

void draw_watch(Surface& s) {  // 270: a point watched, height condition off
  work_block(s, 22);
  watch_pin(s, 16);
}

void draw_weld(Surface& s) {  // 155: material added by a weld bead
  work_block(s, 22);
  fill(s, kOrange, arc_points(16, 24, 8, 0, 180, 12));
  fill(s, kDarkSteel, {{12, 1}, {20, 1}, {18, 11}, {14, 11}});
  fill(s, kYellow, {{14, 11}, {18, 11}, {16, 16}});
  line(s, kYellow, 1, {{6, 12}, {9, 15}});
  line(s, kYellow, 1, {{26, 12}, {23, 15}});
}

void draw_grinder(Surface& s) {  // 150: material ground away by a wheel
  work_block(s, 22);
  rect(s, kWhite, 9, 20, 23, 23);  // the ground hollow
  disc(s, kSteel, 16, 12, 10);
  circle(s, kDarkSteel, 1, 16, 12, 10);
  disc(s, kDarkSteel, 16, 12, 3);
  for (int i = 0; i < 3; ++i) line(s, kOrange, 1, {{24 + i * 2, 20 - i * 3}, {29 + i, 17 - i * 4}});
}

void draw_light(Surface& s) {  // 260: the light direction turned by dragging
  for (int i = 0; i < 8; ++i) {
    const double a = i * 45.0 * kPi / 180.0;
    line(s, kOrange, 2,
         {{static_cast<int32_t>(std::lround(12 + 8 * std::cos(a))), static_cast<int32_t>(std::lround(12 - 8 * std::sin(a)))},
          {static_cast<int32_t>(std::lround(12 + 11 * std::cos(a))), static_cast<int32_t>(std::lround(12 - 11 * std::sin(a)))}});
  }
  disc(s, kYellow, 12, 12, 6);
  line(s, kOrange, 1, {{18, 18}, {28, 28}});
  arrow_head(s, kOrange, {29, 29}, -45, 6);
}

void draw_difference(Surface& s) {  // 149: the difference against the Basis Model
  work_block(s, 22);
  rect(s, kBlue, 3, 7, 14, 10);   // plus
  rect(s, kBlue, 7, 3, 10, 14);
  rect(s, kRed, 18, 7, 29, 10);   // minus
  line(s, kBlack, 1, {{16, 12}, {16, 21}});
  line(s, kBlack, 1, {{12, 17}, {21, 17}});
}

void draw_paint(Surface& s) {  // 151: paint laid on by a round brush
  work_block(s, 22);
  fill(s, kPaint, {{4, 22}, {20, 22}, {18, 28}, {2, 28}});
  fill(s, kBrown, {{21, 2}, {25, 5}, {16, 14}, {13, 12}});
  fill(s, kSteel, {{13, 12}, {16, 14}, {14, 16}, {11, 14}});
  fill(s, kPaint, {{11, 14}, {14, 16}, {10, 21}, {7, 19}});
}

void draw_peel(Surface& s) {  // 152: paint scraped off by a spatula
  work_block(s, 22);
  fill(s, kPaint, {{2, 22}, {12, 22}, {10, 28}, {2, 28}});
  fill(s, kPaint, {{12, 20}, {17, 18}, {18, 22}});  // the curl lifted off
  fill(s, kSteel, {{14, 21}, {28, 21}, {26, 15}, {18, 15}});
  fill(s, kBrown, {{20, 15}, {24, 15}, {27, 3}, {24, 2}});
}

void draw_paper(Surface& s) {  // 153: the surface smoothed by sandpaper
  work_block(s, 22);
  fill(s, kSand, {{5, 8}, {27, 8}, {25, 20}, {3, 20}});
  for (int y = 10; y < 19; y += 3)
    for (int x = 7 + (y % 2) * 2; x < 25; x += 4) rect(s, kBrown, x, y, x + 1, y + 1);
  line(s, kDarkSteel, 1, {{1, 14}, {4, 14}});
  arrow_head(s, kDarkSteel, {1, 14}, 180, 3);
  line(s, kDarkSteel, 1, {{28, 14}, {31, 14}});
  arrow_head(s, kDarkSteel, {31, 14}, 0, 3);
}

struct BitmapDrawing {
  int32_t id;
  void (*draw)(Surface& s);
};
constexpr BitmapDrawing kBitmaps[] = {
    {228, draw_rotate}, {154, draw_measure}, {264, draw_watch_height}, {155, draw_weld},
    {150, draw_grinder}, {260, draw_light},  {149, draw_difference},   {270, draw_watch},
    {151, draw_paint},   {152, draw_peel},   {153, draw_paper},
};

// ---------------------------------------------------------------------------
// The cursors.

// A line drawn black on a white outline.
void outlined(Surface& s, const Points& p) {
  line(s, kWhite, 3, p);
  line(s, kBlack, 1, p);
}

// The crosshair of the picking cursors, its centre at (10, 10).
void crosshair(Surface& s) {
  outlined(s, {{10, 1}, {10, 8}});
  outlined(s, {{10, 13}, {10, 20}});
  outlined(s, {{1, 10}, {8, 10}});
  outlined(s, {{13, 10}, {20, 10}});
}

// The mode's bitmap at half size in the bottom-right corner, framed.
void badge(Surface& s, int32_t bitmap_id) {
  Surface full;
  if (!draw_mode_bitmap(bitmap_id, full)) return;
  const int32_t x0 = 16, y0 = 16;
  for (int32_t y = 0; y < 16; ++y)
    for (int32_t x = 0; x < 16; ++x) {
      // The average of each 2 x 2 block keeps thin lines visible.
      int r = 0, g = 0, b = 0;
      for (int k = 0; k < 4; ++k) {
        const uint32_t p = surface_pixel(full, 2 * x + (k & 1), 2 * y + (k >> 1));
        r += (p >> 16) & 0xFF;
        g += (p >> 8) & 0xFF;
        b += p & 0xFF;
      }
      s.pixels[static_cast<std::size_t>((y0 + y) * s.width + x0 + x)] = surface_rgb(r / 4, g / 4, b / 4);
    }
  frame_surface_rect(s, SurfacePen{kPenSolid, 1, kBlack}, SurfaceRect{x0 - 1, y0 - 1, 32, 32});
}

// The rotate arrows around the centre (15, 15).
void rotate_arrows(Surface& s, bool fast) {
  const Points arc = arc_points(15, 15, 10, 110, 390, 20);
  line(s, kWhite, 4, arc);
  line(s, kBlack, 2, arc);
  // The arrow head where the arc ends, pointing along it (clockwise).
  arrow_head(s, kWhite, {19, 3}, 150, 11);
  arrow_head(s, kBlack, {19, 4}, 150, 8);
  if (fast) {
    outlined(s, {{11, 15}, {19, 15}});
    outlined(s, {{15, 11}, {15, 19}});
  } else {
    rect(s, kWhite, 13, 13, 18, 18);  // the centre the view turns about
    rect(s, kBlack, 14, 14, 17, 17);
  }
}

void magnifier(Surface& s) {
  line(s, kWhite, 4, arc_points(12, 12, 8, 0, 360, 24));
  circle(s, kBlack, 2, 12, 12, 8);
  line(s, kWhite, 6, {{18, 18}, {29, 29}});
  line(s, kBlack, 4, {{18, 18}, {28, 28}});
  outlined(s, {{8, 12}, {16, 12}});
  outlined(s, {{12, 8}, {12, 16}});
}

void pan_arrows(Surface& s) {
  outlined(s, {{15, 3}, {15, 27}});
  outlined(s, {{3, 15}, {27, 15}});
  for (double a : {0.0, 90.0, 180.0, 270.0}) {
    const double r = a * kPi / 180.0;
    const SurfacePoint tip{static_cast<int32_t>(std::lround(15 + 14 * std::cos(r))),
                           static_cast<int32_t>(std::lround(15 - 14 * std::sin(r)))};
    arrow_head(s, kWhite, tip, a, 8);
    arrow_head(s, kBlack, {tip.x - static_cast<int32_t>(std::lround(std::cos(r))),
                           tip.y + static_cast<int32_t>(std::lround(std::sin(r)))}, a, 6);
  }
}

// The zoom box: a dotted frame; `corner` 0 none, else the dragged corner's
// direction (1 up-left, 2 down-right, 3 up-right, 4 down-left) by an arrow.
void zoom_box(Surface& s, int corner, int32_t& hot_x, int32_t& hot_y) {
  hot_x = hot_y = 15;
  if (corner == 0) {
    crosshair(s);
    frame_surface_rect(s, SurfacePen{kPenDotted, 1, kBlack}, SurfaceRect{16, 16, 30, 30});
    hot_x = hot_y = 10;
    return;
  }
  frame_surface_rect(s, SurfacePen{kPenSolid, 3, kWhite}, SurfaceRect{8, 8, 24, 24});
  frame_surface_rect(s, SurfacePen{kPenDotted, 1, kBlack}, SurfaceRect{9, 9, 23, 23});
  const SurfacePoint corners[] = {{2, 2}, {29, 29}, {29, 2}, {2, 29}};
  const double angles[] = {135.0, -45.0, 45.0, -135.0};
  const SurfacePoint tip = corners[corner - 1];
  outlined(s, {{15, 15}, tip});
  arrow_head(s, kBlack, tip, angles[corner - 1], 6);
  hot_x = tip.x;
  hot_y = tip.y;
}

// A picking cursor: the crosshair and the badge of its mode.
void pick_cursor(Surface& s, int32_t bitmap_id, int32_t& hot_x, int32_t& hot_y) {
  crosshair(s);
  badge(s, bitmap_id);
  hot_x = hot_y = 10;
}

}  // namespace

int draw_mode_bitmap(int32_t id, Surface& out) {
  for (const BitmapDrawing& b : kBitmaps) {
    if (b.id != id) continue;
    resize_surface(out, kModeBitmapSize, kModeBitmapSize, kWhite);
    b.draw(out);
    return 1;
  }
  return 0;
}

int draw_view_cursor(int32_t id, Surface& out, int32_t& hot_x, int32_t& hot_y) {
  bool known = false;
  for (int32_t v : kViewCursorIds) known = known || v == id;
  if (!known) return 0;
  resize_surface(out, kCursorImageSize, kCursorImageSize, kUiTransparent);
  hot_x = hot_y = 15;
  switch (id) {
    case 238: rotate_arrows(out, true); break;           // the view spinning
    case 247: rotate_arrows(out, false); break;          // rotate
    case 243: magnifier(out); hot_x = hot_y = 12; break; // zoom
    case 245: pan_arrows(out); break;                    // pan
    case 250: zoom_box(out, 0, hot_x, hot_y); break;
    case 251: zoom_box(out, 1, hot_x, hot_y); break;
    case 252: zoom_box(out, 2, hot_x, hot_y); break;
    case 253: zoom_box(out, 3, hot_x, hot_y); break;
    case 254: zoom_box(out, 4, hot_x, hot_y); break;
    case 248: pick_cursor(out, 154, hot_x, hot_y); break;  // measuring pick
    case 240: pick_cursor(out, 149, hot_x, hot_y); break;  // difference pick, watch
    case 265: pick_cursor(out, 264, hot_x, hot_y); break;  // watch, height condition on
    case 266: pick_cursor(out, 270, hot_x, hot_y); break;  // watch, height condition off
    case 249: pick_cursor(out, 155, hot_x, hot_y); break;  // weld
    case 241: pick_cursor(out, 150, hot_x, hot_y); break;  // grinder
    case 246: pick_cursor(out, 153, hot_x, hot_y); break;  // paper
    case 255: pick_cursor(out, 151, hot_x, hot_y); break;  // paint
    case 244: pick_cursor(out, 152, hot_x, hot_y); break;  // peel
    case 257: pick_cursor(out, 260, hot_x, hot_y); break;  // light
    case 258:                                              // the light spinning
      rotate_arrows(out, false);
      badge(out, 260);
      break;
    default: crosshair(out); hot_x = hot_y = 10; break;     // the spare ids
  }
  return 1;
}

void register_mode_images() {
  Surface image;
  for (const BitmapDrawing& b : kBitmaps)
    if (draw_mode_bitmap(b.id, image)) set_ui_bitmap(b.id, image);
  for (int32_t id : kViewCursorIds) {
    int32_t hx = 0, hy = 0;
    if (draw_view_cursor(id, image, hx, hy)) set_ui_cursor_image(view_cursor_shape(id), image, hx, hy);
  }
}
