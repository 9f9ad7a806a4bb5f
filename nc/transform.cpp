// Scaling of coordinates as they are read.
#include "nc/transform.h"

#include "core/state.h"
#include "nc/state.h"

void scale_axis_value(int axis, double& value) {
  if (axis < 0 || axis > 2 || !controller_settings.scale_effect[static_cast<std::size_t>(axis)]) return;
  const double factor = modal_state.scaling_p_factor ? modal_state.scaling_factor
                                                     : modal_state.axis_scale[static_cast<std::size_t>(axis)];
  const double centre = modal_state.scaling_centre[axis];
  value = (value - centre) * factor + centre;
}
