// The swing of a model load: the rotation of points and normals, and the
// two passes of a swung DMF over its checked stream (the box of the swung
// points, then the closed profiles of the rows or columns drawn into the
// new grid), with the whole swung loads of a file, an image and the work.
#include "work/model_swing.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "core/geometry.h"
#include "core/ini_settings.h"
#include "core/services.h"
#include "core/state.h"
#include "cutting/current_tool.h"
#include "cutting/state.h"
#include "platform/text.h"
#include "work/dmf_file.h"
#include "work/state.h"
#include "work/work_define.h"
#include "work/work_undo.h"

namespace {

void widen_swung(SwungDmfScan& scan, double x, double y, double z) {
  double p[3] = {x, y, z};
  swing_point_about_centre(p);
  widen_box_vec3(scan.min, scan.max, p);
}

// The file's height of point k (the one height of a uniform file).
float source_height(const SwungDmfScan& s, int64_t k) { return dmf_point_height(s.uniform ? 0 : k); }

// Grid points of the new grid along an extent: trunc(extent / pitch + 1.5),
// at least 2; -1 when beyond what a grid may hold.
int32_t swung_count(double extent, double pitch) {
  const double n = extent / pitch + 1.5;
  if (!(n < static_cast<double>(kMaxWorkPoints / 2))) return -1;
  return std::max(2, static_cast<int32_t>(n));
}

// One closed profile, swung, drawn into one target line of the grid: the
// segments whose swung coordinate `along` (0 X, 1 Y) increases fill the
// points between, each keeping the higher height.
void draw_profile(const std::vector<double>& along, const std::vector<double>& z, double start, double pitch,
                  int32_t count, float* line, int64_t stride) {
  for (std::size_t k = 0; k + 1 < along.size(); ++k) {
    const double ax = along[k], bx = along[k + 1];
    if (!(ax < bx)) continue;
    const double az = z[k], bz = z[k + 1];
    const double first = (ax - start) / pitch;
    const double last = (bx - start) / pitch;
    if (!(last > -1.0) || !(first < static_cast<double>(count))) continue;
    const int32_t c0 = first <= 0 ? 0 : static_cast<int32_t>(first);
    const int32_t c1 = last >= count - 1 ? count - 1 : static_cast<int32_t>(last);
    for (int32_t c = c0; c <= c1; ++c) {
      const double x = start + c * pitch;
      if (x < ax || x > bx) continue;
      const float h = double_to_float(az + (x - ax) * (bz - az) / (bx - ax));
      float& cell = line[static_cast<int64_t>(c) * stride];
      if (h > cell) cell = h;
    }
  }
}

// The swung load from the open stream, the swing already set.
int load_swung_stream() {
  Vec3 origin;
  int32_t nx = 0, ny = 0;
  int rc = read_dmf_header(origin, nx, ny);
  if (rc != kDmfReadOk) {
    close_dmf_file();
    return rc;
  }
  SwungDmfScan scan;
  rc = scan_swung_dmf_bounds(scan);
  if (rc != kDmfReadOk) {
    close_dmf_file();
    return rc;
  }
  if (alloc_work_grid_beside_current(scan.nx, scan.ny, scan.pitch) != 1) {
    dmf_stream.error = work_grid.alloc_failure_detail;
    close_dmf_file();
    return kDmfReadNoMemory;
  }
  WorkGrid& g = work_grid;
  g.allocated = true;
  g.pitch = scan.pitch;
  g.pitch_sq = scan.pitch * scan.pitch;
  select_tool(tool_table.current_tool, 0, g.pitch);
  resample_swung_dmf_into_work(scan);
  close_dmf_file();
  IniSettings& ini = ini_settings;
  ini.work_pitch = g.pitch;
  if (ini.auto_move_pitch) ini.move_pitch = ini.move_pitch_factor * g.pitch;
  init_fresh_work();
  fill_line_tags_with_default();
  fill_attributes_with_default();
  if (ini.bottom_filter != 0) apply_bottom_filter();
  save_undo_snapshot();
  return kDmfReadOk;
}

}  // namespace

void set_swing_angle(double degrees) {
  AxisSwing& swing = axis_swing;
  swing.angle = degrees;
  // Quarter turns are exact: through pi the cosine of 90 degrees is 6e-17,
  // which scatters the points of one face across a grid line, so that a
  // forward profile edge misses the first row of the block stood on end.
  const double quarters = degrees / 90.0;
  if (std::isfinite(quarters) && quarters == std::round(quarters) && std::fabs(quarters) < 1e15) {
    static constexpr double kCosine[4] = {1, 0, -1, 0}, kSine[4] = {0, 1, 0, -1};
    const auto q = static_cast<std::size_t>((static_cast<int64_t>(std::fmod(quarters, 4.0)) + 4) % 4);
    swing.cosine = kCosine[q];
    swing.sine = kSine[q];
    return;
  }
  const double r = degrees * std::numbers::pi / 180.0;
  swing.cosine = std::cos(r);
  swing.sine = std::sin(r);
}

void rotate_point_about_swing_axis(double p[3]) {
  const double c = axis_swing.cosine, s = axis_swing.sine;
  const double x = p[0], y = p[1], z = p[2];
  if (axis_swing.axis == kSwingAxisX) {
    p[1] = c * y - s * z;
    p[2] = s * y + c * z;
  } else if (axis_swing.axis == kSwingAxisY) {
    p[0] = c * x + s * z;
    p[2] = c * z - s * x;
  } else {
    p[0] = c * x - s * y;
    p[1] = c * y + s * x;
  }
}

void swing_point_about_centre(double p[3]) {
  const Vec3& o = axis_swing.centre;
  p[0] -= o.x;
  p[1] -= o.y;
  p[2] -= o.z;
  rotate_point_about_swing_axis(p);
  p[0] += o.x;
  p[1] += o.y;
  p[2] += o.z;
}

int scan_swung_dmf_bounds(SwungDmfScan& scan) {
  const DmfStream& dmf = dmf_stream;
  if (!dmf.open || !dmf.header_checked) return kDmfReadNotOpen;
  scan = SwungDmfScan{};
  Vec3 origin = dmf_placement_origin();
  scan.source_nx = dmf.nx;
  scan.source_ny = dmf.ny;
  scan.uniform = dmf.uniform;
  scan.source_origin_x = origin.x;
  scan.source_origin_y = origin.y;
  scan.pitch = dmf.pitch;
  scan.bottom = dmf_bottom_height();
  // The profiles of a Z swing would not turn the plan: the work would not
  // be the one asked for.
  if (axis_swing.axis != kSwingAxisX && axis_swing.axis != kSwingAxisY) {
    dmf_stream.error = "a DMF model turns about X or Y only, not about Z";
    return kSwungAxisZ;
  }
  scan.axis = axis_swing.axis;
  const double p = scan.pitch;
  const double far_x = origin.x + (dmf.nx - 1) * p, far_y = origin.y + (dmf.ny - 1) * p;
  if (dmf.uniform) {
    const double h = dmf_point_height(0);
    widen_swung(scan, origin.x, origin.y, h);
    widen_swung(scan, far_x, origin.y, h);
    widen_swung(scan, origin.x, far_y, h);
    widen_swung(scan, far_x, far_y, h);
  } else {
    for (int32_t j = 0; j < dmf.ny; ++j) {
      for (int32_t i = 0; i < dmf.nx; ++i) {
        widen_swung(scan, origin.x + i * p, origin.y + j * p, dmf_point_height(static_cast<int64_t>(j) * dmf.nx + i));
      }
    }
  }
  widen_swung(scan, origin.x, origin.y, scan.bottom);
  widen_swung(scan, far_x, origin.y, scan.bottom);
  widen_swung(scan, origin.x, far_y, scan.bottom);
  widen_swung(scan, far_x, far_y, scan.bottom);
  scan.nx = swung_count(scan.max.x - scan.min.x, p);
  scan.ny = swung_count(scan.max.y - scan.min.y, p);
  if (scan.nx < 0 || scan.ny < 0 ||
      static_cast<uint64_t>(scan.nx) * static_cast<uint64_t>(scan.ny) > kMaxWorkPoints) {
    dmf_stream.error = "the swung model is beyond the grid limit";
    return kSwungCountsTooLarge;
  }
  scan.max.x = scan.min.x + (scan.nx - 1) * p;
  scan.max.y = scan.min.y + (scan.ny - 1) * p;
  return kDmfReadOk;
}

int resample_swung_dmf_into_work(const SwungDmfScan& scan) {
  const DmfStream& dmf = dmf_stream;
  WorkGrid& g = work_grid;
  if (!dmf.open || !dmf.header_checked || dmf.nx != scan.source_nx || dmf.ny != scan.source_ny) return kDmfReadNotOpen;
  if (g.nx != scan.nx || g.ny != scan.ny || g.current_heights.size() < static_cast<uint64_t>(g.point_count)) {
    return kDmfReadNotOpen;
  }
  const double p = scan.pitch;
  const double bottom = scan.min.z;
  std::fill_n(g.current_heights.begin(), g.point_count, double_to_float(bottom));
  for (std::size_t k = 0; k < g.coordinate_table.size(); ++k) g.coordinate_table[k] = static_cast<double>(k) * p;
  g.work_state = kWorkCut;
  float* heights = g.current_heights.data();
  const bool along_x = scan.axis == kSwingAxisY;
  // Profiles along X per source row (Y swing), along Y per source column.
  const int32_t lines = along_x ? scan.source_ny : scan.source_nx;
  const int32_t points = along_x ? scan.source_nx : scan.source_ny;
  const double start = along_x ? scan.source_origin_x : scan.source_origin_y;
  std::vector<double> along(static_cast<std::size_t>(points) + 3), z(along.size());
  for (int32_t line = 0; line < lines; ++line) {
    // The target line is the source line: the swing keeps that coordinate.
    if (line >= (along_x ? g.ny : g.nx)) break;
    const double fixed = along_x ? scan.source_origin_y + line * p : scan.source_origin_x + line * p;
    auto put = [&](std::size_t k, double a, double h) {
      double q[3];
      if (along_x) {
        q[0] = a, q[1] = fixed, q[2] = h;
      } else {
        q[0] = fixed, q[1] = a, q[2] = h;
      }
      swing_point_about_centre(q);
      along[k] = along_x ? q[0] : q[1];
      z[k] = q[2];
    };
    put(0, start, scan.bottom);
    for (int32_t k = 0; k < points; ++k) {
      const int64_t index = along_x ? static_cast<int64_t>(line) * scan.source_nx + k
                                    : static_cast<int64_t>(k) * scan.source_nx + line;
      put(static_cast<std::size_t>(k) + 1, start + k * p, source_height(scan, index));
    }
    put(static_cast<std::size_t>(points) + 1, start + (points - 1) * p, scan.bottom);
    put(static_cast<std::size_t>(points) + 2, start, scan.bottom);
    if (along_x) {
      draw_profile(along, z, scan.min.x, p, g.nx, heights + static_cast<int64_t>(line) * g.nx, 1);
    } else {
      draw_profile(along, z, scan.min.y, p, g.ny, heights + line, g.nx);
    }
  }
  g.origin_x = scan.min.x;
  g.origin_y = scan.min.y;
  work_extent.origin_z = scan.min.z;
  work_extent.max_x = scan.max.x;
  work_extent.max_y = scan.max.y;
  g.top_z = scan.max.z;
  g.bottom_z = scan.min.z;
  work_definition.min_corner = scan.min;
  work_definition.max_corner = scan.max;
  return kDmfReadOk;
}

int load_swung_dmf_work(const std::string& path) {
  ModelLoadScope loading;
  if (!open_dmf_for_read(path)) return dmf_stream.open_result;
  return load_swung_stream();
}

int load_swung_dmf_image(std::string image, const std::string& name) {
  ModelLoadScope loading;
  open_dmf_image_for_read(std::move(image), name);
  return load_swung_stream();
}

int swing_current_work() {
  // Float heights whatever VALUE TYPE says: the image is only a carrier.
  IniSettings& ini = ini_settings;
  const int32_t value_type = ini.value_type;
  ini.value_type = 0;
  std::string image;
  const int rc = write_dmf_image(image);
  ini.value_type = value_type;
  if (rc != kDmfWriteOk) return kSwungNoImage;
  return load_swung_dmf_image(std::move(image), "the work");
}
