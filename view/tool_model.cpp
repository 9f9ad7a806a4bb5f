// The drawn tool (see tool_model.h): the ring profile from the tip up, its
// projection, the wire drawing with its pens and the animation step.
//
// The profile is appended level by level; a level beyond kToolModelLevels
// is dropped rather than written past the arrays (no tool kind of the tool
// table needs that many).
#include "platform/ui.h"
#include "view/tool_model.h"

#include <algorithm>
#include <cmath>

#include "core/ini_settings.h"
#include "core/state.h"
#include "cutting/state.h"
#include "nc/state.h"
#include "view/held_drawing.h"
#include "view/projection.h"

namespace {

bool batch_mode() { return command_line_options.batch != 0; }

// Rounding can push a difference of squares slightly below 0 at the end of an arc; that counts as
// 0, and so does NaN, because the comparison fails.
double safe_sqrt(double v) { return v > 0 ? std::sqrt(v) : 0.0; }

// n(x) = trunc(x / pitch) limited to lo..hi. Without a pitch (no work yet)
// or for a span beyond any count the finest division stands.
int32_t level_count_for(double span, double pitch, int32_t lo, int32_t hi) {
  // With limits 5 and 10 and a pitch of 2, a span of 12 gives 6 divisions, a span of 3 is raised
  // to 5 and a span of 50 is cut to 10. The upper limit is tested before the cast, so the value
  // converted fits an int32.
  if (!(pitch > 0)) return hi;
  const double q = std::trunc(span / pitch);
  if (!(q >= lo)) return lo;  // also NaN
  if (q >= hi) return hi;
  return static_cast<int32_t>(q);
}

// Appends levels to the model, from the tip up.
struct ProfileBuilder {
  ToolDisplayModel& m;
  void add(double r, double z) {
    // The count is the write index, so levels keep the order of the calls. Equal radii or heights
    // are kept: two levels of one radius make a wall, two of one height a flat.
    if (m.level_count >= kToolModelLevels) return;
    const std::size_t i = static_cast<std::size_t>(m.level_count++);
    m.radius[i] = r;
    m.height[i] = z;
  }
  double last_radius() const { return m.level_count > 0 ? m.radius[static_cast<std::size_t>(m.level_count - 1)] : 0; }
  double last_height() const { return m.level_count > 0 ? m.height[static_cast<std::size_t>(m.level_count - 1)] : 0; }
};

// The radius mill: the oval ring, then the corner candidates.
void add_radius_mill_levels(ProfileBuilder& p, const CurrentTool& t) {
  const double b = t.cutter.e_width;    // oval B: the ring radius
  const double a = t.cutter.f_height;   // oval A: its height
  const double rc = t.cutter.corner_radius;
  const double zc = t.corner_centre_z;
  // Level 0 was added at height 0 as the tip centre. Here it is lifted to the oval's height, so
  // the middle of the cutter is drawn as a recess with a flat roof out to radius b.
  p.m.height[0] = a;
  p.add(b, a);
  // When the oval is higher than the corner radius, a second level at the same radius makes the
  // recess wall. This is the case that oval_over_corner records for the pens.
  if (rc < a) p.add(b, rc);
  // ((R - 0.2 i R) / R) is 1 - 0.2 i: written so, a corner R of 0 divides
  // nothing (all candidates then fall on D / 2 and one stands for them).
  const int32_t candidates = rc > 0 ? 11 : 1;
  // The radii run from D / 2 - 2 R to D / 2 in steps of 0.2 R, and the height dips to 0 halfway.
  // With D = 50, R = 5 and zc = 5, i = 2 gives r = 17, f = 0.6 and z = 5 * (1 - 0.8) = 1, and i =
  // 5 gives r = 20 and z = 0.
  for (int32_t i = 0; i < candidates; ++i) {
    const double r = t.cutter.diameter / 2.0 - 2 * rc + i * 0.2 * rc;
    // Candidates inside the ring radius would fold the profile back toward the axis, so they are
    // passed over.
    if (r <= b) continue;
    const double f = 1.0 - 0.2 * i;
    const double z = (i == 0 || i == 10) ? zc : zc * (1 - safe_sqrt(1 - f * f));
    p.add(r, z);
  }
}

// Bottom, tip flat and corner arc of the other kinds but the oval.
void add_bottom_and_corner_levels(ProfileBuilder& p, const CurrentTool& t, double pitch) {
  const double rcx = t.bottom_end_radius;
  const double r0 = t.tip_flat_radius;
  const double s1 = t.bottom_slope;
  // A bottom rises by the slope from the edge of the tip flat: r0 = 2, rcx = 5 and a slope of 0.5
  // give the levels (2, 0) and (5, 1.5). Without a flat the slope starts at the axis, and with rcx
  // at 0 the corner follows level 0 directly.
  if (rcx > 0) {
    if (r0 > 0) {
      p.add(r0, 0);
      p.add(rcx, (rcx - r0) * s1);
    } else {
      p.add(rcx, s1 * rcx);
    }
  }
  const double rf = t.flank_start_radius;
  // A corner is drawn only where there is room between the end of the bottom and the start of the
  // flank.
  if (!(rcx < rf)) return;
  const double signed_corner = t.cutter.corner_radius;
  const double rc = t.corner_radius;
  const double rt = t.corner_centre_radius;
  const double zc = t.corner_centre_z;
  const int32_t m = level_count_for(rf - rcx, pitch, 5, 10);
  // The bottom's last level already stands at rcx, so the count starts at 1. A negative corner
  // starts at 0 to add a second level at rcx with the height of the reversed arc.
  for (int32_t i = signed_corner < 0 ? 0 : 1; i <= m; ++i) {
    // The last division takes rf itself, so the flank joins without a rounding gap.
    const double r = i == m ? rf : rcx + i * (rf - rcx) / m;
    double z;
    if (rt == 0 || signed_corner > 0) {
      const double u = r - rt;
      // This is the lower quarter of a circle around (rt, zc). With rc = rt = zc = 5, r = 8 gives
      // u = 3 and z = 5 - 4 = 1; from u = rc outward the height stays at zc.
      z = u < rc ? zc - safe_sqrt(rc * rc - u * u) : zc;
    } else {
      // A reversed corner: the arc bulges the other way.
      const double v = rc - r + rt;
      // With the same numbers, r = 7 gives v = 3 and z = 5 - 5 + 4 = 4: the height climbs steeply
      // at first and flattens toward the flank.
      z = v >= rc ? zc - rc : zc - rc + safe_sqrt(rc * rc - v * v);
    }
    p.add(r, z);
  }
}

// The oval's ellipse, then its corner arc when the ellipse is wider than
// the cutter.
void add_oval_levels(ProfileBuilder& p, const CurrentTool& t, double pitch) {
  const double rcx = t.bottom_end_radius;
  const double a = t.oval_height;
  const double b = t.oval_radius;
  const int32_t m = level_count_for(rcx, pitch, 4, 6);
  for (int32_t i = 1; i <= m; ++i) {
    const double r = i == m ? rcx : i * rcx / m;
    // r >= b also covers an ellipse of no width: nothing divides by b = 0.
    const double z = (r >= b || !(b > 0)) ? a : (1 - safe_sqrt(1 - r * r / (b * b))) * a;
    p.add(r, z);
  }
  const double half = t.cutter.diameter / 2.0;
  if (!(half < t.cutter.e_width)) return;
  const int32_t m2 = level_count_for(half - rcx, pitch, 2, 4);
  const double rc = t.cutter.corner_radius;
  for (int32_t i = 1; i <= m2; ++i) {
    if (i == m2) {
      // The arc's end is taken from the derived geometry instead of being computed, so it meets
      // the flank exactly. As m2 is at least 2, at least one computed arc level comes before it.
      p.add(t.flank_start_radius, t.corner_centre_z);
      continue;
    }
    const double r = rcx + i * (half - rcx) / m2;
    const double u = r - t.corner_centre_radius;
    p.add(r, t.corner_centre_z - safe_sqrt(rc * rc - u * u));
  }
}

// These are the length levels for which add_shank_levels builds a taper or shank above the neck,
// so the blade's top must not be drawn above the neck length.
bool neck_limited(int32_t level) { return level == 2 || level == 3 || level == 12 || level == 13; }

// The flank up to the cutting radius and the blade's top.
void add_flank_levels(ProfileBuilder& p, const CurrentTool& t) {
  const double rc = t.cutting_radius;
  // The flank is a straight line z = slope * r + offset, evaluated at the cutting radius. A radius
  // mill has its last corner level at D / 2 and gets no flank level here.
  if (t.cutter.kind != kCutterRadiusMill && t.flank_start_radius < rc)
    p.add(rc, t.flank_slope * rc + t.flank_offset_z);
  const double h = t.cutter.effective_length;
  // With an effective length of 30 and a neck length of 20, level 3 puts the blade's top at 20 and
  // level 1 at 30. A profile that already reaches the effective length gets no further level.
  if (p.last_height() < h) p.add(rc, neck_limited(t.length.level) ? std::min<double>(t.length.neck_length, h) : h);
}

// The neck, taper and shank above the cutting part.
void add_shank_levels(ProfileBuilder& p, const CurrentTool& t) {
  const ToolLenRecord& l = t.length;
  ToolDisplayModel& m = p.m;
  // A tool whose shank is no wider than its cutting part and whose length level is 1 or less goes
  // straight up, so the holder code alone extends it.
  if (!(t.cutting_radius < t.shank_radius || l.level > 1)) return;
  const double neck = l.neck_length;
  const double taper = l.taper_length;
  const double shank = l.shank_diameter / 2.0;
  const double h = t.cutter.effective_length;
  p.add(t.cutting_radius, neck);
  if (l.level == 3 || l.level == 13) {
    p.add(t.taper_top_radius, neck + taper);
    // The shank's lower edge is a cone from the top of the taper. Neck 20, taper 10, top radius 4,
    // shank radius 6 and slope 1.5 give a height of 20 + 10 + 2 * 1.5 = 33.
    p.add(shank, neck + taper + (shank - t.taper_top_radius) * t.shank_slope);
    if (l.level == 13) {
      // The taper cuts too.
      m.cutting_levels = m.level_count;
      // If the effective length reaches past the start of the shank, part of the shank cuts as
      // well and gets its own level, included in the count.
      if (neck + t.shank_start_z < h) {
        p.add(shank, h);
        m.cutting_levels = m.level_count;
      }
    }
  } else if (l.level == 2 || l.level == 12) {
    p.add(shank, neck + taper);
    if (l.level == 12) {
      m.cutting_levels = m.level_count;
      if (neck + taper < h) {
        p.add(shank, h);
        m.cutting_levels = m.level_count;
      }
    }
  }
}

// The holder's base level, then its steps.
void add_holder_levels(ProfileBuilder& p, const CurrentTool& t, const ArborRecord& holder) {
  ToolDisplayModel& m = p.m;
  const double last_r = p.last_radius();
  // The tool is continued at its last radius up to the holder's lower face, so the drawing has no
  // gap between shank and holder.
  if (holder.defined) {
    p.add(last_r, t.holder_step_z[0]);
  } else if (t.length.level == kLengthNone) {
    // Like the overhang below: a top under the blade's top would draw the
    // shank back down inside the cutter.
    if (p.last_height() < 6 * last_r) p.add(last_r, 6 * last_r);
  } else if (p.last_height() < t.length.overhang) {
    p.add(last_r, t.length.overhang);
  }
  // The base is the index of the last level of the tool itself, and the holder's steps follow it.
  // The pens and holder rings depend on this index, so it must be taken before any step is added;
  // the maximum keeps it at 0 for an empty profile.
  m.holder_base = std::max(m.level_count - 1, 0);
  if (!holder.defined) return;
  // The loops below read entry i + 1 of the step heights, so the count is limited before it is
  // used as an index.
  const int32_t steps = std::clamp(holder.steps, 0, kMaxArborSteps);
  auto z_at = [&](int32_t i) { return t.holder_step_z[static_cast<std::size_t>(i)]; };
  auto half = [&](int32_t i) { return holder.diameter[static_cast<std::size_t>(i)] / 2.0; };
  if (holder.kind == kArbor3) {
    p.add(half(0), z_at(0));
    for (int32_t i = 0; i < steps; ++i) {
      // For this kind the diameters belong to the step boundaries. Diameters 40 and 60 at heights
      // 50 and 80 give (20, 50), (20, 80), (30, 80) in mode 0, a cylinder with a shoulder, and
      // (20, 50), (30, 80) in another mode, a cone.
      if (holder.step_mode[static_cast<std::size_t>(i)] == 0) p.add(half(i), z_at(i + 1));
      p.add(half(i + 1), z_at(i + 1));
    }
    return;
  }
  for (int32_t i = 0; i < steps; ++i) {
    if (!(holder.diameter[static_cast<std::size_t>(i)] > 0)) continue;
    // A cylinder needs its radius at both ends. For the other kinds the single level at the upper
    // end is joined to the previous level by a slanting line.
    if (holder.kind == kArbor) p.add(half(i), z_at(i));  // cylindrical steps
    p.add(half(i), z_at(i + 1));
  }
}

// The points lie 10 degrees apart, starting on the +x side. The offsets are in model units
// relative to the tool axis, so a moving tool needs a new projection but no new sines and cosines.
void make_ring_offsets(ToolDisplayModel& m) {
  for (int32_t i = 0; i < m.level_count; ++i) {
    const double r = m.radius[static_cast<std::size_t>(i)];
    for (int32_t k = 0; k < kToolRingPoints; ++k) {
      const double a = 10.0 * k * kDegreesToRadians;
      const std::size_t j = static_cast<std::size_t>(i * kToolRingPoints + k);
      m.ring_x[j] = r * std::cos(a);
      m.ring_y[j] = r * std::sin(a);
    }
  }
}

bool has_attachment_boxes(const CurrentTool& t) {
  return t.length.level > 0 && machine_settings.attachment_count > 0 && t.attachment.defined != 0 &&
         t.attachment.steps > 0;
}

SurfacePoint ring_point(const ToolDisplayModel& m, int32_t level, int32_t k) {
  const std::size_t j = static_cast<std::size_t>(level * kToolRingPoints + k);
  return SurfacePoint{m.screen_x[j], m.screen_y[j]};
}

// Seen straight down, a ring is a true circle and is drawn as an arc. The comparison is exact: at
// any other elevation the projected points are used.
bool plan_view() { return view_state.elevation == 0.0; }

// Screen extents far outside any window, kept small enough that a box
// edge plus its margin never overflows int32.
constexpr int32_t kScreenReach = 1 << 24;
int32_t within_reach(int32_t v) { return std::clamp(v, -kScreenReach, kScreenReach); }

// The pen of the generator lines from level j to j + 1.
const SurfacePen& generator_pen(const ToolDisplayModel& m, int32_t j) {
  const GdiResources& res = gdi_resources;
  const int32_t nc = m.cutting_levels;
  if (m.radius_mill) {
    // The holder is tested before the cutting part, because its index decides even where the
    // cutting levels reach that far. For a radius mill the line leading up to the base level
    // already has the holder's pen.
    if (j >= m.holder_base - 1 && m.has_holder) return res.arbor_pen;
    // These lines are the roof of the recess and, when the oval is higher than the corner, its
    // wall.
    if (j == 0 || (j == 1 && m.oval_over_corner)) return res.tool_side_pen;
    if (j <= nc - 2) return res.tool_top_pen;
    return res.tool_side_pen;
  }
  if (j >= m.holder_base && m.has_holder) return res.arbor_pen;
  if (j < nc - 1) return res.tool_top_pen;
  return res.tool_side_pen;
}

void draw_ring(Surface& target, const ToolDisplayModel& m, int32_t level, const SurfacePen& pen) {
  if (plan_view()) {
    // Level 0 has radius 0, so each of its points projects onto the tool axis and can serve as the
    // centre for every level.
    const SurfacePoint c = ring_point(m, 0, 0);
    const int32_t rad = within_reach(screen_int_from_real(view_state.scale * m.radius[static_cast<std::size_t>(level)]));
    // A ring smaller than a pixel is left out.
    if (rad <= 0) return;
    const SurfaceRect box{c.x - rad, c.y - rad, c.x + rad, c.y + rad};
    const SurfacePoint east{c.x + rad, c.y};
    // The arc starts and ends at the same point, so it runs once around the circle.
    draw_arc(target, pen, box, east, east);
    return;
  }
  SurfacePoint ring[kToolRingPoints + 1];
  for (int32_t k = 0; k < kToolRingPoints; ++k) ring[k] = ring_point(m, level, k);
  ring[kToolRingPoints] = ring[0];
  draw_polyline(target, pen, ring, kToolRingPoints + 1);
}

void draw_attachment_boxes(Surface& target, const ToolDisplayModel& m) {
  const SurfacePen& pen = gdi_resources.attachment_pen;
  for (int32_t s = 0; s < m.attachment_steps; ++s) {
    // Each box has eight corners in a row: 0 to 3 around the bottom, 4 to 7 above them in the same
    // order. The remainder k % 4 returns to the first corner and closes each outline.
    const ScreenPoint32* c = &m.attachment_boxes[static_cast<std::size_t>(s) * 8];
    SurfacePoint bottom[5], top[5];
    for (int32_t k = 0; k < 5; ++k) {
      bottom[k] = SurfacePoint{c[k % 4].x, c[k % 4].y};
      top[k] = SurfacePoint{c[4 + k % 4].x, c[4 + k % 4].y};
    }
    draw_polyline(target, pen, bottom, 5);
    for (int32_t k = 0; k < 4; ++k) {
      const SurfacePoint edge[2] = {bottom[k], top[k]};
      draw_polyline(target, pen, edge, 2);
    }
    draw_polyline(target, pen, top, 5);
  }
}

SurfaceRect view_rect() {
  const ViewState& v = view_state;
  return SurfaceRect{v.view_left, v.view_top, v.view_right, v.view_bottom};
}

}  // namespace

void alloc_tool_model() {
  ToolDisplayModel& tdm = tool_display_model;
  tdm.radius.assign(kToolModelLevels, 0.0);
  tdm.height.assign(kToolModelLevels, 0.0);
  tdm.ring_x.assign(kToolRingCapacity, 0.0);
  tdm.ring_y.assign(kToolRingCapacity, 0.0);
  tdm.screen_x.assign(kToolRingCapacity, 0);
  tdm.screen_y.assign(kToolRingCapacity, 0);
  tdm.attachment_boxes.assign(static_cast<std::size_t>(kMaxAttachmentSteps) * 8, ScreenPoint32{});
  tdm.ring_points = kToolRingPoints;
  tdm.level_count = tdm.cutting_levels = tdm.holder_base = 0;
  tdm.attachment_steps = 0;
  // No real grid has a negative pitch, so the first projection finds a difference and builds the
  // profile.
  tdm.built_pitch = -1.0;
  tdm.allocated = 1;
}

void free_tool_model() { tool_display_model = ToolDisplayModel{}; }

// Collects the profile from the tip upward; each helper continues from the last level left by the
// one before, so their order is fixed. The result is independent of the tool's position, which
// project_tool_model adds later.
void build_tool_display_profile(const ArborRecord& holder) {
  ToolDisplayModel& tdm = tool_display_model;
  if (tdm.allocated == 0) return;
  const CurrentTool& t = current_tool;
  const double pitch = work_grid.pitch;
  // The holder is kept because a change of pitch makes project_tool_model build again with this
  // stored record. In that call `holder` refers to tdm.holder itself, so the record must not be
  // cleared here first.
  tdm.holder = holder;
  tdm.built_pitch = pitch;
  tdm.level_count = 0;
  tdm.cutting_levels = 0;
  tdm.holder_base = 0;
  tdm.attachment_steps = 0;
  tdm.has_holder = holder.defined != 0 ? 1 : 0;
  tdm.radius_mill = t.cutter.kind == kCutterRadiusMill ? 1 : 0;
  tdm.vertical_mill = t.cutter.kind == kCutterVertical ? 1 : 0;
  tdm.oval_over_corner = t.cutter.f_height > t.cutter.corner_radius ? 1 : 0;
  // The counts are already 0 at this point, so an undefined cutter leaves an empty model that
  // draw_tool skips, not the previous tool.
  if (t.cutter.defined == 0) return;
  ProfileBuilder p{tdm};
  // The axis point must stay level 0: the plan view takes its projection as the centre of all
  // rings.
  p.add(0, 0);
  // The inner edge of the vertical mill's cutting strip lies at height 0. Its line from the axis
  // is not drawn, see draw_tool_lines.
  if (t.cutter.kind == kCutterVertical) p.add(t.bottom_end_radius - t.cutter.chip_width, 0);
  if (t.cutter.kind == kCutterRadiusMill) {
    add_radius_mill_levels(p, t);
  } else if (t.cutter.kind == kCutterOval) {
    add_oval_levels(p, t, pitch);
  } else {
    add_bottom_and_corner_levels(p, t, pitch);
  }
  add_flank_levels(p, t);
  // Counted before the shank is added, so that by default only the levels up to the blade's top
  // are cutting; add_shank_levels may raise it.
  tdm.cutting_levels = tdm.level_count;
  add_shank_levels(p, t);
  add_holder_levels(p, t, holder);
  make_ring_offsets(tdm);
}

void project_tool_model(const Vec3& position) {
  if (batch_mode()) return;
  ToolDisplayModel& tdm = tool_display_model;
  if (tdm.allocated == 0) return;
  // The number of corner divisions depends on the pitch, so a new work grid makes the old profile
  // out of date.
  if (tdm.built_pitch != work_grid.pitch) build_tool_display_profile(tdm.holder);
  const CurrentTool& t = current_tool;
  const Vec3& origin = modal_state.program_origin;
  // Program coordinates become absolute and then relative to the grid: a program origin of 10, a
  // position of 5 and a grid origin of -20 give 35. The height is not taken relative to the grid.
  const double bx = origin.x + position.x - work_grid.origin_x;
  const double by = origin.y + position.y - work_grid.origin_y;
  const double tip_z = origin.z + position.z - t.shift;
  for (int32_t i = 0; i < tdm.level_count; ++i) {
    const double z = tip_z + tdm.height[static_cast<std::size_t>(i)];
    const std::size_t j = static_cast<std::size_t>(i * kToolRingPoints);
    project_points_at_height(view_state, bx, by, &tdm.ring_x[j], &tdm.ring_y[j], z, kToolRingPoints,
                             &tdm.screen_x[j], &tdm.screen_y[j]);
  }
  // Cleared before the early return, so boxes of an earlier tool or position are not drawn again.
  tdm.attachment_steps = 0;
  if (!has_attachment_boxes(t) || tdm.level_count == 0) return;
  const int32_t steps = std::min(t.attachment.steps, kMaxAttachmentSteps);
  // The boxes are stacked from the profile's top level. With a top at 100 and heights of 20 and 30
  // they span 100 to 120 and 120 to 150.
  double u = tip_z + tdm.height[static_cast<std::size_t>(tdm.level_count - 1)];
  static constexpr int kCornerX[4] = {-1, 1, 1, -1};
  static constexpr int kCornerY[4] = {-1, -1, 1, 1};
  for (int32_t s = 0; s < steps; ++s) {
    const double w = t.attachment_half_width_unwidened[static_cast<std::size_t>(s)];
    const double h = t.attachment.height[static_cast<std::size_t>(s)];
    ScreenPoint32* c = &tdm.attachment_boxes[static_cast<std::size_t>(s) * 8];
    for (int k = 0; k < 4; ++k) {
      project_point_int(bx + kCornerX[k] * w, by + kCornerY[k] * w, u, c[k].x, c[k].y);
      project_point_int(bx + kCornerX[k] * w, by + kCornerY[k] * w, u + h, c[4 + k].x, c[4 + k].y);
    }
    u += h;
  }
  tdm.attachment_steps = steps;
}

void compute_tool_screen_bounds() {
  const ToolDisplayModel& tdm = tool_display_model;
  DirtyRectangle& box = work_drawing.tool_image_box;
  // The box is emptied first, so a model without levels leaves nothing to restore.
  reset_dirty_rectangle(box, 9999);
  if (tdm.level_count == 0) return;
  if (plan_view()) {
    // Every drawn ring and generator lies within the widest level's circle
    // (a holder step may be wider than the top level).
    double widest = 0;
    for (int32_t i = 0; i < tdm.level_count; ++i) widest = std::max(widest, tdm.radius[static_cast<std::size_t>(i)]);
    int32_t half = within_reach(screen_int_from_real(view_state.scale * widest));
    const CurrentTool& t = current_tool;
    if (tdm.attachment_steps > 0) {
      const double w = t.attachment_half_width[static_cast<std::size_t>(tdm.attachment_steps)];
      half = std::max(half, within_reach(screen_int_from_real(view_state.scale * w + 1)));
    }
    const SurfacePoint c = ring_point(tdm, 0, 0);
    grow_dirty_rectangle(box, c.x - half, c.y - half);
    grow_dirty_rectangle(box, c.x + half, c.y + half);
  } else {
    // In a tilted view everything is drawn with straight lines between projected points, so a box
    // around the points holds the lines too.
    for (int32_t j = 0; j < tdm.level_count * kToolRingPoints; ++j)
      grow_dirty_rectangle(box, tdm.screen_x[static_cast<std::size_t>(j)], tdm.screen_y[static_cast<std::size_t>(j)]);
  }
  for (int32_t j = 0; j < tdm.attachment_steps * 8; ++j) {
    const ScreenPoint32& c = tdm.attachment_boxes[static_cast<std::size_t>(j)];
    grow_dirty_rectangle(box, within_reach(c.x), within_reach(c.y));
  }
}

namespace {

// The generator lines, rings and attachment boxes into `target` under its
// clip.
void draw_tool_lines(Surface& target, const ToolDisplayModel& tdm) {
  const int32_t L = tdm.level_count;
  // The vertical mill skips the lines from the axis to the inner edge of its strip, which leaves
  // the middle of its bottom open.
  for (int32_t j = tdm.vertical_mill ? 1 : 0; j <= L - 2; ++j) {
    const SurfacePen& pen = generator_pen(tdm, j);
    for (int32_t k = 0; k < kToolRingPoints; ++k) {
      const SurfacePoint line[2] = {ring_point(tdm, j, k), ring_point(tdm, j + 1, k)};
      draw_polyline(target, pen, line, 2);
    }
  }
  // Rings come after the generator lines and lie over them where they cross. This one closes the
  // cutting part at its top level.
  if (tdm.cutting_levels >= 1) draw_ring(target, tdm, tdm.cutting_levels - 1, gdi_resources.tool_side_pen);
  if (tdm.has_holder) {
    for (int32_t i = tdm.holder_base; i < L; ++i) draw_ring(target, tdm, i, gdi_resources.arbor_pen);
  }
  if (tdm.attachment_steps > 0) draw_attachment_boxes(target, tdm);
}

}  // namespace

void draw_tool(Surface& target) {
  if (batch_mode()) return;
  ToolDisplayModel& tdm = tool_display_model;
  if (tdm.allocated == 0 || tdm.level_count == 0) return;
  set_surface_clip(target, gdi_resources.view_clip);
  draw_tool_lines(target, tdm);
  clear_surface_clip(target);
  gdi_resources.current_dc.pen = gdi_resources.null_pen;
  // This replaces the box of the previous drawing. A caller that still has to erase the old tool
  // must copy the box before calling draw_tool.
  compute_tool_screen_bounds();
}

namespace {

// The window's pixels under the tool image box `old` copied back from
// `image`; the rectangle copied (empty when nothing was).
SurfaceRect restore_under_tool(Surface& window, const Surface& image, const DirtyRectangle& old) {
  SurfaceRect area = view_rect();
  area.bottom += 2;
  // The box is inclusive: the copy takes one more column and row.
  const SurfaceRect copy = intersect_rects(SurfaceRect{old.min_x, old.min_y, old.max_x + 1, old.max_y + 1}, area);
  // Nothing is copied for an empty box, for a box outside the view, or when both surfaces are the
  // same one.
  if (dirty_rectangle_empty(old) || rect_empty(copy) || &window == &image) return SurfaceRect{};
  // A clip left on the window could cut the copy short and leave parts of the old tool standing.
  clear_surface_clip(window);
  blit_surface(window, copy.left, copy.top, image, copy);
  return copy;
}

}  // namespace

void take_tool_out_of_window() {
  if (batch_mode()) return;
  // A held drawing is finished before the tool is removed, so it cannot paint the tool back
  // afterwards.
  settle_held_view_drawing();
  DirtyRectangle& box = work_drawing.tool_image_box;
  Surface* window = gdi_resources.current_dc.surface;
  if (window == nullptr) window = window_surface();
  if (window != nullptr) {
    const SurfaceRect copied = restore_under_tool(*window, gdi_resources.offscreen, box);
    if (!rect_empty(copied)) flush_window(copied);
  }
  // The box is forgotten even when there was no window to restore.
  reset_dirty_rectangle(box, 9999);
}

void redraw_tool(Surface& window, const Surface& image, const Vec3& position) {
  if (batch_mode()) return;
  if (current_tool.cutter.defined == 0 || tool_display_model.allocated == 0) return;
  // Projection changes the model's screen points but not the tool image box, which still describes
  // the tool now in the window.
  project_tool_model(position);
  // This has to be a copy, because draw_tool overwrites the box with the new position.
  const DirtyRectangle old = work_drawing.tool_image_box;
  const SurfaceRect copy = restore_under_tool(window, image, old);
  draw_tool(window);
  const DirtyRectangle& now = work_drawing.tool_image_box;
  SurfaceRect flushed = copy;
  if (!dirty_rectangle_empty(now)) {
    SurfaceRect area = view_rect();
    area.bottom += 2;
    const SurfaceRect drawn = intersect_rects(SurfaceRect{now.min_x, now.min_y, now.max_x + 1, now.max_y + 1}, area);
    // Old and new areas are flushed together in one rectangle, so the window does not show a
    // moment without the tool. Areas 10 to 20 and 15 to 30 across become 10 to 30; an empty side
    // is left out of the union.
    if (rect_empty(flushed)) {
      flushed = drawn;
    } else if (!rect_empty(drawn)) {
      flushed = SurfaceRect{std::min(flushed.left, drawn.left), std::min(flushed.top, drawn.top),
                            std::max(flushed.right, drawn.right), std::max(flushed.bottom, drawn.bottom)};
    }
  }
  if (!rect_empty(flushed)) flush_window(flushed);
}

void draw_tool_in_window(const Vec3& position) {
  // The test hook replaces the whole function and comes even before the batch mode check.
  if (tool_display_model.window_draw_for_test != nullptr) return tool_display_model.window_draw_for_test();
  if (batch_mode()) return;
  settle_held_view_drawing();
  Surface* window = gdi_resources.current_dc.surface;
  if (window == nullptr) window = window_surface();
  if (window == nullptr || current_tool.cutter.defined == 0) return;
  project_tool_model(position);
  // Nothing is restored or flushed here, and the box of an earlier drawing is overwritten, so the
  // old tool must already be gone from the window.
  draw_tool(*window);
}

namespace {

void (*tool_redraw_observer_for_test)(const Vec3&) = nullptr;

}  // namespace

void set_tool_redraw_observer_for_test(void (*observer)(const Vec3&)) { tool_redraw_observer_for_test = observer; }

void redraw_tool_in_window(const Vec3& position) {
  // Only this entry settles the held drawing. The held drawing itself uses
  // redraw_held_tool_in_window, where settling would lead back into the drawing under way.
  settle_held_view_drawing();
  redraw_held_tool_in_window(position);
}

void redraw_held_tool_in_window(const Vec3& position) {
  if (!batch_mode()) {
    Surface* window = gdi_resources.current_dc.surface;
    if (window == nullptr) window = window_surface();
    if (window != nullptr) redraw_tool(*window, gdi_resources.offscreen, position);
  }
  // The observer is told of each step, also in batch mode or without a window, when nothing was
  // drawn.
  if (tool_redraw_observer_for_test != nullptr) tool_redraw_observer_for_test(position);
}
