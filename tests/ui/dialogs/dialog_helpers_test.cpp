// The dialog helpers: numbers written by a format and read back, texts
// read as numbers and as expressions, the "cannot enlarge" box.
#include <gtest/gtest.h>

#include <string>

#include "core/state.h"
#include "platform/state.h"
#include "platform/ui.h"
#include "support/decimal_comma_locale.h"
#include "support/test_support.h"
#include "ui/dialogs/dialog_helpers.h"

namespace {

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
    EXPECT_DOUBLE_EQ(get_dialog_item_expression(dialog, kField), c.expression);
  }
}

TEST(DialogHelpers, a_formatted_value_reads_back_whatever_the_locale) {
  const DecimalCommaLocale comma;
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
    ASSERT_EQ(headless_ui().shown.size(), 1u);
    const ShownMessage& box = headless_ui().shown[0];
    EXPECT_EQ(box.text, english ? "It cannot enlarge." : "大きくすることは出来ません");
    EXPECT_EQ(box.caption, "KORVAN2000");
    EXPECT_NE(box.style & kMbTopmost, 0);
  }
  reset_english_messages();
  reset_platform_state();
}

// Every dialog opens topmost and modal; the English flag switches its
// caption and the labels named, and passes over a control it lacks; the
// resource texts stay without the flag.
TEST(DialogConventions, the_language_switch_and_the_topmost_default) {
  for (int english : {0, 1}) {
    SCOPED_TRACE(english);
    english_messages = english;
    Dialog d = make_program_dialog(148, "two points", "２点指示による被切削材の定義");
    EXPECT_EQ(d.resource, 148);
    EXPECT_EQ(d.name, "two points");
    EXPECT_EQ(d.modal, 1);
    EXPECT_EQ(d.topmost, 1);
    DialogControl label;
    label.id = 1186;
    label.text = "X座標値の最小値    :";
    d.controls.push_back(label);
    DialogControl group;
    group.id = 1241;
    group.kind = kControlGroupBox;
    group.text = "初期制御点座標値（保存）";
    d.controls.push_back(group);
    switch_dialog_language(d, "Define Work by 2-Points",
                           {{1186, "XMIN :"}, {1241, "Initial Control Point(Saved)"}, {9999, "none such"}});
    EXPECT_EQ(d.caption, english ? "Define Work by 2-Points" : "２点指示による被切削材の定義");
    EXPECT_EQ(dialog_control_text(d, 1186), english ? "XMIN :" : "X座標値の最小値    :");
    EXPECT_EQ(dialog_control_text(d, 1241), english ? "Initial Control Point(Saved)" : "初期制御点座標値（保存）");
    EXPECT_EQ(d.controls.size(), 2u);
  }
  reset_english_messages();
}

// A pen swatch shows the pen's colour of the colours drawn with, red high,
// and acts as the button beside it; pens outside 1 to 7 show the paint mark.
TEST(DialogConventions, pen_swatches_show_the_pens_colours_and_act_as_their_button) {
  ini_settings.colors = ColorSet{};
  ini_settings.colors.pen[2] = make_color(0x12, 0x34, 0x56);
  ini_settings.colors.penki = make_color(0xAB, 0xCD, 0xEF);
  const struct {
    int pen;
    uint32_t shown;
  } cases[] = {{1, 0x00FF00u}, {2, 0xFFFF00u}, {3, 0x123456u}, {7, 0xFF007Fu}, {kPenkiSwatch, 0xABCDEFu}, {8, 0xABCDEFu}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pen);
    EXPECT_EQ(pen_swatch_color(c.pen), c.shown);
    const DialogControl swatch = make_pen_swatch(1500 + c.pen, c.pen, 1020);
    EXPECT_EQ(swatch.kind, kControlSwatch);
    EXPECT_EQ(swatch.color, c.shown);
    EXPECT_EQ(swatch.acts_as, 1020);
  }
  // A click on the swatch reaches the procedure as its button's.
  Dialog d = make_program_dialog(219, "strip pen", "");
  DialogControl pen1;
  pen1.id = 1020;
  pen1.kind = kControlButton;
  d.controls = {pen1, make_pen_swatch(1501, 1, 1020)};
  int clicked = 0;
  d.procedure = [&clicked](Dialog& dialog, const DialogEvent& e) {
    if (e.kind == kDialogClicked) {
      clicked = e.id;
      end_dialog(dialog, kIdOk);
    }
  };
  open_dialog_model(d);
  EXPECT_EQ(dialog_user_clicks(d, 1501), 1);
  EXPECT_EQ(clicked, 1020);
  ini_settings.colors = ColorSet{};
}

}  // namespace
