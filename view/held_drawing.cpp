// The held partial redraws and tool steps of a run. The partial redraw is
// exact for any rectangle holding every moved point's positions since the
// cell boxes were last made, so the union of the steps' rectangles draws
// in one pass what their redraws one by one would have.
#include "view/held_drawing.h"

#include "platform/ui.h"
#include "view/state.h"
#include "view/tool_model.h"
#include "view/work_drawing.h"

namespace {

bool region_held() { return !dirty_rectangle_empty(held_view_drawing.dirty); }

void draw_held_region() {
  HeldViewDrawing& h = held_view_drawing;
  if (!region_held()) return;
  dirty_rectangle = h.dirty;
  reset_dirty_rectangle(h.dirty);
  redraw_dirty_region(gdi_resources.offscreen, h.with_tool);
}

}  // namespace

void hold_dirty_region(int32_t with_tool) {
  HeldViewDrawing& h = held_view_drawing;
  if (dirty_rectangle_empty(dirty_rectangle)) return;
  merge_dirty_rectangle(h.dirty, dirty_rectangle);
  h.with_tool = with_tool;
  hold_drawing();
}

void hold_moving_tool_in_window(const Vec3& position) {
  HeldViewDrawing& h = held_view_drawing;
  h.tool = 1;
  h.tool_point = position;
  hold_drawing();
}

void draw_held_view_drawing() {
  draw_held_region();
  HeldViewDrawing& h = held_view_drawing;
  if (!h.tool) return;
  h.tool = 0;
  redraw_held_tool_in_window(h.tool_point);
}

void settle_held_view_drawing() {
  HeldViewDrawing& h = held_view_drawing;
  const bool region = region_held();
  if (!region && !h.tool) return;
  const bool copies = h.tool || (region && h.with_tool == 1);
  draw_held_region();
  h.tool = 0;
  if (copies) take_tool_out_of_window();
}
