// The tool window's state, layout and procedure (see tool_window.h): the
// pocket arithmetic, the buttons, the clicks, the arrows' repeat and the
// animated moves on the window's timers, the wheel and the close.
#include "ui/window/tool_window.h"

#include <algorithm>
#include <cstdlib>

#include "core/services.h"
#include "core/state.h"
#include "cutting/current_tool.h"
#include "cutting/state.h"
#include "nc/state.h"
#include "run/run_loop.h"
#include "ui/plugins/editor_link.h"
#include "ui/window/main_window.h"
#include "ui/commands/menu_commands.h"
#include "view/tool_model.h"
#include "work/state.h"

namespace {

// Lets the user turn a magazine of tool pockets past a centre slot and make the tool there
// current. Messages enter through tool_window_proc; an arrow, the wheel or an animated move then
// changes the selection through step_pockets, which wraps it round the magazine, and the window is
// repainted. Two timers drive the motion: one repeats a held arrow, the other walks step by step
// to a clicked slot or to the first pocket. Selection, layout and timer counts are shared in
// tool_window. The magazine size must be read before pockets are stepped, as create_tool_window
// and show_tool_window_now do.
constexpr int64_t kRepeatStartMs = 10;   // the platform's shortest wait
constexpr int64_t kRepeatMs = 50;
constexpr int64_t kFirstMoveStepMs = 50;
constexpr int64_t kSlotMoveStepMs = 100;

// Tool 0 stands outside the magazine, whose pockets count from 1.
bool temporary_tool_mode() { return tool_table.current_tool == 0; }
bool run_on() { return run_is_active() != 0 || run_is_suspended() != 0; }
bool window_shown() { return tool_window.window != 0 && main_window.tool_window_shown != 0; }

// Right and bottom edges are excluded, so rectangles that touch never both claim a point.
bool contains(const SurfaceRect& r, int32_t x, int32_t y) {
  return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}

// The sum is made in 64 bits, so it cannot overflow before wrap_pocket brings it back to
// 1..magazine_size.
void step_pockets(int64_t steps) {
  ToolWindowState& tw = tool_window;
  tw.selected_pocket = wrap_pocket(static_cast<int64_t>(tw.selected_pocket) + steps, tw.magazine_size);
}

// The sign of `pressed` picks the arrow drawn held: negative back, positive forward, 0 neither.
// Only the two arrow rectangles are flushed.
void draw_arrows(int pressed) {
  Surface* s = child_window_surface(tool_window.window);
  if (s == nullptr) return;
  draw_tool_arrow_field(*s, tool_window.layout.arrow_back, "\t<<\t", pressed < 0);
  draw_tool_arrow_field(*s, tool_window.layout.arrow_forward, "\t>>\t", pressed > 0);
  flush_child_window(tool_window.window, tool_window.layout.arrow_back);
  flush_child_window(tool_window.window, tool_window.layout.arrow_forward);
}

// Button-up and close call this whether or not an arrow is held; the early return then spares the
// timer call and the redraw.
void stop_scrolling() {
  ToolWindowState& tw = tool_window;
  if (tw.scroll_state == 0) return;
  tw.scroll_state = 0;
  kill_child_timer(tw.window, kToolScrollTimer);
  draw_arrows(0);
}

// Only sets up the move: the first step comes with the first timer tick. Zero steps start no
// timer.
void start_move(int32_t steps, int64_t interval_ms) {
  ToolWindowState& tw = tool_window;
  if (steps == 0) return;
  tw.move_direction = steps > 0 ? 1 : -1;
  tw.move_steps = std::abs(steps);
  set_child_timer(tw.window, kToolMoveTimer, interval_ms);
}

void move_tick() {
  ToolWindowState& tw = tool_window;
  // Covers a tick that arrives when no steps remain.
  if (tw.move_steps <= 0) {
    kill_child_timer(tw.window, kToolMoveTimer);
    return;
  }
  step_pockets(tw.move_direction);
  --tw.move_steps;
  paint_tool_window(2);
  if (tw.move_steps == 0) {
    tw.move_direction = 0;
    kill_child_timer(tw.window, kToolMoveTimer);
  }
}

void scroll_tick() {
  ToolWindowState& tw = tool_window;
  if (tw.scroll_state == 0) {
    kill_child_timer(tw.window, kToolScrollTimer);
    return;
  }
  // Ticks 0 to 4 only count at the short interval, tick 5 slows the timer to 50 ms, and later
  // ticks step a pocket. A brief click thus moves just the one pocket that left_down stepped.
  if (tw.scroll_ticks == 5) {
    set_child_timer(tw.window, kToolScrollTimer, kRepeatMs);
  } else if (tw.scroll_ticks > 5) {
    step_pockets(tw.scroll_state);
    paint_tool_window(2);
  }
  ++tw.scroll_ticks;
  // Going back to 200 keeps the count bounded yet above 5, so a long hold goes on stepping without
  // a new delay.
  if (tw.scroll_ticks > 1000) tw.scroll_ticks = 200;
}

// The centre slot: its tool made current when it is another defined tool.
void make_ready_tool_current() {
  ToolWindowState& tw = tool_window;
  if (run_on()) return;
  const int32_t pocket = tw.selected_pocket;
  // The bound must be tested before the pocket indexes the cutter array below.
  if (pocket == tool_table.current_tool || pocket >= tool_count()) return;
  if (!tool_table.cutter[static_cast<std::size_t>(pocket)].defined) return;
  tool_table.current_tool = pocket;
  select_tool_widened(pocket, kRenewWidened);
  if (ini_settings.sound) play_sound("toolchg.wav", kSoundOnceAsync);
  paint_tool_window(1);
  if (work_grid.work_state != kWorkNone && ini_settings.tool_display) draw_tool_in_window(control_point);
}

void left_down(int32_t x, int32_t y) {
  ToolWindowState& tw = tool_window;
  // A click during a move is ignored; the temporary tool has no magazine.
  if (tw.move_steps > 0 || temporary_tool_mode()) return;
  const ToolWindowLayout& l = tw.layout;
  if (contains(l.panel, x, y)) {
    // Cycles 0, 1, 2 and back to 0.
    tw.panel_state = (tw.panel_state + 1) % 3;
    paint_tool_window(1);
    return;
  }
  if (contains(l.arrow_back, x, y) || contains(l.arrow_forward, x, y)) {
    // The state doubles as the step, 1 or -1, that scroll_tick adds. The first step is taken here
    // at once; the timer only serves the repeat.
    tw.scroll_state = contains(l.arrow_forward, x, y) ? 1 : -1;
    tw.scroll_ticks = 0;
    draw_arrows(tw.scroll_state);
    step_pockets(tw.scroll_state);
    paint_tool_window(2);
    set_child_timer(tw.window, kToolScrollTimer, kRepeatStartMs);
    return;
  }
  const int32_t slot = slot_at(l, x, y);
  if (slot < 0) return;
  if (slot == kToolCentreSlot) {
    make_ready_tool_current();
    return;
  }
  // A slot's column is its distance in pockets from the centre. A click three columns along the
  // lower row starts three forward steps, which bring that pocket to the centre slot.
  const int32_t column = slot_column(slot);
  start_move(slot < kToolCentreSlot ? -column : column, kSlotMoveStepMs);
}

void mouse_move(int32_t x, int32_t y) {
  const ToolWindowState& tw = tool_window;
  if (tw.scroll_state == 0) return;
  const SurfaceRect& held = tw.scroll_state > 0 ? tw.layout.arrow_forward : tw.layout.arrow_back;
  // Leaving the held arrow ends the repeat for good: coming back does not resume it, since the
  // state is then 0.
  if (!contains(held, x, y)) stop_scrolling();
}

void wheel(int32_t delta) {
  if (temporary_tool_mode() || mouse_interaction.zoom_box != 0 || tool_window.move_steps > 0) return;
  const int32_t steps = wheel_steps(delta);
  if (steps == 0) return;
  // Whole turns are dropped: 23 steps in a magazine of 20 move 3 pockets.
  step_pockets(steps % std::max(tool_window.magazine_size, 1));
  paint_tool_window(2);
}

// Closing only hides the window; its handle stays, so it can be shown again without being created
// anew. The setting is cleared before the menu checks are refreshed.
void close_window() {
  stop_scrolling();
  ini_settings.view_t = 0;
  show_tool_window_now(0);
  refresh_menu_checks();
}

void command(int id) {
  const TableFileState& tfs = table_file_state;
  switch (id) {
    case kToolEditButton:
      if (temporary_tool_mode()) return;
      if (tfs.header_arbor.status == kTableRead && !tfs.header_arbor.path.empty())
        launch_editor_for_file(ini_settings.exec_ttl_editor, tfs.header_arbor.path);
      launch_editor_for_file(ini_settings.exec_ttl_editor, tfs.tool_table.path);
      return;
    case kToolFirstButton:
      if (temporary_tool_mode() || tool_window.move_steps > 0) return;
      // Already at pocket 1 the step count is 0, and start_move does nothing.
      start_move(steps_to_first_pocket(tool_window.selected_pocket, tool_window.magazine_size), kFirstMoveStepMs);
      return;
    case kToolChangeButton:
      // Another table is never read under a run.
      if (run_on()) return;
      send_command(kCmdToolTable);
      return;
    default: return;
  }
}

ChildWindowDescription tool_window_description(const ToolWindowLayout& l) {
  ChildWindowDescription d;
  d.id = 214;
  d.name = "tool window";
  d.title = english_messages != 0 ? "Tool Window" : "工具表示";
  d.width = l.width;
  d.height = l.height;
  d.has_image = 1;
  const std::vector<std::string> texts = tool_window_button_texts();
  const int ids[3] = {kToolFirstButton, kToolEditButton, kToolChangeButton};
  // Ids, texts and rectangles are matched by position, so their three orders must agree.
  for (std::size_t k = 0; k < 3; ++k) d.buttons.push_back({ids[k], texts[k], l.buttons[k]});
  return d;
}

}  // namespace

int32_t wrap_pocket(int64_t pocket, int32_t size) {
  const int64_t n = std::max<int32_t>(size, 1);
  // The remainder of a negative number is negative in C++, hence the added n. With size 10, pocket
  // 0 gives -1, then 9, then pocket 10; pocket 11 gives 1. A size below 1 counts as 1.
  return static_cast<int32_t>(((pocket - 1) % n + n) % n + 1);
}

// With pocket 2 selected of 10, the slot three before the centre holds pocket 9. A magazine
// smaller than the slot count repeats pockets.
int32_t pocket_of_slot(int32_t slot, int32_t selected, int32_t size) {
  return wrap_pocket(static_cast<int64_t>(selected) - kToolCentreSlot + slot, size);
}

ToolWindowLayout compute_tool_window_layout(int32_t w, int32_t h) {
  ToolWindowLayout l;
  l.width = w;
  l.height = h;
  l.panel = SurfaceRect{5, 5, 2 * h / 3 - 5, h - 5};
  // For a width of 440, b is 41: column 5 starts at 396, column 1 at 232 and the centre slot at
  // 191. The button rectangles are not filled here.
  const int32_t b = w / 11 + 1;
  const int32_t upper_top = 5, upper_bottom = h / 2 - h / 12;
  // The rows leave a gap about the middle for the arrows: at height 240 the upper row ends at 100
  // and the lower starts at 140.
  const int32_t lower_top = h / 2 + h / 12, lower_bottom = h - 5;
  // Column c (1 next to the centre slot, 5 the rightmost) starts here.
  auto column_x = [&](int32_t c) { return w - b - 3 - (5 - c) * b; };
  for (int32_t c = 1; c <= 5; ++c) {
    const int32_t x = column_x(c);
    l.slot_rects[static_cast<std::size_t>(kToolCentreSlot - c)] = SurfaceRect{x, upper_top, x + b - 2, upper_bottom};
    l.slot_rects[static_cast<std::size_t>(kToolCentreSlot + c)] = SurfaceRect{x, lower_top, x + b - 2, lower_bottom};
  }
  const int32_t row = upper_bottom - upper_top;
  const int32_t cx = column_x(1) - b;
  l.slot_rects[kToolCentreSlot] = SurfaceRect{cx, h / 2 - row / 2, cx + b - 2, h / 2 - row / 2 + row};
  l.arrow_back = SurfaceRect{column_x(1), upper_bottom + 2, column_x(1) + b - 2, lower_top - 2};
  l.arrow_forward = SurfaceRect{column_x(2), upper_bottom + 2, column_x(2) + b - 2, lower_top - 2};
  return l;
}

int32_t slot_column(int32_t slot) { return std::abs(slot - kToolCentreSlot); }

int32_t slot_at(const ToolWindowLayout& layout, int32_t x, int32_t y) {
  for (int32_t s = 0; s < kToolSlots; ++s)
    if (contains(layout.slot_rects[static_cast<std::size_t>(s)], x, y)) return s;
  // A point between slots belongs to none.
  return -1;
}

std::vector<std::string> tool_window_button_texts() {
  if (english_messages != 0) return {"1-st", "Editor", "Change"};
  return {"先頭", "編集", "変更"};
}

int32_t steps_to_first_pocket(int32_t selected, int32_t size) {
  const int32_t n = std::max(size, 1);
  const int32_t forward = (n - wrap_pocket(selected, n) + 1) % n;
  const int32_t backward = wrap_pocket(selected, n) - 1;
  // The shorter way round wins: from pocket 18 of 20 it is 3 forward against 17 back. A tie goes
  // backward, as from pocket 11 of 20.
  return forward < backward ? forward : -backward;
}

int32_t wheel_steps(int32_t delta) {
  if (delta == 0) return 0;
  // One notch is 120. A delta of 300 gives 2 steps, the rest being dropped, while a smaller turn
  // such as 30 still gives one.
  if (std::abs(delta) > 120) return delta / 120;
  return delta > 0 ? 1 : -1;
}

void read_magazine_size() {
  ToolWindowState& tw = tool_window;
  // Pockets past the tool arrays would show nothing that exists.
  const int32_t arrays = std::max(tool_count() - 1, 1);
  tw.magazine_size = std::clamp(tool_table.largest_tool, 1, arrays);
  // A shrunken magazine may leave the selection past its end: pocket 30 becomes 6 with 24 pockets.
  tw.selected_pocket = wrap_pocket(tw.selected_pocket, tw.magazine_size);
}

int create_tool_window() {
  ToolWindowState& tw = tool_window;
  if (tw.window != 0 && child_window_description(tw.window) != nullptr) return 1;
  // The size follows the font: every text and button whole.
  std::vector<UiTextSize> buttons;
  for (const std::string& text : tool_window_button_texts()) buttons.push_back(push_button_size(text));
  // The layout must come before the description, which copies its size and button rectangles.
  tw.layout = fit_tool_window_layout(measure_tool_window_text_metrics(), buttons);
  const ChildWindowDescription d = tool_window_description(tw.layout);
  tw.panel_state = 0;
  tw.scroll_state = 0;
  read_magazine_size();
  tw.window = create_child_window(d, &tool_window_proc);
  if (tw.window == 0) return 0;
  main_window.tool_window_width = d.width;
  main_window.tool_window_height = d.height;
  if (main_window.tool_window_shown) show_tool_window_now(1);
  return 1;
}

int show_tool_window_now(int show) {
  // Noted even when no window exists yet, so that create_tool_window shows it once made.
  main_window.tool_window_shown = show ? 1 : 0;
  if (tool_window.window == 0) return 0;
  show_child_window(tool_window.window, main_window.tool_window_shown);
  if (show) {
    dock_child_windows(0);
    read_magazine_size();
    tool_window.redraw_kind = 0;
    paint_tool_window(3);
  }
  return 1;
}

// The shown flag is left alone, so that the window comes back after the zoom box only if it was
// shown before.
void hide_tool_window_for_zoom_box() {
  if (tool_window.window != 0) show_child_window(tool_window.window, 0);
}
void show_tool_window_after_zoom_box() {
  if (window_shown()) show_child_window(tool_window.window, 1);
}

void repaint_tool_window_if_shown() {
  if (window_shown()) paint_tool_window(1);
}

void repaint_tool_window_after_check(int interference) {
  // Stored even while the window is hidden, ready for a later paint.
  tool_window.interference = interference != 0 ? 1 : 0;
  repaint_tool_window_if_shown();
}

void invalidate_tool_window() {
  read_magazine_size();
  if (window_shown()) paint_tool_window(3);
}

void first_tool_window_page() {
  tool_window.panel_state = 0;
  // Paints nothing; the first page appears with the next paint.
  read_magazine_size();
}

void refresh_tool_window_now() {
  read_magazine_size();
  if (window_shown()) paint_tool_window(3);
}

void tool_window_proc(int, const UiMessage& message) {
  switch (message.id) {
    case kWmCommand: command(static_cast<int>(message.wparam)); return;
    case kWmLButtonDown: left_down(lparam_low(message.lparam), lparam_high(message.lparam)); return;
    case kWmMouseMove: mouse_move(lparam_low(message.lparam), lparam_high(message.lparam)); return;
    case kWmLButtonUp: stop_scrolling(); return;
    case kWmMouseWheel:
      // The wheel's turn is the high word of wparam, and signed: 0xFF88 must read as -120, not
      // 65416.
      wheel(static_cast<int16_t>(static_cast<uint16_t>((static_cast<uint32_t>(message.wparam) >> 16) & 0xFFFFu)));
      return;
    case kWmTimer:
      if (message.wparam == kToolScrollTimer) scroll_tick();
      else if (message.wparam == kToolMoveTimer) move_tick();
      return;
    case kWmPaint: paint_tool_window(3); return;
    case kWmClose: close_window(); return;
    default: return;
  }
}
