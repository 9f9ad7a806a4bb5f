// Work grid storage in one process: which arrays the retention level keeps,
// the memory estimate, grow-only reallocation, the refusals of grids that
// cannot be allocated, release on failure and the record's invariants.
#include "cutting/work_grid.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "platform/system.h"

namespace {

class WorkGridTest : public ::testing::Test {
 protected:
  void SetUp() override { reset_cutting_state(); }
  void TearDown() override {
    std::string problem;
    EXPECT_EQ(check_work_grid(&problem), 1) << problem;
    reset_cutting_state();
  }
};

// Sets the counts (and pitch) the way a definition does before allocating.
int alloc_grid(int32_t nx, int32_t ny, double pitch = 1.0, int fill = 1) {
  work_grid.nx = nx;
  work_grid.ny = ny;
  work_grid.pitch = pitch;
  work_grid.pitch_sq = pitch * pitch;
  return alloc_work_grid(fill);
}

void expect_consistent() {
  std::string problem;
  EXPECT_EQ(check_work_grid(&problem), 1) << problem;
}

void expect_nothing_allocated() {
  const WorkGrid& g = work_grid;
  EXPECT_TRUE(g.heights.empty());
  EXPECT_TRUE(g.attributes.empty());
  EXPECT_TRUE(g.line_tags.empty());
  EXPECT_TRUE(g.undo_heights.empty());
  EXPECT_TRUE(g.undo_attributes.empty());
  EXPECT_TRUE(g.current_heights.empty());
  EXPECT_TRUE(g.current_attributes.empty());
  EXPECT_TRUE(g.screen_x.empty());
  EXPECT_TRUE(g.screen_y.empty());
  EXPECT_TRUE(g.coordinate_table.empty());
  EXPECT_TRUE(g.column_buffer.empty());
  EXPECT_TRUE(g.column_table.empty());
  EXPECT_TRUE(g.row_table.empty());
  EXPECT_TRUE(g.draw_scratch.empty());
  EXPECT_TRUE(g.storage.heights.empty());
  EXPECT_TRUE(g.storage.attributes.empty());
  EXPECT_TRUE(g.storage.line_tags.empty());
  EXPECT_TRUE(g.storage.undo_heights.empty());
  EXPECT_TRUE(g.storage.undo_attributes.empty());
  EXPECT_TRUE(g.storage.screen_points.empty());
  EXPECT_FALSE(g.storage.heights_share.is_open());
  EXPECT_FALSE(g.storage.attributes_share.is_open());
  EXPECT_FALSE(g.storage.line_tags_share.is_open());
  EXPECT_EQ(g.point_capacity, 0);
  EXPECT_EQ(g.allocated_nx, 0);
  EXPECT_EQ(g.allocated_ny, 0);
  EXPECT_FALSE(g.allocated);
  EXPECT_EQ(g.work_state, kWorkNone);
  expect_consistent();
}

// The estimate as the formula gives it, written out from P, nx, ny and M.
uint64_t expected_estimate(uint64_t nx, uint64_t ny, bool undo, bool tags, bool basis) {
  uint64_t p = nx * ny;
  uint64_t m = std::max(nx, ny);
  uint64_t e = 9 * p + 12 * nx + 8 * ny + 8 * m + 32 + 8 * std::max<uint64_t>(m, 300) + 24;
  return e + (undo ? 5 * p : 0) + (tags ? 4 * p : 0) + (basis ? 4 * p : 0);
}

}  // namespace

TEST_F(WorkGridTest, reset_gives_the_program_start_settings) {
  configure_work_retention("4");
  const std::string share = "kvg" + std::to_string(::getpid()) + "reset";
  configure_work_share(true, share);
  work_grid.basis_model_present = true;
  ASSERT_EQ(alloc_grid(4, 4), 1);
  ASSERT_TRUE(work_grid.storage.heights_share.is_open());
  const std::string mapped = work_grid.storage.heights_share.posix_name();
  reset_work_grid();
  // The mappings went with the reset (this was their only user).
  EXPECT_EQ(shm_posix_name(share + kShareHeightsSuffix), mapped);
  for (const char* suffix : {kShareHeightsSuffix, kShareAttributesSuffix, kShareLineTagsSuffix}) {
    const std::string posix = shm_posix_name(share + suffix);
    int fd = ::shm_open(posix.c_str(), O_RDONLY, 0);
    EXPECT_LT(fd, 0) << posix;
    if (fd >= 0) {
      ::close(fd);
      ::shm_unlink(posix.c_str());
    }
  }
  EXPECT_TRUE(work_grid.keep_line_tags);
  EXPECT_TRUE(work_grid.keep_undo);
  EXPECT_FALSE(work_grid.share_mode);
  EXPECT_EQ(work_grid.share_name, "KORVANDMF");
  EXPECT_FALSE(work_grid.basis_model_present);
  expect_nothing_allocated();
}

TEST_F(WorkGridTest, data_level_decides_which_arrays_exist) {
  struct Case {
    const char* level;
    bool line_tags;
    bool undo;
  };
  const Case cases[] = {
      {"1", true, true}, {"2", false, true},  {"3", true, false}, {"4", false, false},
      {"", true, true},  {"0", true, true},   {"5", true, true},  {"X", true, true},
      {"20", false, true}, {"4 ; none", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.level);
    reset_work_grid();
    configure_work_retention(c.level);
    EXPECT_EQ(work_grid.keep_line_tags, c.line_tags);
    EXPECT_EQ(work_grid.keep_undo, c.undo);
    ASSERT_EQ(alloc_grid(12, 7), 1);
    EXPECT_EQ(work_grid.heights.size(), 84u);
    EXPECT_EQ(work_grid.attributes.size(), 84u);
    EXPECT_EQ(work_grid.screen_x.size(), 84u);
    EXPECT_EQ(work_grid.screen_y.size(), 84u);
    EXPECT_EQ(work_grid.line_tags.size(), c.line_tags ? 84u : 0u);
    EXPECT_EQ(work_grid.undo_heights.size(), c.undo ? 84u : 0u);
    EXPECT_EQ(work_grid.undo_attributes.size(), c.undo ? 84u : 0u);
    EXPECT_EQ(work_grid.current_heights.data(), work_grid.heights.data());
    EXPECT_EQ(work_grid.current_attributes.data(), work_grid.attributes.data());
    expect_consistent();
  }
}

TEST_F(WorkGridTest, retention_change_takes_effect_at_the_next_allocation) {
  ASSERT_EQ(alloc_grid(10, 10), 1);
  configure_work_retention("4");
  EXPECT_FALSE(work_grid.undo_heights.empty());  // not yet
  ASSERT_EQ(alloc_grid(10, 10), 1);
  EXPECT_TRUE(work_grid.undo_heights.empty());
  EXPECT_TRUE(work_grid.line_tags.empty());
  // Turned on again over a kept larger capacity: the new arrays match it.
  ASSERT_EQ(alloc_grid(5, 5), 1);
  configure_work_retention("1");
  ASSERT_EQ(alloc_grid(5, 5), 1);
  EXPECT_EQ(work_grid.undo_heights.size(), 100u);
  EXPECT_EQ(work_grid.line_tags.size(), 100u);
  expect_consistent();
}

TEST_F(WorkGridTest, estimate_follows_the_formula_per_level) {
  struct Shape {
    int32_t nx, ny;
  };
  const Shape shapes[] = {{2, 2}, {10, 20}, {400, 3}, {299, 300}, {1000, 1000}};
  const char* levels[] = {"1", "2", "3", "4"};
  for (const Shape& s : shapes) {
    for (const char* level : levels) {
      for (bool basis : {false, true}) {
        SCOPED_TRACE(std::to_string(s.nx) + "x" + std::to_string(s.ny) + " level " + level +
                     (basis ? " basis" : ""));
        configure_work_retention(level);
        work_grid.basis_model_present = basis;
        work_grid.nx = s.nx;
        work_grid.ny = s.ny;
        work_grid.work_state = kWorkNone;
        EXPECT_EQ(estimate_work_memory(), 0u);
        work_grid.work_state = kWorkDefined;
        EXPECT_EQ(estimate_work_memory(),
                  expected_estimate(s.nx, s.ny, work_grid.keep_undo, work_grid.keep_line_tags, basis));
      }
    }
  }
  // Level 4 is 9P plus the fixed terms alone.
  configure_work_retention("4");
  work_grid.basis_model_present = false;
  work_grid.nx = 10;
  work_grid.ny = 20;
  work_grid.work_state = kWorkCut;
  EXPECT_EQ(estimate_work_memory(), 9u * 200 + 12 * 10 + 8 * 20 + 8 * 20 + 32 + 8 * 300 + 24);
  work_grid.work_state = kWorkNone;
}

TEST_F(WorkGridTest, estimate_is_not_limited_to_32_bits) {
  work_grid.nx = 40000;
  work_grid.ny = 50000;
  work_grid.work_state = kWorkDefined;
  work_grid.basis_model_present = true;
  const uint64_t e = estimate_work_memory();
  EXPECT_EQ(e, expected_estimate(40000, 50000, true, true, true));
  EXPECT_GT(e, uint64_t{1} << 32);
  work_grid.work_state = kWorkNone;
}

// Reallocation keeps what is large enough and replaces what is not. Each
// array gets a marker before the second allocation: a kept array still
// holds it (and its address), a replaced one is new and zero.
TEST_F(WorkGridTest, reallocation_keeps_what_is_large_enough) {
  struct Case {
    const char* label;
    int32_t nx0, ny0;
    int32_t nx1, ny1;  // an intermediate allocation when not 0
    int32_t nx2, ny2;
    bool points_kept, columns_kept, rows_kept, coordinates_kept, scratch_kept;
  };
  const Case cases[] = {
      {"nx grows alone, same product", 100, 200, 0, 0, 200, 100, true, false, true, true, true},
      {"shrinks", 300, 300, 0, 0, 100, 50, true, true, true, true, true},
      {"equal", 40, 30, 0, 0, 40, 30, true, true, true, true, true},
      {"product grows", 50, 50, 0, 0, 60, 60, false, false, false, false, true},
      {"grows past the scratch floor", 50, 50, 0, 0, 400, 10, false, false, true, false, false},
      {"ny grows alone, same product", 20, 10, 0, 0, 10, 20, true, true, false, true, true},
      // The allocated counts follow a shrink, so growing back re-allocates
      // even though the arrays would still hold it.
      {"shrink then grow back", 100, 100, 50, 50, 80, 80, false, false, false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    reset_work_grid();
    ASSERT_EQ(alloc_grid(c.nx0, c.ny0), 1);
    if (c.nx1 != 0) {
      ASSERT_EQ(alloc_grid(c.nx1, c.ny1), 1);
    }
    WorkGrid& g = work_grid;
    g.heights[1] = 7.5f;
    g.attributes[1] = 0x83;
    g.line_tags[1] = 1234;
    g.undo_heights[1] = -2.0f;
    g.undo_attributes[1] = 5;
    g.screen_x[1] = 17;
    g.screen_y[1] = -17;
    g.column_buffer[1] = 9;
    g.column_table[1] = 9.5;
    g.row_table[1] = 8.5;
    g.coordinate_table[1] = 6.5;  // the second allocation does not fill
    g.draw_scratch[1] = 3.5;
    const float* heights = g.heights.data();
    const double* columns = g.column_table.data();
    const double* rows = g.row_table.data();
    const double* scratch = g.draw_scratch.data();

    ASSERT_EQ(alloc_grid(c.nx2, c.ny2, 0.5, 0), 1);
    expect_consistent();
    EXPECT_EQ(g.allocated_nx, c.nx2);
    EXPECT_EQ(g.allocated_ny, c.ny2);
    EXPECT_EQ(g.point_count, int64_t{c.nx2} * c.ny2);
    EXPECT_GE(g.heights.size(), static_cast<size_t>(g.point_count));
    EXPECT_EQ(g.heights[1] == 7.5f, c.points_kept);
    EXPECT_EQ(g.attributes[1] == 0x83, c.points_kept);
    EXPECT_EQ(g.line_tags[1] == 1234, c.points_kept);
    EXPECT_EQ(g.undo_heights[1] == -2.0f, c.points_kept);
    EXPECT_EQ(g.undo_attributes[1] == 5, c.points_kept);
    EXPECT_EQ(g.screen_x[1] == 17 && g.screen_y[1] == -17, c.points_kept);
    EXPECT_EQ(g.column_buffer[1] == 9 && g.column_table[1] == 9.5, c.columns_kept);
    EXPECT_EQ(g.row_table[1] == 8.5, c.rows_kept);
    EXPECT_EQ(g.coordinate_table[1] == 6.5, c.coordinates_kept);
    EXPECT_EQ(g.draw_scratch[1] == 3.5, c.scratch_kept);
    // Kept arrays stay where they were; under the sanitizer a replaced one
    // never lands on its old address.
    if (c.points_kept) {
      EXPECT_EQ(g.heights.data(), heights);
    }
    if (c.columns_kept) {
      EXPECT_EQ(g.column_table.data(), columns);
    }
    if (c.rows_kept) {
      EXPECT_EQ(g.row_table.data(), rows);
    }
    if (c.scratch_kept) {
      EXPECT_EQ(g.draw_scratch.data(), scratch);
    }
#if defined(__SANITIZE_ADDRESS__)
    if (!c.points_kept) {
      EXPECT_NE(g.heights.data(), heights);
    }
    if (!c.columns_kept) {
      EXPECT_NE(g.column_table.data(), columns);
    }
    if (!c.rows_kept) {
      EXPECT_NE(g.row_table.data(), rows);
    }
    if (!c.scratch_kept) {
      EXPECT_NE(g.draw_scratch.data(), scratch);
    }
#endif
    EXPECT_GE(g.column_table.size(), static_cast<size_t>(c.nx2 + 2));
    EXPECT_GE(g.column_buffer.size(), static_cast<size_t>(c.nx2));
    EXPECT_GE(g.row_table.size(), static_cast<size_t>(c.ny2 + 2));
    // The current pair is the (possibly new) first pair.
    EXPECT_EQ(g.current_heights.data(), g.heights.data());
    // Every index of the new grid lies inside every point array.
    const size_t last = static_cast<size_t>(g.point_count) - 1;
    g.heights[last] = 1.0f;
    g.attributes[last] = 1;
    g.line_tags[last] = 1;
    g.undo_heights[last] = 1.0f;
    g.undo_attributes[last] = 1;
    g.screen_y[last] = 1;
  }
}

// The resident memory of the process, bytes.
int64_t resident_bytes() {
  std::FILE* f = std::fopen("/proc/self/statm", "r");
  if (f == nullptr) return -1;
  long long size = 0, resident = -1;
  const int read = std::fscanf(f, "%lld %lld", &size, &resident);
  std::fclose(f);
  return read == 2 ? resident * sysconf(_SC_PAGESIZE) : -1;
}

// A new work's point arrays are zero without being written: their pages
// are taken as the run first uses them, not at the definition, so a large
// work costs no time to zero (a batch job of a big work spent a third of
// its time there).
TEST_F(WorkGridTest, a_new_works_arrays_are_zero_and_take_their_memory_as_they_are_used) {
  const int64_t before = resident_bytes();
  ASSERT_GT(before, 0);
  ASSERT_EQ(alloc_grid(3000, 3000), 1);
  const int64_t grown = resident_bytes() - before;
  const WorkGrid& g = work_grid;
  const int64_t bytes = static_cast<int64_t>(g.heights.size_bytes() + g.attributes.size_bytes() +
                                             g.line_tags.size_bytes() + g.undo_heights.size_bytes() +
                                             g.undo_attributes.size_bytes() + g.screen_x.size_bytes() +
                                             g.screen_y.size_bytes());
  ASSERT_GT(bytes, int64_t{150} << 20);
  // Written whole they would all be resident (the sanitizer's shadow of
  // them is an eighth).
  EXPECT_LT(grown, bytes / 4) << "of " << bytes;
  for (std::size_t k = 0; k < g.heights.size(); k += 4099) {
    ASSERT_EQ(g.heights[k], 0.0f) << k;
    ASSERT_EQ(g.attributes[k], 0) << k;
    ASSERT_EQ(g.line_tags[k], 0) << k;
    ASSERT_EQ(g.undo_heights[k], 0.0f) << k;
    ASSERT_EQ(g.undo_attributes[k], 0) << k;
    ASSERT_EQ(g.screen_x[k], 0) << k;
    ASSERT_EQ(g.screen_y[k], 0) << k;
  }
}

TEST_F(WorkGridTest, scratch_area_holds_at_least_300_doubles_and_24_bytes) {
  struct Case {
    int32_t nx, ny;
    size_t bytes;
  };
  const Case cases[] = {
      {2, 2, 300 * 8 + 24},   {10, 299, 300 * 8 + 24}, {300, 5, 300 * 8 + 24},
      {301, 2, 301 * 8 + 24}, {3, 1000, 1000 * 8 + 24},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.nx) + "x" + std::to_string(c.ny));
    reset_work_grid();
    ASSERT_EQ(alloc_grid(c.nx, c.ny), 1);
    EXPECT_EQ(work_grid.draw_scratch.size() * sizeof(double), c.bytes);
  }
}

TEST_F(WorkGridTest, coordinate_table_holds_k_times_pitch) {
  ASSERT_EQ(alloc_grid(7, 13, 0.25), 1);
  ASSERT_EQ(work_grid.coordinate_table.size(), 13u);
  for (size_t k = 0; k < 13; ++k) EXPECT_EQ(work_grid.coordinate_table[k], static_cast<double>(k) * 0.25) << k;
  // Without the fill the table is left as it was.
  work_grid.coordinate_table[3] = 99.0;
  ASSERT_EQ(alloc_grid(13, 7, 0.5, 0), 1);
  EXPECT_EQ(work_grid.coordinate_table[3], 99.0);
  ASSERT_EQ(alloc_grid(13, 7, 0.5, 1), 1);
  EXPECT_EQ(work_grid.coordinate_table[3], 1.5);
  EXPECT_EQ(work_grid.coordinate_table[12], 6.0);
}

TEST_F(WorkGridTest, free_leaves_nothing) {
  ASSERT_EQ(alloc_grid(30, 40), 1);
  work_grid.allocated = true;
  work_grid.work_state = kWorkCut;
  EXPECT_GT(estimate_work_memory(), 0u);
  free_work_grid();
  expect_nothing_allocated();
  EXPECT_EQ(estimate_work_memory(), 0u);
  free_work_grid();  // again: nothing to release
  expect_nothing_allocated();
  // A grid after a free is allocated afresh.
  ASSERT_EQ(alloc_grid(5, 6), 1);
  EXPECT_EQ(work_grid.heights.size(), 30u);
}

// Grids that cannot be allocated are refused before anything is allocated,
// and whatever the previous grid held is released.
TEST_F(WorkGridTest, unusable_grids_are_refused_with_everything_freed) {
  struct Case {
    const char* label;
    int32_t nx, ny;
    uint64_t memory_limit;
    int failure;
  };
  const Case cases[] = {
      {"nx below 2", 1, 100, 0, kWorkAllocBadSize},
      {"ny zero", 100, 0, 0, kWorkAllocBadSize},
      {"negative nx", -5, 100, 0, kWorkAllocBadSize},
      {"32-bit product would wrap", 46341, 46341, 0, kWorkAllocTooManyPoints},
      {"largest counts", 2147483647, 2147483647, 0, kWorkAllocTooManyPoints},
      // About 47 GB at full retention; refused by the machine's own figure.
      {"too large for the machine", 46340, 46340, 0, kWorkAllocTooLarge},
      // 2^31 points pass the point limit; a 32-bit estimate (47 GB) would
      // wrap to a few hundred kilobytes and let it through.
      {"2^31 points, estimate beyond 2^32", 65536, 32768, uint64_t{1} << 30, kWorkAllocTooLarge},
      {"over the memory limit", 1000, 1000, 1 << 20, kWorkAllocTooLarge},
  };
  MemoryStatusBytes machine;
  const bool known = read_memory_status(machine);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    if (c.failure == kWorkAllocTooLarge && c.memory_limit == 0 &&
        (!known || machine.total_physical + machine.total_swap >= expected_estimate(c.nx, c.ny, true, true, false))) {
      continue;  // the grid would fit this machine: not a refusal to test here
    }
    reset_work_grid();
    ASSERT_EQ(alloc_grid(20, 20), 1);
    work_grid.allocated = true;
    work_grid.work_state = kWorkDefined;
    work_grid.memory_limit_bytes = c.memory_limit;
    EXPECT_EQ(alloc_grid(c.nx, c.ny), 0);
    EXPECT_EQ(work_grid.alloc_failure, c.failure) << work_alloc_failure_name(work_grid.alloc_failure);
    EXPECT_FALSE(work_grid.alloc_failure_detail.empty());
    expect_nothing_allocated();
  }
}

// Any failed allocation, at any step and whether growing or fresh, leaves
// no array and reports the failure; no exception escapes.
TEST_F(WorkGridTest, failure_at_every_allocation_step_frees_everything) {
  constexpr int kSteps = 11;  // scratch, coordinates, screen, heights, attributes,
                              // undo heights, undo attributes, line tags,
                              // column buffer, column table, row table
  for (bool growing : {false, true}) {
    for (int step = 1; step <= kSteps + 1; ++step) {
      SCOPED_TRACE((growing ? "growing, step " : "fresh, step ") + std::to_string(step));
      reset_work_grid();
      if (growing) {
        ASSERT_EQ(alloc_grid(8, 8), 1);
      }
      work_grid.fail_allocation_at = step;
      int rc = alloc_grid(400, 30);
      if (step > kSteps) {
        EXPECT_EQ(rc, 1);  // past the last allocation nothing fails
        expect_consistent();
        continue;
      }
      EXPECT_EQ(rc, 0);
      EXPECT_EQ(work_grid.alloc_failure, kWorkAllocOutOfMemory);
      expect_nothing_allocated();
    }
  }
  work_grid.fail_allocation_at = 0;
}

TEST_F(WorkGridTest, exchange_of_a_private_work_moves_the_current_pair_and_back) {
  ASSERT_EQ(alloc_grid(10, 10), 1);
  WorkGrid& g = work_grid;
  g.current_heights[5] = -1.0f;
  g.undo_heights[5] = 2.0f;
  uint64_t generation = g.generation;
  ASSERT_EQ(exchange_current_pair(), 1);
  EXPECT_NE(g.generation, generation);
  EXPECT_EQ(g.current_heights.data(), g.undo_heights.data());
  EXPECT_EQ(g.current_attributes.data(), g.undo_attributes.data());
  EXPECT_EQ(g.current_heights[5], 2.0f);
  expect_consistent();
  ASSERT_EQ(exchange_current_pair(), 1);
  EXPECT_EQ(g.current_heights.data(), g.heights.data());
  EXPECT_EQ(g.current_heights[5], -1.0f);
  // Without undo arrays there is nothing to exchange.
  configure_work_retention("3");
  ASSERT_EQ(alloc_grid(10, 10), 1);
  generation = g.generation;
  EXPECT_EQ(exchange_current_pair(), 0);
  EXPECT_EQ(g.generation, generation);
  EXPECT_EQ(g.current_heights.data(), g.heights.data());
}

TEST_F(WorkGridTest, current_pair_keeps_its_role_and_follows_the_undo_arrays) {
  ASSERT_EQ(alloc_grid(10, 10), 1);
  WorkGrid& g = work_grid;
  EXPECT_EQ(other_heights(g).data(), g.undo_heights.data());
  // What an undo does: the other pair becomes current.
  g.current_heights = g.undo_heights;
  g.current_attributes = g.undo_attributes;
  EXPECT_EQ(other_heights(g).data(), g.heights.data());
  EXPECT_EQ(other_attributes(g).data(), g.attributes.data());
  expect_consistent();
  ASSERT_EQ(alloc_grid(10, 10), 1);  // kept arrays keep their roles
  EXPECT_EQ(g.current_heights.data(), g.undo_heights.data());
  configure_work_retention("3");  // no undo arrays any more
  ASSERT_EQ(alloc_grid(10, 10), 1);
  EXPECT_TRUE(g.undo_heights.empty());
  EXPECT_EQ(g.current_heights.data(), g.heights.data());
  EXPECT_EQ(g.current_attributes.data(), g.attributes.data());
  EXPECT_TRUE(other_heights(g).empty());
  // A grown grid starts again from the first pair.
  configure_work_retention("1");
  ASSERT_EQ(alloc_grid(10, 10), 1);
  g.current_heights = g.undo_heights;
  g.current_attributes = g.undo_attributes;
  ASSERT_EQ(alloc_grid(20, 20), 1);
  EXPECT_EQ(g.current_heights.data(), g.heights.data());
  expect_consistent();
}

TEST_F(WorkGridTest, checker_finds_broken_records) {
  struct Case {
    const char* label;
    void (*breakage)(WorkGrid&);
  };
  const Case cases[] = {
      {"current pair mixed", [](WorkGrid& g) { g.current_attributes = g.undo_attributes; }},
      {"current pair elsewhere", [](WorkGrid& g) { g.current_heights = g.heights.first(10); }},
      {"view shorter than its vector", [](WorkGrid& g) { g.line_tags = g.line_tags.first(3); }},
      {"undo half present", [](WorkGrid& g) { g.undo_attributes = {}; g.storage.undo_attributes.clear(); }},
      {"row table too small", [](WorkGrid& g) { g.row_table.resize(3); }},
      {"column buffer too small", [](WorkGrid& g) { g.column_buffer.resize(4); }},
      {"scratch too small", [](WorkGrid& g) { g.draw_scratch.resize(300); }},
      {"capacity below the counts", [](WorkGrid& g) { g.allocated_nx = 40; }},
      {"work state out of range", [](WorkGrid& g) { g.work_state = 3; }},
      {"mark state out of range", [](WorkGrid& g) { g.mark_state = -1; }},
      {"point count stale", [](WorkGrid& g) { g.point_count = 7; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    reset_work_grid();
    ASSERT_EQ(alloc_grid(12, 9), 1);
    expect_consistent();
    c.breakage(work_grid);
    std::string problem;
    EXPECT_EQ(check_work_grid(&problem), 0);
    EXPECT_FALSE(problem.empty());
    // Put the record right so that the reset sees a sound one.
    work_grid.current_heights = work_grid.heights;
    work_grid.current_attributes = work_grid.attributes;
    work_grid.work_state = kWorkNone;
    work_grid.mark_state = kMarkNone;
    free_work_grid();
  }
}

TEST_F(WorkGridTest, share_name_is_cut_to_35_characters) {
  configure_work_share(true, std::string(40, 'S'));
  EXPECT_TRUE(work_grid.share_mode);
  EXPECT_EQ(work_grid.share_name, std::string(35, 'S'));
  configure_work_share(false, "MINE");
  EXPECT_FALSE(work_grid.share_mode);
  EXPECT_EQ(work_grid.share_name, "MINE");
}

TEST(point_attribute, pen_codes_and_cut_bits) {
  const int expected[] = {0, 2, 4, 6, 8, 10, 12, 14, 1};
  for (int pen = 0; pen < 9; ++pen) {
    EXPECT_EQ(pen_code(pen), expected[pen]) << pen;
    EXPECT_EQ(pen_code(pen) & ~(kPointMark | kPointPenMask), 0) << pen;
  }
  EXPECT_EQ(pen_code(-1), -1);
  EXPECT_EQ(pen_code(9), -1);
  struct Case {
    int direction;
    char letter;
    uint8_t bits;
  };
  const Case cases[] = {{kCutMixed, 'A', 0},
                        {kCutVertical, 'V', kPointCutVertical},
                        {kCutUp, 'U', kPointCutUp},
                        {kCutDown, 'D', kPointCutDown},
                        {4, '?', 0}};
  for (const Case& c : cases) {
    EXPECT_EQ(cut_direction_letter(c.direction), c.letter);
    EXPECT_EQ(cut_direction_bits(c.direction), c.bits);
  }
  EXPECT_EQ(kPointCutVertical, kPointCutUp | kPointCutDown);
  EXPECT_EQ(kPointMark | kPointPenMask | kPointCutMask | kPointClearedByCut | kPointKeptByCut, 0xFF);
}

TEST(point_index, is_computed_in_64_bits) {
  WorkGrid g;
  g.nx = 65536;
  EXPECT_EQ(point_index(g, 3, 2), 2 * 65536 + 3);
  EXPECT_EQ(point_index(g, 65535, 40000), int64_t{40000} * 65536 + 65535);  // beyond 2^31
}
