// Model files in and out: the import of a mesh of about 200,000 facets
// (a wavy surface of 316 x 316 vertices with walls and a bottom, as binary
// and as text STL) onto a grid of pitch 0.1, and the export of a 2000 x
// 2000 cut work in every kind. Counters: facets (or grid points) per
// second, the file's size and the growth of the peak resident memory
// during the export. Files go to the temporary folder (on disk:
// a text STL of the cut work is gigabytes) and are removed afterwards.
#include <sys/resource.h>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "core/ini_settings.h"
#include "core/state.h"
#include "cutting/state.h"
#include "nc/state.h"
#include "platform/files.h"
#include "platform/text.h"
#include "work/model_export.h"
#include "work/state.h"
#include "work/stl_file.h"
#include "work/work_define.h"

namespace {

constexpr int32_t kSide = 2000;
constexpr int32_t kMeshSide = 316;
constexpr double kMeshStep = 0.5;

std::string bench_folder() {
  std::error_code ec;
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / "korvan-model-bench";
  std::filesystem::create_directories(dir, ec);
  return dir.string();
}

void reset_all() {
  reset_core_state();
  reset_nc_state();
  reset_cutting_state();
  reset_work_state();
  ini_settings.auto_pitch = 0;
  ini_settings.work_pitch = ini_settings.user_pitch = 0.1;
  ini_settings.progress_bar = 0;
}

double wave(double x, double y) { return 10.0 + 3.0 * std::sin(x * 0.11) * std::cos(y * 0.07) + 0.2 * std::sin(x + y); }

// The wavy surface as two triangles per cell, as binary or text STL.
int64_t write_mesh_file(const std::string& path, bool text) {
  std::string out;
  int64_t facets = 0;
  auto facet = [&](const double* a, const double* b, const double* c) {
    const double ux = b[0] - a[0], uy = b[1] - a[1], uz = b[2] - a[2];
    const double vx = c[0] - a[0], vy = c[1] - a[1], vz = c[2] - a[2];
    double n[3] = {uy * vz - uz * vy, uz * vx - ux * vz, ux * vy - uy * vx};
    const double len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    for (double& v : n) v /= len;
    if (text) {
      out += format_c("facet normal %g %g %g\n outer loop\n", n[0], n[1], n[2]);
      for (const double* p : {a, b, c}) out += format_c("  vertex %.7g %.7g %.7g\n", p[0], p[1], p[2]);
      out += " endloop\nendfacet\n";
    } else {
      float f[12] = {static_cast<float>(n[0]), static_cast<float>(n[1]), static_cast<float>(n[2])};
      for (int k = 0; k < 3; ++k) {
        f[3 + k] = static_cast<float>(a[k]);
        f[6 + k] = static_cast<float>(b[k]);
        f[9 + k] = static_cast<float>(c[k]);
      }
      out.append(reinterpret_cast<const char*>(f), sizeof f);
      out.append(2, '\0');
    }
    ++facets;
  };
  if (text) out = "solid wave\n";
  else out.assign(84, ' ');
  for (int32_t j = 0; j + 1 < kMeshSide; ++j) {
    for (int32_t i = 0; i + 1 < kMeshSide; ++i) {
      const double x0 = i * kMeshStep, x1 = x0 + kMeshStep, y0 = j * kMeshStep, y1 = y0 + kMeshStep;
      const double a[3] = {x0, y0, wave(x0, y0)}, b[3] = {x1, y0, wave(x1, y0)};
      const double c[3] = {x0, y1, wave(x0, y1)}, d[3] = {x1, y1, wave(x1, y1)};
      facet(a, b, c);
      facet(d, c, b);
    }
  }
  if (text) {
    out += "endsolid wave\n";
  } else {
    const uint32_t count = static_cast<uint32_t>(facets);
    out.replace(80, 4, reinterpret_cast<const char*>(&count), 4);
  }
  if (!replace_file_atomically(path, out)) std::abort();
  return facets;
}

void BM_import(benchmark::State& state, bool text) {
  reset_all();
  const std::string path = bench_folder() + (text ? "/wave.txt.stl" : "/wave.stl");
  const int64_t facets = write_mesh_file(path, text);
  const int32_t kind = text ? kModelStlText : kModelStlBinary;
  for (auto _ : state) {
    if (load_stl_work(path, kind) != kStlLoadOk) state.SkipWithError("the mesh did not load");
  }
  state.counters["facets"] = static_cast<double>(facets);
  state.counters["facets/s"] =
      benchmark::Counter(static_cast<double>(facets) * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate);
  state.counters["grid_points"] = static_cast<double>(work_grid.point_count);
  state.counters["file_MB"] = static_cast<double>(file_size(path)) / 1e6;
  remove_file(path);
}

// The machined 2000 x 2000 surface of the DMF figures: a flat top, a
// stepped pocket, ball-end scallops and a slight waviness.
void make_cut_work() {
  reset_all();
  const double extent = (kSide - 1) * 0.1;
  if (make_work_from_box({0, 0, 0}, {extent, extent, 30}) != 1) std::abort();
  WorkGrid& g = work_grid;
  for (int32_t j = 0; j < kSide; ++j) {
    for (int32_t i = 0; i < kSide; ++i) {
      const double x = i * 0.1, y = j * 0.1;
      float h = 30.0f;
      if (x > 20 && x < 180 && y > 20 && y < 180) {
        const double edge = std::min(std::min(x - 20, 180 - x), std::min(y - 20, 180 - y));
        const double step = std::floor(edge / 10.0) * 2.0;
        const double phase = std::fmod(x + 0.05 * y, 0.8) - 0.4;
        const double w = 0.02 * std::sin(x * 0.37) * std::sin(y * 0.23);
        h = static_cast<float>(28.0 - step + (0.5 - std::sqrt(0.25 - phase * phase * 0.5)) + w);
      }
      g.current_heights[static_cast<std::size_t>(point_index(g, i, j))] = h;
    }
  }
  g.work_state = kWorkCut;
}

// The process's peak resident memory, MB.
double peak_resident_mb() {
  struct rusage u;
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_maxrss) / 1024.0;
}

void BM_export(benchmark::State& state, int32_t kind, const char* name) {
  make_cut_work();
  const std::string path = bench_folder() + "/" + name;
  const double peak_before = peak_resident_mb();
  for (auto _ : state) {
    if (export_work_model(kind, path) != kModelExportOk) state.SkipWithError(model_export_error.c_str());
  }
  const double points = static_cast<double>(work_grid.point_count);
  state.counters["Mpoints/s"] =
      benchmark::Counter(points / 1e6 * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["file_MB"] = static_cast<double>(file_size(path)) / 1e6;
  // What the export held beyond the work: the file is streamed, so this
  // stays a few MB however large the file grows (run one case alone: the
  // peak is the process's).
  state.counters["peak_growth_MB"] = peak_resident_mb() - peak_before;
  remove_file(path);
}

}  // namespace

BENCHMARK_CAPTURE(BM_import, binary, false)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_import, text, true)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_export, stl_text, kModelStlText, "cut.txt.stl")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_export, stl_binary, kModelStlBinary, "cut.stl")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_export, stl_binary_big, kModelStlBinaryBig, "cut.be.stl")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_export, vrml_faces, kModelVrmlFaces, "cut.faces.wrl")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_export, vrml_grid, kModelVrmlGrid, "cut.grid.wrl")->Unit(benchmark::kMillisecond)->UseRealTime();
