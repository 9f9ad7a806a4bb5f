// The Basis and Merge Models: their buffers, the loader shared by both, the
// resampler that brings another grid onto the work's, the merge, and the
// accessor that hands the Basis Model out only for the grid it was made for.
#include "work/basis_model.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <stdexcept>
#include <vector>

#include "core/services.h"
#include "core/state.h"
#include "cutting/state.h"
#include "cutting/work_grid.h"
#include "platform/system.h"
#include "platform/text.h"
#include "platform/ui.h"
#include "work/dmf_file.h"
#include "work/state.h"
#include "work/stl_file.h"

namespace {

// Loads a reference height model onto the work's grid, as the Basis Model kept for comparison or
// as a Merge Model whose heights are then written into the work. merge_model.selector decides
// which of the two a load fills, and the same loader, allocation and message code serves both. A
// load picks the file kind from the name, prepares one float per work point, then reads straight
// into that buffer or through a temporary grid that is resampled. merge_model_into_work needs a
// Merge Model loaded for the current point count, while readers of the Basis Model go through
// basis_model_heights_for_grid, which checks the stored grid data at each call.
constexpr const char* kMemoryOver = "Memory over!";
constexpr const char* kTemporaryCaption = "Calculation for Basic Model";
constexpr const char* kSetZValue = "Set Z-Value";

void show_box(const std::string& text, const std::string& caption) {
  show_message_box(text, caption, kMbOk | kMbTopmost);
}

// The testing seam of the loads' allocations.
bool allocation_fails_for_test() {
  // fail_allocation_at counts from 1: with 3, the first two calls pass and the third reports a
  // failure. At 0 the seam is off and the counter stands still.
  ReferenceModelTesting& t = reference_model_testing;
  if (t.fail_allocation_at == 0) return false;
  ++t.allocations;
  return t.allocations == t.fail_allocation_at;
}

// Whether `extra` more bytes fit beside the work: the grid's limit, or the
// machine's memory and swap (beyond them over-commit would kill, not fail).
bool extra_bytes_fit(uint64_t extra) {
  uint64_t limit = work_grid.memory_limit_bytes;
  if (limit == 0) {
    MemoryStatusBytes m;
    if (read_memory_status(m)) limit = m.total_physical + m.total_swap;
  }
  // With neither a grid limit nor a readable memory status there is nothing to compare with, so
  // the allocation itself decides.
  if (limit == 0) return true;
  const uint64_t used = estimate_work_memory();
  // The first test must come before the subtraction, because the values are unsigned and limit -
  // used would wrap to a huge number. With limit 1000 and used 900, an extra 150 is refused since
  // only 100 remain.
  return used <= limit && extra <= limit - used;
}

// `values` becomes `count` zeros, or stays as it was when the memory is
// not there (false).
template <class T>
bool allocate_values(std::vector<T>& values, uint64_t count, uint64_t counted_bytes) {
  if (allocation_fails_for_test() || !extra_bytes_fit(counted_bytes)) return false;
  try {
    // The new vector is complete before the swap, so an exception leaves the old values untouched;
    // the old storage is released at the end of this statement. Spans or pointers taken from the
    // vector earlier are invalid afterwards.
    std::vector<T>(static_cast<std::size_t>(count)).swap(values);
  } catch (const std::bad_alloc&) {
    return false;
  } catch (const std::length_error&) {
    return false;
  }
  return true;
}

// Interpolation and drawing need cells, hence at least two points each way. The size test lets
// callers index current_heights up to point_count without checking again.
bool work_present() {
  const WorkGrid& g = work_grid;
  return g.work_state != kWorkNone && g.nx >= 2 && g.ny >= 2 && g.point_count > 0 &&
         g.current_heights.size() >= static_cast<uint64_t>(g.point_count);
}

// Origins and pitch are compared exactly, which works because alloc_basis_model_buffer copies them
// unchanged from the grid. Any redefinition of the work that alters one of them makes the buffer
// count as foreign.
bool buffer_made_for_grid() {
  const BasisModel& b = basis_model;
  const WorkGrid& g = work_grid;
  return !b.heights.empty() && b.nx == g.nx && b.ny == g.ny && b.origin_x == g.origin_x &&
         b.origin_y == g.origin_y && b.pitch == g.pitch &&
         b.heights.size() == static_cast<uint64_t>(g.point_count);
}

// Only the path is folded to upper case, and only for a to z, so `end` must be given in upper
// case.
bool ends_with_nocase(const std::string& s, std::string_view end) {
  if (s.size() < end.size()) return false;
  for (std::size_t k = 0; k < end.size(); ++k) {
    const char a = s[s.size() - end.size() + k];
    const char up = a >= 'a' && a <= 'z' ? static_cast<char>(a - 'a' + 'A') : a;
    if (up != end[k]) return false;
  }
  return true;
}

// The progress over the work's points while a model is brought onto it.
struct SetZProgress {
  // Fixed at construction, so the close in the destructor always pairs with the open even if the
  // setting changes meanwhile.
  bool on;
  explicit SetZProgress(int64_t total) : on(ini_settings.progress_bar != 0) {
    if (on) work_progress_hooks.open_model_progress(kSetZValue, kSetZValue, total);
  }
  ~SetZProgress() {
    if (on) work_progress_hooks.close_model_progress();
  }
  SetZProgress(const SetZProgress&) = delete;
  SetZProgress& operator=(const SetZProgress&) = delete;
};

// Closes the shared model stream on every way out.
struct StreamCloser {
  ~StreamCloser() { close_dmf_file(); }
};

// The failure of a temporary: its message, the Basis Model buffer freed.
int temporary_failed() {
  show_box(kMemoryOver, kTemporaryCaption);
  // Frees whichever buffer the current load was filling. The caller's span over it is dangling
  // from here on, so the 0 has to be passed up without touching the buffer again.
  if (merge_model.selector == 1) {
    std::vector<float>().swap(merge_model.heights);
  } else {
    free_basis_model_buffer();
  }
  return 0;
}

// A DMF or DMFZ onto the work's grid.
int load_dmf_reference(const std::string& path, std::span<float> buffer) {
  if (is_compressed_model_file(path) && !check_compression_api()) {
    show_box("Please run on Windows 8 or later.", "Compressed DMF?");
    return 0;
  }
  const int match = check_dmf_matches_work(path);
  if (match == 1) return 0;
  // Declared before the open so that each later return closes the stream, including a failed open.
  StreamCloser closer;
  if (open_dmf_for_read(path) == nullptr) return 0;
  Vec3 origin;
  int32_t nx = 0, ny = 0;
  if (read_dmf_header(origin, nx, ny) != kDmfReadOk) return 0;
  double pitch = 0;
  // A match of 0 means the file's grid is the work's grid, so heights go directly into the buffer
  // with no temporary and no resampling.
  if (match == 0) return read_dmf_heights(nx, ny, pitch, buffer) == kDmfReadOk ? 1 : 0;
  const uint64_t count = static_cast<uint64_t>(nx) * static_cast<uint64_t>(ny);
  std::vector<float> temporary;
  if (!allocate_values(temporary, count, count * sizeof(float))) return temporary_failed();
  const WorkGrid& g = work_grid;
  SetZProgress progress(g.point_count);
  // The heights must be read before resampling, since the pitch passed on below starts at 0 and
  // the resampler rejects a pitch that is not positive.
  if (read_dmf_heights(nx, ny, pitch, temporary) != kDmfReadOk) return 0;
  resample_height_grid(nx, ny, origin.x, origin.y, pitch, temporary, g.nx, g.ny, g.origin_x, g.origin_y, g.pitch,
                       buffer, progress.on);
  return 1;
}

int load_stl_reference(const std::string& path, std::span<float> buffer, int merge) {
  const int32_t kind = detect_stl_kind(path);
  if (kind == kModelNotStl) return 0;
  return load_stl_into_model_buffer(buffer, kind, path, merge);
}

// The buffer a load fills: the Merge Model's new one or the Basis Model's.
bool prepare_buffer(std::span<float>& buffer) {
  const WorkGrid& g = work_grid;
  if (merge_model.selector == 1) {
    const uint64_t n = static_cast<uint64_t>(g.point_count);
    // A Merge Model gets a fresh zeroed buffer for each load, whereas the Basis Model's buffer is
    // reused when it already fits the grid.
    if (!allocate_values(merge_model.heights, n, n * sizeof(float))) {
      show_box(kMemoryOver, "Merge Model");
      return false;
    }
    // The span is taken only after the allocation, because the swap in allocate_values replaces
    // the storage.
    buffer = merge_model.heights;
    return true;
  }
  if (!alloc_basis_model_buffer()) {
    show_box(kMemoryOver, "Basic Model");
    return false;
  }
  buffer = basis_model.heights;
  return true;
}

}  // namespace

int alloc_basis_model_buffer() {
  if (buffer_made_for_grid()) {
    // Reuse leaves both the heights and the loaded flag as they were, so an earlier model stays
    // usable until new heights arrive.
    work_grid.basis_model_present = true;
    return 1;
  }
  const WorkGrid& g = work_grid;
  // The old buffer goes first so that the two never occupy memory together. The price is that a
  // failed allocation leaves no Basis Model at all.
  free_basis_model_buffer();
  if (g.point_count <= 0) return 0;
  const uint64_t n = static_cast<uint64_t>(g.point_count);
  if (!allocate_values(basis_model.heights, n, n * sizeof(float))) return 0;
  BasisModel& b = basis_model;
  b.nx = g.nx;
  b.ny = g.ny;
  b.origin_x = g.origin_x;
  b.origin_y = g.origin_y;
  b.pitch = g.pitch;
  // The buffer holds only zeros now; basis_model_heights_for_grid withholds it until a load sets
  // this to 1.
  b.loaded = 0;
  work_grid.basis_model_present = true;
  return 1;
}

void free_basis_model_buffer() {
  BasisModel& b = basis_model;
  std::vector<float>().swap(b.heights);
  b.nx = b.ny = 0;
  b.origin_x = b.origin_y = b.pitch = 0;
  b.loaded = 0;
  work_grid.basis_model_present = false;
}

int32_t reference_model_kind_by_name(const std::string& path) {
  // Both endings are needed, as a name ending in DMFZ does not end in DMF.
  if (ends_with_nocase(path, "DMF") || ends_with_nocase(path, "DMFZ")) return kModelDmf;
  if (ends_with_nocase(path, "STL")) return kModelStlText;
  return work_loader_hooks.loader_plugin_kind(path);
}

int load_basis_or_merge_model(const std::string& path) {
  if (!work_present()) return 0;
  const bool merge = merge_model.selector == 1;
  // An unknown kind is refused before any buffer changes.
  const int32_t kind = reference_model_kind_by_name(path);
  if (kind != kModelDmf && kind != kModelStlText && !(kind >= 6 && kind <= 8)) return 0;
  std::span<float> buffer;
  if (!prepare_buffer(buffer)) return 0;
  // A Basis Model kept for this grid keeps its heights until a load
  // overwrites them; a load that fails part-way leaves none.
  int ok = 0;
  int32_t loaded_kind = kind;
  if (kind == kModelDmf) {
    ok = load_dmf_reference(path, buffer);
  } else if (kind == kModelStlText) {
    // The name alone yields kModelStlText for every STL path; the kind found by detect_stl_kind is
    // what basis_model.kind records.
    loaded_kind = detect_stl_kind(path);
    ok = load_stl_reference(path, buffer, merge ? 1 : 0);
  } else {
    ok = work_loader_hooks.load_reference_model_by_plugin(kind, path, buffer);
  }
  if (ok != 1) {
    // The DMF and STL paths fail before they write; a plug-in may have
    // written part of the buffer.
    if (merge) {
      // An empty vector fails the size test in merge_model_into_work, so a failed load cannot be
      // merged.
      std::vector<float>().swap(merge_model.heights);
    } else if (kind != kModelDmf && kind != kModelStlText) {
      free_basis_model_buffer();
    }
    return 0;
  }
  if (!merge) {
    basis_model.loaded = 1;
    basis_model.kind = loaded_kind;
  }
  return 1;
}

void resample_height_grid(int32_t source_nx, int32_t source_ny, double source_origin_x, double source_origin_y,
                          double source_pitch, std::span<const float> source, int32_t target_nx, int32_t target_ny,
                          double target_origin_x, double target_origin_y, double target_pitch,
                          std::span<float> target, bool progress) {
  const uint64_t target_count = static_cast<uint64_t>(std::max(target_nx, 0)) * std::max(target_ny, 0);
  const uint64_t source_count = static_cast<uint64_t>(std::max(source_nx, 0)) * std::max(source_ny, 0);
  // Points outside the source, or in a triangle with a missing corner, are simply skipped below
  // and keep this marker. It is set before the argument checks, so refused input also yields a
  // target without data.
  std::fill(target.begin(), target.begin() + static_cast<std::ptrdiff_t>(std::min<uint64_t>(target_count, target.size())),
            kNoModelData);
  if (source_nx < 2 || source_ny < 2 || source.size() < source_count || target.size() < target_count) return;
  if (!(source_pitch > 0) || !std::isfinite(source_pitch)) return;
  const double p = source_pitch;
  const double y_end = source_origin_y + (source_ny - 1) * p;
  const double x_end = source_origin_x + (source_nx - 1) * p;
  auto at = [&](int64_t a, int64_t m) { return static_cast<double>(source[static_cast<std::size_t>(m * source_nx + a)]); };
  for (int32_t j = 0; j < target_ny; ++j) {
    const double y = target_origin_y + j * target_pitch;
    // Written as a negated range test so that a NaN coordinate is skipped too.
    if (!(source_origin_y <= y && y <= y_end)) continue;
    int64_t m = static_cast<int64_t>((y - source_origin_y) / p);
    // A point exactly on the far edge gives m = source_ny - 1, which has no row above it; the
    // clamp moves it into the last cell, where ty equals the pitch.
    m = std::clamp<int64_t>(m, 0, source_ny - 2);
    const double ty = y - (source_origin_y + m * p);
    float* row = target.data() + static_cast<int64_t>(j) * target_nx;
    for (int32_t i = 0; i < target_nx; ++i) {
      const double x = target_origin_x + i * target_pitch;
      if (!(source_origin_x <= x && x <= x_end)) continue;
      int64_t a = static_cast<int64_t>((x - source_origin_x) / p);
      a = std::clamp<int64_t>(a, 0, source_nx - 2);
      const double tx = x - (source_origin_x + a * p);
      const double h10 = at(a + 1, m);
      const double h01 = at(a, m + 1);
      double value;
      // Each source cell is split along the diagonal from h10 to h01, and the point takes the
      // plane of its triangle. Only that triangle's three corners need data, so a gap at h00 does
      // not spoil the half next to h11.
      if (tx + ty > p) {
        const double h11 = at(a + 1, m + 1);
        if (h11 == kNoModelData || h10 == kNoModelData || h01 == kNoModelData) continue;
        const double dx = x - (source_origin_x + (a + 1) * p);
        const double dy = y - (source_origin_y + (m + 1) * p);
        // dx and dy are measured back from the h11 corner and are zero or negative. With p = 2,
        // h11 = 14, h10 = 12, h01 = 8 and dx = dy = -0.5, the value is 14 + (-3 - 1) / 2 = 12.
        value = h11 + (dx * (h11 - h01) + dy * (h11 - h10)) / p;
      } else {
        const double h00 = at(a, m);
        if (h00 == kNoModelData || h10 == kNoModelData || h01 == kNoModelData) continue;
        // With p = 2, h00 = 10, h10 = 12, h01 = 8, tx = 1 and ty = 0.5, the value is 10 + (2 - 1)
        // / 2 = 10.5.
        value = h00 + (tx * (h10 - h00) + ty * (h01 - h00)) / p;
      }
      row[i] = static_cast<float>(value);
    }
    if (progress) work_progress_hooks.advance_model_progress(target_nx);
  }
}

// A priority of 0 or more keeps the higher of work and model at each point, a negative one the
// lower. Points where the two are equal are left alone with their attributes and tags. The result
// is 1 even when no point changed, and 0 only when there is no work or no fitting Merge Model.
int merge_model_into_work(int32_t priority) {
  WorkGrid& g = work_grid;
  if (!work_present() || merge_model.heights.size() != static_cast<uint64_t>(g.point_count)) return 0;
  const std::size_t n = static_cast<std::size_t>(g.point_count);
  float* h = g.current_heights.data();
  // Attributes and tags are optional: an array shorter than the grid is treated as absent and not
  // written.
  uint8_t* attributes = g.current_attributes.size() >= n ? g.current_attributes.data() : nullptr;
  int32_t* tags = g.line_tags.size() >= n ? g.line_tags.data() : nullptr;
  const float* model = merge_model.heights.data();
  const double origin_z = work_extent.origin_z;
  bool changed = false;
  auto clear_point = [&](std::size_t k) {
    if (attributes != nullptr) attributes[k] = 0;
    if (tags != nullptr) tags[k] = 0;
    changed = true;
  };
  if (priority >= 0) {
    // Raising can only lift the top, so the running maximum may start from the present top_z.
    double top = g.top_z;
    for (std::size_t k = 0; k < n; ++k) {
      if (model[k] == kNoModelData || !(h[k] < model[k])) continue;
      h[k] = model[k];
      top = std::max(top, static_cast<double>(h[k]));
      clear_point(k);
    }
    g.top_z = top;
  } else {
    for (std::size_t k = 0; k < n; ++k) {
      // Model heights under the work's origin_z are ignored, so merging never lowers a point
      // beneath that level.
      if (static_cast<double>(model[k]) < origin_z || !(h[k] > model[k])) continue;
      h[k] = model[k];
      clear_point(k);
    }
    // Lowering may have removed the highest point, so the top has to be found again over all
    // points.
    double top = -999999.0;
    for (std::size_t k = 0; k < n; ++k) top = std::max(top, static_cast<double>(h[k]));
    g.top_z = top;
  }
  if (changed) g.work_state = kWorkCut;
  work_definition.max_corner.z = g.top_z;
  return 1;
}

// The pointer is valid only until the Basis Model buffer is freed or reallocated, so callers
// should fetch it anew after a load or a change of the grid.
const float* basis_model_heights_for_grid() {
  if (basis_model.loaded != 1 || !buffer_made_for_grid() || !work_present()) return nullptr;
  return basis_model.heights.data();
}

std::string basis_model_file_name() {
  return ini_settings.basis_model_path.empty() ? ini_settings.basis_model_name : ini_settings.basis_model_path;
}

int ensure_basis_model_loaded() {
  if (basis_model_heights_for_grid() != nullptr) return 1;
  const std::string name = basis_model_file_name();
  if (name.empty() || !work_present()) return 0;
  const int32_t selector = merge_model.selector;
  // The loader reads the selector to choose its target, so it is switched to the Basis Model for
  // this call and then put back, leaving a merge in preparation undisturbed.
  merge_model.selector = 0;
  const int ok = load_basis_or_merge_model(name);
  merge_model.selector = selector;
  // Success is confirmed through the accessor, so a result of 1 guarantees that
  // basis_model_heights_for_grid returns heights. Nothing records a failure, so the next call
  // tries the file again.
  return ok == 1 && basis_model_heights_for_grid() != nullptr ? 1 : 0;
}
