// The version dialog: its texts by the work, the wheel and the language,
// the memory rows as the system reports them, the refresh by its timer 1
// and the timer gone once OK ended it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/services.h"
#include "core/state.h"
#include "cutting/state.h"
#include "cutting/work_grid.h"
#include "platform/state.h"
#include "platform/ui.h"
#include "support/test_support.h"
#include "ui/dialogs/information_dialogs.h"
#include "ui/commands/menu_commands.h"
#include "ui/state.h"

namespace {

// Opens the version dialog by menu command 104 on the headless backend and reads the texts that
// the backend recorded. The state that the texts depend on (work grid, wheel kind, language,
// system name) is set first, then run_version queues the actions and runs the command. In the
// record, steps[0] is the dialog at its opening and the next entries follow the actions in order.
// The fixture resets the work grid and the UI and platform state around each test.
class VersionDialog : public testing::Test {
 protected:
  void SetUp() override {
    reset_platform_state();
    reset_ui_state();
    reset_work_grid();
  }
  void TearDown() override {
    reset_work_grid();
    reset_ui_state();
    reset_english_messages();
    reset_platform_state();
  }
};

// The steps of the one dialog shown, after a scripted answer.
const ShownDialog& run_version(const std::vector<DialogAction>& actions) {
  headless_ui().scripted_dialogs.push_back({"version", kIdOk, {}, actions});
  EXPECT_EQ(dispatch_menu_command(104, 0), 1);
  expect_no_unexpected_ui();
  // Takes the first dialog on record, so a test that runs the command again has to reset the
  // platform state before it; otherwise it would get the earlier dialog back.
  return headless_ui().dialogs.at(0);
}

std::string text_at(const std::vector<DialogControl>& controls, int id) {
  for (const DialogControl& c : controls)
    if (c.id == id) return c.text;
  // A missing control marks the test as failed but lets it run on with an empty text.
  ADD_FAILURE() << "no control " << id;
  return "";
}

// Groups of three from the right, by hand.
std::string grouped(uint64_t v) {
  std::string digits = std::to_string(v);
  // Working from the right keeps the positions still to come valid: 1234567 becomes 1234,567 at
  // position 4 and then 1,234,567 at position 1. Stopping at 0 keeps a comma from the front of
  // 123.
  for (int i = static_cast<int>(digits.size()) - 3; i > 0; i -= 3) digits.insert(static_cast<std::size_t>(i), ",");
  return digits;
}

DialogAction click_ok() { return {kActionClick, kIdOk, "", 0}; }

TEST_F(VersionDialog, the_work_size_is_the_estimate_in_kilobytes_or_undefined) {
  struct Case {
    const char* name;
    int32_t nx, ny;
  };
  for (const Case& c : {Case{"no work", 0, 0}, Case{"a small work", 2, 2}, Case{"a work of a million points", 1000, 1000}}) {
    SCOPED_TRACE(c.name);
    reset_platform_state();
    reset_work_grid();
    if (c.nx > 0) {
      work_grid.work_state = kWorkDefined;
      work_grid.nx = c.nx;
      work_grid.ny = c.ny;
    }
    const uint64_t bytes = estimate_work_memory();
    const std::string expected = bytes == 0 ? "undefined " : grouped(bytes / 1024);
    // A work smaller than one kilobyte must show "0" and not the word for an undefined work, as
    // the integer division drops the remainder.
    if (bytes > 0 && bytes < 1024) {
      EXPECT_EQ(expected, "0");
    }
    EXPECT_EQ(text_at(run_version({click_ok()}).steps[0], kVersionWorkSize), expected);
  }
}

TEST_F(VersionDialog, the_wheel_the_os_the_product_and_the_caption) {
  struct Case {
    int32_t wheel;
    int english;
    const char* wheel_text;
    const char* caption;
  };
  const std::vector<Case> cases = {
      {kWheelNone, 0, "（No Wheel）", "バージョン/環境情報"},
      {kWheelNone, 1, "(No Wheel)", "Version/Environment"},
      {kWheelOldDriver, 1, "(Wheel Type/98)", "Version/Environment"},
      {kWheelSystem, 1, "(Wheel Type/NT)", "Version/Environment"},
  };
  for (const Case& c : cases) {
    reset_platform_state();
    main_window.wheel_kind = c.wheel;
    english_messages = c.english;
    os_version_info.os_name = "Linux 6.1.0";
    const std::vector<DialogControl>& opened = run_version({click_ok()}).steps[0];
    EXPECT_EQ(text_at(opened, kVersionWheel), c.wheel_text);
    EXPECT_EQ(text_at(opened, kVersionOs), "OS: Linux 6.1.0");
    // Searching backwards from position 0 can match only at the start, so this checks the prefix
    // and leaves the version text after it free.
    EXPECT_EQ(text_at(opened, kVersionProduct).rfind("KORVAN2000 ", 0), 0u);
    EXPECT_EQ(make_version_dialog().caption, c.caption);
  }
}

TEST_F(VersionDialog, memory_rows_are_the_systems_figures_refreshed_by_timer_1_which_ends_with_ok) {
  const ShownDialog& shown = run_version({{kActionTick, kVersionRefreshTimer, "", 2}, click_ok()});
  double total_physical = 0, free_physical = 0, total_page = 0, free_page = 0, total_virtual = 0, free_virtual = 0;
  // Read after the dialog has closed, so only the totals are compared by value; the free amounts
  // may have changed since the opening.
  get_memory_status_kb(total_physical, free_physical, total_page, free_page, total_virtual, free_virtual);
  const std::vector<DialogControl>& opened = shown.steps[0];
  EXPECT_EQ(text_at(opened, kVersionTotalPhysical), grouped(static_cast<uint64_t>(total_physical)));
  EXPECT_EQ(text_at(opened, kVersionTotalVirtual), grouped(static_cast<uint64_t>(total_page)));
  EXPECT_EQ(text_at(opened, kVersionWindows), std::to_string(list_other_windows(nullptr, 0)));
  // Free memory moves; its form is a grouped number.
  const std::string free_text = text_at(shown.steps[1], kVersionFreePhysical);
  EXPECT_FALSE(free_text.empty());
  EXPECT_EQ(free_text.find_first_not_of("0123456789,"), std::string::npos) << free_text;
  EXPECT_EQ(shown.timers[0], (std::vector<DialogTimer>{{kVersionRefreshTimer, 1000}}));
  EXPECT_EQ(shown.timers[1], shown.timers[0]);
  // The last record follows the OK, and by then no timer may be left; the two records before it
  // both hold the timer at 1000.
  EXPECT_TRUE(shown.timers.back().empty());
  EXPECT_EQ(shown.result, kIdOk);
}

}  // namespace
