// The ui services: each function forwards to the installed backend, or to
// the headless one when none is installed. What belongs to the service and
// not to a backend lives here: the message handler, the program's own
// images and the names of dropped files.
#include "platform/ui.h"

#include <algorithm>
#include <map>

#include "platform/ui_headless.h"

namespace {

UiBackend* g_backend = nullptr;
UiMessageHandler g_handler = nullptr;

UiBackend& backend() { return g_backend ? *g_backend : headless_backend(); }

// The flush throttle: the union of the rectangles held back.
struct FlushThrottle {
  int64_t interval_ms = 0;  // 0: off, every flush repaints at once
  int64_t last_ms = 0;      // clock time of the last repaint
  bool started = false;     // a repaint was made since the throttle began
  SurfaceRect pending;      // held back; empty when none
  int64_t flushes = 0;      // repaints made
};
FlushThrottle g_flush;

void repaint_now(const SurfaceRect& rect) {
  backend().flush_window(rect);
  ++g_flush.flushes;
}

SurfaceRect unite(const SurfaceRect& a, const SurfaceRect& b) {
  if (rect_empty(a)) return b;
  if (rect_empty(b)) return a;
  return SurfaceRect{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
                     std::max(a.bottom, b.bottom)};
}

bool flush_due(int64_t now) { return !g_flush.started || now - g_flush.last_ms >= g_flush.interval_ms || now < g_flush.last_ms; }

void repaint_pending(int64_t now) {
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
std::map<int, UiImage> g_cursor_images;

}  // namespace

void set_ui_bitmap(int id, const Surface& image) { g_bitmaps[id] = UiImage{image, 0, 0}; }
void set_ui_cursor_image(int shape, const Surface& image, int32_t hot_x, int32_t hot_y) {
  g_cursor_images[shape] = UiImage{image, hot_x, hot_y};
}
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

void set_ui_backend(UiBackend* backend) { g_backend = backend; }

int show_message_box(const std::string& text, const std::string& caption, int style) {
  flush_before_modal();
  return backend().message_box(text, caption, style);
}

void post_message(const UiMessage& message) { backend().post_message(message); }
bool peek_message(UiMessage& out, bool remove) { return backend().peek_message(out, remove); }
void dispatch_message(const UiMessage& message) { backend().dispatch_message(message); }
void send_message(const UiMessage& message) { backend().send_message(message); }

void set_message_handler(UiMessageHandler handler) { g_handler = handler; }
UiMessageHandler message_handler() { return g_handler; }

void post_command(int id) { post_message({kWmCommand, id, 0}); }

void send_command(int id) { send_message({kWmCommand, id, 0}); }

int dispatch_queued_messages(int limit) {
  int count = 0;
  UiMessage message;
  while (count < limit && peek_message(message, true)) {
    dispatch_message(message);
    ++count;
  }
  return count;
}

bool wait_for_message() { return backend().wait_for_message(); }
int64_t ui_now_ms() { return backend().now_ms(); }
void sleep_ms(int64_t ms) { backend().sleep_ms(ms); }
int set_timer(int id, int64_t interval_ms) { return backend().set_timer(id, interval_ms); }
int kill_timer(int id) { return backend().kill_timer(id); }
int key_state(int key) { return backend().key_state(key); }
bool key_down(int key) { return (key_state(key) & kKeyIsDown) != 0; }

int run_dialog(DialogRequest& dialog) {
  flush_before_modal();
  return backend().run_dialog(dialog);
}
int choose_file(const FileChooserRequest& request, FileChooserAnswer& out) {
  flush_before_modal();
  return backend().choose_file(request, out);
}
int open_with_desktop(const std::string& path_or_address) { return backend().open_with_desktop(path_or_address); }
int start_program(const std::vector<std::string>& argv, const std::string& folder) {
  return backend().start_program(argv, folder);
}
void set_window_title(const std::string& title) { backend().set_window_title(title); }
void show_progress(int64_t done, int64_t total) { backend().show_progress(done, total); }
int set_cursor(int shape) { return backend().set_cursor(shape); }
bool window_in_foreground() { return backend().window_in_foreground(); }
void show_menu_bar(const UiMenu& menu) { backend().show_menu_bar(menu); }
void close_main_window() { backend().close_main_window(); }
Surface* window_surface() { return backend().window_surface(); }
void flush_window(const SurfaceRect& rect) {
  if (rect_empty(rect)) return;
  if (g_flush.interval_ms <= 0) {
    repaint_now(rect);
    return;
  }
  g_flush.pending = unite(g_flush.pending, rect);
  const int64_t now = ui_now_ms();
  if (flush_due(now)) repaint_pending(now);
}

void begin_flush_throttle(int64_t interval_ms) {
  flush_pending_window();
  g_flush.interval_ms = interval_ms > 0 ? interval_ms : 0;
  g_flush.started = false;
}

void end_flush_throttle() {
  flush_pending_window();
  g_flush.interval_ms = 0;
}

void flush_pending_window(bool only_when_due) {
  if (rect_empty(g_flush.pending)) return;
  const int64_t now = ui_now_ms();
  if (only_when_due && !flush_due(now)) return;
  repaint_pending(now);
}

int64_t window_flush_count() { return g_flush.flushes; }

void reset_flush_throttle() { g_flush = FlushThrottle{}; }

int32_t draw_surface_text(Surface& surface, int32_t x, int32_t y, const std::string& text, uint32_t color,
                          int32_t height) {
  return backend().draw_text(surface, x, y, text, color, height);
}

int print_window_image(const Surface& image, const SurfaceRect& rect, const PrintRequest& request) {
  return backend().print_image(image, rect, request);
}
int copy_image_to_clipboard(const Surface& image, const SurfaceRect& rect) {
  return backend().copy_image(image, rect);
}
int show_popup_menu(const std::vector<UiMenuEntry>& entries, int32_t screen_x, int32_t screen_y) {
  flush_before_modal();
  return backend().show_popup_menu(entries, screen_x, screen_y);
}

UiWindowGeometry window_geometry() { return backend().window_geometry(); }
int32_t font_internal_leading(int32_t height) { return backend().font_internal_leading(height); }
int32_t wheel_scroll_lines() { return backend().wheel_scroll_lines(); }
SurfacePoint client_to_screen(SurfacePoint client) { return backend().client_to_screen(client); }
void set_accelerators(const std::vector<UiAccelerator>& table) { backend().set_accelerators(table); }

void activate_main_window() { backend().activate_window(); }

int focus_main_window_if_active() {
  UiBackend& b = backend();
  if (!b.window_in_foreground() || b.modal_dialog_open()) return 0;
  b.focus_window();
  return 1;
}

namespace {
// Dropped names by handle until the handler takes them.
std::map<std::intptr_t, std::vector<std::string>> g_dropped;
std::intptr_t g_next_drop = 1;
}  // namespace

std::intptr_t post_dropped_files(const std::vector<std::string>& paths) {
  const std::intptr_t handle = g_next_drop++;
  g_dropped[handle] = paths;
  post_message(UiMessage{kWmDropFiles, handle, 0});
  return handle;
}

std::vector<std::string> take_dropped_files(std::intptr_t handle) {
  std::vector<std::string> names;
  auto it = g_dropped.find(handle);
  if (it == g_dropped.end()) return names;
  names.swap(it->second);
  g_dropped.erase(it);
  return names;
}

std::size_t pending_dropped_files() { return g_dropped.size(); }

void forget_dropped_files() { g_dropped.clear(); }
