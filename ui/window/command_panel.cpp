// The command panel (see command_panel.h): its layout, the texts and
// formats of its fields, and the drawing target it shares with the status
// bar.
#include "ui/window/command_panel.h"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "core/messages.h"
#include "core/state.h"
#include "cutting/state.h"
#include "nc/state.h"
#include "platform/text.h"
#include "platform/ui.h"
#include "run/run_loop.h"
#include "ui/state.h"
#include "ui/plugins/plugin_host.h"
#include "ui/window/status_bar.h"
#include "view/picking.h"
#include "view/state.h"


namespace {

// Draws the strip of fields at the left of the main window from the shared run, measuring, work
// and controller state. The rectangles must be laid out before anything is drawn. The panel
// drawing functions mostly leave early without a surface, then open a PanelDrawing, and these
// nest: touched rectangles collect in one box that the outermost flushes when it ends. Measured
// values are first copied into the panel's own store, so a later repaint shows them again without
// a new pick.
constexpr int32_t kRowHeight = 15;
constexpr int32_t kPanelWidth = 140;
constexpr double kUnboundedRadius = 10000.0;      // mm: a radius this large is a plane (or a line)
// Half of the last digit shown by the five-decimal format of the pair values.
constexpr float kPairValueZero = 5e-6f;           // smaller magnitudes show as 0

const char* pick(const char* japanese, const char* english) { return english_messages ? english : japanese; }

SurfaceRect row_rect(int32_t left, int32_t top, int32_t right) { return SurfaceRect{left, top, right, top + kRowHeight}; }

// The background's bottom stays 0 here, since the surface height is known only when the whole
// panel is drawn. The blocks are stacked by hand: axis rows start at 37, 52 and 67 and end at 82,
// where the offset buttons begin, so a change of row height or row count means moving the fixed
// tops below as well.
void lay_out_panel(CommandPanel& p) {
  p.background = SurfaceRect{0, 0, kPanelWidth, 0};
  p.controller_name = SurfaceRect{5, 5, 135, 20};
  p.control_heading = SurfaceRect{5, 22, 135, 37};
  for (int k = 0; k < kPanelAxes; ++k) {
    const int32_t top = 37 + kRowHeight * k;
    const auto i = static_cast<std::size_t>(k);
    p.plus_jog[i] = row_rect(5, top, 20);
    p.minus_jog[i] = row_rect(20, top, 35);
    p.axis_box[i] = row_rect(35, top, 65);
    p.position_value[i] = row_rect(65, top, 135);
  }
  p.d_code = row_rect(5, 82, 70);
  p.h_code = row_rect(70, 82, 135);
  p.workpiece = row_rect(5, 97, 70);
  p.get = row_rect(71, 97, 103);
  p.put = row_rect(103, 97, 135);
  p.m01 = row_rect(5, 117, 48);
  p.single = row_rect(48, 117, 91);
  p.define = row_rect(91, 117, 135);
  p.none = row_rect(5, 132, 55);
  p.go = row_rect(55, 132, 95);
  p.esc = row_rect(95, 132, 135);
  p.measured_heading = row_rect(5, 150, 135);
  // Row 0 is the heading's place and stays empty, which lets row numbers serve directly as
  // indices: row 1 starts at 165, row 11 at 315.
  p.measured_label[0] = p.measured_value[0] = SurfaceRect{};
  for (int r = 1; r < kMeasuredRows; ++r) {
    const int32_t top = 150 + kRowHeight * r;
    p.measured_label[static_cast<std::size_t>(r)] = row_rect(5, top, 65);
    p.measured_value[static_cast<std::size_t>(r)] = row_rect(65, top, 135);
  }
  for (int w = 0; w < kWorkRows; ++w) {
    const int32_t top = 333 + kRowHeight * w;
    p.work_label[static_cast<std::size_t>(w)] = row_rect(5, top, 65);
    p.work_value[static_cast<std::size_t>(w)] = row_rect(65, top, 135);
  }
}

void sunken(const SurfaceRect& rect, const std::string& text) { draw_status_field(rect, text, kFieldSunken); }
void raised(const SurfaceRect& rect, const std::string& text) { draw_status_field(rect, text, kFieldRaised); }

const SurfaceRect& measured_value(int row) { return command_panel.measured_value[static_cast<std::size_t>(row)]; }

// The letter comes from the controller settings, so the axes need not read X, Y, Z.
std::string axis_letter(int k) {
  return std::string(1, controller_settings.char_letter[static_cast<std::size_t>(k)]);
}

// The measured labels of rows 1 and 5 to 11 (rows 2 to 4 are letter boxes).
void draw_measured_labels() {
  // Indexed by row number; the empty entries keep the later labels on their rows.
  static constexpr std::string_view kJapanese[] = {"", "\t点数", "", "", "", "\tX増分", "\tY増分",
                                                   "\tZ増分", "\t距離", "\tR値(X)", "\tR値(Y)", "\tR値(3PT)"};
  static constexpr std::string_view kEnglish[] = {"", "\tCount", "", "", "", "\tDelta-X", "\tDelta-Y",
                                                  "\tDelta-Z", "\tDis", "\tR(X)", "\tR(Y)", "\tR(3PT)"};
  for (int r = 1; r < kMeasuredRows; ++r) {
    // These rows carry a coordinate system suffix that can change, so draw_axis_label_boxes2 draws
    // them.
    if (r >= 2 && r <= 4) continue;
    const auto i = static_cast<std::size_t>(r);
    sunken(command_panel.measured_label[i], std::string(english_messages ? kEnglish[i] : kJapanese[i]));
  }
}

// The work rows' labels and the pitch.
void draw_work_labels() {
  static constexpr std::string_view kJapanese[] = {"\t被切削材\t", "\t最大Ｘ値", "\t最大Ｙ値", "\t最大Ｚ値",
                                                   "\t最小Ｘ値", "\t最小Ｙ値", "\t最小Ｚ値"};
  static constexpr std::string_view kEnglish[] = {"\tWork\t", "\tMax-X", "\tMax-Y", "\tMax-Z",
                                                  "\tMin-X",  "\tMin-Y", "\tMin-Z"};
  const CommandPanel& cp = command_panel;
  for (int w = 0; w < kWorkRows; ++w) {
    const auto i = static_cast<std::size_t>(w);
    draw_status_field(cp.work_label[i], std::string(english_messages ? kEnglish[i] : kJapanese[i]),
                      w == 0 ? kFieldRaised : kFieldSunken);
  }
  // Value row 0 holds the pitch; the extents in draw_work_limits_panel start at row 1.
  raised(cp.work_value[0], english_messages ? format_c("\tPitch:%5.3f\t", work_grid.pitch)
                                           : format_c("\t精度:%5.3f\t", work_grid.pitch));
}

uint32_t color_of(const std::array<int32_t, 3>& rgb) { return surface_rgb(rgb[0], rgb[1], rgb[2]); }

// The radius rows: "*PLANE*" or "*LINE*" for an unbounded radius.
std::string radius_text(double radius, const char* unbounded) {
  // The sign does not matter: -10000 is unbounded too, while 9999.9 is still shown as a number.
  if (std::fabs(radius) >= kUnboundedRadius) return std::string("\t") + unbounded;
  return format_panel_coordinate(radius);
}

// Grows the box to the smallest rectangle holding both. {5, 82, 70, 97} and {70, 82, 135, 97} give
// {5, 82, 135, 97}.
void grow_box(SurfaceRect& box, const SurfaceRect& rect) {
  if (rect_empty(rect)) return;
  // The first rectangle replaces the empty box; a union with zeros would stretch the area to the
  // window's corner.
  if (rect_empty(box)) {
    box = rect;
    return;
  }
  box = SurfaceRect{std::min(box.left, rect.left), std::min(box.top, rect.top), std::max(box.right, rect.right),
                    std::max(box.bottom, rect.bottom)};
}

}  // namespace

// Replaces the whole state, nesting depth and flush box included, so it must not run while a
// PanelDrawing is alive.
void reset_command_panel_state() {
  command_panel = CommandPanel{};
  lay_out_panel(command_panel);
}

// Switches, log and measured values stay; just the rectangles are set again.
void set_command_panel_layout() { lay_out_panel(command_panel); }

// The widths are minimums: -12.5 is padded to nine characters as -12.500 for unit 1000, and a
// longer number widens the text instead of being cut.
std::string format_panel_coordinate(double value) {
  switch (controller_settings.unit) {
    case 1000: return format_c("\t\t%9.3f", value);
    case 100: return format_c("\t\t%8.2f", value);
    default: return format_c("\t\t%10.4f", value);
  }
}

// Callers take nullptr as the sign to draw nothing. A paint's own target comes before the window
// image, so fields drawn during a paint land in it.
Surface* panel_surface() {
  if (command_line_options.batch) return nullptr;
  if (gdi_resources.current_dc.surface != nullptr) return gdi_resources.current_dc.surface;
  return window_surface();
}

PanelDrawing::PanelDrawing() {
  // Only the outermost object empties the box; a nested one adds to what has been collected so
  // far.
  if (command_panel.drawing_depth++ == 0) command_panel.flush_box = SurfaceRect{};
}

PanelDrawing::~PanelDrawing() {
  CommandPanel& cp = command_panel;
  // An inner object leaves the flush to the outer one, so a full panel draw reaches the window in
  // one piece.
  if (--cp.drawing_depth > 0) return;
  // The surface is asked for again at the end, and the box is clipped to it. Without a surface the
  // box becomes empty and nothing is flushed.
  const Surface* s = panel_surface();
  const SurfaceRect box =
      s != nullptr ? intersect_rects(cp.flush_box, SurfaceRect{0, 0, s->width, s->height}) : SurfaceRect{};
  if (!rect_empty(box)) flush_window(box);
  cp.flush_box = SurfaceRect{};
}

// An empty rectangle leaves the flush box as it is but is still logged, with the time of the call.
void note_panel_draw(const SurfaceRect& rect, const std::string& text, int32_t style, uint32_t color) {
  CommandPanel& cp = command_panel;
  grow_box(cp.flush_box, rect);
  if (cp.log_enabled) cp.log.push_back(PanelDraw{rect, text, style, color, ui_now_ms()});
}

void draw_command_panel() {
  Surface* s = panel_surface();
  if (s == nullptr) return;
  // Held to the end of the function, so the nested drawing calls below share a single flush.
  PanelDrawing drawing;
  CommandPanel& cp = command_panel;
  cp.background.bottom = s->height;
  // The background goes first because it covers the whole strip and would paint over fields drawn
  // before it.
  raised(cp.background, "");
  const ControllerSettings& c = controller_settings;
  draw_field_text(cp.controller_name, c.name, color_of(c.name_text_color), color_of(c.name_back_color),
                  kAlignCentre, false);
  raised(cp.control_heading, pick("\t制御点座標値", "\tControl Point"));
  for (int k = 0; k < kPanelAxes; ++k) {
    raised(cp.plus_jog[static_cast<std::size_t>(k)], "\t+");
    raised(cp.minus_jog[static_cast<std::size_t>(k)], "\t-");
  }
  draw_axis_label_boxes();
  draw_position_panel(1);
  raised(cp.d_code, pick("\t径補正値", "\tD-Code"));
  raised(cp.h_code, pick("\t長補正値", "\tH-Code"));
  raised(cp.workpiece, pick("\tﾜｰｸ座標", "\tWorkpiece"));
  const int32_t entries = offsets_plugin_entries();
  // The entries are bits: 1 shows GET, 2 shows PUT, 3 shows both. A missing entry leaves bare
  // background.
  if (entries & kOffsetsGet) raised(cp.get, "\tGET");
  if (entries & kOffsetsPut) raised(cp.put, "\tPUT");
  draw_stop_mode_buttons();
  draw_status_field(cp.measured_heading, pick("\t計測位置のデータ", "\tMeasured Data"), kFieldNoBorders);
  draw_measured_labels();
  draw_axis_label_boxes2();
  draw_measured_point_panel();
  draw_measured_distance_panel();
  draw_work_labels();
  draw_work_limits_panel();
  draw_status_bar();
}

void draw_stop_mode_buttons() {
  if (panel_surface() == nullptr) return;
  PanelDrawing drawing;
  const CommandPanel& cp = command_panel;
  const RunState& rs = run_state;
  // The button of the current mode looks pressed, the others raised.
  const auto style = [&](int32_t mode) { return rs.stop_mode == mode ? kFieldSunken : kFieldRaised; };
  draw_status_field(cp.m01, "\tM01", style(kStopModeM01));
  draw_status_field(cp.single, pick("\tｼﾝｸﾞﾙ", "\tSingle"), style(kStopModeSingle));
  draw_status_field(cp.define, pick("\t指定", "\tDefine"), style(kStopModeDefine));
  draw_status_field(cp.none, pick("\tﾉﾝｽﾄｯﾌﾟ", "\tNone"), style(kStopModeNone));
  if (!run_is_suspended()) {
    draw_status_field(cp.go, "\t ", kFieldRtlReading);
    draw_status_field(cp.esc, "\t ", kFieldRtlReading);
  } else if (rs.waiting) {
    // Another program decides when the run goes on: no GO or ESC to offer.
  } else if (rs.blink_phase == 1) {
    raised(cp.go, "\tGO");
    raised(cp.esc, "\tESC");
  } else {
    // The buttons keep their raised frame in the other phase, so just their text blinks.
    raised(cp.go, "\t");
    raised(cp.esc, "\t");
  }
}

void draw_run_field(const char* text) {
  if (text == nullptr) return;
  const std::string t(text);
  // The comparison includes the leading tab; any text other than the exact ESC string goes to the
  // GO field.
  sunken(t == "\tESC" ? command_panel.esc : command_panel.go, t);
}

void draw_axis_label_boxes() {
  if (panel_surface() == nullptr) return;
  PanelDrawing drawing;
  // The same switch decides in draw_position_panel whether the origin is added, so letter and
  // number must be redrawn together when it changes.
  const char* machine = command_panel.control_point_display != 1 ? "m" : "";
  for (int k = 0; k < kPanelAxes; ++k)
    sunken(command_panel.axis_box[static_cast<std::size_t>(k)], "\t" + axis_letter(k) + machine);
}

void draw_axis_label_boxes2() {
  if (panel_surface() == nullptr) return;
  PanelDrawing drawing;
  // The w needs both the display switch and a non-zero work system; otherwise the row is marked m.
  const char* system = command_panel.measured_display && modal_state.work_system != 0 ? "w" : "m";
  for (int k = 0; k < kPanelAxes; ++k)
    sunken(command_panel.measured_label[static_cast<std::size_t>(2 + k)], "\t" + axis_letter(k) + system);
}

void draw_position_panel(int all) {
  if (panel_surface() == nullptr) return;
  PanelDrawing drawing;
  const CommandPanel& cp = command_panel;
  for (int k = 0; k < kPanelAxes; ++k) {
    // During a run only the axes the block moves on change.
    if (all != 1 && motion_block.start[k] == motion_block.end[k]) continue;
    double value = control_point[k];
    // The control point is in program coordinates; the origin turns it into machine coordinates,
    // so 12.5 with an origin of 100 shows 112.5.
    if (cp.control_point_display != 1) value += modal_state.program_origin[k];
    sunken(cp.position_value[static_cast<std::size_t>(k)], format_panel_coordinate(value));
  }
}

// Repeated holds before a repaint merge into one drawing, which reads the control point as it is
// by then.
void hold_position_panel(int) {
  command_panel.position_held = 1;
  hold_drawing();
}

void draw_held_position_panel() {
  if (command_panel.position_held == 0) return;
  // Cleared before drawing, so one hold leads to one drawing.
  command_panel.position_held = 0;
  draw_position_panel(1);
}

void draw_work_limits_panel() {
  if (panel_surface() == nullptr) return;
  PanelDrawing drawing;
  const CommandPanel& cp = command_panel;
  const WorkGrid& g = work_grid;
  const bool work = g.work_state != kWorkNone;
  // The grid has nx points but nx - 1 steps between them: origin 0, 101 points and pitch 0.5 give
  // a maximum of 50. Z comes directly from the top and bottom.
  const Vec3 max{g.origin_x + (g.nx - 1) * g.pitch, g.origin_y + (g.ny - 1) * g.pitch, g.top_z};
  const Vec3 min{g.origin_x, g.origin_y, g.bottom_z};
  for (int k = 0; k < kPanelAxes; ++k) {
    sunken(cp.work_value[static_cast<std::size_t>(1 + k)], work ? format_panel_coordinate(max[k]) : "\tundefined");
    sunken(cp.work_value[static_cast<std::size_t>(4 + k)], work ? format_panel_coordinate(min[k]) : "\tundefined");
  }
}

void draw_work_field() {
  if (panel_surface() == nullptr) return;
  PanelDrawing drawing;
  raised(command_panel.work_label[0], pick("\t被切削材\t", "\tWork\t"));
}

void draw_measured_point_panel() {
  if (panel_surface() == nullptr) return;
  PanelDrawing drawing;
  const CommandPanel& cp = command_panel;
  const MeasuredPanelValues& m = cp.measured;
  sunken(measured_value(1), format_c("\t\t%5d", m.count));
  const int32_t mouse_mode = static_cast<int32_t>(mouse_interaction.mouse_mode);
  for (int k = 0; k < kPanelAxes; ++k) {
    // With no traced points the rows show a dash, except in difference mode, where the stored
    // point is shown even at count 0.
    if (m.count == 0 && mouse_mode != kMouseDifference) {
      sunken(measured_value(2 + k), "\t-");
      continue;
    }
    double value = m.point[k];
    // With the display switch off, the program origin is added to give machine coordinates.
    if (!cp.measured_display) value += modal_state.program_origin[k];
    sunken(measured_value(2 + k), format_panel_coordinate(value));
  }
}

// Copies everything before drawing, since the drawing functions read the panel's copy and not
// measured_data. Outside measuring mode the new differences and radii are stored but stay undrawn
// until the distance rows are next painted.
void show_measured_fields(int32_t mouse_mode) {
  MeasuredPanelValues& v = command_panel.measured;
  const MeasuredData& md = measured_data;
  v.count = traced_points.count;
  v.point = md.point;
  v.delta = Vec3{md.dx, md.dy, md.dz};
  v.distance = md.distance;
  v.radius_x = md.radius_x;
  v.radius_y = md.radius_y;
  v.radius_3pt = md.radius_3;
  draw_measured_point_panel();
  if (mouse_mode == kMouseMeasure) draw_measured_distance_panel();
}

void show_traced_point_fields() {
  MeasuredPanelValues& v = command_panel.measured;
  v.count = traced_points.count;
  // If there is no last point, the earlier point stays in the panel's values; the differences and
  // radii are left alone in either case.
  if (const TracedPoint* last = traced_point_at(traced_points.count - 1)) v.point = Vec3{last->x, last->y, last->z};
  draw_measured_point_panel();
}

// The list and the panel's copy are cleared together, or the next repaint would show data of the
// former work.
void forget_traced_points() {
  clear_traced_points();
  clear_watched_point();
  command_panel.measured = MeasuredPanelValues{};
}

void draw_measured_distance_panel() {
  if (panel_surface() == nullptr) return;
  PanelDrawing drawing;
  const MeasuredPanelValues& m = command_panel.measured;
  // The count decides, not the values: without traced points all rows from the differences to the
  // radii show a dash.
  if (m.count == 0) {
    for (int r = 5; r <= 11; ++r) sunken(measured_value(r), "\t-");
    return;
  }
  for (int k = 0; k < kPanelAxes; ++k) sunken(measured_value(5 + k), format_panel_coordinate(m.delta[k]));
  sunken(measured_value(8), format_panel_coordinate(m.distance));
  sunken(measured_value(9), radius_text(m.radius_x, "*PLANE*"));
  sunken(measured_value(10), radius_text(m.radius_y, "*PLANE*"));
  // Exactly 0 means no three-point radius and shows a dash; a magnitude of 10000 or more reads as
  // a line.
  sunken(measured_value(11), m.radius_3pt == 0 ? std::string("\t-") : radius_text(m.radius_3pt, "*LINE*"));
}

// Borrows the rows of the Z difference and the distance. The results are not stored in the panel's
// values, so the next draw of the distance rows replaces them.
void draw_measured_pair_values(int code, float first, float second) {
  if (panel_surface() == nullptr) return;
  PanelDrawing drawing;
  switch (code) {
    case 0: {
      // Tiny values become a plain 0, which also avoids a minus sign before zeros: -0.000003 shows
      // as 0.00000. Five decimals are used whatever the controller's unit.
      const auto shown = [](float v) { return std::fabs(v) < kPairValueZero ? 0.0 : static_cast<double>(v); };
      sunken(measured_value(7), format_c("\t\t%10.5f", shown(first)));
      sunken(measured_value(8), format_c("\t\t%10.5f", shown(second)));
      return;
    }
    case 1:
      sunken(measured_value(7), "\t-");
      sunken(measured_value(8), "\t-");
      return;
    case 2:
      sunken(measured_value(7), "\tnone");
      sunken(measured_value(8), "\tnone");
      return;
    default:
      return;
  }
}
