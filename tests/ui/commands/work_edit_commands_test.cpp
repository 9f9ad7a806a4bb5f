// The work edit commands through the dispatcher on the headless backend:
// the command line's form against the work operation called directly, the
// menu's form with scripted dialogs, the undo after each, the refused
// parameters and cancelled dialogs, and the sounds around the repaint.
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/services.h"
#include "core/state.h"
#include "cutting/state.h"
#include "platform/sound.h"
#include "platform/ui.h"
#include "ui/commands/menu_commands.h"
#include "ui/window/menus.h"
#include "ui/startup_hooks.h"
#include "ui/state.h"
#include "ui/dialogs/work_dialogs.h"
#include "ui/commands/work_edit_commands.h"
#include "view/state.h"
#include "view/work_drawing.h"
#include "work/state.h"
#include "work/work_offset.h"
#include "work/work_test_support.h"
#include "work/work_transform.h"
#include "work/work_undo.h"
#include "run/state.h"

namespace {

// The scripted dialogs: each call is recorded by its name, `on_dialog`
// fills the record as the user would, and `dialog_answer` is OK (1) or
// Cancel (0).
std::vector<std::string> dialogs_asked;
// A null function here means the dialog is confirmed without changing any setting; the record it
// fills is whatever global settings the lambda writes to.
std::function<void()> on_dialog;
int dialog_answer = 1;

// The name is recorded before the answer is looked at, so a cancelled dialog still counts as
// asked. The user's input is applied only on OK, which leaves the settings as they were on Cancel.
int script_dialogs(const TestDialogCall& call) {
  dialogs_asked.push_back(call.part);
  if (dialog_answer == 1 && on_dialog) on_dialog();
  return dialog_answer;
}

// What a command may change and an undo must bring back.
struct WorkSurface {
  // take_surface fills these by position, so a field added or moved here needs the same change in
  // its initializer list.
  int32_t nx, ny, work_state, mark_state;
  double pitch, origin_x, origin_y, origin_z, max_x, max_y, top_z;
  std::vector<float> heights;
  std::vector<uint8_t> attributes;
  // Doubles and floats are compared exactly, with no tolerance. The tests therefore demand that
  // two ways to the same work give identical numbers, not merely close ones.
  bool operator==(const WorkSurface&) const = default;
};
// The values come from two globals: work_grid holds the counts, states, pitch, XY origin and top,
// and work_extent the Z origin and far corner. Heights and attributes are taken as copies, so a
// surface kept in a test is not altered by later commands.
WorkSurface take_surface() {
  const WorkGrid& g = work_grid;
  return {g.nx,           g.ny,           g.work_state,          g.mark_state,
          g.pitch,        g.origin_x,     g.origin_y,            work_extent.origin_z,
          work_extent.max_x, work_extent.max_y, g.top_z, current_heights_copy(), current_attributes_copy()};
}

// The fixture puts the global state back to a known start for each test. The tests rebuild the
// work through make_work, often several times in one test.
class WorkEditCommands : public WorkTest {
 protected:
  // The base class runs first, then the state resets, then the hooks and the scripted dialog
  // answer. The recorder and script variables are globals that outlive a test, so they are cleared
  // here as well.
  void SetUp() override {
    WorkTest::SetUp();
    reset_view_state();
    reset_run_state();
    reset_ui_state();
    install_startup_hooks();
    install_window_hooks();
    dialogs_asked.clear();
    on_dialog = nullptr;
    dialog_answer = 1;
    set_work_dialog_answer_for_test(&script_dialogs);
    ini_settings.offset_thread_count = 0;
  }
  // The script is dropped first so that no lambda of the finished test remains, and the base class
  // goes last, mirroring SetUp.
  void TearDown() override {
    on_dialog = nullptr;
    reset_ui_state();
    reset_view_state();
    reset_run_state();
    WorkTest::TearDown();
  }
  // A block 6 x 5 mm at 0.5 mm; with `seed` every point cut to its own
  // height and attribute.
  void make_work(uint32_t seed) {
    // The corners span X 1 to 7, Y 2 to 7 and Z -10 to 0. With the top at Z 0, a height after an
    // offset reads directly as the offset: 0.5 after raising by 0.5.
    make_box_work(Vec3{1, 2, -10}, Vec3{7, 7, 0}, 0.5);
    // The operation and offset settings go back to their defaults on each build, so a case in a
    // loop does not inherit them from the one before. Tests must set their own values after this
    // call, not before it.
    work_operation_settings = WorkOperationSettings{};
    offset_job.direction = kOffsetNormal;
    offset_job.painted_only = offset_job.also_outside = false;
    // Seed 0 leaves the plain block. The tests call make_work twice with one seed and compare the
    // results exactly, so a seed has to give the same work each time.
    if (seed != 0) scribble_work(seed);
    // A fresh menu brings back the items' initial enabled states, which commands change and two
    // tests check.
    main_window.menu = build_main_menu();
  }
};

// One command from the command line against its operation called directly.
struct LineCase {
  const char* name;
  int id;
  int64_t param;
  // May be null. It runs after make_work, which would otherwise overwrite part of it, and it runs
  // on both sides of the comparison.
  std::function<void()> settings;  // what the settings hold for it
  // Sets the mode or direction that the command derives from its parameter, and takes its own undo
  // snapshot before it changes the work.
  std::function<void()> direct;    // the operation and its after-steps, called directly
};

std::vector<LineCase> line_cases() {
  // The returned lambda copies the mode, since the outer call has ended by the time it runs. A
  // failed ASSERT inside leaves only this lambda; the test that called it goes on to its
  // comparisons.
  auto rotate = [](int32_t mode) {
    return [mode] {
      work_operation_settings.rotate_mirror_mode = mode;
      save_undo_snapshot();
      ASSERT_EQ(rotate_mirror_work(), kWorkOperationDone);
      // A quarter turn is two operations: the rotation and then its finishing step. The 180 degree
      // turn and the mirrors are complete after the first.
      if (mode == kTurnPlus90 || mode == kTurnMinus90) {
        ASSERT_EQ(finish_quarter_turn(), kWorkOperationDone);
      }
    };
  };
  // The captures are by value, including the function pointer, so each table entry keeps its own
  // direction, flags and operation.
  auto offset = [](int32_t direction, bool painted, bool outside, int (*op)()) {
    return [=] {
      offset_job.direction = direction;
      offset_job.painted_only = painted;
      offset_job.also_outside = outside;
      save_undo_snapshot();
      // Any result from kOffsetDone upwards counts as success here, unlike the work operations,
      // which must return exactly kWorkOperationDone.
      ASSERT_GE(op(), kOffsetDone);
    };
  };
  // Wraps the one operation that takes the distance as an argument. Having no captures, the lambda
  // converts to the plain function pointer that the helper above expects.
  auto whole_offset = [] { return offset_whole_work(ini_settings.offset_value); };
  // Distance and target are both filled, with different values, so a command that picked the wrong
  // move mode would end at another place and fail the comparison.
  auto by_distance = [] {
    work_operation_settings.move_distance = Vec3{1.5, -2, 0.25};
    work_operation_settings.move_target = Vec3{-3, 4, 9};
  };
  auto value = [] { ini_settings.offset_value = 0.7f; };
  // These limits lie inside the block's X 1 to 7 and Y 2 to 7. The expected work comes from the
  // crop alone, so the cut height of -4 must have no effect in this case.
  auto crop_limits = [] { work_operation_settings.xy_limits = {2, 3, 5.5, 6}; work_operation_settings.z_cut_value = -4; };
  // These limits reach past the block on each side, so nothing is cropped and the same command
  // with the same parameter limits the heights instead. The choice depends on the limits, not on
  // the parameter.
  auto whole_limits = [] {
    work_operation_settings.xy_limits = {-10, -10, 100, 100};
    work_operation_settings.z_cut_value = -4;
    work_operation_settings.z_minimum = -8;
  };
  return {
      {"turn +90", 32826, 1, nullptr, rotate(1)},
      {"turn 180", 32826, 2, nullptr, rotate(2)},
      {"turn -90", 32826, 3, nullptr, rotate(3)},
      {"mirror X", 32826, 4, nullptr, rotate(4)},
      {"mirror Y", 32826, 5, nullptr, rotate(5)},
      {"move by", 32827, 1, by_distance,
       [] {
         work_operation_settings.move_mode = kMoveByDistance;
         save_undo_snapshot();
         ASSERT_EQ(move_work(), kWorkOperationDone);
       }},
      {"move to", 32827, 2, by_distance,
       [] {
         work_operation_settings.move_mode = kMoveToPoint;
         save_undo_snapshot();
         ASSERT_EQ(move_work(), kWorkOperationDone);
       }},
      {"offset normal", 32788, 1, value, offset(kOffsetNormal, false, false, whole_offset)},
      {"offset normal painted", 32788, 2, value, offset(kOffsetNormal, true, false, &offset_painted_points_inside)},
      {"offset normal outside", 32788, 3, value, offset(kOffsetNormal, true, true, &offset_painted_points_outside)},
      {"offset Z", 32788, 11, value, offset(kOffsetZ, false, false, &shift_work_z)},
      {"offset Z painted", 32788, 12, value, offset(kOffsetZ, true, false, &shift_painted_points_z)},
      {"offset horizontal", 32788, 21, value, offset(kOffsetHorizontal, false, false, whole_offset)},
      {"offset horizontal painted", 32788, 22, value,
       offset(kOffsetHorizontal, true, false, &offset_painted_points_inside)},
      {"offset horizontal outside", 32788, 23, value,
       offset(kOffsetHorizontal, true, true, &offset_painted_points_outside)},
      {"xyz cut enclosing", 32817, 1, whole_limits,
       [] {
         save_undo_snapshot();
         ASSERT_EQ(clamp_work_z_range(), kWorkOperationDone);
       }},
      {"xyz crop", 32817, 1, crop_limits,
       [] {
         save_undo_snapshot();
         // The four limits are in the order minimum X, minimum Y, maximum X, maximum Y: {2, 3,
         // 5.5, 6} keeps X 2 to 5.5 and Y 3 to 6.
         const auto& l = work_operation_settings.xy_limits;
         ASSERT_EQ(crop_work_xy(l[0], l[1], l[2], l[3]), kWorkOperationDone);
       }},
      {"thinning", 32896, 1, [] { ini_settings.thin_count = 3; },
       [] {
         save_undo_snapshot();
         ASSERT_EQ(thin_work_grid(), kWorkOperationDone);
         // The derived values and then the work state are brought up to date after the thinning.
         // The comparison covers such fields too, so the direct call has to include these steps.
         refresh_grid_derived_values(1);
         settle_work_state_from_surface();
       }},
  };
}

// Each case builds the same work twice: once for the direct call, whose surface is the
// expectation, and once for the command. The undo must then return exactly the surface from before
// the command.
TEST_F(WorkEditCommands, the_command_line_gives_the_operations_work_and_undo_brings_it_back) {
  for (const LineCase& c : line_cases()) {
    SCOPED_TRACE(c.name);
    make_work(7);
    if (c.settings) c.settings();
    c.direct();
    const WorkSurface expected = take_surface();

    make_work(7);
    if (c.settings) c.settings();
    const WorkSurface before = take_surface();
    // The counter is read after the rebuild and the settings, so the difference checked below
    // belongs to the command alone.
    const int64_t saves = undo_snapshot.saves;
    work_edit_state.full_repaints = 0;
    EXPECT_EQ(dispatch_menu_command(c.id, c.param), 1);
    EXPECT_TRUE(take_surface() == expected);
    // Exactly one more snapshot: none would leave the undo with older work, and a second one after
    // the change would make the undo bring back the changed work.
    EXPECT_EQ(undo_snapshot.saves, saves + 1);
    EXPECT_EQ(work_edit_state.full_repaints, 0);  // the command line draws nothing
    EXPECT_TRUE(dialogs_asked.empty());
    ASSERT_EQ(undo_work(), 1);
    EXPECT_TRUE(take_surface() == before);
  }
}

// Parameter 0 selects the menu's form, which asks a dialog; a nonzero parameter is the command
// line's form. Both start from the same seeded work and must end with equal surfaces.
TEST_F(WorkEditCommands, the_menu_form_gives_the_command_lines_work_and_draws_it) {
  struct MenuCase {
    const char* name;
    int id;
    int64_t param;
    std::function<void()> dialog;
  };
  const std::vector<MenuCase> cases = {
      {"turn -90", 32826, 3, [] { work_operation_settings.rotate_mirror_mode = kTurnMinus90; }},
      {"mirror Y", 32826, 5, [] { work_operation_settings.rotate_mirror_mode = kMirrorY; }},
      {"offset outside", 32788, 3,
       [] {
         offset_job.direction = kOffsetNormal;
         offset_job.painted_only = offset_job.also_outside = true;
       }},
      {"offset Z", 32788, 11, [] { offset_job.direction = kOffsetZ; }},
      {"xyz crop", 32817, 1, [] { work_operation_settings.xy_limits = {2, 3, 5.5, 6}; }},
      {"thinning", 32896, 1, [] { ini_settings.thin_count = 2; }},
      {"strip pen 5", 32820, 5, [] { work_edit_state.strip_pen = 5; }},
  };
  // Set once for the loop: unlike the operation settings, it is not reassigned in make_work. The
  // negative value makes the two offset cases lower the surface.
  ini_settings.offset_value = -0.6f;
  for (const MenuCase& c : cases) {
    SCOPED_TRACE(c.name);
    make_work(11);
    // The command line's form asks no dialog, so the user's input is applied by hand here. For the
    // menu's form below the script applies it while the dialog is open.
    c.dialog();  // the settings the command line reads are the dialog's
    EXPECT_EQ(dispatch_menu_command(c.id, c.param), 1);
    const WorkSurface by_line = take_surface();

    make_work(11);
    dialogs_asked.clear();
    on_dialog = c.dialog;
    work_edit_state.full_repaints = 0;
    EXPECT_EQ(dispatch_menu_command(c.id, 0), 1);
    on_dialog = nullptr;
    EXPECT_EQ(dialogs_asked.size(), 1u);
    EXPECT_TRUE(take_surface() == by_line);
    EXPECT_EQ(work_edit_state.full_repaints, 1);
  }
}

// Two ways of doing nothing: a parameter outside the command's range, and a dialog answered with
// Cancel. In both the surface and the count of snapshots must stay.
TEST_F(WorkEditCommands, refused_parameters_and_cancelled_dialogs_change_nothing) {
  struct Refused {
    const char* name;
    int id;
    int64_t param;
    int batch;
  };
  // The values lie just outside the accepted ranges or below zero: modes run from 1 to 5, moves
  // from 1 to 2 and pens from 1 to 8. Parameter 0 is valid from the menu, but in batch mode it is
  // refused.
  const Refused refused[] = {
      {"mode 6", 32826, 6, 0},    {"mode -1", 32826, -1, 0},   {"batch mode 0", 32826, 0, 1},
      {"move 3", 32827, 3, 0},    {"move -2", 32827, -2, 0},   {"pen 9", 32820, 9, 0},
      {"pen -1", 32820, -1, 0},   {"batch pen 0", 32820, 0, 1},
  };
  for (const Refused& r : refused) {
    SCOPED_TRACE(r.name);
    make_work(3);
    command_line_options.batch = r.batch;
    const WorkSurface before = take_surface();
    const int64_t saves = undo_snapshot.saves;
    // The dispatcher returns 1 for a refused parameter as well, so its result says nothing about
    // whether the work changed.
    EXPECT_EQ(dispatch_menu_command(r.id, r.param), 1);
    EXPECT_TRUE(take_surface() == before);
    EXPECT_EQ(undo_snapshot.saves, saves);
    // Put back inside the loop, because the next case and the dialog half below need the normal
    // mode.
    command_line_options.batch = 0;
  }
  // Every dialog cancelled, on a cut work.
  dialog_answer = 0;
  for (int id : {32826, 32827, 32788, 32817, 32896, 32820}) {
    SCOPED_TRACE(id);
    make_work(3);
    // A confirmed menu move or quarter turn empties this name, so it is given a value here to show
    // that a cancelled one keeps it.
    ini_settings.basis_model_name = "basis.dmf";
    const WorkSurface before = take_surface();
    const int64_t saves = undo_snapshot.saves;
    dialogs_asked.clear();
    EXPECT_EQ(dispatch_menu_command(id, 0), 1);
    EXPECT_EQ(dialogs_asked.size(), 1u);
    EXPECT_TRUE(take_surface() == before);
    EXPECT_EQ(undo_snapshot.saves, saves);
    EXPECT_EQ(ini_settings.basis_model_name, "basis.dmf");
  }
}

TEST_F(WorkEditCommands, a_dialog_cancelled_as_it_opened_changes_nothing) {
  dialog_answer = 0;
  make_work(5);
  const WorkSurface before = take_surface();
  const int64_t saves = undo_snapshot.saves;
  // The work is not rebuilt between these commands, so a change made by one would also show in the
  // comparisons after the later ones.
  for (int id : {32826, 32827, 32788, 32817, 32896, 32820}) {
    SCOPED_TRACE(id);
    EXPECT_EQ(dispatch_menu_command(id, 0), 1);
    EXPECT_TRUE(take_surface() == before);
  }
  EXPECT_EQ(undo_snapshot.saves, saves);
}

// Covers a zero offset on cut work and on a block, and a horizontal offset on a block, whose top
// is flat. These must return early, before an undo snapshot is taken.
TEST_F(WorkEditCommands, an_offset_of_zero_or_horizontal_on_a_block_does_nothing) {
  struct Case {
    const char* name;
    uint32_t seed;
    float value;
    int64_t kind;
  };
  const Case cases[] = {{"0 on a cut work", 9, 0.0f, 1}, {"0 on a block", 0, 0.0f, 11},
                        {"horizontal on a block", 0, 1.0f, 21}, {"horizontal painted on a block", 0, -1.0f, 23}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    make_work(c.seed);
    ini_settings.offset_value = c.value;
    const WorkPicture before = take_work_picture();
    const int64_t saves = undo_snapshot.saves;
    EXPECT_EQ(dispatch_menu_command(32788, c.kind), 1);
    expect_work_picture(before, c.name);
    // An extra snapshot here would replace the user's last undo step with an unchanged work.
    EXPECT_EQ(undo_snapshot.saves, saves);
  }
  // A normal offset on a block shifts it in Z.
  make_work(0);
  ini_settings.offset_value = 0.5f;
  EXPECT_EQ(dispatch_menu_command(32788, 1), 1);
  // The block's top starts at 0 and 0.5 is exact in a float, so equality without a tolerance
  // holds. The grid's top_z must follow the heights.
  for (float h : current_heights_copy()) EXPECT_EQ(h, 0.5f);
  EXPECT_EQ(work_grid.top_z, 0.5);
}

TEST_F(WorkEditCommands, an_unknown_offset_kind_keeps_the_last_dialogs_direction) {
  make_work(4);
  offset_job.direction = kOffsetZ;
  offset_job.painted_only = true;
  ini_settings.offset_value = 0.3f;
  // Kind 7 has no entry, so the call returns 0 and must leave both the direction and the painted
  // flag alone.
  EXPECT_EQ(apply_offset_kind(7), 0);
  EXPECT_EQ(offset_job.direction, kOffsetZ);
  EXPECT_TRUE(offset_job.painted_only);
  const WorkSurface before = take_surface();
  // An unknown kind does not stop the command: it runs with the direction and flags already in
  // offset_job, here a Z shift of painted points.
  EXPECT_EQ(dispatch_menu_command(32788, 99), 1);
  // Painted points only, each raised by the value.
  const WorkSurface after = take_surface();
  for (std::size_t k = 0; k < before.heights.size(); ++k) {
    // Bit 0 of an attribute is the paint mark.
    const bool painted = (before.attributes[k] & 1) != 0;
    // The expected sum is formed in float with the same 0.3f as the setting, which is why exact
    // equality can be asked for.
    EXPECT_EQ(after.heights[k], painted ? before.heights[k] + 0.3f : before.heights[k]) << k;
  }
}

// Pens 1 to 7 each strip their own number, and parameter 8 strips all of them. Stripping sets the
// pen to 0.
TEST_F(WorkEditCommands, strip_pen_takes_only_its_pen_and_keeps_every_mark) {
  for (int64_t pen = 1; pen <= 8; ++pen) {
    SCOPED_TRACE(pen);
    make_work(21);
    const std::vector<uint8_t> before = current_attributes_copy();
    EXPECT_EQ(dispatch_menu_command(32820, pen), 1);
    const std::vector<uint8_t> after = current_attributes_copy();
    int stripped = 0;
    for (std::size_t k = 0; k < before.size(); ++k) {
      // Bits 1 to 3 hold the pen. For example, attribute 0x0B has the mark set and pen 5: shifted
      // right by one it is 5. Stripping pen 5 leaves 0x01.
      const int was = (before[k] >> 1) & 7;
      const int now = (after[k] >> 1) & 7;
      // The mask 0xF1 leaves out just the three pen bits, so this compares everything that the
      // command must not touch.
      EXPECT_EQ(after[k] & 0xF1, before[k] & 0xF1) << k;  // the mark and the other bits stay
      EXPECT_EQ(now, (pen == 8 || was == pen) ? 0 : was) << k;
      stripped += now != was;
    }
    // Keeps the test from passing on nothing: the seeded work must contain at least one point of
    // each pen.
    EXPECT_GT(stripped, 0);
  }
}

// Painting sets the mark on all points and peeling clears it again, so marks present at the start
// are lost as well. Pens and the other bits come through both commands unchanged.
TEST_F(WorkEditCommands, paint_all_then_peel_all_leaves_no_mark) {
  make_work(13);
  const std::vector<uint8_t> before = current_attributes_copy();
  const int64_t saves = undo_snapshot.saves;
  EXPECT_EQ(dispatch_menu_command(32789, 0), 1);
  EXPECT_EQ(work_grid.mark_state, kMarkWholeSurface);
  for (uint8_t a : current_attributes_copy()) EXPECT_EQ(a & 1, 1);
  EXPECT_EQ(dispatch_menu_command(32790, 0), 1);
  EXPECT_EQ(work_grid.mark_state, kMarkNone);
  const std::vector<uint8_t> after = current_attributes_copy();
  // The mask 0xFE clears the mark bit of the original attribute and keeps the other seven.
  for (std::size_t k = 0; k < after.size(); ++k) EXPECT_EQ(after[k], before[k] & 0xFE) << k;
  // Neither command takes an undo snapshot, so the snapshot from an earlier operation is still the
  // one an undo would use.
  EXPECT_EQ(undo_snapshot.saves, saves);
}

TEST_F(WorkEditCommands, an_xyz_cut_enclosing_the_work_changes_only_heights) {
  make_work(17);
  // The limits 0 to 50 enclose the block in X and Y, so the grid must keep its size and position
  // while heights above -3 come down to it.
  work_operation_settings.xy_limits = {0, 0, 50, 50};
  work_operation_settings.z_cut_value = -3;
  work_operation_settings.z_minimum = -10;
  const WorkSurface before = take_surface();
  EXPECT_EQ(dispatch_menu_command(32817, 1), 1);
  const WorkSurface after = take_surface();
  EXPECT_EQ(after.nx, before.nx);
  EXPECT_EQ(after.ny, before.ny);
  EXPECT_EQ(after.origin_x, before.origin_x);
  EXPECT_EQ(after.max_y, before.max_y);
  for (float h : after.heights) EXPECT_LE(h, -3.0f);
  // Shows that some point did stand above the cut height; otherwise the check before it could hold
  // for a work that was not touched.
  EXPECT_NE(after.heights, before.heights);
}

// The same move is made in both forms, with a different outcome of the undo: after the menu's form
// the work stays moved, after the command line's form it returns to its old place.
TEST_F(WorkEditCommands, undo_after_a_menu_move_keeps_it_after_a_command_line_move_not) {
  auto distance = [] { work_operation_settings.move_distance = Vec3{2, 3, 1}; };
  make_work(5);
  // Also used in the second half, since make_work places the block at the same origin again.
  const double x0 = work_grid.origin_x;
  on_dialog = [] { work_operation_settings.move_mode = kMoveByDistance; };
  distance();
  ini_settings.basis_model_name = "basis.dmf";
  const int64_t saves = undo_snapshot.saves;
  EXPECT_EQ(dispatch_menu_command(32827, 0), 1);
  // The menu's form takes two snapshots. The later one holds the moved work, so the undo below
  // succeeds and yet gives the moved surface.
  EXPECT_EQ(undo_snapshot.saves, saves + 2);
  EXPECT_TRUE(ini_settings.basis_model_name.empty());
  // With the basis model's name emptied, the menu item that depends on it must be disabled too.
  EXPECT_EQ(find_menu_item(main_window.menu, 32893)->enabled, 0);
  const WorkSurface moved = take_surface();
  EXPECT_EQ(moved.origin_x, x0 + 2);
  ASSERT_EQ(undo_work(), 1);
  EXPECT_TRUE(take_surface() == moved);

  make_work(5);
  distance();
  const WorkSurface before = take_surface();
  EXPECT_EQ(dispatch_menu_command(32827, 1), 1);
  EXPECT_EQ(work_grid.origin_x, x0 + 2);
  ASSERT_EQ(undo_work(), 1);
  EXPECT_TRUE(take_surface() == before);
}

// The expected list is in playing order: the working sound, the stop, then the closing sound. An
// empty name stands for the stop.
TEST_F(WorkEditCommands, the_sounds_around_the_repaint) {
  struct Case {
    const char* name;
    int id;
    int64_t param;
    // Chooses between seeded work and the plain block. In most cases cut work gets a looped sound,
    // which runs until the stop, and a block gets one played to its end; the XYZ cut plays its
    // sound once for both.
    bool cut;
    std::vector<std::pair<std::string, SoundMode>> sounds;
  };
  const std::vector<Case> cases = {
      {"offset up, block", 32788, 11, false,
       {{"welding.wav", kSoundOnceSync}, {"", kSoundStop}, {"weldoku.wav", kSoundOnceAsync}}},
      {"offset up, cut", 32788, 1, true,
       {{"welding.wav", kSoundLooped}, {"", kSoundStop}, {"weldoku.wav", kSoundOnceAsync}}},
      {"xyz cut, block", 32817, 0, false,
       {{"grinder2.wav", kSoundOnceSync}, {"", kSoundStop}, {"grindoff.wav", kSoundOnceAsync}}},
      {"xyz cut, cut", 32817, 0, true,
       {{"grinder2.wav", kSoundOnceSync}, {"", kSoundStop}, {"grindoff.wav", kSoundOnceAsync}}},
      {"paint all, block", 32789, 0, false,
       {{"hake.wav", kSoundOnceSync}, {"", kSoundStop}, {"kanoku.wav", kSoundOnceAsync}}},
      {"paint all, cut", 32789, 0, true,
       {{"hake.wav", kSoundLooped}, {"", kSoundStop}, {"kanoku.wav", kSoundOnceAsync}}},
      {"peel all, block", 32790, 0, false,
       {{"hera1.wav", kSoundOnceSync}, {"hera2.wav", kSoundOnceSync}, {"", kSoundStop},
        {"heraoku.wav", kSoundOnceAsync}}},
      {"peel all, cut", 32790, 0, true,
       {{"hera1.wav", kSoundOnceSync}, {"hera2.wav", kSoundLooped}, {"", kSoundStop},
        {"heraoku.wav", kSoundOnceAsync}}},
  };
  // Needed by the XYZ cut cases, which pass parameter 0 and so open the dialog. The limits enclose
  // the block and the height of -1 lies below its top at 0.
  on_dialog = [] { work_operation_settings.xy_limits = {-10, -10, 100, 100}; work_operation_settings.z_cut_value = -1; };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    make_work(c.cut ? 19 : 0);
    paint_view();  // the program's first paint has its own sound
    // Switched on only after the first paint, and the records are cleared just before the command,
    // so the lists hold nothing but this command's sounds and waits.
    ini_settings.sound = 1;
    ini_settings.offset_value = 0.4f;
    headless_sound().played.clear();
    headless_ui().sleeps.clear();
    EXPECT_EQ(dispatch_menu_command(c.id, c.param), 1);
    std::vector<std::pair<std::string, SoundMode>> played;
    for (const PlayedSound& p : headless_sound().played) played.emplace_back(p.name, p.mode);
    EXPECT_EQ(played, c.sounds);
    // Each command must wait exactly once, whatever its sounds.
    EXPECT_EQ(headless_ui().sleeps, std::vector<int64_t>{200});
    // Off again so that building and painting the next case is silent.
    ini_settings.sound = 0;
  }
}

TEST_F(WorkEditCommands, the_removal_volume_is_measured_and_shown) {
  make_work(0);
  ini_settings.offset_value = -0.5f;
  EXPECT_EQ(dispatch_menu_command(32788, 11), 1);
  // Zeroed so that the value checked at the end must come from the measuring command.
  removal_volume = 0;
  dialogs_asked.clear();
  EXPECT_EQ(dispatch_menu_command(32822, 0), 1);
  EXPECT_EQ(dialogs_asked, std::vector<std::string>{"removal_volume_proc"});
  // 6 x 5 mm lowered by 0.5 mm.
  EXPECT_NEAR(removal_volume, -15.0, 1e-6);
}

// The volume compares the current heights with those of the undo snapshot. After a crop, thinning,
// turn or mirror the points no longer correspond, and the result must be 0 instead of a
// meaningless sum.
TEST_F(WorkEditCommands, the_removal_volume_is_0_while_the_points_stand_elsewhere_than_the_snapshots) {
  struct Case {
    const char* name;
    int id;
    int64_t param;
  };
  const Case cases[] = {{"crop", 32817, 1}, {"thinning", 32896, 1}, {"quarter turn", 32826, 1}, {"mirror", 32826, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    make_work(0);
    // A pocket so that the sum over the points would not vanish.
    for (std::size_t k = 0; k < 40; ++k) work_grid.current_heights[k] = -2.0f;
    // The heights above were written directly into the grid, so the state has to be set to cut by
    // hand.
    work_grid.work_state = kWorkCut;
    work_operation_settings.xy_limits = {2, 3, 5.5, 6};
    // Above the block's top at 0, so the XYZ cut only crops and does not lower a height.
    work_operation_settings.z_cut_value = 1;
    ini_settings.thin_count = 2;
    EXPECT_EQ(dispatch_menu_command(c.id, c.param), 1);
    EXPECT_EQ(compute_removal_volume(), 0.0);
    // An undo exchanges the work with its snapshot, so the first one brings back the old layout
    // and the second one the changed layout.
    ASSERT_EQ(undo_work(), 1);  // the layouts exchanged: still nothing to compare
    EXPECT_EQ(compute_removal_volume(), 0.0);
    ASSERT_EQ(undo_work(), 1);
    // From a new snapshot on, the volume counts again.
    save_undo_snapshot();
    ini_settings.offset_value = -1.0f;
    EXPECT_EQ(dispatch_menu_command(32788, 11), 1);
    // Taken from the current extent, because the operations change it: the quarter turn gives 5 x
    // 6 = 30, while a crop leaves less. Each point drops by 1, so the volume is minus the area,
    // whatever the pocket's shape.
    const double area = (work_extent.max_x - work_grid.origin_x) * (work_extent.max_y - work_grid.origin_y);
    EXPECT_NEAR(compute_removal_volume(), -area, 1e-6);
  }
}

// A quarter turn from the menu must end the comparison with the basis model completely: the
// display, the model's name and the menu item.
TEST_F(WorkEditCommands, a_quarter_turn_from_the_menu_switches_the_difference_display_off) {
  make_work(8);
  view_state.difference_display = 2;
  ini_settings.basis_model_name = "basis.dmf";
  // The block is 6 mm by 5 mm, so the two counts differ and a missing exchange of rows and columns
  // would be noticed.
  const int32_t nx = work_grid.nx, ny = work_grid.ny;
  on_dialog = [] { work_operation_settings.rotate_mirror_mode = kTurnPlus90; };
  EXPECT_EQ(dispatch_menu_command(32826, 0), 1);
  EXPECT_EQ(work_grid.nx, ny);
  EXPECT_EQ(work_grid.ny, nx);
  EXPECT_EQ(view_state.difference_display, 0);
  EXPECT_TRUE(ini_settings.basis_model_name.empty());
  EXPECT_EQ(find_menu_item(main_window.menu, 32893)->enabled, 0);
}

}  // namespace
