// The paint and model dialogs of the work menu on the headless backend:
// the removal volume's text by unit and language, the pen chosen to strip,
// the difference paint's staging and pen check, the merge priority.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/state.h"
#include "platform/ui.h"
#include "support/test_support.h"
#include "ui/dialogs/work_dialogs.h"
#include "work/state.h"

namespace {

DialogAction type(int id, const std::string& text) { return {kActionType, id, text, 0}; }
DialogAction click(int id) { return {kActionClick, id, "", 0}; }

// Resets the core and work state both before and after each test, so settings changed by one test
// do not reach the next.
class WorkPaintDialogs : public HeadlessUiTest {
 protected:
  void SetUp() override {
    HeadlessUiTest::SetUp();
    reset_core_state();
    reset_work_state();
  }
  void TearDown() override {
    reset_english_messages();
    reset_work_state();
    reset_core_state();
    HeadlessUiTest::TearDown();
  }
  void script(const char* name, std::vector<DialogAction> actions) {
    headless_ui().scripted_dialogs.push_back({name, kIdOk, {}, std::move(actions)});
  }
  // The text of a control after the given number of actions, 0 being the dialog as it opened. A
  // missing control fails the test but lets it go on with an empty text; a missing dialog or step
  // throws from at().
  static std::string text_at(std::size_t step, int id) {
    for (const DialogControl& c : headless_ui().dialogs.at(0).steps.at(step))
      if (c.id == id) return c.text;
    ADD_FAILURE() << "no control " << id;
    return "";
  }
  // Keeps index 0 pointing at the current run's dialog and the message count at that run's
  // messages.
  void fresh() {
    headless_ui().dialogs.clear();
    headless_ui().shown.clear();
  }
};

TEST_F(WorkPaintDialogs, removal_volume_text_by_unit_and_language_cut_to_24_characters) {
  // Unit 0 shows the volume as it is, with three decimals; unit 1 divides by 1e9 and shows six, so
  // 2.5e9 becomes 2.500000. The cut at 24 counts characters, not bytes: in the last case 20 for
  // the number, 2 for the space and bracket, and 2 Japanese characters.
  struct Case {
    int unit, english;
    double volume;
    const char* text;
  };
  const Case cases[] = {
      {0, 1, 1234.5678, "1234.568 (Cubic mm)"},
      {0, 0, -12.5, "-12.500 (立法mm)"},
      {1, 1, 2.5e9, "2.500000 (Cubic m)"},
      {1, 0, 2.5e9, "2.500000 (立方m)"},
      {0, 1, 123456789012345.0, "123456789012345.000 (Cub"},
      {0, 0, 1234567890123456.0, "1234567890123456.000 (立法"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    fresh();
    ini_settings.volume_unit = c.unit;
    english_messages = c.english;
    removal_volume = c.volume;
    script(kRemovalVolumeName, {click(kIdOk)});
    EXPECT_EQ(removal_volume_proc(), 1);
    expect_no_unexpected_ui();
    EXPECT_EQ(text_at(0, kVolumeText), c.text);
  }
}

TEST_F(WorkPaintDialogs, strip_pen_a_button_or_its_swatch_ends_the_dialog_with_its_pen) {
  // The control clicked, the pen handed back and the result. The one click ends the dialog, so no
  // OK follows in the script. Stripping all gives 8, one past the seven pens.
  struct Case {
    int control, pen, result;
  };
  for (const Case& c : {Case{1020, 1, 1}, Case{1047, 4, 1}, Case{1043, 7, 1}, Case{1031, 2, 1}, Case{kStripAll, 8, 1},
                        Case{kIdCancel, 0, 0}}) {
    SCOPED_TRACE(c.control);
    fresh();
    script(kStripPenName, {click(c.control)});
    // Starts at a value no case expects, so the 0 after Cancel must have been written by the
    // procedure.
    int pen = -1;
    EXPECT_EQ(strip_pen_colour_proc(pen), c.result);
    expect_no_unexpected_ui();
    EXPECT_EQ(pen, c.pen);
  }
}

TEST_F(WorkPaintDialogs, difference_paint_stages_its_choices_and_checks_the_pen) {
  // The starting settings, put back before each case because an accepted one changes them.
  const DifferencePaintSettings before = ini_settings.difference;
  struct Case {
    const char* name;
    const char* pen;
    bool refused;
  };
  // 0 and 8 lie just outside the allowed 1 to 7. 1e30 does not fit an integer and must be refused,
  // not turned into some pen within the range.
  for (const Case& c : {Case{"pen 5", "5", false}, Case{"pen 0", "0", true}, Case{"pen 8", "8", true},
                        Case{"huge", "1e30", true}}) {
    SCOPED_TRACE(c.name);
    fresh();
    ini_settings.difference = before;
    // The pen radio is clicked before the number is typed, because the number's edit is open in
    // pen mode alone.
    std::vector<DialogAction> actions = {click(kDiffMinus), click(kDiffNormal), click(kDiffPen),
                                         type(kDiffPenNumber, c.pen), type(kDiffMargin, "0.5"), click(kDiffKeep),
                                         type(kDiffSpread, "2"), click(kIdOk)};
    // A refused OK leaves the dialog open, so the script needs a Cancel to end it.
    if (c.refused) actions.push_back(click(kIdCancel));
    script(kDifferencePaintName, actions);
    EXPECT_EQ(difference_paint_proc(), c.refused ? 0 : 1);
    expect_no_unexpected_ui();
    if (c.refused) {
      ASSERT_EQ(headless_ui().shown.size(), 1u);
      EXPECT_EQ(headless_ui().shown[0].text, "Pen No = 1-7");
      // The whole structure is compared, so the margin, spread and radios chosen before the
      // refusal must not have been stored either.
      EXPECT_EQ(ini_settings.difference, before);
      continue;
    }
    const DifferencePaintSettings& s = ini_settings.difference;
    EXPECT_EQ(s.area, -1);
    EXPECT_EQ(s.direction, 1);
    EXPECT_EQ(s.pen_mode, 1);
    EXPECT_EQ(s.pen, 5);
    EXPECT_EQ(s.margin, 0.5);
    // The click toggles the box, so the expected value is the opposite of the starting one.
    EXPECT_EQ(s.unmark_others, before.unmark_others == 0 ? 1 : 0);
    EXPECT_EQ(s.spread_radius, 2.0);
  }
  // The pen number is open only in pen mode.
  fresh();
  ini_settings.difference = before;
  script(kDifferencePaintName, {click(kIdCancel)});
  difference_paint_proc();
  for (const DialogControl& c : headless_ui().dialogs.at(0).steps.at(0))
    if (c.id == kDiffPenNumber) {
      EXPECT_EQ(c.enabled, before.pen_mode == 1 ? 1 : 0);
    }
}

TEST_F(WorkPaintDialogs, merge_priority_is_staged_until_ok) {
  for (int result : {kIdCancel, kIdOk}) {
    SCOPED_TRACE(result);
    fresh();
    // Starts from the priority that the click does not choose, so a value stored too early would
    // show after Cancel.
    merge_model.priority = 1;
    script(kMergeName, {click(kMergeLower), click(result)});
    EXPECT_EQ(merge_mode_proc(), result == kIdOk ? 1 : 0);
    EXPECT_EQ(merge_model.priority, result == kIdOk ? -1 : 1);
  }
}

TEST_F(WorkPaintDialogs, emphasis_pen_follows_radios_and_swatches_and_ok_stores_it) {
  // The pen and width expected after the run. The settings start at pen 99 and width 3, which
  // Cancel must leave. The penki case picks a pen first, so its 99 comes from the second click and
  // not from the starting value.
  struct Case {
    const char* name;
    std::vector<DialogAction> actions;
    int32_t pen;
    double width;
  };
  const Case cases[] = {
      {"radio 4", {click(1047), type(kEmphasisWidth, "1.5"), click(kIdOk)}, 4, 1.5},
      {"swatch of pen 7", {click(1043), click(kIdOk)}, 7, 3.0},
      {"penki swatch after a pen", {click(1020), click(1029), click(kIdOk)}, 99, 3.0},
      {"cancel", {click(1020), type(kEmphasisWidth, "9"), click(kIdCancel)}, 99, 3.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fresh();
    emphasis_settings = EmphasisSettings{};
    script(kEmphasisName, c.actions);
    emphasis_proc();
    expect_no_unexpected_ui();
    EXPECT_EQ(emphasis_settings.pen, c.pen);
    // The typed width is stored as the radius unchanged: 1.5 stays 1.5 and is not halved.
    EXPECT_EQ(emphasis_settings.radius, c.width);
  }
  // A swatch's click moves the radio mark.
  fresh();
  script(kEmphasisName, {click(1041), click(kIdCancel)});
  emphasis_proc();
  // State 1 is the dialog after the swatch's click. Swatch 1041 belongs to radio 1044, which must
  // be the one radio marked; the others are checked to be clear.
  for (const DialogControl& c : headless_ui().dialogs.at(0).steps.at(1))
    if (c.kind == kControlRadio) {
      EXPECT_EQ(c.checked, c.id == 1044 ? 1 : 0) << c.id;
    }
}

TEST_F(WorkPaintDialogs, english_replaces_the_captions_and_only_the_named_ones_stay_above) {
  struct Case {
    Dialog (*make)();
    const char* english;
    int topmost;
  };
  const Case cases[] = {{make_removal_volume_dialog, "Cutting Volume", 1},
                        {make_difference_paint_dialog, "Penki of Difference", 0},
                        {make_merge_dialog, "Merge Work", 0},
                        {make_emphasis_dialog, "Emphasis Pen or Penki Color", 1}};
  for (int english : {0, 1})
    for (const Case& c : cases) {
      // Set before the dialog is made and opened, since the opening chooses the caption by
      // language.
      english_messages = english;
      Dialog d = c.make();
      // Copied before the opening, which may replace it; in Japanese it must come through
      // unchanged.
      const std::string resource = d.caption;
      open_dialog_model(d);
      EXPECT_EQ(d.caption, english ? std::string(c.english) : resource);
      EXPECT_EQ(d.topmost, c.topmost);
    }
}

}  // namespace
