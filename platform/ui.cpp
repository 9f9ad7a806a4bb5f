// The ui services: each function forwards to the installed backend, or to
// the headless one when none is installed. What belongs to the service and
// not to a backend lives here: the message handler, the program's own
// images and the names of dropped files.
#include "platform/ui.h"

#include <algorithm>
#include <list>
#include <map>

#include "platform/ui_headless.h"

namespace {

// Not owned: set_ui_backend stores the bare pointer, so a backend must stay alive for as long as
// it is installed.
UiBackend* g_backend = nullptr;
UiMessageHandler g_handler = nullptr;

// Asked anew on each service call and never cached, so a backend installed by set_ui_backend
// serves from the very next call.
UiBackend& backend() { return g_backend ? *g_backend : headless_backend(); }
// The installed backend's services.
UiMessageQueue& queue_service() { return backend().queue; }
UiMainWindow& window_service() { return backend().window; }
UiText& text_service() { return backend().text; }
UiDialogs& dialog_service() { return backend().dialogs; }
UiDesktop& desktop_service() { return backend().desktop; }

// The flush throttle: the union of the rectangles held back.
struct FlushThrottle {
  int64_t interval_ms = 0;  // 0: off, every flush repaints at once
  // Means something only while `started` is set; begin_flush_throttle clears that flag and leaves
  // this time as it was.
  int64_t last_ms = 0;      // clock time of the last repaint
  bool started = false;     // a repaint was made since the throttle began
  SurfaceRect pending;      // held back; empty when none
  int64_t flushes = 0;      // repaints made
  bool drawing_held = false;  // a drawing waits for the next repaint
  bool drawing = false;       // the held drawing is being drawn
};
FlushThrottle g_flush;
HeldDrawingHandler g_held_drawing = nullptr;

// The held drawing into the window image: what it flushes joins the
// repaint that follows instead of being repainted on its own.
void draw_held() {
  // The `drawing` test stops a nested call when the handler itself asks for a pending flush. The
  // hold is cleared before the handler runs, so a hold_drawing made during the drawing is kept for
  // a later repaint instead of being lost.
  if (!g_flush.drawing_held || g_flush.drawing) return;
  g_flush.drawing_held = false;
  if (g_held_drawing == nullptr) return;
  g_flush.drawing = true;
  g_held_drawing();
  g_flush.drawing = false;
}

// The one place that reaches the backend's repaint, so the count stays exact. Both callers have
// already ruled out an empty rectangle.
void repaint_now(const SurfaceRect& rect) {
  window_service().flush_window(rect);
  ++g_flush.flushes;
}

// The smallest rectangle around both: {10,10,20,20} and {50,5,60,15} give {10,5,60,20}, the gap
// between them included. An empty side is skipped, so its coordinates never stretch the result.
SurfaceRect unite(const SurfaceRect& a, const SurfaceRect& b) {
  if (rect_empty(a)) return b;
  if (rect_empty(b)) return a;
  return SurfaceRect{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
                     std::max(a.bottom, b.bottom)};
}

// With an interval of 40 and the last repaint at 100, a time of 139 is not due and 140 is. A time
// of 90 is due as well: had the clock gone back, the difference would stay negative and hold
// repaints until it caught up.
bool flush_due(int64_t now) { return !g_flush.started || now - g_flush.last_ms >= g_flush.interval_ms || now < g_flush.last_ms; }

// The held drawing comes first so that what it flushes is part of the rectangle taken next. The
// pending rectangle is emptied before the backend is called, so a flush made during the repaint
// starts a new one instead of being wiped. The interval restarts even when there was nothing to
// repaint.
void repaint_pending(int64_t now) {
  draw_held();
  const SurfaceRect rect = g_flush.pending;
  g_flush.pending = SurfaceRect{};
  g_flush.last_ms = now;
  g_flush.started = true;
  if (!rect_empty(rect)) repaint_now(rect);
}

// What a modal box shows over the window must stand on what was drawn.
void flush_before_modal() { flush_pending_window(); }

// The program's own images, by bitmap id and by cursor shape.
std::map<int, UiImage> g_bitmaps;
// A map of its own, so that a cursor shape and a bitmap id with the same number do not collide.
std::map<int, UiImage> g_cursor_images;

}  // namespace

void set_ui_bitmap(int id, const Surface& image) { g_bitmaps[id] = UiImage{image, 0, 0}; }
void set_ui_cursor_image(int shape, const Surface& image, int32_t hot_x, int32_t hot_y) {
  g_cursor_images[shape] = UiImage{image, hot_x, hot_y};
}
// The pointer leads into the map: adding other ids leaves it valid, setting the same id again
// changes the image behind it, and reset_ui_images ends it. Null when the id was never set.
const UiImage* find_ui_bitmap(int id) {
  auto it = g_bitmaps.find(id);
  return it == g_bitmaps.end() ? nullptr : &it->second;
}
const UiImage* find_ui_cursor_image(int shape) {
  auto it = g_cursor_images.find(shape);
  return it == g_cursor_images.end() ? nullptr : &it->second;
}
void reset_ui_images() {
  g_bitmaps.clear();
  g_cursor_images.clear();
}

// Modeless dialogs and held flushes are not handed over: closing or repainting them later goes to
// whichever backend is installed by then.
void set_ui_backend(UiBackend* backend) { g_backend = backend; }
UiBackend& ui_backend() { return backend(); }

int show_message_box(const std::string& text, const std::string& caption, int style) {
  flush_before_modal();
  return dialog_service().message_box(text, caption, style);
}

void post_message(const UiMessage& message) { queue_service().post_message(message); }
bool peek_message(UiMessage& out, bool remove) { return queue_service().peek_message(out, remove); }
void dispatch_message(const UiMessage& message) { queue_service().dispatch_message(message); }
void send_message(const UiMessage& message) { queue_service().send_message(message); }

// Held apart from the backend, so it survives a change of backend.
void set_message_handler(UiMessageHandler handler) { g_handler = handler; }
UiMessageHandler message_handler() { return g_handler; }

void post_command(int id) { post_message({kWmCommand, id, 0}); }

void send_command(int id) { send_message({kWmCommand, id, 0}); }

// Messages posted by the handlers during the loop are taken too, and `limit` keeps such a chain
// from running on. The count is tested before the peek, so a message beyond the limit stays in the
// queue; a limit of 0 or less takes none.
int dispatch_queued_messages(int limit) {
  int count = 0;
  UiMessage message;
  while (count < limit && peek_message(message, true)) {
    dispatch_message(message);
    ++count;
  }
  return count;
}

bool wait_for_message() { return queue_service().wait_for_message(); }
int64_t ui_now_ms() { return queue_service().now_ms(); }
void sleep_ms(int64_t ms) { queue_service().sleep_ms(ms); }
int set_timer(int id, int64_t interval_ms) { return queue_service().set_timer(id, interval_ms); }
int kill_timer(int id) { return queue_service().kill_timer(id); }
int key_state(int key) { return queue_service().key_state(key); }
bool key_down(int key) { return (key_state(key) & kKeyIsDown) != 0; }

int run_dialog(DialogRequest& dialog) {
  flush_before_modal();
  return dialog_service().run_dialog(dialog);
}
// ---------------------------------------------------------------------------
// The dialog model

DialogControl* find_dialog_control(Dialog& dialog, int id) {
  // The first control with the id wins. The pointer leads into dialog.controls, so look the
  // control up again after any event was delivered: the procedure may have changed the list.
  for (DialogControl& c : dialog.controls)
    if (c.id == id) return &c;
  return nullptr;
}
const DialogControl* find_dialog_control(const Dialog& dialog, int id) {
  for (const DialogControl& c : dialog.controls)
    if (c.id == id) return &c;
  return nullptr;
}
// A missing control and an empty one both give an empty text.
std::string dialog_control_text(const Dialog& dialog, int id) {
  const DialogControl* c = find_dialog_control(dialog, id);
  return c != nullptr ? c->text : std::string();
}
// Like the other setters here it delivers no event, so a procedure can call it while handling
// kDialogEditChanged without being called again. An unknown id is ignored.
void set_dialog_control_text(Dialog& dialog, int id, const std::string& text) {
  if (DialogControl* c = find_dialog_control(dialog, id)) c->text = text;
}
void set_dialog_control_checked(Dialog& dialog, int id, int checked) {
  if (DialogControl* c = find_dialog_control(dialog, id)) c->checked = checked;
}
void set_dialog_control_enabled(Dialog& dialog, int id, int enabled) {
  if (DialogControl* c = find_dialog_control(dialog, id)) c->enabled = enabled;
}
// Only marks the dialog. Timers are cleared by deliver or close_dialog_model, and a modeless
// dialog leaves the list through settle_modeless_dialog.
void end_dialog(Dialog& dialog, int result) {
  dialog.ended = 1;
  dialog.result = result;
}
// Starting a running id changes its interval in place, so an id never has two entries. The
// interval is brought into the allowed range first.
void start_dialog_timer(Dialog& dialog, int id, int64_t interval_ms) {
  const int64_t ms = std::clamp(interval_ms, kTimerMinimumMs, kTimerMaximumMs);
  for (DialogTimer& t : dialog.timers)
    if (t.id == id) {
      t.interval_ms = ms;
      return;
    }
  dialog.timers.push_back({id, ms});
}
int stop_dialog_timer(Dialog& dialog, int id) {
  return std::erase_if(dialog.timers, [id](const DialogTimer& t) { return t.id == id; }) > 0 ? 1 : 0;
}
int dialog_timer_running(const Dialog& dialog, int id) {
  return std::any_of(dialog.timers.begin(), dialog.timers.end(), [id](const DialogTimer& t) { return t.id == id; })
             ? 1
             : 0;
}

namespace {

// Every event to a procedure passes through here, and an ended dialog gets none. The procedure may
// end the dialog or change its controls, so callers that go on afterwards check `ended` and look
// their control up again. Without a procedure, a click on OK or Cancel ends the dialog with that
// button's id as the result.
void deliver(Dialog& dialog, const DialogEvent& event) {
  if (dialog.ended) return;
  if (dialog.procedure) {
    dialog.procedure(dialog, event);
  } else if (event.kind == kDialogClicked && (event.id == kIdOk || event.id == kIdCancel)) {
    end_dialog(dialog, event.id);
  }
  // However it ended, its timers end with it.
  if (dialog.ended) dialog.timers.clear();
}

// A control the user can reach: there, shown and enabled, of one of the kinds.
DialogControl* reachable(Dialog& dialog, int id, std::initializer_list<int> kinds) {
  // Null also covers an ended dialog and a control of another kind, which the dialog_user_
  // functions report as 0: the action had no effect.
  DialogControl* c = find_dialog_control(dialog, id);
  if (c == nullptr || !c->enabled || !c->shown || dialog.ended) return nullptr;
  for (int k : kinds)
    if (c->kind == k) return c;
  return nullptr;
}

// The focus leaves the edit that has it: a changed one hears of it first,
// as a press of a button takes the focus on the desktop.
void leave_focus(Dialog& dialog) {
  // Both values are copied and cleared before the event goes out, so a procedure that moves the
  // focus while handling it does not get the same loss twice. An id of 0 stands for no focus.
  const int id = dialog.focus;
  const int changed = dialog.focus_changed;
  dialog.focus = 0;
  dialog.focus_changed = 0;
  if (id != 0 && changed) deliver(dialog, {kDialogFocusLost, id, 0});
}

}  // namespace

// Timers are cleared before the opening event, so those the procedure starts while opening
// survive. The result is 1 even when the opening ended the dialog; callers must look at `ended`.
int open_dialog_model(Dialog& dialog) {
  dialog.ended = 0;
  dialog.result = kIdCancel;
  dialog.focus = 0;
  dialog.focus_changed = 0;
  dialog.timers.clear();
  deliver(dialog, {kDialogOpening, 0, 0});
  return 1;
}

// `text` is the whole new content, not an addition. If edit 5 was changed and the user types into
// 7, the procedure first gets kDialogFocusLost for 5, then kDialogEditChanged for 7.
int dialog_user_types(Dialog& dialog, int id, const std::string& text) {
  if (reachable(dialog, id, {kControlEdit}) == nullptr) return 0;
  if (dialog.focus != id) leave_focus(dialog);
  DialogControl* c = find_dialog_control(dialog, id);
  if (c == nullptr || dialog.ended) return 1;  // the procedure took the edit away meanwhile
  dialog.focus = id;
  // Typing the same text takes the focus but counts as no change: no event now, and no
  // kDialogFocusLost on its account later.
  if (c->text == text) return 1;
  c->text = text;
  dialog.focus_changed = 1;
  deliver(dialog, {kDialogEditChanged, id, 0});
  return 1;
}

int dialog_user_clicks(Dialog& dialog, int id) {
  DialogControl* c = reachable(dialog, id, {kControlButton, kControlCheckBox, kControlRadio, kControlSwatch});
  if (c == nullptr) return 0;
  // Kind and target are copied now because leave_focus may run the procedure, after which `c` may
  // no longer point to the control.
  const int kind = c->kind;
  // A swatch with acts_as set reports the click under that other id; the control under the pointer
  // is still the one looked up again below.
  const int target = kind == kControlSwatch && c->acts_as != 0 ? c->acts_as : id;
  leave_focus(dialog);
  c = find_dialog_control(dialog, id);
  if (c == nullptr || dialog.ended) return 1;
  // Check boxes and radios change before the click event, so the procedure reads the new state.
  if (kind == kControlCheckBox) c->checked = c->checked ? 0 : 1;
  if (kind == kControlRadio) {
    // Clicking radio 12 of 11, 12 and 13 in one group leaves them 0, 1, 0; radios with another
    // group number keep their state.
    const int group = c->group;
    for (DialogControl& other : dialog.controls)
      if (other.kind == kControlRadio && other.group == group) other.checked = other.id == id ? 1 : 0;
  }
  deliver(dialog, {kDialogClicked, target, 0});
  return 1;
}

// For a tab bar `checked` is the index of the page shown. Going from page 0 to 2 delivers
// kDialogPageChanging with 0, stores 2, then delivers kDialogPageChanged with 2. Choosing the
// current page returns 1 without events.
int dialog_user_selects_page(Dialog& dialog, int id, int page) {
  DialogControl* c = reachable(dialog, id, {kControlTabBar});
  if (c == nullptr || page < 0 || page >= static_cast<int>(c->pages.size())) return 0;
  if (c->checked == page) return 1;
  leave_focus(dialog);
  deliver(dialog, {kDialogPageChanging, id, find_dialog_control(dialog, id)->checked});
  c = find_dialog_control(dialog, id);
  if (c == nullptr || dialog.ended) return 1;
  c->checked = page;
  deliver(dialog, {kDialogPageChanged, id, page});
  return 1;
}

int dialog_user_moves_focus_off(Dialog& dialog) {
  if (dialog.ended) return 0;
  leave_focus(dialog);
  return 1;
}

// Only passes the step on: the model moves no position, and unlike a click this leaves the focus
// in its edit.
int dialog_user_scrolls(Dialog& dialog, int id, int step) {
  if (reachable(dialog, id, {kControlScrollBar}) == nullptr) return 0;
  deliver(dialog, {kDialogScrolled, id, step});
  return 1;
}

// The timer must still be running, so a tick arriving after stop_dialog_timer is dropped.
int dialog_timer_ticks(Dialog& dialog, int id) {
  if (dialog.ended || !dialog_timer_running(dialog, id)) return 0;
  deliver(dialog, {kDialogTimerTick, id, 0});
  return 1;
}

int dialog_user_presses_mouse(Dialog& dialog) {
  if (dialog.ended) return 0;
  deliver(dialog, {kDialogMouseButton, 0, 0});
  return 1;
}

// A dialog that already ended keeps its own result. The procedure is not told, and a changed edit
// gets no kDialogFocusLost.
void close_dialog_model(Dialog& dialog, int result) {
  if (!dialog.ended) end_dialog(dialog, result);
  dialog.timers.clear();
}

bool modal_dialog_open() { return dialog_service().modal_dialog_open(); }

int run_dialog(Dialog& dialog) {
  flush_before_modal();
  return dialog_service().show_dialog(dialog);
}

namespace {

struct StandingDialog {
  int handle = 0;
  Dialog dialog;
};
// A list: a dialog stays where it is while others come and go, as the
// backends hold on to it while it stands.
std::list<StandingDialog> g_modeless;
// Raised before use, so the first handle is 1, 0 is free to mean failure, and the handle of a
// closed dialog does not find a later one.
int g_last_handle = 0;

}  // namespace

// The list holds a copy, so later changes must go through modeless_dialog, not the caller's
// object. A standing dialog of the same name is closed first.
int open_modeless_dialog(const Dialog& dialog) {
  if (Dialog* old = modeless_dialog_named(dialog.name)) {
    for (const StandingDialog& s : g_modeless)
      if (&s.dialog == old) {
        close_modeless_dialog(s.handle);
        break;
      }
  }
  // Listed before it is shown, so the procedure can already find it by name during its opening
  // event.
  g_modeless.push_back({++g_last_handle, dialog});
  StandingDialog& standing = g_modeless.back();
  standing.dialog.modal = 0;
  // Copied because the opening may close the dialog, which would erase the entry `standing` refers
  // to.
  const int handle = standing.handle;
  if (!dialog_service().show_modeless_dialog(standing.dialog)) {
    g_modeless.pop_back();
    return 0;
  }
  // The opening itself may have ended it.
  Dialog* shown = modeless_dialog(handle);
  // A dialog ended by its own opening is taken off the list and reported as 0, like one that could
  // not be shown.
  if (shown != nullptr && shown->ended) {
    settle_modeless_dialog(*shown);
    return 0;
  }
  return handle;
}

// The order matters: the model ends first, the backend then lets go of a dialog that still exists,
// and only then is the entry erased. References to it are dead after this.
int close_modeless_dialog(int handle, int result) {
  for (auto it = g_modeless.begin(); it != g_modeless.end(); ++it) {
    if (it->handle != handle) continue;
    close_dialog_model(it->dialog, result);
    dialog_service().hide_modeless_dialog(it->dialog);
    g_modeless.erase(it);
    return 1;
  }
  return 0;
}

Dialog* modeless_dialog(int handle) {
  for (StandingDialog& s : g_modeless)
    if (s.handle == handle) return &s.dialog;
  return nullptr;
}
Dialog* modeless_dialog_named(const std::string& name) {
  for (StandingDialog& s : g_modeless)
    if (s.dialog.name == name) return &s.dialog;
  return nullptr;
}
bool dialog_is_open(const std::string& name) { return modeless_dialog_named(name) != nullptr; }

// Does nothing for a dialog still running or one not in the list, such as a modal one. Otherwise
// `dialog` is destroyed here and must not be touched after the call.
void settle_modeless_dialog(Dialog& dialog) {
  if (!dialog.ended) return;
  for (const StandingDialog& s : g_modeless)
    if (&s.dialog == &dialog) {
      close_modeless_dialog(s.handle, dialog.result);
      return;
    }
}

void close_all_modeless_dialogs() {
  while (!g_modeless.empty()) close_modeless_dialog(g_modeless.front().handle);
}

bool message_taken_while_modal(const UiMessage& message) {
  switch (message.id) {
    case kWmNull:
    case kWmPaint:
    case kWmTimer:
    case kWmSize:
    case kWmMove: return true;
    default: return false;
  }
}

std::vector<UiOtherWindow> list_top_level_windows() { return desktop_service().other_top_level_windows(); }

int choose_color(ColorChooserRequest& request) {
  flush_before_modal();
  return dialog_service().choose_color(request);
}

int choose_file(const FileChooserRequest& request, FileChooserAnswer& out) {
  flush_before_modal();
  return dialog_service().choose_file(request, out);
}
int open_with_desktop(const std::string& path_or_address) { return desktop_service().open_with_desktop(path_or_address); }
// Cleared up front so that a start which writes no pid leaves 0 rather than an old value; pid_out
// may be null.
int start_program(const std::vector<std::string>& argv, const std::string& folder, int* pid_out) {
  if (pid_out) *pid_out = 0;
  return desktop_service().start_program(argv, folder, pid_out);
}
void set_window_title(const std::string& title) { window_service().set_window_title(title); }
void show_progress(int64_t done, int64_t total) { window_service().show_progress(done, total); }
int set_cursor(int shape) { return window_service().set_cursor(shape); }
bool window_in_foreground() { return window_service().window_in_foreground(); }
void show_menu_bar(const UiMenu& menu) { window_service().show_menu_bar(menu); }
void close_main_window() { window_service().close_main_window(); }
Surface* window_surface() { return window_service().window_surface(); }
// With an interval of 40 and a repaint at 100, flushes at 110 and 125 are only collected, and one
// at 140 repaints the union of all three. If no further flush comes, the collected part waits for
// flush_pending_window.
void flush_window(const SurfaceRect& rect) {
  if (rect_empty(rect)) return;
  if (g_flush.drawing) {
    g_flush.pending = unite(g_flush.pending, rect);
    return;
  }
  if (g_flush.interval_ms <= 0) {
    repaint_now(rect);
    return;
  }
  g_flush.pending = unite(g_flush.pending, rect);
  const int64_t now = ui_now_ms();
  if (flush_due(now)) repaint_pending(now);
}

// What the previous throttle held is repainted before the settings change. Clearing `started`
// makes the first flush repaint at once.
void begin_flush_throttle(int64_t interval_ms) {
  flush_pending_window();
  g_flush.interval_ms = interval_ms > 0 ? interval_ms : 0;
  g_flush.started = false;
}

// The pending part goes out first: once the interval is 0, flush_window repaints only its own
// rectangle and would leave the older one waiting.
void end_flush_throttle() {
  flush_pending_window();
  g_flush.interval_ms = 0;
}

void set_held_drawing_handler(HeldDrawingHandler handler) { g_held_drawing = handler; }

// Under a throttle this only sets a flag, so several holds before the next repaint cost one
// drawing.
void hold_drawing() {
  g_flush.drawing_held = true;
  if (g_flush.interval_ms > 0) return;
  // Without a throttle nothing waits: drawn and repainted now.
  draw_held();
  repaint_pending(ui_now_ms());
}

// A held drawing counts as waiting even when no rectangle is pending. With only_when_due the
// interval is respected; without it the repaint happens now and the interval starts over.
void flush_pending_window(bool only_when_due) {
  if (rect_empty(g_flush.pending) && !g_flush.drawing_held) return;
  const int64_t now = ui_now_ms();
  if (only_when_due && !flush_due(now)) return;
  repaint_pending(now);
}

int64_t window_flush_count() { return g_flush.flushes; }

// Drops a pending rectangle and a held drawing without repainting and sets the count back to 0;
// the held-drawing handler stays.
void reset_flush_throttle() { g_flush = FlushThrottle{}; }

int32_t draw_surface_text(Surface& surface, int32_t x, int32_t y, const std::string& text, uint32_t color,
                          int32_t height) {
  return text_service().draw_text(surface, x, y, text, color, height);
}

UiTextSize measure_ui_text(const std::string& text, int32_t height) {
  if (height <= 0) return UiTextSize{};
  return text_service().measure_text(text, height);
}
UiTextSize push_button_size(const std::string& text) { return text_service().push_button_size(text); }

// Plain arithmetic that asks neither a font nor the backend. Continuation bytes (0x80 to 0xBF) add
// no width, so each character counts once, by its lead byte.
UiTextSize estimate_ui_text_size(const std::string& text, int32_t height) {
  UiTextSize size;
  if (height <= 0) return size;
  // 0.6 and 1.2 of the height, rounded up: a height of 13 gives 8 and 16.
  const int32_t narrow = (height * 6 + 9) / 10, wide = (height * 12 + 9) / 10;
  // UTF-8: a lead byte of two bytes is narrow, of three or four wide.
  for (unsigned char ch : text)
    if (ch < 0x80 || (ch >= 0xC0 && ch < 0xE0)) size.width += narrow;
    else if (ch >= 0xE0) size.width += wide;
  // A fifth is added, rounded up: 13 becomes 16, so "OK" at height 13 is estimated as 16 by 16.
  size.height = height + (height + 4) / 5;
  return size;
}

UiTextSize estimate_push_button_size(const std::string& text) {
  // "OK" comes to 16 + 2 * 8 = 32 wide and 23 high. The height is fixed, so the estimated text
  // height is overwritten.
  constexpr int32_t kInterfaceFont = 13, kSidePadding = 8, kButtonHeight = 23;
  UiTextSize size = estimate_ui_text_size(text, kInterfaceFont);
  size.width += 2 * kSidePadding;
  size.height = kButtonHeight;
  return size;
}
int32_t measure_surface_text(const std::string& text, int32_t height) { return text_service().text_width(text, height); }
uint64_t surface_text_font_serial() { return text_service().font_serial(); }

int print_window_image(const Surface& image, const SurfaceRect& rect, const PrintRequest& request) {
  return dialog_service().print_image(image, rect, request);
}
int copy_image_to_clipboard(const Surface& image, const SurfaceRect& rect) {
  return desktop_service().copy_image(image, rect);
}
int show_popup_menu(const std::vector<UiMenuEntry>& entries, int32_t screen_x, int32_t screen_y) {
  flush_before_modal();
  return dialog_service().show_popup_menu(entries, screen_x, screen_y);
}

UiWindowGeometry window_geometry() { return window_service().window_geometry(); }
int32_t font_internal_leading(int32_t height) { return text_service().font_internal_leading(height); }
int32_t wheel_scroll_lines() { return window_service().wheel_scroll_lines(); }
SurfacePoint client_to_screen(SurfacePoint client) { return window_service().client_to_screen(client); }
void set_accelerators(const std::vector<UiAccelerator>& table) { window_service().set_accelerators(table); }

void activate_main_window() { window_service().activate_window(); }

// Refuses while another window is in front or a modal dialog is open, so the focus is not pulled
// away from either.
int focus_main_window_if_active() {
  if (!window_service().window_in_foreground() || dialog_service().modal_dialog_open()) return 0;
  window_service().focus_window();
  return 1;
}

namespace {
// Dropped names by handle until the handler takes them.
std::map<std::intptr_t, std::vector<std::string>> g_dropped;
// Counts up from 1 and is not reset by forget_dropped_files, so an old message's handle cannot
// match a newer drop.
std::intptr_t g_next_drop = 1;
}  // namespace

// The names are stored before the message is posted, so whoever handles it finds them under the
// handle it carries.
std::intptr_t post_dropped_files(const std::vector<std::string>& paths) {
  const std::intptr_t handle = g_next_drop++;
  g_dropped[handle] = paths;
  post_message(UiMessage{kWmDropFiles, handle, 0});
  return handle;
}

// Works once per handle: the entry is removed, and a second call or an unknown handle gives an
// empty list.
std::vector<std::string> take_dropped_files(std::intptr_t handle) {
  std::vector<std::string> names;
  auto it = g_dropped.find(handle);
  if (it == g_dropped.end()) return names;
  names.swap(it->second);
  g_dropped.erase(it);
  return names;
}

// Counts drops not yet taken, not files: one drop of three files is 1.
std::size_t pending_dropped_files() { return g_dropped.size(); }

// Messages already posted stay in the queue; taking their names afterwards gives an empty list.
void forget_dropped_files() { g_dropped.clear(); }
