// The parameter dialogs of the work edits, worked by scripts on the
// headless backend: OK stores, Cancel stores nothing, the choices that
// take effect at once, the XYZ cut's snapping and steps, the thinning
// estimates and refusal, and the model kinds that change the swing and
// reverse dialogs.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "core/state.h"
#include "platform/text.h"
#include "cutting/state.h"
#include "platform/ui.h"
#include "support/test_support.h"
#include "ui/run_fixture.h"
#include "ui/state.h"
#include "ui/dialogs/work_dialogs.h"
#include "work/dmf_file.h"
#include "work/state.h"
#include "work/work_transform.h"

namespace {

using namespace run_fixture;

// The fourth member of a DialogAction is a count: zero for typing and clicking, the signed step
// for a scroll, the number of ticks for a timer.
DialogAction type(int id, const std::string& text) { return {kActionType, id, text, 0}; }
DialogAction click(int id) { return {kActionClick, id, "", 0}; }
DialogAction scroll(int id, int step) { return {kActionScroll, id, "", step}; }
DialogAction tick(int id, int times) { return {kActionTick, id, "", times}; }

// Builds the dialog that a case of the Cancel test names, without running it. Reverse and swing
// depend on the model kind, so they get the same DMF kind as that test's run functions. Any name
// not compared here falls through to the swing dialog, so a new dialog needs its own line.
Dialog make_by_name(const std::string& name) {
  if (name == kRotateMirrorName) return make_rotate_mirror_dialog();
  if (name == kMoveName) return make_move_dialog();
  if (name == kReverseName) return make_reverse_dialog(kModelKindDmf);
  if (name == kOffsetName) return make_offset_dialog();
  if (name == kThinningName) return make_thinning_dialog();
  return make_swing_dialog(kModelKindDmf);
}

// Gives the tests a known work and the means to script one dialog run and read back its recorded
// states. Settings are not reset between the runs inside one test, so a loop that needs a starting
// value sets it again.
class WorkEditDialogs : public RunLoop {
 protected:
  void SetUp() override {
    RunLoop::SetUp();
    // A work from 0 to 100 in X and Y at pitch 1, top 0, bottom -20.
    define_work(Work{0, 0, 100, 100, 1.0});
    // The extent is set by hand to agree with the work just defined. A test that defines another
    // work must set it again, as the thinning writer test does.
    work_extent.max_x = 100;
    work_extent.max_y = 100;
    work_extent.origin_z = -20;
    work_grid.bottom_z = -20;
  }
  void TearDown() override {
    // Several tests end with the English messages on, so the language is put back before the base
    // class tears down.
    reset_english_messages();
    RunLoop::TearDown();
  }
  // Queues the actions for the next dialog of that name. The kIdOk here does not decide the
  // outcome: a script ending in a click on Cancel still makes the procedure return 0. The script
  // must therefore end with the click that closes the dialog.
  void script(const char* name, std::vector<DialogAction> actions) {
    headless_ui().scripted_dialogs.push_back({name, kIdOk, {}, std::move(actions)});
  }
  // Finds a control in one recorded state, or gives nullptr when the dialog has no such control.
  // The swing test relies on the nullptr to see that a radio is absent; elsewhere the result is
  // dereferenced at once, so the id must exist.
  static const DialogControl* in(const std::vector<DialogControl>& controls, int id) {
    for (const DialogControl& c : controls)
      if (c.id == id) return &c;
    return nullptr;
  }
  // State 0 is the dialog as it opened and state k is the dialog after the k-th action. With the
  // script click, tick, type, the effect of the tick is read at step(2). Both lookups take the
  // first dialog recorded since fresh().
  static const std::vector<DialogControl>& step(std::size_t k) { return headless_ui().dialogs.at(0).steps.at(k); }
  static const std::vector<DialogControl>& last() { return headless_ui().dialogs.at(0).steps.back(); }
  // Without this, index 0 would still be the dialog of an earlier run and old messages would be
  // counted again. It leaves the queued scripts and the settings alone.
  void fresh() {
    headless_ui().dialogs.clear();
    headless_ui().shown.clear();
  }
};

// ---------------------------------------------------------------------------
// XYZ cut

TEST_F(WorkEditDialogs, xyz_cut_x_maximum_snaps_to_the_grid_within_the_work) {
  // The typed text, the limit stored and the text shown after snapping, nine characters wide with
  // three decimals. 57.3 goes to the nearest grid line, 57, and the half in 43.5 goes up to 44.
  // 0.5 ends at 1 because the maximum stays one pitch above the minimum of 0, and the huge values
  // must land on the same bounds as slight overshoots.
  struct Case {
    const char* typed;
    double limit;
    const char* shown;
  };
  for (const Case& c : {Case{"57.3", 57.0, "   57.000"}, Case{"120", 100.0, "  100.000"}, Case{"0.5", 1.0, "    1.000"},
                        Case{"1e300", 100.0, "  100.000"}, Case{"-1e300", 1.0, "    1.000"}, Case{"43.5", 44.0, "   44.000"}}) {
    SCOPED_TRACE(c.typed);
    fresh();
    // The check is clicked first because the X maximum's edit opens disabled.
    script(kXyzCutName, {click(1255), type(1016, c.typed), click(kIdOk)});
    EXPECT_EQ(xyz_cut_proc(), 1);
    expect_no_unexpected_ui();
    // The limits are ordered X minimum, Y minimum, X maximum, Y maximum, so slot 2 is the X
    // maximum.
    EXPECT_EQ(work_operation_settings.xy_limits[2], c.limit);
    EXPECT_EQ(in(last(), 1016)->text, c.shown);
  }
}

TEST_F(WorkEditDialogs, xyz_cut_opening_writes_the_work_extent_and_cancel_leaves_it) {
  // Stale limits that differ from the expected result in all four slots, so a slot the opening
  // failed to write would show.
  work_operation_settings.xy_limits = {5, 5, 6, 6};
  work_operation_settings.cut_part_to_bottom = true;
  // Typing into 1014 after 1016 takes the focus from the X maximum, which is what snaps it before
  // Cancel is clicked.
  script(kXyzCutName, {click(1181), click(1255), type(1016, "50"), type(1014, "-3.5"), click(kIdCancel)});
  EXPECT_EQ(xyz_cut_proc(), 0);
  expect_no_unexpected_ui();
  const WorkOperationSettings& s = work_operation_settings;
  // The opening's values, and what took effect at once: the option, the Z
  // cut typed, the X maximum snapped when the typing left its edit.
  EXPECT_EQ(s.xy_limits, (std::array<double, 4>{0, 0, 50, 100}));
  EXPECT_EQ(s.cut_part_to_bottom, true);
  EXPECT_EQ(s.z_cut_value, -3.5f);
  EXPECT_EQ(s.z_minimum, -20.0f);
  EXPECT_EQ(in(step(0), 1016)->enabled, 0);
  EXPECT_EQ(in(step(0), 1253)->enabled, 0);
  EXPECT_EQ(in(step(2), 1016)->enabled, 1);
}

TEST_F(WorkEditDialogs, xyz_cut_steps_stop_at_the_work_and_say_so) {
  // A step of -1 raises the limit and +1 lowers it, as on a scroll bar whose upper arrow is
  // negative. From 100, one step down gives 99 at pitch 1, while a step up would give 101, outside
  // the work, so the limit stays at 100 and a message appears.
  struct Case {
    const char* name;
    int check, scroll, step;
    std::size_t slot;
    double after;
    bool refused;
  };
  const Case cases[] = {
      {"maximum up at the work's maximum", 1255, 1253, -1, 2, 100.0, true},
      {"maximum down", 1255, 1253, 1, 2, 99.0, false},
      {"minimum down at the origin", 1257, 1251, 1, 0, 0.0, true},
      {"minimum up", 1257, 1251, -1, 0, 1.0, false},
  };
  // The cases do not build on one another: opening the dialog writes the work's extent into the
  // limits, so the 99 left by one case is 100 again for the next.
  for (int english : {0, 1})
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << c.name << english);
      english_messages = english;
      fresh();
      script(kXyzCutName, {click(c.check), scroll(c.scroll, c.step), click(kIdOk)});
      EXPECT_EQ(xyz_cut_proc(), 1);
      expect_no_unexpected_ui();
      EXPECT_EQ(work_operation_settings.xy_limits[c.slot], c.after);
      if (c.refused) {
        // An assertion rather than an expectation, since the next line reads the first message and
        // must not do so on an empty list.
        ASSERT_EQ(headless_ui().shown.size(), 1u);
        EXPECT_EQ(headless_ui().shown[0].text, english ? "It cannot enlarge." : "大きくすることは出来ません");
      } else {
        EXPECT_TRUE(headless_ui().shown.empty());
      }
    }
}

// Whatever is typed, each snapped limit lies on the grid, within the work,
// and each maximum at least one pitch above its minimum.
TEST_F(WorkEditDialogs, xyz_cut_snapping_keeps_every_limit_on_the_grid_inside_the_work) {
  // The fixed seed makes a failing round repeat on the next run.
  std::mt19937 random(39);
  // Reaches 30 beyond the work on both sides, so clamping is exercised as well as rounding.
  std::uniform_real_distribution<double> near(-30.0, 130.0);
  std::uniform_int_distribution<int> wild(0, 9);
  for (int round = 0; round < 200; ++round) {
    fresh();
    std::vector<DialogAction> actions;
    for (const XyzLimitIds& l : kXyzLimits) {
      const int w = wild(random);
      // Two draws in ten give an extreme value instead of an ordinary one. Written with %.6f,
      // 1e308 becomes a text of 316 characters, so the edit's parsing is tried with long input
      // too.
      const double v = w == 0 ? 1e308 : w == 1 ? -1e308 : near(random);
      actions.push_back(click(l.check));
      actions.push_back(type(l.edit, format_c("%.6f", v)));
    }
    actions.push_back(click(kIdOk));
    script(kXyzCutName, actions);
    ASSERT_EQ(xyz_cut_proc(), 1);
    const auto& lim = work_operation_settings.xy_limits;
    for (double v : lim) {
      EXPECT_GE(v, 0.0);
      EXPECT_LE(v, 100.0);
      // With the origin at 0 and a pitch of 1 the grid lines are the whole numbers, so rounding
      // must leave a limit unchanged. Another work would need another test here.
      EXPECT_EQ(v, std::round(v)) << "off the grid";
    }
    // Slots 0 and 2 are the X pair, 1 and 3 the Y pair. Together with the upper bound of 100 this
    // holds a minimum to 99 at most, even when 130 is typed.
    EXPECT_GE(lim[2], lim[0] + 1.0);
    EXPECT_GE(lim[3], lim[1] + 1.0);
  }
}

// ---------------------------------------------------------------------------
// Thinning

TEST_F(WorkEditDialogs, thinning_columns_by_the_edge_rule) {
  // Thinning 12 columns by 5 keeps indices 0, 5 and 10; edge 1 adds the last column, 11, making 4.
  // With 11 columns the last index is 10, already kept, so both edge rules give 3. Three columns
  // by 5 would keep index 0 alone, but the result is held at 2. A count of 1, 0 or below thins
  // nothing.
  struct Case {
    int32_t columns, n, edge;
    int64_t kept;
  };
  for (const Case& c : {Case{11, 5, 0, 3}, Case{12, 5, 1, 4}, Case{11, 5, 1, 3}, Case{12, 5, 0, 3}, Case{3, 5, 0, 2},
                        Case{10, 1, 0, 10}, Case{10, 0, 0, 10}, Case{10, -7, 1, 10}}) {
    SCOPED_TRACE(testing::Message() << c.columns << " by " << c.n << " edge " << c.edge);
    EXPECT_EQ(estimate_thinning(c.columns, 2, c.n, c.edge, 0, 10, 3).nx, c.kept);
  }
}

TEST_F(WorkEditDialogs, thinning_estimates_are_64_bit_and_capped) {
  // 2^31 points at nine bytes each.
  const ThinningEstimate big = estimate_thinning(65536, 32768, 1, 0, 0, 10, 3);
  EXPECT_EQ(big.dmf_bytes, 168 + 9 * (int64_t{1} << 31));
  // A height of 1e300 gives a layer count no integer can hold; the size must still come out
  // positive, not wrapped.
  const ThinningEstimate tall = estimate_thinning(10, 10, 2, 0, 0, 1e300, 1);
  EXPECT_GT(tall.dme_bytes, 0);
  // 11 x 11 points by 5 leave 3 x 3, so nine points follow the fixed 168 bytes. The three levels
  // take 4, 5 and 9 bytes a point: 204, 213 and 249 bytes.
  const ThinningEstimate levels[3] = {estimate_thinning(11, 11, 5, 0, 0, 20, 1), estimate_thinning(11, 11, 5, 0, 0, 20, 2),
                                      estimate_thinning(11, 11, 5, 0, 0, 20, 3)};
  EXPECT_EQ(levels[0].dmf_bytes, 168 + 4 * 9);
  EXPECT_EQ(levels[1].dmf_bytes, 168 + 5 * 9);
  EXPECT_EQ(levels[2].dmf_bytes, 168 + 9 * 9);
  // L = ceil(20 / 5) + 1 = 5.
  EXPECT_EQ(levels[0].dme_bytes, 152 + 30 * (9 + 5 * (3 + 3)));
}

// The writer against the estimate: the thinned grid of a cut surface, line
// tags kept, written at each SAVE_LEVEL, is exactly as long as the
// dialog's DMF figure for the grid before thinning.
TEST_F(WorkEditDialogs, thinning_dmf_estimate_is_the_size_the_writer_writes) {
  struct Case {
    int32_t n, x_edge, y_edge;
  };
  for (int32_t level : {1, 2, 3})
    for (const Case& c : {Case{5, 0, 1}, Case{3, 1, 0}, Case{7, 1, 1}, Case{2, 0, 0}}) {
      SCOPED_TRACE(testing::Message() << "level " << level << " n " << c.n << " edges " << c.x_edge << c.y_edge);
      // Thinning shrinks the grid in place, so each case starts from a new one of 41 x 28 points.
      // By 5, X keeps 9 columns; Y keeps rows 0 to 25 and, with edge 1, row 27 as well, which
      // makes 7.
      define_work(Work{0, 0, 40, 27, 1.0});
      work_extent.max_x = 40;
      work_extent.max_y = 27;
      // The estimate is given no word of line tags, so the comparison holds for a grid that keeps
      // them.
      ASSERT_TRUE(work_grid.keep_line_tags);
      // Lowers every third height by 0 to 6, which makes the surface uneven.
      for (std::size_t i = 0; i < work_grid.heights.size(); i += 3) work_grid.heights[i] -= static_cast<float>(i % 7);
      work_grid.work_state = kWorkCut;
      // The writer and the thinning take their level, count and edges from these settings, while
      // the estimate gets the same values as arguments.
      ini_settings.save_level = level;
      ini_settings.thin_count = c.n;
      ini_settings.thin_x_edge = c.x_edge;
      ini_settings.thin_y_edge = c.y_edge;
      // Must come before the thinning, which changes nx and ny. The height of 20 is not checked
      // here.
      const ThinningEstimate e =
          estimate_thinning(work_grid.nx, work_grid.ny, c.n, c.x_edge, c.y_edge, 20.0, level);
      ASSERT_EQ(thin_work_grid(), 1);
      EXPECT_EQ(work_grid.nx, e.nx);
      EXPECT_EQ(work_grid.ny, e.ny);
      std::string image;
      ASSERT_EQ(write_dmf_image(image), kDmfWriteOk);
      EXPECT_EQ(static_cast<int64_t>(image.size()), e.dmf_bytes);
    }
}

TEST_F(WorkEditDialogs, thinning_timer_shows_the_estimate_and_ok_refuses_a_count_below_two) {
  ini_settings.thin_count = 5;
  ini_settings.thin_x_edge = 1;
  ini_settings.save_level = 3;
  // The first OK is refused and leaves the dialog open with the count set to 2, so the script can
  // step it up by one and click OK again.
  script(kThinningName, {click(kThinXCut), tick(kThinTimer, 1), type(kThinCount, "1"), click(kIdOk), scroll(kThinScroll, -1),
                         click(kIdOk)});
  EXPECT_EQ(thinning_proc(), 1);
  expect_no_unexpected_ui();
  // 101 x 101 points by 5, X cut, Y add: 21 x 21.
  const ThinningEstimate e = estimate_thinning(101, 101, 5, 0, 1, 20, 3);
  ASSERT_EQ(e.nx * e.ny, 441);
  // 168 + 9 x 441 = 4137 bytes, shown with a comma between the thousands. It is read after the
  // tick, which brings the figure up to date.
  EXPECT_EQ(in(step(2), kThinDmfSize)->text, "4,137");
  EXPECT_EQ(in(step(4), kThinCount)->text, "2");  // the refusal set it
  ASSERT_EQ(headless_ui().shown.size(), 1u);
  EXPECT_EQ(headless_ui().shown[0].text, "2以上の値を設定して下さい。");
  EXPECT_EQ(headless_ui().shown[0].caption, "間引き数エラー");
  EXPECT_EQ(ini_settings.thin_count, 3);  // 2, one step up
  EXPECT_EQ(ini_settings.thin_x_edge, 0);
  // No timer is left running once the dialog has ended.
  EXPECT_TRUE(headless_ui().dialogs.at(0).timers.back().empty());
}

TEST_F(WorkEditDialogs, thinning_count_saturates_instead_of_overflowing) {
  // 1e20 is far beyond 32 bits. It must become the largest int32_t; a wrapped value could be
  // negative or fall below the minimum of two.
  script(kThinningName, {type(kThinCount, "1e20"), click(kIdOk)});
  EXPECT_EQ(thinning_proc(), 1);
  EXPECT_EQ(ini_settings.thin_count, 2147483647);
}

// ---------------------------------------------------------------------------
// The model kinds

TEST_F(WorkEditDialogs, swing_for_a_dmf_model_has_no_z_radio_and_a_staged_z_is_x) {
  // Model kind 6 behaves like DMF, without the Z radio, and kind 5 like STL text, with it.
  struct Case {
    int kind;
    bool z_radio;
  };
  for (const Case& c : {Case{kModelKindDmf, false}, Case{kModelKindStlText, true}, Case{6, false}, Case{5, true}}) {
    SCOPED_TRACE(c.kind);
    fresh();
    // Set again for each kind, because OK in a DMF run stores X over it.
    axis_swing.axis = kSwingAxisZ;
    script(kSwingName, {type(kSwingAngle, "45"), click(kIdOk)});
    EXPECT_EQ(swing_proc(c.kind), 1);
    expect_no_unexpected_ui();
    EXPECT_EQ(in(step(0), kSwingZ) != nullptr, c.z_radio);
    EXPECT_EQ(axis_swing.axis, c.z_radio ? kSwingAxisZ : kSwingAxisX);
    // The centre edit of the staged axis is disabled.
    EXPECT_EQ(in(step(0), c.z_radio ? kSwingCentreZ : kSwingCentreX)->enabled, 0);
    EXPECT_EQ(axis_swing.angle, 45.0);
  }
}

TEST_F(WorkEditDialogs, reverse_for_stl_text_disables_the_keep_boxes) {
  for (int kind : {kModelKindStlText, kModelKindDmf}) {
    SCOPED_TRACE(kind);
    fresh();
    script(kReverseName, {click(kReverseY), click(kIdOk)});
    EXPECT_EQ(reverse_press_proc(kind), 1);
    // The boxes are compared as the dialog opened, before the click on Y. The flip direction is
    // stored for both kinds.
    for (int id : {kReverseKeepPaint, kReverseKeepPen, kReverseKeepCut})
      EXPECT_EQ(in(step(0), id)->enabled, kind == kModelKindStlText ? 0 : 1);
    EXPECT_EQ(work_operation_settings.flip_direction, kFlipY);
  }
}

// ---------------------------------------------------------------------------
// Offset and move

TEST_F(WorkEditDialogs, offset_without_undo_arrays_is_along_z_and_painted_only_acts_at_once) {
  offset_job.direction = kOffsetNormal;
  offset_job.painted_only = false;
  offset_job.also_outside = false;
  // The states read below follow this order: 1 after painted-only, 2 after also-outside, 3 after
  // the Z radio.
  script(kOffsetName, {click(kOffsetPaintedOnly), click(kOffsetAlsoOutside), click(kOffsetRadioZ), click(kIdCancel)});
  EXPECT_EQ(offset_work_proc(), 0);
  expect_no_unexpected_ui();
  // The normal direction needs the undo heights, so this part means something only while they
  // exist.
  ASSERT_FALSE(work_grid.undo_heights.empty());
  EXPECT_EQ(in(step(0), kOffsetAlsoOutside)->enabled, 0);
  EXPECT_EQ(in(step(1), kOffsetAlsoOutside)->enabled, 1);
  EXPECT_EQ(in(step(3), kOffsetAlsoOutside)->enabled, 0);  // Z disables it, keeping its value
  EXPECT_TRUE(offset_job.painted_only);
  EXPECT_TRUE(offset_job.also_outside);
  EXPECT_EQ(offset_job.direction, kOffsetNormal);  // the direction was staged

  // Without undo heights the dialog must open on Z with the normal radio disabled, although the
  // stored direction is still normal. Painted-only and also-outside are still on from the first
  // run, so one click turns painted-only off.
  work_grid.undo_heights = {};
  fresh();
  script(kOffsetName, {type(kOffsetValue, "2.5"), click(kOffsetPaintedOnly), click(kIdOk)});
  EXPECT_EQ(offset_work_proc(), 1);
  EXPECT_EQ(in(step(0), kOffsetRadioNormal)->enabled, 0);
  EXPECT_EQ(in(step(0), kOffsetRadioZ)->checked, 1);
  EXPECT_EQ(offset_job.direction, kOffsetZ);
  EXPECT_EQ(offset_job.value, 2.5f);
  EXPECT_FALSE(offset_job.painted_only);
  EXPECT_FALSE(offset_job.also_outside);  // turning painted-only off clears it
}

TEST_F(WorkEditDialogs, move_mode_acts_at_once_and_ok_stores_the_chosen_values) {
  work_operation_settings.move_mode = kMoveByDistance;
  work_operation_settings.move_distance = Vec3{1, 2, 3};
  work_operation_settings.move_target = Vec3{9, 9, 9};
  // Clicking the position radio opens the target edits and closes the distance edits, so it has to
  // come before the typing.
  script(kMoveName, {click(kMovePosition), type(1050, "7"), click(kIdOk)});
  EXPECT_EQ(move_work_proc(), 1);
  expect_no_unexpected_ui();
  EXPECT_EQ(in(step(0), 1048)->text, "   0.000");  // the work's origin, not the last target
  EXPECT_EQ(in(step(0), 1049)->text, " -20.000");  // its bottom
  EXPECT_EQ(in(step(0), 1048)->enabled, 0);
  EXPECT_EQ(in(step(1), 1048)->enabled, 1);
  EXPECT_EQ(in(step(1), 1045)->enabled, 0);
  // The edit ids do not run in X, Y, Z order: 1048 is X, 1050 is Y and 1049 is Z. Y was typed; X
  // and Z are the values the dialog opened with.
  EXPECT_EQ(work_operation_settings.move_target, (Vec3{0, 7, -20}));
  // The distance is not the chosen mode, so OK leaves it as it was.
  EXPECT_EQ(work_operation_settings.move_distance, (Vec3{1, 2, 3}));

  fresh();
  // The first run left the mode at position, so the click on shift is a real change.
  script(kMoveName, {click(kMoveShift), click(kIdCancel)});
  EXPECT_EQ(move_work_proc(), 0);
  EXPECT_EQ(work_operation_settings.move_mode, kMoveByDistance);  // at once, Cancel or not
}

// ---------------------------------------------------------------------------
// Every dialog

TEST_F(WorkEditDialogs, cancel_stores_nothing_and_english_replaces_every_caption) {
  // The run functions take no arguments; where a procedure needs a model kind, a lambda without
  // captures supplies it and still converts to a function pointer. Thinning is the one dialog here
  // that is not topmost.
  struct Case {
    const char* name;
    int (*run)();
    const char* english;
    int topmost;
  };
  const Case cases[] = {
      {kRotateMirrorName, rotate_mirror_proc, "Rotation and Mirror", 1},
      {kMoveName, move_work_proc, "Move", 1},
      {kReverseName, [] { return reverse_press_proc(kModelKindDmf); }, "Reverse Setting", 1},
      {kOffsetName, offset_work_proc, "Offset", 1},
      {kThinningName, thinning_proc, "Thin", 0},
      {kSwingName, [] { return swing_proc(kModelKindDmf); }, "Rotary Method", 1},
  };
  for (int english : {0, 1})
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << c.name << english);
      english_messages = english;
      fresh();
      // Copies taken before the run, to be compared after Cancel.
      const WorkOperationSettings ops = work_operation_settings;
      const int32_t thin = ini_settings.thin_count;
      const float offset = ini_settings.offset_value;
      const Vec3 centre = axis_swing.centre;
      // Every edit typed into, every radio clicked, then Cancel.
      Dialog probe = make_by_name(c.name);
      Dialog opened = probe;
      open_dialog_model(opened);
      // No dialog loop runs for this copy, so a timer started by its opening has to be stopped
      // here.
      stop_dialog_timer(opened, kThinTimer);
      std::vector<DialogAction> actions;
      for (const DialogControl& k : opened.controls)
        if (k.kind == kControlEdit && k.enabled) actions.push_back(type(k.id, "12.5"));
      actions.push_back(click(kIdCancel));
      script(c.name, actions);
      EXPECT_EQ(c.run(), 0);
      expect_no_unexpected_ui();
      EXPECT_EQ(work_operation_settings.rotate_mirror_mode, ops.rotate_mirror_mode);
      EXPECT_EQ(work_operation_settings.move_distance, ops.move_distance);
      EXPECT_EQ(work_operation_settings.move_target, ops.move_target);
      EXPECT_EQ(work_operation_settings.flip_direction, ops.flip_direction);
      EXPECT_EQ(ini_settings.thin_count, thin);
      EXPECT_EQ(ini_settings.offset_value, offset);
      EXPECT_EQ(axis_swing.centre, centre);
      EXPECT_EQ(opened.topmost, c.topmost);
      if (english) EXPECT_EQ(opened.caption, c.english);
      else EXPECT_EQ(opened.caption, probe.caption);
    }
}

}  // namespace
