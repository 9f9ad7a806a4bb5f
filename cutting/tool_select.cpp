// Tool selection: the current tool's copies and profile geometry.
//
// The record is rebuilt from the tables on every call, and the clearances
// are computed only after the new tool's shank and holder radii exist, so
// nothing of the previous tool (or of an earlier widening) leaks into it.
// Square roots and inverse functions take clamped arguments: rounding never
// turns a degenerate profile into NaN.
#include "cutting/current_tool.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "core/ini_settings.h"
#include "core/solvers.h"
#include "cutting/state.h"


// Also clears the pen and the temporary tool number, which select_tool carries over from one tool
// to the next.
void reset_current_tool() { current_tool = CurrentTool{}; }

namespace {

constexpr double kDegree = 0.0174532925199433;
constexpr double kPi = 3.14159265358979323846;

double safe_sqrt(double v) { return v > 0 ? std::sqrt(v) : 0.0; }

// 1/tan of an angle in radians; an angle of 0 (a vertical wall) gives 0
// instead of infinity, which the callers treat as "no slope".
double cotangent(double radians) {
  const double t = std::tan(radians);
  return t != 0 ? 1.0 / t : 0.0;
}

// Grows a radius by slightly more than one p: radius 5 with p 1 gives sqrt(36 + 0.25), about 6.02.
double widened(double radius, double p) { return std::sqrt((p + radius) * (p + radius) + p * p / 4); }

bool arbor_clearance_set() { return ini_settings.arbor_clearance_mode != kClearanceNo; }

// The holder, the shank and the attachment grow by the clearance so that a
// near miss counts as a contact.
void widen_holder(CurrentTool& t, double pitch) {
  // Only these two levels widen the shank here; levels 12 and 13 keep the shank diameter as read.
  if (t.length.level == kLength2 || t.length.level == kLength3)
    t.length.shank_diameter = static_cast<float>(widen_diameter_by_clearance(t.length.shank_diameter, pitch));
  if (t.holder.defined) {
    // ARBOR3 carries one diameter more than it has steps, so with 3 steps indices 0 to 3 are
    // widened, and 0 to 2 for the other kinds. No steps gives -1 and the loop is skipped.
    const int last = std::min(t.holder.kind == kArbor3 ? t.holder.steps : t.holder.steps - 1, kMaxArborSteps);
    for (int k = 0; k <= last; ++k) {
      float& d = t.holder.diameter[static_cast<std::size_t>(k)];
      d = static_cast<float>(widen_diameter_by_clearance(d, pitch));
    }
  }
  // Attachment boxes store full widths, so the clearance counts once for each side.
  const double add = 2 * (ini_settings.arbor_clearance_mode == kClearanceValue ? ini_settings.arbor_clearance : pitch);
  for (int k = 0; k < std::min(t.attachment.steps, kMaxAttachmentSteps); ++k) {
    float& w = t.attachment.width[static_cast<std::size_t>(k)];
    w = static_cast<float>(w + add);
  }
}

// The cutting part of the profile: tip, bottom, corner arc and flank.
void derive_cutting_part(CurrentTool& t) {
  const CutterRecord& c = t.cutter;
  const double r = c.diameter / 2.0;
  const bool oval = c.kind == kCutterOval;
  double a1 = c.bottom_angle * kDegree;
  double a2 = c.side_angle * kDegree;
  // rc times the cotangent of mid is the distance from the sharp corner, where bottom and flank
  // would meet, to the points where the corner arc touches them. With both angles 0, mid is 45
  // degrees and that distance is rc itself.
  double mid = (a1 + a2) / 2 + kPi / 4;
  double rc = std::fabs(c.corner_radius);
  t.tip_flat_radius = (c.kind == kCutterOther && c.bottom_angle > 0 && c.bottom_cone_start > 0)
                          ? c.bottom_cone_start / 2.0 : 0.0;
  const double r0 = t.tip_flat_radius;
  const double b = c.e_width;   // an oval's horizontal semi-axis
  const double a = c.f_height;  // an oval's vertical semi-axis
  if (oval) {
    t.oval_height = a;
    t.oval_radius = b;
    t.oval_radius_sq = b * b;
    // An ellipse that ends exactly at the cutter's radius leaves no room for a corner arc. With
    // the angles zeroed below, the class test then looks at r and rc alone.
    if (b == r) rc = 0;
    a1 = a2 = mid = 0;
  }
  t.corner_radius = rc;
  // With a flat bottom and a vertical flank, diameter 10 gives a ball end for corner radius 5, a
  // sharp flat end for 0 and the general class for 1.
  if (a1 == 0 && a2 == 0)
    t.profile_class = std::fabs(r - rc) < 0.001 ? kProfileBallEnded : (rc == 0 ? kProfileSharpFlat : kProfileGeneral);
  else
    t.profile_class = kProfileGeneral;
  // Exactly 45 degrees gets exactly 1, free of the rounding in the degree conversion and tan.
  const double t1 = c.bottom_angle == 45.0f && !oval ? 1.0 : std::tan(a1);
  // Ovals store -1 in place of a slope. The formulas below that use s1 run only for cutters that
  // are not ovals.
  t.bottom_slope = oval ? -1.0 : t1;
  const double s1 = t.bottom_slope;
  t.flank_slope = 0;
  t.flank_offset_z = 0;
  // The flank is the line z = flank_slope * radius + flank_offset_z through the sharp corner. With
  // r 5, a flat bottom and a 45 degree side the slope is 1 and the offset -5, so z is 0 at radius
  // 5 and 2 at radius 7.
  if (a2 > 0) {
    t.flank_slope = c.side_angle == 45.0f ? 1.0 : cotangent(a2);
    t.flank_offset_z = (t1 - t.flank_slope) * r - s1 * r0;
  }
  // The radius at which the bottom ends and the corner arc begins. It is 0 for the ball kinds,
  // whose arc starts at the axis, and r for an oval without a corner arc.
  double rcx;
  if (c.kind == kCutterBall || c.kind == kCutterTaperBall) rcx = 0;
  else if (oval && rc == 0) rcx = r;
  else if (oval) rcx = solve_oval_profile_root(b, a, rc, c.diameter);
  else if (a1 == 0 && a2 == 0) rcx = r - std::cos(a1) * rc;
  else rcx = r - std::cos(a1) * rc * cotangent(mid);
  if (!oval) {
    // The arc's centre lies rc away from the touching point, at right angles to the bottom line.
    // With r 5, rc 1 and both angles 0, the arc starts at radius 4 and its centre is at radius 4,
    // height 1.
    double rt = rcx - std::sin(a1) * rc;
    // The ball-ended class accepts a difference of up to 0.001, so the centre is put exactly on
    // the axis here.
    if (t.profile_class == kProfileBallEnded) rt = rcx = 0;
    t.corner_centre_radius = rt;
    // A negative corner radius is a switch: its size is still the arc's radius, but the centre
    // height is read from f_height instead of being computed.
    t.corner_centre_z = c.corner_radius < 0 ? c.f_height : (rcx - r0) * s1 + std::cos(a1) * rc;
    if (a2 == 0) {
      t.cutting_radius = t.flank_start_radius = r;
      t.flank_slope = 0;
      t.flank_offset_z = t.corner_centre_z;
    } else {
      // The arc meets the flank above the sharp corner and so further out. With r 5, rc 1, a flat
      // bottom and a 30 degree side, mid is 60 degrees and the flank starts at 5 + 0.5 * 0.577,
      // about 5.29.
      t.flank_start_radius = r + std::sin(a2) * rc * cotangent(mid);
      const double t2 = c.side_angle == 45.0f ? 1.0 : std::tan(a2);
      // Without a given upper diameter the flank is followed up to the effective length: r 5, a
      // flat bottom, a 45 degree side and length 10 give radius 15.
      t.cutting_radius = c.upper_diameter > 0 ? c.upper_diameter / 2.0 : r + (c.effective_length - t1 * r) * t2;
    }
  } else {
    if (b <= r) {
      t.corner_centre_radius = r;
      t.corner_centre_z = a;
      t.oval_join_z = a;
    } else {
      // The ellipse is wider than the cutter and is cut off at rcx. Its centre is at height a, and
      // e is how far the curve lies below that there. With b 10, a 5, r 6 and no corner arc, e is
      // 5 * 0.8 = 4 and the join is at height 1.
      const double rt = r - rc;
      t.corner_centre_radius = rt;
      const double e = a * safe_sqrt(1 - rcx * rcx / (b * b));
      t.corner_centre_z = a - (e - safe_sqrt(rc * rc - (rcx - rt) * (rcx - rt)));
      t.oval_join_z = a - e;
    }
    t.cutting_radius = t.flank_start_radius = r;
    t.flank_slope = 0;
    t.flank_offset_z = t.corner_centre_z;
  }
  t.bottom_end_radius = rcx;
  t.corner_radius_sq = rc * rc;
  t.tip_flat_radius_sq = r0 * r0;
  t.bottom_end_radius_sq = rcx * rcx;
  t.flank_start_radius_sq = t.flank_start_radius * t.flank_start_radius;
  t.cutting_radius_sq = t.cutting_radius * t.cutting_radius;
  if (c.kind == kCutterRadiusMill) t.mill_offset_sq = b * b;
  if (c.kind == kCutterVertical) t.chip_limit_sq = (r - c.chip_width) * (r - c.chip_width);
}

// The shank above the cutting part: neck, taper and their slopes.
void derive_shank(CurrentTool& t) {
  const ToolLenRecord& l = t.length;
  // Here rc is the cutting radius, not the corner radius as in derive_cutting_part, which must
  // have run before.
  const double rc = t.cutting_radius;
  t.shank_radius = rc;
  t.taper_top_radius = rc;
  t.shank_slope = 0;
  t.taper_slope_a = 0;
  t.shank_start_z = 0;
  if (l.level == kLength2 || l.level == 12) {
    t.shank_radius = l.shank_diameter / 2.0;
    // The shank is never taken as narrower than the cutting part; it then has no slope either.
    if (t.shank_radius <= rc) {
      t.shank_radius = rc;
    } else {
      t.shank_slope = l.taper_length / (t.shank_radius - rc);
    }
    // Level 12 makes the cutting length reach at least to the top of the taper.
    if (l.level == 12) t.cutter.effective_length = std::max(t.cutter.effective_length, l.neck_length + l.taper_length);
  } else if (l.level == kLength3 || l.level == 13) {
    t.shank_radius = l.shank_diameter / 2.0;
    if (t.shank_radius <= rc) {
      t.shank_radius = rc;
    } else {
      // A B angle of 0 makes the shank a flat step at the taper's top.
      t.shank_slope = cotangent(l.b_angle * kDegree);
      if (l.a_angle == 0) {
        // An A angle of 0 is a vertical taper: the largest double stands for its slope, and the
        // taper's top stays at the cutting radius.
        t.taper_slope_a = DBL_MAX;
      } else {
        // With cutting radius 5, an A angle of 45 and taper length 3, the taper's top is at radius
        // 8. A shank of radius 10 with a B angle of 45 then starts at height (10 - 8) * 1 + 3 = 5.
        t.taper_slope_a = cotangent(l.a_angle * kDegree);
        if (t.taper_slope_a != 0) t.taper_top_radius = rc + l.taper_length / t.taper_slope_a;
      }
    }
    // Also when the shank is no wider than the cutter: the taper's top then
    // stands at the taper length.
    t.shank_start_z = (t.shank_radius - t.taper_top_radius) * t.shank_slope + l.taper_length;
    if (l.level == 13)
      t.cutter.effective_length =
          std::max(t.cutter.effective_length, static_cast<float>(l.neck_length + t.shank_start_z));
  }
  t.shank_radius_sq = t.shank_radius * t.shank_radius;
  t.taper_top_radius_sq = t.taper_top_radius * t.taper_top_radius;
}

// The holder steps and the attachment boxes above them. The outer half
// width of the attachment is the widest of its boxes, not the top one's: a
// box may be narrower than the one below it, and the footprint and the
// box test must still reach the wider one.
void derive_holder_and_attachment(CurrentTool& t, bool machine_has_attachments) {
  t.holder_step_z.fill(0);
  t.holder_step_radius.fill(0);
  // Entry 0 stands for the shank at the overhang, and entry i + 1 holds the top height and radius
  // of holder step i.
  t.holder_step_z[0] = t.length.overhang;
  t.holder_step_radius[0] = t.shank_radius;
  t.outer_radius = t.shank_radius;
  t.holder_steps = 0;
  int top = 0;
  if (t.holder.defined) {
    const int count = std::clamp(t.holder.steps, 0, kMaxArborSteps);
    for (int k = 0; k < count; ++k) {
      const std::size_t i = static_cast<std::size_t>(k);
      t.holder_step_z[i + 1] = t.holder_step_z[i] + t.holder.height[i];
      // Radii never shrink going up: diameters 40 and then 30 give radii 20 and 20.
      t.holder_step_radius[i + 1] = std::max(t.holder.diameter[i] / 2.0, t.holder_step_radius[i]);
    }
    top = count;
    // The extra diameter of ARBOR3 has no height of its own. It adds a radius entry and a step,
    // while the holder's top stays at the last real height.
    if (t.holder.kind == kArbor3) {
      const std::size_t i = static_cast<std::size_t>(count);
      t.holder_step_radius[i + 1] = std::max(t.holder.diameter[i] / 2.0, t.holder_step_radius[i]);
      t.outer_radius = t.holder_step_radius[i + 1];
      t.holder_steps = count + 1;
    } else {
      t.outer_radius = t.holder_step_radius[static_cast<std::size_t>(count)];
      t.holder_steps = count;
    }
  }
  t.holder_top_z = t.holder_step_z[static_cast<std::size_t>(top)];
  for (std::size_t k = 0; k < t.holder_step_radius.size(); ++k)
    t.holder_step_radius_sq[k] = t.holder_step_radius[k] * t.holder_step_radius[k];
  t.outer_radius_sq = t.outer_radius * t.outer_radius;
  t.attachment_step_z.fill(0);
  t.attachment_half_width.fill(0);
  t.attachment_outer_half_width = 0;
  if (t.attachment.defined && machine_has_attachments) {
    // The boxes are stacked from the holder's top, so the holder's outer radius and top height
    // must be final by now.
    t.attachment_half_width[0] = t.outer_radius;
    t.attachment_step_z[0] = t.holder_top_z;
    const int count = std::clamp(t.attachment.steps, 0, kMaxAttachmentSteps);
    for (int k = 0; k < count; ++k) {
      const std::size_t i = static_cast<std::size_t>(k);
      t.attachment_half_width[i + 1] = t.attachment.width[i] / 2.0;
      t.attachment_step_z[i + 1] = t.attachment_step_z[i] + t.attachment.height[i];
      t.attachment_outer_half_width = std::max(t.attachment_outer_half_width, t.attachment_half_width[i + 1]);
    }
  }
}

void derive_feeds(CurrentTool& t) {
  const OptFeedRecord& o = t.opt_feed;
  if (o.on[0]) {
    t.approach_feed = o.feed[0][0];
    // Entry 0 is the approach feed, so the pair count itself is the index of the last pair; with
    // no pairs both feeds are the same.
    t.max_optimised_feed = o.feed[0][static_cast<std::size_t>(std::clamp(o.pair_count[0], 0, 19))];
  } else {
    t.approach_feed = 50.0f;
    const auto& m = machine_settings.max_feed;
    t.max_optimised_feed = std::max({m[0], m[1], m[2]});
  }
}

int current_attachment_number() {
  // A negative number in the run flags means that the run names no attachment, and the machine's
  // initial one is used.
  const int n = cutting_run_flags.attachment >= 0 ? cutting_run_flags.attachment : machine_settings.initial_attachment;
  return std::clamp(n, 0, kMaxAttachments);
}

}  // namespace

int select_tool(int n, int renew_display, double widen_pitch) {
  // A number outside the table leaves the current tool untouched, whereas an undefined tool inside
  // it replaces the current one; both return 0.
  if (n < 0 || n >= tool_count()) return 0;
  const std::size_t i = static_cast<std::size_t>(n);
  CurrentTool& t = current_tool;
  if (!tool_table.cutter[i].defined) {
    // Nothing of the previous tool may cut under an undefined number.
    const int32_t pen = t.pen;
    const uint8_t code = t.pen_code;
    t = CurrentTool{};
    t.cutter = tool_table.cutter[i];
    t.number = n;
    t.pen = pen;
    t.pen_code = code;
    return 0;
  }
  const int32_t previous_pen = t.pen;
  const int32_t temporary = t.temporary_tool;
  t = CurrentTool{};
  t.number = n;
  t.temporary_tool = temporary;
  t.cutter = tool_table.cutter[i];
  t.length = tool_table.length[i];
  t.holder = tool_table.arbor[i];
  t.opt_feed = tool_table.opt_feed[i];
  t.shift = (n == 0 && tool_table.shift[i] == kTemporaryToolShift) ? 0.0f : tool_table.shift[i];
  t.pen = previous_pen;
  // Only tool 0 with a negative pen keeps the previous tool's pen. For other tools a negative pen
  // becomes 0.
  if (n > 0 || tool_table.pen[i] >= 0) t.pen = std::clamp(tool_table.pen[i], 0, 7);
  t.pen_code = kPenCodes[static_cast<std::size_t>(std::clamp(t.pen, 0, 7))];
  const bool has_attachments = machine_settings.attachment_count > 0;
  if (has_attachments) {
    t.attachment = machine_settings.attachments[static_cast<std::size_t>(current_attachment_number())];
    // Clears the flag in the tool's own copy, so a tool without a length record gets no attachment
    // boxes.
    if (t.length.level == kLengthNone) t.attachment.defined = 0;
    // Must be taken before widen_holder changes the widths.
    for (int k = 0; k < kMaxAttachmentSteps; ++k)
      t.attachment_half_width_unwidened[static_cast<std::size_t>(k)] = t.attachment.width[static_cast<std::size_t>(k)] / 2;
  }
  t.attachment_active = ini_settings.checks.arbor_check >= 1 && has_attachments && t.attachment.defined;
  // The display is given the holder's real sizes, so the copy is made before any widening.
  const ArborRecord holder_as_read = t.holder;
  if (widen_pitch > 0 && arbor_clearance_set()) widen_holder(t, widen_pitch);
  // Each step reads the results of the one before: the shank needs the cutting radius, the holder
  // needs the shank radius, and the attachment needs the holder's top.
  derive_cutting_part(t);
  derive_shank(t);
  derive_holder_and_attachment(t, has_attachments);
  compute_clearance_radii();
  // Selection leaves the first holder step at the shank radius except for
  // ARBOR2; the run's own clearance call widens it for every kind.
  if (t.holder.defined && t.holder.kind != kArbor2) {
    t.holder_step_radius[0] = t.shank_radius;
    t.holder_step_radius_sq[0] = t.shank_radius_sq;
  }
  derive_feeds(t);
  if (ini_settings.tool_display && renew_display)
    tool_select_hooks.renew_tool_display(holder_as_read);
  if (n > 0) t.temporary_tool = 0;
  return 1;
}

// Selects the tool twice, without and then with the clearance, and lets exactly one of the two
// calls renew the display. The widened record is the one that stays current.
void select_tool_widened(int n, SelectionRenewing renewing) {
  const int renew_widened = renewing == kRenewWidened ? 1 : 0;
  select_tool(n, 1 - renew_widened, 0.0);
  select_tool(n, renew_widened, work_grid.pitch);
}

double corner_centre_height_of_tool(int n) {
  // select_tool works on the global record, so the whole of it is saved and put back. The display
  // is not renewed, and a tool that cannot be selected gives 0.
  const CurrentTool saved = current_tool;
  const double z = select_tool(n, 0, 0.0) ? current_tool.corner_centre_z : 0.0;
  current_tool = saved;
  return z;
}

// Works on the current tool and needs its cutting, taper and shank radii as well as the grid's
// pitch, so it must run again when any of these change.
void compute_clearance_radii() {
  CurrentTool& t = current_tool;
  const double p = work_grid.pitch;
  const double p2 = p * p;
  const double rc = t.cutting_radius, rs = t.shank_radius, rt = t.taper_top_radius;
  const int level = t.length.level;
  t.tool_clearance = 0;
  t.shank_clearance = 0;
  if (!cutting_run_flags.fast_run) {
    // An optimising run takes the clearance from the pitch whatever the mode says. With pitch 1
    // and cutting radius 5 it is about 1.02.
    if (cutting_run_flags.optimising_run || ini_settings.tool_clearance_mode == kClearanceYes) {
      t.tool_clearance = std::sqrt((p + rc) * (p + rc) + p2 / 4) - rc;
      if (level > 10) t.shank_clearance = std::sqrt((rs + p) * (rs + p) + p2 / 4) - rs;
    } else if (ini_settings.tool_clearance_mode == kClearanceValue) {
      t.tool_clearance = t.shank_clearance = ini_settings.tool_clearance;
    }
  }
  t.clearance_radius = rc + t.tool_clearance;
  // Without a length record nothing is widened: the radii stand as they are.
  t.widened_cutting_radius = rc;
  t.widened_taper_radius = rt;
  t.widened_shank_radius = rs;
  if (level >= kLength1) {
    // These two length types keep the true radii, so their widenings come out as 0.
    const bool keep = ini_settings.length_type == 3 || ini_settings.length_type == 4;
    t.widened_cutting_radius = keep ? rc : widened(rc, p);
    if (level == kLength1) {
      t.widened_taper_radius = t.widened_shank_radius = t.widened_cutting_radius;
    } else if (level == kLength2 || level == 12) {
      t.widened_taper_radius = t.widened_cutting_radius;
      t.widened_shank_radius = keep ? rs : widened(rs, p);
    } else if (level == kLength3 || level == 13) {
      t.widened_taper_radius = keep ? rt : widened(rt, p);
      t.widened_shank_radius = keep ? rs : widened(rs, p);
    }
  }
  t.cutting_widening = t.widened_cutting_radius - rc;
  if (level == kLength1) {
    t.taper_widening = t.shank_widening = t.cutting_widening;
  } else {
    t.taper_widening = t.widened_taper_radius - rt;
    t.shank_widening = t.widened_shank_radius - rs;
  }
  t.widened_cutting_radius_sq = t.widened_cutting_radius * t.widened_cutting_radius;
  t.widened_taper_radius_sq = t.widened_taper_radius * t.widened_taper_radius;
  t.widened_shank_radius_sq = t.widened_shank_radius * t.widened_shank_radius;
  // Replaces the bare shank radius that derive_holder_and_attachment put in entry 0.
  if (t.holder.defined) {
    t.holder_step_radius[0] = t.widened_shank_radius;
    t.holder_step_radius_sq[0] = t.widened_shank_radius_sq;
  }
}

double widen_diameter_by_clearance(double d, double pitch) {
  // A set clearance is added on both sides: diameter 10 with 1.5 gives 13. Otherwise the pitch
  // decides, and diameter 10 with pitch 1 gives about 12.04.
  if (ini_settings.arbor_clearance_mode == kClearanceValue) return d + 2 * ini_settings.arbor_clearance;
  return 2 * std::sqrt((pitch / 2) * (pitch / 2) + (pitch + d / 2) * (pitch + d / 2));
}

// Finds the radius where a corner arc of radius rc, centred at m = d / 2 - rc, touches the ellipse
// with semi-axes b and a. Setting the two curves' squared slopes equal gives a quartic in that
// radius.
double solve_oval_profile_root(double b, double a, double rc, double d) {
  const double h = d / 2;
  const double m = h - rc;
  std::array<Complex, 4> roots{};
  int count;
  // For a circle q would be 0 and the quartic would divide by it, but the equation shrinks to a
  // quadratic. With b and a 10, rc 2 and d 12 it has the roots 5 and 3.33.
  if (b == a) {
    std::array<Complex, 2> two{};
    const double k = (rc / b) * (rc / b) * (a / b) * (a / b) - 1;
    count = solve_quadratic(k, 2 * m, -m * m, two);
    roots[0] = two[0];
    roots[1] = two[1];
  } else {
    const double q = b * b - a * a;
    const double b4 = b * b * b * b;
    count = solve_quartic(1, -2 * m, a * a * rc * rc / q + m * m - b4 / q, 2 * b4 * m / q, -b4 * m * m / q, roots);
  }
  // Squaring the slopes brings in roots that do not belong to the arc's outer side. Only one
  // between the arc's centre and the cutter's radius counts: in the example above 5 lies between 4
  // and 6, and 3.33 does not. If none fits, the result is 0.
  for (int k = 0; k < count; ++k)
    if (roots[static_cast<std::size_t>(k)].re > m && roots[static_cast<std::size_t>(k)].re < h)
      return roots[static_cast<std::size_t>(k)].re;
  return 0;
}
