// The work offset against oracles: the kernel against a brute-force walk
// of every neighbour in the disc, the same offset on any number of
// threads, the morphological bounds of offsetting out and back, analytic
// shapes, the painted variants against a gather of their own, Escape on
// and off threads, refusals that change nothing and one undo after each.
#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "support/switched_off_hook.h"
#include "core/ini_settings.h"
#include "core/state.h"
#include "cutting/cut_threads.h"
#include "cutting/state.h"
#include "cutting/work_grid.h"
#include "platform/threads.h"
#include "platform/ui.h"
#include "platform/ui_headless.h"
#include "work/state.h"
#include "work/work_offset.h"
#include "work/work_test_support.h"
#include "work/work_undo.h"

namespace {

class WorkOffset : public WorkTest {
 protected:
  void TearDown() override {
    // Any injected start refusals are withdrawn first, because a test that leaves early through an
    // ASSERT skips its own reset and would otherwise hand them to the next test. The thread tables
    // go before the base fixture takes the work down.
    fail_thread_starts(0, 0);
    free_thread_tables();
    WorkTest::TearDown();
  }
};

// A work of nx x ny points at `pitch` whose heights wander between 0 and
// about 4 (bumps and noise), cut (state 2).
void make_random_work(int32_t nx, int32_t ny, double pitch, uint32_t seed) {
  // A row of nx points has nx - 1 steps between them, so 23 points at 0.25 need a box 5.5 long.
  // The two ASSERTs confirm the count the tests index by. A failing ASSERT in this helper returns
  // from the helper alone, not from the calling test.
  make_box_work({0, 0, -1}, {(nx - 1) * pitch, (ny - 1) * pitch, 4}, pitch);
  ASSERT_EQ(work_grid.nx, nx);
  ASSERT_EQ(work_grid.ny, ny);
  // The generator is seeded afresh on each call, so the same size, pitch and seed rebuild the same
  // heights. Tests depend on this when they make the work a second time and compare two runs for
  // equality.
  std::mt19937 gen(seed);
  std::uniform_real_distribution<float> noise(0.0f, 1.0f);
  WorkGrid& g = work_grid;
  for (int32_t i = 0; i < ny; ++i) {
    for (int32_t j = 0; j < nx; ++j) {
      const double bump = 1.5 + 1.5 * std::sin(j * pitch * 0.9) * std::cos(i * pitch * 0.7);
      g.current_heights[static_cast<std::size_t>(point_index(g, j, i))] =
          static_cast<float>(bump) + noise(gen);
    }
  }
  g.work_state = kWorkCut;
}

// Every neighbour in the disc of the kernel tables, no threshold: the
// normal offset's envelope of balls or the horizontal offset's extreme.
std::vector<float> brute_force_offset(const std::vector<float>& src, int32_t nx, int32_t ny, float v,
                                      int direction) {
  // The disc and the profile come from the global job, so build_offset_kernel must have run for
  // the same v, pitch and grid size, and the tables must not have been released yet. Their
  // contents are checked separately against plain geometry.
  const OffsetJob& k = offset_job;
  const int32_t n = k.radius;
  std::vector<float> out = src;
  for (int32_t y = 0; y < ny; ++y) {
    for (int32_t x = 0; x < nx; ++x) {
      const float g = src[static_cast<std::size_t>(y * nx + x)];
      // A point at or below -100000 holds no data and keeps its value. It is skipped only as a
      // target: as a neighbour it still takes part, so with a negative v its very low height wins
      // over the points around it.
      if (!(g > -100000.0f)) continue;
      // The ball is as high as v at its centre, so the normal offset starts from g + v. The
      // horizontal offset starts from the height itself and just takes the highest or lowest
      // neighbour.
      float d = direction == kOffsetNormal ? g + v : g;
      for (int32_t dy = -n; dy <= n; ++dy) {
        const int32_t m = std::abs(dy);
        for (int32_t dx = -k.half_widths[m]; dx <= k.half_widths[m]; ++dx) {
          const int32_t r = y + dy, c = x + dx;
          if (r < 0 || r >= ny || c < 0 || c >= nx) continue;
          const float h = src[static_cast<std::size_t>(r * nx + c)];
          // The profile is stored as rows of n + 1 columns for one quadrant, and the absolute row
          // and column distances fold the other three onto it. With n = 5, a neighbour two rows up
          // and three columns left reads entry 2 * 6 + 3 = 15.
          const float candidate =
              direction == kOffsetNormal ? h + k.profile[static_cast<std::size_t>(m * (n + 1) + std::abs(dx))] : h;
          d = v > 0 ? std::max(d, candidate) : std::min(d, candidate);
        }
      }
      out[static_cast<std::size_t>(y * nx + x)] = d;
    }
  }
  return out;
}

// The walk of the kernel point by point, neighbours in row order, with
// the moving threshold: what any faster walk must give bit for bit.
std::vector<float> threshold_walk(const std::vector<float>& src, int32_t nx, int32_t ny, float v) {
  const OffsetJob& k = offset_job;
  const int32_t n = k.radius;
  std::vector<float> out = src;
  for (int32_t y = 0; y < ny; ++y) {
    for (int32_t x = 0; x < nx; ++x) {
      const float g = src[static_cast<std::size_t>(y * nx + x)];
      if (!(g > -100000.0f)) continue;
      // The threshold t stays at d - v. A neighbour adds at most v, so for v > 0 one no higher
      // than t cannot beat d. With v = 2 and g = 1, d is 3 and t is 1; a neighbour of 1.5 with
      // profile 1.9 raises d to 3.4 and t to 1.4, after which a height of 1.3 is passed over, as
      // it could reach 3.3 at most.
      float d = g + v, t = g;
      for (int32_t r = std::max(y - n, 0); r <= std::min(y + n, ny - 1); ++r) {
        const int32_t m = std::abs(r - y);
        for (int32_t c = std::max(x - k.half_widths[m], 0); c <= std::min(x + k.half_widths[m], nx - 1); ++c) {
          const float h = src[static_cast<std::size_t>(r * nx + c)];
          if (v > 0 ? !(h > t) : !(h < t)) continue;
          const float candidate = h + k.profile[static_cast<std::size_t>(m * (n + 1) + std::abs(c - x))];
          // Since t is computed by a rounded subtraction, which neighbours are passed over depends
          // on the order they are met in. A walk compared bit for bit with this one must therefore
          // agree on those decisions, not just on the mathematical maximum.
          if (v > 0 ? candidate > d : candidate < d) {
            d = candidate;
            t = d - v;
          }
        }
      }
      out[static_cast<std::size_t>(y * nx + x)] = d;
    }
  }
  return out;
}

bool within_one_ulp(float a, float b) {
  // Equal, or the very next float below or above. The step is taken from a, so the tolerance
  // scales with the size of the value instead of being a fixed distance.
  return a == b || std::nextafter(a, -INFINITY) == b || std::nextafter(a, INFINITY) == b;
}

// Both signs of each distance. At a pitch of 0.25 they give 8, 5.2, 2.8 and 12.4 steps, so one
// disc has points exactly on its rim and the others end between grid points.
const float kValues[] = {2.0f, -2.0f, 1.3f, -1.3f, 0.7f, -0.7f, 3.1f, -3.1f};

TEST_F(WorkOffset, the_kernel_tables_hold_the_disc_and_the_ball) {
  for (float v : kValues) {
    SCOPED_TRACE(v);
    // The 100 x 100 grid is larger than the widest disc here, 12 steps for 3.1, so the bound by
    // the grid size does not come into play.
    ASSERT_EQ(build_offset_kernel(v, 0.25, 100, 100), 1);
    const OffsetJob& k = offset_job;
    const double r = std::fabs(v) / 0.25;
    EXPECT_EQ(k.radius, static_cast<int32_t>(r));
    // For v = 1.3 the distance is 5.2 steps. In row 3 the width is 4, because hypot(3, 4) = 5 fits
    // and hypot(3, 5) = 5.83 does not; in row 5 it is 1, because hypot(5, 1) = 5.1 still fits.
    for (int32_t i = 0; i <= k.radius; ++i) {
      // The widest column distance whose point lies in the disc.
      int32_t w = 0;
      while (std::hypot(i, w + 1) <= r) ++w;
      EXPECT_EQ(k.half_widths[i], w) << i;
      EXPECT_EQ(k.negative_half_widths[i], -w) << i;
      for (int32_t j = 0; j <= w; ++j) {
        const double d = std::hypot(i, j) * 0.25;
        // The height of a sphere of radius |v| above its centre plane, with the sign of v. For v =
        // 2 four rows away, d is 1 and the entry is sqrt(3), about 1.732. The max with zero guards
        // the rim, where rounding can push d * d just past v * v and the root would be NaN.
        EXPECT_NEAR(k.profile[static_cast<std::size_t>(i * (k.radius + 1) + j)],
                    std::copysign(std::sqrt(std::max(0.0, double(v) * v - d * d)), v), 1e-6);
      }
    }
  }
  release_offset_kernel();
}

TEST_F(WorkOffset, the_kernel_matches_every_neighbour_of_the_disc) {
  for (int direction : {kOffsetNormal, kOffsetHorizontal}) {
    for (float v : kValues) {
      for (uint32_t seed : {1u, 2u}) {
        SCOPED_TRACE("direction " + std::to_string(direction) + " v " + std::to_string(v));
        make_random_work(23, 17, 0.25, seed);
        const std::size_t n = static_cast<std::size_t>(work_grid.point_count);
        std::vector<float> src = current_heights_copy();
        // In a row of 23 these are column 5 of row 0 and column 14 of row 2. The first value is
        // exactly the limit, which counts as no data too. They are put in the copy, so the grid
        // itself keeps real heights.
        src[5] = -100000.0f;  // no data, at the edge and inside
        src[60] = -250000.0f;
        std::vector<float> dst = src;
        offset_job.direction = direction;
        ini_settings.offset_thread_count = 0;
        ASSERT_EQ(offset_height_field(dst.data(), src.data(), v), kOffsetDone);
        // Both references read the kernel tables, so these are built here with the value, pitch
        // and size of the run just made, and held until the references are done.
        ASSERT_EQ(build_offset_kernel(v, work_grid.pitch, 23, 17), 1);
        const std::vector<float> ref = brute_force_offset(src, 23, 17, v, direction);
        if (direction == kOffsetNormal) {
          // Against the walk with the same threshold the normal offset has to be identical. The
          // looser comparison further down is for the walk without a threshold.
          EXPECT_EQ(dst, threshold_walk(src, 23, 17, v));
        }
        release_offset_kernel();
        for (std::size_t k = 0; k < n; ++k) {
          if (direction == kOffsetHorizontal) {
            ASSERT_EQ(dst[k], ref[k]) << k;
          } else {
            // The threshold D - v is itself rounded.
            ASSERT_TRUE(within_one_ulp(dst[k], ref[k])) << k << ": " << dst[k] << " " << ref[k];
          }
        }
        EXPECT_EQ(dst[5], -100000.0f);
        EXPECT_EQ(dst[60], -250000.0f);
      }
    }
  }
}

TEST_F(WorkOffset, every_thread_count_gives_the_same_heights) {
  // hardware_concurrency may return 0 when the count is unknown, hence the floor of 2.
  const int32_t all = static_cast<int32_t>(std::max(2u, std::thread::hardware_concurrency()));
  for (int direction : {kOffsetNormal, kOffsetHorizontal}) {
    for (float v : {1.1f, -1.6f}) {
      SCOPED_TRACE("direction " + std::to_string(direction) + " v " + std::to_string(v));
      std::vector<float> serial;
      // The run without threads has to come first, as it fills the reference for the others. The
      // last count, 40, exceeds the 29 rows, so there are more threads than rows to share out.
      for (int32_t m : {0, 1, 3, all, 40}) {
        make_random_work(31, 29, 0.2, 5);
        offset_job.direction = direction;
        ini_settings.offset_thread_count = m;
        save_undo_snapshot();
        ASSERT_EQ(offset_whole_work(v), kOffsetDone) << m;
        if (m == 0) {
          serial = current_heights_copy();
        } else {
          EXPECT_EQ(current_heights_copy(), serial) << m << " threads";
        }
        // No thread may still be joinable once the offset has returned: a worker left running
        // could go on writing heights while the test reads them.
        for (const std::thread& t : cut_thread_tables.threads) EXPECT_FALSE(t.joinable());
      }
    }
  }
}

TEST_F(WorkOffset, a_thread_that_cannot_start_leaves_its_rows_to_the_calling_thread) {
  make_random_work(25, 21, 0.25, 9);
  offset_job.direction = kOffsetNormal;
  ini_settings.offset_thread_count = 0;
  save_undo_snapshot();
  ASSERT_EQ(offset_whole_work(1.2f), kOffsetDone);
  const std::vector<float> serial = current_heights_copy();
  // Each pair is the number of starts let through and the number refused after them. The middle
  // one refuses as many starts as there are threads asked for, so the calling thread has to do the
  // whole work.
  for (const auto& [succeed, fail] : {std::pair{1, 1}, std::pair{0, 4}, std::pair{2, 2}}) {
    SCOPED_TRACE(std::to_string(succeed) + " start, " + std::to_string(fail) + " refused");
    make_random_work(25, 21, 0.25, 9);
    ini_settings.offset_thread_count = 4;
    ASSERT_EQ(alloc_thread_tables(0, 4), 1);
    fail_thread_starts(succeed, fail);
    save_undo_snapshot();
    ASSERT_EQ(offset_whole_work(1.2f), kOffsetDone);
    // Refusals not used up by this run are cleared here, so that they cannot hit a start in the
    // next round.
    fail_thread_starts(0, 0);
    EXPECT_EQ(current_heights_copy(), serial);
    for (const std::thread& t : cut_thread_tables.threads) EXPECT_FALSE(t.joinable());
  }
}

TEST_F(WorkOffset, while_the_cutting_pool_runs_the_offset_keeps_to_the_calling_thread) {
  make_random_work(25, 21, 0.25, 10);
  ini_settings.offset_thread_count = 0;
  save_undo_snapshot();
  ASSERT_EQ(offset_whole_work(-1.2f), kOffsetDone);
  const std::vector<float> serial = current_heights_copy();
  make_random_work(25, 21, 0.25, 10);
  // The cutting pool takes its slots in the same thread tables the offset would use for its own
  // workers. The offset is then asked for two threads while those slots are occupied.
  ASSERT_EQ(alloc_thread_tables(3, 2), 1);
  ASSERT_EQ(start_cut_threads(), 1);
  ini_settings.offset_thread_count = 2;
  save_undo_snapshot();
  ASSERT_EQ(offset_whole_work(-1.2f), kOffsetDone);
  EXPECT_EQ(current_heights_copy(), serial);
  // The pool's workers still hold their slots.
  EXPECT_EQ(cut_thread_tables.running, 1);
  EXPECT_EQ(cut_thread_tables.workers_started, 2);
  stop_cut_threads();
}

// Offsetting out and back is a closing (never below the surface) and back
// and out an opening (never above). The clipped neighbourhoods are
// symmetric, so this holds at the edges too. The horizontal offset takes
// extremes only, so exactly; the normal one adds and subtracts the same
// rounded profile, each sum rounded and the threshold rounded once each
// way, so within a few units in the last place.
TEST_F(WorkOffset, out_and_back_never_crosses_the_original_surface) {
  for (int direction : {kOffsetNormal, kOffsetHorizontal}) {
    for (float v : {0.9f, 1.7f, 2.6f}) {
      for (int order : {1, -1}) {
        SCOPED_TRACE("direction " + std::to_string(direction) + " v " + std::to_string(v) + " order " +
                     std::to_string(order));
        make_random_work(27, 19, 0.25, 11);
        offset_job.direction = direction;
        ini_settings.offset_thread_count = 2;
        const std::vector<float> original = current_heights_copy();
        save_undo_snapshot();
        ASSERT_EQ(offset_whole_work(order * v), kOffsetDone);
        // The second offset has to start from the result of the first, so the snapshot is taken
        // again between them.
        save_undo_snapshot();
        ASSERT_EQ(offset_whole_work(-order * v), kOffsetDone);
        const std::vector<float> result = current_heights_copy();
        // That is 32 epsilon, about 3.8e-6. The shifted heights lie mostly between 4 and 8, where
        // neighbouring floats are 4 epsilon apart, so the slack is worth eight of those steps.
        const float slack = direction == kOffsetNormal ? 4 * 8 * std::numeric_limits<float>::epsilon() : 0.0f;
        for (std::size_t k = 0; k < original.size(); ++k) {
          if (order > 0) {
            ASSERT_GE(result[k], original[k] - slack) << k;
          } else {
            ASSERT_LE(result[k], original[k] + slack) << k;
          }
        }
      }
    }
  }
}

TEST_F(WorkOffset, a_flat_work_moves_by_exactly_the_value_and_takes_bottom_and_origin_along) {
  for (int32_t m : {0, 3}) {
    SCOPED_TRACE(m);
    make_box_work({0, 0, 0}, {6, 5, 3}, 0.25);
    ini_settings.offset_thread_count = m;
    offset_job.direction = kOffsetNormal;
    save_undo_snapshot();
    ASSERT_EQ(offset_whole_work(2.0f), kOffsetDone);
    const std::size_t n = static_cast<std::size_t>(work_grid.point_count);
    // On a flat surface the point itself gives the highest candidate, 3 + 2, since its neighbours
    // add less than the full value. These numbers are exact in float, so the comparison needs no
    // tolerance.
    EXPECT_EQ(current_heights_copy(), std::vector<float>(n, 5.0f));
    EXPECT_EQ(work_grid.top_z, 5.0);
    EXPECT_EQ(work_grid.bottom_z, 0.0);
    // A flat work standing at its bottom, lowered by 1: the bottom and the
    // origin Z follow it.
    std::fill_n(work_grid.current_heights.begin(), n, 0.0f);
    save_undo_snapshot();
    ASSERT_EQ(offset_whole_work(-1.0f), kOffsetDone);
    EXPECT_EQ(current_heights_copy(), std::vector<float>(n, -1.0f));
    EXPECT_EQ(work_grid.top_z, -1.0);
    EXPECT_EQ(work_grid.bottom_z, -1.0);
    EXPECT_EQ(work_extent.origin_z, -1.0);
  }
}

TEST_F(WorkOffset, a_spike_becomes_a_dome_of_the_offset_radius) {
  make_box_work({0, 0, -5}, {6, 6, 0}, 0.1);
  WorkGrid& g = work_grid;
  std::fill_n(g.current_heights.begin(), g.point_count, 0.0f);
  // The box has 60 steps of 0.1 each way, so point 30 is the middle and a disc of 20 steps fits
  // inside the grid on all sides.
  const int32_t cx = 30, cy = 30;
  const float h = 3.0f;
  g.current_heights[static_cast<std::size_t>(point_index(g, cx, cy))] = h;
  g.work_state = kWorkCut;
  ini_settings.offset_thread_count = 3;
  offset_job.direction = kOffsetNormal;
  save_undo_snapshot();
  ASSERT_EQ(offset_whole_work(2.0f), kOffsetDone);
  EXPECT_FLOAT_EQ(static_cast<float>(g.top_z), h + 2.0f);
  for (int32_t i = 0; i < g.ny; ++i) {
    for (int32_t j = 0; j < g.nx; ++j) {
      const double r = std::hypot(j - cx, i - cy) * 0.1;
      const float z = g.current_heights[static_cast<std::size_t>(point_index(g, j, i))];
      // Inside the disc the spike gives at least 3, which beats the 2 of the raised plane; outside
      // it the plane is left. Points exactly 20 steps away, such as 12 by 16, are not judged:
      // rounding may put them in or out of the disc, and the height jumps from 3 to 2 there.
      if (r <= 1.999) {
        EXPECT_NEAR(z, h + std::sqrt(4 - r * r), 2e-6) << j << "," << i;
      } else if (r > 2.001) {
        EXPECT_EQ(z, 2.0f) << j << "," << i;
      }
    }
  }
}

TEST_F(WorkOffset, a_value_below_the_pitch_offsets_each_point_by_itself) {
  // 0.3 / 0.5 is 0.6 of a step and truncates to radius 0, so the disc holds nothing but its
  // centre. A normal offset then adds the value to each height, and a horizontal one has no
  // neighbour to take a height from.
  ASSERT_EQ(build_offset_kernel(0.3f, 0.5, 10, 10), 1);
  EXPECT_EQ(offset_job.radius, 0);
  release_offset_kernel();
  for (int direction : {kOffsetNormal, kOffsetHorizontal}) {
    SCOPED_TRACE(direction);
    make_random_work(12, 9, 0.5, 3);
    const std::vector<float> before = current_heights_copy();
    offset_job.direction = direction;
    save_undo_snapshot();
    ASSERT_EQ(offset_whole_work(0.3f), kOffsetDone);
    const std::vector<float> after = current_heights_copy();
    for (std::size_t k = 0; k < before.size(); ++k) {
      EXPECT_EQ(after[k], direction == kOffsetNormal ? before[k] + 0.3f : before[k]) << k;
    }
  }
}

TEST_F(WorkOffset, the_kernel_size_is_bounded_by_the_grid) {
  // 1e30 / 0.5 is far outside the range of int32_t, so the radius has to be limited before it is
  // converted. Points of a 20 x 10 grid are at most 19 steps apart along an axis, so 19 loses
  // nothing, and rows 0 to 19 need 20 widths.
  ASSERT_EQ(build_offset_kernel(1e30f, 0.5, 20, 10), 1);
  EXPECT_EQ(offset_job.radius, 19);
  EXPECT_EQ(offset_job.half_widths.size(), 20u);
  release_offset_kernel();
  // Every point of a horizontal offset far beyond the grid takes the
  // highest height.
  make_random_work(20, 10, 0.5, 4);
  const std::vector<float> before = current_heights_copy();
  offset_job.direction = kOffsetHorizontal;
  ini_settings.offset_thread_count = 2;
  save_undo_snapshot();
  ASSERT_EQ(offset_whole_work(1e30f), kOffsetDone);
  const float highest = *std::max_element(before.begin(), before.end());
  EXPECT_EQ(current_heights_copy(), std::vector<float>(before.size(), highest));
}

TEST_F(WorkOffset, the_whole_work_offset_clears_marks_and_counts_every_point) {
  for (int32_t m : {0, 3}) {
    SCOPED_TRACE(m);
    make_random_work(15, 11, 0.25, 8);
    scribble_work(8);
    work_grid.mark_state = kMarkSome;
    // The hook is a lambda without captures, so its counter must be static. A static is
    // initialised just once, so it is set back to 0 by hand for each thread count.
    static int64_t counted;
    counted = 0;
    work_progress_hooks.add_progress = [](int64_t n) { counted += n; };
    ini_settings.offset_thread_count = m;
    save_undo_snapshot();
    ASSERT_EQ(offset_whole_work(0.8f), kOffsetDone);
    EXPECT_EQ(counted, work_grid.point_count);
    EXPECT_EQ(work_grid.mark_state, kMarkNone);
    // 165 is 15 x 11, the whole grid: attributes and line tags are cleared even at points whose
    // height the offset left alone.
    EXPECT_EQ(current_attributes_copy(), std::vector<uint8_t>(165, 0));
    EXPECT_EQ(line_tags_copy(), std::vector<int32_t>(165, 0));
    const std::vector<float> h = current_heights_copy();
    EXPECT_EQ(work_grid.top_z, static_cast<double>(*std::max_element(h.begin(), h.end())));
    work_progress_hooks.add_progress = switched_off<>;
  }
}

TEST_F(WorkOffset, without_an_undo_pair_the_offset_reads_a_copy) {
  make_random_work(19, 13, 0.25, 12);
  offset_job.direction = kOffsetNormal;
  ini_settings.offset_thread_count = 2;
  save_undo_snapshot();
  ASSERT_EQ(offset_whole_work(1.4f), kOffsetDone);
  const std::vector<float> with_pair = current_heights_copy();
  configure_work_retention("4");
  make_random_work(19, 13, 0.25, 12);
  // Without this check the second run might still have a pair to read from, and the equal heights
  // would prove nothing about the copy. No snapshot is taken before the offset for the same
  // reason.
  ASSERT_TRUE(work_grid.undo_heights.empty());
  ASSERT_EQ(offset_whole_work(1.4f), kOffsetDone);
  EXPECT_EQ(current_heights_copy(), with_pair);
  // The copy offset of a separate array gives the same heights.
  make_random_work(19, 13, 0.25, 12);
  std::vector<float> copy = current_heights_copy();
  ASSERT_EQ(offset_height_copy(copy.data(), 1.4f), kOffsetDone);
  EXPECT_EQ(copy, with_pair);
}

// ---------------------------------------------------------------------------
// Painted points

// The painted offset by gathering at each target from every painted centre
// within the distance: the highest (v > 0) or lowest candidate wins over
// the current height.
struct PaintedReference {
  std::vector<float> heights;
  // Marks a target whose height really differs afterwards. The test uses it to tell which points
  // must lose their attributes and line tag and which must keep them.
  std::vector<bool> changed;
};

PaintedReference painted_reference(const std::vector<float>& h, const std::vector<uint8_t>& a, int32_t nx,
                                   int32_t ny, double p, float v, bool inside, int direction) {
  PaintedReference out{h, std::vector<bool>(h.size(), false)};
  const int32_t n = static_cast<int32_t>(std::fabs(v) / p);
  for (int32_t q = 0; q < ny; ++q) {
    for (int32_t k = 0; k < nx; ++k) {
      const std::size_t t = static_cast<std::size_t>(q * nx + k);
      // The inside variant moves painted targets alone; the outside variant lets painted centres
      // also move unpainted points within reach.
      if (inside && (a[t] & 1) == 0) continue;
      // Starting from the current height means a target moves only in the direction of v. A
      // raising offset leaves it alone when each candidate around it is lower.
      float best = h[t];
      for (int32_t y = std::max(0, q - n); y <= std::min(ny - 1, q + n); ++y) {
        for (int32_t x = std::max(0, k - n); x <= std::min(nx - 1, k + n); ++x) {
          const std::size_t c = static_cast<std::size_t>(y * nx + x);
          if ((a[c] & 1) == 0) continue;
          const double d2 = (double(y - q) * (y - q) + double(x - k) * (x - k)) * p * p;
          if (d2 > double(v) * v) continue;
          // The same sphere as the kernel profile, written as v * sqrt(1 - d2 / v²) so that it
          // carries the sign of v. With v = 1.1 and a centre two columns away at 0.25, d2 is 0.25
          // and the ball adds about 0.98. The test compares floats exactly, so the order of these
          // operations and the cast to float matter.
          const float ball =
              direction == kOffsetNormal ? static_cast<float>(v * std::sqrt(1 - d2 / (double(v) * v))) : 0.0f;
          const float b = h[c] + ball;
          if (v > 0 ? b > best : b < best) best = b;
        }
      }
      out.changed[t] = best != h[t];
      out.heights[t] = best;
    }
  }
  return out;
}

TEST_F(WorkOffset, painted_points_spread_as_the_gathering_reference_says) {
  for (bool inside : {true, false}) {
    for (int direction : {kOffsetNormal, kOffsetHorizontal}) {
      for (float v : {1.1f, -0.9f}) {
        SCOPED_TRACE(std::string(inside ? "inside" : "outside") + " direction " + std::to_string(direction) +
                     " v " + std::to_string(v));
        make_random_work(21, 16, 0.25, 21);
        WorkGrid& g = work_grid;
        std::mt19937 gen(4);
        for (int64_t k = 0; k < g.point_count; ++k) {
          // About one point in five gets the paint bit, and each point gets 0x20 as well, so the
          // test can see that a changed point loses its other bits too while an unchanged one
          // keeps them.
          g.current_attributes[static_cast<std::size_t>(k)] = static_cast<uint8_t>((gen() % 5 == 0 ? 1 : 0) | 0x20);
          g.line_tags[static_cast<std::size_t>(k)] = 3;
        }
        g.mark_state = kMarkSome;
        const std::vector<float> h = current_heights_copy();
        const std::vector<uint8_t> a = current_attributes_copy();
        const PaintedReference ref = painted_reference(h, a, g.nx, g.ny, g.pitch, v, inside, direction);
        const double top = g.top_z;
        // The painted variants take their distance from the settings, whereas the whole work
        // offset gets it as an argument.
        ini_settings.offset_value = v;
        offset_job.direction = direction;
        save_undo_snapshot();
        ASSERT_EQ(inside ? offset_painted_points_inside() : offset_painted_points_outside(), kOffsetDone);
        EXPECT_EQ(g.mark_state, kMarkNone);
        int changed = 0;
        double highest = top;
        for (std::size_t k = 0; k < h.size(); ++k) {
          ASSERT_EQ(g.current_heights[k], ref.heights[k]) << k;
          EXPECT_EQ(g.current_attributes[k], ref.changed[k] ? 0 : a[k]) << k;
          EXPECT_EQ(g.line_tags[k], ref.changed[k] ? 0 : 3) << k;
          changed += ref.changed[k];
          if (ref.changed[k]) highest = std::max(highest, static_cast<double>(ref.heights[k]));
        }
        // Guards against a pass in which nothing moved and the reference merely agreed with an
        // untouched work.
        EXPECT_GT(changed, 0);
        // Raising can lift the top to the highest changed point. Lowering leaves top_z at its
        // former value, so it is then an upper bound and not necessarily the highest height.
        EXPECT_EQ(g.top_z, v > 0 ? highest : top);
      }
    }
  }
}

TEST_F(WorkOffset, an_unpainted_neighbour_moves_only_in_the_outside_variant) {
  for (bool inside : {true, false}) {
    // The box gives 9 x 9 points at height 1, so (4, 4) is the middle and (5, 4) is one step of
    // 0.25 beside it. From the painted centre the neighbour is raised by sqrt(1 - 0.0625), about
    // 0.968, and the centre by the full 1.
    make_box_work({0, 0, 0}, {2, 2, 1}, 0.25);
    WorkGrid& g = work_grid;
    const std::size_t centre = static_cast<std::size_t>(point_index(g, 4, 4));
    const std::size_t next = static_cast<std::size_t>(point_index(g, 5, 4));
    g.current_attributes[centre] = kPointMark;
    ini_settings.offset_value = 1.0f;
    offset_job.direction = kOffsetNormal;
    save_undo_snapshot();
    ASSERT_EQ(inside ? offset_painted_points_inside() : offset_painted_points_outside(), kOffsetDone);
    EXPECT_EQ(g.current_heights[centre], 2.0f);
    if (inside) {
      EXPECT_EQ(g.current_heights[next], 1.0f);
    } else {
      EXPECT_FLOAT_EQ(g.current_heights[next], 1.0f + static_cast<float>(std::sqrt(1 - 0.0625)));
    }
  }
}

// ---------------------------------------------------------------------------
// Z shift

TEST_F(WorkOffset, a_z_shift_moves_the_chosen_points_and_the_bottom_follows_down) {
  for (bool painted : {false, true}) {
    SCOPED_TRACE(painted);
    make_random_work(9, 7, 0.5, 2);
    WorkGrid& g = work_grid;
    // The lowest point stands at the bottom.
    g.current_heights[10] = static_cast<float>(g.bottom_z);
    for (int64_t k = 0; k < g.point_count; ++k) {
      // Every third point from 1 on is painted, and all carry 0x10. A shifted point must end with
      // no bits at all, while one left out must still have its 0x10.
      g.current_attributes[static_cast<std::size_t>(k)] = static_cast<uint8_t>(k % 3 == 1 ? 0x11 : 0x10);
    }
    const std::vector<float> before = current_heights_copy();
    const double bottom = g.bottom_z;
    ini_settings.offset_value = -1.0f;
    save_undo_snapshot();
    ASSERT_EQ(painted ? shift_painted_points_z() : shift_work_z(), kOffsetDone);
    double top = -1e300;
    for (std::size_t k = 0; k < before.size(); ++k) {
      const bool chosen = !painted || k % 3 == 1;
      EXPECT_EQ(g.current_heights[k], chosen ? before[k] - 1.0f : before[k]) << k;
      EXPECT_EQ(g.current_attributes[k], chosen ? 0 : 0x10) << k;
      // The expected top is gathered over shifted and unshifted points alike, because in the
      // painted variant an unpainted point can remain the highest.
      top = std::max(top, static_cast<double>(g.current_heights[k]));
    }
    EXPECT_EQ(g.top_z, top);
    // Point 10 is chosen either way: the bottom goes down with it.
    EXPECT_EQ(g.bottom_z, bottom - 1);
    EXPECT_EQ(work_extent.origin_z, g.bottom_z);
  }
}

// ---------------------------------------------------------------------------
// Escape, the gate, refusals and undo

TEST_F(WorkOffset, escape_held_without_threads_leaves_each_further_row_its_first_point) {
  make_random_work(9, 7, 0.25, 6);
  offset_job.direction = kOffsetNormal;
  ini_settings.offset_thread_count = 0;
  save_undo_snapshot();
  ASSERT_EQ(offset_whole_work(0.6f), kOffsetDone);
  const std::vector<float> full = current_heights_copy();
  make_random_work(9, 7, 0.25, 6);
  const std::vector<float> before = current_heights_copy();
  // Rows 0 and 1 and three points of row 2 see Escape up; then it is held.
  for (int k = 0; k < 2 * 9 + 3; ++k) script_key_poll(kKeyEscape, false);
  set_key_down(kKeyEscape, true);
  save_undo_snapshot();
  EXPECT_EQ(offset_whole_work(0.6f), kOffsetStopped);
  set_key_down(kKeyEscape, false);
  const std::vector<float> after = current_heights_copy();
  for (int32_t y = 0; y < 7; ++y) {
    for (int32_t x = 0; x < 9; ++x) {
      const std::size_t k = static_cast<std::size_t>(y * 9 + x);
      // Escape is polled after a point is computed. In row 2 the points 0 to 2 see it up, point 3
      // is still written and then ends the row, and each later row writes its point 0 before its
      // own poll. The written points equal the full run, as they read the unchanged source.
      const bool reached = y < 2 || (y == 2 && x <= 3) || x == 0;
      EXPECT_EQ(after[k], reached ? full[k] : before[k]) << x << "," << y;
    }
  }
  // The later steps ran as after a whole offset.
  EXPECT_EQ(work_grid.mark_state, kMarkNone);
}

TEST_F(WorkOffset, escape_stops_held_workers_and_one_undo_restores_the_work) {
  make_random_work(40, 30, 0.25, 13);
  scribble_work(13);
  offset_job.direction = kOffsetNormal;
  ini_settings.offset_thread_count = 3;
  save_undo_snapshot();
  const WorkPicture before = take_work_picture();
  static int begun, ended, gate_in_wait;
  begun = ended = gate_in_wait = 0;
  work_run_hooks.begin_work_operation = [] { ++begun; };
  work_run_hooks.end_work_operation = [] { ++ended; };
  // Taken while the calling thread refreshes the progress: a difference of 1 shows that the
  // operation was begun and not yet ended at that moment. The counters are static because the
  // hooks cannot capture.
  work_progress_hooks.refresh_progress = [] { gate_in_wait = begun - ended; };
  // The workers are held and Escape is already down before the offset starts. Without the hold
  // they could finish rows before the key is noticed, and the check for untouched heights would
  // depend on timing.
  offset_job.hold_workers.store(1);
  set_key_down(kKeyEscape, true);
  EXPECT_EQ(offset_whole_work(1.0f), kOffsetStopped);
  set_key_down(kKeyEscape, false);
  offset_job.hold_workers.store(0);
  for (const std::thread& t : cut_thread_tables.threads) EXPECT_FALSE(t.joinable());
  EXPECT_EQ(offset_job.live_workers.load(), 0);
  for (const OffsetRowRecord& r : cut_thread_tables.offset_records) EXPECT_EQ(r.exit_code.load(), 1);
  // The kernel tables have to be released on the stopped path as well as after a whole offset.
  EXPECT_TRUE(offset_job.profile.empty());
  EXPECT_EQ(current_heights_copy(), before.heights);  // no row was reached
  EXPECT_EQ(begun, 1);
  EXPECT_EQ(ended, 1);
  EXPECT_EQ(gate_in_wait, 1);
  ASSERT_EQ(undo_work(), 1);
  expect_work_picture(before, "undone", false);
}

TEST_F(WorkOffset, escape_in_batch_mode_is_not_looked_at) {
  make_random_work(9, 7, 0.25, 6);
  command_line_options.batch = 1;
  ini_settings.offset_thread_count = 0;
  set_key_down(kKeyEscape, true);
  save_undo_snapshot();
  EXPECT_EQ(offset_whole_work(0.6f), kOffsetDone);
  set_key_down(kKeyEscape, false);
}

TEST_F(WorkOffset, offsets_that_cannot_run_change_nothing) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    const char* name;
    float v;
    bool no_memory;
  };
  const Case kCases[] = {{"zero", 0.0f, false},     {"not a number", nan, false}, {"infinite", inf, false},
                         {"minus infinite", -inf, false}, {"no memory", 1.5f, true}};
  for (const Case& c : kCases) {
    for (int variant = 0; variant < 5; ++variant) {
      SCOPED_TRACE(std::string(c.name) + " variant " + std::to_string(variant));
      if (c.no_memory && variant != 0) continue;  // the kernel tables are the whole offset's
      make_random_work(11, 8, 0.25, 14);
      scribble_work(14);
      ini_settings.offset_thread_count = 3;
      ini_settings.offset_value = c.v;
      offset_job.fail_kernel_tables = c.no_memory;
      // The snapshot is taken before the picture, so the picture already includes whatever the
      // snapshot changed and any difference found later comes from the offset.
      save_undo_snapshot();
      const WorkPicture before = take_work_picture();
      headless_ui().shown.clear();
      int rc = 0;
      switch (variant) {
        case 0: rc = offset_whole_work(c.v); break;
        case 1: rc = offset_painted_points_inside(); break;
        case 2: rc = offset_painted_points_outside(); break;
        case 3: rc = shift_work_z(); break;
        default: rc = shift_painted_points_z(); break;
      }
      EXPECT_EQ(rc, c.no_memory ? kOffsetNoMemory : kOffsetNothing);
      expect_work_picture(before, c.name);
      for (const std::thread& t : cut_thread_tables.threads) EXPECT_FALSE(t.joinable());
      if (c.no_memory) {
        ASSERT_EQ(headless_ui().shown.size(), 1u);
        EXPECT_EQ(headless_ui().shown[0].text, "Memory over! Try again!");
        EXPECT_EQ(headless_ui().shown[0].caption, "Work Size");
        // No thread was started for it.
        EXPECT_TRUE(cut_thread_tables.offset_records.empty());
      }
      // The failure switch is global, so it is reset before the next variant builds its work.
      offset_job.fail_kernel_tables = 0;
    }
  }
}

TEST_F(WorkOffset, a_copy_that_cannot_be_made_is_reported_without_an_undo_pair) {
  configure_work_retention("4");
  make_random_work(11, 8, 0.25, 14);
  const WorkPicture before = take_work_picture();
  // With no undo pair the offset needs a temporary copy of the heights, and this makes that copy
  // fail. It stays set for both calls, which is why two messages are expected.
  work_operation_settings.fail_temporary_copy = 1;
  ini_settings.offset_value = 1.0f;
  EXPECT_EQ(offset_whole_work(1.0f), kOffsetNoMemory);
  EXPECT_EQ(offset_painted_points_inside(), kOffsetNoMemory);
  expect_work_picture(before, "no copy");
  EXPECT_EQ(headless_ui().shown.size(), 2u);
}

TEST_F(WorkOffset, one_undo_after_each_offset_gives_the_work_back) {
  for (int variant = 0; variant < 5; ++variant) {
    SCOPED_TRACE(variant);
    make_random_work(13, 10, 0.25, 15);
    scribble_work(15);
    work_grid.mark_state = kMarkSome;
    ini_settings.offset_thread_count = 2;
    ini_settings.offset_value = -0.7f;
    save_undo_snapshot();
    const WorkPicture before = take_work_picture();
    int rc = 0;
    switch (variant) {
      case 0: rc = offset_whole_work(-0.7f); break;
      case 1: rc = offset_painted_points_inside(); break;
      case 2: rc = offset_painted_points_outside(); break;
      case 3: rc = shift_work_z(); break;
      default: rc = shift_painted_points_z(); break;
    }
    ASSERT_EQ(rc, kOffsetDone);
    std::string problem;
    // The grid must be consistent straight after each offset, before the undo replaces its
    // contents and could hide a problem.
    EXPECT_EQ(check_work_grid(&problem), 1) << problem;
    ASSERT_EQ(undo_work(), 1);
    // The undo takes the bottom from the restored origin Z.
    WorkPicture expected = before;
    expected.bottom_z = expected.origin_z;
    expect_work_picture(expected, "undone", false);
  }
}

}  // namespace
