// The current tool: copies of the selected tool's records and the profile
// geometry derived from them for the current pitch. The profile is a solid
// of revolution in bands from the tip outward (tip flat, bottom cone or
// ellipse, corner arc, flank, shank taper, holder steps) with square
// attachment boxes above the holder. Every z is measured upward from the
// tip; lengths are mm, slopes dz/dr. The records (CurrentTool,
// CuttingRunFlags, ToolSelectHooks) are in cutting/state.h.
#pragma once

#include <cstdint>

#include "core/state.h"
#include "cutting/state.h"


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

// Which of the two selections of select_tool_widened renews the drawn tool:
// the one as read, or the widened one (whose shank the drawing then shows
// widened).
enum SelectionRenewing : int { kRenewAsRead = 0, kRenewWidened = 1 };

// Selects tool n as read and then again with its holder widened by the work
// grid's pitch, the selection the cut and the checks use; `renewing` says
// which of the two renews the drawn tool.
void select_tool_widened(int n, SelectionRenewing renewing);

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
