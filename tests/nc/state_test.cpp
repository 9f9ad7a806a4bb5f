// The interpreter's records and their resets, and the start-up wiring that
// lets the controller-table reader reach them.
#include "nc/state.h"

#include <gtest/gtest.h>

#include "core/controller_table.h"
#include "core/state.h"
#include "nc_test_support.h"
#include "support/test_support.h"
#include "ui/startup_hooks.h"

namespace {

class NcState : public NcTest {
 protected:
  void TearDown() override {
    reset_table_file_state();
    NcTest::TearDown();
  }
};

// Every hook record the interpreter owns, with whether any of its entries
// is set.
struct HookRecordState {
  const char* name;
  bool any_set;
};

// An entry is set when it no longer holds its record's unset stand-in.
template <class Record, class Entry>
bool is_set(const Record& record, Entry Record::*entry) {
  return record.*entry != Record{}.*entry;
}

std::vector<HookRecordState> nc_hook_records() {
  const NcReaderHooks& r = nc_reader_hooks;
  const BlockWordHooks& w = block_word_hooks;
  const InterpreterHooks& i = interpreter_hooks;
  const NextBlockHooks& n = next_block_hooks;
  return {
      {"nc_reader_hooks", is_set(r, &NcReaderHooks::read_path_plugin) ||
                              is_set(r, &NcReaderHooks::follow_line_in_editor) ||
                              is_set(r, &NcReaderHooks::jump_editor_to_line) || is_set(r, &NcReaderHooks::add_progress) ||
                              is_set(r, &NcReaderHooks::step_progress) ||
                              is_set(r, &NcReaderHooks::warn_ignored_call) ||
                              is_set(r, &NcReaderHooks::warn_stepped_over)},
      {"block_word_hooks", is_set(w, &BlockWordHooks::current_tool_number) ||
                               is_set(w, &BlockWordHooks::current_tool_diameter) ||
                               is_set(w, &BlockWordHooks::current_tool_length) ||
                               is_set(w, &BlockWordHooks::current_tool_shift) ||
                               is_set(w, &BlockWordHooks::apply_nccom_line_plugin)},
      {"interpreter_hooks", is_set(i, &InterpreterHooks::keeping_plugin_tool)},
      {"next_block_hooks", is_set(n, &NextBlockHooks::report_radius_alarm) ||
                               is_set(n, &NextBlockHooks::find_material_in_rectangle)},
  };
}

}  // namespace

TEST_F(NcState, reset_empties_every_interpreter_hook_record_together) {
  install_startup_hooks();
  nc_reader_hooks.follow_line_in_editor = [](int32_t) {};
  interpreter_hooks.keeping_plugin_tool = [] { return 0; };
  for (const HookRecordState& record : nc_hook_records()) EXPECT_TRUE(record.any_set) << record.name;
  reset_nc_state();
  for (const HookRecordState& record : nc_hook_records()) EXPECT_FALSE(record.any_set) << record.name;
}

TEST_F(NcState, startup_wiring_lets_a_controller_table_read_reach_the_interpreter) {
  install_startup_hooks();
  TempDir dir;
  table_file_state.controller_table.path = dir.write("t.ctl", "RUN TYPE= MEMORY\nINITIAL PLANE= ZX\n");
  nc_reader.program_text = std::string("G00 X1.\0\0", 9);
  nc_reader.loaded_path = "old.nc";
  modal_state.scaling_centre = {1, 2, 3};
  modal_state.radius_alarm = 1;
  ASSERT_EQ(read_controller_table(), 1);
  EXPECT_TRUE(nc_reader.program_text.empty());  // a new table drops the loaded program
  EXPECT_TRUE(nc_reader.loaded_path.empty());
  EXPECT_EQ(subprogram_index.allocated, 1);
  EXPECT_EQ(modal_state.scaling_centre, (Vec3{0, 0, 0}));
  EXPECT_EQ(modal_state.radius_alarm, 0);
  EXPECT_EQ(modal_state.plane, 18);
  EXPECT_EQ(modal_state.axes, (std::array<int32_t, 3>{2, 0, 1}));
}
