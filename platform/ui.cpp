// Message boxes and the message queue through the active backend; the
// headless backend records what it shows and dispatches, and its clock is
// virtual.
#include "platform/ui.h"

namespace {

HeadlessUi g_headless;
UiBackend* g_backend = nullptr;
MessageLogSink g_log_sink = nullptr;
UiMessageHandler g_handler = nullptr;

int headless_message_box(const std::string& text, const std::string& caption, int style) {
  ShownMessage m{text, caption, style, kIdOk, false};
  if ((style & 0xF) != kMbOk) {
    if (g_headless.scripted_answers.empty()) {
      m.answer = kIdCancel;
      m.unexpected = true;
    } else {
      m.answer = g_headless.scripted_answers.front();
      g_headless.scripted_answers.pop_front();
    }
  }
  g_headless.shown.push_back(m);
  if (g_log_sink) g_log_sink(text);
  return m.answer;
}

void headless_post(const UiMessage& message) { g_headless.queue.push_back(message); }

bool headless_peek(UiMessage& out, bool remove) {
  if (g_headless.queue.empty()) return false;
  out = g_headless.queue.front();
  if (remove) g_headless.queue.pop_front();
  return true;
}

void headless_dispatch(const UiMessage& message) {
  g_headless.dispatched.push_back(message);
  if (g_handler) g_handler(message);
}

}  // namespace

void UiBackend::post_message(const UiMessage& message) { headless_post(message); }
bool UiBackend::peek_message(UiMessage& out, bool remove) { return headless_peek(out, remove); }
void UiBackend::dispatch_message(const UiMessage& message) { headless_dispatch(message); }
int64_t UiBackend::now_ms() { return g_headless.clock_ms; }

int show_message_box(const std::string& text, const std::string& caption, int style) {
  if (g_backend) return g_backend->message_box(text, caption, style);
  return headless_message_box(text, caption, style);
}

void set_ui_backend(UiBackend* backend) { g_backend = backend; }

void set_message_log_sink(MessageLogSink sink) { g_log_sink = sink; }

HeadlessUi& headless_ui() { return g_headless; }

void reset_headless_ui() {
  g_headless.shown.clear();
  g_headless.scripted_answers.clear();
  g_headless.queue.clear();
  g_headless.dispatched.clear();
  g_headless.clock_ms = 0;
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

void set_message_handler(UiMessageHandler handler) { g_handler = handler; }

int64_t ui_now_ms() {
  if (g_backend) return g_backend->now_ms();
  return g_headless.clock_ms;
}

void advance_clock_ms(int64_t ms) {
  if (ms > 0) g_headless.clock_ms += ms;
}
