// Records the steps a motion hands to the stamp through the position-panel
// hook: the previous point, the control point and the step index.
#pragma once

#include <vector>

#include "core/geometry_types.h"
#include "cutting/state.h"

struct StepRecord {
  Vec3 previous, control;
  int index;
};

// Where record_step writes; null records nothing.
inline std::vector<StepRecord>* recorded_steps = nullptr;
inline void record_step(int index) {
  if (recorded_steps) recorded_steps->push_back({stamp_inputs.previous_point, stamp_inputs.control_point, index});
}
