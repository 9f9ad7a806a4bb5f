// The tool window: the magazine as a ring of 11 slots around the selected
// pocket (five before it above, five after it below, the selected one in
// the centre) with each tool's silhouette, and a panel with the current
// tool's silhouette and values; its title names the current tool. Browsing
// (arrows, wheel, slot clicks, "1-st") changes only the selected pocket;
// the centre slot makes its tool current, refused while a run is on.
//
// Invariants: pockets are always within 1 .. magazine size (a true modulo);
// the animated moves and the arrows' repeat run on the window's timers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/surface.h"
#include "platform/ui.h"
#include "ui/state.h"

// The smallest client size; a font that needs more room widens it (below).
inline constexpr int kToolWindowClientWidth = 400;
inline constexpr int kToolWindowClientHeight = 200;
// The most lines a column of the panel holds (the holder's four steps).
inline constexpr int kToolPanelLines = 8;
// The buttons: the tool table in the editor, back to pocket 1, another table.
enum ToolWindowButton : int { kToolEditButton = 1015, kToolFirstButton = 1016, kToolChangeButton = 1017 };

// `pocket` wrapped into 1 .. size (size below 1 counts as 1).
int32_t wrap_pocket(int64_t pocket, int32_t size);
// The pocket slot s (0..10) shows around `selected`.
int32_t pocket_of_slot(int32_t slot, int32_t selected, int32_t size);
// The layout of a client w x h: the panel, the slots and the arrow fields
// (the buttons and the text measures stay as they are).
ToolWindowLayout compute_tool_window_layout(int32_t width, int32_t height);
// The measures of the status font that the window draws its texts with.
ToolWindowTextMetrics measure_tool_window_text_metrics();
// The smallest layout, from 400 x 200 up, in which every text at `metrics`
// and the buttons of `buttons` sizes ("1-st", "Editor", "Change" in the
// language in use) stand whole and apart; the buttons placed.
ToolWindowLayout fit_tool_window_layout(const ToolWindowTextMetrics& metrics, const std::vector<UiTextSize>& buttons);
// The labels of the panel's value lines and the captions a slot may show,
// in the language in use: what the layout measures.
std::vector<std::string> tool_window_value_labels();
std::vector<std::string> tool_window_slot_captions();
// The buttons' texts in the language in use, in their order from the top.
std::vector<std::string> tool_window_button_texts();
// The column of a row slot: 1 next to the centre slot up to 5; 0 for the centre.
int32_t slot_column(int32_t slot);
// The slot under a client point: 0..10, -1 none.
int32_t slot_at(const ToolWindowLayout& layout, int32_t x, int32_t y);
// The steps of "1-st": positive forward, negative backward, the shorter way.
int32_t steps_to_first_pocket(int32_t selected, int32_t size);
// The pockets a wheel delta moves (0 for a delta of 0).
int32_t wheel_steps(int32_t delta);

// The magazine size read again from the tool table, the selected pocket
// kept within it.
void read_magazine_size();
// The window made hidden (shown with main_window.tool_window_shown) and
// its size kept in main_window. 1 when made.
int create_tool_window();
int show_tool_window_now(int show);
// Hidden for a zoom box and shown again after it (only when its flag is set).
void hide_tool_window_for_zoom_box();
void show_tool_window_after_zoom_box();
// Repaints: kind 1 the panel and the strip, 2 the strip, 3 everything.
void paint_tool_window(int kind);
// The hooks the window fills: repainted after a run step changed the tool,
// after an interference (its contact marks), after a table read (first
// page: panel state 0, the magazine read again), and by the menu command.
void repaint_tool_window_if_shown();
void repaint_tool_window_after_check(int interference);
void invalidate_tool_window();
void first_tool_window_page();
void refresh_tool_window_now();
// The window's procedure.
void tool_window_proc(int window, const UiMessage& message);

// ---------------------------------------------------------------------------
// The drawing (ui/window/tool_window_draw.cpp)

// One value line of the panel: its label and value.
struct ToolParamLine {
  std::string label;
  double value = 0;
};
// The value column of tool n's panel, in order, and its holder column.
std::vector<ToolParamLine> tool_description_lines(int n);
std::vector<ToolParamLine> tool_holder_lines(int n);
// The window title for tool n.
std::string tool_window_title(int n);
// The panel's values of tool n drawn into `surface` in `panel`.
void draw_tool_description(Surface& surface, const SurfaceRect& panel, int n);
// One value line: `line` moved one line pitch down (15 px, more for a
// taller font), then the label and "=%6.2f" drawn at its old top left.
void draw_tool_param_line(Surface& surface, const std::string& label, SurfaceRect& line, double value);
// The side view of tool n in `rect`: 1 when a silhouette was drawn, 0 when
// only its number was (no tool, or a height or diameter that is 0 or not finite).
// `captions` 0 leaves out the diameter and holder height above the drawing
// (the panel lists them among its lines).
int draw_tool_silhouette(Surface& surface, const SurfaceRect& rect, int n, int show_number, int captions = 1);
// The outline helpers: points of the right half (x outward from the axis,
// z upward from the tip, mm), consecutive duplicates dropped.
using OutlinePoints = std::vector<std::pair<double, double>>;
OutlinePoints make_ball_outline_points(double centre_radius, double corner_radius, double end_angle);
OutlinePoints make_tool_corner_arc_points(double centre_x, double centre_z, double radius, double from, double to);
OutlinePoints make_tool_reverse_arc_points(double centre_x, double centre_z, double radius, double from, double to);
OutlinePoints make_outline_points(double centre_x, double centre_z, double radius, double from, double to, int steps);
// The asin of a value clamped to [-1, 1].
double clamped_asin(double value);
// An arrow field drawn raised or pressed, its text centred.
void draw_tool_arrow_field(Surface& surface, const SurfaceRect& rect, const std::string& text, bool pressed);
// A text drawn (kept in tool_window.log while logging is on).
void note_tool_window_text(const SurfaceRect& rect, const std::string& text, uint32_t color);
// A text drawn at (x, y) within `box` and kept in tool_window.texts; its width.
int32_t draw_tool_window_text(Surface& surface, int32_t x, int32_t y, const std::string& text, uint32_t color,
                              const SurfaceRect& box);
