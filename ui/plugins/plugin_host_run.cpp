// The plug-in host's part of the plug-in run: the simulation member's
// entries found and handed to the run (run/plugin_run.h), and its
// PARAMETER, PATHTYPE, GETWORK, START and tool entries called with guarded
// buffers, their refusals said as the host says every plug-in fault.
//
// Invariants:
//  - The grid arrays handed over by GETWORK stay where they are until END
//    returns: nothing reallocates the work during the run.
//  - GETWORK answering another NX or NY refuses the run: the work's own
//    counts stay, and no motion is handed over.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/ini_settings.h"
#include "core/services.h"
#include "core/state.h"
#include "cutting/checks.h"
#include "cutting/current_tool.h"
#include "cutting/stamp.h"
#include "cutting/state.h"
#include "nc/interp.h"
#include "nc/nc_reader.h"
#include "nc/next_block.h"
#include "nc/state.h"
#include "nc/transform.h"
#include "platform/ui.h"
#include "plugins/korvan_plugin.h"
#include "ui/window/command_panel.h"
#include "ui/input/input_mouse.h"
#include "run/motion_stepping.h"
#include "run/nurbs_stepping.h"
#include "run/plugin_run.h"
#include "ui/plugins/plugin_host.h"
#include "ui/plugins/plugin_host_internal.h"
#include "run/run_internal.h"
#include "run/run_loop.h"
#include "ui/state.h"
#include "view/tool_model.h"
#include "view/view_control.h"
#include "view/resources.h"
#include "work/work_undo.h"
#include "run/instance_sync.h"
#include "ui/window/main_window.h"

namespace {

void* sim_entry(const char* operation) { return plugin_member_entry(kPluginSimulation, plugin_run.member, operation); }

const std::string& sim_file() { return plugin_member_file(kPluginSimulation, plugin_run.member); }

// GETTOOL, GETTOOLLEN and GETARBOR with the current tool, each when present.
void hand_over_tool() {
  CurrentTool& t = current_tool;
  if (void* e = sim_entry("GETTOOL")) {
    PluginToolArgs a;
    tool_to_plugin_args(t.cutter, a);
    a.shift = t.shift;
    a.pen = t.pen;
    GuardedArray<float> corner(2), side(2), extra(2);
    std::memcpy(corner.data(), a.corner, sizeof a.corner);
    std::memcpy(side.data(), a.side, sizeof a.side);
    std::memcpy(extra.data(), a.extra, sizeof a.extra);
    reinterpret_cast<KVSIMGETTOOL_fn>(e)(&a.kind, &a.diameter, corner.data(), &a.e_width, &a.f_height, &a.bottom[0],
                                         side.data(), extra.data(), &a.effective_length, &a.shift, &a.pen);
    if (!corner.sound() || !side.sound() || !extra.sound()) report_plugin_fault(sim_file(), "GETTOOL wrote past a pair");
  }
  if (void* e = sim_entry("GETTOOLLEN")) {
    PluginLengthArgs a;
    length_to_plugin_args(t.length, a);
    GuardedArray<float> values(3);
    std::memcpy(values.data(), a.values, sizeof a.values);
    reinterpret_cast<KVSIMGETTOOLLEN_fn>(e)(&a.level, &a.overhang, &a.neck_length, &a.taper_length, values.data());
    if (!values.sound()) report_plugin_fault(sim_file(), "GETTOOLLEN wrote past its values");
  }
  if (void* e = sim_entry("GETARBOR")) {
    PluginArborArgs a;
    arbor_to_plugin_args(t.holder, a);
    GuardedArray<float> d(KV_ARBOR_DIAMETERS), h(KV_ARBOR_STEPS);
    GuardedArray<int32_t> m(KV_ARBOR_STEPS);
    std::memcpy(d.data(), a.diameters, sizeof a.diameters);
    std::memcpy(h.data(), a.heights, sizeof a.heights);
    std::memcpy(m.data(), a.step_modes, sizeof a.step_modes);
    reinterpret_cast<KVSIMGETARBOR_fn>(e)(&a.defined, &a.kind, &a.steps, d.data(), h.data(), m.data());
    if (!d.sound() || !h.sound() || !m.sound()) report_plugin_fault(sim_file(), "GETARBOR wrote past its arrays");
  }
}

// GETWORK: the grid handed over by pointer. False (the run refused) on
// ok 0 or an answer that changed NX or NY.
bool hand_over_work() {
  WorkGrid& g = work_grid;
  // The box goes out in guarded copies: an answer past them is caught.
  GuardedArray<double> box_max(3), box_origin(3);
  double* max = box_max.data();
  double* origin = box_origin.data();
  max[0] = g.origin_x + (g.nx - 1) * g.pitch;
  max[1] = g.origin_y + (g.ny - 1) * g.pitch;
  max[2] = g.top_z;
  origin[0] = g.origin_x;
  origin[1] = g.origin_y;
  origin[2] = g.bottom_z;
  double pitch = g.pitch;
  int32_t nx = g.nx, ny = g.ny, ok = 0;
  const std::size_t points = static_cast<std::size_t>(g.point_count);
  int32_t* tags = g.line_tags.size() >= points ? g.line_tags.data() : nullptr;
  if (tags == nullptr) {
    // Without kept line tags the plug-in still gets an array it may write.
    plugin_run.scratch_tags.assign(points, 0);
    tags = plugin_run.scratch_tags.data();
  }
  reinterpret_cast<KVSIMGETWORK_fn>(sim_entry("GETWORK"))(max, origin, &pitch, &nx, &ny, g.current_heights.data(),
                                                          g.current_attributes.data(), tags, &ok);
  plugin_run.last_result = ok;
  if (!box_max.sound() || !box_origin.sound()) {
    report_plugin_fault(sim_file(), "GETWORK wrote past the work's box; the run is refused");
    plugin_run.last_result = 0;
    return false;
  }
  if (nx != g.nx || ny != g.ny) {
    report_plugin_fault(sim_file(), "GETWORK changed NX or NY; the run is refused");
    plugin_run.last_result = 0;
    return false;
  }
  return ok != 0;
}

// The plug-in run's start: the member's parameters and path types asked,
// undo kept, the work and the tool handed over. 0 when the member declines
// (nothing has been cut and nothing is left open but what END closes).
int prepare_plugin_run() {
  if (void* e = sim_entry("PARAMETER")) {
    int32_t ok = 0;
    reinterpret_cast<KVSIMPARAMETER_fn>(e)(&ok);
    plugin_run.last_result = ok;
    if (ok == 0) return 0;
  }
  plugin_run.arcs = plugin_run.arcs_outside_xy = plugin_run.helical_arcs = 1;
  if (void* e = sim_entry("PATHTYPE"))
    reinterpret_cast<KVSIMPATHTYPE_fn>(e)(&plugin_run.arcs, &plugin_run.arcs_outside_xy, &plugin_run.helical_arcs);
  end_cursor_animation();
  save_undo_snapshot();
  set_cursor(kCursorWait);
  if (!hand_over_work()) return 0;
  if (void* e = sim_entry("START")) {
    int32_t ok = 0;
    reinterpret_cast<KVSIMSTART_fn>(e)(&ok);
    plugin_run.last_result = ok;
    if (ok == 0) {
      if (void* end = sim_entry("END")) reinterpret_cast<KVSIMEND_fn>(end)();
      return 0;
    }
  }
  hand_over_tool();
  derive_tool_geometry(current_tool.cutter);
  return 1;
}

void report_simulation_fault(const char* what) { report_plugin_fault(sim_file(), what); }

}  // namespace

int run_simulation_plugin(int member) {
  PluginRunEntries entries;
  entries.cut_work = reinterpret_cast<KVSIMCUTWORK_fn>(plugin_member_entry(kPluginSimulation, member, "CUTWORK"));
  entries.end = reinterpret_cast<KVSIMEND_fn>(plugin_member_entry(kPluginSimulation, member, "END"));
  entries.prepare = &prepare_plugin_run;
  entries.hand_over_tool = &hand_over_tool;
  entries.report_fault = &report_simulation_fault;
  entries.path_value = &plugin_table.path_value;
  return run_plugin_simulation(member, entries);
}
