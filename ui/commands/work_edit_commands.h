// The commands of the work menu that change the work in place: rotate or
// mirror, move, offset, cut at X, Y, Z values, thinning, paint and peel
// all, strip a pen colour and the removal volume. Each takes its
// parameters from its dialog (param 0, the menu) or from param and the
// settings (the command line; no dialog and no drawing), and answers 1
// when it changed or showed the work, 0 when it was cancelled or refused.
#pragma once

#include <cstdint>

// param: the mode (1 to 5).
int rotate_mirror_work_command(int id, int64_t param);
// param: the mode (1 by distance, 2 to a position).
int move_work_command(int id, int64_t param);
// param: the offset kind (1, 2, 3 normal; 11, 12 Z; 21, 22, 23 horizontal:
// whole work, painted points, painted points and outside); any other value
// keeps the last dialog's direction and flags.
int offset_work_command(int id, int64_t param);
int cut_at_xyz_command(int id, int64_t param);
int thin_work_command(int id, int64_t param);
int paint_all_command(int id, int64_t param);
int peel_all_command(int id, int64_t param);
// param (or batch mode): the pen, 1 to 7, 8 for every pen.
int strip_pen_color_command(int id, int64_t param);
int removal_volume_command(int id, int64_t param);
// 32911 to 32913: the modifier plug-in's answer through the plug-in host,
// then the grid's derived values, the work state and the repaint.
int modifier_plugin_command(int id, int64_t param);

// The offset kind of the command line into offset_job's direction and
// flags: 1 when it is one of the eight kinds, else 0 with nothing changed.
int apply_offset_kind(int64_t kind);

// The work state from the heights and attributes after the grid changed
// shape: top Z the highest height; 1 (2 with SHARE MODE YES), 2 when a
// height differs from top Z or an attribute is not 0.
void settle_work_state_from_surface();
