// The work offset: the ball and disc kernel over rows of the grid, its
// worker threads and the wait that keeps the window alive, and the
// painted-point and Z variants.
//
// Worker threads: started by offset_height_field in the Offset records of
// the cutting pool's tables while the pool is stopped, one band of rows
// each; they stop cooperatively on the job's cancel flag and the calling
// thread joins every one of them before it returns.
#include "work/work_offset.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/ini_settings.h"
#include "core/services.h"
#include "core/state.h"
#include "cutting/cut_threads.h"
#include "cutting/work_grid.h"
#include "platform/threads.h"
#include "platform/ui.h"
#include "work/work_define.h"
#include "work/work_operations_internal.h"

namespace {

// Where the top Z searches start.
constexpr double kTopSearchStart = -99999999.9;

// The last worker to end wakes the waiting thread early.
struct OffsetCompletion {
  std::mutex mutex;
  std::condition_variable done;
};
OffsetCompletion completion;

// Progress already handed to the display by the running offset.
int64_t progress_shown = 0;
// An Escape ended a row of the running offset on the calling thread.
bool escape_seen = false;

void hand_progress_to_display() {
  const int64_t now = offset_job.progress.load(std::memory_order_relaxed);
  add_operation_progress(now - progress_shown);
  progress_shown = now;
  refresh_operation_progress();
}

// The kernel's four forms: normal up and down, horizontal up and down.
enum KernelKind { kNormalUp, kNormalDown, kDiscUp, kDiscDown };

KernelKind kernel_kind(const OffsetJob& j) {
  if (j.direction == kOffsetNormal) return j.value > 0 ? kNormalUp : kNormalDown;
  return j.value > 0 ? kDiscUp : kDiscDown;
}

// Whether a chunk of 8 neighbours from column c can change D: for the
// normal direction a candidate h + profile beyond D (the same float sums as
// the walk below), for the horizontal one a height beyond D.
template <bool kUp, bool kNormal>
inline bool chunk_can_win(const float* h, const float* profile, float d) {
#if defined(__SSE2__)
  // Two 4-wide sums and compares: the same IEEE sums and ordered compares
  // as the scalar walk (a NaN never wins).
  __m128 a = _mm_loadu_ps(h);
  __m128 b = _mm_loadu_ps(h + 4);
  if constexpr (kNormal) {
    a = _mm_add_ps(a, _mm_loadu_ps(profile));
    b = _mm_add_ps(b, _mm_loadu_ps(profile + 4));
  }
  const __m128 bound = _mm_set1_ps(d);
  const __m128 beyond = kUp ? _mm_or_ps(_mm_cmpgt_ps(a, bound), _mm_cmpgt_ps(b, bound))
                            : _mm_or_ps(_mm_cmplt_ps(a, bound), _mm_cmplt_ps(b, bound));
  return _mm_movemask_ps(beyond) != 0;
#else
  int any = 0;
  for (int k = 0; k < 8; ++k) {
    const float candidate = kNormal ? h[k] + profile[k] : h[k];
    any |= kUp ? candidate > d : candidate < d;
  }
  return any != 0;
#endif
}

// The new height of point (x, y) whose source height is g. The neighbours
// are walked in order, one by one, with the moving threshold; a chunk of 8
// in which no candidate can beat D changes nothing in that walk, so it is
// skipped whole and the result stays the walk's, bit for bit.
template <KernelKind kKind>
float offset_point(const OffsetJob& j, int32_t x, int32_t y, float g) {
  constexpr bool kNormal = kKind == kNormalUp || kKind == kNormalDown;
  constexpr bool kUp = kKind == kNormalUp || kKind == kDiscUp;
  const int64_t nx = j.nx;
  const int32_t n = j.radius;
  const int64_t span = 2 * int64_t{n} + 1;
  const float v = j.value;
  const int32_t r0 = std::max(y - n, 0);
  const int32_t r1 = static_cast<int32_t>(std::min<int64_t>(int64_t{y} + n, j.ny - 1));
  float d = kNormal ? g + v : g;
  // Normal direction: a candidate never exceeds its neighbour's height
  // plus |v|, so neighbours not beyond t = D - v cannot win. Horizontal:
  // the bound is D itself.
  float t = kNormal ? g : d;
  for (int32_t r = r0; r <= r1; ++r) {
    const int32_t m = r > y ? r - y : y - r;
    const int32_t w = j.half_widths[static_cast<std::size_t>(m)];
    const int32_t c0 = std::max(x - w, 0);
    const int32_t c1 = static_cast<int32_t>(std::min<int64_t>(int64_t{x} + w, nx - 1));
    const float* row = j.source + r * nx;
    // profile(m, |c - x|) at column c is ball[c + shift].
    const float* ball = j.mirrored_profile.data() + m * span;
    const int64_t shift = int64_t{n} - x;
    int32_t c = c0;
    while (c <= c1) {
      int32_t stop = c1 + 1;
      if (c1 + 1 - c >= 8) {
        if (!chunk_can_win<kUp, kNormal>(row + c, ball + (c + shift), d)) {
          c += 8;
          continue;
        }
        stop = c + 8;
      }
      for (; c < stop; ++c) {
        const float h = row[c];
        if (kUp ? !(h > t) : !(h < t)) continue;
        if constexpr (kNormal) {
          const float candidate = h + ball[c + shift];
          if (kUp ? candidate > d : candidate < d) {
            d = candidate;
            t = d - v;
          }
        } else {
          d = h;
          t = d;
        }
      }
    }
  }
  return d;
}

// How a band of rows is run.
enum RowMode {
  kRowsOwnThread,  // a worker thread: stops on the cancel flag
  kRowsDirect,     // the only record, on the calling thread: Escape ends a row
  kRowsStandIn,    // a worker's rows on the calling thread: Escape cancels every worker
};

template <KernelKind kKind>
void run_rows(OffsetRowRecord& record, RowMode mode) {
  OffsetJob& j = offset_job;
  const int64_t nx = j.nx;
  if (mode == kRowsOwnThread) {
    while (j.hold_workers.load(std::memory_order_relaxed) != 0 && j.cancel.load(std::memory_order_relaxed) == 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  for (int32_t y = record.first_row; y < record.end_row; ++y) {
    const float* src = j.source + y * nx;
    float* dst = j.destination + y * nx;
    int64_t done = 0;
    bool stop = false;
    for (int32_t x = 0; x < nx; ++x) {
      if (mode != kRowsDirect && j.cancel.load(std::memory_order_relaxed) != 0) {
        stop = true;
        break;
      }
      const float g = src[x];
      if (g > kOffsetNoDataLimit) dst[x] = offset_point<kKind>(j, x, y, g);
      ++done;
      if (mode == kRowsOwnThread) continue;
      pump_if_allowed();
      if (escape_down_outside_batch()) {
        escape_seen = true;
        if (mode == kRowsStandIn) {
          j.cancel.store(1, std::memory_order_relaxed);
          stop = true;
        }
        break;
      }
    }
    j.progress.fetch_add(done, std::memory_order_relaxed);
    if (mode != kRowsOwnThread) hand_progress_to_display();
    if (stop) break;
  }
}

void run_rows_of_kind(OffsetRowRecord& record, RowMode mode) {
  switch (kernel_kind(offset_job)) {
    case kNormalUp: run_rows<kNormalUp>(record, mode); break;
    case kNormalDown: run_rows<kNormalDown>(record, mode); break;
    case kDiscUp: run_rows<kDiscUp>(record, mode); break;
    case kDiscDown: run_rows<kDiscDown>(record, mode); break;
  }
}

void offset_thread_body(void* argument) { offset_rows_worker(*static_cast<OffsetRowRecord*>(argument)); }

// The rows of record k of m: [k ny / m, (k + 1) ny / m) in 64 bits.
void set_record_rows(OffsetRowRecord& record, int64_t k, int64_t m, int64_t ny) {
  record.first_row = static_cast<int32_t>(k * ny / m);
  record.end_row = static_cast<int32_t>((k + 1) * ny / m);
}

int run_on_calling_thread() {
  OffsetRowRecord single;
  single.first_row = 0;
  single.end_row = offset_job.ny;
  single.on_own_thread = 0;
  offset_rows_worker(single);
  return escape_seen ? kOffsetStopped : kOffsetDone;
}

// The Offset records fit for m threads, the pool stopped: 1, else 0 (the
// offset then runs on the calling thread).
int fit_offset_records(int32_t m) {
  CutThreadTables& ctt = cut_thread_tables;
  if (ctt.running != 0) return 0;
  if (ctt.offset_records.size() >= static_cast<std::size_t>(m) && ctt.threads.size() >= static_cast<std::size_t>(m)) {
    return 1;
  }
  return alloc_thread_tables(ctt.stripe_count, m);
}

int run_on_threads(int32_t m) {
  OffsetJob& j = offset_job;
  CutThreadTables& ctt = cut_thread_tables;
  j.live_workers.store(m, std::memory_order_relaxed);
  for (int32_t k = 0; k < m; ++k) {
    OffsetRowRecord& record = ctt.offset_records[static_cast<std::size_t>(k)];
    set_record_rows(record, k, m, j.ny);
    record.exit_code.store(kThreadStillActive, std::memory_order_relaxed);
    record.on_own_thread = 1;
    if (start_thread(ctt.threads[static_cast<std::size_t>(k)], &offset_thread_body, &record) != 1) {
      record.on_own_thread = 0;
      j.live_workers.fetch_sub(1, std::memory_order_relaxed);
    }
  }
  // The rows of a thread the system refused, here, after the others started.
  for (int32_t k = 0; k < m; ++k) {
    OffsetRowRecord& record = ctt.offset_records[static_cast<std::size_t>(k)];
    if (record.on_own_thread != 0) continue;
    run_rows_of_kind(record, kRowsStandIn);
    record.exit_code.store(1, std::memory_order_relaxed);
  }
  bool stopped = escape_seen;
  while (!stopped) {
    bool all_done = false;
    {
      std::unique_lock<std::mutex> lock(completion.mutex);
      all_done = completion.done.wait_for(lock, std::chrono::milliseconds(100), [&j] {
        return j.live_workers.load(std::memory_order_acquire) == 0;
      });
    }
    hand_progress_to_display();
    if (all_done) break;
    pump_if_allowed();
    if (escape_down_outside_batch()) {
      j.cancel.store(1, std::memory_order_relaxed);
      stopped = true;
    }
  }
  for (int32_t k = 0; k < m; ++k) {
    OffsetRowRecord& record = ctt.offset_records[static_cast<std::size_t>(k)];
    if (record.on_own_thread != 0) join_thread(ctt.threads[static_cast<std::size_t>(k)]);
    record.on_own_thread = 0;
  }
  hand_progress_to_display();
  return stopped ? kOffsetStopped : kOffsetDone;
}

// trunc(steps) no larger than `bound`: the neighbours beyond the grid do
// not exist, and a value far beyond it must not reach the integer cast.
int64_t bounded_steps(double steps, int64_t bound) {
  return steps >= static_cast<double>(bound) ? bound : static_cast<int64_t>(std::trunc(steps));
}

bool offset_value_usable(float v) { return std::isfinite(v) && v != 0.0f; }

bool work_present(const WorkGrid& g) {
  return g.nx >= 2 && g.ny >= 2 && g.pitch > 0 && !g.current_heights.empty() &&
         static_cast<int64_t>(g.current_heights.size()) >= static_cast<int64_t>(g.nx) * g.ny;
}

// The top Z from every height; with v < 0 the bottom and origin Z follow
// the lowest height below the bottom.
void settle_top_and_bottom(float v) {
  WorkGrid& g = work_grid;
  const std::span<const float> h = g.current_heights.first(static_cast<std::size_t>(g.point_count));
  double top = kTopSearchStart;
  for (float z : h) top = std::max(top, static_cast<double>(z));
  g.top_z = top;
  if (!(v < 0)) return;
  for (float z : h) {
    if (z < g.bottom_z) {
      g.bottom_z = z;
      work_extent.origin_z = z;
    }
  }
}

// The heights (and attributes) the variants read: the other pair, or a
// temporary copy of the current pair when there is none.
struct OffsetSource {
  std::vector<float> height_copy;
  std::vector<uint8_t> attribute_copy;
  const float* heights = nullptr;
  const uint8_t* attributes = nullptr;
};

int take_offset_source(OffsetSource& s, bool with_attributes) {
  const WorkGrid& g = work_grid;
  const std::size_t n = static_cast<std::size_t>(g.point_count);
  if (work_keeps_undo_pair()) {
    s.heights = other_heights(g).data();
    s.attributes = other_attributes(g).data();
    return 1;
  }
  if (!copy_current_pair(s.height_copy, with_attributes ? &s.attribute_copy : nullptr, n)) return 0;
  s.heights = s.height_copy.data();
  s.attributes = with_attributes ? s.attribute_copy.data() : nullptr;
  return 1;
}

void clear_point_marks(int64_t index) {
  WorkGrid& g = work_grid;
  g.current_attributes[static_cast<std::size_t>(index)] = 0;
  if (!g.line_tags.empty()) g.line_tags[static_cast<std::size_t>(index)] = 0;
}

int offset_painted_points(bool inside) {
  WorkGrid& g = work_grid;
  const float v = ini_settings.offset_value;
  if (!offset_value_usable(v) || !work_present(g)) return kOffsetNothing;
  OffsetSource src;
  if (!take_offset_source(src, true)) {
    report_operation_no_memory();
    return kOffsetNoMemory;
  }
  const double p2 = g.pitch * g.pitch;
  const double vv = static_cast<double>(v) * v;
  const int64_t bound = std::max(g.nx, g.ny) - 1;
  const int64_t n = bounded_steps(std::fabs(static_cast<double>(v)) / g.pitch, bound);
  const int64_t side = n + 1;
  std::vector<float> profile;
  if (!allocate_zeroed(profile, static_cast<std::size_t>(side * side))) {
    report_operation_no_memory();
    return kOffsetNoMemory;
  }
  if (offset_job.direction == kOffsetNormal) {
    for (int64_t i = 0; i <= n; ++i) {
      for (int64_t k = 0; k <= n; ++k) {
        const double d2 = static_cast<double>(i * i + k * k) * p2;
        if (d2 <= vv) profile[static_cast<std::size_t>(i * side + k)] = static_cast<float>(v * std::sqrt(1 - d2 / vv));
      }
    }
  }
  WorkOperationGate gate;
  g.mark_state = kMarkNone;
  const int64_t nx = g.nx;
  const int32_t ny = g.ny;
  float* cur = g.current_heights.data();
  int result = kOffsetDone;
  for (int32_t y = 0; y < ny; ++y) {
    int64_t done = 0;
    for (int32_t x = 0; x < nx; ++x) {
      ++done;
      const int64_t centre = y * nx + x;
      if ((src.attributes[centre] & kPointMark) != 0) {
        const float gz = src.heights[centre];
        const float reach = v + gz;
        const int64_t q0 = std::max<int64_t>(y - n, 0), q1 = std::min<int64_t>(y + n, ny - 1);
        const int64_t k0 = std::max<int64_t>(x - n, 0), k1 = std::min<int64_t>(x + n, nx - 1);
        for (int64_t q = q0; q <= q1; ++q) {
          const int64_t dq = q > y ? q - y : y - q;
          for (int64_t k = k0; k <= k1; ++k) {
            const int64_t dk = k > x ? k - x : x - k;
            if (static_cast<double>(dq * dq + dk * dk) * p2 > vv) continue;
            const int64_t target = q * nx + k;
            if (inside && (src.attributes[target] & kPointMark) == 0) continue;
            float& a = cur[target];
            const float b = gz + profile[static_cast<std::size_t>(dq * side + dk)];
            if (v > 0) {
              if (a <= reach && b > a) {
                a = b;
                clear_point_marks(target);
                if (a > g.top_z) g.top_z = a;
              }
            } else if (a >= reach && b < a) {
              a = b;
              clear_point_marks(target);
            }
          }
        }
      }
      pump_if_allowed();
      if (escape_down_outside_batch()) {
        result = kOffsetStopped;
        break;
      }
    }
    add_operation_progress(done);
    refresh_operation_progress();
  }
  return result;
}

int shift_points_z(bool painted_only) {
  WorkGrid& g = work_grid;
  const float v = ini_settings.offset_value;
  if (!offset_value_usable(v) || !work_present(g)) return kOffsetNothing;
  g.mark_state = kMarkNone;
  // The other pair holds the work as it was; without one, in place.
  const float* src = work_keeps_undo_pair() ? other_heights(g).data() : g.current_heights.data();
  for (int64_t k = 0; k < g.point_count; ++k) {
    const std::size_t i = static_cast<std::size_t>(k);
    if (painted_only && (g.current_attributes[i] & kPointMark) == 0) continue;
    const float z = src[i] + v;
    g.current_heights[i] = z;
    clear_point_marks(k);
    if (z > g.top_z) g.top_z = z;
  }
  if (v < 0) settle_top_and_bottom(v);
  return kOffsetDone;
}

}  // namespace

int build_offset_kernel(float v, double pitch, int32_t nx, int32_t ny) {
  OffsetJob& j = offset_job;
  release_offset_kernel();
  if (!std::isfinite(v) || !(pitch > 0)) return 0;
  const int64_t bound = std::max<int64_t>(std::max(nx, ny) - 1, 0);
  const int64_t n = bounded_steps(std::fabs(static_cast<double>(v)) / pitch, bound);
  const double p2 = pitch * pitch;
  const double vv = static_cast<double>(v) * v;
  const double q = std::trunc(vv / p2);
  const std::size_t rows = static_cast<std::size_t>(n + 1);
  if (j.fail_kernel_tables != 0 || !allocate_zeroed(j.half_widths, rows) ||
      !allocate_zeroed(j.negative_half_widths, rows) || !allocate_zeroed(j.profile, rows * rows)) {
    release_offset_kernel();
    return 0;
  }
  for (int64_t i = 0; i <= n; ++i) {
    const double rest = q - static_cast<double>(i * i);
    const int64_t w = rest > 0 ? bounded_steps(std::sqrt(rest), bound) : 0;
    j.half_widths[static_cast<std::size_t>(i)] = static_cast<int32_t>(w);
    j.negative_half_widths[static_cast<std::size_t>(i)] = static_cast<int32_t>(-w);
    for (int64_t c = 0; c <= w; ++c) {
      const double d2 = static_cast<double>(i * i + c * c) * p2;
      if (d2 <= vv) {
        j.profile[static_cast<std::size_t>(i) * rows + static_cast<std::size_t>(c)] =
            static_cast<float>(v * std::sqrt(1 - d2 / vv));
      }
    }
  }
  // Each profile row mirrored about column distance 0, so that the walk
  // reads it at consecutive columns.
  const std::size_t span = 2 * rows - 1;
  if (!allocate_zeroed(j.mirrored_profile, rows * span)) {
    release_offset_kernel();
    return 0;
  }
  for (std::size_t i = 0; i < rows; ++i) {
    for (std::size_t c = 0; c < rows; ++c) {
      const float p = j.profile[i * rows + c];
      j.mirrored_profile[i * span + (rows - 1) + c] = p;
      j.mirrored_profile[i * span + (rows - 1) - c] = p;
    }
  }
  j.value = v;
  j.radius = static_cast<int32_t>(n);
  return 1;
}

void release_offset_kernel() {
  OffsetJob& j = offset_job;
  std::vector<int32_t>().swap(j.half_widths);
  std::vector<int32_t>().swap(j.negative_half_widths);
  std::vector<float>().swap(j.profile);
  std::vector<float>().swap(j.mirrored_profile);
  j.radius = 0;
}

void offset_rows_worker(OffsetRowRecord& record) {
  if (record.on_own_thread == 0) {
    run_rows_of_kind(record, kRowsDirect);
    return;
  }
  run_rows_of_kind(record, kRowsOwnThread);
  record.exit_code.store(1, std::memory_order_release);
  OffsetJob& j = offset_job;
  if (j.live_workers.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    // Under the lock, so that the waiter cannot test and then miss the wake.
    std::lock_guard<std::mutex> lock(completion.mutex);
    completion.done.notify_all();
  }
}

int offset_height_field(float* destination, const float* source, float v) {
  const WorkGrid& g = work_grid;
  if (!offset_value_usable(v) || !work_present(g) || destination == nullptr || source == nullptr) {
    return kOffsetNothing;
  }
  OffsetJob& j = offset_job;
  if (build_offset_kernel(v, g.pitch, g.nx, g.ny) != 1) {
    report_operation_no_memory();
    return kOffsetNoMemory;
  }
  j.source = source;
  j.destination = destination;
  j.nx = g.nx;
  j.ny = g.ny;
  j.progress.store(0, std::memory_order_relaxed);
  j.cancel.store(0, std::memory_order_relaxed);
  progress_shown = 0;
  escape_seen = false;
  int result = kOffsetDone;
  {
    WorkOperationGate gate;
    const int32_t m = std::clamp(ini_settings.offset_thread_count, 0, kMaxThreadCount);
    result = m > 0 && fit_offset_records(m) == 1 ? run_on_threads(m) : run_on_calling_thread();
  }
  j.source = nullptr;
  j.destination = nullptr;
  release_offset_kernel();
  return result;
}

int offset_whole_work(float v) {
  WorkGrid& g = work_grid;
  if (!offset_value_usable(v) || !work_present(g)) return kOffsetNothing;
  OffsetSource src;
  if (!take_offset_source(src, false)) {
    report_operation_no_memory();
    return kOffsetNoMemory;
  }
  const int result = offset_height_field(g.current_heights.data(), src.heights, v);
  if (result != kOffsetDone && result != kOffsetStopped) return result;
  g.mark_state = kMarkNone;
  settle_top_and_bottom(v);
  std::fill_n(g.current_attributes.begin(), g.point_count, uint8_t{0});
  fill_line_tags_with_default();
  return result;
}

int offset_height_copy(float* heights, float v) {
  const WorkGrid& g = work_grid;
  if (!offset_value_usable(v) || !work_present(g) || heights == nullptr) return kOffsetNothing;
  std::vector<float> copy;
  if (!allocate_zeroed(copy, static_cast<std::size_t>(g.point_count))) {
    report_operation_no_memory();
    return kOffsetNoMemory;
  }
  std::copy_n(heights, g.point_count, copy.begin());
  return offset_height_field(heights, copy.data(), v);
}

int offset_painted_points_inside() { return offset_painted_points(true); }
int offset_painted_points_outside() { return offset_painted_points(false); }
int shift_work_z() { return shift_points_z(false); }
int shift_painted_points_z() { return shift_points_z(true); }
