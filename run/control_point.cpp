// The control point's moves asked from above the run, and the one rule
// that places it on a new work.
#include "run/control_point.h"

#include "core/state.h"
#include "cutting/state.h"
#include "nc/state.h"
#include "run/state.h"

void move_control_point(const Vec3& point) { set_control_point(point); }

void exchange_control_point(Vec3& other) { swap_control_point(other); }

void return_to_run_start() {
  set_control_point(run_state.run_start_point);
  modal_state.program_origin = run_state.run_start_origin;
}

void place_control_point_on_work(int32_t rule, const Vec3& specified) {
  const WorkGrid& g = work_grid;
  if (rule == kControlPointCurrent) {
    if (control_point.z < g.top_z) set_control_point(Vec3{control_point.x, control_point.y, g.top_z});
  } else if (rule == kControlPointSpecify) {
    set_control_point(specified);
  } else {
    set_control_point(Vec3{g.origin_x, g.origin_y, g.top_z});
  }
  run_state.run_start_point = control_point;
}
