// Fuzz harness of DMF and DMFZ model files: the input is the file (a
// compressed one when its first byte is 0x0A), loaded over a small work.
// A refused file must leave that work exactly as it was; an accepted one
// must give a sound grid, be cut by a ball on two stripes as on one, and in
// strict mode write and read back bit for bit. The heights reader, the
// header comparison, the Basis Model load and measuring and the container
// reader see the same bytes.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "core/ini_settings.h"
#include "core/state.h"
#include "cutting/current_tool.h"
#include "cutting/state.h"
#include "cutting/work_grid.h"
#include "fuzz/fuzz_support.h"
#include "platform/compress.h"
#include "work/basis_model.h"
#include "work/difference_paint.h"
#include "work/dmf_file.h"
#include "work/state.h"
#include "work/work_define.h"

namespace {

// Bounds of one input: images and grids a fuzzer can reach stay small (a
// load of a uniform file holds two grids at once, the one it replaces and
// the new one; the heights reader's caller owns its array).
constexpr uint64_t kMaxImageBytes = uint64_t{64} << 20;
constexpr uint64_t kMaxGridBytes = uint64_t{128} << 20;
constexpr uint64_t kMaxHeightsPoints = uint64_t{4} << 20;

struct Work {
  int32_t nx, ny, work_state;
  double pitch, origin_x, origin_y, origin_z, top_z, bottom_z;
  std::vector<float> heights;
  std::vector<uint8_t> attributes;
  std::vector<int32_t> tags;
};

Work take_work() {
  const WorkGrid& g = work_grid;
  const std::size_t n = static_cast<std::size_t>(g.point_count);
  Work w{g.nx, g.ny, g.work_state, g.pitch, g.origin_x, g.origin_y, work_extent.origin_z, g.top_z, g.bottom_z,
         {}, {}, {}};
  w.heights.assign(g.current_heights.begin(), g.current_heights.begin() + n);
  w.attributes.assign(g.current_attributes.begin(), g.current_attributes.begin() + n);
  if (!g.line_tags.empty()) w.tags.assign(g.line_tags.begin(), g.line_tags.begin() + n);
  return w;
}

bool same_bits(const std::vector<float>& a, const std::vector<float>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

bool same_work(const Work& a, const Work& b) {
  return a.nx == b.nx && a.ny == b.ny && a.work_state == b.work_state && a.pitch == b.pitch &&
         a.origin_x == b.origin_x && a.origin_y == b.origin_y && a.origin_z == b.origin_z && a.top_z == b.top_z &&
         a.bottom_z == b.bottom_z && same_bits(a.heights, b.heights) && a.attributes == b.attributes &&
         a.tags == b.tags;
}

void check_grid(const char* when) {
  std::string problem;
  if (check_work_grid(&problem) != 1) fuzz_fail("%s: work grid broken: %s", when, problem.c_str());
}

// The accepted work written again and read back.
void check_round_trip() {
  ini_settings.save_level = 3;
  ini_settings.value_type = 0;
  const Work loaded = take_work();
  const std::string path = fuzz_folder() + "/again.dmf";
  const int rc = write_dmf_file(path);
  if (rc != kDmfWriteOk) fuzz_fail("a loaded work does not save: %d %s", rc, dmf_stream.error.c_str());
  const int back = load_dmf_work(path);
  if (back != kDmfReadOk) fuzz_fail("a saved work does not load: %s", dmf_stream.error.c_str());
  if (!same_work(loaded, take_work())) fuzz_fail("the work read back differs from the one written");
}

// A ball of 10 mm (at least two pitches), as a run would cut the loaded
// work with, whatever its pitch; grids above a million points are left
// uncut to keep an input fast (a uniform file of any size is a few bytes).
constexpr int64_t kMaxCutPoints = 1 << 20;
void cut_loaded_work() {
  const WorkGrid& g = work_grid;
  if (g.point_count > kMaxCutPoints) return;
  const float d = static_cast<float>(std::max(10.0, 2 * g.pitch));
  CutterRecord& c = tool_table.cutter[1];
  c = CutterRecord{};
  c.defined = 1;
  c.kind = kCutterBall;
  c.diameter = d;
  c.corner_radius = c.f_height = d / 2;
  c.effective_length = 3 * d;
  if (select_tool(1, 0, g.pitch) != 1) fuzz_fail("the ball of %g mm cannot be selected", d);
  cut_fuzz_work_once();
}

// The same file as the Basis Model of whatever work is there: the work
// stays as it is; an accepted model has a height or no data on every
// point, and the measuring against it, from the file or from memory,
// answers one of its codes with numbers.
void check_basis_model(const std::string& path) {
  const Work work = take_work();
  const WorkGrid& g = work_grid;
  auto check_measure = [&](const char* from) {
    DifferenceMeasure m;
    const int32_t code = measure_difference_at_cursor_from_file(g.nx / 2, g.ny / 2, m);
    if (code < 0 || code > 4) fuzz_fail("measuring %s answered %d", from, code);
    if (code == kMeasureOk && (!std::isfinite(m.vertical) || !std::isfinite(m.nearest))) {
      fuzz_fail("measuring %s gave no numbers", from);
    }
  };
  ini_settings.basis_model_name = ini_settings.basis_model_path = path;
  check_measure("from the file");
  if (load_basis_or_merge_model(path) == 1) {
    const float* h = basis_model_heights_for_grid();
    if (h == nullptr) fuzz_fail("a loaded Basis Model is not there");
    for (int64_t k = 0; k < g.point_count; ++k) {
      if (!std::isfinite(h[k])) fuzz_fail("a Basis Model height is no number");
    }
    check_measure("in memory");
  }
  if (!same_work(work, take_work())) fuzz_fail("loading the Basis Model changed the work");
  free_basis_model_buffer();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  reset_fuzz_state();
  reset_work_state();
  dmf_reader_limits.max_image_bytes = kMaxImageBytes;
  work_grid.memory_limit_bytes = kMaxGridBytes;
  ini_settings.auto_pitch = 0;
  ini_settings.work_pitch = 1.0;
  ini_settings.user_pitch = 1.0;
  if (make_work_from_box({0, 0, -1}, {3, 2, 5}) != 1) fuzz_fail("the starting work cannot be made");
  work_grid.current_heights[1] = 2.5f;
  work_grid.work_state = kWorkCut;
  const Work before = take_work();

  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const bool compressed = size > 0 && data[0] == 0x0A;
  const std::string path = write_fuzz_file(compressed ? "model.dmfz" : "model.dmf", bytes);
  const int rc = load_dmf_work(path);
  if (rc == kDmfReadOk) {
    check_grid("after a load");
    if (fuzz_strict()) check_round_trip();
    cut_loaded_work();
    check_grid("after a cut");
  } else {
    check_grid("after a refused load");
    if (!same_work(before, take_work())) fuzz_fail("a refused file (%s) changed the work", dmf_result_name(rc));
  }

  // The heights alone, as the Basis Model reads them.
  if (open_dmf_for_read(path)) {
    Vec3 origin;
    int32_t nx = 0, ny = 0;
    if (read_dmf_header(origin, nx, ny) == kDmfReadOk &&
        static_cast<uint64_t>(nx) * static_cast<uint64_t>(ny) <= kMaxHeightsPoints) {
      std::vector<float> heights(static_cast<std::size_t>(nx) * static_cast<std::size_t>(ny));
      double pitch = 0;
      if (read_dmf_heights(nx, ny, pitch, heights) != kDmfReadOk) fuzz_fail("heights of an accepted header");
    }
    close_dmf_file();
  }
  const int match = check_dmf_matches_work(path);
  if (match < 0 || match > 4) fuzz_fail("header comparison answered %d", match);

  check_basis_model(path);

  std::string out, error;
  const int unpacked = decompress_buffer(bytes, out, 1 << 20, &error);
  if (unpacked == kCompressOk && fuzz_strict()) {
    std::string again, back;
    if (compress_buffer(out, again, 4096, &error) != kCompressOk) fuzz_fail("compress: %s", error.c_str());
    if (decompress_buffer(again, back, 1 << 20, &error) != kCompressOk || back != out) {
      fuzz_fail("a compressed buffer does not read back: %s", error.c_str());
    }
  }
  return 0;
}
