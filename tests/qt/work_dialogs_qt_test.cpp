// The work dialogs in the window: one script per kind of behaviour (the
// switches and radios that act at once, the step arrows, the timer, a
// dialog opened from a dialog) done on the Qt widgets leaves the same
// record and the same controls as the headless run of the same script.
#include <gtest/gtest.h>

#include <QString>

#include <algorithm>
#include <string>
#include <vector>

#include "core/state.h"
#include "cutting/state.h"
#include "platform/qt/ui_qt.h"
#include "platform/qt/ui_qt_widgets.h"
#include "platform/state.h"
#include "platform/text.h"
#include "platform/ui.h"
#include "support/qt_drivers.h"
#include "support/test_support.h"
#include "ui/every_dialog.h"
#include "ui/state.h"
#include "ui/dialogs/work_dialogs.h"
#include "work/state.h"

namespace {

DialogAction type(int id, const std::string& text) { return {kActionType, id, text, 0}; }
DialogAction click(int id) { return {kActionClick, id, "", 0}; }
DialogAction tick(int id, int times) { return {kActionTick, id, "", times}; }
DialogAction scroll(int id, int step) { return {kActionScroll, id, "", step}; }

// The records the dialogs below fill, as one text.
std::string records() {
  const IniSettings& s = ini_settings;
  const WorkOperationSettings& w = work_operation_settings;
  return format_c("pitch %g %d %d %d %g %g %g | def %g %g %g %g | point %g %g %g | limits %g %g %g %g | thin %d %d %d"
                  " | offset %d %d %d %g",
                  s.user_pitch, s.auto_pitch, s.auto_move_pitch, s.auto_pitch_limit, s.min_pitch, s.move_pitch,
                  s.move_pitch_factor, work_definition.min_corner.x, work_definition.max_corner.y, s.specified_point.x,
                  s.specified_point.z, s.specified_point.x, s.specified_point.y, s.specified_point.z, w.xy_limits[0],
                  w.xy_limits[1], w.xy_limits[2], w.xy_limits[3], s.thin_count, s.thin_x_edge, s.thin_y_edge,
                  offset_job.direction, offset_job.painted_only ? 1 : 0, offset_job.also_outside ? 1 : 0,
                  static_cast<double>(offset_job.value));
}

// The state every run starts from: a work 0..100 at pitch 1, no INI.
void prepare(const std::string& ini) {
  reset_core_state();
  reset_work_state();
  reset_ui_state();
  reset_work_grid();
  startup_paths.ini_path = ini;
  work_grid.origin_x = 0;
  work_grid.origin_y = 0;
  work_grid.pitch = 1;
  work_grid.nx = 101;
  work_grid.ny = 101;
  work_grid.top_z = 0;
  work_extent.max_x = 100;
  work_extent.max_y = 100;
  work_extent.origin_z = -20;
}

struct Outcome {
  int result = 0;
  std::string records;
  std::vector<DialogControl> controls;
};

class QtWorkDialogs : public testing::Test {
 protected:
  void SetUp() override {
    reset_platform_state();
    ASSERT_EQ(create_qt_main_window(QtWindowPlacement{}, QtWindowHooks{}), 1);
    process_qt_events(20);
  }
  void TearDown() override {
    close_main_window();
    process_qt_events(10);
    reset_platform_state();
    reset_work_grid();
    reset_work_state();
    reset_ui_state();
    reset_core_state();
  }
  TempDir dir_;
};

// The scripts by dialog name; a dialog opened from another takes its own.
using Scripts = std::vector<std::pair<std::string, std::vector<DialogAction>>>;

Outcome run_headless(Dialog (*make)(), const Scripts& scripts, const std::string& ini) {
  prepare(ini);
  UiBackend* window_backend = qt_ui_backend();
  set_ui_backend(nullptr);
  for (const auto& [name, actions] : scripts) headless_ui().scripted_dialogs.push_back({name, kIdOk, {}, actions});
  Outcome out;
  Dialog d = make();
  out.result = run_dialog(d);
  out.records = records();
  out.controls = d.controls;
  expect_no_unexpected_ui();
  set_ui_backend(window_backend);
  return out;
}

Outcome run_in_window(Dialog (*make)(), const Scripts& scripts, const std::string& ini) {
  prepare(ini);
  int refused = 0;
  // A dialog shown again (after one it opened) is not scripted twice.
  std::vector<std::string> done;
  set_qt_dialog_shown_hook([&](const std::string& name) {
    if (std::find(done.begin(), done.end(), name) != done.end()) return;
    done.push_back(name);
    for (const auto& [scripted, actions] : scripts)
      if (scripted == name)
        for (const DialogAction& a : actions)
          if (!do_qt_dialog_action(name, a)) ++refused;
  });
  Outcome out;
  Dialog d = make();
  out.result = run_dialog(d);
  set_qt_dialog_shown_hook(nullptr);
  EXPECT_EQ(refused, 0);
  out.records = records();
  out.controls = d.controls;
  return out;
}

TEST_F(QtWorkDialogs, each_kind_leaves_the_same_record_in_the_window_as_headless) {
  struct Case {
    const char* what;
    Dialog (*make)();
    Scripts scripts;
  };
  const Case cases[] = {
      {"switches at once, the move pitch following",
       make_pitch_dialog,
       {{kPitchDialogName,
         {click(kPitchAutoMove), type(kPitchFactor, "2.5"), type(kPitchUser, "0.4"), click(kPitchAuto),
          type(kPitchLimit, "5000"), click(kIdOk)}}}},
      {"the point edited from the definition",
       make_two_point_dialog,
       {{kTwoPointDialogName, {click(kDefineRuleSpecify), click(kDefineEditPoint), type(kDefineMinX, "-3"), click(kIdOk)}},
        {kControlPointDialogName, {type(kControlPointX, "4.25"), click(kIdOk)}}}},
      {"the step arrows", make_xyz_cut_dialog,
       {{kXyzCutName, {click(1255), scroll(1253, 1), scroll(1253, 1), click(1257), scroll(1251, -1), click(kIdOk)}}}},
      {"a limit typed", make_xyz_cut_dialog,
       {{kXyzCutName, {click(1255), type(1016, "57.3"), click(kIdOk)}}}},
      {"the timer and the count's arrow", make_thinning_dialog,
       {{kThinningName, {click(kThinXCut), tick(kThinTimer, 2), scroll(kThinScroll, -1), click(kIdOk)}}}},
      {"the painted-only switch at once", make_offset_dialog,
       {{kOffsetName, {click(kOffsetRadioHorizontal), click(kOffsetPaintedOnly), click(kOffsetAlsoOutside),
                       type(kOffsetValue, "1.5"), click(kIdOk)}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string ini = dir_.write("korvan.ini", "[Define]\n");
    const Outcome headless = run_headless(c.make, c.scripts, ini);
    dir_.write("korvan.ini", "[Define]\n");
    const Outcome window = run_in_window(c.make, c.scripts, ini);
    EXPECT_EQ(window.result, headless.result);
    EXPECT_EQ(window.records, headless.records);
    EXPECT_TRUE(window.controls == headless.controls);
    EXPECT_EQ(headless.result, kIdOk);
  }
}

// Japanese script in a text: kana, CJK ideographs and punctuation, full-
// and half-width forms.
bool has_japanese(const QString& text) {
  for (const QChar ch : text) {
    const char16_t u = ch.unicode();
    if ((u >= 0x3000 && u <= 0x30FF) || (u >= 0x3400 && u <= 0x9FFF) || (u >= 0xF900 && u <= 0xFAFF) ||
        (u >= 0xFF00 && u <= 0xFFEF))
      return true;
  }
  return false;
}

}  // namespace

// With the English flag every dialog of the program, shown as Qt widgets,
// holds no Japanese text.
TEST_F(QtWorkDialogs, every_dialog_shows_english_widgets_in_the_english_interface) {
  std::vector<std::string> found;
  int shown = 0;
  for (const DialogMaker& m : every_program_dialog()) {
    prepare(dir_.file("none.ini"));
    english_messages = 1;  // after the reset of the settings
    std::string name;
    set_qt_dialog_shown_hook([&](const std::string& n) {
      if (!name.empty()) return;  // a dialog it opened
      name = n;
      ++shown;
      for (const std::string& t : qt_dialog_texts(n))
        if (has_japanese(QString::fromStdString(t))) found.push_back(std::string(m.name) + ": \"" + t + "\"");
      close_qt_dialog(n);
    });
    Dialog d = m.make();
    run_dialog(d);
    set_qt_dialog_shown_hook(nullptr);
  }
  english_messages = 0;
  EXPECT_EQ(shown, static_cast<int>(every_program_dialog().size()));
  std::string all;
  for (const std::string& f : found) all += f + "\n";
  EXPECT_TRUE(found.empty()) << all;
}
