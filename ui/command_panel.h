// The command panel: the strip on the main window's left with the
// controller name, the control point and its jog buttons, the offset
// buttons, the stop-mode buttons with GO and ESC, the measured data of the
// picking and the work's pitch and extents. Every field is a fixed
// rectangle (CommandPanel) drawn as a status field (ui/status_bar.h).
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

// The measured data the picking shows (the picking fills it before it asks
// for the measured rows).
struct MeasuredPanelValues {
  int32_t count = 0;       // points in the traced point list
  Vec3 point;              // mm, the picked point relative to the program origin
  Vec3 delta;              // mm, dX, dY, dZ
  double distance = 0;     // mm
  double radius_x = 0;     // mm, signed radius of curvature along X; 10000 or more: a plane
  double radius_y = 0;     // mm, the same along Y
  double radius_3pt = 0;   // mm, through three points; 10000 or more: a line; 0: fewer than three
};

// One field or text drawn, kept while logging is on (tests read it; the
// headless backend draws no glyphs).
struct PanelDraw {
  SurfaceRect rect;
  std::string text;          // as given: tabs and CP932 bytes as they stand
  int32_t style = 0;         // StatusFieldStyle, or kPanelPlainText
  uint32_t color = 0;        // the text colour
};
inline constexpr int32_t kPanelPlainText = -1;  // a plain text drawn into a rectangle

inline constexpr int kPanelAxes = 3;
inline constexpr int kMeasuredRows = 12;  // rows 1 to 11; row 0 unused
inline constexpr int kWorkRows = 7;       // row 0 the pitch, 1 to 6 Max and Min

struct CommandPanel {
  // Field rectangles, client pixels (right and bottom outside).
  SurfaceRect background;                          // bottom: the client's
  SurfaceRect controller_name;
  SurfaceRect control_heading;
  std::array<SurfaceRect, kPanelAxes> plus_jog, minus_jog, axis_box, position_value;  // X, Y, Z
  SurfaceRect d_code, h_code, workpiece, get, put;
  SurfaceRect m01, single, define, none, go, esc;
  SurfaceRect measured_heading;
  std::array<SurfaceRect, kMeasuredRows> measured_label, measured_value;
  std::array<SurfaceRect, kWorkRows> work_label, work_value;
  // Display switches: 1 work coordinates, 0 machine coordinates.
  int32_t control_point_display = 1;
  int32_t measured_display = 1;
  MeasuredPanelValues measured;
  // The block the NC line search found, shown with a reader plug-in
  // (status state 6): its motion type and target, program coordinates.
  int32_t found_motion_type = 0;
  Vec3 found_target;
  // The drawing log (off by default: production keeps nothing).
  int32_t log_enabled = 0;
  std::vector<PanelDraw> log;
  // Nested drawing calls; the outermost flushes `flush_box` to the screen.
  int32_t drawing_depth = 0;
  SurfaceRect flush_box;
  Surface measure_scratch;   // the 1 x 1 image texts are measured on
};
extern CommandPanel command_panel;

// What the panel asks of the services built apart from it; each is used
// only when set.
enum OffsetsPluginEntries : int32_t { kOffsetsGet = 1, kOffsetsPut = 2 };
struct CommandPanelHooks {
  // The width of a UTF-8 text in the status font, pixels (unset: the ui
  // service measures it).
  int32_t (*text_width)(const std::string& text) = nullptr;
  // The offsets plug-in is enabled: its OffsetsPluginEntries bits; 0 when
  // it is not.
  int32_t (*offsets_plugin_entries)() = nullptr;
};
extern CommandPanelHooks command_panel_hooks;

// The panel's rectangles, switches and log at program start; the hooks
// unset.
void reset_command_panel_state();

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
// The work's Max and Min rows, machine coordinates; "\tundefined" without
// a work.
void draw_work_limits_panel();
// The count and the picked point rows.
void draw_measured_point_panel();
// A pick's measured data (and the traced list's count) into the panel's
// values, drawn: the point rows, and in the measuring mode the distance rows.
void show_measured_fields(int32_t mouse_mode);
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
