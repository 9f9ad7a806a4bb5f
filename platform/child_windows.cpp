// The child windows of the ui service: the table of windows with their
// procedures and client images, the routing of their messages and timers,
// and the headless backend's records of them. The backends show the
// windows; what a window is and where its messages go is decided here.
#include <algorithm>
#include <map>

#include "platform/ui.h"
#include "platform/ui_headless.h"

namespace {

// One live window. `description` is its own copy whose button texts are kept current, while a
// changed title goes to `title` only, so `description.title` keeps the text given at creation.
// `image` gets a size only when the description asks for an image.
struct ChildWindow {
  ChildWindowDescription description;
  ChildWindowProcedure procedure;
  Surface image;
  int shown = 0;
  std::string title;
};

// A map rather than a vector, because pointers to its entries are handed out: they stay good while
// other windows come and go, and end only when their own window is erased.
std::map<int, ChildWindow> g_windows;
// Starts at 1, since 0 means failure to the creator and "no child window" in a message.
int g_next_handle = 1;
// Records of destroyed windows stay here. Adding one may move the others, so a pointer to a record
// must not be kept across a creation.
std::vector<HeadlessChildWindow> g_headless_windows;

ChildWindow* find_window(int window) {
  auto it = g_windows.find(window);
  return it == g_windows.end() ? nullptr : &it->second;
}

// Gives each window its own run of kChildTimersPerWindow consecutive timer ids. deliver_ui_message
// undoes this by division and remainder, so the two must change together.
int timer_id_of(int window, int id) { return kChildTimerBase + window * kChildTimersPerWindow + id; }

// The upper bound on `id` keeps it out of the next window's run, and 0 is left out because
// set_child_timer returns it for failure. The last test keeps the id computed by timer_id_of
// within an int.
bool valid_timer(int window, int id) {
  return find_window(window) != nullptr && id > 0 && id < kChildTimersPerWindow &&
         window < (0x7FFFFFFF - kChildTimerBase) / kChildTimersPerWindow;
}

// A message for a window that is gone is dropped silently, as can happen to a timer message
// delivered after the destruction.
void to_procedure(int window, UiMessage message) {
  ChildWindow* w = find_window(window);
  if (w == nullptr || !w->procedure) return;
  message.window = window;
  // The procedure may destroy its own window: it runs from a copy.
  const ChildWindowProcedure procedure = w->procedure;
  // `w` may dangle after this call, so nothing below it may use the entry.
  procedure(window, message);
}

}  // namespace

// The entry is complete before the backend is called, so anything looking up the handle during
// that call finds it. When the backend returns 0 the entry is removed again, but the handle number
// stays spent.
int create_child_window(const ChildWindowDescription& description, ChildWindowProcedure procedure) {
  const int handle = g_next_handle++;
  ChildWindow& w = g_windows[handle];
  w.description = description;
  w.procedure = std::move(procedure);
  w.title = description.title;
  if (description.has_image) resize_surface(w.image, std::max(description.width, 1), std::max(description.height, 1), 0);
  if (ui_backend().child_windows.create_child_window(handle, description) == 0) {
    g_windows.erase(handle);
    return 0;
  }
  return handle;
}

int destroy_child_window(int window) {
  if (find_window(window) == nullptr) return 0;
  // No record is kept of which timers run, so every possible id of the window is killed.
  for (int id = 1; id < kChildTimersPerWindow; ++id) kill_timer(timer_id_of(window, id));
  ui_backend().child_windows.destroy_child_window(window);
  g_windows.erase(window);
  return 1;
}

// Takes the first entry afresh in each round, since destroying it would invalidate an iterator
// held across the call.
void destroy_all_child_windows() {
  while (!g_windows.empty()) destroy_child_window(g_windows.begin()->first);
}

void show_child_window(int window, int show) {
  ChildWindow* w = find_window(window);
  if (w == nullptr) return;
  w->shown = show ? 1 : 0;
  ui_backend().child_windows.show_child_window(window, w->shown);
}

void move_child_window(int window, int32_t x, int32_t y) {
  if (find_window(window) != nullptr) ui_backend().child_windows.move_child_window(window, x, y);
}

void set_child_window_title(int window, const std::string& title) {
  ChildWindow* w = find_window(window);
  if (w == nullptr) return;
  w->title = title;
  ui_backend().child_windows.set_child_window_title(window, title);
}

// Both the stored description and the backend are updated, for every button with this id; an
// unknown id changes nothing.
void set_child_window_button_text(int window, int id, const std::string& text) {
  ChildWindow* w = find_window(window);
  if (w == nullptr) return;
  for (ChildWindowButton& b : w->description.buttons)
    if (b.id == id) {
      b.text = text;
      ui_backend().child_windows.set_child_window_button_text(window, id, text);
    }
}

// The pointer leads into the window table and is good until the window is destroyed. Drawing on it
// reaches the backend only through flush_child_window.
Surface* child_window_surface(int window) {
  ChildWindow* w = find_window(window);
  return w != nullptr && w->description.has_image ? &w->image : nullptr;
}

void flush_child_window(int window, const SurfaceRect& rect) {
  ChildWindow* w = find_window(window);
  if (w == nullptr || !w->description.has_image) return;
  ui_backend().child_windows.flush_child_window(window, w->image, rect);
}

// Returns the caller's own small id, not the one used with the timer service.
int set_child_timer(int window, int id, int64_t interval_ms) {
  if (!valid_timer(window, id)) return 0;
  return set_timer(timer_id_of(window, id), interval_ms) != 0 ? id : 0;
}

int kill_child_timer(int window, int id) {
  if (!valid_timer(window, id)) return 0;
  return kill_timer(timer_id_of(window, id));
}

const ChildWindowDescription* child_window_description(int window) {
  const ChildWindow* w = find_window(window);
  return w != nullptr ? &w->description : nullptr;
}
int child_window_shown(int window) {
  const ChildWindow* w = find_window(window);
  return w != nullptr ? w->shown : 0;
}
std::string child_window_title(int window) {
  const ChildWindow* w = find_window(window);
  return w != nullptr ? w->title : std::string();
}

// Messages that name a window go straight to its procedure. Timer messages without one are decoded
// when their id lies in the child range, and the rest go to the general handler, if one is set.
void deliver_ui_message(const UiMessage& message) {
  if (message.window != 0) {
    to_procedure(message.window, message);
    return;
  }
  if (message.id == kWmTimer && message.wparam >= kChildTimerBase) {
    // With 16 timers per window, for example, timer 2 of window 3 has offset 50: 50 / 16 gives
    // window 3 and 50 % 16 gives id 2.
    const auto n = static_cast<int>(message.wparam - kChildTimerBase);
    to_procedure(n / kChildTimersPerWindow, UiMessage{kWmTimer, n % kChildTimersPerWindow, 0, 0});
    return;
  }
  if (UiMessageHandler handler = message_handler()) handler(message);
}

// ---------------------------------------------------------------------------
// The headless records

std::vector<HeadlessChildWindow>& headless_child_windows() { return g_headless_windows; }

HeadlessChildWindow* headless_child_window(int window) {
  for (HeadlessChildWindow& w : g_headless_windows)
    if (w.handle == window && !w.destroyed) return &w;
  return nullptr;
}

// Unlike deliver_ui_message, this refuses a hidden window. A result of 1 means the message was
// passed on, not that a procedure handled it.
int deliver_child_message(int window, UiMessage message) {
  const ChildWindow* w = find_window(window);
  if (w == nullptr || !w->shown) return 0;
  message.window = window;
  deliver_ui_message(message);
  return 1;
}

int click_child_button(int window, int id) {
  const ChildWindowDescription* d = child_window_description(window);
  if (d == nullptr) return 0;
  const bool has = std::any_of(d->buttons.begin(), d->buttons.end(), [id](const ChildWindowButton& b) { return b.id == id; });
  return has ? deliver_child_message(window, UiMessage{kWmCommand, id, 0, window}) : 0;
}

// The screen is made even for a window without an image, at least 1 by 1.
int headless_create_child_window(int handle, const ChildWindowDescription& description) {
  HeadlessChildWindow w;
  w.handle = handle;
  w.description = description;
  w.title = description.title;
  resize_surface(w.screen, std::max(description.width, 1), std::max(description.height, 1), 0);
  g_headless_windows.push_back(std::move(w));
  return 1;
}
void headless_show_child_window(int handle, int show) {
  if (HeadlessChildWindow* w = headless_child_window(handle)) w->shown = show;
}
void headless_move_child_window(int handle, int32_t x, int32_t y) {
  if (HeadlessChildWindow* w = headless_child_window(handle)) w->position = SurfacePoint{x, y};
}
void headless_set_child_window_title(int handle, const std::string& title) {
  if (HeadlessChildWindow* w = headless_child_window(handle)) w->title = title;
}
void headless_set_child_window_button_text(int handle, int id, const std::string& text) {
  if (HeadlessChildWindow* w = headless_child_window(handle))
    for (ChildWindowButton& b : w->description.buttons)
      if (b.id == id) b.text = text;
}
void headless_flush_child_window(int handle, const Surface& image, const SurfaceRect& rect) {
  HeadlessChildWindow* w = headless_child_window(handle);
  if (w == nullptr) return;
  ++w->flushes;
  // Clips to both surfaces: a rectangle from -5 to 40 on a 30-pixel-wide image and screen copies
  // columns 0 to 29. An empty result copies nothing but still counts as a flush.
  const int32_t left = std::max(rect.left, 0), top = std::max(rect.top, 0);
  const int32_t right = std::min({rect.right, image.width, w->screen.width});
  const int32_t bottom = std::min({rect.bottom, image.height, w->screen.height});
  for (int32_t y = top; y < bottom; ++y)
    for (int32_t x = left; x < right; ++x)
      w->screen.pixels[static_cast<std::size_t>(y * w->screen.width + x)] =
          image.pixels[static_cast<std::size_t>(y * image.width + x)];
}
// Only marks the record, so that it can still be read through headless_child_windows.
void headless_destroy_child_window(int handle) {
  if (HeadlessChildWindow* w = headless_child_window(handle)) w->destroyed = 1;
}
void forget_child_windows() {
  destroy_all_child_windows();
  g_headless_windows.clear();
  // Handles are never given twice: a record that kept an old one finds no window.
}
