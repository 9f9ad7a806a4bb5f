// The settings dialogs in the window: the same actions on the Qt widgets
// as a headless script leave the same model and store the same settings,
// for a plain form (the optimisation dialog) and for the colour dialog
// with its chooser.
#include <gtest/gtest.h>

#include <QColorDialog>

#include <string>
#include <vector>

#include "core/state.h"
#include "platform/qt/ui_qt.h"
#include "platform/qt/ui_qt_widgets.h"
#include "platform/state.h"
#include "platform/ui.h"
#include "support/qt_drivers.h"
#include "support/test_support.h"
#include "ui/dialogs/settings_dialogs.h"
#include "ui/state.h"

namespace {

// Script entries for one control. The last member is 0 here; a kActionSelectPage entry uses it for
// the page to turn to.
DialogAction type(int id, const std::string& text) { return {kActionType, id, text, 0}; }
DialogAction click(int id) { return {kActionClick, id, "", 0}; }

class QtSettingsDialogs : public testing::Test {
 protected:
  void SetUp() override {
    reset_platform_state();
    reset_ui_state();
    reset_staging_colors();
    ini_settings = IniSettings{};
    ASSERT_EQ(create_qt_main_window(QtWindowPlacement{}, QtWindowHooks{}), 1);
    process_qt_events(20);
  }
  void TearDown() override {
    // Both hooks go before the window closes. The colour chooser's hook refers to a local of the
    // test that set it and is cleared nowhere else.
    set_qt_dialog_shown_hook(nullptr);
    set_qt_color_chooser_shown_hook(nullptr);
    close_main_window();
    process_qt_events(10);
    reset_platform_state();
    reset_ui_state();
    reset_staging_colors();
    ini_settings = IniSettings{};
  }
};

// What one run leaves behind, copied out so that the next run cannot change it before the two are
// compared.
struct Outcome {
  int result = 0;
  std::vector<DialogControl> controls;
  IniSettings settings;
};

// Plays the script without the window, then puts the window's backend and the starting
// ini_settings back, so a later in_window starts from the same settings. Staging colours and
// offset memory are not put back; a test that touches them resets them between the runs.
Outcome on_headless(Dialog (*make)(), const std::vector<DialogAction>& script) {
  const IniSettings start = ini_settings;
  UiBackend* window_backend = qt_ui_backend();
  set_ui_backend(nullptr);
  Dialog d = make();
  headless_ui().scripted_dialogs.push_back({d.name, kIdOk, {}, script});
  Outcome out;
  out.result = run_dialog(d);
  out.controls = d.controls;
  out.settings = ini_settings;
  // Asked while the headless backend is still the one in use.
  EXPECT_EQ(describe_unexpected_ui(), "");
  set_ui_backend(window_backend);
  ini_settings = start;
  return out;
}

// Plays the script on the real widgets. The actions run from the shown hook, inside run_dialog, so
// a script has to end with a click that closes the dialog.
Outcome in_window(Dialog (*make)(), const std::vector<DialogAction>& script) {
  Dialog d = make();
  int shown = 0;
  set_qt_dialog_shown_hook([&](const std::string& name) {
    ++shown;
    for (const DialogAction& a : script) EXPECT_EQ(do_qt_dialog_action(name, a), 1) << a.id;
  });
  Outcome out;
  out.result = run_dialog(d);
  // The hook holds references to this call's locals and must not outlive it.
  set_qt_dialog_shown_hook(nullptr);
  // Had the hook not run, no action would have reached the widgets.
  EXPECT_EQ(shown, 1);
  out.controls = d.controls;
  out.settings = ini_settings;
  return out;
}

TEST_F(QtSettingsDialogs, the_optimisation_form_leaves_the_same_model_and_settings_on_both_backends) {
  english_messages = 1;
  const std::vector<DialogAction> script = {type(kOptimiseEscapeHeight, "7.25"), click(1074), click(kOptimiseOptNcNo),
                                            click(kOptimiseCutDataAuto), click(kIdOk)};
  const Outcome headless = on_headless(make_optimise_dialog, script);
  const Outcome window = in_window(make_optimise_dialog, script);
  EXPECT_EQ(window.result, kIdOk);
  EXPECT_EQ(window.result, headless.result);
  EXPECT_TRUE(window.controls == headless.controls);
  EXPECT_TRUE(window.settings == headless.settings);
  // Fixed values as well, since two runs that both ignored the script would still agree. 7.25 is
  // exact in a float, so plain equality holds.
  EXPECT_EQ(window.settings.cut_data, 4);
  EXPECT_EQ(window.settings.opt_nc, 0);
  EXPECT_EQ(window.settings.escape_height, 7.25f);
  reset_english_messages();
}

TEST_F(QtSettingsDialogs, the_colour_dialog_and_its_chooser_leave_the_same_colours_on_both_backends) {
  const std::vector<DialogAction> script = {click(1021), click(kColoursPenColourTop), click(kIdOk)};
  ColorChooserAnswer answer;
  answer.chosen = true;
  answer.color = 0x123456u;
  answer.custom = main_window.custom_colors;
  // Queued before the run, because the headless chooser takes its answer from here when the pen's
  // button is clicked.
  headless_ui().scripted_colors.push_back(answer);
  const Outcome headless = on_headless(make_colours_dialog, script);
  // on_headless restores ini_settings only; without this the window's run would start from the
  // colours just chosen.
  reset_staging_colors();
  int chooser_calls = 0;
  set_qt_color_chooser_shown_hook([&](QColorDialog* d) {
    ++chooser_calls;
    // The same colour as the scripted 0x123456, given by its parts 0x12, 0x34 and 0x56.
    d->setCurrentColor(QColor(0x12, 0x34, 0x56));
    d->accept();
  });
  const Outcome window = in_window(make_colours_dialog, script);
  EXPECT_EQ(chooser_calls, 1);
  EXPECT_EQ(window.result, headless.result);
  EXPECT_TRUE(window.controls == headless.controls);
  EXPECT_TRUE(window.settings == headless.settings);
  EXPECT_EQ(window.settings.colors.pen[1], make_color(0x12, 0x34, 0x56));
  EXPECT_EQ(window.settings.tool_top_color_mode, 0);
}

// The helpers take a maker without arguments, so the table's kind is bound here.
Dialog make_d_offsets() { return make_tool_offsets_dialog(kToolOffsetsD); }

TEST_F(QtSettingsDialogs, the_paged_tables_leave_the_same_model_and_offsets_on_both_backends) {
  struct Case {
    const char* name;
    Dialog (*make)();
    std::vector<DialogAction> script;
  };
  const DialogAction switch_off = click(kOffsetsWriteBack);  // no controller table here
  const std::vector<Case> cases = {
      {"work coordinates", make_work_coordinates_dialog,
       {type(kWorkCoordinateEdit + 4, "25*2"), {kActionSelectPage, kOffsetsTabBar, "", 3},
        type(kWorkCoordinateEdit + 29, "10+5"), switch_off, click(kIdOk)}},
      {"radius offsets", make_d_offsets,
       {type(kToolOffsetValue + 2, "1.5"), {kActionSelectPage, kOffsetsTabBar, "", 49},
        type(kToolOffsetWear + 19, "-0.25"), switch_off, click(kIdOk)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Offsets live in offset_memory, outside the settings that on_headless restores, so each run
    // needs its own reset.
    reset_offset_memory();
    reset_offsets_write_back();
    const Outcome headless = on_headless(c.make, c.script);
    // Copied before the reset below wipes it.
    const OffsetMemory after_headless = offset_memory;
    reset_offset_memory();
    reset_offsets_write_back();
    const Outcome window = in_window(c.make, c.script);
    EXPECT_EQ(window.result, kIdOk);
    EXPECT_EQ(window.result, headless.result);
    EXPECT_TRUE(window.controls == headless.controls);
    EXPECT_EQ(offset_memory.work, after_headless.work);
    EXPECT_EQ(offset_memory.radius, after_headless.radius);
    EXPECT_EQ(offset_memory.radius_wear, after_headless.radius_wear);
  }
  // The memory still holds the last case's window run. Row 2 was typed on the first page; page 49
  // with row 19 gives 49 * 20 + 19 = 999.
  EXPECT_EQ(offset_memory.radius[2], 1.5f);
  EXPECT_EQ(offset_memory.radius_wear[999], -0.25f);
  // TearDown does not reset the offsets, so they are cleared here for the next test.
  reset_offset_memory();
  reset_offsets_write_back();
}

}  // namespace
