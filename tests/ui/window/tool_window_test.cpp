// The tool window on the headless backend: the ring of pockets around the
// selected one, the moves of the clicks, "1-st", the wheel and the held
// arrows on the virtual clock, making a tool current, and the drawing of
// the silhouettes and the panel's lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "core/state.h"
#include "nc/state.h"
#include "platform/sound.h"
#include "platform/text.h"
#include "platform/ui.h"
#include "cutting/state.h"
#include "run/state.h"
#include "support/png_image.h"
#include "support/test_support.h"
#include "ui/input_fixture.h"
#include "ui/window/main_window.h"
#include "ui/state.h"
#include "ui/window/tool_window.h"

namespace {

// Sets just what a flat cutter needs here; the other fields keep their defaults, so a test can add
// a name, an angle or another kind afterwards.
CutterRecord flat(float d, float h) {
  CutterRecord c;
  c.defined = 1;
  c.kind = kCutterFlat;
  c.diameter = d;
  c.effective_length = h;
  return c;
}

// Drives the window through the messages a user would cause, moves the virtual clock with tick(),
// and reads results from the window's state and from its log of drawn texts. The log stands in for
// the glyphs, which the headless backend does not draw.
class ToolWindow : public InputTest {
 protected:
  void SetUp() override {
    InputTest::SetUp();
    ini_settings.max_magazine = 30;
    alloc_tool_arrays();
    // Pockets 21 to 30 are defined as well, so the ring's wrap at largest_tool below comes from
    // the magazine size and not from an empty pocket. Index 0 is left out: it is the temporary
    // tool.
    for (int n = 1; n <= 30; ++n) tool_table.cutter[static_cast<std::size_t>(n)] = flat(10, 30);
    tool_table.largest_tool = 20;
    tool_table.current_tool = 1;
    main_window.tool_window_shown = 1;
    // Without the log, drawn_numbers() and logged() would have nothing to search.
    tool_window.log_enabled = 1;
    ASSERT_EQ(create_tool_window(), 1);
  }
  void TearDown() override {
    reset_tool_table();
    reset_headless_sound();
    InputTest::TearDown();
  }
  static int window() { return tool_window.window; }
  static void press(int32_t x, int32_t y) {
    deliver_child_message(window(), UiMessage{kWmLButtonDown, kMkLeftButton, pack_lparam(x, y)});
  }
  static void release(int32_t x, int32_t y) {
    deliver_child_message(window(), UiMessage{kWmLButtonUp, 0, pack_lparam(x, y)});
  }
  // Aims at the middle of the slot's rectangle, with press and release at the same point, so it
  // follows the layout if that changes.
  static void click_slot(int32_t slot) {
    const SurfaceRect& r = tool_window.layout.slot_rects[static_cast<std::size_t>(slot)];
    press((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    release((r.left + r.right) / 2, (r.top + r.bottom) / 2);
  }
  // The clock moves first, so that a timer falling due within these milliseconds is handled by the
  // dispatch of the same tick.
  static void tick(int64_t ms) {
    advance_clock_ms(ms);
    dispatch_queued_messages(1000);
  }
  // The steps of an animated move until it ends, at `ms` each.
  static int run_move(int64_t ms) {
    // The limit of 100 turns a move that never ends into a wrong step count instead of a hanging
    // test; the longest move by a slot click is five steps.
    int steps = 0;
    while (tool_window.move_steps > 0 && steps < 100) {
      tick(ms);
      ++steps;
    }
    return steps;
  }
  // The pocket number drawn at the bottom right of each slot, as the log saw it.
  static std::vector<int> drawn_numbers() {
    // A slot whose number was not logged stays -1. Where the log holds several paints, later
    // entries overwrite earlier ones, so the result is the newest number of each slot.
    std::vector<int> out(kToolSlots, -1);
    for (const PanelDraw& d : tool_window.log)
      for (int s = 0; s < kToolSlots; ++s) {
        const SurfaceRect& r = tool_window.layout.slot_rects[static_cast<std::size_t>(s)];
        const ToolWindowTextMetrics& m = tool_window.layout.text;
        // A number is recognised by its place alone, the bottom right corner less the metrics of
        // the number text. A change of that placement in the drawing has to be followed here, or
        // every slot reads -1.
        if (d.rect.left == r.right - m.number_width && d.rect.top == r.bottom - m.number_height && d.text.size() >= 2)
          out[static_cast<std::size_t>(s)] = text_to_int(d.text);
      }
    return out;
  }
  // Compares the whole text, so a longer line that merely contains the words does not count.
  static bool logged(const std::string& text) {
    return std::any_of(tool_window.log.begin(), tool_window.log.end(),
                       [&](const PanelDraw& d) { return d.text == text; });
  }
};

TEST_F(ToolWindow, the_ring_shows_the_pockets_before_the_selected_one_above_and_after_it_below) {
  // Pocket 2 of 20 makes the upper row cross the end of the ring: slot 4 shows 1, slot 3 wraps to
  // 20, and slot 0, five before the selected one, shows 17.
  tool_window.selected_pocket = 2;
  paint_tool_window(3);
  const std::vector<int> n = drawn_numbers();
  // From the centre outwards: slots 4 to 0 above, 6 to 10 below.
  EXPECT_EQ((std::vector<int>{n[4], n[3], n[2], n[1], n[0]}), (std::vector<int>{1, 20, 19, 18, 17}));
  EXPECT_EQ(n[5], 2);
  EXPECT_EQ((std::vector<int>{n[6], n[7], n[8], n[9], n[10]}), (std::vector<int>{3, 4, 5, 6, 7}));
  EXPECT_TRUE(logged("Ready") || logged("待機中"));
  EXPECT_TRUE(logged("使用中"));  // pocket 1 is the current tool
  EXPECT_EQ(tool_window.ready_pocket, 2);
  // The layout: the upper row's slots go right to left, the centre slot
  // stands left of both rows, vertically centred.
  const auto& s = tool_window.layout.slot_rects;
  for (int k = 0; k < 4; ++k) EXPECT_GT(s[static_cast<std::size_t>(k)].left, s[static_cast<std::size_t>(k + 1)].left);
  EXPECT_LT(s[5].right, s[4].left);
  // The sum of top and bottom is twice the slot's middle, so it is compared with the full height;
  // the 1 allows for an odd height.
  EXPECT_LE(std::abs(s[5].top + s[5].bottom - tool_window.layout.height), 1);
}

// Runs through every selected pocket of each size from 1 to 25, including magazines with fewer
// pockets than slots, where one pocket stands in several slots. The move follows the clicked slot,
// not the shorter way: with 3 pockets and 1 selected, slot 10 shows 3 and takes five steps
// forward, though one step back would reach it.
TEST_F(ToolWindow, a_slot_click_brings_its_pocket_to_the_centre_in_its_columns_steps_for_every_magazine) {
  for (int32_t size = 1; size <= 25; ++size) {
    tool_table.largest_tool = size;
    // Called after each change of largest_tool and before a pocket is selected, so that the window
    // works with the new size.
    read_magazine_size();
    for (int32_t selected = 1; selected <= size; ++selected) {
      for (int32_t slot = 0; slot < kToolSlots; ++slot) {
        // A click on the centre slot moves nothing; it makes the tool current and has its own test
        // below.
        if (slot == kToolCentreSlot) continue;
        SCOPED_TRACE(std::to_string(size) + " " + std::to_string(selected) + " " + std::to_string(slot));
        tool_window.selected_pocket = selected;
        paint_tool_window(3);
        // The expected pocket is read from the drawing, before the click repaints it. This ties
        // what the user sees in the slot to where the click leads, without repeating the ring's
        // arithmetic.
        const int shown = drawn_numbers()[static_cast<std::size_t>(slot)];
        ASSERT_GE(shown, 1);
        ASSERT_LE(shown, size);
        click_slot(slot);
        EXPECT_EQ(run_move(100), std::abs(slot - kToolCentreSlot));
        EXPECT_EQ(tool_window.selected_pocket, shown);
      }
    }
  }
}

TEST_F(ToolWindow, a_click_during_a_move_is_ignored) {
  tool_window.selected_pocket = 10;
  click_slot(10);  // five steps forward
  // Uses up the first of the five steps, so four must remain below and the move must end at 10 + 5
  // = 15.
  tick(100);
  click_slot(0);   // five back: ignored while the first move runs
  EXPECT_EQ(click_child_button(window(), kToolFirstButton), 1);  // ignored too
  EXPECT_EQ(run_move(100), 4);
  EXPECT_EQ(tool_window.selected_pocket, 15);
  EXPECT_EQ(headless_next_event_ms(), -1);  // no timer left running
}

// Counts both ways by walking them and expects the shorter one. With 20 pockets and 18 selected,
// forward takes 3 steps (19, 20, 1) and backward 17, so the first pocket seen is 19. From pocket 1
// both counts are zero and no move starts.
TEST_F(ToolWindow, first_goes_the_shorter_way_round_to_pocket_one) {
  for (int32_t size = 1; size <= 25; ++size) {
    tool_table.largest_tool = size;
    read_magazine_size();
    for (int32_t selected = 1; selected <= size; ++selected) {
      SCOPED_TRACE(std::to_string(size) + " " + std::to_string(selected));
      tool_window.selected_pocket = selected;
      // The two ways, walked one pocket at a time.
      int forward = 0, backward = 0;
      for (int32_t p = selected; p != 1; p = p == size ? 1 : p + 1) ++forward;
      for (int32_t p = selected; p != 1; --p) ++backward;
      std::vector<int32_t> seen;
      EXPECT_EQ(click_child_button(window(), kToolFirstButton), 1);
      while (tool_window.move_steps > 0) {
        // Each tick of 50 ms has to bring one step; a tick without a step would lengthen `seen`
        // and fail the count.
        tick(50);
        seen.push_back(tool_window.selected_pocket);
      }
      EXPECT_EQ(static_cast<int>(seen.size()), std::min(forward, backward));
      EXPECT_EQ(tool_window.selected_pocket, 1);
      // When both ways are equally long, as from pocket 11 of 20 with ten steps each, the
      // direction is left open and just the count is checked.
      if (forward < backward && !seen.empty()) {
        EXPECT_EQ(seen[0], selected == size ? 1 : selected + 1);
      }
    }
  }
  // The requested tool of the interpreter is not the browser's.
  EXPECT_EQ(tool_table.current_tool, 1);
}

TEST_F(ToolWindow, the_wheel_moves_by_whole_notches_with_one_repaint) {
  struct Case {
    int32_t delta;
    int32_t moved;
  };
  // Half a notch, 60, counts as a whole step in either direction. The last delta, -32760, is the
  // largest negative number of whole notches that fits the signed 16 bits of the message.
  for (const Case c : {Case{120, 1}, Case{-120, -1}, Case{60, 1}, Case{360, 3}, Case{0, 0}, Case{-60, -1},
                       Case{120 * 45, 45}, Case{-120 * 273, -273}}) {
    SCOPED_TRACE(c.delta);
    tool_window.selected_pocket = 10;
    const int64_t flushes = headless_child_window(window())->flushes;
    // The delta travels in the high word. Masking keeps the 16 bits of a negative value, -120
    // becoming 0xFF88, and the unsigned type keeps the shift from overflowing a signed int.
    const auto wparam = static_cast<std::intptr_t>(static_cast<uint32_t>(c.delta & 0xFFFF) << 16);
    deliver_child_message(window(), UiMessage{kWmMouseWheel, wparam, 0});
    // The remainder of a negative number is negative in C++, hence the added 20 and the second
    // remainder. For -273: 9 - 273 = -264, remainder -4, then 16, so pocket 17.
    const int32_t want = ((10 - 1 + c.moved) % 20 + 20) % 20 + 1;
    EXPECT_EQ(tool_window.selected_pocket, want);
    // However many notches one message carries, the window is flushed once; a delta of zero
    // flushes nothing.
    EXPECT_EQ(headless_child_window(window())->flushes - flushes, c.moved == 0 ? 0 : 1);
  }
}

TEST_F(ToolWindow, a_held_arrow_steps_at_once_then_every_50_ms_after_the_first_60) {
  tool_window.selected_pocket = 10;
  const SurfaceRect& r = tool_window.layout.arrow_forward;
  press(r.left + 2, r.top + 2);
  EXPECT_EQ(tool_window.selected_pocket, 11);
  std::vector<int64_t> steps;
  int32_t last = 11;
  // Ticks of 10 ms are fine enough to record when each step falls. The end of the first 60 ms
  // brings no step itself: the first comes at 60 + 50 = 110, then one every 50 up to 260, which
  // leaves pocket 15.
  for (int k = 0; k < 26; ++k) {
    tick(10);
    if (tool_window.selected_pocket != last) steps.push_back(ui_now_ms());
    last = tool_window.selected_pocket;
  }
  EXPECT_EQ(steps, (std::vector<int64_t>{110, 160, 210, 260}));
  // Leaving the arrow stops it, and the release after it changes nothing.
  deliver_child_message(window(), UiMessage{kWmMouseMove, kMkLeftButton, pack_lparam(r.right + 40, r.top)});
  // Long enough for several more steps if the arrow were still held.
  tick(200);
  EXPECT_EQ(tool_window.selected_pocket, last);
  release(r.right + 40, r.top);
  // "<<" steps back; the release stops it.
  const SurfaceRect& b = tool_window.layout.arrow_back;
  press(b.left + 2, b.top + 2);
  EXPECT_EQ(tool_window.selected_pocket, last - 1);
  release(b.left + 2, b.top + 2);
  tick(500);
  EXPECT_EQ(tool_window.selected_pocket, last - 1);
}

TEST_F(ToolWindow, the_centre_slot_makes_its_tool_current_only_when_it_can) {
  ini_settings.sound = 1;
  // The display hook is replaced by an empty one, so the test sees the choice of the tool without
  // a display to renew.
  tool_select_hooks.renew_tool_display = [](const ArborRecord&) {};
  tool_table.cutter[4] = CutterRecord{};  // an empty pocket
  struct Case {
    const char* what;
    int32_t pocket;
    void (*prepare)();
    int32_t current_after;
  };
  // Just the first row changes the current tool. The others leave it as it was after prepare(),
  // which for the temporary tool is 0 and not the 1 set in the loop.
  const Case cases[] = {
      {"another tool", 3, [] {}, 3},
      {"the current tool", 1, [] {}, 1},
      {"an empty pocket", 4, [] {}, 1},
      {"a suspended run", 3,
       [] {
         run_state.run_mode = kRunCutAndShow;
         nc_reader.line_held = 1;
       },
       1},
      {"the temporary tool", 3, [] { tool_table.current_tool = 0; }, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    tool_table.current_tool = 1;
    // A row must not inherit from the one before: the suspended run leaves its mode and the held
    // line set, and the first row leaves its sound in the list. prepare() therefore runs after
    // these resets.
    reset_run_state();
    nc_reader.line_held = 0;
    reset_headless_sound();
    c.prepare();
    tool_window.selected_pocket = c.pocket;
    click_slot(kToolCentreSlot);
    EXPECT_EQ(tool_table.current_tool, c.current_after);
    // Pocket 3 is expected as current in the successful row alone, so it also tells whether the
    // sound is due.
    const bool selected = c.current_after == 3;
    EXPECT_EQ(!headless_sound().played.empty() && headless_sound().played.back().name == "toolchg.wav", selected);
    if (selected) {
      EXPECT_TRUE(logged("使用中"));
    }
  }
  reset_run_state();
}

TEST_F(ToolWindow, change_reads_no_table_under_a_run_and_close_clears_the_flag_and_the_check) {
  run_state.run_mode = kRunCutAndShow;
  // The click itself is delivered and returns 1 even under a run; that it had no effect shows in
  // the empty list of file choosers.
  EXPECT_EQ(click_child_button(window(), kToolChangeButton), 1);
  EXPECT_TRUE(headless_ui().file_choosers.empty());
  reset_run_state();
  // Set beforehand so that its clearing by the close can be seen; SetUp already set the shown
  // flag. The child window is hidden and not destroyed, as the last line still reads it.
  ini_settings.view_t = 1;
  deliver_child_message(window(), UiMessage{kWmClose, 0, 0});
  EXPECT_EQ(ini_settings.view_t, 0);
  EXPECT_EQ(main_window.tool_window_shown, 0);
  EXPECT_EQ(headless_child_window(window())->shown, 0);
}

// ---------------------------------------------------------------------------
// The drawing

struct DrawnBox {
  // The limits start inside out so that the first pixel sets all four. They mean nothing while
  // `pixels` is 0, so check that first.
  int32_t min_x = std::numeric_limits<int32_t>::max(), max_x = -1, min_y = std::numeric_limits<int32_t>::max(),
          max_y = -1;
  int64_t pixels = 0;
};

// What differs from black in `rect` of `s`, ignoring the texts' rows.
DrawnBox drawn_in(const Surface& s, const SurfaceRect& rect, int32_t top) {
  // Rows start at `top` and not at rect.top. The right and bottom edges are exclusive, while the
  // maxima returned are the last drawn pixels themselves.
  DrawnBox b;
  for (int32_t y = top; y < rect.bottom; ++y)
    for (int32_t x = rect.left; x < rect.right; ++x) {
      if (surface_pixel(s, x, y) == 0) continue;
      ++b.pixels;
      b.min_x = std::min(b.min_x, x);
      b.max_x = std::max(b.max_x, x);
      b.min_y = std::min(b.min_y, y);
      b.max_y = std::max(b.max_y, y);
    }
  return b;
}

// The defaults describe a bare cutter without length data, holder or shift. `labels` lists the
// panel's lines in their expected order.
struct DrawCase {
  const char* name;
  CutterRecord cutter;
  ToolLenRecord length{};
  ArborRecord arbor{};
  float shift = 0;
  std::vector<std::string> labels;
};

CutterRecord cutter(int32_t kind, float d, float r, float h) {
  CutterRecord c = flat(d, h);
  c.kind = kind;
  c.corner_radius = r;
  return c;
}

std::vector<DrawCase> draw_cases() {
  ArborRecord holder;
  holder.defined = 1;
  holder.steps = 2;
  holder.diameter[0] = 30;
  holder.height[0] = 20;
  holder.diameter[1] = 50;
  holder.height[1] = 30;
  ToolLenRecord level1;
  // The overhang of 40 exceeds the flat cutter's effective length of 30, so the overhang decides
  // the height of that drawing.
  level1.level = kLength1;
  level1.overhang = 40;
  ToolLenRecord level3;
  level3.level = kLength3;
  level3.overhang = 50;
  level3.neck_length = 25;
  level3.taper_length = 8;
  level3.a_angle = 1.5f;
  level3.b_angle = 30;
  level3.shank_diameter = 10;
  CutterRecord taper = cutter(kCutterTaperBall, 3.1f, 2, 30);
  taper.side_angle = 5;
  taper.upper_diameter = 8;
  CutterRecord vertical = cutter(kCutterVertical, 10, 0, 30);
  vertical.chip_width = 2;
  CutterRecord oval = cutter(kCutterOval, 10, 0, 20);
  oval.f_height = 3;
  // Half the diameter of 10, so this is the plain oval; the next one's 8 lies above it and comes
  // with a corner radius.
  oval.e_width = 5;
  CutterRecord oval_r = cutter(kCutterOval, 10, 1, 20);
  oval_r.f_height = 3;
  oval_r.e_width = 8;
  CutterRecord tslot = cutter(kCutterTSlot, 20, 1, 10);
  tslot.upper_diameter = 8;
  tslot.t_slot_1 = 2;
  tslot.t_slot_2 = 4;
  CutterRecord radius = cutter(kCutterRadiusMill, 12, 3, 3);
  radius.f_height = 2;
  CutterRecord drill = cutter(kCutterOther, 10, 0, 30);
  drill.bottom_angle = 31;
  CutterRecord drill_r = cutter(kCutterOther, 10, 1, 30);
  drill_r.side_angle = 4;
  drill_r.upper_diameter = 14;
  return {
      {"ball", cutter(kCutterBall, 10, 5, 30), {}, {}, 0, {"直径", "有効"}},
      {"flat with a holder", flat(10, 30), level1, holder, 0, {"直径", "有効", "突出"}},
      {"bull", cutter(kCutterBull, 10, 2, 30), {}, {}, 0, {"直径", "角Ｒ", "有効"}},
      {"taper ball", taper, level3, {}, 0, {"TopR", "側角", "上径", "有効", "首下", "Tp-L", "突出"}},
      {"vertical", vertical, {}, {}, 0, {"直径", "Cp-w", "有効"}},
      {"oval", oval, {}, {}, 0, {"直径", "ARad", "BRad", "有効"}},
      {"oval with a corner", oval_r, {}, {}, 0, {"直径", "ARad", "BRad", "角Ｒ", "有効"}},
      {"T-slot", tslot, {}, {}, 0, {"直径", "上径", "TS-2", "TS-R", "TS-1", "TS-3"}},
      {"radius mill", radius, {}, {}, 0, {"直径", "角Ｒ", "内高"}},
      {"kegaki", cutter(kCutterKegaki, 2, 0, 5), {}, {}, 0, {"直径", "有効"}},
      {"drill", drill, level3, holder, 2.5f, {"直径", "底角", "有効", "首下", "Tp-L", "Ｓ径", "突出"}},
      {"cutter with a corner", drill_r, {}, {}, 0, {"直径", "角Ｒ", "側角", "上径", "有効"}},
  };
}

TEST_F(ToolWindow, every_kind_draws_a_symmetric_silhouette_standing_on_its_tip_within_its_rectangle) {
  Surface s;
  // The surface is larger than the rectangle on every side, and the whole of it is scanned below,
  // so a stroke outside the rectangle is found too.
  resize_surface(s, 200, 260, 0);
  const SurfaceRect rect{20, 30, 120, 230};
  int n = 2;
  for (const DrawCase& c : draw_cases()) {
    SCOPED_TRACE(c.name);
    const auto k = static_cast<std::size_t>(n);
    tool_table.cutter[k] = c.cutter;
    tool_table.length[k] = c.length;
    tool_table.arbor[k] = c.arbor;
    tool_table.shift[k] = c.shift;
    fill_surface_rect(s, SurfaceRect{0, 0, 200, 260}, 0);
    tool_window.log.clear();
    ASSERT_EQ(draw_tool_silhouette(s, rect, n, 0), 1);
    // The headless backend draws no glyphs: every pixel is the drawing's.
    const DrawnBox b = drawn_in(s, SurfaceRect{0, 0, 200, 260}, 0);
    ASSERT_GT(b.pixels, 0);
    EXPECT_GE(b.min_x, rect.left);
    EXPECT_GE(b.min_y, rect.top);
    EXPECT_LT(b.max_x, rect.right);
    EXPECT_LT(b.max_y, rect.bottom);
    EXPECT_EQ(b.max_y, rect.bottom - 6);  // the tip, 5 px above the bottom
    // The mirror axis is column 70, so column 119 is compared with 21. Column 20 meets 120, which
    // lies just outside the rectangle and must be black like it.
    const int32_t cx = (rect.left + rect.right) / 2;
    for (int32_t y = rect.top; y < rect.bottom; ++y)
      for (int32_t x = rect.left; x < rect.right; ++x)
        ASSERT_EQ(surface_pixel(s, x, y), surface_pixel(s, 2 * cx - x, y)) << x << "," << y;
    // The widest part spans the scaled largest diameter.
    double height = std::max(c.cutter.effective_length, c.cutter.diameter / 2);
    if (c.length.level >= kLength1) height = std::max<double>(height, c.length.overhang);
    double widest = std::max(c.cutter.diameter, c.cutter.upper_diameter);
    if (c.length.level >= kLength2) widest = std::max<double>(widest, c.length.shank_diameter);
    for (int j = 0; j < c.arbor.steps; ++j) {
      height += c.arbor.height[static_cast<std::size_t>(j)];
      widest = std::max<double>(widest, c.arbor.diameter[static_cast<std::size_t>(j)]);
    }
    const double scale = std::min((rect.bottom - rect.top - 10) / height, (rect.right - rect.left - 10) / widest);
    // Both edges are rounded to whole pixels, hence the tolerance of about one.
    EXPECT_NEAR(b.max_x - b.min_x, widest * scale, 1.01);
    // The panel's lines and the title of the tool.
    std::vector<std::string> labels;
    for (const ToolParamLine& l : tool_description_lines(n)) labels.push_back(l.label);
    EXPECT_EQ(labels, c.labels);
    ++n;
  }
}

TEST_F(ToolWindow, degenerate_tools_draw_only_their_number) {
  Surface s;
  resize_surface(s, 100, 100, 0);
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  const CutterRecord cases[] = {flat(0, 30), flat(10, 0), flat(nan, 30), flat(inf, 30), cutter(kCutterBall, 0, 0, 0)};
  for (const CutterRecord& c : cases) {
    tool_table.cutter[2] = c;
    tool_table.cutter[2].effective_length = c.effective_length;
    // Applies to flat(10, 0) alone. By the height rule of the silhouette test its diameter would
    // still give a height of 5, so it is cleared to leave nothing to draw.
    if (c.diameter > 0 && c.effective_length == 0) tool_table.cutter[2].diameter = 0;
    fill_surface_rect(s, SurfaceRect{0, 0, 100, 100}, 0);
    tool_window.log.clear();
    EXPECT_EQ(draw_tool_silhouette(s, SurfaceRect{0, 0, 100, 100}, 2, 1), 0);
    EXPECT_EQ(drawn_in(s, SurfaceRect{0, 0, 100, 100}, 0).pixels, 0);  // the headless backend draws no glyphs
    ASSERT_EQ(tool_window.log.size(), 1u);
    EXPECT_EQ(tool_window.log[0].text, "02");
  }
  // An odd corner makes a drawing, not NaN points.
  CutterRecord odd = cutter(kCutterOval, 10, 0.5f, 20);
  // A half width of 40 on a diameter of 10 is far out of proportion for the corner's geometry; the
  // tool must still be drawn and return 1.
  odd.e_width = 40;
  odd.f_height = 3;
  tool_table.cutter[2] = odd;
  EXPECT_EQ(draw_tool_silhouette(s, SurfaceRect{0, 0, 100, 100}, 2, 1), 1);
  // Arguments outside -1 to 1 are taken as the nearer end, where std::asin itself would give NaN.
  EXPECT_EQ(clamped_asin(3.0), std::asin(1.0));
  EXPECT_EQ(clamped_asin(-7.0), std::asin(-1.0));
}

TEST_F(ToolWindow, the_title_names_the_tool_its_holder_the_table_and_the_move_pitch) {
  english_messages = 1;
  // The title shows the file name without its directories, and the pitch with two decimals.
  table_file_state.tool_table.path = "/tmp/tables/atc.ttl";
  ini_settings.move_pitch = 0.5;
  tool_table.arbor[3].defined = 1;
  tool_table.cutter[3].name = "My End Mill";
  EXPECT_EQ(tool_window_title(3), "My End Mill(Arbor Exists) in atc.ttl Move Pitch=0.50");
  EXPECT_EQ(tool_window_title(2), "Flat End mill(None Arbor) in atc.ttl Move Pitch=0.50");
  english_messages = 0;
  EXPECT_EQ(tool_window_title(2), "フラットエンドミル(保持具定義無し) in atc.ttl 移動ピッチ=0.50");
  // Index 0, the temporary tool, does not come from the table, so its title leaves the table's
  // name out.
  tool_table.cutter[0] = flat(4, 10);
  EXPECT_EQ(tool_window_title(0), "フラットエンドミル(保持具定義無し) 移動ピッチ=0.50");
  reset_english_messages();
}

// The window's image, written for a look: a magazine of every kind.
TEST_F(ToolWindow, an_image_of_the_strip_and_the_panel_is_written) {
  int n = 2;
  for (const DrawCase& c : draw_cases()) {
    const auto k = static_cast<std::size_t>(n++);
    tool_table.cutter[k] = c.cutter;
    tool_table.length[k] = c.length;
    tool_table.arbor[k] = c.arbor;
    tool_table.shift[k] = c.shift;
  }
  tool_table.current_tool = 12;
  // With 7 selected, slots 0 to 10 show pockets 2 to 12. The twelfth case, in pocket 13, falls
  // outside the strip, but its kind is there as the drill in pocket 12.
  tool_window.selected_pocket = 7;
  paint_tool_window(3);
  const Surface& screen = headless_child_window(window())->screen;
  // Asks merely that the panel is not blank, and the image is written without being compared with
  // a stored one. Texts are missing from it, as the backend draws no glyphs.
  EXPECT_GT(drawn_in(screen, tool_window.layout.panel, tool_window.layout.panel.top).pixels, 100);
  EXPECT_EQ(write_png_image(::testing::TempDir() + "korvan_tool_window.png", screen.width, screen.height, screen.pixels), 1);
}

}  // namespace
