// The dialog model on the headless backend: scripted actions reach the
// procedure as the user's would (a changed edit losing the focus before a
// click), the record keeps the model after every step, and whatever the
// script cannot do, or leaves open, is unexpected and answered Cancel.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "platform/state.h"
#include "platform/ui.h"
#include "support/dialog_fixtures.h"
#include "support/test_support.h"

namespace {

// Scripts, records and standing dialogs live in the platform's shared state. The reset on both
// sides keeps a test from meeting an earlier one's leftovers or leaving its own.
class DialogModel : public testing::Test {
 protected:
  void SetUp() override { reset_platform_state(); }
  void TearDown() override { reset_platform_state(); }
};

DialogAction type(int id, const std::string& text) { return {kActionType, id, text, 0}; }
DialogAction click(int id) { return {kActionClick, id, "", 0}; }
// The value is the page's index from 0; the sample's bar has pages 0 to 2.
DialogAction page(int id, int value) { return {kActionSelectPage, id, "", value}; }
DialogAction tick(int id, int times) { return {kActionTick, id, "", times}; }
DialogAction scroll(int id, int step) { return {kActionScroll, id, "", step}; }
DialogAction leave_focus() { return {kActionLeaveFocus, 0, "", 0}; }

DialogControl button(int id, const std::string& text) {
  DialogControl c;
  c.id = id;
  c.kind = kControlButton;
  c.text = text;
  return c;
}

// The reference points into the vector passed in and is good only as long as that vector is
// neither changed nor destroyed.
const DialogControl& control_in(const std::vector<DialogControl>& controls, int id) {
  for (const DialogControl& c : controls)
    if (c.id == id) return c;
  // A missing id must still return something, since ADD_FAILURE records the failure and goes on.
  // The object is static so that the reference outlives the call.
  static const DialogControl none;
  ADD_FAILURE() << "no control " << id;
  return none;
}

TEST_F(DialogModel, scripts_store_what_the_procedure_makes_of_the_users_doings) {
  struct Case {
    const char* name;
    std::vector<DialogAction> script;
    int result;
    SampleDialogStore expected;  // events are not compared here
  };
  // Each expected store starts from the defaults and sets only what its script changes. Opening
  // and pressing OK at once must therefore write back the values the dialog was opened with.
  SampleDialogStore opened_as_is;
  SampleDialogStore everything;
  everything.depth = 3.25;
  everything.width = 4.5;
  everything.side = 1;
  everything.paint = 1;
  everything.pen = 2;
  everything.page = 2;
  everything.scroll = 2;
  everything.ticks = 2;
  SampleDialogStore width_only;  // Cancel: only what the focus loss stored
  width_only.width = 0.125;
  SampleDialogStore fixed_depth;
  fixed_depth.depth = 2;
  const std::vector<Case> cases = {
      {"OK at once", {click(kIdOk)}, kIdOk, opened_as_is},
      {"every control",
       {type(kSampleDepth, "3.25"), type(kSampleWidth, "4.5"), click(kSampleRight), click(kSamplePaint),
        click(kSampleSwatch), page(kSampleTabs, 2), scroll(kSampleScroll, 1), scroll(kSampleScroll, 1),
        tick(kSampleTimer, 2), click(kIdOk)},
       kIdOk, everything},
      {"Cancel", {type(kSampleWidth, "0.125"), leave_focus(), type(kSampleDepth, "9"), click(kIdCancel)}, kIdCancel,
       width_only},
      {"a failed check keeps it open", {type(kSampleDepth, "abc"), click(kIdOk), type(kSampleDepth, "2"), click(kIdOk)},
       kIdOk, fixed_depth},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one platform state, and the check below for exactly one recorded dialog
    // holds only if each starts empty.
    reset_platform_state();
    SampleDialogStore store;
    Dialog dialog = make_sample_dialog(store);
    // The answer names kIdOk in every case, the Cancel case included: where there is a script, its
    // clicks decide the result.
    headless_ui().scripted_dialogs.push_back({"sample", kIdOk, {}, c.script});
    EXPECT_EQ(run_dialog(dialog), c.result);
    // The expected stores hold no events, and comparing whole stores would take them in.
    store.events.clear();
    EXPECT_EQ(store, c.expected);
    expect_no_unexpected_ui();
    expect_ui_scripts_used();
    ASSERT_EQ(headless_ui().dialogs.size(), 1u);
    // As opened, then one step per action.
    EXPECT_EQ(headless_ui().dialogs[0].steps.size(), c.script.size() + 1);
    // The sample's timer starts at the opening, and most scripts never tick it, so it is the end
    // of the dialog that must stop it.
    EXPECT_TRUE(dialog.timers.empty());
  }
}

TEST_F(DialogModel, a_changed_edit_loses_the_focus_before_the_click_is_delivered) {
  SampleDialogStore store;
  Dialog dialog = make_sample_dialog(store);
  headless_ui().scripted_dialogs.push_back({"sample", kIdOk, {}, {type(kSampleDepth, "1.500"), type(kSampleWidth, "7"),
                                                                  click(kIdOk)}});
  EXPECT_EQ(run_dialog(dialog), kIdOk);
  // The depth was typed as it stood: no change, no focus-lost event for it.
  EXPECT_EQ(store.events,
            (std::vector<std::string>{"opening", "changed 13", "focus lost 13", "clicked 1"}));
  // 13 is the width's id and 1 is OK's. The focus loss comes before the click, so the procedure
  // has dealt with the typed width by the time OK is handled.
  EXPECT_EQ(store.width, 7.0);
  // The procedure writes the number back with three decimals: typed as 7, it reads 7.000.
  EXPECT_EQ(dialog_control_text(dialog, kSampleWidth), "7.000");
}

TEST_F(DialogModel, the_record_keeps_the_model_as_it_opened_and_after_every_action) {
  SampleDialogStore store;
  Dialog dialog = make_sample_dialog(store);
  headless_ui().scripted_dialogs.push_back(
      {"sample", kIdOk, {}, {click(kSamplePaint), page(kSampleTabs, 1), tick(kSampleTimer, 3), click(kIdOk)}});
  run_dialog(dialog);
  const ShownDialog& shown = headless_ui().dialogs.at(0);
  EXPECT_EQ(shown.request.id, 901);
  EXPECT_EQ(shown.request.name, "sample");
  // Step 0 is the dialog as it opened; steps 1 to 4 follow the four actions, so steps[2] is the
  // model after the page change.
  ASSERT_EQ(shown.steps.size(), 5u);
  EXPECT_EQ(control_in(shown.steps[0], kSampleDepth).text, "1.500");
  // The pen is disabled until the paint box is checked, which the next step shows.
  EXPECT_EQ(control_in(shown.steps[0], kSamplePen).enabled, 0);
  EXPECT_EQ(control_in(shown.steps[1], kSamplePen).enabled, 1);
  EXPECT_EQ(control_in(shown.steps[1], kSamplePaint).checked, 1);
  EXPECT_EQ(control_in(shown.steps[2], kSampleAxis).text, "axis Y");
  // For a tab bar, checked holds the index of the current page, not a yes or no.
  EXPECT_EQ(control_in(shown.steps[2], kSampleTabs).checked, 1);
  EXPECT_EQ(control_in(shown.steps[3], kSampleTicks).text, "ticks 3");
  // The timer ran from the opening and stopped itself at the third tick.
  EXPECT_EQ(shown.timers[0], (std::vector<DialogTimer>{{kSampleTimer, 200}}));
  EXPECT_TRUE(shown.timers[3].empty());
  // The event names the page being left, 0, not the page 1 that was asked for. It comes third,
  // after the opening and the click on the paint box.
  EXPECT_EQ(store.events[2], "page leaving 0");
}

TEST_F(DialogModel, what_a_script_cannot_do_is_unexpected_and_answered_cancel) {
  struct Case {
    const char* name;
    std::vector<DialogAnswer> script;
    const char* said;
    int result = kIdCancel;
  };
  // Most of these end as Cancel. The last two keep OK: in one the dialog had already ended
  // properly before the surplus click, in the other the field that is no id is reported and OK is
  // still pressed. The timer case asks for a fourth tick although the timer stops itself at the
  // third.
  const std::vector<Case> cases = {
      {"no answer", {}, "dialog sample: no scripted answer of its name"},
      {"another dialog's answer", {{"scale", kIdOk, {}, {}}}, "dialog sample: no scripted answer of its name"},
      {"a control it lacks", {{"sample", kIdOk, {}, {click(99)}}}, "dialog sample: cannot click 99"},
      {"a disabled control", {{"sample", kIdOk, {}, {click(kSamplePen)}}}, "dialog sample: cannot click 32"},
      {"typing into a button", {{"sample", kIdOk, {}, {type(kIdOk, "x")}}}, "dialog sample: cannot type into 1"},
      {"a page the bar lacks", {{"sample", kIdOk, {}, {page(kSampleTabs, 3)}}}, "cannot select a page of 40"},
      {"a timer that stopped", {{"sample", kIdOk, {}, {tick(kSampleTimer, 4)}}}, "cannot tick timer 5"},
      {"still open at the end", {{"sample", kIdOk, {}, {type(kSampleDepth, "2")}}}, "still open when its script ended"},
      {"an action after the end", {{"sample", kIdOk, {}, {click(kIdOk), click(kIdOk)}}}, "ended before it could click 1", kIdOk},
      {"the short form naming no id", {{"sample", kIdOk, {{"depth", "2"}}, {}}}, "a field named depth", kIdOk},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reset_platform_state();
    for (const DialogAnswer& a : c.script) headless_ui().scripted_dialogs.push_back(a);
    SampleDialogStore store;
    Dialog dialog = make_sample_dialog(store);
    EXPECT_EQ(run_dialog(dialog), c.result);
    EXPECT_TRUE(dialog.timers.empty());
    // The macro turns the check round: it passes only if expect_no_unexpected_ui fails exactly
    // once with a message containing the given text, so a mistake that went unrecorded would fail
    // the case.
    EXPECT_NONFATAL_FAILURE(expect_no_unexpected_ui(), c.said);
  }
}

TEST_F(DialogModel, the_short_form_types_the_fields_by_id_and_presses_ok_or_cancel) {
  SampleDialogStore store;
  Dialog dialog = make_sample_dialog(store);
  // With an empty script the fields are typed by id, 11 for the depth and 13 for the width, and
  // then the button named in the answer is pressed.
  headless_ui().scripted_dialogs.push_back({"sample", kIdOk, {{"11", "2.75"}, {"13", "0.5"}}, {}});
  EXPECT_EQ(run_dialog(dialog), kIdOk);
  EXPECT_EQ(store.depth, 2.75);
  EXPECT_EQ(store.width, 0.5);
  headless_ui().scripted_dialogs.push_back({"sample", kIdCancel, {{"11", "8"}}, {}});
  Dialog again = make_sample_dialog(store);
  EXPECT_EQ(run_dialog(again), kIdCancel);
  // The 8 typed before Cancel is not stored, so the depth is still the 2.75 of the first run.
  EXPECT_EQ(store.depth, 2.75);
  expect_no_unexpected_ui();
}

TEST_F(DialogModel, a_modal_dialog_is_open_while_its_procedure_runs_and_can_open_others) {
  // -1 stands for a procedure that never ran, which neither answer of modal_dialog_open can
  // produce.
  int seen_open = -1;
  int nested = 0;
  Dialog outer;
  outer.name = "outer";
  outer.controls = {button(7, "More"),
                    button(kIdOk, "OK")};
  outer.procedure = [&](Dialog& d, const DialogEvent& e) {
    if (e.kind != kDialogClicked) return;
    // This is asked before the inner dialog opens, so the answer can only be about the outer one.
    seen_open = modal_dialog_open() ? 1 : 0;
    if (e.id == 7) {
      Dialog inner;
      inner.name = "inner";
      // The inner dialog has no procedure, and its OK still ends it with kIdOk. The outer one has
      // a procedure, which calls end_dialog itself.
      inner.controls = {button(kIdOk, "OK")};
      nested = run_dialog(inner);
      show_message_box("done", "outer", kMbOk);
    }
    if (e.id == kIdOk) end_dialog(d, kIdOk);
  };
  // Answers are found by the dialog's name, so the inner dialog gets its own while the outer
  // script is still being played.
  headless_ui().scripted_dialogs.push_back({"outer", kIdOk, {}, {click(7)}});
  headless_ui().scripted_dialogs.push_back({"inner", kIdOk, {}, {click(kIdOk)}});
  // The outer script ends after the nested dialog: it is then still open.
  EXPECT_EQ(run_dialog(outer), kIdCancel);
  EXPECT_EQ(seen_open, 1);
  EXPECT_EQ(nested, kIdOk);
  EXPECT_FALSE(modal_dialog_open());
  ASSERT_EQ(headless_ui().dialogs.size(), 2u);
  EXPECT_EQ(headless_ui().dialogs[0].request.name, "inner");  // recorded as it ends
  EXPECT_EQ(headless_ui().shown.at(0).text, "done");
  EXPECT_NONFATAL_FAILURE(expect_no_unexpected_ui(), "dialog outer: still open");
}

TEST_F(DialogModel, a_modeless_dialog_stands_until_it_ends_and_a_second_of_its_name_replaces_it) {
  SampleDialogStore first_store;
  SampleDialogStore second_store;
  const int first = open_modeless_dialog(make_sample_dialog(first_store));
  ASSERT_GT(first, 0);
  EXPECT_TRUE(dialog_is_open("sample"));
  // A modeless dialog counts as open under its name but not as modal.
  EXPECT_FALSE(modal_dialog_open());
  EXPECT_EQ(act_on_headless_dialog("sample", click(kSampleRight)), 1);
  const int second = open_modeless_dialog(make_sample_dialog(second_store));
  // The replaced dialog ends as Cancel and its handle no longer finds anything. Actions go by
  // name, so those below reach the second dialog and its store.
  EXPECT_NE(second, first);
  EXPECT_EQ(modeless_dialog(first), nullptr);
  ASSERT_EQ(headless_ui().dialogs.size(), 2u);
  EXPECT_EQ(headless_ui().dialogs[0].closed, 1);
  EXPECT_EQ(headless_ui().dialogs[0].result, kIdCancel);
  EXPECT_EQ(first_store.side, 0);  // its OK never came
  EXPECT_EQ(act_on_headless_dialog("sample", type(kSampleDepth, "4")), 1);
  EXPECT_EQ(act_on_headless_dialog("sample", click(kIdOk)), 1);
  EXPECT_FALSE(dialog_is_open("sample"));
  EXPECT_EQ(second_store.depth, 4.0);
  const ShownDialog& shown = headless_ui().dialogs[1];
  EXPECT_EQ(shown.modeless, 1);
  EXPECT_EQ(shown.closed, 1);
  EXPECT_EQ(shown.result, kIdOk);
  expect_no_unexpected_ui();
  // A doing on a dialog that no longer stands is the test's mistake.
  EXPECT_EQ(act_on_headless_dialog("sample", click(kIdOk)), 0);
  EXPECT_NONFATAL_FAILURE(expect_no_unexpected_ui(), "dialog sample: no standing dialog to click 1");
}

TEST_F(DialogModel, closing_a_modeless_dialog_stops_its_timers_and_reset_closes_what_stands) {
  SampleDialogStore store;
  const int handle = open_modeless_dialog(make_sample_dialog(store));
  ASSERT_NE(modeless_dialog(handle), nullptr);
  EXPECT_EQ(dialog_timer_running(*modeless_dialog(handle), kSampleTimer), 1);
  EXPECT_EQ(close_modeless_dialog(handle), 1);
  EXPECT_EQ(close_modeless_dialog(handle), 0);
  // The record outlives the dialog, and its last entry already shows the timers as stopped.
  EXPECT_TRUE(headless_ui().dialogs.at(0).timers.back().empty());
  open_modeless_dialog(make_sample_dialog(store));
  // The reset must remove both the dialog left standing here and the records, including that of
  // the one closed before.
  reset_platform_state();
  EXPECT_FALSE(dialog_is_open("sample"));
  EXPECT_TRUE(headless_ui().dialogs.empty());
}

// The colour chooser takes its scripted answers in order: OK hands back the
// colour, Cancel keeps it; the custom colours come back either way; one
// without an answer is Cancel, recorded as unexpected.
TEST_F(DialogModel, the_colour_chooser_answers_by_script_and_cancels_what_was_not_scripted) {
  std::array<uint32_t, 16> edited{};
  edited[2] = 0xA0B0C0u;
  headless_ui().scripted_colors.push_back({true, 0xFF102030u, edited});  // the top byte is no colour
  headless_ui().scripted_colors.push_back({false, 0x445566u, edited});
  struct Case {
    const char* name;
    int result;
    uint32_t color;
  };
  const std::vector<Case> cases = {{"OK", 1, 0x102030u}, {"Cancel", 0, 0x808080u}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ColorChooserRequest request;
    request.color = 0x808080u;
    // This differs from the scripted custom colours, so the comparison below shows they are handed
    // back, also after Cancel.
    request.custom[2] = 0x111111u;
    request.owner = "sample";
    EXPECT_EQ(choose_color(request), c.result);
    EXPECT_EQ(request.color, c.color);
    EXPECT_EQ(request.custom, edited);
  }
  ASSERT_EQ(headless_ui().color_choosers.size(), 2u);
  // The record keeps the request as it was passed in: still 0x808080, although the caller's copy
  // was answered with 0x102030.
  EXPECT_EQ(headless_ui().color_choosers[0].request.color, 0x808080u);
  EXPECT_EQ(headless_ui().color_choosers[0].request.custom[2], 0x111111u);
  EXPECT_EQ(headless_ui().color_choosers[0].request.owner, "sample");
  EXPECT_EQ(describe_unexpected_ui(), "");
  ColorChooserRequest unscripted;
  unscripted.color = 0x010203u;
  unscripted.custom[0] = 0x0Au;
  // Without an answer nothing is written back: the colour and the custom colours both stay as the
  // caller set them.
  EXPECT_EQ(choose_color(unscripted), 0);
  EXPECT_EQ(unscripted.color, 0x010203u);
  EXPECT_EQ(unscripted.custom[0], 0x0Au);
  EXPECT_EQ(describe_unexpected_ui(), "colour chooser without a scripted answer\n");
  // No chooser runs after this, so the answer stays in the queue and is counted as unused.
  headless_ui().scripted_colors.push_back({});
  EXPECT_EQ(describe_unused_ui_scripts(), "1 colour chooser answers\n");
}

}  // namespace
