// The interpreter's global records and their resets.
#include "nc/state.h"

#include <utility>

#include "core/state.h"

// Each of these records is a process-wide single instance, so only one program can be interpreted
// at a time. reset_nc_state puts every one of them back to its default; a record added here needs
// a line there too, or its values leak into the next run.
SubprogramIndex subprogram_index;
NcReader nc_reader;
ModalState modal_state;
MotionBlock motion_block;
NurbsPointList nurbs_point_list;
CheckRunResults check_run_results;
CheckRunHooks check_run_hooks;
Vec3 control_point;
PluginBlock plugin_block;
NextBlockQueues next_block_queues;
InterpreterRunContext interpreter_run_context;
SteppedOverNotices stepped_over_notices;
int32_t nc_error_code = kNcNoError;
int32_t program_end_state = kProgramRunning;
NcReaderHooks nc_reader_hooks;
BlockWordHooks block_word_hooks;
InterpreterHooks interpreter_hooks;
NextBlockHooks next_block_hooks;

// Returns string literals, so the caller must not free them; a code without a case gets the
// default text, never null.
const char* nc_error_name(int code) {
  switch (code) {
    case kNcNoError: return "no error";
    case kNcArcRadiusMismatch: return "arc radius mismatch";
    case kNcZeroFeed: return "zero feed";
    case kNcNoStartLine: return "no start line";
    case kNcCharNotAllowed: return "character not allowed";
    case kNcSecondDecimalPoint: return "second decimal point";
    case kNcOffsetArcReverses: return "offset arc reverses";
    case kNcOverOffset: return "over offset";
    case kNcBadPeckDepth: return "bad peck depth";
    case kNcLineTooLong: return "line too long after replacements";
    case kNcLookaheadFull: return "look-ahead queue full";
    case kNcNurbsTooLarge: return "NURBS curve too large";
    case kNcNurbsBadOrder: return "NURBS order out of range";
    case kNcNurbsBadKnots: return "NURBS knots not non-decreasing";
    case kNcNurbsBadWeight: return "NURBS weight not above 0";
    case kNcBadNumber: return "bad number";
    case kNcToolNotDefined: return "tool not defined";
    default: return "unknown NC error";
  }
}

namespace {

// Overwriting each level after the close drops its stream pointer, so a second call finds nothing
// to close twice.
void close_levels() {
  for (NcLevel& level : nc_reader.levels) {
    if (level.stream) std::fclose(level.stream);
    level = NcLevel{};
  }
  nc_reader.level = 0;
}

}  // namespace

// Rewinds reading but keeps program_text, loaded_path and the size and time beside it, so the
// loaded program stays in memory; free_nc_program_buffers drops those.
void reset_nc_reader() {
  close_levels();
  if (nc_reader.main_stream) std::fclose(nc_reader.main_stream);
  nc_reader.main_stream = nullptr;
  nc_reader.main_block = NcFileBlock{};
  nc_reader.line.clear();
  nc_reader.line_held = 0;
  nc_reader.memory_line_number = 0;
  nc_reader.call_base_line = 0;
  nc_reader.line_to_show = 0;
  nc_reader.error_column = 0;
  nc_reader.error_char = 0;
}

// Leaves main_stream open, since only reset_nc_reader closes it.
void free_nc_program_buffers() {
  close_levels();
  nc_reader.program_text.clear();
  nc_reader.program_text.shrink_to_fit();
  nc_reader.loaded_path.clear();
  // An empty file has size 0, so -1 cannot be mistaken for the size of a loaded one.
  nc_reader.loaded_size = -1;
  nc_reader.loaded_time = 0;
  nc_reader.main_size = 0;
  nc_reader.overlong_lines.clear();
  nc_reader.folder.clear();
  subprogram_index.entries.clear();
  subprogram_index.allocated = 0;
}

void set_control_point(const Vec3& point) { control_point = point; }

// The caller's variable receives the old point, so a second call with the same variable restores
// it.
void swap_control_point(Vec3& other) { std::swap(control_point, other); }

// The two calls at the top must come before nc_reader is overwritten: they close the open streams,
// whose pointers the assignment would otherwise lose.
void reset_nc_state() {
  reset_nc_reader();
  free_nc_program_buffers();
  nc_reader = NcReader{};
  subprogram_index = SubprogramIndex{};
  modal_state = ModalState{};
  motion_block = MotionBlock{};
  nurbs_point_list = NurbsPointList{};
  control_point = Vec3{};
  plugin_block = PluginBlock{};
  next_block_queues = NextBlockQueues{};
  interpreter_run_context = InterpreterRunContext{};
  reset_stepped_over_notices();
  nc_error_code = kNcNoError;
  program_end_state = kProgramRunning;
  nc_reader_hooks = NcReaderHooks{};
  block_word_hooks = BlockWordHooks{};
  interpreter_hooks = InterpreterHooks{};
  next_block_hooks = NextBlockHooks{};
  check_run_results = CheckRunResults{};
  check_run_hooks = CheckRunHooks{};
  reset_compensation_state();
}

void reset_stepped_over_notices() { stepped_over_notices = SteppedOverNotices{}; }

// Reserving adds no entries; it lets up to kMaxSubprograms be appended without moving those
// already stored.
void alloc_subprogram_index() {
  subprogram_index.allocated = 1;
  subprogram_index.entries.reserve(kMaxSubprograms);
}

// Touches just these two fields; the other modal values carry on.
void clear_interpreter_flags() {
  modal_state.scaling_centre = Vec3{};
  modal_state.radius_alarm = 0;
}
