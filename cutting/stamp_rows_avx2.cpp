// The AVX2 row walk: the tight walk with the band surfaces of four points of
// a half row computed at once, in walk order, and the points they cut
// lowered through the tight walk's own step, or a whole block at once where
// no check or sum needs the points one by one. Also the plain rows of small
// footprints: whole rows four columns at a time, without a walk, where the
// points' order cannot change what is lowered. Built for x86-64 alone; the
// library stays baseline x86-64: only the functions after the target
// pragma, below every include, may use AVX2, so that no inline function of
// a shared header is emitted here with AVX2 instructions for the linker to
// pick for another file.
//
// Invariants:
//  - A lane's surface is tool_surface_z's to the bit: the same operations in
//    the same order on IEEE doubles (sqrt, +, -, *, / are correctly rounded
//    in either form; the target has no fused multiply-add to contract them).
//  - The tight walk's running surface r lies in [low, high] at every block;
//    it is known exactly (low == high) at the checkpoint column and wherever
//    a block was walked point by point.
//  - While the surfaces of a half row do not fall from one point to the
//    next (starting from high), each point is lowered exactly when its
//    surface lies below its height, whatever the tight walk skipped: a point
//    it skips lies at or below r, which is at most the point's own surface.
//    A block where they fall, or with a point outside the cutting part and
//    the shank (or in the shank while OUTPUT measures it), is walked point by
//    point from the exact r, found by replaying the skips from the
//    checkpoint on the current heights (a point lowered since holds its
//    surface, which the replay's running surface takes or already equals).
#include <algorithm>
#include <cstdint>

#include "cutting/stamp_tight.h"

#if KORVAN_AVX2_WALK
#include <immintrin.h>

// gcc takes a target for the functions that follow; clang applies the
// attribute to each function the same way.
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif

namespace {

// The band masks (bit k: lane k) and surfaces of four points.
struct BlockBands {
  __m256d z;  // mm; only lanes of the four bands below are the tool's surface
  int tip, corner, flank, shank;
};

inline __m256d broadcast(double v) { return _mm256_set1_pd(v); }
inline __m256d clamped_sqrt4(__m256d v) { return _mm256_sqrt_pd(_mm256_max_pd(_mm256_setzero_pd(), v)); }
inline __m256d le4(__m256d a, __m256d b) { return _mm256_cmp_pd(a, b, _CMP_LE_OQ); }
inline __m256d lt4(__m256d a, __m256d b) { return _mm256_cmp_pd(a, b, _CMP_LT_OQ); }

// tip_band_z on four lanes.
inline __m256d tip_band_z4(const CurrentTool& t, __m256d T, __m256d sq, __m256d root) {
  if (t.bottom_slope == 0) return T;
  if (t.cutter.kind == kCutterOval) {
    const __m256d one = broadcast(1.0);
    const __m256d s = clamped_sqrt4(_mm256_sub_pd(one, _mm256_div_pd(sq, broadcast(t.oval_radius_sq))));
    const __m256d inside = _mm256_add_pd(T, _mm256_mul_pd(broadcast(t.oval_height), _mm256_sub_pd(one, s)));
    return _mm256_blendv_pd(_mm256_add_pd(T, broadcast(t.oval_height)), inside, lt4(sq, broadcast(t.oval_radius_sq)));
  }
  if (t.tip_flat_radius == 0) return _mm256_add_pd(T, _mm256_mul_pd(broadcast(t.bottom_slope), root));
  const __m256d cone =
      _mm256_add_pd(T, _mm256_mul_pd(_mm256_sub_pd(root, broadcast(t.tip_flat_radius)), broadcast(t.bottom_slope)));
  return _mm256_blendv_pd(cone, T, le4(sq, broadcast(t.tip_flat_radius_sq)));
}

// corner_band_z on four lanes.
inline __m256d corner_band_z4(const CurrentTool& t, __m256d cz, __m256d sq, __m256d root) {
  const __m256d rc = broadcast(t.corner_radius);
  const __m256d rc_sq = broadcast(t.corner_radius_sq);
  const double rt = t.corner_centre_radius;
  if (rt == 0) return _mm256_blendv_pd(cz, _mm256_sub_pd(cz, clamped_sqrt4(_mm256_sub_pd(rc_sq, sq))), lt4(sq, rc_sq));
  if (t.cutter.corner_radius > 0) {
    const __m256d u = _mm256_sub_pd(root, broadcast(rt));
    const __m256d arc = _mm256_sub_pd(cz, clamped_sqrt4(_mm256_sub_pd(rc_sq, _mm256_mul_pd(u, u))));
    return _mm256_blendv_pd(cz, arc, lt4(u, rc));
  }
  const __m256d u = _mm256_add_pd(_mm256_sub_pd(rc, root), broadcast(rt));
  const __m256d floor = _mm256_sub_pd(cz, rc);
  const __m256d arc = _mm256_add_pd(floor, clamped_sqrt4(_mm256_sub_pd(rc_sq, _mm256_mul_pd(u, u))));
  return _mm256_blendv_pd(floor, arc, lt4(u, rc));
}

// flank_band_z on four lanes.
inline __m256d flank_band_z4(const CurrentTool& t, double tip_z, __m256d T, __m256d root) {
  if (t.flank_slope == 0) return broadcast(tip_z + t.flank_offset_z);
  return _mm256_add_pd(_mm256_add_pd(T, _mm256_mul_pd(broadcast(t.flank_slope), root)), broadcast(t.flank_offset_z));
}

// shank_band_z on four lanes.
inline __m256d shank_band_z4(const CurrentTool& t, double tip_z, __m256d sq, __m256d root) {
  const double neck = t.length.neck_length;
  const __m256d base = broadcast(tip_z + neck);
  if (t.length.level == kLength3) {
    const __m256d above = _mm256_add_pd(
        broadcast(tip_z + neck + t.length.taper_length),
        _mm256_mul_pd(_mm256_sub_pd(root, broadcast(t.taper_top_radius)), broadcast(t.shank_slope)));
    const __m256d rise = _mm256_mul_pd(_mm256_sub_pd(root, broadcast(t.cutting_radius)), broadcast(t.taper_slope_a));
    const __m256d below = _mm256_add_pd(base, rise);
    return _mm256_blendv_pd(below, above, lt4(broadcast(t.taper_top_radius_sq), sq));
  }
  return _mm256_add_pd(base, _mm256_mul_pd(_mm256_sub_pd(root, broadcast(t.cutting_radius)), broadcast(t.shank_slope)));
}

// Which bands take the root of the squared distance.
struct RootNeeds {
  bool tip, corner, flank;
};
inline RootNeeds root_needs(const CurrentTool& t) {
  return {t.bottom_slope != 0 && t.cutter.kind != kCutterOval, t.corner_centre_radius != 0, t.flank_slope != 0};
}

// The bands of four squared distances by find_tool_band's limits (bands
// past the shank are left out of every mask), and their surfaces.
inline void block_surfaces(const CurrentTool& t, const RootNeeds& needs, double tip_z, double corner_z, __m256d sq,
                           BlockBands& b) {
  const __m256d tip = le4(sq, broadcast(t.bottom_end_radius_sq));
  const __m256d inner = _mm256_or_pd(tip, le4(sq, broadcast(t.flank_start_radius_sq)));
  const __m256d cutting = _mm256_or_pd(inner, le4(sq, broadcast(t.cutting_radius_sq)));
  const __m256d shank = _mm256_andnot_pd(cutting, le4(sq, broadcast(t.shank_radius_sq)));
  b.tip = _mm256_movemask_pd(tip);
  b.corner = _mm256_movemask_pd(inner) & ~b.tip;
  b.flank = _mm256_movemask_pd(cutting) & ~(b.tip | b.corner);
  b.shank = _mm256_movemask_pd(shank);
  const bool root_used = (b.tip != 0 && needs.tip) || (b.corner != 0 && needs.corner) ||
                         (b.flank != 0 && needs.flank) || b.shank != 0;
  const __m256d root = root_used ? clamped_sqrt4(sq) : _mm256_setzero_pd();
  const __m256d T = broadcast(tip_z);
  __m256d z = T;
  if (b.tip != 0) z = _mm256_blendv_pd(z, tip_band_z4(t, T, sq, root), tip);
  if (b.corner != 0)
    z = _mm256_blendv_pd(z, corner_band_z4(t, broadcast(corner_z), sq, root), _mm256_andnot_pd(tip, inner));
  if (b.flank != 0) z = _mm256_blendv_pd(z, flank_band_z4(t, tip_z, T, root), _mm256_andnot_pd(inner, cutting));
  if (b.shank != 0) z = _mm256_blendv_pd(z, shank_band_z4(t, tip_z, sq, root), shank);
  b.z = z;
}

inline int lane_band(const BlockBands& b, int k) {
  if ((b.tip >> k) & 1) return kBandTip;
  if ((b.corner >> k) & 1) return kBandCorner;
  if ((b.flank >> k) & 1) return kBandFlank;
  return kBandShank;
}

inline __m128 reversed(__m128 v) { return _mm_shuffle_ps(v, v, _MM_SHUFFLE(0, 1, 2, 3)); }
inline __m256d reversed(__m256d v) { return _mm256_permute4x64_pd(v, _MM_SHUFFLE(0, 1, 2, 3)); }

// Lane masks (bit k: lane k) spread to the bytes of a word (byte k) and
// reversed (bit k to bit 3 - k).
constexpr uint32_t byte_mask(int m, uint32_t byte) {
  return ((m & 1) ? byte : 0) | ((m & 2) ? byte << 8 : 0) | ((m & 4) ? byte << 16 : 0) | ((m & 8) ? byte << 24 : 0);
}
constexpr int reversed_mask(int m) { return ((m & 1) << 3) | ((m & 2) << 1) | ((m & 4) >> 1) | ((m & 8) >> 3); }
struct LaneTables {
  uint32_t all[16], up[16], down[16];
  int reversed[16];
};
constexpr LaneTables make_lane_tables() {
  LaneTables t{};
  for (int m = 0; m < 16; ++m) {
    t.all[m] = byte_mask(m, 0xFF);
    t.up[m] = byte_mask(m, kPointCutUp);
    t.down[m] = byte_mask(m, kPointCutDown);
    t.reversed[m] = reversed_mask(m);
  }
  return t;
}
constexpr LaneTables kLanes = make_lane_tables();

// A plain lowering (see lower_tight_point) of the cut lanes of a whole
// block of four at column i: the heights and attributes of the block are
// rewritten at once, the lanes not cut with what they hold, and the cut
// lanes tagged. The class rule sees the lanes in walk order: the first cut
// lane gives the first class, and the rest only add to ends_up and
// ends_down. The attribute bytes are a little-endian word, byte k column
// first + k.
inline void lower_plain_block(TightRow& w, int32_t i, int step, __m128 h, __m128 zf, __m128 below, __m256d dx,
                              int cut) {
  const int32_t first = step > 0 ? i : i - 3;  // the block's lowest column
  const int64_t index = w.row_base + first;
  const __m128 lowered = _mm_blendv_ps(h, zf, below);
  _mm_storeu_ps(w.heights + index, step > 0 ? lowered : reversed(lowered));
  const int cut_in_memory = step > 0 ? cut : kLanes.reversed[cut];
  // The tags one by one: a blend would first have to read them, and they
  // are often not in the cache.
  if (w.line_tags != nullptr)
    for (int m = cut_in_memory; m != 0; m &= m - 1)
      w.line_tags[index + __builtin_ctz(static_cast<unsigned>(m))] = w.line_tag;
  const uint32_t cut_bytes = kLanes.all[cut_in_memory];
  const uint32_t pen = 0x01010101u * w.pen_code;
  uint32_t attributes;
  __builtin_memcpy(&attributes, w.attributes + index, 4);
  uint32_t lowered_attributes;
  if (w.fast_run) {
    lowered_attributes = pen;
  } else {
    uint32_t bits;
    if (w.vertical_step) {
      if (w.class_first < 0) w.class_first = kCutVertical;
      bits = 0x01010101u * kPointCutVertical;
    } else {
      const __m256d cross = _mm256_sub_pd(broadcast(w.path_dx * w.dy), _mm256_mul_pd(broadcast(w.path_dy), dx));
      const int up = _mm256_movemask_pd(_mm256_cmp_pd(cross, _mm256_setzero_pd(), _CMP_LT_OQ));
      const int down = _mm256_movemask_pd(_mm256_cmp_pd(cross, _mm256_setzero_pd(), _CMP_GT_OQ));
      const int mixed = ~(up | down) & 0xF;
      const int k = __builtin_ctz(static_cast<unsigned>(cut));
      if (w.class_first < 0) w.class_first = ((up >> k) & 1) ? kCutUp : ((down >> k) & 1) ? kCutDown : kCutMixed;
      w.ends_up |= static_cast<int32_t>((cut & (down | mixed)) != 0);
      w.ends_down |= static_cast<int32_t>((cut & (up | mixed)) != 0);
      bits = step > 0 ? kLanes.up[up] | kLanes.down[down]
                      : kLanes.up[kLanes.reversed[up]] | kLanes.down[kLanes.reversed[down]];
    }
    const uint32_t cut_mask = 0x01010101u * kPointCutMask;
    const uint32_t keep_mask = 0x01010101u * (kPointCutMask | kPointKeptByCut);
    lowered_attributes = (((attributes & ~cut_mask) | bits) & keep_mask) | pen;
  }
  attributes = (lowered_attributes & cut_bytes) | (attributes & ~cut_bytes);
  __builtin_memcpy(w.attributes + index, &attributes, 4);
  w.cut = 1;
}

// The tight walk's running surface at column `to`, from its exact value
// `running` at column `from`: the skips replayed on the current heights.
float replay_running(const TightRow& w, const float* row, int32_t from, int32_t to, int step, float running) {
  for (int32_t i = from; i != to; i += step) {
    if (row[i] <= running) continue;
    double dx, r_sq, z;
    if (tight_point_surface(w, i, dx, r_sq, z) != kBandBeyond) running = static_cast<float>(z);
  }
  return running;
}

// Lane masks (bit k: lane k) as vectors of four 32-bit lanes.
struct LaneMaskTable {
  alignas(16) int32_t lanes[16][4];
};
constexpr LaneMaskTable make_lane_masks() {
  LaneMaskTable t{};
  for (int m = 0; m < 16; ++m)
    for (int k = 0; k < 4; ++k) t.lanes[m][k] = (m >> k) & 1 ? -1 : 0;
  return t;
}
constexpr LaneMaskTable kLaneMasks = make_lane_masks();
inline __m128i lane_mask(int m) { return _mm_load_si128(reinterpret_cast<const __m128i*>(kLaneMasks.lanes[m])); }
inline __m256d lane_mask_pd(int m) { return _mm256_castsi256_pd(_mm256_cvtepi32_epi64(lane_mask(m))); }

// Bits lo .. hi of a word (0 <= lo, hi <= 63; none when hi < lo).
inline uint64_t bits_between(int32_t lo, int32_t hi) {
  if (hi < lo) return 0;
  const uint64_t upto = hi >= 63 ? ~uint64_t{0} : (uint64_t{2} << hi) - 1;
  return upto & ~((uint64_t{1} << lo) - 1);
}

// How the surfaces of a stamp's cutting part are known to behave.
enum PlainProfile {
  kPlainFlat,     // the tip's flat covers the cutting part: the tip height everywhere
  kPlainBall,     // a flat tip (or none) and a ball corner out to the cutting radius, never below the tip
  kPlainGeneral,  // anything else: each row's surfaces are tested before they are used
};

// The ball corner's surface cz - sqrt(max(rc^2 - d^2, 0)) (cz at and past
// rc) never falls as d^2 grows (each operation is monotone and correctly
// rounded) and is nowhere below its value at d = 0, so one comparison
// with the tip tells whether it ever dips below the tip.
PlainProfile plain_profile_of(const StampJob& job, const CurrentTool& t) {
  if (t.bottom_slope != 0) return kPlainGeneral;
  if (t.bottom_end_radius_sq >= t.cutting_radius_sq) return kPlainFlat;
  if (t.corner_centre_radius != 0 || t.flank_start_radius_sq < t.cutting_radius_sq) return kPlainGeneral;
  const double lowest = job.corner_z - clamped_sqrt(t.corner_radius_sq);
  return static_cast<float>(lowest) >= static_cast<float>(job.tip_z) ? kPlainBall : kPlainGeneral;
}

// The constants of a stamp's plain rows. Bit k of a row's masks is column
// base + k; a row is read in blocks of four columns from base, the last
// block moved back to end at the grid row's end (so that no read leaves the
// row or the coordinate table).
struct PlainRows {
  int32_t base, blocks;
  uint64_t range, left, right;  // the footprint's columns; those each half walks
  uint64_t swept;               // the columns of a half swept by a level X step
  float tip;
  bool classes;                 // the class rule sees the points: not the fast run, not a vertical step
  PlainProfile profile;
};

inline int32_t block_column(const PlainRows& pr, int32_t nx, int32_t b) { return std::min(pr.base + 4 * b, nx - 4); }

PlainRows plain_rows_of(const StampJob& job, const CurrentTool& t) {
  const FootprintRange& fr = job.range;
  PlainRows pr;
  pr.base = std::min(fr.first_column, job.nx - 4);
  pr.blocks = (fr.last_column - pr.base) / 4 + 1;
  const int32_t left_hi = job.left_valid ? std::min(job.left_start, fr.last_column) : fr.first_column - 1;
  const int32_t right_lo = job.right_valid ? std::max(job.right_start, fr.first_column) : fr.last_column + 1;
  pr.range = bits_between(fr.first_column - pr.base, fr.last_column - pr.base);
  pr.left = pr.range & bits_between(0, left_hi - pr.base);
  pr.right = pr.range & ~bits_between(0, right_lo - 1 - pr.base);
  pr.swept = job.direction == 1 ? pr.left : job.direction == -1 ? pr.right : 0;
  pr.tip = static_cast<float>(job.tip_z);
  pr.classes = !job.fast_run && !job.vertical_step;
  pr.profile = plain_profile_of(job, t);
  return pr;
}

// A row's constants and what its cut points gather, bit k for column
// base + k: the points lowered and the side of the path of each.
struct PlainRow {
  int64_t row_base;
  double dy;
  bool swept_y;
  uint64_t cut = 0, up = 0, down = 0;
};

// The squared distances of four columns from the axis, as point_distances
// gives them in this row and half.
inline __m256d block_squares(const PlainRows& pr, const PlainRow& r, __m256d dx, __m256d dy_sq, int32_t p) {
  const __m256d dx_sq = _mm256_mul_pd(dx, dx);
  __m256d sq = r.swept_y ? dx_sq : _mm256_add_pd(dx_sq, dy_sq);
  if (pr.swept != 0) sq = _mm256_blendv_pd(sq, dy_sq, lane_mask_pd(static_cast<int>((pr.swept >> p) & 0xF)));
  return sq;
}

// The side of the path of four points (bit k: lane k): up-cut (cross < 0)
// and down-cut (cross > 0); neither is mixed.
inline void block_sides(__m256d path_dx_dy, __m256d path_dy, __m256d dx, int& up, int& down) {
  const __m256d cross = _mm256_sub_pd(path_dx_dy, _mm256_mul_pd(path_dy, dx));
  up = _mm256_movemask_pd(_mm256_cmp_pd(cross, _mm256_setzero_pd(), _CMP_LT_OQ));
  down = _mm256_movemask_pd(_mm256_cmp_pd(cross, _mm256_setzero_pd(), _CMP_GT_OQ));
}

// Lowers the lanes `cut` of the block at `column` to zf, as
// lower_tight_point writes a point: height, line tag and attribute.
inline void lower_plain_lanes(const StampJob& job, int64_t index, __m128 h, __m128 zf, int cut, int up, int down) {
  static constexpr uint8_t direction_bits[4] = {0, kPointCutVertical, kPointCutUp, kPointCutDown};
  const __m128i lanes = lane_mask(cut);
  _mm_storeu_ps(job.heights + index, _mm_blendv_ps(h, zf, _mm_castsi128_ps(lanes)));
  if (job.line_tags != nullptr) _mm_maskstore_epi32(job.line_tags + index, lanes, _mm_set1_epi32(job.line_tag));
  const uint32_t pen = 0x01010101u * job.pen_code;
  uint32_t attributes;
  __builtin_memcpy(&attributes, job.attributes + index, 4);
  uint32_t lowered = pen;
  if (!job.fast_run) {
    const uint32_t bits =
        job.vertical_step ? 0x01010101u * direction_bits[kCutVertical] : kLanes.up[up] | kLanes.down[down];
    lowered = (((attributes & ~(0x01010101u * kPointCutMask)) | bits) &
               (0x01010101u * (kPointCutMask | kPointKeptByCut))) |
              pen;
  }
  const uint32_t cut_bytes = kLanes.all[cut];
  attributes = (lowered & cut_bytes) | (attributes & ~cut_bytes);
  __builtin_memcpy(job.attributes + index, &attributes, 4);
}

// The tool's radii a flat or ball row needs, copied where no store into the
// grid can alias them.
struct KnownTool {
  double cutting_radius_sq, corner_radius_sq, bottom_end_radius_sq;
};

// One row of a flat or ball profile in one pass: its surfaces are known to
// rise from the tip outward, so the walk lowers exactly the points of the
// cutting part whose surface lies below them; a block with nothing above
// the tip is passed over.
template <PlainProfile kProfile>
inline void cut_known_row(const StampJob& job, const KnownTool& t, const PlainRows& pr, PlainRow& r) {
  const __m256d dy_sq = broadcast(r.dy * r.dy);
  const __m256d tip_x = broadcast(job.tip_x);
  const __m128 tip = _mm_set1_ps(pr.tip);
  const __m256d path_dx_dy = broadcast(job.path_dx * r.dy), path_dy = broadcast(job.path_dy);
  const __m256d cr = broadcast(t.cutting_radius_sq);
  const float* const row = job.heights + r.row_base;
  for (int32_t b = 0; b < pr.blocks; ++b) {
    const int32_t column = block_column(pr, job.nx, b);
    const int32_t p = column - pr.base;
    const __m128 h = _mm_loadu_ps(row + column);
    const int above = _mm_movemask_ps(_mm_cmpgt_ps(h, tip)) & static_cast<int>((pr.range >> p) & 0xF);
    if (above == 0) continue;
    const __m256d dx = _mm256_sub_pd(tip_x, _mm256_loadu_pd(job.coordinates + column));
    const __m256d sq = block_squares(pr, r, dx, dy_sq, p);
    const int cutting = _mm256_movemask_pd(le4(sq, cr));
    __m128 zf;
    int cut;
    if constexpr (kProfile == kPlainFlat) {
      zf = tip;
      cut = above & cutting;
    } else {
      const __m256d rc_sq = broadcast(t.corner_radius_sq), cz = broadcast(job.corner_z);
      const __m256d ball = _mm256_sub_pd(cz, clamped_sqrt4(_mm256_sub_pd(rc_sq, sq)));
      const __m256d corner = _mm256_blendv_pd(cz, ball, lt4(sq, rc_sq));
      const __m256d z = _mm256_blendv_pd(corner, broadcast(job.tip_z), le4(sq, broadcast(t.bottom_end_radius_sq)));
      zf = _mm256_cvtpd_ps(z);
      cut = _mm_movemask_ps(_mm_cmplt_ps(zf, h)) & above & cutting;
    }
    if (cut == 0) continue;
    int up = 0, down = 0;
    if (pr.classes) block_sides(path_dx_dy, path_dy, dx, up, down);
    lower_plain_lanes(job, r.row_base + column, h, zf, cut, up, down);
    r.cut |= static_cast<uint64_t>(cut) << p;
    r.up |= static_cast<uint64_t>(up) << p;
    r.down |= static_cast<uint64_t>(down) << p;
  }
}

// One row of any other profile: its surfaces first, then, where they start
// at or above the tip (where the walk's running surface starts) and do not
// fall from one point to the next in walk order (right half: rising with
// the column, left half: falling), the running surface at each point lies
// between the tip and its surface, and the walk lowers exactly the points
// of the cutting part whose surface lies below them. 0 when they do not
// (nothing is written then).
inline int cut_general_row(const StampJob& job, const CurrentTool& t, const RootNeeds& needs, const PlainRows& pr,
                           PlainRow& r) {
  const __m256d dy_sq = broadcast(r.dy * r.dy);
  const __m256d tip_x = broadcast(job.tip_x);
  const __m128 tip = _mm_set1_ps(pr.tip);
  const __m256d path_dx_dy = broadcast(job.path_dx * r.dy), path_dy = broadcast(job.path_dy);
  const __m256d be = broadcast(t.bottom_end_radius_sq), fs = broadcast(t.flank_start_radius_sq);
  const __m256d cr = broadcast(t.cutting_radius_sq);
  const __m256d T = broadcast(job.tip_z), cz = broadcast(job.corner_z);
  const float* const row = job.heights + r.row_base;
  alignas(16) float surfaces[72];  // zf of column base + k
  uint64_t cutting = 0, cut = 0, under_tip = 0, up = 0, down = 0;
  for (int32_t b = 0; b < pr.blocks; ++b) {
    const int32_t column = block_column(pr, job.nx, b);
    const int32_t p = column - pr.base;
    const __m256d dx = _mm256_sub_pd(tip_x, _mm256_loadu_pd(job.coordinates + column));
    const __m256d sq = block_squares(pr, r, dx, dy_sq, p);
    const __m256d tip_lanes = le4(sq, be);
    const __m256d inner = _mm256_or_pd(tip_lanes, le4(sq, fs));
    const __m256d cutting_lanes = _mm256_or_pd(inner, le4(sq, cr));
    const int tip_bits = _mm256_movemask_pd(tip_lanes);
    const int inner_bits = _mm256_movemask_pd(inner);
    const int cutting_bits = _mm256_movemask_pd(cutting_lanes);
    const bool root_used = (tip_bits != 0 && needs.tip) || ((inner_bits & ~tip_bits) != 0 && needs.corner) ||
                           ((cutting_bits & ~inner_bits) != 0 && needs.flank);
    const __m256d root = root_used ? clamped_sqrt4(sq) : _mm256_setzero_pd();
    __m256d z = T;
    if (tip_bits != 0) z = _mm256_blendv_pd(z, tip_band_z4(t, T, sq, root), tip_lanes);
    if ((inner_bits & ~tip_bits) != 0)
      z = _mm256_blendv_pd(z, corner_band_z4(t, cz, sq, root), _mm256_andnot_pd(tip_lanes, inner));
    if ((cutting_bits & ~inner_bits) != 0)
      z = _mm256_blendv_pd(z, flank_band_z4(t, job.tip_z, T, root), _mm256_andnot_pd(inner, cutting_lanes));
    const __m128 zf = _mm256_cvtpd_ps(z);
    _mm_storeu_ps(surfaces + p, zf);
    const uint64_t lanes = static_cast<uint64_t>(cutting_bits) << p;
    cutting |= lanes;
    cut |= (static_cast<uint64_t>(_mm_movemask_ps(_mm_cmplt_ps(zf, _mm_loadu_ps(row + column)))) << p) & lanes;
    under_tip |= (static_cast<uint64_t>(_mm_movemask_ps(_mm_cmplt_ps(zf, tip))) << p) & lanes;
    if (pr.classes) {
      int u, d;
      block_sides(path_dx_dy, path_dy, dx, u, d);
      up |= static_cast<uint64_t>(u) << p;
      down |= static_cast<uint64_t>(d) << p;
    }
  }
  cutting &= pr.range;
  cut &= pr.range;
  // The walk lowers no point this does not find.
  if (cut == 0) return 1;
  if ((under_tip & pr.range) != 0) return 0;
  // Defined values past the last block for the pairs' reads.
  const int32_t end = block_column(pr, job.nx, pr.blocks - 1) - pr.base + 4;
  _mm_storeu_ps(surfaces + end, _mm_setzero_ps());
  _mm_storeu_ps(surfaces + end + 4, _mm_setzero_ps());
  uint64_t rise = 0, fall = 0;
  for (int32_t k = 0; k < pr.blocks * 4; k += 4) {
    const __m128 a = _mm_load_ps(surfaces + k), next = _mm_loadu_ps(surfaces + k + 1);
    rise |= static_cast<uint64_t>(_mm_movemask_ps(_mm_cmple_ps(a, next))) << k;
    fall |= static_cast<uint64_t>(_mm_movemask_ps(_mm_cmpge_ps(a, next))) << k;
  }
  // Pairs (k, k + 1) of the cutting part in one half.
  const uint64_t pairs = cutting & (cutting >> 1);
  if ((pairs & pr.right & (pr.right >> 1) & ~rise) != 0) return 0;
  if ((pairs & pr.left & (pr.left >> 1) & ~fall) != 0) return 0;
  uint64_t left = cut;
  for (int32_t b = 0; b < pr.blocks && left != 0; ++b) {
    const int32_t column = block_column(pr, job.nx, b);
    const int32_t p = column - pr.base;
    const int lanes = static_cast<int>((left >> p) & 0xF);
    if (lanes == 0) continue;
    left &= ~(uint64_t{0xF} << p);
    lower_plain_lanes(job, r.row_base + column, _mm_loadu_ps(row + column), _mm_loadu_ps(surfaces + p), lanes,
                      static_cast<int>((up >> p) & 0xF), static_cast<int>((down >> p) & 0xF));
  }
  r.cut = cut;
  r.up = up;
  r.down = down;
  return 1;
}

// The class rule over a row's cut points in walk order: the left half from
// its centre outward, then the right half.
inline void fold_plain_row_classes(const StampJob& job, const PlainRows& pr, const PlainRow& r, StampSlot& s) {
  if (job.fast_run) return;
  const uint64_t left = r.cut & pr.left, right = r.cut & pr.right;
  if (s.class_first < 0) {
    if (job.vertical_step) {
      s.class_first = kCutVertical;
    } else {
      const int k = left != 0 ? 63 - __builtin_clzll(left) : __builtin_ctzll(right);
      s.class_first = (r.up >> k) & 1 ? kCutUp : (r.down >> k) & 1 ? kCutDown : kCutMixed;
    }
  }
  if (job.vertical_step) return;
  s.ends_up |= static_cast<int32_t>((r.cut & ~r.up) != 0);
  s.ends_down |= static_cast<int32_t>((r.cut & ~r.down) != 0);
}

template <PlainProfile kProfile>
void plain_rows_of_profile(const StampJob& given_job, const PlainRows& given_pr, int32_t first_row, int32_t last_row,
                           RowResults out) {
  StampSlot& s = out.slot;
  // Copies no store into the grid can alias: their fields stay in
  // registers instead of being read again after each block's stores.
  const StampJob job = given_job;
  const PlainRows pr = given_pr;
  const CurrentTool& t = current_tool;
  const KnownTool known{t.cutting_radius_sq, t.corner_radius_sq, t.bottom_end_radius_sq};
  const RootNeeds needs = root_needs(t);
  for (int32_t j = first_row; j <= last_row; ++j) {
    out.volume[j - out.row_offset] = 0;
    out.moment[j - out.row_offset] = 0;
    PlainRow r;
    r.row_base = static_cast<int64_t>(j) * job.nx;
    r.dy = job.tip_y - job.coordinates[j];
    r.swept_y = (job.direction == 2 && r.dy >= 0) || (job.direction == -2 && r.dy <= 0);
    if constexpr (kProfile == kPlainGeneral) {
      if (!cut_general_row(job, t, needs, pr, r)) {
        tight_rows(job, j, j, out);
        continue;
      }
    } else {
      cut_known_row<kProfile>(job, known, pr, r);
    }
    if (r.cut == 0) continue;
    fold_plain_row_classes(job, pr, r, s);
    s.result.cut = 1;
  }
}

}  // namespace

// Flattened: the band functions are inlined into the rows.
[[gnu::flatten]] void plain_rows_avx2(const StampJob& job, int32_t first_row, int32_t last_row, RowResults out) {
  const PlainRows pr = plain_rows_of(job, current_tool);
  if (pr.profile == kPlainFlat) plain_rows_of_profile<kPlainFlat>(job, pr, first_row, last_row, out);
  else if (pr.profile == kPlainBall) plain_rows_of_profile<kPlainBall>(job, pr, first_row, last_row, out);
  else plain_rows_of_profile<kPlainGeneral>(job, pr, first_row, last_row, out);
}

// Flattened, as the scalar walk's stripe is: the tight walk's steps and the
// band are inlined into the walk.
[[gnu::flatten]] void walk_avx2_half_row(const StampJob& job, const CurrentTool& t, StampSlot& s, int32_t j, double dy, double weight,
                        int32_t from, int32_t lo, int32_t hi, int step, bool swept_x, bool swept_y,
                        double& row_volume, double& row_moment) {
  const float* const row = job.heights + static_cast<int64_t>(j) * job.nx;
  const double* const coordinates = job.coordinates;
  const int32_t end = tight_row_end(job, t, from, lo, hi, step, dy, swept_x, swept_y);
  TightRow w = begin_tight_row(job, t, s, j, dy, weight, swept_x, swept_y, row_volume, row_moment);
  const RootNeeds needs = root_needs(t);
  // OUTPUT raises the required lengths at every shank point the walk
  // reaches, not only where it cuts: that depends on the exact r.
  const int vector_bands_shank = job.arbor_check != 1;
  // ARBOR CHECK OFF (0): a shank surface never lowers material.
  const int shank_lowers = job.arbor_check >= 2;
  const double tip_x = job.tip_x;
  const double tip_z = job.tip_z;
  const double corner_z = job.corner_z;
  const __m256d dy_sq = broadcast(dy * dy);
  float low = static_cast<float>(tip_z);
  float high = low;
  int32_t checkpoint = from;
  float checkpoint_running = low;
  int32_t i = from;
  while (i != end) {
    const int32_t left = step > 0 ? end - i : i - end;
    const int lanes = left < 4 ? left : 4;
    __m128 h;
    __m256d c;
    if (lanes == 4) {
      if (step > 0) {
        h = _mm_loadu_ps(row + i);
        c = _mm256_loadu_pd(coordinates + i);
      } else {
        h = reversed(_mm_loadu_ps(row + i - 3));
        c = reversed(_mm256_loadu_pd(coordinates + i - 3));
      }
    } else {
      // The last lanes repeat the last point with no height: the same
      // band and surface (so the surfaces still do not fall), never cut.
      // Put together in registers: a vector load of scalar stores would
      // wait for them.
      const int32_t c1 = i + (lanes > 1 ? 1 : 0) * step;
      const int32_t c2 = i + (lanes > 2 ? 2 : lanes - 1) * step;
      const int32_t c3 = i + (lanes - 1) * step;
      const float none = -__builtin_inff();
      h = _mm_setr_ps(row[i], lanes > 1 ? row[c1] : none, lanes > 2 ? row[c2] : none, none);
      c = _mm256_setr_pd(coordinates[i], coordinates[c1], coordinates[c2], coordinates[c3]);
    }
    // At or below low, hence below r: the tight walk passes over them.
    if (_mm_movemask_ps(_mm_cmple_ps(h, _mm_set1_ps(low))) == 0xF) {
      i += lanes * step;
      // Long runs of them under a flat tip: eight at a time.
      const __m256 limit = _mm256_set1_ps(low);
      if (step > 0) {
        while (end - i >= 8 && _mm256_movemask_ps(_mm256_cmp_ps(_mm256_loadu_ps(row + i), limit, _CMP_LE_OQ)) == 0xFF)
          i += 8;
      } else {
        while (i - end >= 8 &&
               _mm256_movemask_ps(_mm256_cmp_ps(_mm256_loadu_ps(row + i - 7), limit, _CMP_LE_OQ)) == 0xFF)
          i -= 8;
      }
      continue;
    }
    const __m256d dx = _mm256_sub_pd(broadcast(tip_x), c);
    const __m256d sq = swept_x ? dy_sq : swept_y ? _mm256_mul_pd(dx, dx) : _mm256_add_pd(_mm256_mul_pd(dx, dx), dy_sq);
    BlockBands b;
    block_surfaces(t, needs, tip_z, corner_z, sq, b);
    const __m128 zf = _mm256_cvtpd_ps(b.z);
    // Each lane's predecessor: high, then the lanes before it.
    const __m128 before =
        _mm_castsi128_ps(_mm_alignr_epi8(_mm_castps_si128(zf), _mm_castps_si128(_mm_set1_ps(high)), 12));
    const int covered = b.tip | b.corner | b.flank | (vector_bands_shank ? b.shank : 0);
    const int rising = _mm_movemask_ps(_mm_cmpge_ps(zf, before));
    if (covered != 0xF || rising != 0xF) {
      float running = low == high ? low : replay_running(w, row, checkpoint, i, step, checkpoint_running);
      for (int k = 0; k < lanes; ++k, i += step)
        if (!(row[i] <= running)) running = step_tight_point(w, i, row[i], running);
      checkpoint = i;
      checkpoint_running = running;
      low = high = running;
      continue;
    }
    alignas(16) float zfs[4];
    _mm_store_ps(zfs, zf);
    // A lane above its predecessor's surface lies above r: the tight walk
    // takes its surface, so r is at least that from here on.
    const int certain = _mm_movemask_ps(_mm_cmpgt_ps(h, before));
    if (certain != 0) low = zfs[31 - __builtin_clz(static_cast<unsigned>(certain))];
    high = zfs[3];
    const __m128 below = _mm_cmplt_ps(zf, h);
    int cut = _mm_movemask_ps(below);
    if (!shank_lowers) cut &= ~b.shank;
    if (cut != 0 && lanes == 4 && w.plain_lowering && (cut & b.shank) == 0) {
      lower_plain_block(w, i, step, h, zf, below, dx, cut);
    } else if (cut != 0) {
      alignas(16) float hs[4];
      alignas(32) double zs[4], sqs[4], dxs[4];
      _mm_store_ps(hs, h);
      _mm256_store_pd(zs, b.z);
      _mm256_store_pd(sqs, sq);
      _mm256_store_pd(dxs, dx);
      while (cut != 0) {
        const int k = __builtin_ctz(static_cast<unsigned>(cut));
        cut &= cut - 1;
        lower_tight_point(w, i + k * step, hs[k], zfs[k], zs[k], sqs[k], dxs[k], lane_band(b, k));
      }
    }
    i += lanes * step;
  }
  end_tight_row(w);
}

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif
#endif
