// User-interface services as the system sees them. Two backends: the
// headless one (tests and batch mode: nothing is shown, everything is
// recorded, answers are scripted) and the window one. Message boxes and
// the thread's message queue with its millisecond clock exist so far.
//
// Invariant: the headless queue is first in, first out, and its clock moves
// only when a test (or batch mode) advances it, so a run is reproducible.
#pragma once

#include <cstdint>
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

// Window message ids as the window procedures see them.
enum UiMessageId : int {
  kWmNull = 0x0000,
  kWmPaint = 0x000F,
  kWmClose = 0x0010,
  kWmQuit = 0x0012,
  kWmKeyDown = 0x0100,
  kWmKeyUp = 0x0101,
  kWmChar = 0x0102,
  kWmCommand = 0x0111,
  kWmTimer = 0x0113,
  kWmMouseMove = 0x0200,
  kWmLButtonDown = 0x0201,
  kWmLButtonUp = 0x0202,
  kWmRButtonDown = 0x0204,
  kWmRButtonUp = 0x0205,
  kWmMouseWheel = 0x020A,
};

// One queued message.
struct UiMessage {
  int id = kWmNull;        // a UiMessageId or a registered id
  std::intptr_t wparam = 0;  // meaning depends on the id (key code, command id, timer id)
  std::intptr_t lparam = 0;  // meaning depends on the id (packed mouse position, ...)
};

// The window procedure that dispatched messages reach; nullptr: none.
using UiMessageHandler = void (*)(const UiMessage& message);

// One backend. The queue functions default to the headless queue, so a
// backend that has none of its own only needs message_box.
class UiBackend {
 public:
  virtual ~UiBackend() = default;
  virtual int message_box(const std::string& text, const std::string& caption, int style) = 0;
  virtual void post_message(const UiMessage& message);
  virtual bool peek_message(UiMessage& out, bool remove);
  virtual void dispatch_message(const UiMessage& message);
  virtual int64_t now_ms();
};

// Shows a message box through the active backend (the headless one unless
// another was installed) and returns the answer.
int show_message_box(const std::string& text, const std::string& caption, int style);

// Installs a backend; nullptr restores the headless one. The caller keeps
// ownership.
void set_ui_backend(UiBackend* backend);

// Appends a message to the thread's queue.
void post_message(const UiMessage& message);
// The oldest queued message into `out`; with `remove` it also leaves the
// queue. False (and `out` untouched) when the queue is empty.
bool peek_message(UiMessage& out, bool remove);
// Hands a message to the installed handler (the headless backend also
// records it); without a handler it goes nowhere.
void dispatch_message(const UiMessage& message);
void set_message_handler(UiMessageHandler handler);
// Milliseconds since the program started; the headless clock starts at 0
// and moves only by advance_clock_ms.
int64_t ui_now_ms();
// Moves the headless clock forward (negative values are ignored).
void advance_clock_ms(int64_t ms);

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
  std::deque<UiMessage> queue;         // posted, not yet removed
  std::vector<UiMessage> dispatched;   // every message dispatched, in order
  int64_t clock_ms = 0;                // the virtual clock
};
HeadlessUi& headless_ui();
// Clears the record, the scripted answers, the queue, the dispatch record
// and sets the clock back to 0. The message handler stays: it belongs to
// the window that installed it.
void reset_headless_ui();
