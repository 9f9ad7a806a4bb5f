// The work definition dialogs and their pitch and control-point dialogs,
// worked by scripts on the headless backend against the records they fill:
// OK stores, Cancel keeps, a refused OK keeps the dialog open, the choices
// that take effect at once, the English texts, and the two definitions
// from the menu defining the work their dialog gave.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/services.h"
#include "core/state.h"
#include "cutting/state.h"
#include "nc/state.h"
#include "platform/text.h"
#include "platform/ui.h"
#include "run/control_point.h"
#include "support/test_support.h"
#include "ui/window/main_window.h"
#include "ui/commands/menu_commands.h"
#include "ui/run_fixture.h"
#include "ui/state.h"
#include "ui/dialogs/work_dialogs.h"
#include "work/state.h"

namespace {

using namespace run_fixture;

// Steps of a dialog script are built by this helper and click() below. The text goes in as typed,
// unparsed, so a test can also enter something that is no clean number, such as "0.5abc" or "abc".
DialogAction type(int id, const std::string& text) { return {kActionType, id, text, 0}; }
DialogAction click(int id) { return {kActionClick, id, "", 0}; }

// Fixture for the dialogs worked by script. A test queues its scripts, calls the dialog procedure
// or the menu command, then compares the records and the control states the headless backend
// recorded for each step.
class WorkDialogs : public RunLoop {
 protected:
  // The base sets up first, then the INI path is turned to a file in the test's own folder that
  // holds only an empty [Define] section. A key found there later was therefore written by the
  // dialog under test.
  void SetUp() override {
    RunLoop::SetUp();
    startup_paths.ini_path = dir_.write("korvan.ini", "[Define]\n");
    create_main_window_state();
    resize_main_window(640, 480);
  }
  // Tests switch english_messages and leave it as their last pass set it, so the texts are reset
  // here, before the base is torn down.
  void TearDown() override {
    reset_english_messages();
    RunLoop::TearDown();
  }
  // Adds one script to the end of the queue. A dialog opened from within another needs a script of
  // its own, queued after that of the outer one. Queueing happens before the call, because the
  // procedure returns only when the dialog has closed.
  void script(const char* name, std::vector<DialogAction> actions, int result = kIdOk) {
    headless_ui().scripted_dialogs.push_back({name, result, {}, std::move(actions)});
  }
  // The last step recorded of the shown dialog of that name.
  static const std::vector<DialogControl>& last_step(const std::string& name) {
    // The first dialog of that name wins, so a test that loops must clear the recorded dialogs
    // before each pass or it would read the first pass again. The reference returned points into
    // that record and is good only until it is cleared.
    for (const ShownDialog& s : headless_ui().dialogs)
      if (s.request.name == name) return s.steps.back();
    // ADD_FAILURE marks the test as failed but lets it run on, so something must still be
    // returned. The static empty list keeps the reference valid, and looking up a control in it
    // reports a second failure instead of crashing.
    ADD_FAILURE() << "no dialog " << name;
    static const std::vector<DialogControl> none;
    return none;
  }
  // Finds a control by its id within one recorded step. A missing id fails the test and yields a
  // default control, so the comparison that follows still has an object to read.
  static const DialogControl& in(const std::vector<DialogControl>& controls, int id) {
    for (const DialogControl& c : controls)
      if (c.id == id) return c;
    ADD_FAILURE() << "no control " << id;
    static const DialogControl none;
    return none;
  }
  std::string ini() const { return read_file(startup_paths.ini_path); }
  // The backend is given the address of this surface as its window image. As a member it outlives
  // the test body and is still there while TearDown runs.
  Surface panel_image_;
};

// ---------------------------------------------------------------------------
// Two points and around the origin

TEST_F(WorkDialogs, two_point_ok_stores_the_fields_and_cancel_keeps_them) {
  // The starting definition is kept so that both passes begin from it; otherwise the Cancel pass
  // would start from what the OK pass stored.
  const WorkDefinition before = work_definition;
  struct Case {
    const char* name;
    int result;
  };
  for (const Case& c : {Case{"ok", kIdOk}, Case{"cancel", kIdCancel}}) {
    SCOPED_TRACE(c.name);
    work_definition = before;
    ini_settings.user_pitch = 1.0;
    // The corners go in as plain decimals, while the pitch "0.5abc" shows that the leading number
    // is taken and the trailing letters are ignored, giving 0.5. The last click decides whether
    // any of it is stored.
    script(kTwoPointDialogName,
           {type(kDefineMinX, "-5"), type(kDefineMinY, "-6.5"), type(kDefineMinZ, "-20"), type(kDefineMaxX, "45"),
            type(kDefineMaxY, "30.25"), type(kDefineMaxZ, "0"), type(kDefinePitch, "0.5abc"), click(c.result)});
    EXPECT_EQ(define_work_2points_proc(), c.result == kIdOk ? 1 : 0);
    expect_no_unexpected_ui();
    if (c.result == kIdOk) {
      EXPECT_EQ(work_definition.min_corner, (Vec3{-5, -6.5, -20}));
      EXPECT_EQ(work_definition.max_corner, (Vec3{45, 30.25, 0}));
      EXPECT_EQ(ini_settings.user_pitch, 0.5);
    } else {
      EXPECT_EQ(work_definition, before);
      EXPECT_EQ(ini_settings.user_pitch, 1.0);
    }
    headless_ui().dialogs.clear();
  }
}

TEST_F(WorkDialogs, the_opening_shows_the_definition_pitch_rule_and_point) {
  work_definition.min_corner = Vec3{-1.25, 2, -30};
  work_definition.max_corner = Vec3{100, 200.5, 0};
  ini_settings.user_pitch = 0.25;
  ini_settings.auto_pitch = 1;
  ini_settings.new_control_point = kControlPointSpecify;
  ini_settings.specified_point = Vec3{1.5, -2, 100};
  script(kTwoPointDialogName, {click(kIdCancel)});
  define_work_2points_proc();
  // Step 0 is the dialog as it opened, before the first scripted action; step n is its state after
  // action n.
  const auto& opened = headless_ui().dialogs.at(0).steps.at(0);
  EXPECT_EQ(in(opened, kDefineMinX).text, "  -1.250");
  EXPECT_EQ(in(opened, kDefineMaxY).text, " 200.500");
  EXPECT_EQ(in(opened, kDefinePitch).text, "0.250");
  EXPECT_EQ(in(opened, kDefinePitch).enabled, 0);  // the automatic pitch is on
  EXPECT_EQ(in(opened, kDefineRuleSpecify).checked, 1);
  EXPECT_EQ(in(opened, kDefineRuleBoxTop).checked, 0);
  EXPECT_EQ(in(opened, kDefinePointText).text, "( 1.500, -2.000, 100.000 )");
}

TEST_F(WorkDialogs, the_rule_radios_take_effect_at_once_and_survive_cancel) {
  for (int id : {kDefineRuleCurrent, kDefineRuleSpecify, kDefineRuleBoxTop}) {
    SCOPED_TRACE(id);
    // The rule starts on a value other than the one about to be clicked, so the click has to
    // change it for the check to pass.
    ini_settings.new_control_point = id == kDefineRuleBoxTop ? kControlPointSpecify : kControlPointBoxTop;
    script(kOriginDialogName, {click(id), click(kIdCancel)});
    EXPECT_EQ(define_work_origin_proc(), 0);
    // The radio ids run in the order of the stored rule values, so the distance from the box-top
    // radio is the value itself: box top gives 0. The value stands although the dialog was
    // cancelled.
    EXPECT_EQ(ini_settings.new_control_point, id - kDefineRuleBoxTop);
  }
}

// The point edited from the definition: the compact form shown, and the
// same text in the INI at once, whether the definition ends OK or Cancel.
TEST_F(WorkDialogs, the_specified_point_is_shown_and_written_at_once) {
  struct Case {
    const char* name;
    int inner, outer;
  };
  for (const Case& c : {Case{"kept after cancel", kIdOk, kIdCancel}, Case{"inner ok", kIdOk, kIdOk},
                        Case{"inner cancel", kIdCancel, kIdOk}}) {
    SCOPED_TRACE(c.name);
    ini_settings.specified_point = Vec3{0, 0, 100};
    // The INI is written afresh for each pass. A SPECIFIED POINT line left by an earlier pass
    // would otherwise break the inner Cancel case, which expects none.
    dir_.write("korvan.ini", "[Define]\n");
    headless_ui().dialogs.clear();
    // The first action of the outer script opens the control point dialog, which runs through the
    // second script to its end before the outer script goes on to its own closing click.
    script(kTwoPointDialogName, {click(kDefineEditPoint), click(c.outer)});
    script(kControlPointDialogName,
           {type(kControlPointX, "1.5"), type(kControlPointY, "-2"), type(kControlPointZ, "99.9996"), click(c.inner)});
    define_work_2points_proc();
    expect_no_unexpected_ui();
    const std::string& shown = in(last_step(kTwoPointDialogName), kDefinePointText).text;
    if (c.inner == kIdOk) {
      // The setting in memory keeps the full 99.9996, while the shown text and the INI line are
      // rounded to three decimals and read 100.000. The outer result plays no part: the first case
      // cancels the definition and still keeps the point.
      EXPECT_EQ(ini_settings.specified_point, (Vec3{1.5, -2, 99.9996}));
      EXPECT_EQ(shown, "(1.500,-2.000,100.000)");
      EXPECT_NE(ini().find("SPECIFIED POINT=(1.500,-2.000,100.000)"), std::string::npos) << ini();
    } else {
      EXPECT_EQ(ini_settings.specified_point, (Vec3{0, 0, 100}));
      // With the inner dialog cancelled the text is not rebuilt, so it still has the spaced form
      // from the opening.
      EXPECT_EQ(shown, "( 0.000, 0.000, 100.000 )");
      EXPECT_EQ(ini().find("SPECIFIED POINT"), std::string::npos) << ini();
    }
  }
}

TEST_F(WorkDialogs, a_failed_ini_write_keeps_the_point_in_effect) {
  // A folder where the INI should be: nothing can replace it.
  const std::string folder = dir_.file("blocked.ini");
  std::filesystem::create_directory(folder);
  startup_paths.ini_path = folder;
  script(kTwoPointDialogName, {click(kDefineEditPoint), click(kIdCancel)});
  script(kControlPointDialogName, {type(kControlPointX, "7"), click(kIdOk)});
  define_work_2points_proc();
  expect_no_unexpected_ui();
  // The new point counts in memory and in the dialog although it could not be saved. Only X was
  // typed, so the 0 and 100 in the text below are what the point held beforehand.
  EXPECT_EQ(ini_settings.specified_point.x, 7.0);
  EXPECT_EQ(in(last_step(kTwoPointDialogName), kDefinePointText).text, "(7.000,0.000,100.000)");
}

TEST_F(WorkDialogs, origin_sides_are_staged_and_stored_on_ok) {
  work_definition = WorkDefinition{};
  const WorkDefinition before = work_definition;
  // Cancel comes first, while the definition is still the default one. This shows that the clicked
  // sides and typed sizes are only staged, and leaves the OK pass the same starting values.
  for (int result : {kIdCancel, kIdOk}) {
    SCOPED_TRACE(result);
    // Around the machine's own origin: no work offsets in use.
  for (Vec3& w : offset_memory.work) w = Vec3{};
  script(kOriginDialogName, {click(kOriginAxisIds[0].centre), click(kOriginAxisIds[2].high),
                               type(kOriginAxisIds[1].size, "75"), type(kOriginAxisIds[2].first_margin, "1.5"),
                               type(kOriginAxisIds[0].second_margin, "2"), type(kDefinePitch, "0.2"), click(result)});
    define_work_origin_proc();
    expect_no_unexpected_ui();
    if (result == kIdCancel) {
      EXPECT_EQ(work_definition, before);
      continue;
    }
    // Each axis holds its side, size, first margin and second margin. What the script left alone
    // keeps its default: the size 100 of the first axis, the low side of the second and the size
    // 50 of the third.
    EXPECT_EQ(work_definition.axis[0], (WorkAxisDefinition{kSideCentre, 100.0, 0.0, 2.0}));
    EXPECT_EQ(work_definition.axis[1], (WorkAxisDefinition{kSideLow, 75.0, 0.0, 0.0}));
    EXPECT_EQ(work_definition.axis[2], (WorkAxisDefinition{kSideHigh, 50.0, 1.5, 0.0}));
    EXPECT_EQ(ini_settings.user_pitch, 0.2);
  }
}

// "Detail": without a work the pitch is the work's at once; with one only
// the user pitch changes. Field 140 shows it after, and the panel is redrawn.
TEST_F(WorkDialogs, detail_sets_the_work_pitch_only_without_a_work) {
  for (bool with_work : {false, true}) {
    SCOPED_TRACE(with_work);
    // The state is set by hand, without building a work, since it alone tells the two cases apart
    // here. Pitch and square start at 1.0 in both, so any change comes from the dialog.
    work_grid.work_state = with_work ? kWorkDefined : kWorkNone;
    work_grid.pitch = 1.0;
    work_grid.pitch_sq = 1.0;
    ini_settings.work_pitch = 1.0;
    ini_settings.user_pitch = 1.0;
    resize_surface(panel_image_, 640, 480, 0);
    // The redraw needs a surface to draw on; it has the size given to the main window in SetUp.
    // The panel log is emptied and switched on below, so a matching entry must come from this
    // pass.
    headless_ui().window_image = &panel_image_;
    command_panel.log.clear();
    command_panel.log_enabled = 1;
    headless_ui().dialogs.clear();
    script(kTwoPointDialogName, {click(kDefineDetail), click(kIdCancel)});
    script(kPitchDialogName, {type(kPitchUser, "0.5"), click(kIdOk)});
    define_work_2points_proc();
    expect_no_unexpected_ui();
    EXPECT_EQ(ini_settings.user_pitch, 0.5);
    EXPECT_EQ(work_grid.pitch, with_work ? 1.0 : 0.5);
    // The stored square has to follow the pitch: 0.5 gives 0.25. With a work present both stay at
    // 1.0.
    EXPECT_EQ(work_grid.pitch_sq, with_work ? 1.0 : 0.25);
    EXPECT_EQ(ini_settings.work_pitch, with_work ? 1.0 : 0.5);
    EXPECT_EQ(in(last_step(kTwoPointDialogName), kDefinePitch).text, "0.500");
    bool redrawn = false;
    // The panel shows the pitch of the work, not the user pitch. With a work the expected text is
    // therefore still 1.000, yet the line must have been drawn again.
    for (const PanelDraw& d : command_panel.log)
      redrawn = redrawn || d.text == (with_work ? "\t精度:1.000\t" : "\t精度:0.500\t");
    EXPECT_TRUE(redrawn);
  }
  // The second pass marked a work as defined without one being built, so the mark is taken back
  // before the fixture is torn down.
  work_grid.work_state = kWorkNone;
}

// ---------------------------------------------------------------------------
// Pitch

TEST_F(WorkDialogs, pitch_opening_states_follow_the_two_switches) {
  // The first line holds the switches to set, the second the fields expected to be open, the third
  // the two marks.
  struct Case {
    int auto_pitch, auto_move, english;
    int user_on, limit_on, move_on, factor_on;
    const char *work_mark, *move_mark;
  };
  // Automatic work pitch closes the user field and opens limit and minimum; automatic move pitch
  // closes the move field and opens the factor. The move mark needs both switches, as the third
  // row shows: a move pitch that follows a pitch typed by the user has no mark. English shows
  // neither mark, even with both switches on.
  const Case cases[] = {
      {0, 0, 0, 1, 0, 1, 0, "", ""},
      {1, 0, 0, 0, 1, 1, 0, "(仮)", ""},
      {0, 1, 0, 1, 0, 0, 1, "", ""},
      {1, 1, 0, 0, 1, 0, 1, "(仮)", "(仮)"},
      {1, 1, 1, 0, 1, 0, 1, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.auto_pitch << c.auto_move << c.english);
    english_messages = c.english;
    ini_settings.auto_pitch = c.auto_pitch;
    ini_settings.auto_move_pitch = c.auto_move;
    headless_ui().dialogs.clear();
    script(kPitchDialogName, {click(kIdCancel)});
    EXPECT_EQ(pitch_proc(), 0);
    const auto& s = headless_ui().dialogs.at(0).steps.at(0);
    EXPECT_EQ(in(s, kPitchUser).enabled, c.user_on);
    EXPECT_EQ(in(s, kPitchLimit).enabled, c.limit_on);
    EXPECT_EQ(in(s, kPitchMinimum).enabled, c.limit_on);
    EXPECT_EQ(in(s, kPitchMove).enabled, c.move_on);
    EXPECT_EQ(in(s, kPitchFactor).enabled, c.factor_on);
    EXPECT_EQ(in(s, kPitchWorkMark).text, c.work_mark);
    EXPECT_EQ(in(s, kPitchMoveMark).text, c.move_mark);
    EXPECT_EQ(in(s, kPitchAuto).checked, c.auto_pitch);
  }
}

TEST_F(WorkDialogs, pitch_switches_take_effect_at_once_and_the_move_pitch_follows) {
  ini_settings.auto_pitch = 0;
  ini_settings.auto_move_pitch = 0;
  ini_settings.user_pitch = 0.5;
  ini_settings.move_pitch_factor = 2.0;
  // The order matters: the factor opens only once the move switch is on, and the user pitch must
  // be typed before the automatic pitch closes its field. Each typed value recalculates the move
  // pitch at once.
  script(kPitchDialogName, {click(kPitchAutoMove), type(kPitchFactor, "3"), type(kPitchUser, "0.25"),
                            click(kPitchAuto), click(kIdCancel)});
  EXPECT_EQ(pitch_proc(), 0);
  expect_no_unexpected_ui();
  // The two switches stay on after Cancel, unlike the typed fields checked below.
  EXPECT_EQ(ini_settings.auto_pitch, 1);
  EXPECT_EQ(ini_settings.auto_move_pitch, 1);
  // Cancel stores none of the fields.
  EXPECT_EQ(ini_settings.user_pitch, 0.5);
  EXPECT_EQ(ini_settings.move_pitch_factor, 2.0);
  const auto& steps = headless_ui().dialogs.at(0).steps;
  EXPECT_EQ(in(steps.at(1), kPitchMove).text, "1.000");  // 0.5 x 2 when the switch went on
  EXPECT_EQ(in(steps.at(1), kPitchMove).enabled, 0);
  EXPECT_EQ(in(steps.at(1), kPitchMoveMark).text, "");  // the work pitch is not automatic yet
  EXPECT_EQ(in(steps.at(2), kPitchMove).text, "1.500");  // 0.5 x 3
  EXPECT_EQ(in(steps.at(3), kPitchMove).text, "0.750");  // 0.25 x 3
  // After the fourth action the automatic pitch is on, so the user field closes, the limit opens
  // and both marks appear, because the move pitch now follows an automatic one.
  EXPECT_EQ(in(steps.at(4), kPitchUser).enabled, 0);
  EXPECT_EQ(in(steps.at(4), kPitchLimit).enabled, 1);
  EXPECT_EQ(in(steps.at(4), kPitchWorkMark).text, "(仮)");
  EXPECT_EQ(in(steps.at(4), kPitchMoveMark).text, "(仮)");
}

TEST_F(WorkDialogs, pitch_ok_stores_five_values_or_refuses_and_stays_open) {
  struct Case {
    const char *name, *user, *move;
    bool refused;
  };
  // The two pitches have different lower bounds: the user pitch must be above zero, while the move
  // pitch may be zero but not negative. Text without a number is refused with the same message as
  // a zero pitch.
  const Case cases[] = {
      {"good", "0.5", "0.25", false}, {"zero pitch", "0", "0.25", true}, {"negative move", "0.5", "-0.1", true},
      {"no number", "abc", "0.25", true}, {"zero move is allowed", "0.5", "0", false},
  };
  for (int english : {0, 1})
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << c.name << english);
      english_messages = english;
      ini_settings.user_pitch = 1.0;
      ini_settings.move_pitch = 1.0;
      ini_settings.auto_pitch_limit = 100;
      // The automatic switch takes effect at once and the script clicks it in every pass. Without
      // this reset the next pass would switch it off again, leaving the limit and the minimum
      // closed to typing.
      ini_settings.auto_pitch = 0;
      ini_settings.auto_move_pitch = 0;
      ini_settings.move_pitch_factor = 1.25;
      headless_ui().shown.clear();
      headless_ui().dialogs.clear();
      // The limit and the minimum are open to typing once the automatic pitch is on.
      std::vector<DialogAction> actions = {type(kPitchUser, c.user),         type(kPitchMove, c.move),
                                           click(kPitchAuto),                type(kPitchLimit, "99999999999"),
                                           type(kPitchMinimum, "0.01"),      click(kIdOk)};
      // A refused OK leaves the dialog open, so the script needs a Cancel to end it, and the
      // procedure then returns 0. An accepted OK has already closed it.
      if (c.refused) actions.push_back(click(kIdCancel));
      script(kPitchDialogName, actions);
      EXPECT_EQ(pitch_proc(), c.refused ? 0 : 1);
      expect_no_unexpected_ui();
      if (c.refused) {
        ASSERT_EQ(headless_ui().shown.size(), 1u);
        EXPECT_EQ(headless_ui().shown[0].text, english ? "The pitch is 0.0 or less." : "ピッチが0.0以下になっています。");
        EXPECT_EQ(headless_ui().shown[0].caption, english ? "Warning" : "警告");
        // A refusal stores nothing at all: the limit stays at 100 although a new one was typed and
        // was not the reason for the refusal.
        EXPECT_EQ(ini_settings.user_pitch, 1.0);
        EXPECT_EQ(ini_settings.auto_pitch_limit, 100);
      } else {
        EXPECT_TRUE(headless_ui().shown.empty());
        EXPECT_EQ(ini_settings.user_pitch, 0.5);
        EXPECT_EQ(ini_settings.move_pitch, text_to_double(c.move));
        EXPECT_EQ(ini_settings.min_pitch, 0.01);
        EXPECT_EQ(ini_settings.move_pitch_factor, 1.25);
        EXPECT_EQ(ini_settings.auto_pitch_limit, 2147483647);  // held at the int32 range
      }
    }
}

// ---------------------------------------------------------------------------
// Control point

TEST_F(WorkDialogs, control_point_labels_are_the_axis_letters_and_ok_fills_the_staging) {
  controller_settings.axis_letter = {'U', 'V', 'W'};
  // The dialog opens with this staging point and writes it back on OK. Cancel is tried first,
  // because the OK pass overwrites the values both passes expect to start from.
  work_dialogs.control_point = Vec3{1, 2, 3};
  for (int result : {kIdCancel, kIdOk}) {
    SCOPED_TRACE(result);
    headless_ui().dialogs.clear();
    script(kControlPointDialogName, {type(kControlPointX, "10"), type(kControlPointZ, "-4.5"), click(result)});
    EXPECT_EQ(control_point_proc(), result == kIdOk ? 1 : 0);
    const auto& opened = headless_ui().dialogs.at(0).steps.at(0);
    EXPECT_EQ(in(opened, kControlPointXLabel).text, "U :");
    EXPECT_EQ(in(opened, kControlPointZLabel).text, "W :");
    // Control point fields are padded to nine characters, one more than the corner fields. Y is
    // never typed, so its 2 also survives the OK.
    EXPECT_EQ(in(opened, kControlPointY).text, "    2.000");
    EXPECT_EQ(work_dialogs.control_point, result == kIdOk ? (Vec3{10, 2, -4.5}) : (Vec3{1, 2, 3}));
  }
}

TEST_F(WorkDialogs, command_154_moves_the_control_point_through_its_dialog) {
  move_control_point(Vec3{5, 6, 7});
  // Only Y is typed. X and Z come out as 5 and 7, so the command must have filled the staging from
  // the current control point before opening the dialog.
  script(kControlPointDialogName, {type(kControlPointY, "60"), click(kIdOk)});
  EXPECT_EQ(dispatch_menu_command(154, 0), 1);
  expect_no_unexpected_ui();
  EXPECT_EQ(control_point, (Vec3{5, 60, 7}));
  script(kControlPointDialogName, {type(kControlPointY, "1"), click(kIdCancel)});
  dispatch_menu_command(154, 0);
  EXPECT_EQ(control_point, (Vec3{5, 60, 7}));
}

// ---------------------------------------------------------------------------
// The English texts

TEST_F(WorkDialogs, the_english_flag_replaces_every_caption_and_named_label) {
  struct Case {
    Dialog (*make)();
    const char* caption;
    std::vector<std::pair<int, const char*>> labels;
  };
  // The labels are listed per dialog because ids are reused: 1241 is the heading of the control
  // point group in the two-point dialog and the minimum pitch in the pitch dialog.
  const Case cases[] = {
      {make_two_point_dialog, "Define Work by 2-Points",
       {{1183, "XMAX :"}, {1188, "ZMIN :"}, {1236, "Pitch :"}, {1350, "Detail"},
        {1241, "Initial Control Point(Saved)"}, {1242, "XY-min,Z-max"}, {1243, "Current Position"},
        {1244, "Specify"}, {1245, "Control Point"}}},
      {make_origin_dialog, "Define Work by Origin Point",
       {{1353, "X Position and Width"}, {1356, "Right"}, {1364, "Front"}, {1371, "Back Margin:"},
        {1377, "Height:"}, {1381, "Top Margin:"}, {1236, "Pitch :"}, {1245, "Control Point"}}},
      {make_pitch_dialog, "Setting of Pitch",
       {{1236, "Work Pitch(&D) :"}, {1171, "Auto Setting(&W)"}, {1238, "( Maximum(&N) :"}, {1240, "Under ,"},
        {1241, "Minimum Pitch(&E) :"}, {1237, "Moving Pitch(&T) :"}, {1173, "Auto Setting(&M)"},
        {1239, "( Rate per Work Pitch(&R) :"}}},
      {make_control_point_dialog, "Control Point", {{1189, "X :"}}},
  };
  for (const Case& c : cases)
    for (int english : {0, 1}) {
      english_messages = english;
      Dialog d = c.make();
      SCOPED_TRACE(testing::Message() << d.name << english);
      // Opening changes the model in place, so a copy is taken first. With the English flag off,
      // the opened dialog must still have the texts of this copy.
      const Dialog resource = d;
      open_dialog_model(d);
      EXPECT_EQ(d.caption, english ? std::string(c.caption) : resource.caption);
      EXPECT_EQ(d.topmost, 1);
      for (const auto& [id, text] : c.labels) {
        // Label 1189 is compared in English only: it carries an axis letter that is filled in on
        // opening in either language, so it need not match the copy.
        if (english) {
          EXPECT_EQ(dialog_control_text(d, id), text) << id;
        } else if (id != 1189) {
          EXPECT_EQ(dialog_control_text(d, id), dialog_control_text(resource, id)) << id;
        }
      }
    }
}

// ---------------------------------------------------------------------------
// From the menu

TEST_F(WorkDialogs, the_two_definitions_from_the_menu_define_the_work_their_dialog_gave) {
  // With the automatic pitch off, the pitch field is open and the typed value becomes the pitch of
  // the work.
  ini_settings.auto_pitch = 0;
  script(kTwoPointDialogName, {type(kDefineMinX, "10"), type(kDefineMinY, "20"), type(kDefineMinZ, "-15"),
                               type(kDefineMaxX, "60"), type(kDefineMaxY, "50"), type(kDefineMaxZ, "5"),
                               type(kDefinePitch, "0.5"), click(kIdOk)});
  EXPECT_EQ(dispatch_menu_command(32787, 0), 1);
  expect_no_unexpected_ui();
  // The grid values below mean nothing without a work, so the test stops here if none was defined.
  ASSERT_NE(work_grid.work_state, kWorkNone);
  EXPECT_EQ(work_grid.origin_x, 10.0);
  EXPECT_EQ(work_grid.origin_y, 20.0);
  EXPECT_EQ(work_grid.pitch, 0.5);
  // Grid points lie on both edges, hence one more than the number of steps: (60 - 10) / 0.5 + 1 =
  // 101.
  EXPECT_EQ(work_grid.nx, 101);
  EXPECT_EQ(work_grid.top_z, 5.0);

  // Around the machine's own origin: no work offsets in use.
  for (Vec3& w : offset_memory.work) w = Vec3{};
  // This definition replaces the work made above. Y gets only a size and relies on its side still
  // being the low one.
  script(kOriginDialogName, {click(kOriginAxisIds[0].centre), type(kOriginAxisIds[0].size, "40"),
                             type(kOriginAxisIds[1].size, "30"), click(kOriginAxisIds[2].high),
                             type(kOriginAxisIds[2].size, "10"), type(kDefinePitch, "1"), click(kIdOk)});
  EXPECT_EQ(dispatch_menu_command(32901, 0), 1);
  expect_no_unexpected_ui();
  // Centring a width of 40 on the origin starts X at -20. The low side starts Y at 0, and the high
  // side puts the top of Z at 0 with the height of 10 below it.
  EXPECT_EQ(work_grid.origin_x, -20.0);
  EXPECT_EQ(work_grid.origin_y, 0.0);
  EXPECT_EQ(work_grid.top_z, 0.0);
  EXPECT_EQ(work_grid.pitch, 1.0);
  // At a pitch of 1 the 40 by 30 area gives 40 + 1 = 41 and 30 + 1 = 31 points.
  EXPECT_EQ(work_grid.nx, 41);
  EXPECT_EQ(work_grid.ny, 31);
}

}  // namespace
