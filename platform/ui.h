// User-interface services as the system sees them. Two backends: the
// headless one (tests and batch mode: nothing is shown, everything is
// recorded, answers are scripted) and the window one. Only message boxes
// exist so far.
#pragma once

#include <deque>
#include <string>
#include <vector>

// Message box styles, combinable.
enum MessageBoxStyle : int {
  kMbOk = 0x0,
  kMbOkCancel = 0x1,
  kMbYesNoCancel = 0x3,
  kMbYesNo = 0x4,
  kMbIconError = 0x10,
  kMbIconQuestion = 0x20,
  kMbIconWarning = 0x30,
  kMbIconInformation = 0x40,
  kMbTopmost = 0x40000,
};

// Message box answers.
enum MessageBoxAnswer : int { kIdOk = 1, kIdCancel = 2, kIdYes = 6, kIdNo = 7 };

// A message box as one backend shows it; returns the answer.
class UiBackend {
 public:
  virtual ~UiBackend() = default;
  virtual int message_box(const std::string& text, const std::string& caption, int style) = 0;
};

// Shows a message box through the active backend (the headless one unless
// another was installed) and returns the answer.
int show_message_box(const std::string& text, const std::string& caption, int style);

// Installs a backend; nullptr restores the headless one. The caller keeps
// ownership.
void set_ui_backend(UiBackend* backend);

// Where the headless backend sends the texts it would have shown (the
// program log in batch mode); nullptr for nowhere.
using MessageLogSink = void (*)(const std::string& text);
void set_message_log_sink(MessageLogSink sink);

// The headless backend's record of one message box.
struct ShownMessage {
  std::string text;
  std::string caption;
  int style = 0;
  int answer = 0;
  bool unexpected = false;  // a choice was asked and no answer was scripted
};

// The headless backend: boxes with only OK answer OK; any other box takes
// the next scripted answer, and without one answers Cancel and is marked
// unexpected so that a test notices.
struct HeadlessUi {
  std::vector<ShownMessage> shown;
  std::deque<int> scripted_answers;
};
HeadlessUi& headless_ui();
// Clears the record and the scripted answers.
void reset_headless_ui();
