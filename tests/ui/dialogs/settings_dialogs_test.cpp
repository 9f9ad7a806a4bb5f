// The settings and option dialogs worked by scripts on the headless
// backend: OK stores what was staged, Cancel keeps the live settings, an
// unchanged edit keeps its exact value, and the English switch.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/controller_table.h"
#include "core/state.h"
#include "cutting/state.h"
#include "nc/state.h"
#include "platform/state.h"
#include "platform/surface.h"
#include "platform/ui.h"
#include "support/test_support.h"
#include "ui/commands/menu_commands.h"
#include "ui/dialogs/settings_dialogs.h"
#include "ui/state.h"
#include "view/resources.h"
#include "view/shading.h"
#include "view/state.h"

namespace {

// Works the settings, colour, optimisation and offset dialogs by scripted clicks and typing, then
// compares the live settings with what OK or Cancel should leave. A test sets live values,
// run_command queues the script and dispatches the menu command, and the backend records the
// controls in steps: entry 0 at the opening, entry i + 1 after action i. The base fixture resets
// the settings shared by these dialogs. ToolOffsetsDialog adds the core state and reads controller
// tables from a temporary folder, so that written files can be read again and compared.
class SettingsDialogs : public testing::Test {
 protected:
  void SetUp() override { reset_all(); }
  void TearDown() override { reset_all(); }
  // Runs both before and after a test, so that a test starts from default settings whatever ran
  // before it and leaves none of its own values behind.
  static void reset_all() {
    reset_platform_state();
    reset_ui_state();
    reset_view_state();
    reset_current_tool();
    reset_staging_colors();
    reset_english_messages();
    ini_settings = IniSettings{};
    controller_settings = ControllerSettings{};
    nc_reader.path.clear();
  }
};

DialogAction click(int id) { return {kActionClick, id, "", 0}; }
DialogAction type(int id, const std::string& text) { return {kActionType, id, text, 0}; }

// Runs menu command `command` with the scripted actions on dialog `name`;
// the dialog as the headless backend recorded it.
const ShownDialog& run_command(int command, const std::string& name, const std::vector<DialogAction>& actions) {
  // The script has to be queued before the command runs, because the dialog is worked and closed
  // within the dispatch.
  headless_ui().scripted_dialogs.push_back({name, kIdOk, {}, actions});
  EXPECT_EQ(dispatch_menu_command(command, 0), 1);
  expect_no_unexpected_ui();
  // Exactly one dialog may be on record, so a test that runs a second command calls
  // reset_platform_state between the two.
  EXPECT_EQ(headless_ui().dialogs.size(), 1u);
  return headless_ui().dialogs.back();
}

const DialogControl& control_at(const std::vector<DialogControl>& controls, int id) {
  for (const DialogControl& c : controls)
    if (c.id == id) return c;
  // The function returns a reference, so a missing control needs an object that outlives the call.
  // The test is marked as failed and goes on with default values.
  static const DialogControl none;
  ADD_FAILURE() << "no control " << id;
  return none;
}

TEST_F(SettingsDialogs, block_skip_sets_the_any_level_flag_from_levels_1_to_9_on_ok_only) {
  using Skip = std::array<uint8_t, 10>;
  struct Case {
    const char* name;
    Skip before;
    std::vector<DialogAction> actions;
    Skip after;
  };
  // Slot 0 of the array is the any-level flag and slots 1 to 9 are the levels. The box of level n
  // is first + n - 1, so a click on first + 4 sets slot 5, and OK then sets slot 0 as well.
  const int first = kBlockSkipFirstBox;
  const std::vector<Case> cases = {
      {"only /5", Skip{}, {click(first + 4), click(kIdOk)}, Skip{1, 0, 0, 0, 0, 1, 0, 0, 0, 0}},
      {"all off", Skip{1, 1, 0, 0, 0, 0, 0, 0, 0, 1}, {click(first), click(first + 8), click(kIdOk)}, Skip{}},
      {"/ and /9", Skip{}, {click(first), click(first + 8), click(kIdOk)}, Skip{1, 1, 0, 0, 0, 0, 0, 0, 0, 1}},
      {"toggled twice", Skip{}, {click(first + 2), click(first + 2), click(kIdOk)}, Skip{}},
      {"cancel keeps", Skip{1, 0, 1, 0, 0, 0, 0, 0, 0, 0}, {click(first), click(first + 1), click(kIdCancel)},
       Skip{1, 0, 1, 0, 0, 0, 0, 0, 0, 0}},
      {"stale flag mended by ok", Skip{1, 0, 0, 0, 0, 0, 0, 0, 0, 0}, {click(kIdOk)}, Skip{}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reset_platform_state();
    controller_settings.block_skip = c.before;
    const ShownDialog& shown = run_command(32852, "optional block skip", c.actions);
    EXPECT_EQ(controller_settings.block_skip, c.after);
    // The opening shows the live levels.
    for (int level = 1; level <= 9; ++level)
      EXPECT_EQ(control_at(shown.steps[0], first + level - 1).checked, c.before[static_cast<std::size_t>(level)]);
  }
}

// The plain forms: each case sets the live values, works the dialog and
// checks what it left.
struct FormCase {
  const char* name;
  int command;
  const char* dialog;
  std::function<void()> before;
  std::vector<DialogAction> actions;
  std::function<void()> after;
};

// The resets come before the case's own before(), which sets only what differs from the defaults.
// In the other order its values would be lost before the dialog opened.
void run_form_cases(const std::vector<FormCase>& cases) {
  for (const FormCase& c : cases) {
    SCOPED_TRACE(c.name);
    reset_platform_state();
    ini_settings = IniSettings{};
    main_window.command_menu_shown = 0;
    main_window.tool_window_shown = 0;
    c.before();
    run_command(c.command, c.dialog, c.actions);
    c.after();
  }
}

TEST_F(SettingsDialogs, plain_forms_store_on_ok_keep_on_cancel_and_keep_exact_values_left_as_shown) {
  // These values carry many decimals on purpose: if OK read an untouched edit back from a rounded
  // text, the comparison with the original would fail.
  HandToolSettings exact;
  exact.welding_height = 0.123456f;
  exact.hera_width = 7.77777f;
  const std::vector<FormCase> cases = {
      {"expand rate typed", 32812, "expand rate", [] {}, {type(kExpandRateEdit, "2.5"), click(kIdOk)},
       [] { EXPECT_EQ(ini_settings.expand_rate, 2.5); }},
      {"expand rate unchanged keeps its digits", 32812, "expand rate", [] { ini_settings.expand_rate = 1.23456789; },
       {click(kIdOk)}, [] { EXPECT_EQ(ini_settings.expand_rate, 1.23456789); }},
      {"expand rate no number reads 0", 32812, "expand rate", [] {}, {type(kExpandRateEdit, "abc"), click(kIdOk)},
       [] { EXPECT_EQ(ini_settings.expand_rate, 0.0); }},
      {"expand rate not finite reads 0", 32812, "expand rate", [] {}, {type(kExpandRateEdit, "1e999"), click(kIdOk)},
       [] { EXPECT_EQ(ini_settings.expand_rate, 0.0); }},
      {"expand rate cancel", 32812, "expand rate", [] {}, {type(kExpandRateEdit, "9"), click(kIdCancel)},
       [] { EXPECT_EQ(ini_settings.expand_rate, IniSettings{}.expand_rate); }},
      {"hand tools unchanged", 128, "hand tool", [exact] { ini_settings.hand_tools = exact; }, {click(kIdOk)},
       [exact] { EXPECT_EQ(ini_settings.hand_tools, exact); }},
      {"hand tools one typed", 128, "hand tool", [exact] { ini_settings.hand_tools = exact; },
       {type(kHandToolFirstEdit + 3, "4.5"), click(kIdOk)},
       [exact] {
         // The edits follow one another in id, and first + 3 is the grinder width. OK stores the
         // whole form, yet the other members must still equal the exact values.
         HandToolSettings want = exact;
         want.grinder_width = 4.5f;
         EXPECT_EQ(ini_settings.hand_tools, want);
       }},
      {"hand tools cancel", 128, "hand tool", [exact] { ini_settings.hand_tools = exact; },
       {type(kHandToolFirstEdit, "9"), click(kIdCancel)}, [exact] { EXPECT_EQ(ini_settings.hand_tools, exact); }},
      {"auto resize yes", 122, "auto resize", [] {}, {click(kAutoResizeYes), click(kIdOk)},
       [] { EXPECT_EQ(ini_settings.update, 1); }},
      {"auto resize no", 122, "auto resize", [] { ini_settings.update = 1; }, {click(kAutoResizeNo), click(kIdOk)},
       [] { EXPECT_EQ(ini_settings.update, 0); }},
      {"auto resize cancel", 122, "auto resize", [] {}, {click(kAutoResizeYes), click(kIdCancel)},
       [] { EXPECT_EQ(ini_settings.update, 0); }},
      {"start-up toggles", 208, "start-up state", [] { ini_settings.save_background = 1; },
       {click(kStartupDisplay), click(kStartupCommandMenu), click(kStartupBackground), click(kStartupLineColour),
        click(kIdOk)},
       [] {
         // A click toggles its box. The background was on beforehand and so ends at 0, while the
         // tool window and the work colour were not clicked and stay at 0.
         EXPECT_EQ(ini_settings.save_display, 1);
         EXPECT_EQ(ini_settings.view_p, 1);
         EXPECT_EQ(ini_settings.view_t, 0);
         EXPECT_EQ(ini_settings.save_background, 0);
         EXPECT_EQ(ini_settings.save_line_color, 1);
         EXPECT_EQ(ini_settings.save_work_color, 0);
       }},
      {"start-up cancel", 208, "start-up state", [] {}, {click(kStartupToolWindow), click(kIdCancel)},
       [] { EXPECT_EQ(ini_settings.view_t, 0); }},
  };
  run_form_cases(cases);
}

TEST_F(SettingsDialogs, start_up_shown_flags_change_without_showing_the_windows) {
  run_command(208, "start-up state", {click(kStartupCommandMenu), click(kStartupToolWindow), click(kIdOk)});
  // The next start shows both; now neither is shown, nor checked.
  EXPECT_EQ(ini_settings.view_p, 1);
  EXPECT_EQ(ini_settings.view_t, 1);
  EXPECT_EQ(main_window.command_menu_shown, 0);
  EXPECT_EQ(main_window.tool_window_shown, 0);
  // Goes through all the child windows the backend knows, so that another window shown by mistake
  // is caught too.
  for (const HeadlessChildWindow& w : headless_child_windows()) EXPECT_EQ(w.shown, 0) << w.description.name;
  EXPECT_TRUE(headless_ui().shown.empty());
}

TEST_F(SettingsDialogs, discolouration_enables_by_its_mode_takes_the_measured_z_and_keeps_exact_levels) {
  const std::vector<int> levels = {kDiscolourUpper, kDiscolourUpperFromMeasured, kDiscolourLower,
                                   kDiscolourLowerFromMeasured};
  // Off at the opening: the four are disabled; the mode's click enables them.
  ini_settings.discoloration_upper = 1.23456f;
  ini_settings.discoloration_lower = -0.00042f;
  const ShownDialog& unchanged = run_command(32819, "discoloration", {click(kDiscolourMode), click(kIdOk)});
  for (int id : levels) {
    EXPECT_EQ(control_at(unchanged.steps[0], id).enabled, 0) << id;
    EXPECT_EQ(control_at(unchanged.steps[1], id).enabled, 1) << id;
  }
  // The stored 1.23456 is shown as 1.235. The exact comparisons below therefore prove that OK kept
  // the stored levels and did not read the rounded texts back.
  EXPECT_EQ(control_at(unchanged.steps[0], kDiscolourUpper).text, "    1.235");
  EXPECT_EQ(ini_settings.discoloration_mode, 1);
  EXPECT_EQ(ini_settings.discoloration_upper, 1.23456f);
  EXPECT_EQ(ini_settings.discoloration_lower, -0.00042f);

  reset_platform_state();
  // The button takes z, so the lower level becomes -3.25; x and y differ from it so that a wrong
  // axis would show. The mode is still 1 from the run above, as the platform reset leaves the INI
  // settings alone, and the button is enabled from the opening.
  measured_data.point = Vec3{1, 2, -3.25};
  run_command(32819, "discoloration",
              {click(kDiscolourLowerFromMeasured), type(kDiscolourUpper, "5.5"), click(kIdOk)});
  EXPECT_EQ(ini_settings.discoloration_upper, 5.5f);
  EXPECT_EQ(ini_settings.discoloration_lower, -3.25f);

  reset_platform_state();
  // Both the typed level and the mode click are only staged, so Cancel drops the two together and
  // the values of the run before remain.
  run_command(32819, "discoloration", {type(kDiscolourUpper, "9"), click(kDiscolourMode), click(kIdCancel)});
  EXPECT_EQ(ini_settings.discoloration_mode, 1);
  EXPECT_EQ(ini_settings.discoloration_upper, 5.5f);
}

TEST_F(SettingsDialogs, english_switch_gives_the_english_captions_and_labels) {
  struct Case {
    Dialog (*make)();
    const char* japanese;
    const char* english;
    int label;
    const char* english_label;
  };
  const std::vector<Case> cases = {
      {make_block_skip_dialog, "オプショナルブロックスキップ", "Optional Block Skip", kBlockSkipFirstBox, "/ or /1"},
      {make_auto_resize_dialog, "画面サイズ変更時のサイズ調整", "Resize Work by Resizing Window", kAutoResizeYes, "Yes(&Y)"},
      {make_expand_rate_dialog, "拡大／縮小率の設定", "Expand Rate", kExpandRateLabel, "Expand Rate :"},
      {make_hand_tool_dialog, "各パラメータの設定", "Tool Parameter", 1223, "Hera Width(&R):"},
      {make_startup_state_dialog, "起動時の状態設定", "Initial Condition", kStartupToolWindow, "Tool Dialog"},
      {make_discolour_dialog, "被切削材変色域の指定", "Discoloration Region in Work", kDiscolourLowerLabel, "Lower Level"},
      {make_colours_dialog, "色の設定", "Setting of Color", 1024, "<- Changing(&C)"},
      {make_optimise_dialog, "NCデータ最適化", "Optimize NC-Data", kIdOk, "GO(&G)"},
  };
  for (const Case& c : cases) {
    for (int english : {0, 1}) {
      SCOPED_TRACE(std::string(c.english) + (english ? " in English" : ""));
      // Set before the dialog is made as well as before it opens, so the checks hold whichever of
      // the two steps applies the language.
      english_messages = english;
      Dialog d = c.make();
      // Read before the opening: with the flag off, opening the dialog must leave the label as
      // make() gave it.
      const std::string resource_label = dialog_control_text(d, c.label);
      ASSERT_EQ(open_dialog_model(d), 1);
      EXPECT_EQ(d.caption, english ? c.english : c.japanese);
      EXPECT_EQ(dialog_control_text(d, c.label), english ? std::string(c.english_label) : resource_label);
      EXPECT_EQ(d.topmost, 1);
      EXPECT_EQ(d.modal, 1);
    }
  }
}

// ---------------------------------------------------------------------------
// Colours

ColorChooserAnswer chosen(uint32_t rgb) {
  ColorChooserAnswer a;
  a.chosen = true;
  a.color = rgb;
  // One value in all the custom places makes it easy to tell which answer the custom colours were
  // taken from.
  a.custom.fill(0x123456u);
  return a;
}

TEST_F(SettingsDialogs, colours_cancel_keeps_the_display_and_reopening_starts_from_the_active_colours) {
  const ColorSet active = ini_settings.colors;
  headless_ui().scripted_colors.push_back(chosen(0x102030u));
  const ShownDialog& first = run_command(32779, "colours", {click(1023), click(kIdCancel)});
  EXPECT_EQ(ini_settings.colors, active);
  // The chooser came with the staged work colour, red high; the swatch took the choice at once.
  ASSERT_EQ(headless_ui().color_choosers.size(), 1u);
  EXPECT_EQ(headless_ui().color_choosers[0].request.color, surface_rgb(127, 127, 255));
  EXPECT_EQ(control_at(first.steps[1], 1027).color, 0x102030u);
  // Cancel leaves the choice in the staging colours and keeps it out of the live ones. That is why
  // the second run matters: the swatch must open with the live 127, 127, 255 again and not with
  // the staged 0x102030.
  EXPECT_EQ(staging_colors.work, make_color(0x10, 0x20, 0x30));

  reset_platform_state();
  const ShownDialog& again = run_command(32779, "colours", {click(kIdOk)});
  EXPECT_EQ(control_at(again.steps[0], 1027).color, 0x7F7FFFu);
  EXPECT_EQ(ini_settings.colors, active);
}

TEST_F(SettingsDialogs, colours_ok_takes_the_choices_and_the_custom_colours_stay_between_uses) {
  // Pen 4 chosen, then the background's chooser cancelled: only pen 4 changes.
  headless_ui().scripted_colors.push_back(chosen(0xA0B0C0u));
  // A cancelled chooser still hands back its custom colours, and they are kept. The first answer
  // brought 0x123456 and this one 0x00FF00, so main_window has to end with the second value
  // although no colour was chosen.
  ColorChooserAnswer cancelled;
  cancelled.custom.fill(0x00FF00u);
  headless_ui().scripted_colors.push_back(cancelled);
  ColorSet want = ini_settings.colors;
  // Pens are numbered from 1 and the array from 0.
  want.pen[3] = make_color(0xA0, 0xB0, 0xC0);
  run_command(32779, "colours", {click(1047), click(1026), click(kIdOk)});
  EXPECT_EQ(ini_settings.colors, want);
  std::array<uint32_t, 16> custom{};
  custom.fill(0x00FF00u);
  EXPECT_EQ(main_window.custom_colors, custom);
  // The next use starts from them.
  reset_platform_state();
  headless_ui().scripted_colors.push_back(cancelled);
  run_command(32779, "colours", {click(1033), click(kIdCancel)});
  ASSERT_EQ(headless_ui().color_choosers.size(), 1u);
  EXPECT_EQ(headless_ui().color_choosers[0].request.custom, custom);
}

TEST_F(SettingsDialogs, pen_colour_mode_gives_the_tool_top_pen_the_current_tools_pen_colour_only_for_pens_1_to_7) {
  struct Case {
    int32_t pen;
    ColorRef expected;
  };
  const ColorSet c;
  // Pens 3 and 7 take the colours at pen[2] and pen[6], 7 being the last valid pen. Pen 0 has no
  // colour of its own, so the ordinary tool top colour is used.
  for (const Case& k : {Case{3, c.pen[2]}, Case{7, c.pen[6]}, Case{0, c.tool_top}}) {
    SCOPED_TRACE(k.pen);
    reset_platform_state();
    ini_settings.tool_top_color_mode = 1;
    current_tool.pen = k.pen;
    const ShownDialog& shown = run_command(32779, "colours", {click(kColoursPenColourTop), click(kIdOk)});
    EXPECT_EQ(control_at(shown.steps[0], kColoursToolTopButton).enabled, 1);
    EXPECT_EQ(control_at(shown.steps[1], kColoursToolTopButton).enabled, 0);
    EXPECT_EQ(control_at(shown.steps[1], kColoursPenColourTop).checked, 1);
    // The dialog opens in mode 1 with the tool top button enabled. The click checks the box, greys
    // that button and stages 0, so 0 is the mode in which the pen's colour is used.
    EXPECT_EQ(ini_settings.tool_top_color_mode, 0);
    // Checks the drawing pen itself and not just the setting: after OK it must already have the
    // new colour.
    EXPECT_EQ(gdi_resources.tool_top_pen.color, surface_color(k.expected));
  }
}

// ---------------------------------------------------------------------------
// NC optimisation

namespace optimise {

// The controls whose enabled state the two output modes govern.
std::vector<int> governed() {
  std::vector<int> ids = {kOptimiseCutDataName, kOptimiseCutDataAuto, kOptimiseOptNcNo, kOptimiseEscapeHeight,
                          kOptimiseEscapeLabel, kOptimiseCutDataNo,   kOptimiseOptNcName, kOptimiseOptNcAuto};
  for (int id : kOptimiseCutRadios) ids.push_back(id);
  for (int id : kOptimiseAircutRadios) ids.push_back(id);
  return ids;
}

// The rule told independently: no cut data locks the optimised NC on; no
// optimised NC locks the cut data on and greys the optimising controls.
bool enabled_by_rule(int id, int cut_data, int opt_nc) {
  // With cut data 3 and optimised NC 0, for example, the choice of no optimised NC stays open but
  // the choice of no cut data is greyed. The user can thus switch on either output, but cannot
  // switch off the last one.
  if (id == kOptimiseCutDataName || id == kOptimiseCutDataAuto || id == kOptimiseOptNcNo) return cut_data != 0;
  return opt_nc != 0;
}

}  // namespace optimise

TEST_F(SettingsDialogs, optimisation_enables_by_the_output_modes_so_both_cannot_be_off) {
  struct Step {
    DialogAction action;
    int cut_data, opt_nc;       // staged after it
    const char* cutdata_name;   // the two names shown after it
    const char* optnc_name;
  };
  // The second dot is deliberate: the automatic names below are PART.BIN and PART.ONC, so the file
  // name is cut at its first dot and not at its last.
  nc_reader.path = "/tmp/nc/PART.A.NC";
  ini_settings.cut_data = 0;
  ini_settings.opt_nc = 2;
  ini_settings.cut_data_name_mode = 0;
  ini_settings.opt_nc_name_mode = 0;
  // With name mode 0 the names are fixed ones in the NC file's folder; the two Auto clicks switch
  // to names taken from the NC file. The cut data extension follows the staged format: 3 gives
  // .BIN and 1 gives .TXT, and .TXT stays when cut data is switched off at the end.
  const std::vector<Step> steps = {
      {click(1073), 3, 2, "/tmp/nc/CUTDATA.BIN", "/tmp/nc/OPTNC.NC"},
      {click(kOptimiseOptNcNo), 3, 0, "/tmp/nc/CUTDATA.BIN", "/tmp/nc/OPTNC.NC"},
      {click(kOptimiseCutDataAuto), 3, 0, "/tmp/nc/PART.BIN", "/tmp/nc/OPTNC.NC"},
      {click(1068), 1, 0, "/tmp/nc/PART.TXT", "/tmp/nc/OPTNC.NC"},
      {click(1071), 1, 1, "/tmp/nc/PART.TXT", "/tmp/nc/OPTNC.NC"},
      {click(kOptimiseOptNcAuto), 1, 1, "/tmp/nc/PART.TXT", "/tmp/nc/PART.ONC"},
      {click(kOptimiseCutDataNo), 0, 1, "/tmp/nc/PART.TXT", "/tmp/nc/PART.ONC"},
  };
  std::vector<DialogAction> actions;
  for (const Step& s : steps) actions.push_back(s.action);
  actions.push_back(click(kIdOk));
  headless_ui().scripted_dialogs.push_back({"optimise", kIdOk, {}, actions});
  EXPECT_EQ(nc_optimise_proc(), kIdOk);
  expect_no_unexpected_ui();
  const ShownDialog& shown = headless_ui().dialogs.at(0);
  // One record for the opening, one after each of the seven steps and one after the closing OK
  // make nine.
  ASSERT_EQ(shown.steps.size(), steps.size() + 2);
  // At the opening: no cut data.
  EXPECT_EQ(control_at(shown.steps[0], kOptimiseCutDataName).text, "/tmp/nc/CUTDATA.TXT");
  for (int id : optimise::governed()) EXPECT_EQ(control_at(shown.steps[0], id).enabled, optimise::enabled_by_rule(id, 0, 2)) << id;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    SCOPED_TRACE(i);
    const Step& s = steps[i];
    const std::vector<DialogControl>& after = shown.steps[i + 1];
    for (int id : optimise::governed())
      EXPECT_EQ(control_at(after, id).enabled, optimise::enabled_by_rule(id, s.cut_data, s.opt_nc)) << id;
    // A radio's place in its id array is the value it stands for, so exactly the one at the staged
    // value may be checked.
    for (int v = 0; v < 5; ++v) EXPECT_EQ(control_at(after, kOptimiseCutDataRadios[v]).checked, v == s.cut_data ? 1 : 0);
    for (int v = 0; v < 3; ++v) EXPECT_EQ(control_at(after, kOptimiseOptNcRadios[v]).checked, v == s.opt_nc ? 1 : 0);
    EXPECT_EQ(control_at(after, kOptimiseCutDataName).text, s.cutdata_name);
    EXPECT_EQ(control_at(after, kOptimiseOptNcName).text, s.optnc_name);
    // The radio checks above tie these two numbers to what the dialog holds, so this confirms that
    // the script's route does not pass through both outputs being off.
    EXPECT_FALSE(s.cut_data == 0 && s.opt_nc == 0);
  }
  EXPECT_EQ(ini_settings.cut_data, 0);
  EXPECT_EQ(ini_settings.opt_nc, 1);
  EXPECT_EQ(ini_settings.cut_data_name_mode, 1);
  EXPECT_EQ(ini_settings.opt_nc_name_mode, 1);
}

TEST_F(SettingsDialogs, optimisation_ok_stores_cancel_keeps_and_the_escape_height_stays_exact) {
  struct Case {
    const char* name;
    std::vector<DialogAction> actions;
    int result;
    int32_t cut, aircut;
    float escape;
  };
  // The unchanged case shows the default 1 for both cut settings and an escape height that keeps
  // its digits. A text that is no number does not hold the dialog open: OK stores it as 0.
  const std::vector<Case> cases = {
      {"unchanged", {click(kIdOk)}, kIdOk, 1, 1, 3.14159f},
      {"radios and height", {click(1062), click(1056), type(kOptimiseEscapeHeight, "12.5"), click(kIdOk)}, kIdOk, 2, 3, 12.5f},
      {"cancel", {click(1060), type(kOptimiseEscapeHeight, "1"), click(kIdCancel)}, kIdCancel, 1, 1, 3.14159f},
      {"bad height", {type(kOptimiseEscapeHeight, "x"), click(kIdOk)}, kIdOk, 1, 1, 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reset_platform_state();
    ini_settings = IniSettings{};
    ini_settings.escape_height = 3.14159f;
    headless_ui().scripted_dialogs.push_back({"optimise", kIdOk, {}, c.actions});
    EXPECT_EQ(nc_optimise_proc(), c.result);
    expect_no_unexpected_ui();
    EXPECT_EQ(ini_settings.opt_cut, c.cut);
    EXPECT_EQ(ini_settings.opt_aircut, c.aircut);
    EXPECT_EQ(ini_settings.escape_height, c.escape);
  }
}

// ---------------------------------------------------------------------------
// Tool offsets

namespace offsets {

// The value counts pages from 0, so page(49) is the fiftieth tab.
DialogAction page(int value) { return {kActionSelectPage, kOffsetsTabBar, "", value}; }

// The controller table at `path` read into the live offsets; what the
// reader tells the program's other parts is of no concern here.
void read_again(const std::string& path) {
  // The hooks stay empty until ToolOffsetsDialog::TearDown calls reset_core_hooks, so a test that
  // reads a table needs that fixture.
  ControllerTableHooks& h = controller_table_hooks;
  h.free_nc_buffers = [] {};
  h.clear_interpreter_flags = [] {};
  h.set_plane_axes = [] {};
  h.set_stop_mode = [](int32_t) {};
  table_file_state.controller_table.path = path;
  EXPECT_EQ(read_controller_table(), kControllerTableDone);
}

// A controller table on disk, read into the live offsets.
struct OnDisk {
  TempDir dir;
  std::string path;
  explicit OnDisk(int32_t type) {
    // A D line gives a radius offset and then its wear, so D01 has radius 1.123456 and wear
    // 0.000042; an H line gives a length offset. The long decimals would be lost if an untouched
    // entry were written from its displayed text.
    path = dir.write("test.ctl",
                     "MEMORY D01= 1.123456,0.000042\n"
                     "MEMORY D05= -2.5,0.25\n"
                     "MEMORY H03= 120.00042,0.01\n"
                     "MEMORY H999= 7.77777\n");
    read_again(path);
    // Set after the read, so that the type the test asks for holds whatever the reading left
    // there.
    offset_memory.type = type;
  }
  // Reads the file anew at each call, so a comparison sees what is on disk at that moment.
  std::string bytes() const { return read_file(path); }
};

}  // namespace offsets

// Extends the fixture by the core state, the reader's hooks and the write-back switch, which
// outlasts a dialog and so would carry over to the next test. The base part is set up first and
// torn down last.
class ToolOffsetsDialog : public SettingsDialogs {
 protected:
  void SetUp() override {
    SettingsDialogs::SetUp();
    reset_core_state();
    reset_offsets_write_back();
  }
  void TearDown() override {
    reset_offsets_write_back();
    reset_core_state();
    reset_core_hooks();
    SettingsDialogs::TearDown();
  }
};

TEST_F(ToolOffsetsDialog, h_mode_of_memory_a_edits_values_only_and_its_last_page_ends_at_999) {
  offsets::OnDisk table(kOffsetMemoryA);
  const ShownDialog& shown = run_command(32842, "length offsets", {offsets::page(49), click(kIdCancel)});
  const std::vector<DialogControl>& first = shown.steps[0];
  // A page holds twenty numbers and its tab shows the first, 20 * page + 1: tab 4 is 81, tab 5 is
  // 101 and tab 49 is 981. Fifty pages are needed to reach 999.
  EXPECT_EQ(control_at(first, kOffsetsTabBar).pages.size(), 50u);
  EXPECT_EQ(control_at(first, kOffsetsTabBar).pages[0], "01");
  EXPECT_EQ(control_at(first, kOffsetsTabBar).pages[4], "81");
  EXPECT_EQ(control_at(first, kOffsetsTabBar).pages[5], "101");
  EXPECT_EQ(control_at(first, kOffsetsTabBar).pages[49], "981");
  EXPECT_EQ(control_at(first, kToolOffsetLabel + 3).text, "H03");
  EXPECT_EQ(control_at(first, kToolOffsetValue + 3).text, "  120.000");
  const std::vector<DialogControl>& last = shown.steps[1];
  for (int r = 1; r <= 19; ++r) {
    EXPECT_EQ(control_at(last, kToolOffsetLabel + r).text, "H" + std::to_string(980 + r));
    EXPECT_EQ(control_at(last, kToolOffsetValue + r).enabled, 1);
    // With memory type A the length dialog offers no wear to edit, so these fields are greyed
    // while the values beside them stay open.
    EXPECT_EQ(control_at(last, kToolOffsetWear + r).enabled, 0);
  }
  EXPECT_EQ(control_at(last, kToolOffsetValue + 19).text, "    7.778");
  // Row 20 of the last page would be number 1000, which does not exist, so its label and both
  // edits are empty and disabled.
  for (int id : {kToolOffsetLabel + 20, kToolOffsetValue + 20, kToolOffsetWear + 20}) {
    EXPECT_EQ(control_at(last, id).text, "") << id;
    EXPECT_EQ(control_at(last, id).enabled, 0) << id;
  }
}

TEST_F(ToolOffsetsDialog, changes_on_several_pages_written_back_read_again_equal_the_live_offsets) {
  offsets::OnDisk table(kOffsetMemoryC);
  const std::string before = table.bytes();
  // Row r of page p is offset 20 * p + r, so row 5 of page 10 is 205 and row 19 of page 49 is 999.
  // The first value is typed before two page changes and has to survive them until OK.
  run_command(32841, "radius offsets",
              {type(kToolOffsetValue + 3, "4.5"), offsets::page(10), type(kToolOffsetWear + 5, "-0.75"),
               offsets::page(49), type(kToolOffsetValue + 19, "9.25"), click(kIdOk)});
  EXPECT_EQ(offset_memory.radius[3], 4.5f);
  EXPECT_EQ(offset_memory.radius_wear[205], -0.75f);
  EXPECT_EQ(offset_memory.radius[999], 9.25f);
  // Untouched entries keep every digit.
  EXPECT_EQ(offset_memory.radius[1], 1.123456f);
  EXPECT_EQ(offset_memory.radius_wear[1], 0.000042f);
  EXPECT_NE(table.bytes(), before);
  const OffsetMemory live = offset_memory;
  // Empties the live offsets before the table is read again, so that the values compared below can
  // have come only from the file.
  reset_core_state();
  offsets::read_again(table.path);
  EXPECT_EQ(offset_memory.radius, live.radius);
  EXPECT_EQ(offset_memory.radius_wear, live.radius_wear);
  EXPECT_EQ(offset_memory.length, live.length);
}

TEST_F(ToolOffsetsDialog, with_the_switch_off_or_nothing_changed_the_table_keeps_its_bytes) {
  struct Case {
    const char* name;
    int command;
    const char* dialog;
    std::vector<DialogAction> actions;
  };
  const std::vector<Case> cases = {
      {"paged through and OK", 32841, "radius offsets",
       {offsets::page(3), offsets::page(0), offsets::page(49), click(kIdOk)}},
      {"H paged and OK", 32842, "length offsets", {offsets::page(49), offsets::page(0), click(kIdOk)}},
      {"switch off", 32841, "radius offsets", {type(kToolOffsetValue + 1, "3"), click(kOffsetsWriteBack), click(kIdOk)}},
  };
  // The order of the cases matters: the last one turns the write-back switch off and nothing in
  // the loop turns it on again, so a case placed after it would run with the switch off and take
  // the wrong branch below.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reset_platform_state();
    reset_core_state();
    offsets::OnDisk table(kOffsetMemoryC);
    const std::string before = table.bytes();
    const OffsetMemory live = offset_memory;
    run_command(c.command, c.dialog, c.actions);
    EXPECT_EQ(table.bytes(), before);
    // With the switch still on, nothing was changed and the live offsets must be identical. With
    // it off, the typed 3 reaches the live offsets while the file keeps its bytes.
    if (offsets_write_back()) {
      EXPECT_EQ(offset_memory.radius, live.radius);
      EXPECT_EQ(offset_memory.length, live.length);
      EXPECT_EQ(offset_memory.radius_wear, live.radius_wear);
      EXPECT_EQ(offset_memory.length_wear, live.length_wear);
    } else {
      EXPECT_EQ(offset_memory.radius[1], 3.0f);
    }
  }
  // The switch stays as the user left it for the next opening.
  EXPECT_EQ(offsets_write_back(), 0);
}

TEST_F(ToolOffsetsDialog, a_write_back_that_fails_is_told_and_the_live_offsets_keep_the_dialogs_values) {
  offsets::OnDisk table(kOffsetMemoryC);
  // The path is changed only after the table has been read: the live offsets are in place, but the
  // write goes to a folder that does not exist and has to fail.
  table_file_state.controller_table.path = table.path + ".missing/none.ctl";
  // Answers the message box about the failed write, which would otherwise count as unexpected.
  headless_ui().scripted_answers.push_back(kIdOk);
  run_command(32841, "radius offsets", {type(kToolOffsetValue + 2, "6"), click(kIdOk)});
  EXPECT_EQ(offset_memory.radius[2], 6.0f);
  ASSERT_EQ(headless_ui().shown.size(), 1u);
  EXPECT_NE(headless_ui().shown[0].text.find("コントローラー定義ファイル"), std::string::npos) << headless_ui().shown[0].text;
}

// ---------------------------------------------------------------------------
// Work coordinates

namespace work {

constexpr const char* kTable =
    "MEMORY G54= (-10.12345,-20.5,-30.00042)\n"
    "MEMORY WK8= (4.44444,5,6)\n";

// Rows count from 1 and axes from 0, with three edits to a row: edit(2, 0) is the base id + 3 and
// edit(10, 2) is the base id + 29.
int edit(int row, int axis) { return kWorkCoordinateEdit + 3 * (row - 1) + axis; }

}  // namespace work

TEST_F(ToolOffsetsDialog, work_coordinates_evaluate_edits_on_leaving_and_on_ok_and_label_rows_by_dialect) {
  TempDir dir;
  offsets::read_again(dir.write("work.ctl", work::kTable));
  // Two ways of evaluating are tried. "25*2" is worked out when the focus leaves its edit, which
  // is steps[2], while "10+5" is typed without such an action and is worked out by OK. The click
  // on the write-back switch turns it off, so this run changes only the live coordinates.
  const ShownDialog& shown = run_command(
      32884, "work coordinates",
      {type(work::edit(2, 0), "25*2"), {kActionLeaveFocus, 0, "", 0}, offsets::page(0), type(work::edit(10, 2), "10+5"),
       click(kOffsetsWriteBack), click(kIdOk)});
  // In this dialect rows 1 to 6 carry G54 to G59 and the numbering starts afresh with P1 at row 7.
  EXPECT_EQ(control_at(shown.steps[0], kWorkCoordinateLabel + 1).text, "1(G54)");
  EXPECT_EQ(control_at(shown.steps[0], kWorkCoordinateLabel + 6).text, "6(G59)");
  EXPECT_EQ(control_at(shown.steps[0], kWorkCoordinateLabel + 7).text, "7(P1)");
  EXPECT_EQ(control_at(shown.steps[0], kWorkAxisX).text, "X ");
  EXPECT_EQ(control_at(shown.steps[0], work::edit(1, 0)).text, "   -10.123");
  EXPECT_EQ(control_at(shown.steps[2], work::edit(2, 0)).text, "    50.000");
  EXPECT_EQ(offset_memory.work[2].x, 50.0);
  EXPECT_EQ(offset_memory.work[10].z, 15.0);
  EXPECT_EQ(offset_memory.work[1].x, -10.12345);
  EXPECT_EQ(offset_memory.work[8].x, 4.44444);

  // Another dialect numbers the rows plainly; page 1 starts at 11.
  reset_platform_state();
  controller_settings.dialect.generic = 0;
  const ShownDialog& plain = run_command(32884, "work coordinates", {offsets::page(1), click(kIdCancel)});
  EXPECT_EQ(control_at(plain.steps[0], kWorkCoordinateLabel + 1).text, "1");
  EXPECT_EQ(control_at(plain.steps[1], kWorkCoordinateLabel + 1).text, "11");
  EXPECT_EQ(control_at(plain.steps[0], kOffsetsTabBar).pages.size(), 20u);
  // Ten rows to a page make the first row 10 * page + 1, so the twentieth tab is 191 and its last
  // row is 200.
  EXPECT_EQ(control_at(plain.steps[0], kOffsetsTabBar).pages[19], "191");
}

TEST_F(ToolOffsetsDialog, work_coordinates_written_back_read_again_and_left_exact_when_unchanged) {
  TempDir dir;
  const std::string path = dir.write("work.ctl", work::kTable);
  offsets::read_again(path);
  const std::string before = read_file(path);
  const OffsetMemory live = offset_memory;
  // Visiting pages without typing must not count as a change, so the file keeps its bytes and the
  // coordinates keep the decimals that the edits do not show.
  run_command(32884, "work coordinates", {offsets::page(5), offsets::page(0), offsets::page(19), click(kIdOk)});
  EXPECT_EQ(read_file(path), before);
  EXPECT_EQ(offset_memory.work, live.work);

  reset_platform_state();
  run_command(32884, "work coordinates",
              {offsets::page(3), type(work::edit(4, 1), "-7.5"), offsets::page(19), type(work::edit(10, 0), "1/0"),
               click(kIdOk)});
  // Row 4 of page 3 is coordinate 34, and row 10 of page 19 is the last one, 200.
  EXPECT_EQ(offset_memory.work[34].y, -7.5);
  EXPECT_EQ(offset_memory.work[200].x, 1.0);  // a division by zero keeps its first number
  EXPECT_NE(read_file(path), before);
  const OffsetMemory written = offset_memory;
  // Clears the live coordinates, so that only what was written to the file can satisfy the
  // comparison.
  reset_core_state();
  offsets::read_again(path);
  EXPECT_EQ(offset_memory.work, written.work);
}

}  // namespace
