// Message boxes through the active backend; the headless backend records.
#include "platform/ui.h"

namespace {

HeadlessUi g_headless;
UiBackend* g_backend = nullptr;
MessageLogSink g_log_sink = nullptr;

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

}  // namespace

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
}
