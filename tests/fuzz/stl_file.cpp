// Fuzz harness of STL model files: the input is the file, its kind found
// by the detection, loaded as the work over a small work in both passes
// into a capped grid, and read again as every other kind (text, binary
// both ways, DME) into a reference model's buffer on that grid. A refused
// load must leave the work exactly as it was; an accepted one must give a
// sound grid whose every height is finite and within the model's box, and
// the same load swung by 0 degrees about Z the same heights.
#include <cmath>
#include <vector>

#include "core/ini_settings.h"
#include "core/state.h"
#include "cutting/state.h"
#include "cutting/work_grid.h"
#include "fuzz/fuzz_support.h"
#include "work/model_swing.h"
#include "work/state.h"
#include "work/stl_file.h"
#include "work/work_define.h"

namespace {

constexpr uint64_t kMaxGridBytes = uint64_t{64} << 20;

struct Work {
  int32_t nx, ny, work_state;
  double pitch, origin_x, origin_y, origin_z, top_z;
  std::vector<float> heights;
};

Work take_work() {
  const WorkGrid& g = work_grid;
  const std::size_t n = static_cast<std::size_t>(g.point_count);
  return Work{g.nx, g.ny, g.work_state, g.pitch, g.origin_x, g.origin_y, work_extent.origin_z, g.top_z,
              std::vector<float>(g.current_heights.begin(), g.current_heights.begin() + n)};
}

// Heights compare by value: a swing of 0 degrees may turn -0 into +0
// (-0 + 0 is +0), which is the same height.
bool same_work(const Work& a, const Work& b) {
  return a.nx == b.nx && a.ny == b.ny && a.work_state == b.work_state && a.pitch == b.pitch &&
         a.origin_x == b.origin_x && a.origin_y == b.origin_y && a.origin_z == b.origin_z && a.top_z == b.top_z &&
         a.heights == b.heights;
}

void check_loaded_work() {
  std::string problem;
  if (check_work_grid(&problem) != 1) fuzz_fail("work grid broken after a load: %s", problem.c_str());
  const WorkGrid& g = work_grid;
  const float low = static_cast<float>(work_extent.origin_z), high = static_cast<float>(g.top_z);
  for (int64_t k = 0; k < g.point_count; ++k) {
    const float h = g.current_heights[static_cast<std::size_t>(k)];
    if (!std::isfinite(h) || h < low || h > high) {
      fuzz_fail("height %lld is %g, outside the model's %g .. %g", static_cast<long long>(k), h, low, high);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  reset_fuzz_state();
  reset_work_state();
  work_grid.memory_limit_bytes = kMaxGridBytes;
  ini_settings.auto_pitch = 1;
  ini_settings.auto_pitch_limit = 20000;
  ini_settings.work_pitch = ini_settings.user_pitch = 1.0;
  if (make_work_from_box({0, 0, -1}, {3, 2, 5}) != 1) fuzz_fail("the starting work cannot be made");
  work_grid.current_heights[1] = 2.5f;
  work_grid.work_state = kWorkCut;
  const Work before = take_work();
  const double user_pitch = ini_settings.user_pitch;

  const std::string path = write_fuzz_file("model.stl", std::string_view(reinterpret_cast<const char*>(data), size));
  const int32_t kind = detect_stl_kind(path);
  if (kind != kModelNotStl && kind != kModelStlText && kind != kModelStlBinary && kind != kModelStlBinaryBig) {
    fuzz_fail("detection answered kind %d", kind);
  }

  // Every kind onto the starting grid as a Basis Model, the file's own
  // kind first; the work stays as it is.
  std::vector<float> buffer(static_cast<std::size_t>(work_grid.point_count));
  const int32_t kinds[] = {kind, kModelStlText, kModelStlBinary, kModelStlBinaryBig, kModelDme};
  for (int32_t k : kinds) {
    if (k == kModelNotStl) continue;
    if (load_stl_into_model_buffer(buffer, k, path, 0) != 1) fuzz_fail("a written file cannot be read");
    for (float h : buffer)
      if (!std::isfinite(h)) fuzz_fail("a Basis Model height is not finite");
  }
  if (!same_work(before, take_work())) fuzz_fail("a reference model's load changed the work");

  const int rc = load_stl_work(path, kind);
  if (rc != kStlLoadOk) {
    if (!same_work(before, take_work())) fuzz_fail("a refused file (%d) changed the work", rc);
    if (ini_settings.user_pitch != user_pitch) fuzz_fail("a refused file changed the pitch");
    return 0;
  }
  check_loaded_work();
  if (fuzz_strict()) {
    const Work loaded = take_work();
    axis_swing.request = 1;
    axis_swing.axis = kSwingAxisZ;
    set_swing_angle(0);
    if (load_stl_work(path, kind) != kStlLoadOk) fuzz_fail("the same file refused swung by 0 degrees");
    axis_swing.request = 0;
    if (!same_work(loaded, take_work())) fuzz_fail("a swing of 0 degrees changed the work");
  }
  return 0;
}
