// The tool's underside as a height over the radial distance from its axis,
// band by band from the tip outward, shared by the stamp, the grid queries and
// the sweeps. Invariants: functions read only the CurrentTool given (no
// globals, so workers may call them), allocate nothing, never yield NaN (root
// arguments are clamped at 0); heights are absolute doubles, which callers
// round to float32 before comparing them with or storing them into the grid.
#pragma once

#include <algorithm>
#include <cmath>
#include <concepts>
#include <cstdint>

#include "cutting/current_tool.h"

// The bands of the profile from the axis outward. A squared distance
// belongs to the first band whose squared limit it does not exceed.
//
//   band              limit (squared)            surface function
//   kBandTip          bottom_end_radius_sq       tip_band_z: tip flat, bottom cone,
//                                                cone around a flat centre, oval ellipse
//   kBandCorner       flank_start_radius_sq      corner_band_z: ball, convex torus,
//                                                concave corner
//   kBandFlank        cutting_radius_sq          flank_band_z: straight flank
//   kBandShank        shank_radius_sq            shank_band_z (neck and taper from the
//                                                radii), widened_shank_band_z (from the
//                                                widened radii, for the grid queries)
//   kBandHolder       outer_radius_sq, with a    holder_band_z: ARBOR flat steps, ARBOR2
//                     holder defined             cones, ARBOR3 flat or conical steps
//   kBandAttachment   square boxes above the     attachment_box_z
//                     holder, by |dx| and |dy|
//   kBandBeyond       nothing of the tool covers the point
//
// cutting_part_z chains the first three bands; tool_surface_z all of them
// as the stamp and the queries see the tool; get_tool_profile_z and
// get_tool_profile_z_r2 give the sweeps' profile, which differs only beyond
// the shank: there it is the flank line unless a holder step covers r.
enum ToolBand : int32_t {
  kBandTip = 0,
  kBandCorner = 1,
  kBandFlank = 2,
  kBandShank = 3,
  kBandHolder = 4,
  kBandAttachment = 5,
  kBandBeyond = 6,
};
// "tip", "corner", "flank", "shank", "holder", "attachment", "beyond";
// "unknown" for another code.
const char* tool_band_name(int band);

// How the shank band measures its slopes.
enum ShankMeasure : int32_t {
  kShankFromRadii = 0,          // from the cutting and taper-top radii (stamp, sweeps)
  kShankFromWidenedRadii = 1,   // from the pitch-widened radii (grid queries)
};

// A point's radial distance as the band functions take it: the square
// always, the distance itself only in the bands that need it.
// SquaredRadius takes the root on demand (at most once per band call);
// KnownRadius carries a distance the caller already has, which is then used
// as given.
struct SquaredRadius {
  double sq;  // mm2
  double root() const { return std::sqrt(std::max(sq, 0.0)); }
};
struct KnownRadius {
  double sq;  // mm2
  double r;   // mm
  double root() const { return r; }
};
template <class D>
concept RadialDistance = requires(const D& d) {
  { d.sq } -> std::convertible_to<double>;
  { d.root() } -> std::convertible_to<double>;
};

// The root of v, 0 for a negative v (a rounding residue, never a real
// distance).
inline double clamped_sqrt(double v) { return std::sqrt(std::max(v, 0.0)); }

// ---------------------------------------------------------------------------
// Bands of the cutting part. T is the tip z, cz the corner-centre z
// (T + corner_centre_z), both absolute mm.

// Tip band: T for a flat bottom; an oval tool's ellipse, T + oval_height at
// and beyond oval_radius; a cone from the axis; or a cone around a flat
// centre of radius tip_flat_radius.
template <RadialDistance D>
double tip_band_z(const CurrentTool& t, double T, const D& d) {
  if (t.bottom_slope == 0) return T;
  if (t.cutter.kind == kCutterOval) {
    if (d.sq < t.oval_radius_sq) return T + t.oval_height * (1 - clamped_sqrt(1 - d.sq / t.oval_radius_sq));
    return T + t.oval_height;
  }
  if (t.tip_flat_radius == 0) return T + t.bottom_slope * d.root();
  if (d.sq <= t.tip_flat_radius_sq) return T;
  return T + (d.root() - t.tip_flat_radius) * t.bottom_slope;
}

// Corner band: a ball about the axis (corner_centre_radius 0); a convex
// torus (positive corner radius as the tool table gives it), flat at cz once
// past its arc; or a concave corner (radius 0 or negative), flat at cz - rc
// inside its arc. The flat parts take no root.
template <RadialDistance D>
double corner_band_z(const CurrentTool& t, double cz, const D& d) {
  const double rc = t.corner_radius;
  const double rt = t.corner_centre_radius;
  if (rt == 0) return d.sq < t.corner_radius_sq ? cz - clamped_sqrt(t.corner_radius_sq - d.sq) : cz;
  if (t.cutter.corner_radius > 0) {
    const double u = d.root() - rt;
    return u < rc ? cz - clamped_sqrt(t.corner_radius_sq - u * u) : cz;
  }
  const double u = rc - d.root() + rt;
  return u < rc ? (cz - rc) + clamped_sqrt(t.corner_radius_sq - u * u) : cz - rc;
}

// Flank band: the straight line T + flank_slope r + flank_offset_z. A
// vertical flank (slope 0) needs no root and gives the same sum.
template <RadialDistance D>
double flank_band_z(const CurrentTool& t, double T, const D& d) {
  if (t.flank_slope == 0) return T + t.flank_offset_z;
  return T + t.flank_slope * d.root() + t.flank_offset_z;
}

// The cutting part: the tip, corner or flank band by the first limit d.sq
// does not exceed, the flank line past all three (callers test
// cutting_radius_sq first when they need the cutting part alone).
template <RadialDistance D>
double cutting_part_z(const CurrentTool& t, double T, double cz, const D& d) {
  if (d.sq <= t.bottom_end_radius_sq) return tip_band_z(t, T, d);
  if (d.sq <= t.flank_start_radius_sq) return corner_band_z(t, cz, d);
  return flank_band_z(t, T, d);
}

// Radius mill (kind 9): its cutting part falls again toward the axis, so
// it cannot be one of the shared bands, which assume a profile that never
// falls outward. Inside the recessed centre (mill_offset_sq, the B value
// squared) the flat T + A (A = f_height); elsewhere the ring's torus
// cz - sqrt(rc^2 - d^2) with d the distance from the ring's lowest circle.
inline double radius_mill_ring_z(const CurrentTool& t, double cz, double d) {
  return cz - clamped_sqrt(t.corner_radius_sq - d * d);
}
template <RadialDistance D>
double radius_mill_cutting_z(const CurrentTool& t, double T, double cz, const D& d) {
  if (d.sq <= t.mill_offset_sq) return T + t.cutter.f_height;
  return radius_mill_ring_z(t, cz, t.corner_centre_radius - d.root());
}

// ---------------------------------------------------------------------------
// Neck, shank, holder and attachment. Each expects a distance inside its
// band (see the table above).

// Shank band, from the radii. Length level 3 (only 3: levels 12 and 13 of
// the tool plug-ins take the one-slope form): neck + taper_slope_a (r - Rc)
// up to the taper top Rt, beyond it neck + taper + shank_slope (r - Rt).
// Every other level: neck + shank_slope (r - Rc).
template <RadialDistance D>
double shank_band_z(const CurrentTool& t, double T, const D& d) {
  const double neck = t.length.neck_length;
  const double r = d.root();
  if (t.length.level == kLength3) {
    if (t.taper_top_radius_sq < d.sq)
      return T + neck + t.length.taper_length + (r - t.taper_top_radius) * t.shank_slope;
    return T + neck + (r - t.cutting_radius) * t.taper_slope_a;
  }
  return T + neck + (r - t.cutting_radius) * t.shank_slope;
}

// Shank band as the grid queries measure it: each slope starts at the
// widened radius instead of the radius (the band limits stay), so the
// neck and the taper top stand flat out to the widened radii.
template <RadialDistance D>
double widened_shank_band_z(const CurrentTool& t, double T, const D& d) {
  const double neck = t.length.neck_length;
  const double r = d.root();
  if (t.length.level == kLength3) {
    if (d.sq <= t.taper_top_radius_sq) {
      const double base = T + neck;
      return r > t.widened_cutting_radius ? base + (r - t.widened_cutting_radius) * t.taper_slope_a : base;
    }
    const double base = T + (static_cast<double>(t.length.taper_length) + neck);
    return r > t.widened_taper_radius ? base + (r - t.widened_taper_radius) * t.shank_slope : base;
  }
  const double base = T + neck;
  return r > t.widened_cutting_radius ? base + (r - t.widened_cutting_radius) * t.shank_slope : base;
}

// Holder band (a holder defined, shank_radius_sq < d.sq <= outer_radius_sq),
// with z_k = holder_step_z[k], r_k = holder_step_radius[k] and i the first
// step from 1 whose squared radius covers d.sq:
//  - ARBOR3 (i up to step count + 1): i = 1 gives T + z_0; a step whose
//    mode (index i - 2) is non-zero is a cone from z_(i-2) at r_(i-1) to
//    z_(i-1) at r_i; a straight step gives T + z_(i-1).
//  - ARBOR2: within r_0 (the widened shank radius) T + z_0; otherwise every
//    step is a cone from z_(i-1) at r_(i-1) to z_i at r_i.
//  - ARBOR and any other kind: flat faces, T + z_(i-1).
// The cones never divide by zero: d.sq lies beyond the previous squared
// radius and within this one, so r_i > r_(i-1).
template <RadialDistance D>
double holder_band_z(const CurrentTool& t, double T, const D& d) {
  const auto& z = t.holder_step_z;
  const auto& rr = t.holder_step_radius;
  const auto& q = t.holder_step_radius_sq;
  const int last = std::clamp(t.holder_steps, 0, kMaxHolderSteps - 1);
  if (t.holder.kind == kArbor3) {
    for (int i = 1; i <= last; ++i) {
      const std::size_t k = static_cast<std::size_t>(i);
      if (d.sq > q[k]) continue;
      if (i == 1) return T + z[0];
      if (t.holder.step_mode[k - 2] != 0)
        return T + z[k - 2] + (z[k - 1] - z[k - 2]) * (d.root() - rr[k - 1]) / (rr[k] - rr[k - 1]);
      return T + z[k - 1];
    }
  } else if (t.holder.kind == kArbor2) {
    if (d.sq <= q[0]) return T + z[0];
    for (int i = 1; i <= last; ++i) {
      const std::size_t k = static_cast<std::size_t>(i);
      if (d.sq <= q[k]) return T + z[k - 1] + (z[k] - z[k - 1]) * (d.root() - rr[k - 1]) / (rr[k] - rr[k - 1]);
    }
  } else {
    for (int i = 1; i <= last; ++i) {
      const std::size_t k = static_cast<std::size_t>(i);
      if (d.sq <= q[k]) return T + z[k - 1];
    }
  }
  // Not reached inside the band: the outer radius is the last step radius.
  return T + t.holder_top_z;
}

// Attachment boxes, by the point's |dx| and |dy| from the axis (mm): 0 when
// either exceeds attachment_outer_half_width or no box covers both;
// otherwise 1 with z = T + attachment_step_z[b] of the first box b whose
// half width attachment_half_width[b + 1] covers both.
inline int attachment_box_z(const CurrentTool& t, double T, double abs_dx, double abs_dy, double& z) {
  const double outer = t.attachment_outer_half_width;
  if (abs_dx > outer || abs_dy > outer) return 0;
  const int count = std::clamp(t.attachment.steps, 0, kMaxAttachmentSteps);
  for (int b = 0; b < count; ++b) {
    const double w = t.attachment_half_width[static_cast<std::size_t>(b) + 1];
    if (abs_dx <= w && abs_dy <= w) {
      z = T + t.attachment_step_z[static_cast<std::size_t>(b)];
      return 1;
    }
  }
  return 0;
}

// ---------------------------------------------------------------------------
// Whole profile.

// The band of a squared distance by the radial limits alone (kBandTip ..
// kBandHolder, or kBandBeyond past the outer radius or, without a holder,
// past the shank).
inline int find_tool_band(const CurrentTool& t, double r_sq) {
  if (r_sq <= t.bottom_end_radius_sq) return kBandTip;
  if (r_sq <= t.flank_start_radius_sq) return kBandCorner;
  if (r_sq <= t.cutting_radius_sq) return kBandFlank;
  if (r_sq <= t.shank_radius_sq) return kBandShank;
  if (t.holder.defined && r_sq <= t.outer_radius_sq) return kBandHolder;
  return kBandBeyond;
}

// The tool's surface over a point as the stamp and the grid queries see it:
// the band (ToolBand) and, unless it is kBandBeyond, the surface z. Beyond
// the radial bands an active attachment covers the point by its boxes
// (abs_dx, abs_dy: the point's offsets from the axis, mm); a point outside
// every box, or with no active attachment, is kBandBeyond and z is left
// alone. Which of these bands may lower material is the caller's rule.
template <RadialDistance D>
int tool_surface_z(const CurrentTool& t, double T, double cz, const D& d, double abs_dx, double abs_dy,
                   int shank_measure, double& z) {
  const int band = find_tool_band(t, d.sq);
  switch (band) {
    case kBandTip: z = tip_band_z(t, T, d); return band;
    case kBandCorner: z = corner_band_z(t, cz, d); return band;
    case kBandFlank: z = flank_band_z(t, T, d); return band;
    case kBandShank:
      z = shank_measure == kShankFromWidenedRadii ? widened_shank_band_z(t, T, d) : shank_band_z(t, T, d);
      return band;
    case kBandHolder: z = holder_band_z(t, T, d); return band;
  }
  if (t.attachment_active && attachment_box_z(t, T, abs_dx, abs_dy, z)) return kBandAttachment;
  return kBandBeyond;
}

// The sweeps' profile: the height of the tool underside at distance r from
// the axis with the tip at T and the corner centre at cz (T +
// corner_centre_z). The bands up to the holder as above (shank from the
// radii); with no holder defined, or beyond the outer radius, the flank
// line T + flank_slope r + flank_offset_z.
template <RadialDistance D>
double tool_profile_z(const CurrentTool& t, double T, double cz, const D& d) {
  switch (find_tool_band(t, d.sq)) {
    case kBandTip: return tip_band_z(t, T, d);
    case kBandCorner: return corner_band_z(t, cz, d);
    case kBandFlank: return flank_band_z(t, T, d);
    case kBandShank: return shank_band_z(t, T, d);
    case kBandHolder: return holder_band_z(t, T, d);
  }
  return flank_band_z(t, T, d);
}

// The profile at distance r, r2 = r * r (both given; r is used as given).
inline double get_tool_profile_z(const CurrentTool& t, double T, double cz, double r, double r2) {
  return tool_profile_z(t, T, cz, KnownRadius{r2, r});
}
// The profile at the squared distance r2 (r = sqrt(r2) where a band needs it).
inline double get_tool_profile_z_r2(const CurrentTool& t, double T, double cz, double r2) {
  return tool_profile_z(t, T, cz, SquaredRadius{r2});
}
