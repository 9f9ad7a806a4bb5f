// Difference paint, the spread and emphasis of marks, and the difference
// measuring: the work's points against the Basis Model held on its grid,
// or against the model's DMF file when it is not in memory.
#include "work/difference_paint.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include "core/services.h"
#include "core/state.h"
#include "cutting/state.h"
#include "platform/ui.h"
#include "work/basis_model.h"
#include "work/dmf_file.h"
#include "work/state.h"
#include "work/stl_file.h"
#include "work/work_offset.h"

namespace {

constexpr uint8_t kKeepAllButPens = 0xB1;  // mark, cut direction, bit 7
// Clears bits 1 to 3 only, so bit 6 survives here but not under the mask above: 0xFF becomes 0xF1
// with this one and 0xB1 with the other.
constexpr uint8_t kKeepAllButPenBits = 0xF1;

bool work_present() {
  const WorkGrid& g = work_grid;
  // The size tests let callers index both arrays up to point_count - 1 unchecked. point_count > 0
  // is tested before the unsigned casts, so a negative count cannot pass as a huge one.
  return g.work_state != kWorkNone && g.nx >= 2 && g.ny >= 2 && g.point_count > 0 &&
         g.current_heights.size() >= static_cast<uint64_t>(g.point_count) &&
         g.current_attributes.size() >= static_cast<uint64_t>(g.point_count);
}

// Half the side of a square window of `extent` mm at the grid's pitch:
// trunc or ceil of extent / pitch, at least `least`, and never more than
// the grid is wide (a larger window holds no further point).
int64_t window_half_side(double steps, int64_t least) {
  const WorkGrid& g = work_grid;
  const int64_t widest = std::max<int64_t>(g.nx, g.ny);
  // Written as a negation so that NaN also ends here, and tested before the cast because a huge
  // double does not fit an int64_t. On a 200 x 100 grid 350 steps give 200; 2.7 steps give 2, and
  // 0.4 gives `least`.
  if (!(steps < static_cast<double>(widest))) return widest;
  return std::max<int64_t>(static_cast<int64_t>(steps), least);
}

// The window's index range around `centre`, clipped to [0, count - 1].
void clip_window(int64_t centre, int64_t n, int32_t count, int64_t& first, int64_t& last) {
  // Callers pass a centre on the grid, so the range holds at least that index: centre 1, n 3,
  // count 10 gives 0 to 4.
  first = std::max<int64_t>(0, centre - n);
  last = std::min<int64_t>(count - 1, centre + n);
}

// Marks around every seed (see the header); `is_seed` is asked of the
// point index before any mark is written.
void spread_marks(int32_t pen, double radius, const std::function<bool(int64_t)>& is_seed) {
  WorkGrid& g = work_grid;
  const double pitch = g.pitch;
  // Whole steps suffice because points lie on whole steps: radius 1.0 at pitch 0.3 gives 3. Where
  // the minimum of 1 makes the window too wide, the distance tests below drop the excess.
  const int64_t n = window_half_side(std::trunc(radius / pitch), 1);
  const double r2 = radius * radius;
  const uint8_t code = pen == kEmphasisPaint ? 0 : pen_code_of_pen(pen);
  const float* h = g.current_heights.data();
  uint8_t* attributes = g.current_attributes.data();
  // Seeds come from the flags or a copy, which the marks never change.
  for (int64_t s = 0; s < g.point_count; ++s) {
    if (!is_seed(s)) continue;
    const int64_t i = s % g.nx;
    const int64_t j = s / g.nx;
    const double hs = h[s];
    int64_t k0, k1, l0, l1;
    clip_window(i, n, g.nx, k0, k1);
    clip_window(j, n, g.ny, l0, l1);
    for (int64_t l = l0; l <= l1; ++l) {
      const double dy = static_cast<double>(l - j);
      for (int64_t k = k0; k <= k1; ++k) {
        const double dx = static_cast<double>(k - i);
        const double d2 = pitch * pitch * (dx * dx + dy * dy);
        // The distance in plan rules out the window's corners before the height is read.
        if (d2 > r2) continue;
        const int64_t t = l * g.nx + k;
        const double dz = static_cast<double>(h[t]) - hs;
        // The reach is a ball, not a cylinder, so a mark does not run down a steep wall. With
        // radius 1, a point 0.6 away and 0.9 lower gives 0.36 + 0.81 = 1.17 and is left alone.
        if (d2 + dz * dz > r2) continue;
        uint8_t& a = attributes[t];
        // Paint adds the mark and keeps the pen; a pen replaces bits 1 to 3 and keeps the rest.
        // Overlapping seeds write the same value, so their order does not matter.
        a = pen == kEmphasisPaint ? static_cast<uint8_t>(a | kPointMark)
                                  : static_cast<uint8_t>((a & kKeepAllButPenBits) | code);
      }
    }
  }
}

// Whether a spread may run: a work, a usable radius, a pen it knows.
bool spread_allowed(int32_t pen, double radius) {
  if (!work_present()) return false;
  if (!((pen >= 1 && pen <= 7) || pen == kEmphasisPaint)) {
    write_log_entry("Emphasis: pen " + std::to_string(pen) + " refused (pens 1 to 7, or 99 for paint)\n");
    return false;
  }
  // spread_marks divides by the pitch and squares the radius, so zero, negative and non-finite
  // values are refused here, without a message.
  return std::isfinite(radius) && radius > 0 && std::isfinite(work_grid.pitch) && work_grid.pitch > 0;
}

// The measuring once the model height m under grid point (i, j) is known;
// `model_at` answers the model height of any grid point.
int32_t measure_with_model(int32_t i, int32_t j, double m, bool uncut_shortcut,
                           const std::function<double(int64_t, int64_t)>& model_at, DifferenceMeasure& out) {
  const WorkGrid& g = work_grid;
  const double p = g.pitch;
  const double h = g.current_heights[static_cast<std::size_t>(point_index(g, i, j))];
  // Positions count from the first grid point; the work's origin is not added.
  out.model_point = Vec3{i * p, j * p, m};
  out.nearest_point = out.model_point;
  const double d = h - m;
  out.vertical = d;
  // On a work still in the defined state the vertical difference also serves as the nearest one,
  // and no search runs.
  if (uncut_shortcut && g.work_state == kWorkDefined) {
    out.nearest = d;
    return kMeasureOk;
  }
  // Any other grid point is at least one pitch away in plan, so it cannot beat a vertical distance
  // of one pitch or less. A non-finite difference leaves here too, since no window can be sized
  // from it.
  if (!std::isfinite(d) || std::fabs(d) <= p) {
    out.nearest = d;
    if (std::fabs(d) < 1e-6) out.vertical = out.nearest = 0;
    return kMeasureOk;
  }
  double best = std::fabs(d);
  // A point farther away in plan than the vertical distance cannot win, which bounds the search: a
  // difference of 0.25 at pitch 0.1 needs 3 steps each way.
  const int64_t n = window_half_side(std::ceil(best / p), 1);
  int64_t u0, u1, v0, v1;
  clip_window(i, n, g.nx, u0, u1);
  clip_window(j, n, g.ny, v0, v1);
  for (int64_t v = v0; v <= v1; ++v) {
    for (int64_t u = u0; u <= u1; ++u) {
      const double mm = model_at(u, v);
      // A point without data is no place on the model.
      if (mm == kNoModelData) continue;
      const double du = static_cast<double>(u - i), dv = static_cast<double>(v - j);
      const double horizontal2 = p * p * (du * du + dv * dv);
      // Asks whether the model here is on the same side of the work height as it is under the
      // cursor. If not, the model passes through height h on the way, and the plan distance alone
      // counts. With h 2 and m 1, a neighbour of height 3 at 0.3 gives 0.3, with the nearest point
      // put at height 2.
      const bool same_side = d > 0 ? mm <= h : mm > h;
      const double candidate = same_side ? std::sqrt(horizontal2 + (h - mm) * (h - mm)) : std::sqrt(horizontal2);
      // Strictly less, so on a tie the model point directly under or over the cursor stays the
      // nearest.
      if (candidate < best) {
        best = candidate;
        out.nearest_point = Vec3{u * p, v * p, same_side ? mm : h};
      }
    }
  }
  // The search works on distances without sign; the sign is restored here: negative where the work
  // lies below the model.
  out.nearest = d < 0 ? -best : best;
  return kMeasureOk;
}

bool inside_grid(int32_t i, int32_t j) {
  const WorkGrid& g = work_grid;
  return i >= 0 && j >= 0 && i < g.nx && j < g.ny;
}

}  // namespace

void paint_difference_point(uint8_t& attribute) {
  const DifferencePaintSettings& s = ini_settings.difference;
  if (s.pen_mode != 0) {
    attribute = static_cast<uint8_t>((attribute & kKeepAllButPens) | pen_code_of_pen(s.pen));
  } else {
    attribute = static_cast<uint8_t>(attribute | kPointMark);
  }
  work_grid.mark_state = kMarkSome;
  // Painting alone moves the work out of the defined state, so later measurements in memory run
  // the full search.
  work_grid.work_state = kWorkCut;
}

void clear_difference_point(uint8_t& attribute) {
  const DifferencePaintSettings& s = ini_settings.difference;
  if (s.pen_mode != 0) {
    // The shift and 0x27 pick bits 1 to 3 and bit 6, the same bits the mask clears. For pen 3,
    // 0x07 gives 3 and is cleared, while 0x47 gives 0x23 and stays, so other pens' colours
    // survive.
    if (((attribute >> 1) & 0x27) == s.pen) attribute = static_cast<uint8_t>(attribute & kKeepAllButPens);
  } else {
    attribute = static_cast<uint8_t>(attribute & 0xFE);
  }
}

int32_t paint_difference_from_basis_model(std::span<int32_t> flags) {
  const WorkGrid& g = work_grid;
  const float* model = basis_model_heights_for_grid();
  if (!work_present() || model == nullptr || flags.size() < static_cast<uint64_t>(g.point_count)) {
    return kDifferenceNoModel;
  }
  const DifferencePaintSettings& s = ini_settings.difference;
  const std::size_t n = static_cast<std::size_t>(g.point_count);
  std::vector<float> offset_copy;
  double margin = s.margin;
  if (s.direction != 0) {
    try {
      // The offset rewrites heights in place, so it gets a copy and the Basis Model stays as
      // loaded for later comparisons.
      offset_copy.assign(model, model + n);
    } catch (const std::bad_alloc&) {
      show_message_box("Memory over! Try again!", "Work Size", kMbOk | kMbTopmost);
      return kDifferenceNoMemory;
    }
    // NORMAL means along the normal, whatever the last Offset command chose.
    const int32_t direction = offset_job.direction;
    offset_job.direction = kOffsetNormal;
    const int result = offset_height_copy(offset_copy.data(), static_cast<float>(s.area < 0 ? -s.margin : s.margin));
    // Restored before the result is looked at, so the early returns below also leave the user's
    // Offset direction as it was.
    offset_job.direction = direction;
    if (result == kOffsetNoMemory) return kDifferenceNoMemory;
    if (result == kOffsetStopped) return kDifferenceStopped;
    model = offset_copy.data();
    // The margin is already in the shifted copy; keeping it would count it twice.
    margin = 0;
  }
  // Cleared only after the last early return, so a failed or stopped run leaves the caller's flags
  // as they were.
  std::fill(flags.begin(), flags.begin() + static_cast<std::ptrdiff_t>(n), 0);
  const float* h = g.current_heights.data();
  uint8_t* attributes = work_grid.current_attributes.data();
  for (std::size_t k = 0; k < n; ++k) {
    const double m = model[k];
    // An offset copy may carry a no-data neighbour's depth below the mark.
    if (offset_copy.empty() ? m == kNoModelData : m <= kNoModelData) continue;
    const double hk = h[k];
    // With margin 0.1 and a model height of 5.0, a negative area picks work below 4.9, any other
    // area work above 5.1. A point exactly on the limit is not different.
    const bool different = s.area < 0 ? hk < m - margin : hk > m + margin;
    if (different) {
      paint_difference_point(attributes[k]);
      // The value 1 is what spread_colour_around_flagged_points takes as a seed.
      flags[k] = 1;
    } else if (s.unmark_others != 0) {
      // Points without model data were skipped above, so they keep their marks even when the
      // others are cleared.
      clear_difference_point(attributes[k]);
    }
  }
  return kDifferencePainted;
}

int spread_colour_around_flagged_points(int32_t pen, double radius, std::span<const int32_t> flags) {
  if (!spread_allowed(pen, radius) || flags.size() < static_cast<uint64_t>(work_grid.point_count)) return 0;
  spread_marks(pen, radius, [&](int64_t k) { return flags[static_cast<std::size_t>(k)] == 1; });
  return 1;
}

int emphasise_pen_or_paint(int32_t pen, double radius) {
  if (!spread_allowed(pen, radius)) return 0;
  const WorkGrid& g = work_grid;
  std::vector<uint8_t> copy;
  try {
    // Seeds are read from this copy while marks go into the live array. Otherwise each fresh mark
    // ahead of the scan would become a seed itself and the colour would creep far beyond the
    // radius.
    copy.assign(g.current_attributes.begin(), g.current_attributes.begin() + g.point_count);
  } catch (const std::bad_alloc&) {
    show_message_box("Memory over! Try again!", "Work Size", kMbOk | kMbTopmost);
    return 0;
  }
  const uint8_t code = pen_code_of_pen(pen);
  spread_marks(pen, radius, [&](int64_t k) {
    const uint8_t a = copy[static_cast<std::size_t>(k)];
    return pen == kEmphasisPaint ? (a & kPointMark) != 0 : (a & kPointPenMask) == code;
  });
  return 1;
}

int32_t measure_difference_at_cursor(int32_t i, int32_t j, DifferenceMeasure& out) {
  // Reset first, so a failed measurement hands back defaults and not the previous result.
  out = DifferenceMeasure{};
  const WorkGrid& g = work_grid;
  const float* model = basis_model_heights_for_grid();
  if (!inside_grid(i, j) || !work_present()) return kMeasureOutside;
  if (model == nullptr) return kMeasureNoData;
  const double m = model[point_index(g, i, j)];
  if (m == kNoModelData) return kMeasureNoData;
  return measure_with_model(i, j, m, true,
                            [&](int64_t u, int64_t v) { return static_cast<double>(model[v * g.nx + u]); }, out);
}

int32_t measure_difference_at_cursor_from_file(int32_t i, int32_t j, DifferenceMeasure& out) {
  if (basis_model_heights_for_grid() != nullptr) return measure_difference_at_cursor(i, j, out);
  out = DifferenceMeasure{};
  if (!inside_grid(i, j) || !work_present()) return kMeasureOutside;
  const std::string path = basis_model_file_name();
  if (path.empty()) return kMeasureOutside;
  const int match = check_dmf_matches_work(path);
  if (match != 0) return match;
  // Declared before the file is opened, so every return below closes it. The close comes after the
  // measuring in the last return, whose search still reads heights from the file.
  struct Closer {
    ~Closer() { close_dmf_file(); }
  } closer;
  if (open_dmf_for_read(path) == nullptr) return kMeasureOutside;
  Vec3 origin;
  int32_t nx = 0, ny = 0;
  if (read_dmf_header(origin, nx, ny) != kDmfReadOk) return kMeasureOutside;
  const WorkGrid& g = work_grid;
  const double p = g.pitch;
  // A uniform file has one height for the whole grid, so no neighbour can be nearer than the point
  // straight above or below, and the search is skipped.
  if (dmf_stream.uniform != 0) {
    const double value = dmf_point_height(0);
    const double h = g.current_heights[static_cast<std::size_t>(point_index(g, i, j))];
    out.vertical = out.nearest = h - value;
    out.model_point = out.nearest_point = Vec3{i * p, j * p, value};
    return kMeasureOk;
  }
  const auto model_at = [&](int64_t u, int64_t v) { return static_cast<double>(dmf_point_height(v * nx + u)); };
  const double m = model_at(i, j);
  if (m == kNoModelData) return kMeasureNoData;
  // Passes false, so from the file even a work in the defined state gets the full search, unlike
  // the route through memory.
  return measure_with_model(i, j, m, false, model_at, out);
}
