// A sample simulation plug-in for the tests: cuts the work it was handed
// with a flat end mill of the diameter GETTOOL gave, lowering every point
// within the tool's radius of the segment to the tip's height. Takes arcs
// in the XY plane whole (PATHTYPE: no arcs outside XY, no helices), which
// it cuts along their chord's end points stepped by the pitch. A feed of
// 999 answers alarm 3, a feed of 998 ends the run.
#include <cmath>
#include <cstdint>

#include "plugins/korvan_plugin.h"
#include "sample_common.h"

namespace {

struct Work {
  double origin[3] = {0, 0, 0};
  double pitch = 1;
  int32_t nx = 0, ny = 0;
  float* heights = nullptr;
  unsigned char* attributes = nullptr;
  int32_t* tags = nullptr;
} work;

double radius = 0;
double shift = 0;
int32_t cuts = 0, tools = 0, starts = 0, ends = 0;

// Every point within `radius` of (x, y) lowered to z.
void cut_disc(double x, double y, double z, int32_t line) {
  const double p = work.pitch;
  const int i0 = static_cast<int>(std::floor((x - radius - work.origin[0]) / p));
  const int j0 = static_cast<int>(std::floor((y - radius - work.origin[1]) / p));
  const int i1 = static_cast<int>(std::ceil((x + radius - work.origin[0]) / p));
  const int j1 = static_cast<int>(std::ceil((y + radius - work.origin[1]) / p));
  for (int j = j0 < 0 ? 0 : j0; j <= j1 && j < work.ny; ++j) {
    for (int i = i0 < 0 ? 0 : i0; i <= i1 && i < work.nx; ++i) {
      const double dx = work.origin[0] + i * p - x, dy = work.origin[1] + j * p - y;
      if (dx * dx + dy * dy > radius * radius) continue;
      const std::int64_t k = static_cast<std::int64_t>(j) * work.nx + i;
      if (work.heights[k] > z) {
        work.heights[k] = static_cast<float>(z);
        work.attributes[k] = 1;
        work.tags[k] = line;
      }
    }
  }
}

}  // namespace

extern "C" {

void KVSIMMENUITEM(int32_t* english, char name[KV_NAME_SIZE]) {
  sample::copy_text(name, KV_NAME_SIZE, *english ? "Sample simulation" : "サンプルシミュレーション");
}
void KVSIMINIT(int32_t* ok) { *ok = 1; }
void KVSIMPARAMETER(int32_t* ok) { *ok = 1; }
void KVSIMPATHTYPE(int32_t* arcs, int32_t* arcs_outside_xy, int32_t* helical_arcs) {
  *arcs = 1;
  *arcs_outside_xy = 0;
  *helical_arcs = 0;
}
void KVSIMGETWORK(double max[3], double origin[3], double* pitch, int32_t* nx, int32_t* ny, float* heights,
                  unsigned char* attributes, int32_t* line_tags, int32_t* ok) {
  (void)max;
  for (int a = 0; a < 3; ++a) work.origin[a] = origin[a];
  work.pitch = *pitch;
  work.nx = *nx;
  work.ny = *ny;
  work.heights = heights;
  work.attributes = attributes;
  work.tags = line_tags;
  cuts = tools = 0;
  *ok = 1;
}
void KVSIMSTART(int32_t* ok) {
  ++starts;
  *ok = 1;
}
void KVSIMGETTOOL(int32_t* kind, float* diameter, float corner[2], float* e_width, float* f_height,
                  float* bottom_angle, float side[2], float extra[2], float* effective_length, float* tool_shift,
                  int32_t* pen) {
  (void)kind, (void)corner, (void)e_width, (void)f_height, (void)bottom_angle, (void)side, (void)extra;
  (void)effective_length, (void)pen;
  radius = *diameter / 2;
  shift = *tool_shift;
  ++tools;
}
void KVSIMCUTWORK(int32_t* line, int32_t* motion, double start[3], double end[3], double centre[3], int32_t* plane,
                  double* feed, kv_path_value* path_value, int32_t* ok) {
  (void)motion, (void)centre, (void)plane, (void)path_value;
  ++cuts;
  if (*feed == 999) {
    *ok = -3;
    return;
  }
  if (*feed == 998) {
    *ok = 0;
    return;
  }
  if (*feed == 997) {  // the most negative alarm answer
    *ok = INT32_MIN;
    return;
  }
  const double dx = end[0] - start[0], dy = end[1] - start[1], dz = end[2] - start[2];
  const double length = std::sqrt(dx * dx + dy * dy);
  const int n = static_cast<int>(length / (work.pitch / 2)) + 1;
  for (int s = 0; s <= n; ++s) {
    const double f = static_cast<double>(s) / n;
    cut_disc(start[0] + f * dx, start[1] + f * dy, start[2] + f * dz - shift, *line);
  }
  *ok = 1;
}
void KVSIMEND(void) { ++ends; }
void KVSIMFREE(void) {}

// For the tests: CUTWORK and GETTOOL calls of the last run, START and END
// calls in all.
void kvsample_sim_calls(int32_t* cut_calls, int32_t* tool_calls, int32_t* start_calls, int32_t* end_calls) {
  *cut_calls = cuts;
  *tool_calls = tools;
  *start_calls = starts;
  *end_calls = ends;
}

}  // extern "C"
