// The drawing resources: making, remaking on a colour change, releasing;
// the off-screen image, the cursors, the window target and the detail
// question.
//
// What a colour change remakes:
//   WORK COLOR                         the work pen and ramp 0
//   WORK COLOR2                        ramp 50
//   PEN1..PEN3 COLOR                   ramps 100..200, in pen colour mode only
//   UP-CUT, DOWN-CUT, VERTICAL-CUT     ramps 100..200, in cut-direction mode only
//   PEN4..PEN7 COLOR                   ramps 250..400, in either mode
//   PENKI COLOR                        ramp 450
//   TOOL-TOP .. MINUS COLOR            their pen
//   TOP-PATH, CONTROL-PATH, CUT-PATH   their three pens
//   BACKGROUND                         the background brush
#include "view/resources.h"

#include <algorithm>
#include <string>

#include "core/ini_settings.h"
#include "core/messages.h"
#include "cutting/state.h"
#include "platform/ui.h"
#include "view/shading.h"

namespace {

SurfacePen solid_pen(ColorRef c) { return SurfacePen{kPenSolid, 1, surface_color(c)}; }

// The three pens share one colour and width 1 and differ only in style, in the order solid,
// dotted, dash-dot. PathPens is filled by position, so the order of its fields matters here.
PathPens path_pens(ColorRef c) {
  return PathPens{SurfacePen{kPenSolid, 1, surface_color(c)}, SurfacePen{kPenDotted, 1, surface_color(c)},
                  SurfacePen{kPenDashDot, 1, surface_color(c)}};
}

// Decides what the three code ramps stand for: the cut directions when the mode is 1, the first
// three pens for any other value.
bool by_cut_direction() { return ini_settings.display.color_mode == 1; }

// Rebuilds the list from nothing, so a repeated call does not pile up entries. The colours come
// from the reader plugins through drawing_hooks, not from the colour set, which is why
// apply_color_changes leaves these pens alone.
void make_plugin_path_pens() {
  GdiResources& res = gdi_resources;
  res.plugin_path_pens.clear();
  const int32_t plugins = drawing_hooks.reader_plugin_count();
  for (int32_t p = 0; p < plugins; ++p) {
    ColorRef colors[kMaxPluginPathColors] = {};
    // The reported count is not relied on as a loop bound: a negative one becomes 0, and one above
    // kMaxPluginPathColors is cut to the size of `colors`. Entries a plugin counts but does not
    // fill stay at colour 0.
    const int32_t n = std::clamp(drawing_hooks.reader_plugin_path_colors(p, colors), 0, kMaxPluginPathColors);
    std::vector<PathPens> pens;
    for (int32_t i = 0; i < n; ++i) pens.push_back(path_pens(colors[i]));
    // Pushed even when the plugin has no colours, so that the index in plugin_path_pens stays the
    // plugin's number.
    res.plugin_path_pens.push_back(std::move(pens));
  }
}

}  // namespace

// Reads the active colours at the time of the call, so it has to run again after the colour mode
// changes. apply_color_changes stores colours of the mode not shown without building their ramps,
// and they appear only through this function.
void rebuild_code_ramps() {
  const ColorSet& colors = ini_settings.colors;
  if (by_cut_direction()) {
    create_shade_brushes(kBaseCode1, colors.up_cut);
    create_shade_brushes(kBaseCode2, colors.down_cut);
    create_shade_brushes(kBaseCode3, colors.vertical_cut);
  } else {
    create_shade_brushes(kBaseCode1, colors.pen[0]);
    create_shade_brushes(kBaseCode2, colors.pen[1]);
    create_shade_brushes(kBaseCode3, colors.pen[2]);
  }
}

// With tool_top_color_mode 0 the pen takes the colour of the current tool's pen: pen 3 gives
// colors.pen[2]. The range test also guards the array index, so pen 0 or 8 falls back to the
// TOOL-TOP colour. The result is a snapshot, out of date once the tool's pen number or the mode
// changes.
void renew_tool_top_pen() {
  const ColorSet& colors = ini_settings.colors;
  ColorRef color = colors.tool_top;
  const int32_t pen = current_tool.pen;
  if (ini_settings.tool_top_color_mode == 0 && pen >= 1 && pen <= 7) color = colors.pen[pen - 1];
  gdi_resources.tool_top_pen = solid_pen(color);
}

void create_gdi_resources() {
  GdiResources& res = gdi_resources;
  const ColorSet& colors = ini_settings.colors;
  res.cursors[0] = kCursorArrow;
  res.cursors[1] = kCursorWait;
  // Slots 0 and 1 hold the arrow and the wait cursor, so the view cursor kViewCursorIds[i] sits in
  // slot 2 + i.
  for (int32_t i = 0; i < kViewCursorCount; ++i) res.cursors[2 + i] = view_cursor_shape(kViewCursorIds[i]);

  const uint32_t red = surface_rgb(255, 0, 0);
  res.null_pen = SurfacePen{};
  res.red_pen = SurfacePen{kPenSolid, 1, red};
  res.red_dotted_pen = SurfacePen{kPenDotted, 1, red};
  res.red_dotted_wide_pen = SurfacePen{kPenDotted, 2, red};
  res.green_pen = SurfacePen{kPenSolid, 1, surface_rgb(0, 255, 0)};
  res.grey_pen = SurfacePen{kPenSolid, 1, surface_rgb(191, 191, 191)};

  res.work_pen = solid_pen(colors.work);
  renew_tool_top_pen();
  res.tool_side_pen = solid_pen(colors.tool_side);
  res.arbor_pen = solid_pen(colors.arbor);
  res.attachment_pen = solid_pen(colors.attachment);
  res.construction_pen = solid_pen(colors.construction);
  res.plus_pen = solid_pen(colors.plus);
  res.minus_pen = solid_pen(colors.minus);
  res.top_path_pens = path_pens(colors.top_path);
  res.control_path_pens = path_pens(colors.control_path);
  res.cut_path_pens = path_pens(colors.cut_path);
  make_plugin_path_pens();

  create_shade_brushes(kBaseWork, colors.work);
  create_shade_brushes(kBaseDiscolored, colors.work2);
  rebuild_code_ramps();
  // A ramp starts at (pen + 1) * kShadeSteps: with steps of 50, pen 4 starts at 250 and pen 7 at
  // 400. Pens 1 to 3 are left to rebuild_code_ramps, because their ramps depend on the colour
  // mode.
  for (int32_t pen = 4; pen <= 7; ++pen) create_shade_brushes((pen + 1) * kShadeSteps, colors.pen[pen - 1]);
  create_shade_brushes(kBasePainted, colors.penki);
  create_shade_brushes(kBaseAlarm, make_color(255, 0, 0));
  res.background_brush = surface_color(colors.background);
  res.current_dc.background = res.background_brush;
  res.created = 1;
}

void delete_gdi_resources() {
  GdiResources& res = gdi_resources;
  // The cursors belong to the platform; everything else is ours.
  const auto cursors = res.cursors;
  // Resets the whole record, including the off-screen image and the current drawing context, so
  // the cursors must be copied out beforehand. The shade brushes live in a global of their own and
  // are cleared separately.
  res = GdiResources{};
  res.cursors = cursors;
  shade_ramps.brushes.fill(0);
}

void apply_color_changes() {
  ColorSet& active = ini_settings.colors;
  const ColorSet& staged = staging_colors;
  GdiResources& res = gdi_resources;
  // Compares and also stores: when the colours differ, the staged one becomes active before the
  // caller remakes anything, so the remake can read the active set.
  auto changed = [](ColorRef& a, ColorRef s) {
    if (a == s) return false;
    a = s;
    return true;
  };
  if (changed(active.work, staged.work)) {
    res.work_pen = solid_pen(active.work);
    create_shade_brushes(kBaseWork, active.work);
  }
  for (int32_t pen = 1; pen <= 7; ++pen) {
    if (!changed(active.pen[pen - 1], staged.pen[pen - 1])) continue;
    // Ramps 100..200 show the cut directions in that mode; the mode switch
    // rebuilds them from the pens later.
    if (pen >= 4 || !by_cut_direction()) create_shade_brushes((pen + 1) * kShadeSteps, active.pen[pen - 1]);
    // The tool top may be drawn in this pen's colour; renew_tool_top_pen itself checks whether the
    // mode asks for that.
    if (pen == current_tool.pen) renew_tool_top_pen();
  }
  const ColorRef directions[3] = {staged.up_cut, staged.down_cut, staged.vertical_cut};
  ColorRef* active_directions[3] = {&active.up_cut, &active.down_cut, &active.vertical_cut};
  for (int32_t i = 0; i < 3; ++i) {
    // The order of the two conditions matters: `changed` must run first so that the new colour is
    // stored even in pen colour mode, where no ramp is built.
    if (changed(*active_directions[i], directions[i]) && by_cut_direction()) {
      create_shade_brushes(kBaseCode1 + i * kShadeSteps, *active_directions[i]);
    }
  }
  if (changed(active.penki, staged.penki)) create_shade_brushes(kBasePainted, active.penki);
  if (changed(active.work2, staged.work2)) create_shade_brushes(kBaseDiscolored, active.work2);
  if (changed(active.tool_top, staged.tool_top)) renew_tool_top_pen();
  if (changed(active.tool_side, staged.tool_side)) res.tool_side_pen = solid_pen(active.tool_side);
  if (changed(active.arbor, staged.arbor)) res.arbor_pen = solid_pen(active.arbor);
  if (changed(active.attachment, staged.attachment)) res.attachment_pen = solid_pen(active.attachment);
  if (changed(active.construction, staged.construction)) res.construction_pen = solid_pen(active.construction);
  if (changed(active.plus, staged.plus)) res.plus_pen = solid_pen(active.plus);
  if (changed(active.minus, staged.minus)) res.minus_pen = solid_pen(active.minus);
  if (changed(active.top_path, staged.top_path)) res.top_path_pens = path_pens(active.top_path);
  if (changed(active.control_path, staged.control_path)) res.control_path_pens = path_pens(active.control_path);
  if (changed(active.cut_path, staged.cut_path)) res.cut_path_pens = path_pens(active.cut_path);
  if (changed(active.background, staged.background)) {
    res.background_brush = surface_color(active.background);
    // The drawing context holds its own copy of the background, so it has to follow the brush.
    res.current_dc.background = res.background_brush;
  }
}

int32_t resize_offscreen_image(int32_t width, int32_t height) {
  return resize_surface(gdi_resources.offscreen, width, height, gdi_resources.background_brush);
}

void set_view_clip(const SurfaceRect& rect) { gdi_resources.view_clip = rect; }

int32_t set_view_cursor(int32_t shape) { return set_cursor(shape); }

// While the spin timer runs, the rotate mode gets the view-spin cursor and every other mode the
// light-spin one.
void set_cursor_for_mode() {
  const bool spinning = drawing_hooks.spin_timer_running() != 0;
  if (!spinning) {
    set_view_cursor(kCursorArrow);
    return;
  }
  const int32_t mode = drawing_hooks.mouse_mode();
  set_view_cursor(view_cursor_shape(mode == kMouseModeRotate ? kCursorViewSpin : kCursorLightSpin));
}

// Starts from a fresh context, so nothing from earlier drawing carries over. Without a window it
// returns 0 and leaves the surface null, which end_main_dc takes as nothing to flush.
int32_t begin_main_dc() {
  GdiResources& res = gdi_resources;
  Surface* window = window_surface();
  res.current_dc = DrawContext{};
  res.current_dc.surface = window;
  res.current_dc.pen = res.null_pen;
  res.current_dc.background = res.background_brush;
  res.current_dc.opaque_background = 1;
  if (window == nullptr) return 0;
  res.current_dc.client = SurfaceRect{0, 0, window->width, window->height};
  clear_surface_clip(*window);
  return 1;
}

void end_main_dc() {
  GdiResources& res = gdi_resources;
  // The flush must come before the reset below, which discards the client rectangle.
  if (res.current_dc.surface != nullptr) flush_window(res.current_dc.client);
  res.current_dc = DrawContext{};
  res.current_dc.background = res.background_brush;
}

// Returns 1 for detail display and 0 otherwise. Only setting 1 asks the user, and any answer but
// Yes counts as no.
int32_t ask_detail_display() {
  switch (ini_settings.display_guidance) {
    case 2: return 1;  // DETAIL
    case 1: {          // YES
      const bool english = english_messages != 0;
      const std::string text = english ? "Detail Display?" : "精度を上げても良いですか？";
      const std::string title = english ? "Skip Displaying" : "現在表示が間引かれています";
      return show_message_box(text, title, kMbYesNo | kMbTopmost) == kIdYes ? 1 : 0;
    }
    default: return 0;  // NO
  }
}
