// The motion trace: the interpreter driven as the run loop will drive it,
// without cutting.
#include "trace.h"

#include <cmath>

#include "core/controller_table.h"
#include "core/ini_settings.h"
#include "core/machine_table.h"
#include "core/state.h"
#include "core/tool_table.h"
#include "nc/compensation.h"
#include "nc/interp.h"
#include "nc/next_block.h"
#include "nc/nc_reader.h"
#include "nc/state.h"
#include "nc/transform.h"
#include "platform/files.h"
#include "platform/text.h"
#include "ui/startup_hooks.h"

namespace {

// Enough for any sample; a program that loops for ever ends here.
constexpr int kMaxBlocks = 200000;

std::string where() {
  if (nc_reader.level == 0) return format_c("%5d", motion_block.line_number);
  const NcLevel& level = nc_reader.levels[static_cast<std::size_t>(nc_reader.level)];
  return format_c("%5d %s:%d", motion_block.line_number, level.name.c_str(), level.line_count);
}

// Values that print as zero print without a sign (rotations leave -4e-15).
double shown(double v) { return std::fabs(v) < 5e-5 ? 0.0 : v; }

std::string motion_line() {
  const MotionBlock& b = motion_block;
  std::string out = where();
  out += format_c(" G%02d X%.4f Y%.4f Z%.4f", b.motion_type, shown(b.end.x), shown(b.end.y), shown(b.end.z));
  if (b.motion_type == kMotionArcCw || b.motion_type == kMotionArcCcw)
    out += format_c(" C(%.4f,%.4f,%.4f) A%.6f", shown(b.finished_centre.x), shown(b.finished_centre.y),
                    shown(b.finished_centre.z), b.sweep);
  if (b.motion_type != kMotionRapid) out += format_c(" F%.1f", b.feed);
  if (modal_state.requested_tool != 0) out += format_c(" T%d", modal_state.requested_tool);
  return out + "\n";
}

// As the run loop hands a block on to its motion: a program that has
// started, a block with something to execute, and no compensation
// look-ahead still collecting lines.
bool block_reaches_motion() {
  if (!modal_state.program_started || motion_block.nothing_to_execute) return false;
  return !(controller_settings.pre_read && is_lookahead_incomplete());
}

bool is_arc(int32_t type) { return type == kMotionArcCw || type == kMotionArcCcw; }

// Whether the run moves the tool for the finished block: a straight move
// that goes somewhere (a G92 block shows the point it names), an arc of
// some length (a full circle without an end point ends where it began and
// names no axis), every NURBS curve.
bool run_moves_along(const Vec3& last_end) {
  const MotionBlock& b = motion_block;
  if (is_arc(b.motion_type)) return b.arc_length != 0;
  if (b.motion_type == kMotionNurbs) return b.moved != 0;
  return b.moved && b.end != last_end;
}

void read_tables(const TraceInput& input) {
  reset_ini_settings();
  reset_table_file_state();
  reset_tool_table();
  reset_controller_settings();
  reset_offset_memory();
  reset_machine_settings();
  reset_nc_state();
  install_startup_hooks();
  alloc_tool_arrays();
  table_file_state.tool_table.path = input.tool_table;
  table_file_state.controller_table.path = input.controller_table;
  table_file_state.machine_table.path = input.machine_table;
  read_tool_table();
  read_controller_table();
  read_machine_table();
}

}  // namespace

std::string trace_program(const TraceInput& input) {
  read_tables(input);
  set_nc_file_path(input.program);
  if (controller_settings.run_type_memory) load_nc_file();
  control_point = Vec3{};
  reset_interp_state();
  interpreter_run_context.run_mode = 1;
  if (!open_nc_file()) return "cannot open " + input.program + "\n";
  std::string trace;
  Vec3 last_end = motion_block.end;
  int blocks = 0;
  while (program_end_state != kProgramFinished && ++blocks < kMaxBlocks) {
    produce_next_block();
    if (nc_error_code != kNcNoError) {
      trace += where() + format_c(" error %d: %s\n", nc_error_code, nc_error_name(nc_error_code));
      break;
    }
    if (program_end_state == kProgramFinished && !motion_block.moved) break;
    if (!block_reaches_motion()) continue;
    finish_block_motion();
    // The tool is where the finished block ends, as in a check run; a G92
    // measures its shift from here.
    control_point = motion_block.end;
    if (run_moves_along(last_end)) trace += motion_line();
    last_end = motion_block.end;
  }
  if (nc_error_code == kNcNoError && !modal_state.program_started) trace += "error 3: no start line\n";
  trace += blocks >= kMaxBlocks ? "stopped: too many blocks\n" : "end\n";
  close_nc_file();
  return trace;
}
