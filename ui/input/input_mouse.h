// The mouse in the view: presses, moves and releases of both buttons in
// each click mode, the Ctrl key's temporary zoom, the zoom box, the spin
// after a quick release (timers 2 and 3), and the wheel with its burst
// (timer 4). Driven by MouseEvent records, which the window's messages
// become (mouse_event_from_message); every handler changes
// mouse_interaction and view_state and draws through the view.
//
// The view-drag modes (MOVE SWITCH "RBUTTONDOWN" = 1, "RBUTTONCLICK" = 0):
//   11 --Ctrl pressed during a left drag--> 12 --Ctrl released--> 11
//   any of 11..13 --left press: right held and pressed, RBUTTONDOWN--> 13
//                 --left press: Ctrl held--> 12
//                 --left press otherwise, RBUTTONDOWN--> 11
//   11..13 --right press during a left drag, RBUTTONDOWN--> 13
//   11 --right press during a left drag, RBUTTONCLICK--> 13; 12, 13 --> 11
//   11..13 --right release during a left drag: Ctrl flag--> 12;
//            otherwise with RBUTTONDOWN--> 11
//   11..13 --left release after a view drag--> 11
//   11..13 --Ctrl or right release without a drag, RBUTTONDOWN--> 11
//
// Invariants:
//  - The cursor is never confined: a zoom box ends by its release, by Esc,
//    by a right click or when the window loses the focus.
//  - A wheel turn of 0 does nothing; turns below a step of 120 add up
//    until they make one (a change of direction starts afresh).
//  - A drag whose button was let go unseen (the physical button is up at a
//    move) ends as if released, so keys are never held off by it.
#pragma once

#include <cstdint>

#include "platform/ui.h"

// The timers of the mouse.
inline constexpr int kViewSpinTimer = 2;
inline constexpr int kLightSpinTimer = 3;
inline constexpr int kWheelTimer = 4;
inline constexpr int64_t kSpinIntervalMs = 10;
inline constexpr int64_t kWheelIntervalMs = 100;
// Quiet after the last wheel turn before the view is rebuilt: without and
// with the boundary box display.
inline constexpr int64_t kWheelQuietMs = 200;
inline constexpr int64_t kWheelQuietBoxMs = 500;
// One wheel notch.
inline constexpr int32_t kWheelStep = 120;
// The smallest zoom box that zooms, pixels each way.
inline constexpr int32_t kMinZoomBox = 5;

enum MouseEventKind : int32_t {
  kMouseNone = 0,
  kMouseMove = 1,
  kMouseLeftDown = 2,
  kMouseLeftUp = 3,
  kMouseRightDown = 4,
  kMouseRightUp = 5,
  kMouseWheel = 6,       // wheel_delta in 1/120 of a notch
  kMouseCtrlDown = 7,
  kMouseCtrlUp = 8,
  kMouseEscape = 9,      // the Esc key: cancels a zoom box
  kMouseFocusLost = 10,  // the main window lost the focus: cancels a zoom box
};

struct MouseEvent {
  int32_t kind = kMouseNone;  // MouseEventKind
  int32_t x = 0;              // client pixels
  int32_t y = 0;
  int32_t wheel_delta = 0;    // signed
};

// The event a window message is: mouse moves and buttons with the
// position packed in lparam (x low 16 bits, y high 16 bits, both signed),
// the wheel with its delta in the signed high word of wparam, the Ctrl and
// Esc keys. kMouseNone for any other message.
MouseEvent mouse_event_from_message(const UiMessage& message);

// Hands the event to its handler; returns 1 when it was the mouse's.
int32_t handle_mouse_event(const MouseEvent& event);

// The handlers, one per event.
void mouse_left_down(int32_t x, int32_t y);
void mouse_left_up(int32_t x, int32_t y);
void mouse_right_down(int32_t x, int32_t y);
void mouse_right_up(int32_t x, int32_t y);
void mouse_move(int32_t x, int32_t y);
// A wheel turn of `delta` (1/120 notches) at the cursor; Ctrl and Shift
// play no part.
void mouse_wheel(int32_t delta);
void ctrl_key_down();
void ctrl_key_up();

// The key Z: a zoom box begins (with a work); the tool windows hide.
void start_zoom_box();
// The zoom box ends without zooming: the rubber band is wiped out and the
// tool windows come back. Nothing when no box is active.
void cancel_zoom_box();

// A mouse rotation, light drag or wheel zoom of the view is under way: a
// suspended run's blink holds off meanwhile. 1 when one is.
int view_drag_in_progress();

// The ticks of timers 2 (view spin), 3 (light spin) and 4 (wheel burst);
// returns 1 when the id was one of them.
int32_t handle_mouse_timer(int id);

// A spin stops: its timer killed, the cursor back to the arrow.
void end_cursor_animation();
// Closes the control-origin popup when it is shown (a run starting, the
// window closing); 1 when it was.
int close_origin_popup_if_shown();

// The view re-projected and painted whole; the view copied back from the
// off-screen image with the tool and the tripod on it.
void redraw_view();
void restore_view();
