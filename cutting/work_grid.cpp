// Allocation, growth and release of the work grid's arrays, private or in
// named shared memory, and the memory estimate.
//
// Invariants:
//  - Grow-only: an array is released only when it is too small for the new
//    counts (judged against allocated_nx/ny), when its retention flag is
//    off, or when the shareable arrays sit in the wrong kind of storage;
//    the point arrays (heights, attributes, screen points, undo pair, line
//    tags) are released as one group, so all of them hold point_capacity.
//  - All sizes and indices are 64-bit; no product of counts is formed in
//    32 bits.
//  - A failed allocation leaves no array at all.
#include "cutting/work_grid.h"

#include <algorithm>
#include <new>
#include <stdexcept>

#include "platform/system.h"

namespace {

// The floor of the drawing scratch area, in doubles, and its extra bytes
// (kept as whole doubles: 24 bytes = 3 doubles).
constexpr int64_t kScratchMinDoubles = 300;
constexpr int64_t kScratchExtraDoubles = 24 / sizeof(double);

// Signals a refused grid or a failed mapping from inside the allocation;
// never leaves this file.
struct AllocError {
  WorkAllocFailure code;
  std::string detail;
};

void count_attempt() {
  WorkGrid& g = work_grid;
  ++g.allocation_attempts;
  if (g.fail_allocation_at != 0 && g.allocation_attempts == g.fail_allocation_at) throw std::bad_alloc();
}

uint64_t max_u64(uint64_t a, uint64_t b) { return a > b ? a : b; }

// The footprint formula: heights 4, attributes 1 and screen points 4 bytes
// per point; per-column int32 and double, per-row double, the coordinate
// table, the two extra entries of each view table and the scratch area;
// then 5 bytes per point for the undo pair, 4 for line tags and 4 for the
// Basis Model buffer.
uint64_t footprint_bytes(uint64_t nx, uint64_t ny, bool undo, bool line_tags, bool basis) {
  const uint64_t p = nx * ny;
  const uint64_t m = max_u64(nx, ny);
  uint64_t bytes = 9 * p + 12 * nx + 8 * ny + 8 * m + 32 + 8 * max_u64(m, 300) + 24;
  if (undo) bytes += 5 * p;
  if (line_tags) bytes += 4 * p;
  if (basis) bytes += 4 * p;
  return bytes;
}

template <typename T, typename A>
void drop(std::vector<T, A>& v) {
  std::vector<T, A>().swap(v);
}

bool same(std::span<const float> a, std::span<const float> b) { return a.data() == b.data() && a.size() == b.size(); }
bool same(std::span<const uint8_t> a, std::span<const uint8_t> b) {
  return a.data() == b.data() && a.size() == b.size();
}

// Points the current pair at the first pair when it no longer names one of
// the existing pairs (after a release, or before the first allocation).
void repair_current_pair(WorkGrid& g) {
  bool first = same(g.current_heights, g.heights) && same(g.current_attributes, g.attributes);
  bool second = !g.undo_heights.empty() && same(g.current_heights, g.undo_heights) &&
                same(g.current_attributes, g.undo_attributes);
  if (!first && !second) {
    g.current_heights = g.heights;
    g.current_attributes = g.attributes;
  }
}

void release_line_tags(WorkGrid& g) {
  g.line_tags = {};
  drop(g.storage.line_tags);
  g.storage.line_tags_share.close();
}
void release_undo_attributes(WorkGrid& g) {
  g.undo_attributes = {};
  drop(g.storage.undo_attributes);
}
void release_undo_heights(WorkGrid& g) {
  g.undo_heights = {};
  drop(g.storage.undo_heights);
}
void release_attributes(WorkGrid& g) {
  g.attributes = {};
  drop(g.storage.attributes);
  g.storage.attributes_share.close();
}
void release_heights(WorkGrid& g) {
  g.heights = {};
  drop(g.storage.heights);
  g.storage.heights_share.close();
}
void release_screen_points(WorkGrid& g) {
  g.screen_x = {};
  g.screen_y = {};
  drop(g.storage.screen_points);
}

bool any_point_array(const WorkGrid& g) {
  return !g.heights.empty() || !g.attributes.empty() || !g.line_tags.empty() || !g.undo_heights.empty() ||
         !g.undo_attributes.empty() || !g.screen_x.empty();
}

void release_point_arrays(WorkGrid& g) {
  release_line_tags(g);
  release_undo_attributes(g);
  release_undo_heights(g);
  release_attributes(g);
  release_heights(g);
  release_screen_points(g);
  g.point_capacity = 0;
  g.storage.share_name.clear();
  repair_current_pair(g);
}

// Releases what the settings no longer want: a retention flag turned off
// frees its arrays, and shareable arrays in the wrong place (private while
// sharing, or mapped while not, or mapped under another name) take the whole
// point group with them so that it is made again in one kind of storage.
void release_unwanted_arrays(WorkGrid& g) {
  if (!g.keep_undo) {
    release_undo_attributes(g);
    release_undo_heights(g);
  }
  if (!g.keep_line_tags) release_line_tags(g);
  if (!g.heights.empty()) {
    bool mapped = g.storage.heights_share.is_open();
    if (mapped != g.share_mode || (mapped && g.storage.share_name != g.share_name)) release_point_arrays(g);
  }
  if (!any_point_array(g)) g.point_capacity = 0;
  repair_current_pair(g);
}

// Zero, its pages taken only as they are first used.
template <typename T>
std::span<T> make_private(ZeroedVector<T>& v, uint64_t n) {
  count_attempt();
  v = ZeroedVector<T>(n);
  return std::span<T>(v);
}

template <typename T>
std::span<T> make_shared(SharedMemory& shm, const std::string& name, uint64_t n) {
  count_attempt();
  int rc = shm.create_or_join(name, n * sizeof(T));
  if (rc != kShmOk) {
    throw AllocError{kWorkAllocShareFailed, std::string(shm_result_name(rc)) + ": " + shm.last_error()};
  }
  return std::span<T>(static_cast<T*>(shm.payload()), n);
}

template <typename T>
std::span<T> make_shareable(WorkGrid& g, ZeroedVector<T>& v, SharedMemory& shm, const char* suffix, uint64_t n) {
  if (!g.share_mode) return make_private(v, n);
  g.storage.share_name = g.share_name;
  return make_shared<T>(shm, g.share_name + suffix, n);
}

// Refuses a grid that cannot be allocated, before anything is allocated.
void check_requested_size(const WorkGrid& g) {
  if (g.nx < 2 || g.ny < 2) {
    throw AllocError{kWorkAllocBadSize, "grid of " + std::to_string(g.nx) + " x " + std::to_string(g.ny) + " points"};
  }
  const uint64_t p = static_cast<uint64_t>(g.nx) * static_cast<uint64_t>(g.ny);
  if (p > kMaxWorkPoints) {
    throw AllocError{kWorkAllocTooManyPoints, std::to_string(g.nx) + " x " + std::to_string(g.ny) + " = " +
                                                  std::to_string(p) + " points, at most " +
                                                  std::to_string(kMaxWorkPoints)};
  }
  uint64_t limit = g.memory_limit_bytes;
  if (limit == 0) {
    // Beyond physical memory and swap the arrays could not all be used,
    // and that would not fail cleanly: the kernel over-commits and then
    // kills the process as their pages are taken.
    MemoryStatusBytes m;
    if (read_memory_status(m)) limit = m.total_physical + m.total_swap;
  }
  const uint64_t need = footprint_bytes(static_cast<uint64_t>(g.nx), static_cast<uint64_t>(g.ny), g.keep_undo,
                                        g.keep_line_tags, g.basis_model_present);
  if (limit != 0 && need > limit) {
    throw AllocError{kWorkAllocTooLarge, std::to_string(g.nx) + " x " + std::to_string(g.ny) + " needs " +
                                             std::to_string(need) + " bytes, limit " + std::to_string(limit)};
  }
}

void allocate_arrays(WorkGrid& g, int fill_coordinates) {
  check_requested_size(g);
  const uint64_t nx = static_cast<uint64_t>(g.nx);
  const uint64_t ny = static_cast<uint64_t>(g.ny);
  const uint64_t p = nx * ny;
  const uint64_t m = max_u64(nx, ny);
  g.last_column = g.nx - 1;
  g.last_row = g.ny - 1;
  g.point_count = static_cast<int64_t>(p);

  if (g.allocated_nx > 0 && g.allocated_ny > 0) free_work_grid_if_grown();
  release_unwanted_arrays(g);

  // New point arrays match the ones that stay, so the group has one size.
  const uint64_t cap = g.point_capacity > 0 ? static_cast<uint64_t>(g.point_capacity) : p;
  bool first_pair_new = false;

  if (g.draw_scratch.empty()) {
    count_attempt();
    g.draw_scratch.assign(max_u64(m, kScratchMinDoubles) + kScratchExtraDoubles, 0.0);
  }
  if (g.coordinate_table.empty()) {
    count_attempt();
    g.coordinate_table.assign(m, 0.0);
  }
  if (g.screen_x.empty()) {
    std::span<int16_t> both = make_private(g.storage.screen_points, 2 * cap);
    g.screen_x = both.first(cap);
    g.screen_y = both.last(cap);
  }
  if (g.heights.empty()) {
    g.heights = make_shareable(g, g.storage.heights, g.storage.heights_share, kShareHeightsSuffix, cap);
    first_pair_new = true;
  }
  if (g.attributes.empty()) {
    g.attributes = make_shareable(g, g.storage.attributes, g.storage.attributes_share, kShareAttributesSuffix, cap);
    first_pair_new = true;
  }
  if (g.keep_undo) {
    if (g.undo_heights.empty()) g.undo_heights = make_private(g.storage.undo_heights, cap);
    if (g.undo_attributes.empty()) g.undo_attributes = make_private(g.storage.undo_attributes, cap);
  }
  if (g.keep_line_tags && g.line_tags.empty()) {
    g.line_tags = make_shareable(g, g.storage.line_tags, g.storage.line_tags_share, kShareLineTagsSuffix, cap);
  }
  if (g.column_buffer.empty()) {
    count_attempt();
    g.column_buffer.assign(nx, 0);
  }
  if (g.column_table.empty()) {
    count_attempt();
    g.column_table.assign(nx + 2, 0.0);
  }
  if (g.row_table.empty()) {
    count_attempt();
    g.row_table.assign(ny + 2, 0.0);
  }

  g.point_capacity = static_cast<int64_t>(cap);
  // A pair that was kept keeps its role (an undone work stays undone); a
  // new first pair, or a current pair that went away, makes the first pair
  // current.
  if (first_pair_new) {
    g.current_heights = g.heights;
    g.current_attributes = g.attributes;
  }
  repair_current_pair(g);
  g.allocated_nx = g.nx;
  g.allocated_ny = g.ny;
  if (fill_coordinates) {
    for (uint64_t k = 0; k < m; ++k) g.coordinate_table[k] = static_cast<double>(k) * g.pitch;
  }
}

void record_failure(WorkGrid& g, WorkAllocFailure code, const std::string* detail) {
  g.alloc_failure = code;
  try {
    if (detail) {
      g.alloc_failure_detail = *detail;
    } else {
      g.alloc_failure_detail = std::string(work_alloc_failure_name(code)) + " for " + std::to_string(g.nx) + " x " +
                               std::to_string(g.ny) + " points";
    }
  } catch (...) {
    g.alloc_failure_detail.clear();
  }
}

}  // namespace

int alloc_work_grid(int fill_coordinates) {
  WorkGrid& g = work_grid;
  // Counts and perhaps arrays change: what was taken from the grid before
  // is stale, whether this succeeds or not.
  ++g.generation;
  g.alloc_failure = kWorkAllocOk;
  g.alloc_failure_detail.clear();
  g.allocation_attempts = 0;
  try {
    allocate_arrays(g, fill_coordinates);
    return 1;
  } catch (const AllocError& e) {
    record_failure(g, e.code, &e.detail);
  } catch (const std::bad_alloc&) {
    record_failure(g, kWorkAllocOutOfMemory, nullptr);
  } catch (const std::length_error&) {
    record_failure(g, kWorkAllocOutOfMemory, nullptr);
  } catch (...) {
    record_failure(g, kWorkAllocOutOfMemory, nullptr);
  }
  // No partial grid survives a failure.
  free_work_grid();
  return 0;
}

void free_work_grid() {
  WorkGrid& g = work_grid;
  ++g.generation;
  drop(g.column_table);
  drop(g.row_table);
  drop(g.column_buffer);
  release_line_tags(g);
  release_undo_attributes(g);
  release_undo_heights(g);
  release_attributes(g);
  release_heights(g);
  release_screen_points(g);
  drop(g.coordinate_table);
  drop(g.draw_scratch);
  g.current_heights = {};
  g.current_attributes = {};
  g.point_capacity = 0;
  g.storage.share_name.clear();
  g.allocated_nx = 0;
  g.allocated_ny = 0;
  g.work_state = kWorkNone;
  g.allocated = false;
}

void free_work_grid_if_grown() {
  WorkGrid& g = work_grid;
  const int64_t anx = g.allocated_nx, any = g.allocated_ny;
  const int64_t nx = g.nx, ny = g.ny;
  if (any < ny) drop(g.row_table);
  if (anx < nx) {
    drop(g.column_table);
    drop(g.column_buffer);
  }
  // Compared as 64-bit products: 32-bit ones overflow from 46341 x 46341.
  if (anx * any < nx * ny) release_point_arrays(g);
  const int64_t old_max = std::max(anx, any), new_max = std::max(nx, ny);
  if (old_max < new_max) {
    drop(g.coordinate_table);
    if (new_max > kScratchMinDoubles) drop(g.draw_scratch);
  }
}

int exchange_current_pair() {
  WorkGrid& g = work_grid;
  if (g.undo_heights.empty() || g.undo_attributes.empty() || g.heights.empty() || g.attributes.empty()) return 0;
  ++g.generation;
  if (g.storage.heights_share.is_open()) {
    // The points of the current counts; the arrays may hold more, unused.
    const std::size_t n = static_cast<std::size_t>(std::clamp<int64_t>(g.point_count, 0, g.point_capacity));
    std::swap_ranges(g.heights.begin(), g.heights.begin() + n, g.undo_heights.begin());
    std::swap_ranges(g.attributes.begin(), g.attributes.begin() + n, g.undo_attributes.begin());
    g.current_heights = g.heights;
    g.current_attributes = g.attributes;
    return 1;
  }
  const bool first = g.current_heights.data() == g.heights.data();
  g.current_heights = first ? g.undo_heights : g.heights;
  g.current_attributes = first ? g.undo_attributes : g.attributes;
  return 1;
}

uint64_t estimate_work_memory() {
  const WorkGrid& g = work_grid;
  if (g.work_state == kWorkNone || g.nx <= 0 || g.ny <= 0) return 0;
  return footprint_bytes(static_cast<uint64_t>(g.nx), static_cast<uint64_t>(g.ny), g.keep_undo, g.keep_line_tags,
                         g.basis_model_present);
}

void configure_work_retention(std::string_view data_level_text) {
  WorkGrid& g = work_grid;
  char first = data_level_text.empty() ? '1' : data_level_text[0];
  g.keep_line_tags = !(first == '2' || first == '4');
  g.keep_undo = !(first == '3' || first == '4');
}

void configure_work_share(bool share_mode_on, std::string_view share_name) {
  WorkGrid& g = work_grid;
  g.share_mode = share_mode_on;
  g.share_name.assign(share_name.substr(0, kMaxShareNameLength));
}

namespace {

template <typename T, typename A>
bool view_matches(std::span<T> view, const std::vector<T, A>& owner, const SharedMemory* shm, std::string& why,
                  const char* name) {
  if (view.empty()) {
    if (!owner.empty() || (shm && shm->is_open())) {
      why = std::string(name) + ": owner holds storage but the view is empty";
      return false;
    }
    return true;
  }
  if (shm && shm->is_open()) {
    if (!owner.empty()) {
      why = std::string(name) + ": both a vector and a mapping";
      return false;
    }
    if (view.data() != shm->payload() || view.size_bytes() != shm->payload_bytes()) {
      why = std::string(name) + ": view does not cover its mapping";
      return false;
    }
    return true;
  }
  if (view.data() != owner.data() || view.size() != owner.size()) {
    why = std::string(name) + ": view does not cover its vector";
    return false;
  }
  return true;
}

}  // namespace

int check_work_grid(std::string* problem) {
  const WorkGrid& g = work_grid;
  const WorkGridStorage& s = g.storage;
  std::string why;
  auto fail = [&](const std::string& text) {
    if (problem) *problem = text;
    return 0;
  };
  if (g.work_state < kWorkNone || g.work_state > kWorkCut) return fail("work_state out of range");
  if (g.mark_state < kMarkNone || g.mark_state > kMarkSome) return fail("mark_state out of range");
  if (!view_matches(g.heights, s.heights, &s.heights_share, why, "heights") ||
      !view_matches(g.attributes, s.attributes, &s.attributes_share, why, "attributes") ||
      !view_matches(g.line_tags, s.line_tags, &s.line_tags_share, why, "line_tags") ||
      !view_matches(g.undo_heights, s.undo_heights, nullptr, why, "undo_heights") ||
      !view_matches(g.undo_attributes, s.undo_attributes, nullptr, why, "undo_attributes")) {
    return fail(why);
  }
  const uint64_t cap = static_cast<uint64_t>(g.point_capacity);
  if (s.screen_points.size() != 2 * g.screen_x.size() || g.screen_x.size() != g.screen_y.size() ||
      (!g.screen_x.empty() &&
       (g.screen_x.data() != s.screen_points.data() || g.screen_y.data() != s.screen_points.data() + cap))) {
    return fail("screen planes do not split their buffer");
  }
  const bool any_points = any_point_array(g);
  const bool any_tables = !g.coordinate_table.empty() || !g.column_buffer.empty() || !g.column_table.empty() ||
                          !g.row_table.empty() || !g.draw_scratch.empty();
  if (g.allocated_nx == 0 && g.allocated_ny == 0) {
    if (any_points || any_tables || g.point_capacity != 0) return fail("arrays exist without allocated counts");
    if (!g.current_heights.empty() || !g.current_attributes.empty()) return fail("current pair without arrays");
    if (g.allocated) return fail("allocated set without arrays");
    if (g.work_state != kWorkNone) return fail("work_state set without arrays");
    return 1;
  }
  if (g.allocated_nx < 2 || g.allocated_ny < 2) return fail("allocated counts below 2");
  const uint64_t anx = static_cast<uint64_t>(g.allocated_nx), any = static_cast<uint64_t>(g.allocated_ny);
  if (cap < anx * any) return fail("point capacity below the allocated counts");
  if (g.heights.size() != cap || g.attributes.size() != cap || g.screen_x.size() != cap) {
    return fail("a required point array does not hold point_capacity entries");
  }
  if (!g.line_tags.empty() && g.line_tags.size() != cap) return fail("line_tags size");
  if (g.undo_heights.empty() != g.undo_attributes.empty()) return fail("undo pair half present");
  if (!g.undo_heights.empty() && (g.undo_heights.size() != cap || g.undo_attributes.size() != cap)) {
    return fail("undo pair size");
  }
  const bool shared = s.heights_share.is_open();
  if (s.attributes_share.is_open() != shared || (!g.line_tags.empty() && s.line_tags_share.is_open() != shared)) {
    return fail("shareable arrays in different kinds of storage");
  }
  const bool first = same(g.current_heights, g.heights) && same(g.current_attributes, g.attributes);
  const bool second = !g.undo_heights.empty() && same(g.current_heights, g.undo_heights) &&
                      same(g.current_attributes, g.undo_attributes);
  if (!first && !second) return fail("current pair is neither pair");
  const uint64_t m = std::max(anx, any);
  if (g.coordinate_table.size() < m) return fail("coordinate table too small");
  if (g.column_buffer.size() < anx) return fail("column buffer too small");
  if (g.column_table.size() < anx + 2) return fail("column table too small");
  if (g.row_table.size() < any + 2) return fail("row table too small");
  if (g.draw_scratch.size() * sizeof(double) < std::max<uint64_t>(m, kScratchMinDoubles) * sizeof(double) + 24) {
    return fail("scratch area too small");
  }
  if (g.nx == g.allocated_nx && g.ny == g.allocated_ny &&
      (g.point_count != static_cast<int64_t>(anx * any) || g.last_column != g.nx - 1 || g.last_row != g.ny - 1)) {
    return fail("point_count, last_column or last_row disagree with nx, ny");
  }
  return 1;
}
