// Loads a NURBS curve straight into nurbs_point_list, as the reader would
// leave it, for the tests of the curve's evaluation and of its stepping.
#pragma once

#include <cstdint>
#include <vector>

#include "core/geometry_types.h"
#include "nc/nurbs.h"
#include "nc/state.h"

inline void load_nurbs_curve(int k, const std::vector<double>& knots, const std::vector<Vec3>& points,
                             const std::vector<double>& weights) {
  alloc_nurbs_buffers();
  NurbsPointList& n = nurbs_point_list;
  n.order = k;
  n.point_count = static_cast<int32_t>(points.size());
  n.knot_count_needed = n.point_count + k;
  n.knot_count = static_cast<int32_t>(knots.size());
  for (std::size_t i = 0; i < points.size(); ++i) {
    n.x[i] = points[i].x;
    n.y[i] = points[i].y;
    n.z[i] = points[i].z;
    n.weight[i] = i < weights.size() ? weights[i] : 1.0;
  }
  for (std::size_t i = 0; i < knots.size(); ++i) n.knots[i] = knots[i];
}
