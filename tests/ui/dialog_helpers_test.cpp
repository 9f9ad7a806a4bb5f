// The dialog helpers: numbers written by a format and read back, texts
// read as numbers and as expressions, the "cannot enlarge" box.
#include <gtest/gtest.h>

#include <string>

#include "core/state.h"
#include "platform/state.h"
#include "platform/ui.h"
#include "support/decimal_comma_locale.h"
#include "support/test_support.h"
#include "ui/dialog_helpers.h"

namespace {

// Checks the dialog helpers on a dialog that holds a single edit control. The number test puts a
// text in the control and reads it twice, as its leading number and as a simple expression; the
// format test writes through a printf-style format and reads the control again. The message test
// goes through the headless backend, which records the box shown, and then resets the language
// flag and the platform state it changed.
constexpr int kField = 1200;

Dialog field_dialog(const std::string& text) {
  Dialog dialog;
  DialogControl edit;
  edit.id = kField;
  edit.kind = kControlEdit;
  edit.text = text;
  dialog.controls.push_back(edit);
  return dialog;
}

TEST(DialogHelpers, a_control_text_reads_as_the_number_it_begins_with) {
  const struct {
    const char* text;
    double number;
    double expression;
  } cases[] = {
      {"12.5", 12.5, 12.5},          {"  -3.25mm", -3.25, -3.25}, {"+4", 4, 4},
      {"1e-3", 0.001, 0.001},        {"abc", 0, 0},               {"", 0, 0},
      {"10+5", 10, 15},              {"10-2.5", 10, 7.5},         {"3*4", 3, 12},
      {"9/0", 9, 9},                 {"8/2", 8, 4},               {"inf", 0, 0},
      {"1e999", 0, 0},               {"nan", 0, 0},
      // Only the first 24 characters are read: the 25th digit is not.
      {"000000000000000000000012" "3", 12, 12},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const Dialog dialog = field_dialog(c.text);
    EXPECT_DOUBLE_EQ(get_dialog_item_number(dialog, kField), c.number);
    // The two readers part at an operator: "10-2.5" gives 10 as a number and 7.5 as an expression.
    // A division by zero keeps the first number, so "9/0" gives 9 from both.
    EXPECT_DOUBLE_EQ(get_dialog_item_expression(dialog, kField), c.expression);
  }
}

TEST(DialogHelpers, a_formatted_value_reads_back_whatever_the_locale) {
  const DecimalCommaLocale comma;
  // An assertion that stops the test, because without a decimal comma in force the checks below
  // would pass and prove nothing about the locale.
  ASSERT_TRUE(comma.active()) << kDecimalCommaLocaleMissing;
  Dialog dialog = field_dialog("");
  set_dialog_item_text_format(dialog, kField, "%10.3f", 1234.5678);
  EXPECT_EQ(dialog_control_text(dialog, kField), "  1234.568");
  EXPECT_DOUBLE_EQ(get_dialog_item_number(dialog, kField), 1234.568);
  set_dialog_item_text_format(dialog, kField, "Pitch:%5.3f mm", 0.25);
  EXPECT_EQ(dialog_control_text(dialog, kField), "Pitch:0.250 mm");
  // A format that is not one floating conversion cannot read past the value.
  for (const char* bad : {"%d", "%s", "%f %f", "no conversion", "%", "%10.3"}) {
    SCOPED_TRACE(bad);
    set_dialog_item_text_format(dialog, kField, bad, 2.5);
    EXPECT_EQ(dialog_control_text(dialog, kField), "2.5");
  }
}

TEST(DialogHelpers, cannot_enlarge_says_so_topmost_in_the_chosen_language) {
  for (int english : {1, 0}) {
    reset_platform_state();
    english_messages = english;
    show_cannot_enlarge(field_dialog(""));
    // Stops here if no box was recorded, as the next line takes the first one by index.
    ASSERT_EQ(headless_ui().shown.size(), 1u);
    const ShownMessage& box = headless_ui().shown[0];
    EXPECT_EQ(box.text, english ? "It cannot enlarge." : "大きくすることは出来ません");
    EXPECT_EQ(box.caption, "KORVAN2000");
    EXPECT_NE(box.style & kMbTopmost, 0);
  }
  reset_english_messages();
  reset_platform_state();
}

}  // namespace
