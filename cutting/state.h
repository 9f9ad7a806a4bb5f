// The cutting simulation's records: the work grid (the workpiece as a height
// field with one attribute byte per point), the point attribute bits and the
// codes of cut directions and mark states.
//
// Invariants of `work_grid` (checked by check_work_grid):
//  - Grow-only: arrays are released only when the grid grows past them (or
//    a retention flag or the share setting no longer wants them); an equal
//    or smaller grid keeps them, so an array may hold more entries than the
//    current grid uses. Every existing point array holds `point_capacity`
//    entries, at least allocated_nx * allocated_ny.
//  - The current pair is one of the two pairs: either (heights, attributes)
//    or (undo_heights, undo_attributes), never a mix; it is empty only when
//    no arrays exist.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/shm.h"

// A height for a point without data (models may hold it).
inline constexpr float kNoData = -100000.0f;

// ---------------------------------------------------------------------------
// PointAttribute: the byte kept per point.
//   bit 0    mark: alarm mark of the cutting checks, hand-tool paint and
//            difference paint (pen 8)
//   bits 1-3 pen number 0 to 7 (the byte holds pen * 2)
//   bits 4-5 cut direction of the last cut
//   bit 6    reserved; cleared by every cut
//   bit 7    reserved; kept by every cut
inline constexpr uint8_t kPointMark = 0x01;
inline constexpr uint8_t kPointPenMask = 0x0E;
inline constexpr int kPointPenShift = 1;
inline constexpr uint8_t kPointCutMask = 0x30;
inline constexpr uint8_t kPointCutUp = 0x10;
inline constexpr uint8_t kPointCutDown = 0x20;
inline constexpr uint8_t kPointCutVertical = 0x30;
inline constexpr uint8_t kPointClearedByCut = 0x40;
inline constexpr uint8_t kPointKeptByCut = 0x80;

// Pen codes: pens 0..7 are pen * 2 in bits 1-3; pen 8 is the mark bit alone.
inline constexpr int kPenCount = 9;
inline constexpr std::array<uint8_t, kPenCount> kPenCodes = {0, 2, 4, 6, 8, 10, 12, 14, 1};
// The code of `pen`, or -1 when it is not 0..8.
inline int pen_code(int pen) { return pen >= 0 && pen < kPenCount ? kPenCodes[pen] : -1; }

// Direction of a cut, per point while cutting and per stamp.
enum CutDirection : int32_t {
  kCutMixed = 0,     // mixed or none, letter "A"
  kCutVertical = 1,  // letter "V"
  kCutUp = 2,        // up-cut, letter "U"
  kCutDown = 3,      // down-cut, letter "D"
};
// "A", "V", "U", "D"; '?' for another code.
char cut_direction_letter(int direction);
// The attribute bits 4-5 that record `direction` (0 for mixed or unknown).
uint8_t cut_direction_bits(int direction);

// What the mark bits of the surface hold.
enum MarkState : int32_t {
  kMarkNone = 0,          // no mark bit set
  kMarkWholeSurface = 1,  // the whole surface painted
  kMarkSome = 2,          // some points marked (every marking check sets this)
};

enum WorkState : int32_t {
  kWorkNone = 0,     // no work
  kWorkDefined = 1,  // defined or loaded, untouched
  kWorkCut = 2,      // a stamp removed material
};

// Why the last alloc_work_grid failed.
enum WorkAllocFailure : int32_t {
  kWorkAllocOk = 0,
  kWorkAllocBadSize = 1,       // nx or ny below 2
  kWorkAllocTooManyPoints = 2, // nx * ny above kMaxWorkPoints
  kWorkAllocTooLarge = 3,      // the estimate exceeds the memory limit
  kWorkAllocOutOfMemory = 4,   // an allocation failed
  kWorkAllocShareFailed = 5,   // a shared mapping could not be made or joined
};
const char* work_alloc_failure_name(int code);

// The largest grid accepted: 2^31 points, so that a point index still fits
// the int32 line and column arithmetic of the model files and plug-ins, and
// a grid of that size (about 38 GB at full retention) is already beyond a
// workstation.
inline constexpr uint64_t kMaxWorkPoints = uint64_t{1} << 31;

inline constexpr const char* kDefaultShareName = "KORVANDMF";
inline constexpr std::size_t kMaxShareNameLength = 35;
// Suffixes of the three shared mappings.
inline constexpr const char* kShareHeightsSuffix = "_TOP";
inline constexpr const char* kShareAttributesSuffix = "_TOPC";
inline constexpr const char* kShareLineTagsSuffix = "_TOPN";

// The owners of the point arrays. A shareable array lives either in its
// vector (private work) or in its mapping (shared work), never both; the
// views of WorkGrid point into whichever holds it.
struct WorkGridStorage {
  std::vector<float> heights;
  std::vector<uint8_t> attributes;
  std::vector<int32_t> line_tags;
  SharedMemory heights_share;     // share name + "_TOP"
  SharedMemory attributes_share;  // share name + "_TOPC"
  SharedMemory line_tags_share;   // share name + "_TOPN"
  std::string share_name;         // the name the mappings were made with
  std::vector<float> undo_heights;
  std::vector<uint8_t> undo_attributes;
  std::vector<int16_t> screen_points;  // x plane, then y plane
};

struct WorkGrid {
  // Shape. nx, ny: grid points along X and Y, at least 2 once a work exists;
  // point (i, j) has index j * nx + i (64-bit arithmetic).
  int32_t nx = 0;
  int32_t ny = 0;
  int32_t last_column = 0;  // nx - 1
  int32_t last_row = 0;     // ny - 1
  int64_t point_count = 0;  // nx * ny
  double pitch = 0.0;       // mm between neighbouring points
  double pitch_sq = 0.0;    // mm2, pitch * pitch: the area of an interior point
  double origin_x = 0.0;    // mm, absolute X of point (0, 0)
  double origin_y = 0.0;    // mm, absolute Y of point (0, 0)
  double top_z = 0.0;       // mm, work top
  double bottom_z = 0.0;    // mm, work bottom
  int32_t work_state = kWorkNone;  // WorkState
  int32_t mark_state = kMarkNone;  // MarkState

  // Point arrays, each `point_capacity` entries, row-major with stride nx.
  // Empty when absent. Heights are absolute Z in mm (kNoData: no data).
  std::span<float> heights;
  std::span<uint8_t> attributes;       // PointAttribute bytes
  std::span<int32_t> line_tags;        // NC line that last cut the point; only with keep_line_tags
  std::span<float> undo_heights;       // second pair, only with keep_undo
  std::span<uint8_t> undo_attributes;
  // The pair in use: every reader and writer of the surface goes through
  // it. Allocation makes it the first pair; undo moves it to the other pair
  // and back (the arrays themselves never change places).
  std::span<float> current_heights;
  std::span<uint8_t> current_attributes;
  // Screen positions of the points, owned by the view; sized here because
  // they follow the grid.
  std::span<int16_t> screen_x;
  std::span<int16_t> screen_y;
  int64_t point_capacity = 0;  // entries of every existing point array

  // Tables sized with the grid (at least the sizes given; grow-only too).
  std::vector<double> coordinate_table;  // mm, entry k = k * pitch, max(nx, ny) entries
  std::vector<int32_t> column_buffer;    // nx entries, for the model files
  std::vector<double> column_table;      // nx + 2 entries, for the view
  std::vector<double> row_table;         // ny + 2 entries, for the view
  std::vector<double> draw_scratch;      // max(nx, ny, 300) doubles + 24 bytes, for the view

  // Changed by every alloc_work_grid, free_work_grid and exchange of the
  // pairs, never back to an earlier value (reset_work_grid keeps counting):
  // whoever holds pointers into the arrays or the counts (the stamp's grid
  // context) compares it with the value it took them at.
  uint64_t generation = 0;

  int32_t allocated_nx = 0;  // counts the arrays were last allocated for (0: none)
  int32_t allocated_ny = 0;
  bool allocated = false;    // set by the caller after a successful allocation

  // Retention ([DMFdata] DATA_LEVEL); a change takes effect at the next
  // allocation, so users test the arrays (`!undo_heights.empty()`), not the
  // flags.
  bool keep_line_tags = true;
  bool keep_undo = true;
  // Shared work ([DMFdata] SHARE MODE, SHARE NAME): heights, attributes and
  // line tags in named shared memory seen by every instance with that name.
  bool share_mode = false;
  std::string share_name = kDefaultShareName;  // at most 35 characters

  // Set by the owner of the Basis Model buffer while that buffer exists; the
  // memory estimate counts 4 bytes per point for it.
  bool basis_model_present = false;

  // Largest footprint alloc_work_grid accepts, in bytes; 0: the machine's
  // physical memory plus swap.
  uint64_t memory_limit_bytes = 0;
  // Testing: make the n-th array allocation of the next alloc_work_grid
  // calls fail (1 = the scratch area, in allocation order); 0 = never.
  int32_t fail_allocation_at = 0;

  // Why the last allocation failed, and the detail for the log.
  int32_t alloc_failure = kWorkAllocOk;
  std::string alloc_failure_detail;

  WorkGridStorage storage;
};
extern WorkGrid work_grid;

// Frees every array and returns the record to the program-start state:
// no work, both retention flags on, no share, the default share name; the
// generation goes on from where it was.
void reset_work_grid();

// Index of point (i, j): j * nx + i in 64 bits (32 bits overflow beyond
// 46340 x 46340 points).
inline int64_t point_index(const WorkGrid& g, int32_t i, int32_t j) {
  return static_cast<int64_t>(j) * g.nx + i;
}

// ---------------------------------------------------------------------------
// Screen pixels that must be redrawn after grid points moved: the stamp's
// own box, each stripe's, and the view's dirty rectangle are this record.
// An empty rectangle has min above max; the reset values keep it empty under
// any number of unions with other empty rectangles.
struct DirtyRectangle {
  int32_t min_x = 999999;
  int32_t max_x = -999999;
  int32_t min_y = 999999;
  int32_t max_y = -999999;
  friend bool operator==(const DirtyRectangle&, const DirtyRectangle&) = default;
};

// The extents a reset gives: the stamp and the sweep use 999999, the
// hand-tool strokes 9999 (min = extent, max = -extent).
inline constexpr int32_t kDirtyResetStamp = 999999;
inline constexpr int32_t kDirtyResetStroke = 9999;

// Empties `rect`: min = extent, max = -extent in both axes.
inline void reset_dirty_rectangle(DirtyRectangle& rect, int32_t extent = kDirtyResetStamp) {
  rect.min_x = extent;
  rect.max_x = -extent;
  rect.min_y = extent;
  rect.max_y = -extent;
}

inline void grow_dirty_rectangle(DirtyRectangle& rect, int32_t x, int32_t y) {
  if (x < rect.min_x) rect.min_x = x;
  if (x > rect.max_x) rect.max_x = x;
  if (y < rect.min_y) rect.min_y = y;
  if (y > rect.max_y) rect.max_y = y;
}

// `into` becomes the union of both (min of mins, max of maxes); a reset
// rectangle leaves the other unchanged.
inline void merge_dirty_rectangle(DirtyRectangle& into, const DirtyRectangle& from) {
  if (from.min_x < into.min_x) into.min_x = from.min_x;
  if (from.max_x > into.max_x) into.max_x = from.max_x;
  if (from.min_y < into.min_y) into.min_y = from.min_y;
  if (from.max_y > into.max_y) into.max_y = from.max_y;
}

// 1 when nothing was added since the last reset.
inline int dirty_rectangle_empty(const DirtyRectangle& rect) {
  return rect.min_x > rect.max_x || rect.min_y > rect.max_y ? 1 : 0;
}

// 1 when grid point (ix, iy) is a displayed point (a cell corner) of a grid
// of nx by ny points drawn with display step `step`: its row is 0, ny - 1 or
// a multiple of the step and its column a multiple of the step or nx - 1.
inline int is_displayed_point(int32_t step, int32_t ix, int32_t iy, int32_t nx, int32_t ny) {
  const bool row = iy == 0 || iy == ny - 1 || iy % step == 0;
  const bool column = ix % step == 0 || ix == nx - 1;
  return row && column ? 1 : 0;
}

// The view's projection of a model point (x, y mm from grid point (0, 0), z
// absolute) into int16 screen positions; it reads the view state only.
using ProjectPointFunction = void (*)(double x, double y, double z, int16_t* sx, int16_t* sy);

// The one re-projection of a grid point that moved to height z: a
// displayed point (a cell corner, drawn at its former place) grows `rect`
// by its former position first; then the point is projected at (x, y, z)
// into screen_x[index], screen_y[index] and `rect` grows by the new
// position. Writes only those two entries and `rect`, so stamp workers
// call it on their own rows and rectangles.
inline void reproject_grid_point_by(ProjectPointFunction project, int16_t* screen_x, int16_t* screen_y,
                                    int64_t index, double x, double y, float z, bool displayed,
                                    DirtyRectangle& rect) {
  int16_t& sx = screen_x[index];
  int16_t& sy = screen_y[index];
  if (displayed) grow_dirty_rectangle(rect, sx, sy);
  project(x, y, z, &sx, &sy);
  grow_dirty_rectangle(rect, sx, sy);
}

// The pair that is not current (empty when there are no undo arrays).
inline std::span<float> other_heights(const WorkGrid& g) {
  return g.current_heights.data() == g.heights.data() ? g.undo_heights : g.heights;
}
inline std::span<uint8_t> other_attributes(const WorkGrid& g) {
  return g.current_attributes.data() == g.attributes.data() ? g.undo_attributes : g.attributes;
}
