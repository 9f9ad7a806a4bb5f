// The current tool: copies of the selected tool's records and the profile
// geometry derived from them for the current pitch. The profile is a solid
// of revolution in bands from the tip outward (tip flat, bottom cone or
// ellipse, corner arc, flank, shank taper, holder steps) with square
// attachment boxes above the holder. Every z is measured upward from the
// tip; lengths are mm, slopes dz/dr.
#pragma once

#include <array>
#include <cstdint>

#include "core/state.h"

inline constexpr int kMaxHolderSteps = kMaxArborSteps + 2;  // ARBOR3 has one radius more

// Profile classes of the cutting part.
enum ProfileClass : int32_t {
  kProfileGeneral = 0,
  kProfileBallEnded = 1,  // corner radius equal to R within 0.001
  kProfileSharpFlat = 2,  // no corner, no angles
};

struct CurrentTool {
  int32_t number = 0;               // the selected tool number
  // copies
  CutterRecord cutter;
  ToolLenRecord length;
  ArborRecord holder;               // widened when the holder widening applies
  OptFeedRecord opt_feed;
  AttachmentRecord attachment;      // the machine's current attachment (widened)
  std::array<float, kMaxAttachmentSteps> attachment_half_width_unwidened{};
  float shift = 0;                  // mm
  int32_t pen = 0;                  // 0..7
  uint8_t pen_code = 0;
  int32_t attachment_active = 0;    // the attachment is checked
  int32_t temporary_tool = 0;       // tool 0 was defined by a plug-in
  // cutting part (R = D / 2)
  int32_t profile_class = kProfileGeneral;
  double corner_radius = 0;         // rc
  double corner_radius_sq = 0;
  double tip_flat_radius = 0;       // r0
  double tip_flat_radius_sq = 0;
  double bottom_slope = 0;          // s1
  double bottom_end_radius = 0;     // rcx: where the bottom meets the corner arc
  double bottom_end_radius_sq = 0;
  double corner_centre_radius = 0;  // rt
  double corner_centre_z = 0;       // zc
  double flank_start_radius = 0;    // rf
  double flank_start_radius_sq = 0;
  double flank_slope = 0;           // s2
  double flank_offset_z = 0;        // z2
  double cutting_radius = 0;        // Rc: outer radius of the cutting part
  double cutting_radius_sq = 0;
  double oval_height = 0;           // A
  double oval_radius = 0;           // B
  double oval_radius_sq = 0;
  double oval_join_z = 0;
  double mill_offset_sq = 0;        // radius mill: B squared
  double chip_limit_sq = 0;         // vertical tool: (R - chip width)^2
  // shank and holder
  double shank_radius = 0;          // Rs, at least Rc
  double shank_radius_sq = 0;
  double shank_slope = 0;
  double taper_slope_a = 0;
  double taper_top_radius = 0;      // Rt
  double taper_top_radius_sq = 0;
  double shank_start_z = 0;
  int32_t holder_steps = 0;         // entries of the two arrays below in use, minus one
  std::array<double, kMaxHolderSteps> holder_step_z{};
  std::array<double, kMaxHolderSteps> holder_step_radius{};
  std::array<double, kMaxHolderSteps> holder_step_radius_sq{};
  double holder_top_z = 0;
  double outer_radius = 0;
  double outer_radius_sq = 0;
  std::array<double, kMaxAttachmentSteps + 1> attachment_step_z{};
  std::array<double, kMaxAttachmentSteps + 1> attachment_half_width{};
  double attachment_outer_half_width = 0;  // the widest box's half width (not the top one's)
  // clearances and widened radii
  double tool_clearance = 0;
  double shank_clearance = 0;
  double clearance_radius = 0;
  double widened_cutting_radius = 0;
  double widened_taper_radius = 0;
  double widened_shank_radius = 0;
  double cutting_widening = 0;
  double taper_widening = 0;
  double shank_widening = 0;
  double widened_cutting_radius_sq = 0;
  double widened_taper_radius_sq = 0;
  double widened_shank_radius_sq = 0;
  // optimiser feeds
  float approach_feed = 50.0f;
  float max_optimised_feed = 0;
};
extern CurrentTool current_tool;
void reset_current_tool();

// What the run tells tool selection.
struct CuttingRunFlags {
  int32_t fast_run = 0;        // the fast run: no clearances
  int32_t optimising_run = 0;  // an optimising run widens the cutting radius
  int32_t attachment = -1;     // the machine's current attachment; -1: its initial one
};
extern CuttingRunFlags cutting_run_flags;

// What selection asks of the view. Runs only when set.
struct ToolSelectHooks {
  // Renews the tool pen and rebuilds the drawn tool from the unwidened
  // holder record.
  void (*renew_tool_display)(const ArborRecord& holder) = nullptr;
};
extern ToolSelectHooks tool_select_hooks;

// The SHIFT with which the temporary tool starts every run until a plug-in
// gives one.
inline constexpr float kTemporaryToolShift = -0.0123f;

// Builds current_tool from tool n (0 the temporary tool). With renew_display
// the drawn tool is renewed; widen_pitch > 0 widens the holder by the
// ARBOR CLEARANCE rule. Returns 1 when tool n is defined; 0 for an
// undefined tool (only the cutter copy is replaced, and nothing of the
// previous tool can cut: the cutting geometry is cleared) and for a number
// outside the table (nothing changes).
int select_tool(int n, int renew_display, double widen_pitch);

// The height of tool n's corner-arc centre above its tip as selection
// derives it (0 for an undefined tool); current_tool is left as it was.
double corner_centre_height_of_tool(int n);

// Clearances and the pitch-widened radii of current_tool for the grid pitch.
void compute_clearance_radii();

// The widened diameter of a holder step: d + 2c with ARBOR CLEARANCE a
// number c, else 2 sqrt((p/2)^2 + (p + d/2)^2).
double widen_diameter_by_clearance(double d, double pitch);

// The radius where an oval tool's ellipse meets its corner arc; 0 when no
// root lies strictly between d/2 - rc and d/2.
double solve_oval_profile_root(double b, double a, double rc, double d);
