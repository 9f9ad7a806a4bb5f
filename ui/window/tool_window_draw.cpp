// The tool window's drawing (see tool_window.h): the strip of slots, the
// panel's values and the window title, and the schematic side view of a
// tool from its cutter, length and holder records. Every silhouette is
// drawn from the right half's outline mirrored about the centre column, so
// it is symmetric to the pixel; numbers are formatted in the C locale.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "core/state.h"
#include "cutting/state.h"
#include "platform/text.h"
#include "ui/window/tool_names.h"
#include "ui/window/tool_window.h"

namespace {

constexpr uint32_t kBlack = surface_rgb(0, 0, 0);
constexpr uint32_t kWhite = surface_rgb(255, 255, 255);
constexpr uint32_t kGrey = surface_rgb(128, 128, 128);
constexpr uint32_t kRed = surface_rgb(255, 0, 0);
constexpr uint32_t kCyan = surface_rgb(0, 255, 255);
constexpr uint32_t kYellow = surface_rgb(255, 255, 0);
constexpr uint32_t kMagenta = surface_rgb(255, 0, 255);
constexpr uint32_t kPanelFace = surface_rgb(212, 208, 200);
// The line pitch the content rules count lines by (a taller font draws
// them further apart, but shows the same lines).
constexpr int32_t kLinePitch = 15;
// The pens of the tools, 0..7, as the view draws paths.
constexpr uint32_t kPenColors[8] = {kWhite, kRed, surface_rgb(0, 255, 0), surface_rgb(0, 0, 255),
                                    kYellow, kMagenta, kCyan, surface_rgb(255, 128, 0)};
constexpr double kPi = std::numbers::pi;

bool english() { return english_messages != 0; }

// Only '/' separates: "a/b/t.dat" gives "t.dat", a path without a slash comes back whole, and one
// ending in a slash gives an empty string.
std::string last_path_part(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The labels only the tool window shows, the same in both languages, and
// the four T-slot values'.
constexpr const char* kTopR = "TopR";
constexpr const char* kChipWidth = "Cp-w";
constexpr const char* kOvalA = "ARad";
constexpr const char* kOvalB = "BRad";
constexpr const char* kAngleA = "Aang";
constexpr const char* kAngleB = "Bang";
// The radius mill's inner height has no English label of the shared twelve.
const char* inner_height_label() { return english_messages != 0 ? "In-H" : "内高"; }
constexpr const char* kTSlotLabels[4] = {"TS-2", "TS-R", "TS-1", "TS-3"};

// The values index main_window.tool_labels, so their order has to match the order in which that
// table is filled.
enum SharedLabel : int {
  kDiameter = 0, kCornerR = 1, kEWidth = 2, kFHeight = 3, kBottomAngle = 4, kSideAngle = 5,
  kEffective = 6, kOverhang = 7, kNeck = 8, kTaperLength = 9, kShank = 10, kUpper = 11,
};
std::string label(int k) { return main_window.tool_labels[static_cast<std::size_t>(k)]; }

// The range is tested before the record is read, so any number may be passed. Code that goes on to
// index the cutter, length and holder tables with n relies on this test having passed.
bool valid_tool(int n) { return n >= 0 && n < tool_count() && tool_table.cutter[static_cast<std::size_t>(n)].defined; }

const ToolWindowTextMetrics& metrics() { return tool_window.layout.text; }

// A text centred on x, by its measured width.
void text_centred(Surface& s, int32_t cx, int32_t y, const std::string& text, uint32_t color, const SurfaceRect& box) {
  // The width is that of the display form, because draw_tool_window_text converts the text in the
  // same way before drawing. The unconverted text is handed on, so the conversion is not applied
  // twice.
  const int32_t w = measure_ui_text(to_display_utf8(text), metrics().text_height).width;
  draw_tool_window_text(s, cx - w / 2, y, text, color, box);
}

std::string pocket_number(int32_t n) { return format_c("%02d", n); }

// The number is placed from the slot's lower right corner by the measured number size. Pocket 7
// shows as "07"; a pocket above 99 prints all its digits.
void number_box(Surface& s, const SurfaceRect& slot, int32_t n) {
  const ToolWindowTextMetrics& m = metrics();
  draw_tool_window_text(s, slot.right - m.number_width, slot.bottom - m.number_height, pocket_number(n), kCyan, slot);
}

// The rows of a slot's captions from its top: the diameter, the holder's
// height, then "Ready" (or "TMP"); "Used" stands in the first.
int32_t caption_row(const SurfaceRect& slot, int row) { return slot.top + 1 + row * metrics().line_height; }

// The texts of a region about to be drawn again are forgotten.
void forget_texts_in(const SurfaceRect& box) {
  // A text is matched by its whole box, not by overlap. Whatever draws into a region must
  // therefore pass that region's own rectangle as the box, or the old entries stay in the list
  // when the region is painted again.
  std::erase_if(tool_window.texts, [&](const ToolWindowText& t) {
    return t.box.left == box.left && t.box.top == box.top && t.box.right == box.right && t.box.bottom == box.bottom;
  });
}

// The point list of the right half in pixels and its mirror, drawn.
struct Projection {
  // Turns millimetres into pixels: r counts outward from column cx, and z is subtracted because
  // pixel rows grow downward. With cx 50, tip_y 94 and scale 2, the point (10, 5) lands on pixel
  // (70, 84).
  int32_t cx = 0, tip_y = 0;
  double scale = 1;
  SurfacePoint right(double r, double z) const {
    return SurfacePoint{cx + static_cast<int32_t>(std::lround(r * scale)), tip_y - static_cast<int32_t>(std::lround(z * scale))};
  }
};

void draw_polyline_right(Surface& s, const SurfacePen& pen, const Projection& p, const OutlinePoints& points) {
  std::vector<SurfacePoint> px;
  px.reserve(points.size());
  for (const auto& [r, z] : points) px.push_back(p.right(r, z));
  draw_polyline(s, pen, px.data(), static_cast<int32_t>(px.size()));
}

void draw_polyline_left(Surface& s, const SurfacePen& pen, const Projection& p, const OutlinePoints& points) {
  std::vector<SurfacePoint> px;
  px.reserve(points.size());
  for (const auto& [r, z] : points) {
    const SurfacePoint q = p.right(r, z);
    // The rounded pixel is reflected, not the millimetre value: with cx 50, column 70 becomes
    // column 30.
    px.push_back(SurfacePoint{2 * p.cx - q.x, q.y});
  }
  draw_polyline(s, pen, px.data(), static_cast<int32_t>(px.size()));
}

// Only a point exactly equal to the one before it is dropped, so segments that share an end point
// join without a repeat. Points that differ by a rounding error are both kept.
void append(OutlinePoints& to, const OutlinePoints& from) {
  for (const auto& point : from)
    if (to.empty() || to.back() != point) to.push_back(point);
}
void append(OutlinePoints& to, double r, double z) { append(to, OutlinePoints{{r, z}}); }

// NaN and infinity become 0, which the code below mostly treats as "no value", so a bad record
// cannot spread into the scale or the pixel positions.
double finite_or_zero(float v) { return std::isfinite(v) ? static_cast<double>(v) : 0.0; }

// The holder's steps of tool n: (radius, bottom, top) from `base` up.
struct HolderStep {
  double radius, bottom, top;
};
// Steps are stacked upward from base, and one without a positive diameter and height is skipped
// without raising the next. From base 50, the diameter and height pairs (40, 20), (0, 10), (60,
// 30) give (20, 50, 70) and (30, 70, 100). The last entry's top is thus the top of the whole
// holder, which draw_tool_silhouette uses as the drawing's height.
std::vector<HolderStep> holder_steps(int n, double base) {
  std::vector<HolderStep> steps;
  const ArborRecord& a = tool_table.arbor[static_cast<std::size_t>(n)];
  if (!a.defined) return steps;
  double z = base;
  const int count = std::clamp(a.steps, 0, kMaxArborSteps);
  for (int k = 0; k < count; ++k) {
    const double d = finite_or_zero(a.diameter[static_cast<std::size_t>(k)]);
    const double h = finite_or_zero(a.height[static_cast<std::size_t>(k)]);
    if (d <= 0 || h <= 0) continue;
    steps.push_back({d / 2, z, z + h});
    z += h;
  }
  return steps;
}

// The cutter's outline of the right half, from the tip up to its blade's top.
OutlinePoints cutter_outline(const CutterRecord& c, double blade) {
  const double d = finite_or_zero(c.diameter), r = finite_or_zero(c.corner_radius);
  const double half = d / 2;
  OutlinePoints o;
  switch (c.kind) {
    case kCutterBall: append(o, make_ball_outline_points(0, half, kPi / 2)); break;
    case kCutterBull: {
      // The corner cannot exceed the half diameter; at that limit the shape becomes a full ball.
      // Diameter 10 with corner 2 runs flat to (3, 0), then along the arc to (5, 2).
      const double rc = std::clamp(r, 0.0, half);
      append(o, 0, 0);
      append(o, make_ball_outline_points(half - rc, rc, kPi / 2));
      break;
    }
    case kCutterTaperBall: {
      const double rc = std::max(r, 0.0);
      // The arc stops short of the quarter circle by the side angle. There its tangent leans out
      // from the axis by just that angle, which is the direction of a tapered flank.
      const double side = finite_or_zero(c.side_angle) * kPi / 180;
      append(o, make_ball_outline_points(0, rc, kPi / 2 - side));
      break;
    }
    case kCutterOval: {
      // The tiny lower limit keeps the division by rc below defined. The start angle is where the
      // arc meets the axis: with e 3 and rc 5 it is asin(-0.6), and 3 + 5 * -0.6 is 0.
      const double rc = std::max(r, 1e-9), e = finite_or_zero(c.e_width), f = finite_or_zero(c.f_height);
      append(o, 0, 0);
      append(o, make_outline_points(e, f, rc, clamped_asin(-e / rc), kPi / 2, 10));
      break;
    }
    case kCutterRadiusMill: {
      // At most a quarter of the diameter, so that half - 2 * rc below cannot fall left of the
      // axis. Diameter 20 with corner 8 is held to 5.
      const double rc = std::clamp(r, 0.0, half / 2);
      append(o, 0, 0);
      append(o, half - 2 * rc, 0);
      append(o, make_outline_points(half - rc, rc, rc, -kPi / 2, 0, 10));
      break;
    }
    case kCutterKegaki: append(o, 0, 0); append(o, half, std::min(half, blade)); break;
    case kCutterTSlot: {
      const double thick = std::clamp(finite_or_zero(c.t_slot_2) > 0 ? finite_or_zero(c.t_slot_2) : d / 5, 0.0, blade);
      const double neck = std::clamp(finite_or_zero(c.upper_diameter) > 0 ? finite_or_zero(c.upper_diameter) / 2 : half / 2, 0.0, half);
      append(o, 0, 0);
      append(o, half, 0);
      append(o, half, thick);
      append(o, neck, thick);
      append(o, neck, blade);
      // Returns early because this outline already ends at the blade's top. The shared flank below
      // would add a further point, at the full half diameter when no upper diameter is set.
      return o;
    }
    default: {
      // A drill or general cutter: the bottom cone, then a corner arc of a
      // positive corner value or a reverse arc of a negative one.
      const double a1 = std::clamp(finite_or_zero(c.bottom_angle), 0.0, 89.0) * kPi / 180;
      append(o, 0, 0);
      if (r > 0 && r < half) {
        // The height of the bottom cone where the corner begins. The angle was held to 89 degrees
        // because its tangent grows without limit towards 90. With angle 0, diameter 10 and corner
        // 1, the flat ends at (4, 0) and the arc at (5, 1).
        const double rise = (half - r) * std::tan(a1);
        append(o, half - r, rise);
        append(o, make_tool_corner_arc_points(half - r, rise + r, r, a1, kPi / 2));
      } else if (r < 0 && -r < half) {
        // A negative corner cuts a hollow into the edge. For diameter 10, corner -2 and no bottom
        // angle, the arc is centred on (5, 0) and runs from (3, 0) to (5, 2).
        const double rr = -r;
        append(o, half - rr, (half - rr) * std::tan(a1));
        append(o, make_tool_reverse_arc_points(half, (half - rr) * std::tan(a1), rr, kPi, kPi / 2));
      } else {
        // Also taken when the corner, of either sign, is as large as the half diameter or larger.
        // Diameter 10 with a bottom angle of 30 degrees puts the edge at (5, 2.89).
        append(o, half, half * std::tan(a1));
      }
      break;
    }
  }
  // The flank rises to the upper diameter at the blade's top, if it has one.
  const double top = finite_or_zero(c.upper_diameter) > 0 ? finite_or_zero(c.upper_diameter) / 2 : half;
  // The flank must not run back down: a bottom cone of 60 degrees on diameter 10 already reaches
  // 8.66, so with a blade of 5 the flank ends at 8.66.
  append(o, top, std::max(blade, o.empty() ? 0.0 : o.back().second));
  // The schematic never stands out past the cutter's own diameters.
  const double widest = std::max(half, finite_or_zero(c.upper_diameter) / 2);
  for (auto& point : o) point.first = std::clamp(point.first, 0.0, widest);
  return o;
}

void draw_contact_cross(Surface& s, int32_t x, int32_t y) {
  const SurfacePen red{kPenSolid, 1, kRed};
  const SurfacePoint h[2] = {{x - 2, y}, {x + 2, y}};
  const SurfacePoint v[2] = {{x, y - 2}, {x, y + 2}};
  draw_polyline(s, red, h, 2);
  draw_polyline(s, red, v, 2);
}

// Five rows with one pixel on each diagonal make an X five pixels wide; both diagonals meet in the
// middle row.
void draw_shift_mark(Surface& s, int32_t x, int32_t y, uint32_t color) {
  for (int32_t k = -2; k <= 2; ++k) {
    const SurfaceRect a{x + k, y + k, x + k + 1, y + k + 1}, b{x - k, y + k, x - k + 1, y + k + 1};
    fill_surface_rect(s, a, color);
    fill_surface_rect(s, b, color);
  }
}

}  // namespace

// A value that is not finite gives 0. The clamp keeps a ratio just outside the range, or far
// outside it for an oval whose centre offset exceeds its radius, from turning the outline into
// NaN.
double clamped_asin(double value) {
  if (!std::isfinite(value)) return 0.0;
  return std::asin(std::clamp(value, -1.0, 1.0));
}

// Angles count from straight down towards the outside: 0 is the lowest point of the circle and
// pi/2 its outermost. There are steps + 1 points, both ends included. A radius of 0 gives the same
// point each time, so a single one remains and the corner is sharp.
OutlinePoints make_outline_points(double centre_x, double centre_z, double radius, double from, double to, int steps) {
  OutlinePoints o;
  steps = std::max(steps, 1);
  for (int k = 0; k <= steps; ++k) {
    const double t = from + (to - from) * k / steps;
    append(o, centre_x + radius * std::sin(t), centre_z - radius * std::cos(t));
  }
  return o;
}

// The arc's centre lies one radius above the tip, so its lowest point touches z = 0. Centre 0,
// radius 5 and end angle pi/2 run from (0, 0) to (5, 5).
OutlinePoints make_ball_outline_points(double centre_radius, double corner_radius, double end_angle) {
  return make_outline_points(centre_radius, corner_radius, corner_radius, 0, end_angle, 10);
}

OutlinePoints make_tool_corner_arc_points(double centre_x, double centre_z, double radius, double from, double to) {
  return make_outline_points(centre_x, centre_z, radius, from, to, 10);
}

OutlinePoints make_tool_reverse_arc_points(double centre_x, double centre_z, double radius, double from, double to) {
  // The arc bows inward: its centre lies outside the tool.
  OutlinePoints o;
  // Here angles count from the outward x axis, unlike make_outline_points, so the same numbers
  // mean other directions in the two: pi is the point nearest the axis and pi/2 the top.
  for (int k = 0; k <= 10; ++k) {
    const double t = from + (to - from) * k / 10;
    append(o, centre_x + radius * std::cos(t), centre_z + radius * std::sin(t));
  }
  return o;
}

void note_tool_window_text(const SurfaceRect& rect, const std::string& text, uint32_t color) {
  if (tool_window.log_enabled) tool_window.log.push_back(PanelDraw{rect, text, kPanelPlainText, color});
}

int32_t draw_tool_window_text(Surface& s, int32_t x, int32_t y, const std::string& text, uint32_t color,
                              const SurfaceRect& box) {
  const std::string shown = to_display_utf8(text);
  const int32_t height = metrics().text_height;
  draw_surface_text(s, x, y, shown, color, height);
  const int32_t width = measure_ui_text(shown, height).width;
  // The log gets the text as passed in, while the list of texts below keeps the converted form
  // that was drawn. The logged rectangle is at least one pixel wide, even for an empty text.
  note_tool_window_text(SurfaceRect{x, y, x + std::max(width, 1), y + metrics().line_height}, text, color);
  tool_window.texts.push_back(ToolWindowText{x, y, height, box, shown});
  return width;
}

// A new label in tool_description_lines belongs here as well; otherwise the layout is sized
// without it and its line may not fit.
std::vector<std::string> tool_window_value_labels() {
  std::vector<std::string> labels(main_window.tool_labels.begin(), main_window.tool_labels.end());
  for (const char* l : {kTopR, kChipWidth, kOvalA, kOvalB, kAngleA, kAngleB, inner_height_label()}) labels.emplace_back(l);
  for (const char* l : kTSlotLabels) labels.emplace_back(l);
  return labels;
}

// The words of both languages are listed whatever the setting, so the slot size does not depend on
// the language.
std::vector<std::string> tool_window_slot_captions() {
  // The widest diameter or height "%5.2f" shows in a slot, and the marks.
  return {"888.88", "Used", "使用中", "Ready", "待機中", "TMP"};
}

void draw_tool_arrow_field(Surface& s, const SurfaceRect& rect, const std::string& text, bool pressed) {
  forget_texts_in(rect);
  fill_surface_rect(s, rect, kPanelFace);
  // Swapping the two edge colours is what makes the field look pressed. The right and bottom edges
  // are exclusive, hence the - 1 in the corner points.
  const SurfacePen light{kPenSolid, 1, pressed ? kGrey : kWhite}, dark{kPenSolid, 1, pressed ? kWhite : kGrey};
  const SurfacePoint tl[3] = {{rect.left, rect.bottom - 1}, {rect.left, rect.top}, {rect.right - 1, rect.top}};
  const SurfacePoint br[3] = {{rect.right - 1, rect.top}, {rect.right - 1, rect.bottom - 1}, {rect.left, rect.bottom - 1}};
  draw_polyline(s, light, tl, 3);
  draw_polyline(s, dark, br, 3);
  std::string shown = text;
  std::erase(shown, '\t');
  text_centred(s, (rect.left + rect.right) / 2, (rect.top + rect.bottom - metrics().line_height) / 2, shown, kBlack,
               rect);
  // A second log entry beside that of the centred text: it keeps the tabs and carries the pressed
  // state, 1 or 0, in the colour field.
  note_tool_window_text(rect, text, pressed ? 1 : 0);
}

int draw_tool_silhouette(Surface& s, const SurfaceRect& rect, int n, int show_number, int captions) {
  const SurfaceRect saved = s.clip;
  const int32_t cx = (rect.left + rect.right) / 2;
  int drawn = 0;
  if (valid_tool(n)) {
    const auto k = static_cast<std::size_t>(n);
    const CutterRecord& c = tool_table.cutter[k];
    const ToolLenRecord& len = tool_table.length[k];
    const double d = finite_or_zero(c.diameter);
    // The blade is at least half a diameter high, so the round end of a ball cutter fits below its
    // top: diameter 10 with an effective length of 3 is drawn with 5.
    const double blade = std::max(finite_or_zero(c.effective_length), d > 0 ? d / 2 : 0.0);
    // The length record's level tells how much of it is filled: the overhang counts from kLength1
    // and the shank from kLength2. An overhang shorter than the blade is raised to it, so the
    // holder never starts below the blade's top.
    const double overhang = len.level >= kLength1 ? std::max(finite_or_zero(len.overhang), blade) : blade;
    const std::vector<HolderStep> holder = holder_steps(n, overhang);
    const double height = holder.empty() ? overhang : holder.back().top;
    double widest = std::max(d, finite_or_zero(c.upper_diameter));
    if (len.level >= kLength2) widest = std::max(widest, finite_or_zero(len.shank_diameter));
    for (const HolderStep& h : holder) widest = std::max(widest, 2 * h.radius);
    if (std::isfinite(c.diameter) && d > 0 && height > 0 && std::isfinite(height) && widest > 0) {
      Projection p;
      p.cx = cx;
      p.tip_y = rect.bottom - 6;
      // The tighter direction decides, with 10 pixels kept free in each. In a slot 60 wide and 90
      // high, a tool 100 tall and 40 wide gets min(80 / 100, 50 / 40) = 0.8. The tip stands 6
      // pixels above the bottom, which leaves 4 at the top. A rectangle of 10 pixels or less gives
      // no positive scale, and nothing is drawn.
      p.scale = std::min((rect.bottom - rect.top - 10) / height, (rect.right - rect.left - 10) / widest);
      if (p.scale > 0 && std::isfinite(p.scale)) {
        set_surface_clip(s, rect);
        // The holder is filled first so that the white outline stays visible over it.
        for (const HolderStep& h : holder) {
          const SurfacePoint a = p.right(h.radius, h.top), b = p.right(h.radius, h.bottom);
          fill_surface_rect(s, SurfaceRect{2 * cx - a.x, a.y, a.x + 1, b.y + 1}, kGrey);
        }
        const SurfacePen white{kPenSolid, 1, kWhite};
        OutlinePoints o = cutter_outline(c, blade);
        // The shank above the blade, up to the holder.
        const double shank = len.level >= kLength2 && len.shank_diameter > 0 ? finite_or_zero(len.shank_diameter) / 2
                                                                             : o.back().first;
        // A level step to the shank's radius, then straight up to the holder. Diameter 10, shank
        // 12, blade 20 and overhang 50 add (6, 20) and (6, 50) after (5, 20).
        append(o, shank, o.back().second);
        append(o, shank, overhang);
        draw_polyline_right(s, white, p, o);
        draw_polyline_left(s, white, p, o);
        const double shift = finite_or_zero(tool_table.shift[k]);
        if (shift != 0) {
          // Held within the drawn height, so a shift outside it still shows, at the tip or at the
          // top. The pen number is clamped too, as it indexes the eight colours.
          const SurfacePoint m = p.right(0, std::clamp(shift, 0.0, height));
          draw_shift_mark(s, cx, m.y, kPenColors[std::clamp(tool_table.pen[k], 0, 7)]);
        }
        // The marks appear only on the tool the contact record names. A nearest radius at
        // kNoNearestContact means that no contact point was recorded, and projecting it would give
        // a meaningless pixel.
        if (tool_window.interference && contact_record.tool_number == n &&
            contact_record.nearest_radius < kNoNearestContact) {
          const SurfacePoint a = p.right(contact_record.nearest_radius, contact_record.nearest_height);
          const SurfacePoint b = p.right(contact_record.farthest_radius, contact_record.farthest_height);
          draw_contact_cross(s, a.x, a.y);
          draw_contact_cross(s, b.x, b.y);
        }
        // The captions are drawn under the caller's clip again; the tool's rectangle limits the
        // drawing alone.
        s.clip = saved;
        const double top_diameter = c.kind == kCutterTaperBall ? finite_or_zero(c.upper_diameter) : d;
        if (captions) {
          text_centred(s, cx, caption_row(rect, 0), format_c("%5.2f", top_diameter), kYellow, rect);
          // The holder's top height under the diameter: above the slot lies
          // the next row or the window's edge.
          if (!holder.empty()) text_centred(s, cx, caption_row(rect, 1), format_c("%5.2f", height), kMagenta, rect);
        }
        drawn = 1;
      }
    }
  }
  s.clip = saved;
  if (show_number) number_box(s, rect, n);
  return drawn;
}

std::vector<ToolParamLine> tool_description_lines(int n) {
  std::vector<ToolParamLine> out;
  if (!valid_tool(n)) return out;
  const auto k = static_cast<std::size_t>(n);
  const CutterRecord& c = tool_table.cutter[k];
  const ToolLenRecord& len = tool_table.length[k];
  auto add = [&](const std::string& l, float v) { out.push_back({l, finite_or_zero(v)}); };
  if (c.kind != kCutterTaperBall) add(label(kDiameter), c.diameter);
  switch (c.kind) {
    case kCutterBall:
    case kCutterFlat:
    case kCutterKegaki: break;
    case kCutterBull: add(label(kCornerR), c.corner_radius); break;
    case kCutterTaperBall:
      add(kTopR, c.corner_radius);
      add(label(kSideAngle), c.side_angle);
      if (c.upper_diameter != 0) add(label(kUpper), c.upper_diameter);
      break;
    case kCutterVertical: add(kChipWidth, c.chip_width); break;
    case kCutterOval:
      add(kOvalA, c.f_height);
      add(kOvalB, c.e_width);
      if (c.e_width > c.diameter / 2) add(label(kCornerR), c.corner_radius);
      break;
    case kCutterRadiusMill: add(label(kCornerR), c.corner_radius); break;
    case kCutterTSlot:
      if (c.upper_diameter != 0 && c.upper_diameter != c.diameter) add(label(kUpper), c.upper_diameter);
      add(kTSlotLabels[0], c.t_slot_2);
      add(kTSlotLabels[1], c.corner_radius);
      add(kTSlotLabels[2], c.t_slot_1);
      // TS-3 is stored in the field named reserved, so that field is in use for T-slot cutters.
      add(kTSlotLabels[3], c.reserved);
      break;
    default:
      if (c.corner_radius != 0) add(label(kCornerR), c.corner_radius);
      if (c.corner_radius < 0 && c.f_height > 0) add(label(kFHeight), c.f_height);
      if (c.bottom_angle > 0) add(label(kBottomAngle), c.bottom_angle);
      if (c.side_angle > 0) add(label(kSideAngle), c.side_angle);
      if (c.upper_diameter != 0) add(label(kUpper), c.upper_diameter);
      break;
  }
  if (c.kind == kCutterRadiusMill) add(inner_height_label(), c.f_height);
  else if (c.kind != kCutterTSlot) add(label(kEffective), c.effective_length);
  // The top of the next line, taken once: the lines added below do not change it. Each limit
  // leaves room for the lines that follow, so the column ends at seven. With four lines y is 65:
  // at level kLength3 the neck, taper length and overhang still go in, while the shank (limit 50)
  // and the A angle (limit 35) are left out.
  const int32_t y = 5 + kLinePitch * static_cast<int32_t>(out.size());
  if (len.level == kLength2 || len.level == kLength3) {
    if (y <= 80) add(label(kNeck), len.neck_length);
    if (y <= 65) add(label(kTaperLength), len.taper_length);
    if (len.level == kLength3 && y <= 35) add(kAngleA, len.a_angle);
    if (len.level == kLength3 && y <= 20) add(kAngleB, len.b_angle);
    if (y <= 50) add(label(kShank), len.shank_diameter);
  }
  if (len.level >= kLength1 && len.level <= kLength3 && y <= 95) add(label(kOverhang), len.overhang);
  return out;
}

std::vector<ToolParamLine> tool_holder_lines(int n) {
  std::vector<ToolParamLine> out;
  if (!valid_tool(n)) return out;
  const ArborRecord& a = tool_table.arbor[static_cast<std::size_t>(n)];
  if (!a.defined || a.steps < 1) return out;
  out.push_back({"D1", finite_or_zero(a.diameter[0])});
  out.push_back({"H1", finite_or_zero(a.height[0])});
  // The first step is listed whatever its values, later ones only with a positive diameter. Each
  // keeps its own number, so a holder with an empty second step shows D1, H1, D3, H3. Four steps
  // give the eight lines of kToolPanelLines.
  for (int k = 1; k < std::min(a.steps, 4); ++k) {
    if (!(a.diameter[static_cast<std::size_t>(k)] > 0)) continue;
    out.push_back({format_c("D%d", k + 1), finite_or_zero(a.diameter[static_cast<std::size_t>(k)])});
    out.push_back({format_c("H%d", k + 1), finite_or_zero(a.height[static_cast<std::size_t>(k)])});
  }
  return out;
}

std::string tool_window_title(int n) {
  // An empty record to take the name from when n is outside the table, so the title can be built
  // for any number.
  static const CutterRecord kNone{};
  const bool has = n >= 0 && n < tool_count();
  const CutterRecord& c = has ? tool_table.cutter[static_cast<std::size_t>(n)] : kNone;
  const bool arbor = has && tool_table.arbor[static_cast<std::size_t>(n)].defined;
  std::string title = to_display_utf8(get_tool_display_name(c));
  title += arbor ? (english() ? "(Arbor Exists)" : "(保持具定義有り)") : (english() ? "(None Arbor)" : "(保持具定義無し)");
  // Tool 0, the temporary tool, is titled without the table's file name.
  if (n != 0) title += " in " + to_display_utf8(last_path_part(table_file_state.tool_table.path));
  title += format_c(english() ? " Move Pitch=%2.2f" : " 移動ピッチ=%2.2f", ini_settings.move_pitch);
  if (plugin_table.singles[kPluginNcComment].handle != nullptr) title += " *";
  return title;
}

void draw_tool_param_line(Surface& s, const std::string& label, SurfaceRect& line, double value) {
  const SurfaceRect at = line;
  line.top += metrics().line_pitch;
  line.bottom += metrics().line_pitch;
  // The box is the whole panel, not the line, so that forget_texts_in finds this text when the
  // panel is repainted. A value of 12.5 is written as "= 12.50".
  draw_tool_window_text(s, at.left, at.top, label + format_c("=%6.2f", value), kWhite, tool_window.layout.panel);
}

void draw_tool_description(Surface& s, const SurfaceRect& panel, int n) {
  const ToolWindowTextMetrics& m = metrics();
  const int32_t left = panel.left + 5, top = panel.top + 5;
  SurfaceRect line{left, top, panel.right - 5, top + m.line_height};
  for (const ToolParamLine& l : tool_description_lines(n)) draw_tool_param_line(s, l.label, line, l.value);
  // The holder's column, far enough right that no value line reaches it.
  line = SurfaceRect{left + m.holder_column, top, panel.right - 5, top + m.line_height};
  for (const ToolParamLine& l : tool_holder_lines(n)) draw_tool_param_line(s, l.label, line, l.value);
  // The title is set along with the values, so each repaint of the panel also brings the title up
  // to date.
  set_child_window_title(tool_window.window, tool_window_title(n));
}

void paint_tool_window(int kind) {
  ToolWindowState& tw = tool_window;
  Surface* s = child_window_surface(tw.window);
  // While the strip is scrolling a full repaint is dropped, but kinds 1 and 2 still draw. Leaving
  // here keeps redraw_kind as it was.
  if (s == nullptr || (tw.scroll_state != 0 && kind == 3)) return;
  // The log therefore holds the texts of the latest paint only.
  tw.log.clear();
  const int current = tool_table.current_tool;
  if (kind == 3) {
    tw.texts.clear();
    fill_surface_rect(*s, SurfaceRect{0, 0, s->width, s->height}, kPanelFace);
  }
  if (kind == 1 || kind == 3) {
    forget_texts_in(tw.layout.panel);
    fill_surface_rect(*s, tw.layout.panel, kBlack);
    // The panel's lines give the diameter: the drawing carries no captions over them.
    draw_tool_silhouette(*s, tw.layout.panel, current, 0, 0);
    draw_tool_description(*s, tw.layout.panel, current);
  }
  // With tool 0 current no pocket is in use: every slot is plain grey, the centre one says "TMP",
  // and ready_pocket keeps its earlier value because the loop continues before setting it.
  const bool temporary = current == 0;
  for (int32_t slot = 0; slot < kToolSlots; ++slot) {
    const SurfaceRect& r = tw.layout.slot_rects[static_cast<std::size_t>(slot)];
    const int32_t pocket = pocket_of_slot(slot, tw.selected_pocket, tw.magazine_size);
    forget_texts_in(r);
    if (temporary) {
      fill_surface_rect(*s, r, kGrey);
      if (slot == kToolCentreSlot) text_centred(*s, (r.left + r.right) / 2, caption_row(r, 2), "TMP", kRed, r);
      continue;
    }
    fill_surface_rect(*s, r, kBlack);
    if (!valid_tool(pocket)) {
      number_box(*s, r, pocket);
    } else if (pocket == current) {
      fill_surface_rect(*s, r, kGrey);
      number_box(*s, r, pocket);
      text_centred(*s, (r.left + r.right) / 2, caption_row(r, 0), english() ? "Used" : "使用中", kRed, r);
    } else {
      draw_tool_silhouette(*s, r, pocket, 1);
    }
    if (slot == kToolCentreSlot) {
      if (pocket != current)
        text_centred(*s, (r.left + r.right) / 2, caption_row(r, 2), english() ? "Ready" : "待機中", kRed, r);
      // Set even when the centre pocket is undefined or already the current tool.
      tw.ready_pocket = pocket;
    }
  }
  // Two wedges above and below the centre slot mark the ready position.
  const SurfaceRect& c = tw.layout.slot_rects[kToolCentreSlot];
  const int32_t mx = (c.left + c.right) / 2;
  // Each row is two pixels narrower than the one before, from 8 down to 2, and one pixel nearer
  // the slot, so both wedges point at it and stop a pixel short of its edge.
  for (int32_t k = 0; k < 4; ++k) {
    fill_surface_rect(*s, SurfaceRect{mx - 4 + k, c.top - 5 + k, mx + 4 - k, c.top - 4 + k}, kBlack);
    fill_surface_rect(*s, SurfaceRect{mx - 4 + k, c.bottom + 4 - k, mx + 4 - k, c.bottom + 5 - k}, kBlack);
  }
  // Partial repaints leave the arrow fields alone, so a pressed arrow keeps its look while the
  // strip moves.
  if (kind == 3) {
    draw_tool_arrow_field(*s, tw.layout.arrow_back, "\t<<\t", false);
    draw_tool_arrow_field(*s, tw.layout.arrow_forward, "\t>>\t", false);
  }
  // Any repaint clears the pending request, and the whole surface is flushed whatever the kind.
  tw.redraw_kind = 0;
  flush_child_window(tw.window, SurfaceRect{0, 0, s->width, s->height});
}
