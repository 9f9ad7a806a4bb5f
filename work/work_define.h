// Defining a work: the pitch choice (fixed or automatic, and the move pitch
// that follows it), the grid counts of a box, the allocation beside the
// current work, the initialisation of a fresh grid, and the three
// definitions (two corner points, around the work coordinate origin, the
// NC program's extents).
//
// Invariants:
//  - A definition that is refused (reversed extents, an NC error of the
//    check run, a failed allocation) leaves the work, work_definition and
//    the pitches as they were.
//  - After a definition the grid holds NX x NY points at the top Z, every
//    attribute and line tag 0, the undo pair a copy, work state 1 (2 with
//    SHARE MODE YES), and the box's maximum X and Y snapped to the grid.
#pragma once

#include <cstdint>

#include "core/geometry_types.h"
#include "work/state.h"

// The 23 candidates of the automatic pitch, mm, in the order they are tried.
inline constexpr double kAutoPitchCandidates[] = {0.001, 0.002, 0.005, 0.01, 0.02, 0.025, 0.05, 0.1,
                                                 0.2,   0.25,  0.5,   1.0,  1.5,  2.0,   2.5,  3.0,
                                                 4.0,   5.0,   6.0,   7.0,  8.0,  9.0,   10.0};

// Results of the definitions.
enum WorkDefineResult : int {
  kWorkDefineOk = 1,
  kWorkDefineCancelled = 0,    // the dialog was cancelled
  kWorkDefineReversed = -1,    // a maximum not above its minimum (its message shown)
  kWorkDefineNoMemory = -2,    // the grid could not be allocated ("Memory over! Try again!")
  kWorkDefineNcError = -3,     // the check run ended with an NC error (reported as its RunEndCode)
  kWorkDefineNoProgram = -4,   // no check run could be made
};

// With PITCH(WORK) AUTO picks the user pitch from the candidates for the
// box of work_definition (the first whose NX x NY is within the point
// limit; none: the user pitch stays) and raises it to MINIMUM PITCH(WORK)
// when that is above 0 and the pitch is not above it. Always: work pitch =
// user pitch, and with PITCH(MOVE) AUTO move pitch = factor x work pitch.
// Changes ini_settings' pitches only.
void choose_auto_pitch();

// Grid points along an extent: trunc(extent / pitch + 1.5), at least 2
// (and saturating at the int32 range).
int32_t grid_count_for_extent(double extent, double pitch);

// Allocates work_grid for nx x ny points at `pitch` (coordinate table
// filled) beside the current work, which stays whole until the new arrays
// exist: 1 and the new (empty) grid in place, or 0 with the current work
// as it was (alloc_failure says why). A shared work cannot hold two sizes
// at once and is reallocated in place: there a failure leaves no work.
int alloc_work_grid_beside_current(int32_t nx, int32_t ny, double pitch);

// Prepares a grid just allocated or loaded: a work of state 0 gets every
// current height at the top Z, the bottom at the origin Z and state 1 (2
// with SHARE MODE YES); the view centres on the work and sets its eye
// distance (work_view_hooks); unless the user fixed it, the discolouration band
// becomes origin Z .. origin Z + 2/3 of the height.
void init_fresh_work();
// Every line tag 0 when the work keeps line tags.
void fill_line_tags_with_default();
// Every attribute byte of the current pair and the other pair 0.
void fill_attributes_with_default();

// Definition by two corner points (the two-point dialog through
// work_dialog_hooks, then work_definition's box): extents checked X, Y, Z, the
// pitch chosen, the grid allocated at the box's minimum corner and
// initialised, the control point placed by NEW CONTROL POINT (and written
// back to the INI), the program origin reset, the view refitted, the sound
// played. WorkDefineResult.
int define_work_by_two_points();
// The same definition from work_definition's box as it stands, without the
// dialog: the command line's work box.
int define_work_from_box();
// Definition around the work coordinate origin (the origin dialog, then
// work_definition's axes): per axis the side, size and margins, offset by
// the external offset and the selected work system. WorkDefineResult.
int define_work_around_origin();
// The same from work_definition as it stands, without the dialog (a
// program chosen while no work exists).
int define_work_around_origin_as_set();
// Definition from the extents of the NC program (work_command_hooks'
// run_nc_extent_check) widened by WORK MARGIN(X/Y/Z); the control point
// stays at the program's start point. WorkDefineResult.
int define_work_from_nc_extents();

// The box definition shared by all three and by tests: allocates and
// initialises a work for `min` .. `max` (max X and Y snapped to the grid)
// with the pitch already chosen in ini_settings.work_pitch. 1, or 0 with
// the current work as it was.
int make_work_from_box(const Vec3& min, const Vec3& max);
