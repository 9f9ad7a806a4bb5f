// The command panel: the strip on the main window's left with the
// controller name, the control point and its jog buttons, the offset
// buttons, the stop-mode buttons with GO and ESC, the measured data of the
// picking and the work's pitch and extents. Every field is a fixed
// rectangle (CommandPanel) drawn as a status field (ui/window/status_bar.h).
//
// Invariants:
//  - The rectangles are fixed for the life of the window, but for the
//    background's bottom, which follows the client area.
//  - Coordinates are formatted by the controller's UNIT, in the C locale.
//  - Nothing is drawn in batch mode or without a window image; the fields
//    are drawn into the current drawing target (the paint's or the one of
//    begin_main_dc), else into the window image.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "core/geometry_types.h"
#include "platform/surface.h"
#include "ui/state.h"

// The panel's GET and PUT: the entries the offsets plug-in (kvsync)
// offers while it is enabled (offsets_plugin_entries, plugin_host.h).
enum OffsetsPluginEntries : int32_t { kOffsetsGet = 1, kOffsetsPut = 2 };

// The panel's rectangles, switches and log at program start.
void reset_command_panel_state();

// The fixed rectangles of every field; set at start-up when the settings
// are read, before the window draws anything.
void set_command_panel_layout();

// The whole panel and the status bar, the background down to the client's
// bottom.
void draw_command_panel();
// The four stop-mode buttons by StopMode, and GO and ESC: blank while no
// run is suspended, nothing while a suspended run waits for another
// program, else by the blink phase.
void draw_stop_mode_buttons();
// "\tGO" or "\tESC" drawn sunken in its field (the key was taken).
void draw_run_field(const char* text);
// The letter boxes of the control point rows ("\tX", or "\tXm" in machine
// coordinates) and of the measured point rows ("w" or "m").
void draw_axis_label_boxes();
void draw_axis_label_boxes2();
// The control point values: all three with `all` = 1, otherwise only the
// axes the current block moves on.
void draw_position_panel(int all);
// The run's control point, drawn with the next repaint of the screen: a
// person reads the last of many steps, never each (`step_index` unused).
void hold_position_panel(int step_index);
// The held control point values drawn, all three.
void draw_held_position_panel();
// The work's Max and Min rows, machine coordinates; "\tundefined" without
// a work.
void draw_work_limits_panel();
// The work field ("\tWork\t" / "\t被切削材\t", raised) drawn again: a
// press on it drew it sunken until its definition ended.
void draw_work_field();
// The count and the picked point rows.
void draw_measured_point_panel();
// A pick's measured data (and the traced list's count) into the panel's
// values, drawn: the point rows, and in the measuring mode the distance rows.
void show_measured_fields(int32_t mouse_mode);
// The traced list's count and its last point (program coordinates) into
// the panel's values, drawn: the point rows after a hand-tool or paint
// stroke.
void show_traced_point_fields();
// A new work: the traced points emptied, the watched point forgotten and
// the panel's measured values cleared (drawn with the next panel).
void forget_traced_points();
// Rows 5 to 11: the differences, the distance and the radii.
void draw_measured_distance_panel();
// The two results of the difference measuring in rows 7 and 8: code 0 the
// values, 1 "-", 2 "none"; any other code draws nothing.
void draw_measured_pair_values(int code, float first, float second);

// A coordinate as the controller's UNIT shows it: "\t\t%9.3f" (1000),
// "\t\t%8.2f" (100), "\t\t%10.4f" (any other).
std::string format_panel_coordinate(double value);

// ---------------------------------------------------------------------------
// The drawing target shared with the status bar.

// The image the panel draws into; nullptr in batch mode or without one.
Surface* panel_surface();
// One drawing call: the outermost one, when it ends, flushes what the
// fields inside it touched.
struct PanelDrawing {
  PanelDrawing();
  ~PanelDrawing();
  PanelDrawing(const PanelDrawing&) = delete;
  PanelDrawing& operator=(const PanelDrawing&) = delete;
};
// A field touched `rect`: it is flushed at the end of the outermost
// drawing call, and logged while logging is on.
void note_panel_draw(const SurfaceRect& rect, const std::string& text, int32_t style, uint32_t color);
