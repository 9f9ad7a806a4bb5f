// The whole-motion sweep against stepping the stamp along the same motion:
// level lines along X and oblique, a quarter arc and a full circle in G17
// (flat end mill of 10 mm), a sloped line and a G18 arc over the top (ball
// of 10 mm), at pitches 0.1 and 0.05 mm, on the calling thread alone and
// with one stripe per processor. The stamp steps at the grid pitch, as a
// run with PITCH(MOVE) equal to the pitch would. Counters, per iteration:
//   sweep_ms   the sweep of the motion
//   stamp_ms   the stamps of the same motion
//   ratio      stamp_ms / sweep_ms
//   points     grid points the sweep lowered
// The benchmark's own time is the sum of both. Tabular output by default.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <numbers>
#include <thread>

#include "core/ini_settings.h"
#include "core/state.h"
#include "cutting/current_tool.h"
#include "cutting/cut_threads.h"
#include "cutting/stamp.h"
#include "cutting/state.h"
#include "cutting/sweep.h"
#include "cutting/work_grid.h"
#include "nc/state.h"
#include "bench_tools.h"

namespace {

constexpr int kAllThreads = -1;  // the "stripes" argument for one stripe per processor

enum BenchMotion { kAlongX, kOblique, kQuarterArc, kFullCircle, kSlopedBall, kG18Arc, kMotionCount };
const char* const kMotionNames[] = {"along X", "oblique", "G17 quarter", "G17 circle", "sloped ball", "G18 arc"};


// The arc of a motion: centre, radius, start angle and sweep (radians) in
// the plane of axes (first, second).
struct BenchArc {
  Vec3 centre;
  double radius, start, sweep;
  int type;
  std::array<int32_t, 3> axes;
};

BenchArc arc_of(int motion) {
  const double q = std::numbers::pi / 2;
  if (motion == kQuarterArc) return {{50, 10, -2}, 40, q * 0.5, q, kMotionArcCcw, {0, 1, 2}};
  if (motion == kFullCircle) return {{50, 30, -2}, 25, 0, 4 * q, kMotionArcCcw, {0, 1, 2}};
  // G18: from Z toward X; over the top from -50 to +50 degrees.
  return {{50, 30, -42}, 40, -q * 5 / 9, q * 10 / 9, kMotionArcCcw, {2, 0, 1}};
}

bool is_arc(int motion) { return motion == kQuarterArc || motion == kFullCircle || motion == kG18Arc; }

// The control point at fraction f of the motion.
Vec3 point_at(int motion, double f) {
  switch (motion) {
    case kAlongX: return {5 + 90 * f, 30, -2};
    case kOblique: return {5 + 90 * f, 5 + 50 * f, -2};
    case kSlopedBall: return {5 + 90 * f, 8 + 44 * f, -0.5 - 3 * f};
  }
  const BenchArc a = arc_of(motion);
  const std::array<int32_t, 3>& ax = a.axes;
  const double u1 = std::cos(a.start), u2 = std::sin(a.start), t = f * a.sweep;
  Vec3 p = a.centre;
  p[ax[0]] = a.centre[ax[0]] + a.radius * (std::cos(t) * u1 - std::sin(t) * u2);
  p[ax[1]] = a.centre[ax[1]] + a.radius * (std::cos(t) * u2 + std::sin(t) * u1);
  return p;
}

double length_of(int motion) {
  if (is_arc(motion)) {
    const BenchArc a = arc_of(motion);
    return a.radius * a.sweep;
  }
  const Vec3 s = point_at(motion, 0), e = point_at(motion, 1);
  return std::hypot(e.x - s.x, e.y - s.y, e.z - s.z);
}

void set_motion_block(int motion) {
  MotionBlock& b = motion_block;
  b = MotionBlock{};
  b.start = point_at(motion, 0);
  b.end = motion == kFullCircle ? b.start : point_at(motion, 1);
  b.feed = 1000;
  modal_state.program_origin = {};
  modal_state.axes = {0, 1, 2};
  modal_state.plane = 17;
  b.motion_type = kMotionLine;
  if (!is_arc(motion)) return;
  const BenchArc a = arc_of(motion);
  b.motion_type = a.type;
  modal_state.axes = a.axes;
  modal_state.plane = a.axes[2] == 2 ? 17 : 18;
  b.finished_centre = b.centre = a.centre;
  b.start_unit = {};
  b.start_unit[a.axes[0]] = std::cos(a.start);
  b.start_unit[a.axes[1]] = std::sin(a.start);
  b.start_radius = b.end_radius = a.radius;
  b.sweep = a.sweep;
}

using Clock = std::chrono::steady_clock;

// args: motion (BenchMotion), pitch in um, stripes (0: no pool; kAllThreads:
// one per processor).
void BM_sweep_vs_stamp(benchmark::State& state) {
  const int motion = static_cast<int>(state.range(0));
  const double pitch = static_cast<double>(state.range(1)) / 1000.0;
  const int stripes = state.range(2) == kAllThreads ? static_cast<int>(std::thread::hardware_concurrency())
                                                    : static_cast<int>(state.range(2));
  state.SetLabel(kMotionNames[motion]);
  reset_cutting_state();
  reset_ini_settings();
  ini_settings.checks.arbor_check = 0;
  ini_settings.checks.interference = 0;
  if (alloc_bench_grid(pitch) != 1) {
    state.SkipWithError("no grid");
    return;
  }
  define_bench_tool(motion == kSlopedBall || motion == kG18Arc ? kCutterBall : kCutterFlat, 10);
  alloc_thread_tables(stripes, 0);
  if (stripes > 0) start_cut_threads();
  set_stamp_grid_context();
  set_motion_block(motion);
  stamp_inputs = StampInputs{};
  stamp_inputs.batch = 1;
  stamp_inputs.program_origin = {};
  stamp_inputs.motion_type = motion_block.motion_type;
  stamp_inputs.feed = 1000;
  stamp_inputs.plane = modal_state.plane;
  const int steps = std::max(1, static_cast<int>(std::ceil(length_of(motion) / pitch)));
  WorkGrid& g = work_grid;
  double sweep_s = 0, stamp_s = 0;
  int64_t lowered = 0;
  for (auto _ : state) {
    std::fill(g.current_heights.begin(), g.current_heights.end(), 0.0f);
    stamp_inputs.control_point = motion_block.end;
    stamp_inputs.previous_point = motion_block.start;
    const auto t0 = Clock::now();
    const int rc = sweep_tool_along_motion(g.current_heights.data(), g.current_attributes.data(), g.line_tags.data(),
                                           g.nx, g.ny, g.last_column, g.last_row, g.pitch, 3);
    const auto t1 = Clock::now();
    if (rc != kSweepTreated) {
      state.SkipWithError("the sweep declined the motion");
      break;
    }
    lowered = std::count_if(g.current_heights.begin(), g.current_heights.end(), [](float h) { return h < 0; });
    std::fill(g.current_heights.begin(), g.current_heights.end(), 0.0f);
    forget_previous_stamp();
    const auto t2 = Clock::now();
    Vec3 prev = point_at(motion, 0);
    for (int i = 1; i <= steps; ++i) {
      const Vec3 p = point_at(motion, static_cast<double>(i) / steps);
      stamp_inputs.previous_point = prev;
      stamp_inputs.control_point = p;
      stamp_inputs.step_x = p.x;
      stamp_inputs.step_y = p.y;
      stamp_tool(3, i, p.x - prev.x, p.y - prev.y, p.z - prev.z);
      prev = p;
    }
    const auto t3 = Clock::now();
    const double a = std::chrono::duration<double>(t1 - t0).count();
    const double b = std::chrono::duration<double>(t3 - t2).count();
    sweep_s += a;
    stamp_s += b;
    state.SetIterationTime(a + b);
  }
  const double n = static_cast<double>(std::max<int64_t>(state.iterations(), 1));
  state.counters["sweep_ms"] = sweep_s * 1000 / n;
  state.counters["stamp_ms"] = stamp_s * 1000 / n;
  state.counters["ratio"] = sweep_s > 0 ? stamp_s / sweep_s : 0.0;
  state.counters["points"] = static_cast<double>(lowered);
  state.counters["stamps"] = steps;
  state.counters["stripes"] = stripes;
  stop_cut_threads();
  free_thread_tables();
}

void sweep_arguments(benchmark::internal::Benchmark* b) {
  for (int motion = 0; motion < kMotionCount; ++motion)
    for (int pitch : {100, 50})
      for (int stripes : {0, kAllThreads}) b->Args({motion, pitch, stripes});
}

}  // namespace

BENCHMARK(BM_sweep_vs_stamp)->Apply(sweep_arguments)->UseManualTime()->Unit(benchmark::kMillisecond);
