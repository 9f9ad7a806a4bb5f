// The ui services: each function forwards to the installed backend, or to
// the headless one when none is installed. The backend interface's
// defaults are the headless functions too.
#include "platform/ui.h"

#include <map>

#include "platform/ui_headless.h"

namespace {

UiBackend* g_backend = nullptr;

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

void UiBackend::post_message(const UiMessage& message) { headless_post(message); }
bool UiBackend::peek_message(UiMessage& out, bool remove) { return headless_peek(out, remove); }
void UiBackend::dispatch_message(const UiMessage& message) { headless_dispatch(message); }
void UiBackend::send_message(const UiMessage& message) { headless_dispatch(message); }
bool UiBackend::wait_for_message() { return headless_wait_for_message(); }
int64_t UiBackend::now_ms() { return headless_ui().clock_ms; }
void UiBackend::sleep_ms(int64_t ms) { headless_sleep(ms); }
int UiBackend::set_timer(int id, int64_t interval_ms) { return headless_set_timer(id, interval_ms); }
int UiBackend::kill_timer(int id) { return headless_kill_timer(id); }
int UiBackend::key_state(int key) { return headless_key_state(key); }
int UiBackend::run_dialog(DialogRequest& dialog) { return headless_run_dialog(dialog); }
int UiBackend::choose_file(const FileChooserRequest& request, FileChooserAnswer& out) {
  return headless_choose_file(request, out);
}
int UiBackend::open_with_desktop(const std::string& path_or_address) {
  return headless_open_with_desktop(path_or_address);
}
int UiBackend::start_program(const std::vector<std::string>& argv, const std::string& folder) {
  return headless_start_program(argv, folder);
}
void UiBackend::set_window_title(const std::string& title) { headless_set_window_title(title); }
void UiBackend::show_progress(int64_t done, int64_t total) { headless_show_progress(done, total); }
int UiBackend::set_cursor(int shape) { return headless_set_cursor(shape); }
bool UiBackend::window_in_foreground() { return headless_ui().foreground; }
void UiBackend::show_menu_bar(const UiMenu& menu) { headless_show_menu_bar(menu); }
void UiBackend::close_main_window() { headless_ui().window_closed = 1; }
Surface* UiBackend::window_surface() { return nullptr; }
void UiBackend::flush_window(const SurfaceRect&) {}
int32_t UiBackend::draw_text(Surface&, int32_t, int32_t, const std::string&, uint32_t, int32_t) { return 0; }
int UiBackend::print_image(const Surface& image, const SurfaceRect& rect, const PrintRequest& request) {
  return headless_print_image(image, rect, request);
}
int UiBackend::copy_image(const Surface& image, const SurfaceRect& rect) { return headless_copy_image(image, rect); }
int UiBackend::show_popup_menu(const std::vector<UiMenuEntry>& entries, int32_t screen_x, int32_t screen_y) {
  return headless_show_popup_menu(entries, screen_x, screen_y);
}
UiWindowGeometry UiBackend::window_geometry() { return headless_ui().window; }
int32_t UiBackend::font_internal_leading(int32_t) { return headless_ui().font_internal_leading; }
int32_t UiBackend::wheel_scroll_lines() { return headless_ui().wheel_scroll_lines; }
SurfacePoint UiBackend::client_to_screen(SurfacePoint client) {
  const SurfaceRect& f = headless_ui().window.frame;
  return SurfacePoint{f.left + client.x, f.top + client.y};
}
void UiBackend::set_accelerators(const std::vector<UiAccelerator>& table) { headless_ui().accelerators = table; }
void UiBackend::activate_window() {
  headless_ui().foreground = true;
  ++headless_ui().activations;
}
void UiBackend::focus_window() { ++headless_ui().focus_taken; }
bool UiBackend::modal_dialog_open() { return headless_ui().dialog_open; }

void set_ui_backend(UiBackend* backend) { g_backend = backend; }

int show_message_box(const std::string& text, const std::string& caption, int style) {
  if (g_backend) return g_backend->message_box(text, caption, style);
  return headless_message_box(text, caption, style);
}

void post_message(const UiMessage& message) {
  if (g_backend) return g_backend->post_message(message);
  headless_post(message);
}

bool peek_message(UiMessage& out, bool remove) {
  if (g_backend) return g_backend->peek_message(out, remove);
  return headless_peek(out, remove);
}

void dispatch_message(const UiMessage& message) {
  if (g_backend) return g_backend->dispatch_message(message);
  headless_dispatch(message);
}

void send_message(const UiMessage& message) {
  if (g_backend) return g_backend->send_message(message);
  headless_dispatch(message);
}

void set_message_handler(UiMessageHandler handler) { set_headless_handler(handler); }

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

bool wait_for_message() {
  if (g_backend) return g_backend->wait_for_message();
  return headless_wait_for_message();
}

int64_t ui_now_ms() {
  if (g_backend) return g_backend->now_ms();
  return headless_ui().clock_ms;
}

void advance_clock_ms(int64_t ms) { headless_advance(ms); }

void sleep_ms(int64_t ms) {
  if (g_backend) return g_backend->sleep_ms(ms);
  headless_sleep(ms);
}

int set_timer(int id, int64_t interval_ms) {
  if (g_backend) return g_backend->set_timer(id, interval_ms);
  return headless_set_timer(id, interval_ms);
}

int kill_timer(int id) {
  if (g_backend) return g_backend->kill_timer(id);
  return headless_kill_timer(id);
}

int key_state(int key) {
  if (g_backend) return g_backend->key_state(key);
  return headless_key_state(key);
}

bool key_down(int key) { return (key_state(key) & kKeyIsDown) != 0; }

int run_dialog(DialogRequest& dialog) {
  if (g_backend) return g_backend->run_dialog(dialog);
  return headless_run_dialog(dialog);
}

int choose_file(const FileChooserRequest& request, FileChooserAnswer& out) {
  if (g_backend) return g_backend->choose_file(request, out);
  return headless_choose_file(request, out);
}

int open_with_desktop(const std::string& path_or_address) {
  if (g_backend) return g_backend->open_with_desktop(path_or_address);
  return headless_open_with_desktop(path_or_address);
}

int start_program(const std::vector<std::string>& argv, const std::string& folder) {
  if (g_backend) return g_backend->start_program(argv, folder);
  return headless_start_program(argv, folder);
}

void set_window_title(const std::string& title) {
  if (g_backend) return g_backend->set_window_title(title);
  headless_set_window_title(title);
}

void show_progress(int64_t done, int64_t total) {
  if (g_backend) return g_backend->show_progress(done, total);
  headless_show_progress(done, total);
}

int set_cursor(int shape) {
  if (g_backend) return g_backend->set_cursor(shape);
  return headless_set_cursor(shape);
}

bool window_in_foreground() {
  if (g_backend) return g_backend->window_in_foreground();
  return headless_ui().foreground;
}

void show_menu_bar(const UiMenu& menu) {
  if (g_backend) return g_backend->show_menu_bar(menu);
  headless_show_menu_bar(menu);
}

void close_main_window() {
  if (g_backend) return g_backend->close_main_window();
  headless_ui().window_closed = 1;
}

Surface* window_surface() { return g_backend ? g_backend->window_surface() : nullptr; }

void flush_window(const SurfaceRect& rect) {
  if (g_backend) g_backend->flush_window(rect);
}

int32_t draw_surface_text(Surface& surface, int32_t x, int32_t y, const std::string& text, uint32_t color,
                          int32_t height) {
  return g_backend ? g_backend->draw_text(surface, x, y, text, color, height) : 0;
}

int print_window_image(const Surface& image, const SurfaceRect& rect, const PrintRequest& request) {
  if (g_backend) return g_backend->print_image(image, rect, request);
  return headless_print_image(image, rect, request);
}

int copy_image_to_clipboard(const Surface& image, const SurfaceRect& rect) {
  if (g_backend) return g_backend->copy_image(image, rect);
  return headless_copy_image(image, rect);
}

int show_popup_menu(const std::vector<UiMenuEntry>& entries, int32_t screen_x, int32_t screen_y) {
  if (g_backend) return g_backend->show_popup_menu(entries, screen_x, screen_y);
  return headless_show_popup_menu(entries, screen_x, screen_y);
}

UiWindowGeometry window_geometry() { return g_backend ? g_backend->window_geometry() : headless_ui().window; }

int32_t font_internal_leading(int32_t height) {
  return g_backend ? g_backend->font_internal_leading(height) : headless_ui().font_internal_leading;
}

int32_t wheel_scroll_lines() { return g_backend ? g_backend->wheel_scroll_lines() : headless_ui().wheel_scroll_lines; }

SurfacePoint client_to_screen(SurfacePoint client) {
  if (g_backend) return g_backend->client_to_screen(client);
  const SurfaceRect& f = headless_ui().window.frame;
  return SurfacePoint{f.left + client.x, f.top + client.y};
}

void set_accelerators(const std::vector<UiAccelerator>& table) {
  if (g_backend) return g_backend->set_accelerators(table);
  headless_ui().accelerators = table;
}

void set_message_log_sink(MessageLogSink sink) { set_headless_log_sink(sink); }

namespace {
// The headless defaults of the backend interface serve when none is installed.
UiBackend& backend_or_default() {
  struct HeadlessDefaults : UiBackend {
    int message_box(const std::string& text, const std::string& caption, int style) override {
      return headless_message_box(text, caption, style);
    }
  };
  static HeadlessDefaults defaults;
  return g_backend ? *g_backend : defaults;
}

// Dropped names by handle until the handler takes them.
std::map<std::intptr_t, std::vector<std::string>> g_dropped;
std::intptr_t g_next_drop = 1;
}  // namespace

void activate_main_window() { backend_or_default().activate_window(); }

int focus_main_window_if_active() {
  UiBackend& b = backend_or_default();
  if (!window_in_foreground() || b.modal_dialog_open()) return 0;
  b.focus_window();
  return 1;
}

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
