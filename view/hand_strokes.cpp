// The paint and hand-tool strokes: the cell under the cursor, the cells
// interpolated from the last stroke point to it, the clipped square (or
// the weld's disc) of each, its redraw and the traced point of the call.
//
// Invariants:
//  - Every cell a step works on lies inside the grid (the interpolation
//    runs between two cells of the grid), and every square is clipped to it.
//  - The dirty rectangle is reset at each step and holds, when the step
//    redraws, every screen position a touched point had or has.
#include "view/hand_strokes.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "core/ini_settings.h"
#include "core/services.h"
#include "core/state.h"
#include "cutting/state.h"
#include "nc/state.h"
#include "view/picking.h"
#include "view/projection.h"
#include "view/resources.h"
#include "view/work_drawing.h"

namespace {

constexpr int32_t kCursorGrinder = 241;

bool grid_usable(const WorkGrid& g) {
  return g.work_state != kWorkNone && g.nx >= 2 && g.ny >= 2 && g.pitch > 0.0 &&
         static_cast<int64_t>(g.current_heights.size()) >= g.point_count &&
         static_cast<int64_t>(g.current_attributes.size()) >= g.point_count &&
         static_cast<int64_t>(g.screen_x.size()) >= g.point_count &&
         static_cast<int64_t>(g.screen_y.size()) >= g.point_count;
}

bool inside_grid(const WorkGrid& g, int32_t column, int32_t row) {
  return column >= 0 && row >= 0 && column < g.nx && row < g.ny;
}

// The cell under the cursor, only when it lies in the grid.
bool cursor_cell(int32_t x, int32_t y, int32_t& column, int32_t& row) {
  if (get_cell_under_cursor(x, y, column, row) != 1) return false;
  return inside_grid(work_grid, column, row);
}

// The stroke ends where the cursor left the work: its last point is the
// end of a run.
void end_traced_stroke() {
  const TracedPointList& list = traced_points;
  if (list.count <= 0) return;
  if (TracedPoint* last = traced_point_at(list.count - 1)) last->joined = 0;
}

// The previous cell of an interpolating stroke: the last cell while the
// list's last point goes on into this call, else the current cell.
void previous_cell(int32_t column, int32_t row, int32_t& px, int32_t& py) {
  px = column;
  py = row;
  const TracedPointList& list = traced_points;
  if (list.count <= 0) return;
  const TracedPoint* last = traced_point_at(list.count - 1);
  if (last == nullptr || last->joined != 1) return;
  int32_t lx = -1, ly = -1;
  if (traced_last_cell(lx, ly) == 1) {
    px = lx;
    py = ly;
  }
}

// The cells from (px, py) to (cx, cy): s steps, the last on the current
// cell. Both ends lie in the grid, so every step does too.
struct StrokeSteps {
  int32_t px = 0, py = 0, cx = 0, cy = 0;
  int64_t count = 1;
};

StrokeSteps steps_between(int32_t px, int32_t py, int32_t cx, int32_t cy) {
  StrokeSteps s{px, py, cx, cy, 1};
  const double dx = static_cast<double>(cx) - px, dy = static_cast<double>(cy) - py;
  s.count = std::max<int64_t>(1, static_cast<int64_t>(std::trunc(std::sqrt(dx * dx + dy * dy) + 0.5)));
  return s;
}

void step_cell(const StrokeSteps& s, int64_t i, int32_t& x, int32_t& y) {
  if (i == s.count) {
    x = s.cx;
    y = s.cy;
    return;
  }
  const double n = static_cast<double>(s.count), k = static_cast<double>(i);
  x = static_cast<int32_t>(std::trunc(k * (static_cast<double>(s.cx) - s.px) / n + s.px + 0.1));
  y = static_cast<int32_t>(std::trunc(k * (static_cast<double>(s.cy) - s.py) / n + s.py + 0.1));
  // The + 0.1 never carries past the far end; clamped all the same.
  x = std::clamp(x, 0, work_grid.nx - 1);
  y = std::clamp(y, 0, work_grid.ny - 1);
}

// The square of half-width m around (x, y), clipped to the grid.
struct Square {
  int32_t c0 = 0, c1 = -1, r0 = 0, r1 = -1;
};

Square square_at(int32_t x, int32_t y, int32_t m) {
  const WorkGrid& g = work_grid;
  if (m < 0) return Square{};
  // In 64 bits: m may be as large as the grid's extent.
  const int64_t c0 = std::max<int64_t>(int64_t{x} - m, 0), c1 = std::min<int64_t>(int64_t{x} + m, g.nx - 1);
  const int64_t r0 = std::max<int64_t>(int64_t{y} - m, 0), r1 = std::min<int64_t>(int64_t{y} + m, g.ny - 1);
  return Square{static_cast<int32_t>(c0), static_cast<int32_t>(c1), static_cast<int32_t>(r0),
                static_cast<int32_t>(r1)};
}

// The traced point of cell (column, row) at height z (mm, absolute), in
// program coordinates, joined to the next, at index count when the list
// has room and storage.
void write_traced_point(int32_t column, int32_t row, double z) {
  const TracedPointList& list = traced_points;
  if (list.count >= kMaxTracedPoints) return;
  TracedPoint* entry = traced_point_at(list.count);
  if (entry == nullptr) return;
  const WorkGrid& g = work_grid;
  const Vec3& o = modal_state.program_origin;
  entry->x = static_cast<float>(column * g.pitch + g.origin_x - o.x);
  entry->y = static_cast<float>(row * g.pitch + g.origin_y - o.y);
  entry->z = static_cast<float>(z - o.z);
  entry->joined = 1;
}

// The end of every call that got past its start: a list with room counts
// the call's point when it recorded one and keeps the current cell as the
// last; a full list is emptied and the call's point dropped.
int32_t finish_recording(int32_t column, int32_t row, bool recorded) {
  TracedPointList& list = traced_points;
  if (list.count >= kMaxTracedPoints) {
    clear_traced_points();
    return kStrokeListCleared;
  }
  // A point counts only where it was stored.
  const bool stored = recorded && traced_point_at(list.count) != nullptr;
  if (stored) {
    ++list.count;
    hand_stroke_hooks.draw_measured_point_panel();
  }
  set_traced_last_cell(column, row);
  return stored ? kStrokeRecorded : kStrokeNotRecorded;
}

// The step's squares into the off-screen image and on to the window.
// Without an image nothing is drawn, and the cell boxes of the drawing no
// longer hold for the moved points.
void redraw_step() {
  if (gdi_resources.offscreen.width > 0 && gdi_resources.offscreen.height > 0) {
    redraw_dirty_region(gdi_resources.offscreen, 0);
  } else {
    forget_cell_boxes();
  }
}

// Grows the dirty rectangle by the screen position of a point whose
// height did not move.
void grow_by_point(int32_t ix, int32_t iy, float height) {
  const WorkGrid& g = work_grid;
  int16_t sx = 0, sy = 0;
  project_point_short(view_state, ix * g.pitch, iy * g.pitch, height, sx, sy);
  grow_dirty_rectangle(dirty_rectangle, sx, sy);
}

// One step of a paint or peel stroke: every point of the square.
void paint_square(const Square& q, bool paint) {
  WorkGrid& g = work_grid;
  for (int32_t c = q.c0; c <= q.c1; ++c) {
    for (int32_t r = q.r0; r <= q.r1; ++r) {
      const int64_t k = point_index(g, c, r);
      uint8_t& a = g.current_attributes[static_cast<std::size_t>(k)];
      if (paint) {
        a = static_cast<uint8_t>(a | kPointMark);
      } else {
        a = static_cast<uint8_t>(a & ~kPointMark);
      }
      grow_by_point(c, r, g.current_heights[static_cast<std::size_t>(k)]);
    }
  }
  if (paint) {
    g.mark_state = kMarkSome;
    g.work_state = kWorkCut;
  } else if (g.mark_state == kMarkWholeSurface) {
    g.mark_state = kMarkSome;
  }
}

bool finite_nonzero(float v) { return v != 0.0f && std::isfinite(v); }

// What one call of a hand tool keeps across its steps.
struct HandToolCall {
  int32_t kind = 0;
  float amount = 0.0f;
  int32_t half_width = 0;
  double radius_sq = 0.0;  // mm2, the weld disc's
  uint8_t pen_code = 0;
  bool sound_started = false;  // the grinder's loop and cursor, once a call
  bool item_enabled = false;
  bool reached = false;        // a point of a square was reached
};

uint8_t pen_code_of_tool(int32_t kind) {
  const HandToolSettings& t = ini_settings.hand_tools;
  switch (kind) {
    case kHandToolWeld: return pen_code_of_pen(t.welding_pen);
    case kHandToolGrinder: return pen_code_of_pen(t.grinder_pen);
    default: return pen_code_of_pen(t.paper_pen);
  }
}

// The new height of a point of the square at height g, or false when it
// stays; the grinder's first point fixes the level.
bool hand_tool_height(HandToolCall& call, float g, float& out) {
  float& level = ini_settings.hand_tools.grinder_level;
  if (call.kind != kHandToolGrinder || level == kGrinderLevelUnset) {
    out = g + call.amount;
    if (call.kind == kHandToolGrinder) level = out;
    return true;
  }
  // Within one depth above the level: ground down to it.
  if (g + call.amount <= level && level < g) {
    out = level;
    return true;
  }
  return false;
}

// One step of a hand tool on cell (x, y): its square (or disc) changed,
// re-projected and redrawn. Returns false when the grinder skips it.
bool hand_tool_step(HandToolCall& call, int32_t x, int32_t y) {
  WorkGrid& g = work_grid;
  const float h = g.current_heights[static_cast<std::size_t>(point_index(g, x, y))];
  const float level = ini_settings.hand_tools.grinder_level;
  const bool levelled = call.kind == kHandToolGrinder && level != kGrinderLevelUnset;
  switch (call.kind) {
    case kHandToolWeld: play_sound(kSoundWelding, kSoundOnceAsync); break;
    case kHandToolPaper: play_sound(kSoundPaper, kSoundOnceAsync); break;
    default:
      // The cell must stand above the level but within one depth of it.
      if (levelled && !(h > level && level >= h + call.amount)) return false;
      if (!call.sound_started) {
        call.sound_started = true;
        play_sound(kSoundGrinder2, kSoundLooped);
        set_view_cursor(view_cursor_shape(kCursorGrinder));
      }
      break;
  }
  write_traced_point(x, y, levelled ? static_cast<double>(level) : static_cast<double>(h + call.amount));
  g.work_state = kWorkCut;
  reset_dirty_rectangle(dirty_rectangle, kDirtyResetStroke);
  if (call.kind == kHandToolWeld) hand_stroke_hooks.set_cutting_state(kCuttingAlarm);

  const Square q = square_at(x, y, call.half_width);
  const double pitch_sq = g.pitch * g.pitch;
  double highest = -HUGE_VAL;
  for (int32_t c = q.c0; c <= q.c1; ++c) {
    for (int32_t r = q.r0; r <= q.r1; ++r) {
      if (call.kind == kHandToolWeld) {
        const double dc = static_cast<double>(c) - x, dr = static_cast<double>(r) - y;
        if ((dc * dc + dr * dr) * pitch_sq > call.radius_sq) continue;
      }
      call.reached = true;
      const auto k = static_cast<std::size_t>(point_index(g, c, r));
      float& height = g.current_heights[k];
      float changed = height;
      if (hand_tool_height(call, height, changed)) {
        height = changed;
        highest = std::max(highest, static_cast<double>(changed));
        g.current_attributes[k] = call.pen_code;
        if (!g.line_tags.empty()) g.line_tags[k] = 0;
        if (!call.item_enabled) {
          call.item_enabled = true;
          hand_stroke_hooks.enable_paint_all_item();
        }
      }
      reproject_grid_point(c, r, static_cast<int64_t>(k), height);
    }
  }
  redraw_step();
  if (call.amount > 0.0f) {
    if (highest > g.top_z) g.top_z = highest;
    hand_stroke_hooks.draw_work_limits_panel();
  }
  return true;
}

}  // namespace

const char* stroke_result_name(int32_t result) {
  switch (result) {
    case kStrokeNothing: return "nothing";
    case kStrokeOffWork: return "off the work";
    case kStrokeSameCell: return "same cell";
    case kStrokePeelStarted: return "peel started";
    case kStrokeRecorded: return "recorded";
    case kStrokeNotRecorded: return "not recorded";
    case kStrokeListCleared: return "list cleared";
    default: return "unknown";
  }
}

int32_t stroke_half_width(double width, double pitch, int32_t extent) {
  if (!std::isfinite(width) || !std::isfinite(pitch) || pitch <= 0.0) return -1;
  // A tiny pitch makes the quotient infinite: the clamp takes it too.
  const double m = std::trunc(width * 0.5 / pitch);
  return static_cast<int32_t>(std::clamp(m, -1.0, static_cast<double>(std::max(extent, 0))));
}

int32_t apply_paint_stroke(int32_t x, int32_t y, int32_t paint, int32_t peel_started, float width) {
  WorkGrid& g = work_grid;
  if (!grid_usable(g) || !finite_nonzero(width)) return kStrokeNothing;
  int32_t column = -1, row = -1;
  if (!cursor_cell(x, y, column, row)) {
    end_traced_stroke();
    return kStrokeOffWork;
  }
  const bool painting = paint != 0;
  const int32_t m = stroke_half_width(width, g.pitch, std::max(g.nx, g.ny));
  if (!painting && peel_started == 0) {
    play_sound(kSoundHera1, kSoundOnceAsync);
    set_traced_last_cell(column, row);
    return kStrokePeelStarted;
  }
  int32_t px = column, py = row;
  previous_cell(column, row, px, py);
  write_traced_point(column, row, g.current_heights[static_cast<std::size_t>(point_index(g, column, row))]);

  // Peeling while the cursor goes down the screen leaves the work alone.
  const bool held_off = !painting && measured_data.previous_cursor_y < measured_data.cursor_y;
  const StrokeSteps steps = steps_between(px, py, column, row);
  bool sound_started = false;
  for (int64_t i = 1; i <= steps.count && !held_off; ++i) {
    if (!sound_started) {
      sound_started = true;
      play_sound(painting ? kSoundHake : kSoundHera2, kSoundLooped);
    }
    int32_t sx = 0, sy = 0;
    step_cell(steps, i, sx, sy);
    reset_dirty_rectangle(dirty_rectangle, kDirtyResetStroke);
    paint_square(square_at(sx, sy, m), painting);
    redraw_step();
  }
  return finish_recording(column, row, true);
}

int32_t apply_hand_tool_stroke(int32_t x, int32_t y, int32_t kind, float amount, float width) {
  WorkGrid& g = work_grid;
  if (!grid_usable(g) || !finite_nonzero(amount) || !std::isfinite(width)) return kStrokeNothing;
  if (kind != kHandToolWeld && kind != kHandToolGrinder && kind != kHandToolPaper) return kStrokeNothing;
  int32_t column = -1, row = -1;
  if (!cursor_cell(x, y, column, row)) {
    end_traced_stroke();
    return kStrokeOffWork;
  }
  int32_t lx = -1, ly = -1;
  if (traced_points.count > 0 && traced_last_cell(lx, ly) == 1 && lx == column && ly == row) {
    return kStrokeSameCell;
  }
  HandToolCall call;
  call.kind = kind;
  call.amount = amount;
  call.half_width = stroke_half_width(width, g.pitch, std::max(g.nx, g.ny));
  call.radius_sq = static_cast<double>(width) * width * 0.25;
  call.pen_code = pen_code_of_tool(kind);

  // Only the grinder follows the mouse between its cells; the weld and
  // the paper work on the cell under the cursor alone.
  int32_t px = column, py = row;
  if (kind == kHandToolGrinder) previous_cell(column, row, px, py);
  hand_stroke_hooks.set_cutting_state(kCuttingNone);
  const StrokeSteps steps = steps_between(px, py, column, row);
  for (int64_t i = 1; i <= steps.count; ++i) {
    int32_t sx = 0, sy = 0;
    step_cell(steps, i, sx, sy);
    hand_tool_step(call, sx, sy);
  }
  hand_stroke_hooks.set_cutting_state(kCuttingNone);
  return finish_recording(column, row, call.reached);
}
