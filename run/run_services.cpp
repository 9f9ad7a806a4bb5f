// The run's calls into the output files and the exit code (see
// run_services.h): the output layer's writers with the run's own records.
#include "run/run_services.h"

#include "core/state.h"
#include "cutting/current_tool.h"
#include "nc/state.h"
#include "output/run_outputs.h"
#include "run/state.h"

void open_run_limit_point_file(int tool) {
  int kind = kLimitPointFileNone;
  if (std::FILE* f = open_limit_point_file(tool, kind)) {
    run_state.limit_point_stream = f;
    run_state.limit_point_file = kind;
    run_state.limit_point_lines = 0;
  }
}

void write_run_limit_point(int nc_line, const Vec3& point, double value, int stamp_class) {
  if (!run_state.limit_point_stream) open_run_limit_point_file(current_tool.number);
  if (!run_state.limit_point_stream) return;
  write_limit_point_line(run_state.limit_point_stream, nc_line, point, value, stamp_class);
  ++run_state.limit_point_lines;
}

void write_optnc_block_words() {
  write_optnc_word_line(modal_state.t_value, modal_state.last_m, modal_state.s_value);
}

void write_g92_run_outputs() { write_g92_outputs(motion_block.target); }

void set_exit_code_aborted() {
  if (command_line_options.error_exit_code) command_line_options.exit_code = -1;
}
