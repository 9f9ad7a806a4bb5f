// What the tight row walks share (the scalar one in stamp_rows.cpp, the
// AVX2 one in stamp_rows_avx2.cpp): a point's distances, the stop column,
// the surface of one point and the lowering of a point the tool cuts, with
// the half row's constants and the class rule's fold held in locals.
//
// Invariant: both walks lower the same points in the same order through
// lower_tight_point, so the class fold, the row volume sums, the marks and
// the contact records come out bit for bit the same.
#pragma once

#include <cmath>
#include <cstdint>

#include "cutting/stamp_internal.h"

// A point's squared distance from the tool axis and its distances along
// the axes (ady = |dy|, given by the caller); a level step swept along one
// axis measures across the sweep only.
struct PointDistances {
  double r_sq, adx, ady;
};
[[gnu::always_inline]] inline PointDistances point_distances(double dx, double dy, double ady, bool swept_x,
                                                             bool swept_y) {
  if (swept_x) return {dy * dy, 0, ady};
  if (swept_y) return {dx * dx, std::fabs(dx), 0};
  return {dx * dx + dy * dy, std::fabs(dx), ady};
}

// Half the chord of the stop circle on a row dy from the axis (across the
// whole row in a swept row, 0 where the row misses the circle): where a
// half row ends, near enough for a guess.
inline double stop_chord(const StampJob& job, double dy, bool swept_y) {
  const double c = swept_y ? job.stop_sq : job.stop_sq - dy * dy;
  return c > 0 ? std::sqrt(c) : 0.0;
}

// The first column, walking from `from` by `step`, whose squared distance
// exceeds job.stop_sq, or the column past the end (lo - 1 or hi + 1); the
// second form starts from the row's chord (stop_chord) and 1 / pitch.
int32_t stop_column(const StampJob& job, int32_t from, int32_t lo, int32_t hi, int step, double dy, bool swept_x,
                    bool swept_y);
int32_t stop_column(const StampJob& job, int32_t from, int32_t lo, int32_t hi, int step, double dy, bool swept_x,
                    bool swept_y, double chord, double inverse_pitch);

// The column past the last one a tight half row walks: the stop column, or
// past the range with an attachment, whose boxes reach beyond the circle.
inline int32_t tight_row_end(const StampJob& job, const CurrentTool& t, int32_t from, int32_t lo, int32_t hi, int step,
                             double dy, bool swept_x, bool swept_y) {
  if (t.attachment_active != 0) return step > 0 ? hi + 1 : lo - 1;
  return stop_column(job, from, lo, hi, step, dy, swept_x, swept_y);
}
inline int32_t tight_row_end(const StampJob& job, const CurrentTool& t, int32_t from, int32_t lo, int32_t hi, int step,
                             double dy, bool swept_x, bool swept_y, double chord, double inverse_pitch) {
  if (t.attachment_active != 0) return step > 0 ? hi + 1 : lo - 1;
  return stop_column(job, from, lo, hi, step, dy, swept_x, swept_y, chord, inverse_pitch);
}

// The helpers below are plain inline functions, not forced: the scalar
// walk's stripe is flattened, and GCC's flatten leaves the calls inside a
// forced-inline function (the band, the per-point steps) out of line.

// One half row of a tight walk: the constants a lowered point needs, read
// once, and the results it gathers until end_tight_row stores them.
struct TightRow {
  const StampJob& job;
  const CurrentTool& t;
  StampSlot& s;
  double& row_volume;
  double& row_moment;
  int32_t j;
  double dy, ady, weight;
  bool swept_x, swept_y;
  int64_t row_base;
  // A point of the cutting part lowers material with nothing but its
  // attribute, line tag and height when no check or sum of cut_point is on.
  bool plain_lowering, fast_run, vertical_step;
  double path_dx, path_dy;
  uint8_t pen_code;
  uint8_t* attributes;
  float* heights;
  int32_t* line_tags;
  int32_t line_tag;
  int32_t cut = 0;
  // The class rule's fold, in registers between the points cut_point sees.
  int32_t class_first, ends_up, ends_down;
};

inline TightRow begin_tight_row(const StampJob& job, const CurrentTool& t, StampSlot& s, int32_t j, double dy,
                                double weight, bool swept_x, bool swept_y, double& row_volume, double& row_moment) {
  return TightRow{job,
                  t,
                  s,
                  row_volume,
                  row_moment,
                  j,
                  dy,
                  std::fabs(dy),
                  weight,
                  swept_x,
                  swept_y,
                  static_cast<int64_t>(j) * job.nx,
                  job.plain_lowering != 0,
                  job.fast_run != 0,
                  job.vertical_step != 0,
                  job.path_dx,
                  job.path_dy,
                  job.pen_code,
                  job.attributes,
                  job.heights,
                  job.line_tags,
                  job.line_tag,
                  0,
                  s.class_first,
                  s.ends_up,
                  s.ends_down};
}

// Stores what the half row gathered into its slot.
inline void end_tight_row(TightRow& w) {
  w.s.class_first = w.class_first;
  w.s.ends_up = w.ends_up;
  w.s.ends_down = w.ends_down;
  if (w.cut) w.s.result.cut = 1;
}

// The band over column i (a ToolBand) and its surface z in double.
inline int tight_point_surface(const TightRow& w, int32_t i, double& dx, double& r_sq, double& z) {
  dx = w.job.tip_x - w.job.coordinates[i];
  const auto [sq, adx, ady] = point_distances(dx, w.dy, w.ady, w.swept_x, w.swept_y);
  r_sq = sq;
  return tool_surface_z(w.t, w.job.tip_z, w.job.corner_z, SquaredRadius{sq}, adx, ady, kShankFromRadii, z);
}

// Applies the surface of `band` (not kBandBeyond) at z (zf its float32
// rounding) to column i of height h, as apply_surface does; the cutting
// part of a plain lowering is done here in the same order.
inline void lower_tight_point(TightRow& w, int32_t i, float h, float zf, double z, double r_sq, double dx,
                              int band) {
  if (!(w.plain_lowering && band < kBandShank)) {
    const PointToCut p{i, w.j, w.row_base + i, h, zf, z, r_sq, dx, w.dy, band, w.weight};
    StampSlot& s = w.s;
    s.class_first = w.class_first;
    s.ends_up = w.ends_up;
    s.ends_down = w.ends_down;
    apply_surface<false>(w.job, w.t, s, p, w.job.tip_z, w.row_volume, w.row_moment);
    w.class_first = s.class_first;
    w.ends_up = s.ends_up;
    w.ends_down = s.ends_down;
    return;
  }
  if (!(zf < h)) return;
  // cut_direction_bits by class (kCutMixed 0, kCutVertical 1, kCutUp 2, kCutDown 3).
  static constexpr uint8_t direction_bits[4] = {0, kPointCutVertical, kPointCutUp, kPointCutDown};
  const int64_t index = w.row_base + i;
  uint8_t a;
  if (!w.fast_run) {
    int c;
    if (w.vertical_step) {
      c = kCutVertical;
    } else {
      // The side of the path seldom changes along a half row (cross is
      // monotone in dx): the branches are taken alike from point to point.
      const double cross = w.path_dx * w.dy - w.path_dy * dx;
      c = cross < 0 ? kCutUp : cross > 0 ? kCutDown : kCutMixed;
    }
    if (w.class_first < 0) w.class_first = c;
    w.ends_up |= static_cast<int32_t>(c == kCutDown || c == kCutMixed);
    w.ends_down |= static_cast<int32_t>(c == kCutUp || c == kCutMixed);
    a = static_cast<uint8_t>(((w.attributes[index] & ~kPointCutMask) | direction_bits[c]) &
                             (kPointCutMask | kPointKeptByCut));
    a = static_cast<uint8_t>(a | w.pen_code);
  } else {
    a = w.pen_code;
  }
  if (w.line_tags != nullptr) w.line_tags[index] = w.line_tag;
  w.cut = 1;
  w.attributes[index] = a;
  w.heights[index] = zf;
}

// The tight walk's step at column i of height h above the running surface:
// the band's surface there is applied and becomes the running surface
// (returned; `running` again for a point no band covers).
inline float step_tight_point(TightRow& w, int32_t i, float h, float running) {
  double dx, r_sq, z;
  const int band = tight_point_surface(w, i, dx, r_sq, z);
  if (band == kBandBeyond) return running;
  const float zf = static_cast<float>(z);
  lower_tight_point(w, i, h, zf, z, r_sq, dx, band);
  return zf;
}

// The AVX2 walk (stamp_rows_avx2.cpp), built for x86-64 alone: a
// HalfRowWalk that gives the tight walk's bits; only to be called where
// avx2_row_walk_available() is 1.
#if defined(__x86_64__) && defined(__GNUC__)
#define KORVAN_AVX2_WALK 1
#else
#define KORVAN_AVX2_WALK 0
#endif
#if KORVAN_AVX2_WALK
void walk_avx2_half_row(const StampJob& job, const CurrentTool& t, StampSlot& s, int32_t j, double dy, double weight,
                        int32_t from, int32_t lo, int32_t hi, int step, bool swept_x, bool swept_y,
                        double& row_volume, double& row_moment);
#endif

// A flat bottom reaching out from the axis: there a cut point leaves the
// running surface at the tip.
inline bool tip_is_flat(const CurrentTool& t) { return t.bottom_slope == 0 && t.bottom_end_radius_sq > 0; }

// The tight walk's rows first_row .. last_row of `job` (stamp_rows.cpp).
void tight_rows(const StampJob& job, int32_t first_row, int32_t last_row, RowResults out);

// The plain rows: a stamp whose lowered points need nothing but their
// height, attribute and line tag (StampJob::plain_lowering, ARBOR CHECK
// OFF, no clearance test, no attachment), with a footprint box of fewer
// than kMaxPlainRowColumns columns. Each row's surfaces are computed four
// at a time for the whole box, and where they start at or above the tip
// and do not fall outward (known of a flat or ball tip, tested row by row
// for any other), every point of the cutting part whose surface lies below
// it is lowered at once, as the walks lower exactly those; any other row is
// walked by the tight walk. 1 when `job` is such a stamp.
inline constexpr int32_t kMaxPlainRowColumns = 56;
int plain_rows_fit(const StampJob& job, const CurrentTool& t);
#if KORVAN_AVX2_WALK
// The plain rows on AVX2; only where avx2_row_walk_available() is 1.
void plain_rows_avx2(const StampJob& job, int32_t first_row, int32_t last_row, RowResults out);
#endif
