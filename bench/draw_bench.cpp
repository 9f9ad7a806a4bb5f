// The work drawing: a full drawing of a cut work and the partial redraw
// after one stamp of a 10 mm tool, for grids of 500 x 500 and 1000 x 1000
// points (a 100 mm square work, pitches 0.2 and 0.1 mm) fitted to views of
// 1280 x 800 and 1920 x 1080 pixels, on one core. The display step is the
// one the view would choose (OPTIMIZE DRAWING YES, OPTIMIZE DOTS 3) or 1
// (full detail). Counters: "step" the display step, "cells" the displayed
// cells; for the partial redraw "box_px" the pixels of the redraw box.
// Goals: a full drawing of 1000 x 1000 within 50 ms, a partial redraw after
// a D10 stamp within 1 ms. The tool animation step (restore the old tool's
// box, project and draw a D10 tool with a two-step holder, 90 mm tall and
// so about 500 x 900 pixels) within 0.5 ms; the copy of the box dominates.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <vector>

#include "core/ini_settings.h"
#include "core/state.h"
#include "cutting/state.h"
#include "cutting/work_grid.h"
#include "view/projection.h"
#include "view/resources.h"
#include "view/shading.h"
#include "view/shading_internal.h"
#include "view/tool_model.h"
#include "view/work_drawing.h"

namespace {

constexpr double kWorkSize = 100.0;  // mm
constexpr double kToolRadius = 5.0;  // mm, a D10 tool

// A cut-looking surface: waves between 5 and 25 mm, some pens.
void make_work(int32_t points) {
  reset_cutting_state();
  reset_ini_settings();
  reset_command_line_options();
  reset_view_state();
  WorkGrid& g = work_grid;
  g.nx = g.ny = points;
  g.pitch = kWorkSize / (points - 1);
  g.pitch_sq = g.pitch * g.pitch;
  g.bottom_z = 0.0;
  g.top_z = 30.0;
  if (alloc_work_grid(1) != 1) return;
  g.allocated = true;
  g.work_state = kWorkCut;
  for (int32_t j = 0; j < points; ++j) {
    for (int32_t i = 0; i < points; ++i) {
      const double x = i * g.pitch, y = j * g.pitch;
      const int64_t k = point_index(g, i, j);
      g.current_heights[k] = static_cast<float>(15.0 + 6.0 * std::sin(x * 0.11) + 4.0 * std::cos(y * 0.07 + x * 0.02));
      g.current_attributes[k] = static_cast<uint8_t>(((i / 97 + j / 89) % 4) * 2);
    }
  }
}

void prepare_view(int32_t width, int32_t height, bool full_detail) {
  set_view_rectangle(0, 0, width, height);
  update_view_rotation();
  set_rotation_centre_work_centre();
  set_eye_distance_from_work();
  fit_view_scale_to_window();
  if (full_detail) compute_display_step(0);
  project_grid_to_screen();
  create_gdi_resources();
  resize_offscreen_image(width, height);
  set_view_clip(SurfaceRect{0, 0, width, height});
}

// One stamp of the D10 flat tool at (cx, cy) down to z, re-projecting each
// lowered point as the stamp does.
void stamp_once(double cx, double cy, float z) {
  reset_dirty_rectangle();
  WorkGrid& g = work_grid;
  const int32_t i0 = std::max(0, static_cast<int32_t>((cx - kToolRadius) / g.pitch));
  const int32_t i1 = std::min(g.nx - 1, static_cast<int32_t>((cx + kToolRadius) / g.pitch) + 1);
  const int32_t j0 = std::max(0, static_cast<int32_t>((cy - kToolRadius) / g.pitch));
  const int32_t j1 = std::min(g.ny - 1, static_cast<int32_t>((cy + kToolRadius) / g.pitch) + 1);
  for (int32_t j = j0; j <= j1; ++j) {
    for (int32_t i = i0; i <= i1; ++i) {
      const double dx = i * g.pitch - cx, dy = j * g.pitch - cy;
      if (dx * dx + dy * dy > kToolRadius * kToolRadius) continue;
      const int64_t k = point_index(g, i, j);
      if (g.current_heights[k] <= z) continue;
      g.current_heights[k] = z;
      g.current_attributes[k] = 2 * 3;
      reproject_grid_point(i, j, k, z);
    }
  }
}

// Every case reports the same counters, 0 where a case does not measure one:
// the CSV and JSON readers of the results expect one set of columns.
struct DrawCounters {
  double box_px = 0;
  double polygons = 0;
  double levels = 0;
};

void add_counters(benchmark::State& state, const DrawCounters& extra) {
  state.counters["step"] = display_step.step;
  state.counters["cells"] = static_cast<double>(display_step.cell_columns) * display_step.cell_rows;
  state.counters["box_px"] = extra.box_px;
  state.counters["polygons"] = extra.polygons;
  state.counters["levels"] = extra.levels;
}

void BM_full_drawing(benchmark::State& state) {
  make_work(static_cast<int32_t>(state.range(0)));
  prepare_view(static_cast<int32_t>(state.range(1)), static_cast<int32_t>(state.range(2)), state.range(3) != 0);
  for (auto _ : state) {
    draw_work_surface();
    benchmark::DoNotOptimize(gdi_resources.offscreen.pixels.data());
  }
  // The full drawing's box is the whole view.
  const Surface& view = gdi_resources.offscreen;
  add_counters(state, DrawCounters{static_cast<double>(view.width) * view.height, 0, 0});
}

void BM_partial_redraw_after_stamp(benchmark::State& state) {
  make_work(static_cast<int32_t>(state.range(0)));
  prepare_view(static_cast<int32_t>(state.range(1)), static_cast<int32_t>(state.range(2)), state.range(3) != 0);
  draw_work_surface();
  int64_t n = 0;
  double box_pixels = 0;
  for (auto _ : state) {
    // A stamp a little further along a line each time, a little deeper
    // each pass, so that every stamp lowers points.
    const double t = static_cast<double>(n % 80) / 80.0;
    const float z = static_cast<float>(14.0 - 0.01 * (n / 80));
    stamp_once(10.0 + 80.0 * t, 30.0 + 40.0 * t, z);
    const auto start = std::chrono::steady_clock::now();
    redraw_dirty_region(gdi_resources.offscreen, 0);
    const auto stop = std::chrono::steady_clock::now();
    state.SetIterationTime(std::chrono::duration<double>(stop - start).count());
    const SurfaceRect& b = work_drawing.redraw_box;
    box_pixels += static_cast<double>(b.right - b.left) * (b.bottom - b.top);
    ++n;
  }
  add_counters(state, DrawCounters{n > 0 ? box_pixels / static_cast<double>(n) : 0.0, 0, 0});
}

// The polygons of every cell of a 1000 x 1000 work in full detail at
// 1920 x 1080, filled one by one as the full drawing fills them: through
// fill_polygon (scanner 0) or the general scan converter alone (scanner 1).
// The cells' mix of triangles and quadrilaterals of a few pixels each.
void BM_fill_cell_polygons(benchmark::State& state) {
  make_work(1000);
  prepare_view(1920, 1080, true);
  const WorkGrid& g = work_grid;
  const CellShading shading = make_cell_shading();
  std::vector<SurfacePoint> points;
  std::vector<int32_t> counts;
  std::vector<uint32_t> colours;
  for (int32_t iy = 0; iy + 1 < g.ny; ++iy) {
    for (int32_t ix = 0; ix + 1 < g.nx; ++ix) {
      SurfacePoint p[7];
      int32_t c[2], b[2];
      const int32_t n = cell_polygons(shading, ix, iy, 1, 1, p, c, b);
      for (int32_t i = 0, used = 0; i < n; used += c[i], ++i) {
        points.insert(points.end(), p + used, p + used + c[i]);
        counts.push_back(c[i]);
        colours.push_back(shade_ramps.brushes[b[i]]);
      }
    }
  }
  Surface& target = gdi_resources.offscreen;
  const bool scanned = state.range(0) != 0;
  for (auto _ : state) {
    const SurfacePoint* p = points.data();
    for (std::size_t i = 0; i < counts.size(); p += counts[i], ++i) {
      if (scanned) {
        fill_polygon_scanned(target, p, counts[i], colours[i]);
      } else {
        fill_polygon(target, p, counts[i], colours[i]);
      }
    }
    benchmark::DoNotOptimize(target.pixels.data());
  }
  add_counters(state, DrawCounters{0, static_cast<double>(counts.size()), 0});
}

// A D10 flat tool 40 mm out of a holder of two cylindrical steps.
void make_tool() {
  CurrentTool& t = current_tool;
  t = CurrentTool{};
  t.cutter.defined = 1;
  t.cutter.kind = kCutterFlat;
  t.cutter.diameter = 10;
  t.cutter.effective_length = 30;
  t.length.level = kLength1;
  t.length.overhang = 40;
  t.bottom_end_radius = t.flank_start_radius = t.cutting_radius = t.shank_radius = 5;
  ArborRecord holder;
  holder.defined = 1;
  holder.kind = kArbor;
  holder.steps = 2;
  holder.diameter[0] = 30, holder.diameter[1] = 50;
  holder.height[0] = 20, holder.height[1] = 30;
  t.holder_step_z[0] = 40, t.holder_step_z[1] = 60, t.holder_step_z[2] = 90;
  alloc_tool_model();
  build_tool_display_profile(holder);
}

void BM_tool_animation_step(benchmark::State& state) {
  make_work(500);
  prepare_view(static_cast<int32_t>(state.range(0)), static_cast<int32_t>(state.range(1)), false);
  draw_work_surface();
  make_tool();
  Surface window = gdi_resources.offscreen;
  int64_t n = 0;
  for (auto _ : state) {
    const double t = static_cast<double>(n % 200) / 200.0;
    redraw_tool(window, gdi_resources.offscreen, Vec3{10.0 + 80.0 * t, 30.0 + 40.0 * t, 20.0});
    benchmark::DoNotOptimize(window.pixels.data());
    ++n;
  }
  add_counters(state, DrawCounters{0, 0, static_cast<double>(tool_display_model.level_count)});
}

void drawing_cases(benchmark::internal::Benchmark* b) {
  b->ArgNames({"grid", "width", "height", "detail"});
  for (int64_t grid : {500, 1000}) {
    for (auto [w, h] : {std::pair{1280, 800}, std::pair{1920, 1080}}) {
      for (int64_t detail : {0, 1}) b->Args({grid, w, h, detail});
    }
  }
}

}  // namespace

BENCHMARK(BM_full_drawing)->Apply(drawing_cases)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_fill_cell_polygons)->ArgNames({"scanner"})->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_tool_animation_step)->ArgNames({"width", "height"})->Args({1280, 800})->Args({1920, 1080})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_partial_redraw_after_stamp)->Apply(drawing_cases)->UseManualTime()->Unit(benchmark::kMicrosecond);
