// The headless ui backend: commands sent and posted, timers on the virtual
// clock, sleeps, scripted keys seen by polling, scripted answers of boxes,
// dialogs and file choosers, the recorders and the reset.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/state.h"
#include "platform/ui.h"
#include "support/test_support.h"

namespace {

// What the handler saw, as (message id, wparam) pairs.
struct Seen {
  int id;
  std::intptr_t wparam;
  // Lets EXPECT_EQ compare whole vectors of messages, which checks their order and number at once.
  bool operator==(const Seen&) const = default;
};
// Shared between the message handler and the tests. It outlives each test, so SetUp has to empty
// it.
std::vector<Seen> g_seen;

// Notes the message before acting on it, so that a command sent from inside command 10 is listed
// after 10.
void record_message(const UiMessage& m) {
  g_seen.push_back({m.id, m.wparam});
  // Command 10 posts 11 and sends 12 from inside its handler.
  if (m.id == kWmCommand && m.wparam == 10) {
    post_command(11);
    // Runs this handler again before the outer call returns, while the 11 posted just above still
    // waits in the queue.
    send_command(12);
  }
}

// Reads the queue without taking anything from it, so a test can look at it and dispatch it
// afterwards. The lparam is left out of the comparison.
std::vector<Seen> queued() {
  std::vector<Seen> out;
  for (const UiMessage& m : headless_ui().queue) out.push_back({m.id, m.wparam});
  return out;
}

Seen timer(int id) { return {kWmTimer, id}; }
Seen key_down_message(int key) { return {kWmKeyDown, key}; }
Seen key_up_message(int key) { return {kWmKeyUp, key}; }
Seen command(int id) { return {kWmCommand, id}; }

// Each test starts with an empty g_seen and with record_message as the handler, and counts on a
// clock at 0 and an empty queue.
class HeadlessUiBackend : public HeadlessUiTest {
 protected:
  void SetUp() override {
    HeadlessUiTest::SetUp();
    g_seen.clear();
    set_message_handler(&record_message);
  }
};

}  // namespace

// ---------------------------------------------------------------------------
// Commands

TEST_F(HeadlessUiBackend, a_sent_command_is_handled_at_once_and_a_posted_one_waits_its_turn) {
  post_command(1);
  send_command(2);
  EXPECT_EQ(g_seen, (std::vector<Seen>{command(2)}));
  EXPECT_EQ(queued(), (std::vector<Seen>{command(1)}));
  // Returns 1 because the sent command never entered the queue and is not counted.
  EXPECT_EQ(dispatch_queued_messages(100), 1);
  EXPECT_EQ(g_seen, (std::vector<Seen>{command(2), command(1)}));
  // Both are in the dispatch record, in the order the handler saw them.
  ASSERT_EQ(headless_ui().dispatched.size(), 2u);
  EXPECT_EQ(headless_ui().dispatched[0].wparam, 2);
}

TEST_F(HeadlessUiBackend, inside_a_handler_a_send_runs_before_the_handler_returns_and_a_post_after_the_queue) {
  post_command(10);
  post_command(20);
  // Command 10 posts 11 behind the waiting 20 and sends 12 at once, which gives the order 10, 12,
  // 20, 11. The count is 3, since 12 did not come from the queue.
  EXPECT_EQ(dispatch_queued_messages(100), 3);
  EXPECT_EQ(g_seen, (std::vector<Seen>{command(10), command(12), command(20), command(11)}));
  EXPECT_TRUE(headless_ui().queue.empty());
}

TEST_F(HeadlessUiBackend, dispatching_the_queue_stops_at_the_limit) {
  for (int id = 1; id <= 5; ++id) post_command(id);
  EXPECT_EQ(dispatch_queued_messages(2), 2);
  EXPECT_EQ(queued(), (std::vector<Seen>{command(3), command(4), command(5)}));
  // A limit of 0 dispatches nothing even though three commands still wait.
  EXPECT_EQ(dispatch_queued_messages(0), 0);
}

// ---------------------------------------------------------------------------
// Timers and the clock

TEST_F(HeadlessUiBackend, timers_fire_in_due_time_order_and_those_due_together_in_the_order_they_were_set) {
  struct Case {
    const char* name;
    std::vector<std::pair<int, int64_t>> timers;  // id, interval in ms, set in this order at time 0
    // One single step of the clock. Timers that fall due within it must still come out in the
    // order of their due times.
    int64_t advance_ms;
    std::vector<Seen> expected;
  };
  // In the coalesced case the timers fall due 100 and 40 times within the 1000 ms, yet each leaves
  // one message, ordered by the first due times of 10 and 25.
  const std::vector<Case> cases = {
      {"shorter first", {{5, 100}, {6, 30}}, 100, {timer(6), timer(5)}},
      {"same due time: set order", {{7, 100}, {2, 100}, {4, 100}}, 100, {timer(7), timer(2), timer(4)}},
      {"not yet due", {{5, 100}}, 99, {}},
      {"exactly due", {{5, 100}}, 100, {timer(5)}},
      {"coalesced over many intervals", {{1, 10}, {3, 25}}, 1000, {timer(1), timer(3)}},
      {"a zero interval waits the minimum", {{5, 0}}, kTimerMinimumMs - 1, {}},
      {"the minimum passed", {{5, 0}}, kTimerMinimumMs, {timer(5)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Takes the clock back to 0 and removes the timers of the case before, which the due times in
    // the table depend on.
    reset_headless_ui();
    for (const auto& [id, interval] : c.timers) EXPECT_EQ(set_timer(id, interval), id);
    advance_clock_ms(c.advance_ms);
    EXPECT_EQ(queued(), c.expected);
    EXPECT_EQ(ui_now_ms(), c.advance_ms);
  }
}

TEST_F(HeadlessUiBackend, at_most_one_message_of_a_timer_waits_and_the_next_comes_once_it_is_taken) {
  set_timer(5, 100);
  // The timer falls due ten times, but its first message is never taken, so the other nine add
  // nothing.
  for (int i = 0; i < 10; ++i) advance_clock_ms(100);
  EXPECT_EQ(queued(), (std::vector<Seen>{timer(5)}));
  post_command(1);
  advance_clock_ms(100);  // still waiting: no second one behind the command
  EXPECT_EQ(queued(), (std::vector<Seen>{timer(5), command(1)}));
  EXPECT_EQ(dispatch_queued_messages(100), 2);
  advance_clock_ms(100);
  EXPECT_EQ(queued(), (std::vector<Seen>{timer(5)}));
  // The last timer message is still in the queue and so has not been seen by the handler.
  EXPECT_EQ(g_seen, (std::vector<Seen>{timer(5), command(1)}));
}

TEST_F(HeadlessUiBackend, a_timer_keeps_its_grid_of_due_times_while_its_message_waits) {
  set_timer(5, 100);
  advance_clock_ms(1050);  // fired at 100; the next due time is 1100
  // The message is taken at 1050, but the next one is due at 1100 and not at 1150: due times stay
  // multiples of the interval, however late a message is taken.
  EXPECT_EQ(dispatch_queued_messages(100), 1);
  advance_clock_ms(49);
  EXPECT_TRUE(headless_ui().queue.empty());
  advance_clock_ms(1);
  EXPECT_EQ(queued(), (std::vector<Seen>{timer(5)}));
}

TEST_F(HeadlessUiBackend, restarting_a_timer_counts_its_interval_from_now) {
  set_timer(1, 100);
  advance_clock_ms(60);
  // Set again at 60, the timer is now due at 160 and no longer at 100. The clock reaches 159 with
  // nothing queued, and the next millisecond brings the message. The size check below shows that
  // the timer was replaced, not added.
  EXPECT_EQ(set_timer(1, 100), 1);
  advance_clock_ms(99);
  EXPECT_TRUE(headless_ui().queue.empty());
  advance_clock_ms(1);
  EXPECT_EQ(queued(), (std::vector<Seen>{timer(1)}));
  EXPECT_EQ(headless_ui().timers.size(), 1u);
}

// Both timers have queued a message by the time one is killed. Only the message of timer 5 goes;
// the command and timer 6 keep their order.
TEST_F(HeadlessUiBackend, killing_a_timer_stops_it_and_drops_its_waiting_message) {
  set_timer(5, 100);
  set_timer(6, 100);
  post_command(1);
  advance_clock_ms(100);
  EXPECT_EQ(kill_timer(5), 1);
  // Killing returns 1 only for a timer that is set, so a second kill answers 0, as does an id that
  // was never used.
  EXPECT_EQ(kill_timer(5), 0);
  EXPECT_EQ(kill_timer(3), 0);
  EXPECT_EQ(queued(), (std::vector<Seen>{command(1), timer(6)}));
  dispatch_queued_messages(100);
  advance_clock_ms(1000);
  EXPECT_EQ(queued(), (std::vector<Seen>{timer(6)}));
}

TEST_F(HeadlessUiBackend, the_clock_stops_at_its_limit_and_the_longest_interval_still_fires) {
  // The interval is cut to kTimerMaximumMs, which is why this timer fires at exactly that time and
  // not a millisecond earlier.
  set_timer(1, INT64_MAX);
  set_timer(2, 10);
  advance_clock_ms(kTimerMaximumMs - 1);
  EXPECT_EQ(queued(), (std::vector<Seen>{timer(2)}));
  advance_clock_ms(1);
  EXPECT_EQ(queued(), (std::vector<Seen>{timer(2), timer(1)}));
  // Adding INT64_MAX to a clock that has already moved would overflow, so the clock must stop at
  // kClockLimitMs, and a second such step must leave it there.
  advance_clock_ms(INT64_MAX);
  advance_clock_ms(INT64_MAX);
  EXPECT_EQ(ui_now_ms(), kClockLimitMs);
  EXPECT_EQ(queued(), (std::vector<Seen>{timer(2), timer(1)}));
  script_key(kClockLimitMs + 5, 'G', true);  // never reached
  EXPECT_FALSE(key_down('G'));
  dispatch_queued_messages(100);
  // Timer 1 stays set, but its next due time lies past the limit, as does the scripted key, so the
  // wait below has nothing to move to.
  kill_timer(2);
  EXPECT_FALSE(wait_for_message());  // nothing comes before the limit
}

// Zero and negative ids are refused with 0, the same value that no valid timer returns, and leave
// no timer behind.
TEST_F(HeadlessUiBackend, a_timer_id_must_be_positive) {
  EXPECT_EQ(set_timer(0, 100), 0);
  EXPECT_EQ(set_timer(-3, 100), 0);
  advance_clock_ms(1000);
  EXPECT_TRUE(headless_ui().timers.empty());
  EXPECT_TRUE(headless_ui().queue.empty());
}

TEST_F(HeadlessUiBackend, sleeping_moves_the_clock_and_fires_timers_and_is_recorded) {
  set_timer(2, 50);
  sleep_ms(0);
  EXPECT_EQ(ui_now_ms(), 0);
  EXPECT_TRUE(headless_ui().queue.empty());
  sleep_ms(30);
  // The two sleeps add up to 50, exactly the timer's due time, so the message is queued by the end
  // of the second one.
  sleep_ms(20);
  EXPECT_EQ(ui_now_ms(), 50);
  EXPECT_EQ(queued(), (std::vector<Seen>{timer(2)}));
  EXPECT_EQ(headless_ui().sleeps, (std::vector<int64_t>{0, 30, 20}));
  sleep_ms(-5);  // recorded, the clock stays
  EXPECT_EQ(ui_now_ms(), 50);
  EXPECT_EQ(headless_ui().sleeps.size(), 4u);
}

TEST_F(HeadlessUiBackend, a_periodic_timer_taken_between_steps_ticks_once_per_interval) {
  // The shape of a suspended run's timer: taken as it comes, due again an
  // interval later.
  set_timer(5, 500);
  int ticks = 0;
  for (int step = 0; step < 30; ++step) {
    advance_clock_ms(100);
    UiMessage m;
    // Empties the queue after each step. If the timer's message were left waiting, later due times
    // would add no message and the count would stop early.
    while (peek_message(m, true))
      if (m.id == kWmTimer && m.wparam == 5) ++ticks;
  }
  // Thirty steps of 100 ms reach 3000, and the timer falls due at 500, 1000 and so on up to 3000.
  EXPECT_EQ(ticks, 6);
}

TEST_F(HeadlessUiBackend, waiting_for_a_message_moves_the_clock_to_the_next_timer_or_key) {
  EXPECT_FALSE(wait_for_message());  // nothing would ever come
  EXPECT_EQ(ui_now_ms(), 0);
  // With no timer and no scripted key there is no next event, and -1 says so. The wait above then
  // returns at once and leaves the clock alone.
  EXPECT_EQ(headless_next_event_ms(), -1);
  set_timer(5, 500);
  // This press at 1200 and release at 1300 queue no message, so the wait that starts at 1000 must
  // pass over both and end at 1500.
  script_key_press('G', 1200, 1300, false);  // changes the table only
  script_key(700, kKeyEscape, true);
  struct Step {
    int64_t at_ms;
    Seen message;
  };
  const std::vector<Step> steps = {{500, timer(5)}, {700, key_down_message(kKeyEscape)}, {1000, timer(5)},
                                   {1500, timer(5)}, {2000, timer(5)}};
  for (const Step& step : steps) {
    SCOPED_TRACE(step.at_ms);
    ASSERT_TRUE(wait_for_message());
    EXPECT_EQ(ui_now_ms(), step.at_ms);
    EXPECT_EQ(queued(), (std::vector<Seen>{step.message}));
    EXPECT_TRUE(wait_for_message());  // one is queued: the clock stays
    EXPECT_EQ(ui_now_ms(), step.at_ms);
    // Takes the one waiting message. Without this the next wait would find it and the clock would
    // not move.
    dispatch_queued_messages(1);
  }
  EXPECT_EQ(headless_next_event_ms(), 2500);
  kill_timer(5);
  EXPECT_FALSE(wait_for_message());
}

// ---------------------------------------------------------------------------
// Keys and buttons

TEST_F(HeadlessUiBackend, a_scripted_press_is_seen_by_polls_at_the_virtual_times_it_covers) {
  // The press covers 100 up to but not including 200: the key is down at 100 and at 199, and up
  // again at 200.
  script_key_press('G', 100, 200, false);
  struct Poll {
    int64_t at_ms;
    bool down;
  };
  const std::vector<Poll> polls = {{0, false},   {99, false},  {100, true}, {150, true},
                                   {199, true},  {200, false}, {300, false}};
  for (const Poll& p : polls) {
    SCOPED_TRACE(p.at_ms);
    // Moves the clock by the difference to the poll before, so the times in the table must not go
    // down.
    advance_clock_ms(p.at_ms - ui_now_ms());
    EXPECT_EQ(key_down('G'), p.down);
  }
  EXPECT_TRUE(headless_ui().queue.empty());  // scripted without messages
}

TEST_F(HeadlessUiBackend, a_press_between_two_polls_is_reported_once_as_pressed_since_the_last_poll) {
  EXPECT_EQ(key_state(kKeyEscape), 0);
  script_key_press(kKeyEscape, 10, 20, false);
  advance_clock_ms(30);
  // The key is already up again at 30, so the down bit is absent and only the mark of a press
  // since the last poll is left. Reading it clears it, and the next poll gives 0.
  EXPECT_EQ(key_state(kKeyEscape), kKeyPressedSincePoll);
  EXPECT_EQ(key_state(kKeyEscape), 0);
}

TEST_F(HeadlessUiBackend, scripted_keys_queue_their_messages_in_time_order_with_the_timers) {
  set_timer(5, 100);
  script_key_press(kKeyEscape, 150, 250);
  script_key(100, 'G', true);  // due with the timer: the key comes first
  script_key_press(kKeyLeftButton, 120, 130);
  script_key_press(kKeyMiddleButton, 120, 130);  // no message of its own
  advance_clock_ms(300);
  // Timer 5 appears once: it falls due again at 200 and at 300, but its message from 100 still
  // waits. The two left button messages come from 120 and 130, between the timer and the Escape
  // press at 150.
  EXPECT_EQ(queued(), (std::vector<Seen>{key_down_message('G'), timer(5), {kWmLButtonDown, kKeyLeftButton},
                                         {kWmLButtonUp, kKeyLeftButton}, key_down_message(kKeyEscape),
                                         key_up_message(kKeyEscape)}));
  // G was scripted to go down and never up, so it stays down after its script entry is used.
  EXPECT_TRUE(key_down('G'));
  EXPECT_FALSE(key_down(kKeyEscape));
  EXPECT_TRUE(headless_ui().key_script.empty());
}

TEST_F(HeadlessUiBackend, a_key_scripted_for_a_time_already_reached_changes_at_once) {
  advance_clock_ms(100);
  // The clock stands at 100 and the key is scripted for 50. It takes effect within this call,
  // message included, without waiting for the next step of the clock.
  script_key(50, kKeyShift, true);
  EXPECT_TRUE(key_down(kKeyShift));
  EXPECT_EQ(queued(), (std::vector<Seen>{key_down_message(kKeyShift)}));
}

TEST_F(HeadlessUiBackend, keys_set_directly_change_the_table_without_a_message) {
  set_key_down(kKeyShift, true);
  set_key_down(kKeyRightButton, true);
  EXPECT_TRUE(key_down(kKeyShift));
  EXPECT_TRUE(key_down(kKeyRightButton));
  EXPECT_FALSE(key_down(kKeyControl));
  set_key_down(kKeyShift, false);
  EXPECT_FALSE(key_down(kKeyShift));
  EXPECT_TRUE(headless_ui().queue.empty());
  // Codes outside the table are never down and change nothing.
  set_key_down(300, true);
  set_key_down(-1, true);
  EXPECT_EQ(key_state(300), 0);
  EXPECT_EQ(key_state(-1), 0);
}

TEST_F(HeadlessUiBackend, scripted_poll_answers_come_first_then_the_table_answers) {
  set_key_down(kKeyEscape, false);
  script_key_poll(kKeyEscape, false);
  script_key_poll(kKeyEscape, true);
  // Polling G uses up none of the answers scripted for Escape.
  EXPECT_FALSE(key_down('G'));  // other keys keep their own answers
  EXPECT_FALSE(key_down(kKeyEscape));
  // The scripted answer wins over the table, which says that the key is up. With both answers
  // used, the next poll reads the table again.
  EXPECT_TRUE(key_down(kKeyEscape));
  EXPECT_FALSE(key_down(kKeyEscape));
  set_key_down(kKeyEscape, true);
  EXPECT_TRUE(key_down(kKeyEscape));
}

// ---------------------------------------------------------------------------
// Scripted answers and the unexpected

TEST_F(HeadlessUiBackend, a_box_asking_a_choice_without_an_answer_fails_the_check) {
  EXPECT_EQ(show_message_box("only OK", "c", kMbOk), kIdOk);
  expect_no_unexpected_ui();
  // With a real choice to make and no script, the box answers Cancel so that the code under test
  // can go on, and marks the record as unexpected for the check to find.
  EXPECT_EQ(show_message_box("save?", "cap", kMbYesNoCancel), kIdCancel);
  EXPECT_TRUE(headless_ui().shown.back().unexpected);
  // Passes only if the statement produces exactly one non-fatal failure whose message contains
  // this text, so the failure the check raises here does not fail the test.
  EXPECT_NONFATAL_FAILURE(expect_no_unexpected_ui(), "message box without a scripted answer: cap: save?");
  reset_headless_ui();
}

TEST_F(HeadlessUiBackend, a_dialog_takes_its_scripted_answer_and_its_fields_are_written) {
  // An answer names its dialog, gives the result and lists the fields to overwrite. Here threads
  // is not listed and so keeps its 2.
  headless_ui().scripted_dialogs.push_back({"offset", kIdOk, {{"distance", "0.5"}, {"normal", "1"}}});
  DialogRequest d{127, "offset", {{"distance", "1.0"}, {"normal", "0"}, {"threads", "2"}}};
  EXPECT_EQ(run_dialog(d), kIdOk);
  EXPECT_EQ(d.fields[0].value, "0.5");
  EXPECT_EQ(d.fields[1].value, "1");
  EXPECT_EQ(d.fields[2].value, "2");
  ASSERT_EQ(headless_ui().dialogs.size(), 1u);
  EXPECT_EQ(headless_ui().dialogs[0].request.fields[0].value, "1.0");  // recorded as asked
  EXPECT_EQ(headless_ui().dialogs[0].request.id, 127);
  // The second answer lists no fields, so the value of 0.5 written by the first run stays.
  headless_ui().scripted_dialogs.push_back({"offset", kIdCancel, {}});
  EXPECT_EQ(run_dialog(d), kIdCancel);
  EXPECT_EQ(d.fields[0].value, "0.5");
}

TEST_F(HeadlessUiBackend, a_dialog_without_a_matching_answer_is_cancelled_and_fails_the_check) {
  struct Case {
    const char* name;
    std::vector<DialogAnswer> script;
    int result;
    // Whether the scripted answer is still there afterwards. One meant for another dialog is left
    // in place, while one with an unknown field is used up.
    bool answer_left;
  };
  // The three cases give the same complaint but not the same result: an answer with a field that
  // the dialog lacks still returns its scripted OK, and the dialog's own field stays at 1.0.
  const std::vector<Case> cases = {
      {"no answer", {}, kIdCancel, false},
      {"another dialog's answer", {{"scale", kIdOk, {}}}, kIdCancel, true},
      {"a field the dialog lacks", {{"offset", kIdOk, {{"radius", "3"}}}}, kIdOk, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reset_headless_ui();
    for (const DialogAnswer& a : c.script) headless_ui().scripted_dialogs.push_back(a);
    DialogRequest d{0, "offset", {{"distance", "1.0"}}};
    EXPECT_EQ(run_dialog(d), c.result);
    EXPECT_EQ(d.fields[0].value, "1.0");
    EXPECT_NONFATAL_FAILURE(expect_no_unexpected_ui(), "dialog without a matching scripted answer: offset");
    EXPECT_EQ(headless_ui().scripted_dialogs.empty(), !c.answer_left);
  }
  reset_headless_ui();
}

TEST_F(HeadlessUiBackend, a_file_chooser_takes_its_scripted_answer) {
  // Answers are taken in the order they were added. The first chooses a file and its second
  // filter, the other is a cancel by the user, which is an expected outcome and not a missing
  // script.
  headless_ui().scripted_files.push_back({true, "/data/a.TTL", 2});
  headless_ui().scripted_files.push_back({false, "", 1});
  FileChooserRequest r;
  r.kind = 0;
  r.title = "TTL";
  r.filters = {{"TTL(*.TTL)", "*.TTL"}};
  FileChooserAnswer a;
  EXPECT_EQ(choose_file(r, a), 1);
  EXPECT_EQ(a.path, "/data/a.TTL");
  EXPECT_EQ(a.filter_index, 2);
  EXPECT_EQ(choose_file(r, a), 0);  // the user cancelled, as scripted
  EXPECT_FALSE(a.chosen);
  ASSERT_EQ(headless_ui().file_choosers.size(), 2u);
  EXPECT_EQ(headless_ui().file_choosers[0].request.filters[0].pattern, "*.TTL");
}

TEST_F(HeadlessUiBackend, a_file_chooser_without_an_answer_is_cancelled_and_fails_the_check) {
  FileChooserRequest r;
  r.kind = 2;
  r.save = true;
  r.title = "DMF";
  r.filter_index = 3;
  // Filled with leftovers on purpose: a cancelled chooser has to overwrite all three, with no
  // choice, an empty path and the filter index of the request.
  FileChooserAnswer a{true, "stale", 9};
  EXPECT_EQ(choose_file(r, a), 0);
  EXPECT_FALSE(a.chosen);
  EXPECT_EQ(a.path, "");
  EXPECT_EQ(a.filter_index, 3);
  EXPECT_NONFATAL_FAILURE(expect_no_unexpected_ui(), "save file chooser without a scripted answer: kind 2 DMF");
  reset_headless_ui();
}

TEST_F(HeadlessUiBackend, answers_left_unused_fail_the_check) {
  headless_ui().scripted_answers.push_back(kIdYes);
  headless_ui().scripted_dialogs.push_back({"scale", kIdOk, {}});
  headless_ui().scripted_files.push_back({true, "/x.nc", 1});
  script_key_poll(kKeyEscape, true);
  const std::string unused = describe_unused_ui_scripts();
  // One line for each answer left over, grouped by kind. Message box answers and keys appear as
  // their numbers.
  EXPECT_EQ(unused,
            "message box answer 6\ndialog answer scale\nfile chooser answer /x.nc\npoll answer of key 27\n");
  EXPECT_NONFATAL_FAILURE(expect_ui_scripts_used(), "dialog answer scale");
  reset_headless_ui();
  // With the scripts cleared by the reset, the same check now raises no failure.
  expect_ui_scripts_used();
}

// ---------------------------------------------------------------------------
// Recorders

TEST_F(HeadlessUiBackend, what_is_opened_started_titled_shown_as_progress_and_as_cursor_is_recorded) {
  EXPECT_EQ(open_with_desktop("otherwin.txt"), 1);
  EXPECT_EQ(open_with_desktop("https://example.org/help"), 1);
  EXPECT_EQ(start_program({"/opt/editor", "-l", "12", "a b.nc"}, "/work"), 1);
  // An empty command line has no program to start: the answer is 0 and nothing is recorded, so
  // started holds one entry below.
  EXPECT_EQ(start_program({}, "/work"), 0);
  set_window_title("KORVAN2000 - a.nc");
  show_progress(3, 10);
  show_progress(0, 0);
  // Returns the cursor that was set before, which is the arrow at the start. The next call
  // accordingly returns the wait cursor.
  EXPECT_EQ(set_cursor(kCursorWait), kCursorArrow);
  EXPECT_EQ(set_cursor(kCursorFirstOwn + 3), kCursorWait);
  const HeadlessUi& ui = headless_ui();
  EXPECT_EQ(ui.opened, (std::vector<std::string>{"otherwin.txt", "https://example.org/help"}));
  ASSERT_EQ(ui.started.size(), 1u);
  EXPECT_EQ(ui.started[0].argv[3], "a b.nc");
  EXPECT_EQ(ui.started[0].folder, "/work");
  EXPECT_EQ(ui.titles, (std::vector<std::string>{"KORVAN2000 - a.nc"}));
  ASSERT_EQ(ui.progress.size(), 2u);
  EXPECT_EQ(ui.progress[0].done, 3);
  EXPECT_EQ(ui.progress[1].total, 0);
  EXPECT_EQ(ui.cursor, kCursorFirstOwn + 3);
  // Lists the cursors that were set, in order. The arrow from the start was never set and is not
  // in it.
  EXPECT_EQ(ui.cursors, (std::vector<int>{kCursorWait, kCursorFirstOwn + 3}));
}

// ---------------------------------------------------------------------------
// Reset and backends

TEST_F(HeadlessUiBackend, reset_clears_every_record_script_timer_and_key_and_keeps_the_handler) {
  set_timer(5, 100);
  script_key_press('G', 50, 500);
  script_key_poll('G', true);
  set_key_down(kKeyShift, true);
  // Stops at 120, after the timer has fired at 100 and G has gone down at 50, but before its
  // release at 500. The reset thus meets waiting messages and a script only half played.
  advance_clock_ms(120);
  sleep_ms(5);
  headless_ui().scripted_dialogs.push_back({"scale", kIdOk, {}});
  headless_ui().scripted_files.push_back({true, "/x", 1});
  DialogRequest d{0, "other", {}};
  // The only scripted dialog answer is for "scale", so this run leaves an unexpected dialog and an
  // unused answer at the same time.
  run_dialog(d);
  FileChooserAnswer a;
  choose_file({}, a);
  open_with_desktop("x");
  start_program({"p"}, "");
  set_window_title("t");
  show_progress(1, 2);
  set_cursor(kCursorWait);

  reset_platform_state();
  const HeadlessUi& ui = headless_ui();
  EXPECT_EQ(ui.clock_ms, 0);
  EXPECT_TRUE(ui.queue.empty());
  EXPECT_TRUE(ui.timers.empty());
  EXPECT_EQ(ui.timers_set, 0u);
  EXPECT_TRUE(ui.sleeps.empty());
  EXPECT_TRUE(ui.key_script.empty());
  EXPECT_FALSE(key_down(kKeyShift));
  EXPECT_FALSE(key_down('G'));
  EXPECT_TRUE(ui.dialogs.empty());
  EXPECT_TRUE(ui.scripted_dialogs.empty());
  EXPECT_TRUE(ui.file_choosers.empty());
  EXPECT_TRUE(ui.scripted_files.empty());
  EXPECT_TRUE(ui.opened.empty());
  EXPECT_TRUE(ui.started.empty());
  EXPECT_TRUE(ui.titles.empty());
  EXPECT_TRUE(ui.progress.empty());
  EXPECT_EQ(ui.cursor, kCursorArrow);
  EXPECT_TRUE(ui.cursors.empty());
  EXPECT_EQ(describe_unexpected_ui(), "");
  EXPECT_EQ(describe_unused_ui_scripts(), "");
  // Nothing scripted before the reset comes back as the clock moves.
  advance_clock_ms(1000);
  EXPECT_TRUE(ui.queue.empty());
  // The handler is not part of what the reset clears: this command still reaches record_message.
  send_command(3);
  EXPECT_EQ(g_seen.back(), command(3));
}

namespace {

TEST_F(HeadlessUiBackend, popup_takes_scripted_answers_it_offers_and_reports_the_rest) {
  std::vector<UiMenuEntry> popup(3);
  popup[0].id = 11;
  popup[1].kind = kMenuSeparator;
  popup[2].id = 12;
  popup[2].enabled = 0;
  HeadlessUi& ui = headless_ui();
  // Used one per popup: 11 can be chosen, 0 closes the menu without a choice, 12 is greyed and 99
  // is not in the menu. The last two both give 0 but are marked unexpected, unlike the plain 0.
  ui.scripted_popups = {11, 0, 12, 99};
  EXPECT_EQ(show_popup_menu(popup, 5, 6), 11);
  EXPECT_EQ(show_popup_menu(popup, 5, 6), 0);  // closed without a choice
  EXPECT_EQ(describe_unexpected_ui(), "");
  // A greyed item and an id the popup lacks cannot be chosen.
  EXPECT_EQ(show_popup_menu(popup, 5, 6), 0);
  EXPECT_EQ(show_popup_menu(popup, 5, 6), 0);
  ASSERT_EQ(ui.popups.size(), 4u);
  EXPECT_TRUE(ui.popups[2].unexpected);
  EXPECT_TRUE(ui.popups[3].unexpected);
  EXPECT_NE(describe_unexpected_ui().find("popup menu"), std::string::npos);
  // An answer left over is reported too.
  ui.scripted_popups = {11};
  EXPECT_NE(describe_unused_ui_scripts().find("popup answer 11"), std::string::npos);
  // Clears the unexpected popups and the spare answer that this test made on purpose, so that no
  // later check reports them.
  ui.popups.clear();
  ui.scripted_popups.clear();
}

TEST_F(HeadlessUiBackend, images_are_kept_by_id_and_forgotten_with_the_platform_state) {
  Surface s;
  resize_surface(s, 2, 2, kUiTransparent);
  set_ui_bitmap(150, s);
  // The hot spot is given along with the image and must come back with it.
  set_ui_cursor_image(kCursorFirstOwn + 247, s, 1, 1);
  ASSERT_NE(find_ui_bitmap(150), nullptr);
  EXPECT_EQ(find_ui_bitmap(151), nullptr);
  ASSERT_NE(find_ui_cursor_image(kCursorFirstOwn + 247), nullptr);
  EXPECT_EQ(find_ui_cursor_image(kCursorFirstOwn + 247)->hot_x, 1);
  // Bitmaps and cursors are apart: the same number names different images.
  EXPECT_EQ(find_ui_cursor_image(150), nullptr);
  reset_platform_state();
  EXPECT_EQ(find_ui_bitmap(150), nullptr);
}

// The two halves get v and -v - 1, so each limit is tried in both: 32767 goes with -32768 and the
// other way round. With 0 and -1, a sign carried from one half into the other would show.
TEST(lparam_packing, carries_signed_16_bit_values_both_ways) {
  for (int32_t v : {0, 1, -1, 32767, -32768, 1234}) {
    const std::intptr_t p = pack_lparam(v, -v - 1);
    EXPECT_EQ(lparam_low(p), v);
    EXPECT_EQ(lparam_high(p), -v - 1);
  }
}

}  // namespace
