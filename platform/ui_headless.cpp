// The headless ui backend: nothing is shown, everything is recorded,
// answers are scripted, and time is a virtual clock that only advance and
// sleep move. Timers and scripted keys fire as the clock passes their
// times, in time order, so that a test or a batch run is reproducible.
// The records and scripts (HeadlessUi) are this backend's alone.
#include <algorithm>
#include <charconv>
#include <chrono>
#include <limits>
#include <thread>

#include "platform/ui_headless.h"

namespace {

// Everything the backend knows stands in this one object: the message queue, the virtual clock,
// timers, scripts and records. The service classes further down hold no members and all work on
// it. Keys and timers that fall due become queued messages, peek_message and wait_for_message look
// for them there, and dispatch_message delivers them.
HeadlessUi g_headless;
// A count and not a flag, because an action of one modal dialog can open another: show_dialog
// raises it on entry and lowers it on return, so the outer dialog stays modal after the inner one
// ends.
int g_modal_depth = 0;  // modal dialogs of the model being answered
// Stands outside g_headless, so reset_headless_ui leaves the sink in place.
MessageLogSink g_log_sink = nullptr;
bool g_production = false;
std::chrono::steady_clock::time_point g_production_start;

// Production: the real milliseconds since the switch.
int64_t real_elapsed_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                               g_production_start)
      .count();
}

void advance_to_real_time();

// Something kept for the tests only: never in production.
template <typename List, typename Item>
void record(List& list, Item&& item) {
  if (!g_production) list.push_back(std::forward<Item>(item));
}

// Every index into the key table and the poll scripts goes through this test first; a key outside
// the range is ignored, or reads as up.
bool valid_key(int key) { return key >= 0 && key < kKeyCount; }

bool headless_modal_open() { return g_headless.dialog_open || g_modal_depth > 0; }

// The first queued message the window takes now: while a modal dialog
// stands, what waits for it stays where it is.
std::deque<UiMessage>::iterator next_takeable() {
  // Without a modal dialog this is begin(), which equals end() for an empty queue, so callers need
  // only the one test against end(). With one, the messages skipped keep their places and their
  // order for when the dialog is gone.
  auto& q = g_headless.queue;
  if (!headless_modal_open()) return q.begin();
  return std::find_if(q.begin(), q.end(), message_taken_while_modal);
}

void post_to_queue(const UiMessage& message) { g_headless.queue.push_back(message); }

bool timer_message_waiting(int id) {
  // A timer message carries its timer's id in wparam.
  for (const UiMessage& m : g_headless.queue)
    if (m.id == kWmTimer && m.wparam == id) return true;
  return false;
}

// The message a real key or button change would queue; kWmNull for none
// (the middle button has no message of its own here).
int key_message_id(int key, bool down) {
  if (key == kKeyLeftButton) return down ? kWmLButtonDown : kWmLButtonUp;
  if (key == kKeyRightButton) return down ? kWmRButtonDown : kWmRButtonUp;
  if (key == kKeyMiddleButton) return kWmNull;
  return down ? kWmKeyDown : kWmKeyUp;
}

// The state changes before the message is queued, so whoever takes the message and asks for the
// key finds it already up or down.
void apply_key(const ScriptedKey& k) {
  if (!valid_key(k.key)) return;
  uint8_t& bits = g_headless.keys[static_cast<std::size_t>(k.key)];
  if (k.down) {
    bits |= kKeyIsDown | kKeyPressedSincePoll;
  } else {
    // Only the down bit goes. A key pressed and released between two polls still shows
    // kKeyPressedSincePoll at the next key_state, and nothing at the one after.
    bits &= static_cast<uint8_t>(~kKeyIsDown);
  }
  if (!k.queue_message) return;
  const int id = key_message_id(k.key, k.down);
  if (id != kWmNull) post_to_queue({id, k.key, 0});
}

// Applies the scripted keys whose time has come, oldest first.
void apply_due_keys() {
  auto& script = g_headless.key_script;
  // The script is kept sorted by time, so the due keys are a prefix. With the clock at 100 and
  // keys at 50, 100 and 120, n becomes 2 and the key at 120 stays.
  std::size_t n = 0;
  while (n < script.size() && script[n].at_ms <= g_headless.clock_ms) ++n;
  if (n == 0) return;
  // Copied out first: a queued key message must not see a half-erased script.
  std::vector<ScriptedKey> due(script.begin(), script.begin() + static_cast<std::ptrdiff_t>(n));
  script.erase(script.begin(), script.begin() + static_cast<std::ptrdiff_t>(n));
  for (const ScriptedKey& k : due) apply_key(k);
}

// Fires the timers due at the clock, in the order they were set, and moves
// each past `target`: nothing takes messages while the clock moves, so a
// timer fired now stays waiting (coalesced) for the rest of the move.
void fire_due_timers(int64_t target) {
  // Pointers, so that sorting leaves the timers themselves where they are. They stay valid through
  // the loop below because posting only touches the queue; adding or removing a timer there would
  // break them.
  std::vector<HeadlessTimer*> due;
  for (HeadlessTimer& t : g_headless.timers)
    if (t.due_ms <= g_headless.clock_ms) due.push_back(&t);
  std::sort(due.begin(), due.end(), [](const HeadlessTimer* a, const HeadlessTimer* b) {
    // Timers due at the same moment go by the number set_timer gave them, so a timer set again
    // moves behind the others.
    return a->due_ms != b->due_ms ? a->due_ms < b->due_ms : a->order < b->order;
  });
  for (HeadlessTimer* t : due) {
    // One waiting message stands for any number of ticks missed.
    if (!timer_message_waiting(t->id)) post_to_queue({kWmTimer, t->id, 0});
    // Whole intervals are added, so the timer keeps its phase. Due at 100 with an interval of 100
    // and a target of 350, it gets (350 - 100) / 100 + 1 = 3 intervals and is next due at 400,
    // having fired once. A timer due exactly at the target also moves one interval on, which lets
    // the loop in advance_clock_ms end.
    t->due_ms += t->interval_ms * ((target - t->due_ms) / t->interval_ms + 1);
  }
}

std::string key_name(int key) { return "key " + std::to_string(key); }

// A disabled popup hides all that is under it: an enabled item inside one does not count, as a
// user could not reach it.
bool popup_has_enabled_item(const std::vector<UiMenuEntry>& entries, int id) {
  for (const UiMenuEntry& e : entries) {
    if (e.kind == kMenuItem && e.id == id && e.enabled) return true;
    if (e.kind == kMenuPopup && e.enabled && popup_has_enabled_item(e.items, id)) return true;
  }
  return false;
}

// The dialog's fields set from a scripted answer; false when the answer
// names a field the dialog does not have.
bool apply_dialog_answer(const DialogAnswer& answer, DialogRequest& dialog) {
  bool all_found = true;
  for (const DialogField& f : answer.fields) {
    auto it = std::find_if(dialog.fields.begin(), dialog.fields.end(),
                           [&f](const DialogField& d) { return d.name == f.name; });
    if (it == dialog.fields.end()) {
      // The loop goes on, so one wrong name does not keep the other fields from being set.
      all_found = false;
    } else {
      it->value = f.value;
    }
  }
  return all_found;
}

// The record of a dialog of the model, as it opened.
ShownDialog record_of(const Dialog& dialog) {
  ShownDialog shown;
  shown.request.id = dialog.resource;
  shown.request.name = dialog.name;
  shown.model = 1;
  shown.modeless = dialog.modal ? 0 : 1;
  shown.unexpected = false;
  return shown;
}

// Both lists grow together, so the same index in each gives the controls and the timers of one
// moment.
void record_step(ShownDialog& shown, const Dialog& dialog) {
  shown.steps.push_back(dialog.controls);
  shown.timers.push_back(dialog.timers);
}

// The first problem is kept, since later ones are often only its consequences.
void mark_unexpected(ShownDialog& shown, const std::string& problem) {
  shown.unexpected = true;
  if (shown.problem.empty()) shown.problem = problem;
}

std::string action_name(const DialogAction& a) {
  // Indexed by the action's kind: the texts must stay in the order of the kAction constants, with
  // kActionMouse last. A kind outside that range gets the fallback text instead of reading past
  // the table.
  static const char* const names[] = {"type into", "click", "select a page of", "move the focus off", "tick timer",
                                      "scroll", "press a mouse button on"};
  const char* name = a.kind >= 0 && a.kind <= kActionMouse ? names[a.kind] : "do an unknown action on";
  return std::string(name) + " " + std::to_string(a.id);
}

// One scripted action through the user's path; 0 when the dialog cannot
// take it.
int do_action(Dialog& dialog, const DialogAction& a) {
  switch (a.kind) {
    case kActionType: return dialog_user_types(dialog, a.id, a.text);
    case kActionClick: return dialog_user_clicks(dialog, a.id);
    case kActionSelectPage: return dialog_user_selects_page(dialog, a.id, a.value);
    case kActionLeaveFocus: return dialog_user_moves_focus_off(dialog);
    case kActionScroll: return dialog_user_scrolls(dialog, a.id, a.value);
    case kActionMouse: return dialog_user_presses_mouse(dialog);
    case kActionTick:
      // The value is the number of ticks. The first refused tick fails the whole action, while a
      // value of 0 or less ticks nothing and counts as done.
      for (int n = 0; n < a.value; ++n)
        if (!dialog_timer_ticks(dialog, a.id)) return 0;
      return 1;
    default: return 0;
  }
}

// The short form as actions: the fields typed, then OK or Cancel.
std::vector<DialogAction> actions_of(const DialogAnswer& answer, std::string& problem) {
  // Explicit actions win: when there are any, the answer's fields and result are not looked at.
  if (!answer.actions.empty()) return answer.actions;
  std::vector<DialogAction> actions;
  for (const DialogField& f : answer.fields) {
    int id = 0;
    const char* end = f.name.data() + f.name.size();
    // The whole name must be a number: "12" is taken, while "12a" stops before its end and is
    // refused. An empty name would also stop at its end, so it is tested apart. A refused field is
    // skipped and the rest are still typed.
    if (std::from_chars(f.name.data(), end, id).ptr != end || f.name.empty()) {
      problem = "a field named " + f.name + " instead of a control id";
      continue;
    }
    actions.push_back({kActionType, id, f.value, 0});
  }
  // Any result other than OK becomes a click on Cancel.
  actions.push_back({kActionClick, answer.result == kIdOk ? kIdOk : kIdCancel, "", 0});
  return actions;
}

// The standing modeless dialogs' records, by the dialog they belong to.
std::vector<std::pair<const Dialog*, std::size_t>> g_modeless_records;

// The link holds an index and not a pointer, because a later record may move the earlier ones as
// the list grows. For the same reason the pointer returned here is good only until the next dialog
// is recorded.
ShownDialog* modeless_record(const Dialog& dialog) {
  for (const auto& [d, index] : g_modeless_records)
    if (d == &dialog && index < g_headless.dialogs.size()) return &g_headless.dialogs[index];
  return nullptr;
}

}  // namespace

HeadlessUi& headless_ui() { return g_headless; }
HeadlessClockHooks headless_clock_hooks;

// Acts on a standing modeless dialog from outside, one action at a time. If none of that name
// stands, a record is made only to carry the problem, so that describe_unexpected_ui reports it,
// and 0 is returned.
int act_on_headless_dialog(const std::string& name, const DialogAction& action) {
  Dialog* dialog = modeless_dialog_named(name);
  if (dialog == nullptr) {
    ShownDialog missing;
    missing.request.name = name;
    missing.model = 1;
    mark_unexpected(missing, "no standing dialog to " + action_name(action));
    missing.result = kIdCancel;
    g_headless.dialogs.push_back(missing);
    return 0;
  }
  const int done = do_action(*dialog, action);
  // Looked up after the action and not before: an action that opened another dialog would have
  // added a record and could have moved this one. The step is recorded even when the action
  // failed.
  if (ShownDialog* shown = modeless_record(*dialog)) {
    if (!done) mark_unexpected(*shown, "cannot " + action_name(action));
    record_step(*shown, *dialog);
  }
  // Settling comes last, once the record has its step; nothing after it touches the dialog or the
  // record.
  settle_modeless_dialog(*dialog);
  return done;
}

void set_headless_production_mode(bool on) {
  g_production = on;
  // The start is set back by what the virtual clock already shows, so time goes on without a jump.
  // With the clock at 500, the start lies 500 ms ago and real_elapsed_ms begins at 500; timers set
  // before the switch keep their due times.
  g_production_start = std::chrono::steady_clock::now() - std::chrono::milliseconds(g_headless.clock_ms);
}

bool headless_production_mode() { return g_production; }

namespace {
// The virtual clock caught up with the real one, firing what fell due.
void advance_to_real_time() {
  const int64_t now = real_elapsed_ms();
  // The clock only moves forward; when it is level with real time or ahead of it, nothing fires
  // here.
  if (now > g_headless.clock_ms) advance_clock_ms(now - g_headless.clock_ms);
}
}  // namespace

void reset_headless_ui() {
  g_production = false;
  // Dialogs and child windows are closed while their records still stand, and the state is
  // replaced afterwards, so anything written during the closing is wiped too. The object is
  // assigned to and not recreated, so references from headless_ui() stay valid.
  close_all_modeless_dialogs();
  forget_child_windows();
  g_modeless_records.clear();
  g_headless = HeadlessUi{};
  forget_dropped_files();
}

void set_message_log_sink(MessageLogSink sink) { g_log_sink = sink; }

void advance_clock_ms(int64_t ms) {
  if (ms < 0) return;
  // The step is cut to what is left before the limit and only then added. Adding first would
  // overflow for a very large ms.
  const int64_t target = std::min(ms, kClockLimitMs - g_headless.clock_ms) + g_headless.clock_ms;
  // The clock goes from event to event, not straight to the target. From 0 by 250, with a 100 ms
  // timer due at 100 and a key at 150, it stops at 100 to fire the timer and move it to 300, stops
  // at 150 for the key, then ends at 250.
  for (;;) {
    // The largest value stands for no event, which is past any target and ends the loop.
    int64_t next = std::numeric_limits<int64_t>::max();
    if (!g_headless.key_script.empty()) next = g_headless.key_script.front().at_ms;
    for (const HeadlessTimer& t : g_headless.timers) next = std::min(next, t.due_ms);
    if (next > target) break;
    // An event dated before the clock fires now; it must not turn the clock back.
    g_headless.clock_ms = std::max(g_headless.clock_ms, next);
    // Keys first: a key pressed at the tick is what the timer's work polls.
    apply_due_keys();
    fire_due_timers(target);
  }
  g_headless.clock_ms = target;
}

// Gives -1 when no key is scripted and no timer runs, which wait_for_message takes as a wait
// without end. Only the first key is looked at, as the script is sorted.
int64_t headless_next_event_ms() {
  int64_t next = -1;
  if (!g_headless.key_script.empty()) next = g_headless.key_script.front().at_ms;
  for (const HeadlessTimer& t : g_headless.timers)
    if (next < 0 || t.due_ms < next) next = t.due_ms;
  return next;
}

void set_key_down(int key, bool down) {
  if (!valid_key(key)) return;
  // Takes effect at once and queues no message, so only polling sees it.
  apply_key({g_headless.clock_ms, key, down, false});
}

void script_key(int64_t at_ms, int key, bool down, bool queue_message) {
  if (!valid_key(key)) return;
  const ScriptedKey k{at_ms, key, down, queue_message};
  if (at_ms <= g_headless.clock_ms) {
    apply_key(k);  // its time has come already
    return;
  }
  auto& script = g_headless.key_script;
  // The key goes behind those of the same time, so keys scripted for one moment are applied in the
  // order they were scripted.
  auto at = std::upper_bound(script.begin(), script.end(), at_ms,
                             [](int64_t t, const ScriptedKey& s) { return t < s.at_ms; });
  script.insert(at, k);
}

void script_key_press(int key, int64_t down_ms, int64_t up_ms, bool queue_message) {
  script_key(down_ms, key, true, queue_message);
  // The release is never earlier than the press. Down at 200 and up at 150 puts both at 200, and
  // the press, scripted first, is applied first.
  script_key(std::max(up_ms, down_ms), key, false, queue_message);
}

void script_key_poll(int key, bool down) {
  if (!valid_key(key)) return;
  // Each entry answers one call of key_state, ahead of the real key table.
  g_headless.key_polls[static_cast<std::size_t>(key)].push_back(down);
}

// Empty when every box, dialog, chooser, print and popup found its answer. The lines are grouped
// by kind, not in the order things happened.
std::string describe_unexpected_ui() {
  std::string out;
  for (const ShownMessage& m : g_headless.shown)
    if (m.unexpected) out += "message box without a scripted answer: " + m.caption + ": " + m.text + "\n";
  for (const ShownDialog& d : g_headless.dialogs) {
    if (!d.unexpected) continue;
    // run_dialog sets no problem text, so an empty one means that no answer matched, or that the
    // answer named a field the dialog lacks.
    if (d.problem.empty()) {
      out += "dialog without a matching scripted answer: " + d.request.name + "\n";
    } else {
      out += "dialog " + d.request.name + ": " + d.problem + "\n";
    }
  }
  for (const ShownFileChooser& c : g_headless.file_choosers)
    if (c.unexpected)
      out += std::string(c.request.save ? "save" : "open") + " file chooser without a scripted answer: kind " +
             std::to_string(c.request.kind) + " " + c.request.title + "\n";
  for (const ShownColorChooser& c : g_headless.color_choosers)
    if (c.unexpected) out += "colour chooser without a scripted answer\n";
  for (const PrintedImage& p : g_headless.printed)
    if (p.unexpected) out += "print dialog without a scripted answer: " + p.request.document + "\n";
  for (const ShownPopup& p : g_headless.popups)
    if (p.unexpected) out += "popup menu without a scripted answer it offers, at " + std::to_string(p.x) + "," +
                             std::to_string(p.y) + "\n";
  return out;
}

// The counterpart of describe_unexpected_ui: answers still waiting here were scripted for
// something that was never asked.
std::string describe_unused_ui_scripts() {
  std::string out;
  for (int a : g_headless.scripted_answers) out += "message box answer " + std::to_string(a) + "\n";
  for (const DialogAnswer& d : g_headless.scripted_dialogs) out += "dialog answer " + d.name + "\n";
  for (const FileChooserAnswer& f : g_headless.scripted_files) out += "file chooser answer " + f.path + "\n";
  if (!g_headless.scripted_colors.empty())
    out += std::to_string(g_headless.scripted_colors.size()) + " colour chooser answers\n";
  for (int p : g_headless.scripted_prints) out += "print answer " + std::to_string(p) + "\n";
  for (int id : g_headless.scripted_popups) out += "popup answer " + std::to_string(id) + "\n";
  for (int k = 0; k < kKeyCount; ++k)
    if (!g_headless.key_polls[static_cast<std::size_t>(k)].empty()) out += "poll answer of " + key_name(k) + "\n";
  return out;
}

namespace {

// Every service of the ui, answered from the records and scripts above.

// The queue, the timers and the key table on the virtual clock.
class HeadlessQueue final : public UiMessageQueue {
 public:
  void post_message(const UiMessage& message) override { post_to_queue(message); }
  bool peek_message(UiMessage& out, bool remove) override {
    // Timers and keys that fell due since the last call must be in the queue before it is
    // searched.
    if (g_production) advance_to_real_time();
    auto it = next_takeable();
    if (it == g_headless.queue.end()) return false;
    // Copied before the erase, which ends the iterator.
    out = *it;
    if (remove) g_headless.queue.erase(it);
    return true;
  }
  void dispatch_message(const UiMessage& message) override {
    // Recorded before delivery, so messages dispatched from inside the handler follow this one in
    // the record.
    record(g_headless.dispatched, message);
    deliver_ui_message(message);
  }
  // Goes straight to delivery: it passes neither the queue nor the test for a modal dialog.
  void send_message(const UiMessage& message) override { dispatch_message(message); }
  bool wait_for_message() override {
    // Each step reaches at least one event and removes or reschedules it, so
    // this ends; a key scripted without a message may need several steps.
    while (next_takeable() == g_headless.queue.end()) {
      const int64_t next = headless_next_event_ms();
      // With no event left, or only one beyond the clock's limit, waiting on could not bring a
      // message.
      if (next < 0 || next > kClockLimitMs) return false;  // never comes
      if (g_production) {
        // Measured against real time and not the virtual clock, which may lag since the last call.
        const int64_t wait = next - real_elapsed_ms();
        if (wait > 0) std::this_thread::sleep_for(std::chrono::milliseconds(wait));
        advance_to_real_time();
        continue;
      }
      // An event already past gives a step of 0, and advance_clock_ms(0) still fires it.
      const int64_t step = std::max<int64_t>(next - g_headless.clock_ms, 0);
      // The hook can make the wait take real time as well; the virtual clock moves by the same
      // step either way.
      if (step > 0 && headless_clock_hooks.waits_in_real_time())
        std::this_thread::sleep_for(std::chrono::milliseconds(step));
      advance_clock_ms(step);
    }
    return true;
  }
  int64_t now_ms() override {
    if (g_production) advance_to_real_time();
    return g_headless.clock_ms;
  }
  void sleep_ms(int64_t ms) override {
    if (g_production) {
      // A sleep of 0 or less still gives other threads a turn.
      if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
      else std::this_thread::yield();
      advance_to_real_time();
      return;
    }
    // Recorded as asked for, even a negative sleep, which advance_clock_ms then ignores.
    g_headless.sleeps.push_back(ms);
    advance_clock_ms(ms);
  }
  int set_timer(int id, int64_t interval_ms) override {
    // 0 means failure to the caller, so it cannot be a timer's id.
    if (id <= 0) return 0;
    const int64_t interval = std::clamp(interval_ms, kTimerMinimumMs, kTimerMaximumMs);
    HeadlessTimer timer{id, interval, g_headless.clock_ms + interval, ++g_headless.timers_set};
    for (HeadlessTimer& t : g_headless.timers) {
      if (t.id == id) {
        // Setting a standing timer again replaces it: the interval starts anew from the current
        // clock, and the timer takes a new place in the firing order.
        t = timer;
        return id;
      }
    }
    g_headless.timers.push_back(timer);
    return id;
  }
  int kill_timer(int id) override {
    auto& timers = g_headless.timers;
    auto it = std::find_if(timers.begin(), timers.end(), [id](const HeadlessTimer& t) { return t.id == id; });
    if (it == timers.end()) return 0;
    timers.erase(it);
    // A stopped timer's waiting message would run its work once more.
    auto& queue = g_headless.queue;
    queue.erase(std::remove_if(queue.begin(), queue.end(),
                               [id](const UiMessage& m) { return m.id == kWmTimer && m.wparam == id; }),
                queue.end());
    return 1;
  }
  int key_state(int key) override {
    if (!valid_key(key)) return 0;
    const std::size_t k = static_cast<std::size_t>(key);
    auto& polls = g_headless.key_polls[k];
    // A scripted answer is used up by one poll and leaves the key table as it was, pressed bit
    // included.
    if (!polls.empty()) {
      const bool down = polls.front();
      polls.pop_front();
      return down ? kKeyIsDown | kKeyPressedSincePoll : 0;
    }
    const int bits = g_headless.keys[k];
    // Reading clears the pressed bit, so each press is reported to one poll; the bits returned are
    // those from before.
    g_headless.keys[k] = static_cast<uint8_t>(bits & ~kKeyPressedSincePoll);
    return bits;
  }
};

// The virtual main window: what it would show is recorded.
class HeadlessMainWindow final : public UiMainWindow {
 public:
  void set_window_title(const std::string& title) override { record(g_headless.titles, title); }
  void show_progress(int64_t done, int64_t total) override {
    record(g_headless.progress, ShownProgress{done, total});
  }
  int set_cursor(int shape) override {
    const int previous = g_headless.cursor;
    g_headless.cursor = shape;
    record(g_headless.cursors, shape);
    return previous;
  }
  void show_menu_bar(const UiMenu& menu) override {
    g_headless.menu_bar = menu;
    ++g_headless.menu_bars_shown;
  }
  void set_accelerators(const std::vector<UiAccelerator>& table) override { g_headless.accelerators = table; }
  void close_main_window() override { g_headless.window_closed = 1; }
  // Nothing is shown: the window image is the one a test lends (none: no
  // window to draw into); a repaint is recorded and goes to the modelled
  // screen.
  Surface* window_surface() override { return g_headless.window_image; }
  void flush_window(const SurfaceRect& rect) override {
    if (g_production) return;
    g_headless.flushed.push_back(rect);
    ++g_headless.repaints;
    const Surface* source = g_headless.screen_source;
    // Without a source the repaint is still recorded and counted, but no screen is modelled.
    if (source == nullptr) return;
    Surface& screen = g_headless.screen;
    // The screen takes the source's size first, since the rectangle is copied to the same
    // coordinates it has in the source.
    if (screen.width != source->width || screen.height != source->height)
      resize_surface(screen, source->width, source->height, 0);
    blit_surface(screen, rect.left, rect.top, *source, rect);
  }
  UiWindowGeometry window_geometry() override { return g_headless.window; }
  SurfacePoint client_to_screen(SurfacePoint client) override {
    const SurfaceRect& f = g_headless.window.frame;
    // The frame's corner is taken as the client area's origin, with no border or title bar
    // between. With a frame at (100, 50), client point (10, 20) is (110, 70) on the screen.
    return SurfacePoint{f.left + client.x, f.top + client.y};
  }
  int32_t wheel_scroll_lines() override { return g_headless.wheel_scroll_lines; }
  bool window_in_foreground() override { return g_headless.foreground; }
  void activate_window() override {
    g_headless.foreground = true;
    ++g_headless.activations;
  }
  void focus_window() override { ++g_headless.focus_taken; }
};

// Nothing is drawn and no font measures.
class HeadlessText final : public UiText {
 public:
  int32_t draw_text(Surface&, int32_t, int32_t, const std::string&, uint32_t, int32_t) override { return 0; }
  int32_t text_width(const std::string&, int32_t) override { return 0; }
  // No font: the estimates.
  UiTextSize measure_text(const std::string& text, int32_t height) override {
    return estimate_ui_text_size(text, height);
  }
  UiTextSize push_button_size(const std::string& text) override { return estimate_push_button_size(text); }
  int32_t font_internal_leading(int32_t) override { return g_headless.font_internal_leading; }
};

// Boxes, dialogs, choosers, popups and prints take the scripted answers.
class HeadlessDialogs final : public UiDialogs {
 public:
  int message_box(const std::string& text, const std::string& caption, int style) override {
    ShownMessage m{text, caption, style, kIdOk, false};
    if (g_production) {
      if (g_log_sink) g_log_sink(text);
      // The low four bits of the style say which buttons the box has. One with only OK is answered
      // OK; one that asks something is answered Cancel, since nobody is there to decide.
      return (style & 0xF) == kMbOk ? kIdOk : kIdCancel;
    }
    // A box with only OK has one possible answer, so it takes none from the script; scripting one
    // for it would shift the answers of later boxes.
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
  int run_dialog(DialogRequest& dialog) override {
    // The dialog is copied before any answer is applied, so the record shows the fields as they
    // were offered. The values set go to the caller's dialog.
    ShownDialog shown{dialog, kIdCancel, true};
    auto& script = g_headless.scripted_dialogs;
    // Only the first answer is considered. If it is for another name it stays waiting, and this
    // dialog is cancelled and marked unexpected.
    if (!script.empty() && script.front().name == dialog.name) {
      const DialogAnswer answer = script.front();
      script.pop_front();
      shown.result = answer.result;
      // A field the dialog does not have is the test's mistake.
      shown.unexpected = !apply_dialog_answer(answer, dialog);
    }
    g_headless.dialogs.push_back(shown);
    return shown.result;
  }
  int show_dialog(Dialog& dialog) override {
    // Set before record_of, which reads it to tell modal from modeless.
    dialog.modal = 1;
    // Raised before the dialog opens, so whatever its opening does already finds a modal dialog
    // standing.
    ++g_modal_depth;
    ShownDialog shown = record_of(dialog);
    open_dialog_model(dialog);
    record_step(shown, dialog);
    auto& script = g_headless.scripted_dialogs;
    // A dialog can end itself while opening; then the script is left untouched.
    if (!dialog.ended) {
      if (script.empty() || script.front().name != dialog.name) {
        mark_unexpected(shown, "no scripted answer of its name");
      } else {
        const DialogAnswer answer = script.front();
        // Taken off before the actions run: a dialog opened by one of them must find its own
        // answer at the front.
        script.pop_front();
        std::string problem;
        const std::vector<DialogAction> actions = actions_of(answer, problem);
        if (!problem.empty()) mark_unexpected(shown, problem);
        for (const DialogAction& a : actions) {
          if (dialog.ended) {
            mark_unexpected(shown, "ended before it could " + action_name(a));
            break;
          }
          if (!do_action(dialog, a)) {
            mark_unexpected(shown, "cannot " + action_name(a));
            break;
          }
          // One step for the opening and one for each action done: two typed fields and OK give
          // four steps.
          record_step(shown, dialog);
        }
        if (!dialog.ended && !shown.unexpected) mark_unexpected(shown, "still open when its script ended");
      }
    }
    // What the script left open is answered Cancel, as the window's close button.
    if (!dialog.ended) {
      close_dialog_model(dialog, kIdCancel);
      record_step(shown, dialog);
    }
    shown.result = dialog.result;
    // Recorded at its end, so a dialog opened from within this one stands before it in the list.
    g_headless.dialogs.push_back(std::move(shown));
    --g_modal_depth;
    return dialog.result;
  }
  int show_modeless_dialog(Dialog& dialog) override {
    ShownDialog shown = record_of(dialog);
    // The record and its link exist before the dialog opens, so a hide_modeless_dialog called
    // during the opening can find them.
    g_headless.dialogs.push_back(shown);
    g_modeless_records.push_back({&dialog, g_headless.dialogs.size() - 1});
    open_dialog_model(dialog);
    record_step(g_headless.dialogs.back(), dialog);
    return 1;
  }
  void hide_modeless_dialog(Dialog& dialog) override {
    if (ShownDialog* shown = modeless_record(dialog)) {
      shown->closed = 1;
      shown->result = dialog.result;
      record_step(*shown, dialog);
    }
    // The link must go with the dialog: another dialog may later stand at the same address and
    // would be taken for this one.
    std::erase_if(g_modeless_records, [&dialog](const auto& r) { return r.first == &dialog; });
  }
  int choose_file(const FileChooserRequest& request, FileChooserAnswer& out) override {
    // Without a script the answer is a cancelled chooser that keeps the filter it was given. The
    // caller's answer is filled in either way.
    ShownFileChooser shown{request, FileChooserAnswer{false, "", request.filter_index}, true};
    if (!g_headless.scripted_files.empty()) {
      shown.answer = g_headless.scripted_files.front();
      g_headless.scripted_files.pop_front();
      shown.unexpected = false;
    }
    g_headless.file_choosers.push_back(shown);
    out = shown.answer;
    return shown.answer.chosen ? 1 : 0;
  }
  int choose_color(ColorChooserRequest& request) override {
    ShownColorChooser shown{request, ColorChooserAnswer{false, request.color, request.custom}, true};
    if (!g_headless.scripted_colors.empty()) {
      shown.answer = g_headless.scripted_colors.front();
      g_headless.scripted_colors.pop_front();
      shown.unexpected = false;
    }
    g_headless.color_choosers.push_back(shown);
    // The custom colours go back even after a cancel, while the colour itself changes only when
    // one was chosen, cut to its low 24 bits: 0xFF102030 becomes 0x102030.
    request.custom = shown.answer.custom;
    if (shown.answer.chosen) request.color = shown.answer.color & 0xFFFFFFu;
    return shown.answer.chosen ? 1 : 0;
  }
  int show_popup_menu(const std::vector<UiMenuEntry>& entries, int32_t screen_x, int32_t screen_y) override {
    ShownPopup shown{entries, screen_x, screen_y, 0, true};
    auto& script = g_headless.scripted_popups;
    if (!script.empty()) {
      const int id = script.front();
      // The id is used up even if the popup does not offer it; the popup then answers 0 and stays
      // marked unexpected.
      script.pop_front();
      // 0 is the user closing the popup; any other id must be one it offers.
      if (id == 0 || popup_has_enabled_item(entries, id)) {
        shown.answer = id;
        shown.unexpected = false;
      }
    }
    g_headless.popups.push_back(shown);
    return shown.answer;
  }
  int print_image(const Surface&, const SurfaceRect& rect, const PrintRequest& request) override {
    // The image itself is not kept, only what was asked and which part of it; without a script the
    // print counts as cancelled.
    PrintedImage printed{request, rect, kPrintCancelled, true};
    if (!g_headless.scripted_prints.empty()) {
      printed.result = g_headless.scripted_prints.front();
      g_headless.scripted_prints.pop_front();
      printed.unexpected = false;
    }
    g_headless.printed.push_back(printed);
    return printed.result;
  }
  bool modal_dialog_open() override { return headless_modal_open(); }
};

// The records of child windows (child_windows.cpp).
class HeadlessChildWindows final : public UiChildWindows {
 public:
  int create_child_window(int handle, const ChildWindowDescription& description) override {
    return headless_create_child_window(handle, description);
  }
  void show_child_window(int handle, int show) override { headless_show_child_window(handle, show); }
  void move_child_window(int handle, int32_t x, int32_t y) override { headless_move_child_window(handle, x, y); }
  void set_child_window_title(int handle, const std::string& title) override {
    headless_set_child_window_title(handle, title);
  }
  void set_child_window_button_text(int handle, int id, const std::string& text) override {
    headless_set_child_window_button_text(handle, id, text);
  }
  void flush_child_window(int handle, const Surface& image, const SurfaceRect& rect) override {
    headless_flush_child_window(handle, image, rect);
  }
  void destroy_child_window(int handle) override { headless_destroy_child_window(handle); }
};

// Nothing opens or starts: each is recorded; the clipboard keeps the pixels.
class HeadlessDesktop final : public UiDesktop {
 public:
  int open_with_desktop(const std::string& path_or_address) override {
    // With no opener on the modelled desktop the call fails and leaves no record.
    if (!g_headless.desktop_opener) return 0;
    record(g_headless.opened, path_or_address);
    return 1;
  }
  int start_program(const std::vector<std::string>& argv, const std::string& folder, int* pid_out) override {
    // Set before the test for an empty command, so the caller never reads an old value; no process
    // exists, so it stays 0 on success too.
    if (pid_out) *pid_out = 0;
    if (argv.empty()) return 0;
    record(g_headless.started, StartedProgram{argv, folder});
    return 1;
  }
  int copy_image(const Surface& image, const SurfaceRect& rect) override {
    CopiedImage copied{rect, {}};
    for (int32_t y = rect.top; y < rect.bottom; ++y)
      for (int32_t x = rect.left; x < rect.right; ++x) {
        // Points outside the image give 0 instead of being left out, so the copy has a pixel for
        // every point of the rectangle, row by row. Columns -1 to 1 of a one-row image two wide
        // give 0 and then its two pixels. An empty rectangle still adds a copy, without pixels.
        const bool inside = x >= 0 && y >= 0 && x < image.width && y < image.height;
        copied.pixels.push_back(inside ? image.pixels[static_cast<std::size_t>(y) *
                                                          static_cast<std::size_t>(image.width) +
                                                      static_cast<std::size_t>(x)]
                                       : 0u);
      }
    g_headless.clipboard.push_back(std::move(copied));
    return 1;
  }
  std::vector<UiOtherWindow> other_top_level_windows() override { return g_headless.other_windows; }
};

}  // namespace

UiBackend& headless_backend() {
  // Built on the first call and kept to the end of the program, the services before the backend
  // made from them. They carry no state of their own, so a reset need not rebuild them.
  static HeadlessQueue queue;
  static HeadlessMainWindow window;
  static HeadlessText text;
  static HeadlessDialogs dialogs;
  static HeadlessChildWindows child_windows;
  static HeadlessDesktop desktop;
  static UiBackend backend{queue, window, text, dialogs, child_windows, desktop};
  return backend;
}
