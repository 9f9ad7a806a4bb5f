// The tool change of a block by the machine's ATC TYPE: a change now, or a
// tool prepared for the next M06.
#include <cstdio>

#include "core/ini_settings.h"
#include "core/services.h"
#include "core/state.h"
#include "cutting/checks.h"
#include "cutting/current_tool.h"
#include "cutting/state.h"
#include "nc/state.h"
#include "output/run_outputs.h"
#include "platform/ui.h"
#include "run/run_loop.h"
#include "run/run_services.h"
#include "run/state.h"

namespace {

bool tool_defined(int t) {
  return t >= 0 && static_cast<std::size_t>(t) < tool_table.cutter.size() &&
         tool_table.cutter[static_cast<std::size_t>(t)].defined;
}

void refresh_tool_window() {
  run_window_hooks.repaint_tool_window();
  if (!command_line_options.batch) focus_main_window_if_active();
}

void prepare_tool(int t) {
  if (!tool_defined(t) || t == run_state.prepared_tool) return;
  run_state.prepared_tool = t;
  refresh_tool_window();
}

// The tool's limit-point file (LIMITP, LIMITSP) hears of the change.
void note_tool_in_limit_file(int t) {
  if (tool_table.limit[static_cast<std::size_t>(t)].kind <= 10) return;
  if (!run_state.limit_point_stream) open_run_limit_point_file(t);
  write_limit_point_tool(run_state.limit_point_stream, t);
}

void play_tool_change_sounds() {
  if (!ini_settings.sound) return;
  run_window_hooks.repaint_tool_window();
  stop_sound();
  sleep_ms(0);
  play_sound("toolchg.wav", kSoundOnceSync);
  play_sound("aircut1.wav", kSoundLooped);
  sleep_ms(0);
}

// Puts tool t in the spindle; a tool the table does not define ends the
// run rather than leave the previous tool cutting in its place.
void change_to_tool(int t, bool immediate) {
  if (!tool_defined(t)) {
    end_run_for_undefined_tool(t);
    return;
  }
  const int cut_data = ini_settings.cut_data;
  if (run_state.optimising && (cut_data == 1 || cut_data == 2))
    write_cut_monitor_tool(t);
  // The fast and plug-in runs keep no limit-point file and no tool length
  // lines.
  if (!run_state.fast_run && !run_state.plugin_run) {
    note_tool_in_limit_file(t);
    write_tool_length_line(run_state.check_result_stream, run_state.run_mode, 0, 0);
  }
  if (run_state.run_mode < kRunCutAndShow) play_tool_change_sounds();
  run_state.cutting_state = kCuttingNone;
  run_state.current_tool = t;
  tool_table.current_tool = t;
  if (immediate) run_state.prepared_tool = t;
  select_tool_widened(t, kRenewAsRead);
  refresh_tool_window();
}

}  // namespace

void end_run_for_undefined_tool(int t) {
  nc_error_code = kNcToolNotDefined;
  run_state.undefined_tool = t;
  run_state.abnormal_end = 1;
}

void change_tool_for_block() {
  ModalState& ms = modal_state;
  const int requested = ms.requested_tool;
  const bool m06 = ms.last_m == 6;
  // A reader plug-in gives no M06: every preparation is a change.
  const bool plugin = run_reader_hooks.reader_plugin_selected();
  int atc = machine_settings.atc_type;
  if (atc != kAtcWait && atc != kAtcWait2) atc = kAtcDirect;
  if (atc == kAtcDirect || (atc == kAtcWait && m06) || (atc == kAtcWait2 && m06 && ms.t_value == 0) || plugin) {
    change_to_tool(requested, true);
    ms.requested_tool = 0;
    return;
  }
  if (atc == kAtcWait2 && m06) {
    if (!tool_defined(requested)) {
      end_run_for_undefined_tool(requested);
      return;
    }
    change_to_tool(run_state.prepared_tool, false);
    prepare_tool(requested);
    return;
  }
  prepare_tool(requested);
}
