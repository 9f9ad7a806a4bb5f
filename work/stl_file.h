// STL meshes as works: the kind detection, the facet reader of text,
// binary little- and big-endian and DME files, the first pass that sizes
// the grid, the rasteriser that keeps the highest surface over every grid
// point, the loads into the work and into a reference model's buffer, and
// the single-point gap filter.
//
// Invariants:
//  - A binary file is never read past its end: the facets read are the
//    header count or the whole records present, whichever is fewer, and a
//    record cut short ends the reading.
//  - A facet with a number that is not finite, or a text loop with fewer
//    than three vertices, is no facet: both passes skip it.
//  - Grid counts and index ranges are computed and checked in double before
//    they become integers; a facet outside the grid touches nothing.
//  - A load that fails leaves the work, work_definition and the pitches as
//    they were; the work changes only once the new grid exists.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <span>
#include <string>

#include "core/geometry_types.h"

// Kinds of model file (of a load and of a save).
enum ModelFileKind : int32_t {
  kModelNotStl = 0,
  kModelDmf = 1,
  kModelStlText = 2,
  kModelStlBinary = 3,      // little-endian
  kModelStlBinaryBig = 4,   // every 4-byte word byte-reversed
  kModelVrmlFaces = 5,      // VRML 2.0 IndexedFaceSet (save)
  kModelVrmlGrid = 6,       // VRML 2.0 ElevationGrid (save)
  kModelDme = 101,          // read as binary little-endian
};

// Results of the STL loads.
enum StlLoadResult : int {
  kStlLoadOk = 1,
  kStlDataDestroyed = -1,   // not an STL, no usable facet, a DME short of its count
  kStlCannotOpen = -2,      // the file cannot be opened
  kStlBadPitch = -3,        // the chosen pitch is not finite or not above 0
  kStlNoMemory = -4,        // counts beyond the grid limit, or the grid cannot be allocated
};

// One facet as read: the stored normal and three vertices (x, y, z), mm.
struct StlFacet {
  std::array<double, 3> normal{};
  std::array<std::array<double, 3>, 3> vertex{};
};

// A file open for reading facets. kind is the ModelFileKind it is read as.
struct StlFacetReader {
  std::FILE* file = nullptr;
  int32_t kind = kModelNotStl;
  uint64_t facets_left = 0;   // binary: records still to read
  uint64_t header_count = 0;  // binary: the count at byte 80
  uint64_t records = 0;       // binary: whole records in the file
  int32_t ended = 0;          // text: "endsolid" met, or the end of the file
  int64_t consumed = 0;       // bytes read so far (the progress)
  int64_t size = 0;           // bytes of the file when opened
  // Text: the facet being assembled.
  StlFacet pending;
  int32_t vertices = 0;
  int32_t skipped = 0;        // facets skipped as not finite or short
  StlFacetReader() = default;
  StlFacetReader(const StlFacetReader&) = delete;
  StlFacetReader& operator=(const StlFacetReader&) = delete;
  ~StlFacetReader();
};

// What the first pass found: the box of the (swung) vertices, the pitch
// chosen for it and the grid it needs. Nothing of the work changes.
struct StlScan {
  Vec3 min{9999999.0, 9999999.0, 9999999.0};
  Vec3 max{-9999999.0, -9999999.0, -9999999.0};
  int64_t facets = 0;    // usable facets read
  double pitch = 0;      // mm
  int32_t nx = 0, ny = 0;
  double max_x = 0, max_y = 0;  // origin + (n - 1) x pitch
};

// The grid a rasterisation writes into.
struct StlRasterGrid {
  int32_t nx = 0, ny = 0;
  double origin_x = 0, origin_y = 0, origin_z = 0, pitch = 0;
  std::span<float> heights;  // at least nx x ny
};

// Kind by content: 3 when the whole records equal the count at byte 80, 4
// when they equal it byte-reversed, 2 when "facet" (any case) starts in the
// first 256 bytes, 3 when a count not above the records is there (trailing
// bytes), else 0 (also for a file that cannot be opened or is empty).
int32_t detect_stl_kind(const std::string& path);
// The same on the first bytes of a file and its size.
int32_t detect_stl_kind_of(std::string_view head, uint64_t size);

// Reverses the byte order of each of `count` 4-byte words in place.
void swap_bytes32(void* words, std::size_t count);

// 1 when two of the three vertices are equal in all three coordinates.
int has_repeated_vertex_float(const float* v1, const float* v2, const float* v3);
int has_repeated_vertex_double(const double* v1, const double* v2, const double* v3);

// In XY: 0 outside, 1 within 0.01 mm of a vertex, 2 on an edge, 3 inside.
int classify_point_in_triangle(const std::array<std::array<double, 3>, 3>& triangle, double px, double py);

// Opens `path` for facets as `kind` (2, 3, 4 or 101). 1, or 0 when it
// cannot be opened (or kind is no STL kind).
int open_stl_facets(const std::string& path, int32_t kind, StlFacetReader& reader);
// The next usable facet: 1 with `facet` filled, 0 at the end.
int read_stl_facet(StlFacetReader& reader, StlFacet& facet);

// Calls `each` for every usable facet of `path` read as `kind`; the
// swing is not applied. 1, or 0 when the file cannot be opened.
int visit_stl_facets(const std::string& path, int32_t kind, const std::function<void(const StlFacet&)>& each);

// Whether the STL CHECK preview follows a load of `path`: STL CHECK on,
// the name ending in ".STL" (any case), no swing and no flip asked.
int stl_check_applies(const std::string& path, int flip_requested);

// The first pass: every usable facet's vertices (swung during a swing
// load) widen the box; the pitch is chosen for it (work_definition's box
// and ini_settings' pitches are set, as choose_auto_pitch does); NX and NY
// by trunc(extent / pitch + 1.001), at least 2. StlLoadResult: no usable
// facet is kStlDataDestroyed, counts beyond the grid limit kStlNoMemory.
int scan_stl_min_max(int32_t kind, const std::string& path, StlScan& scan);

// The second pass into any grid: every value to `fill`, then each facet
// keeps the larger of its plane height and the present value over the
// grid points its XY triangle holds. 1, or 0 when the file cannot be
// opened (the grid is then untouched).
int rasterize_stl_to_grid(int32_t kind, const std::string& path, const StlRasterGrid& grid, float fill);
// The same from a reader already open.
void rasterize_stl_facets(StlFacetReader& reader, const StlRasterGrid& grid, float fill);

// The second pass into the current heights of the work (fill: its origin
// Z) under the progress "Calculating Z-Value"; work state 2, bottom Z =
// origin Z. 1, or 0 when the file cannot be opened.
int load_stl_into_work(int32_t kind, const std::string& path);

// The Merge Model (merge 1: fill the work's origin Z, "Calculating Merge
// Z-Value") or the Basis Model (merge 0: fill -100000, "Calculating Basic
// Z-Value") from an STL on the work's grid as it stands. `buffer` holds at
// least N values. 1, or 0 (no work, a short buffer, a file that cannot be
// opened; the buffer is then untouched).
inline constexpr float kNoModelData = -100000.0f;
int load_stl_into_model_buffer(std::span<float> buffer, int32_t kind, const std::string& path, int merge);

// STL FILTER: a point at the bottom (within 0.0001 of the origin Z B)
// between two points above B + 0.1 becomes their mean, along the rows left
// to right in place, then along the columns.
void fill_single_point_gaps();

// The whole load of an STL or DME file as the work: kind 0 refused, the
// first pass, the grid allocated beside the current work, the second pass,
// work state 2, init_fresh_work, line tags and attributes 0, STL FILTER
// when on, save_undo_snapshot. A DME whose count exceeds its records is
// refused. StlLoadResult; on failure nothing of the work changed.
int load_stl_work(const std::string& path, int32_t kind);

// The text and caption of a failed load's message box ("Data Destroyed!" /
// "Data error", "Memory over! Try again!" / "Work Size"); empty for success.
void stl_load_message(int code, std::string& text, std::string& caption);
// The message box of a failed load, top-most, the detail in the program
// log, the view background filled. Nothing for a success.
void report_stl_load_result(int code, const std::string& path);
