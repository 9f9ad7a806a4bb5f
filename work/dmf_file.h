// DMF model files: the byte image of the work grid (header, heights,
// optional attribute bytes and line tags, trailer with the bottom height),
// its writer, its readers and the bottom filter; and DMFZ, the same image
// inside the compression container.
//
// File layout, little-endian, no padding (N = NX x NY):
//   0   16 bytes magic "KORVAN" and ten blanks (written, never checked)
//   16  12 float64 placement m0 .. m11 (identity form: m0..m8 the identity,
//       origin (m9, m10, m11); otherwise the origin is (m3, m7, m11))
//   112 int32 NX, int32 NY, int32 2 (ignored)
//   124 float64 pitch (ignored copy), float64 pitch (the one read)
//   140 float64 scale: 0 float32 heights, else int32 heights x scale
//   148 int32 level code 0, 1 or 5 (extra bytes per point), int32 uniform flag
//   156 point data: uniform 1 point, else N heights, then N attribute
//       bytes (level > 0), then N int32 line tags (level 5)
//   end int32 0, int32 1, bottom Z (int32 scaled or float32)
//
// Invariants:
//  - Readers trust nothing: read_dmf_header accepts a file only when every
//    header value is one the format allows, the length is exactly what the
//    header implies and every height is finite; after that the body readers
//    cannot fail, so a work is never left half-read.
//  - Saves go through a temporary beside the target, every write and the
//    close checked, then a rename: a failed save leaves the old file.
//  - A failed load or allocation leaves the current work as it was.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>

#include "core/geometry_types.h"
#include "work/state.h"

inline constexpr std::size_t kDmfHeaderBytes = 156;
inline constexpr std::size_t kDmfTrailerBytes = 12;
inline constexpr int32_t kDmfLevelHeights = 0;
inline constexpr int32_t kDmfLevelAttributes = 1;
inline constexpr int32_t kDmfLevelLineTags = 5;

// Results of write_dmf_file and save_dmf_work.
enum DmfWriteResult : int {
  kDmfWriteOk = 1,
  kDmfWriteFailed = 0,         // cannot create, a write or the close failed, no work
  kDmfWriteNoResources = -9,   // a bulk write failed for want of memory (ENOMEM, ENOBUFS)
  kDmfWriteNoCompression = -99,  // a DMFZ save without a compression facility
};

// Results of the readers and of load_dmf_work.
enum DmfReadResult : int {
  kDmfReadOk = 1,
  kDmfReadCannotOpen = -1,      // the file cannot be opened or read
  kDmfReadNotOpen = -2,         // no stream open, or its header not read
  kDmfReadShort = -3,           // shorter than header and trailer
  kDmfReadBadCounts = -4,       // NX or NY below 2, or NX x NY above the grid limit
  kDmfReadBadPitch = -5,        // not within the pitches a work may have (kMinWorkPitch..kMaxWorkPitch)
  kDmfReadBadScale = -6,        // negative, not finite, or 0 once narrowed to float32
  kDmfReadBadLevel = -7,        // a level code other than 0, 1, 5
  kDmfReadBadUniform = -8,      // a uniform flag other than 0 and 1
  kDmfReadBadLength = -9,       // the length is not what the header implies
  kDmfReadBadValue = -10,       // an origin, height or bottom that is not finite
  kDmfReadTooLarge = -11,       // more than memory can hold
  kDmfReadNotCompressed = -12,  // a ".DMFZ" name without a compressed file
  kDmfReadBrokenCompressed = -13,  // the compressed container is broken
  kDmfReadNoCompression = -14,  // a compressed file and no compression facility
  kDmfReadNoMemory = -15,       // the grid cannot be allocated for the file
  kDmfReadCountsDiffer = -16,   // read_dmf_heights asked for other counts than the file's
};
const char* dmf_result_name(int code);

// Writes the current work as a DMF file at `path` (replacing it only when
// every byte is written). Heights as int32 with [DMFdata] VALUE TYPE INT
// (scaled by dmf_writer.scale), else float32; the level by SAVE_LEVEL and
// whether the work keeps line tags; the uniform flag 2 - work state.
// DmfWriteResult: kDmfWriteOk, kDmfWriteNoResources, kDmfWriteFailed
// (also for no work); dmf_stream.error says why.
int write_dmf_file(const std::string& path);
// The same image into memory (`image` replaced); the same results.
int write_dmf_image(std::string& image);
// Bytes of a DMF file of these counts, level code and uniform flag; 0 when
// they overflow 64 bits.
uint64_t dmf_file_bytes(int64_t nx, int64_t ny, int32_t level, int32_t uniform);

// Writes `count` items robustly: all at once, then in chunks of what the
// first write managed (or 100 items, 400 bytes when it managed none); a
// write that writes nothing fails. 1 when every item is written, else 0.
// The 4-byte variant writes int32 or float32 items.
int write_int32_array_retrying(const void* items, std::size_t count, std::FILE* stream);
int write_byte_array_retrying(const uint8_t* items, std::size_t count, std::FILE* stream);

// Opens `path` as the shared model-file stream: reads the whole file into
// dmf_stream (decompressing it when it is compressed) and returns the
// stream, or nullptr with dmf_stream.error set. Closes what was open first.
DmfStream* open_dmf_for_read(const std::string& path);
// The same with the file's bytes given (a decompressed DMFZ, a test).
DmfStream* open_dmf_image_for_read(std::string bytes, const std::string& name);

// Reads and checks the header of the open stream (and the length and the
// values of the body it implies): origin X, Y, Z by the placement rule, NX
// and NY. kDmfReadOk, or a DmfReadResult with dmf_stream.error; nothing of
// the work changes.
int read_dmf_header(Vec3& origin, int32_t& nx, int32_t& ny);

// Reads the body of the open stream, whose header read_dmf_header accepted,
// into work_grid, which the caller has allocated for the header's NX and
// NY: makes the first pair current, sets the pitch (coordinate table,
// pitch squared, the current tool reselected), heights, attributes, line
// tags (when kept), the work state (2 - uniform flag, 2 with SHARE MODE),
// top and bottom Z, origin Z, work_extent and work_definition's box.
// kDmfReadOk; kDmfReadNotOpen when no accepted header precedes it, or the
// grid is not sized for it.
int read_dmf_body_into_work();

// The heights alone of the open stream (header accepted) into `heights`
// (at least nx x ny entries; a uniform file fills them all), the pitch
// through `pitch`. kDmfReadOk; kDmfReadCountsDiffer when nx, ny are not the
// header's or `heights` is too small; kDmfReadNotOpen.
int read_dmf_heights(int32_t nx, int32_t ny, double& pitch, std::span<float> heights);

// Of the open stream whose header read_dmf_header accepted (the swung
// load reads it in two passes): the stored height of point k in the file's
// order (a uniform file's one height is point 0; 0 for any other index),
// the trailer's bottom height and the origin by the placement rule.
float dmf_point_height(int64_t k);
float dmf_bottom_height();
Vec3 dmf_placement_origin();

// Closes the shared stream (its bytes freed; the placement block stays).
void close_dmf_file();

// Compares the header of `path` with the current grid: 1 cannot open (or
// not a DMF file that the readers accept); 2 origin X or Y differs by more
// than 0.001 mm; 3 NX or NY differ; 4 the pitch is not exactly the work's;
// 0 the same grid.
int check_dmf_matches_work(const std::string& path);

// 1 when a compression facility (LZMS) is usable, else 0; found once.
int check_compression_api();
// 1 when the file's first byte is 0x0A (a compressed model), else 0 (also
// for a file that cannot be opened or holds fewer than 8 bytes).
int is_compressed_model_file(const std::string& path);
// Whole-file compression and decompression, in memory, the destination
// replaced atomically. -1 no compression facility; -2 the source cannot be
// read whole, is broken, or the destination cannot be written; 1 success.
int compress_model_file(const std::string& source, const std::string& destination);
int decompress_model_file(const std::string& source, const std::string& destination);

// Raises every current height below the work's origin Z to the origin Z.
void apply_bottom_filter();

// The whole load of a ".DMF" or ".DMFZ" file into the work: the file read
// and checked, a compressed one decompressed in memory, the grid allocated
// beside the current work and taken only when that succeeds, the body read,
// the bottom filter (BOTTOM FILTER ON or YES), init_fresh_work and
// save_undo_snapshot. The user pitch is left alone; the work pitch (and an
// automatic move pitch) follow the file. kDmfReadOk or a DmfReadResult;
// on failure the work, work_definition and the pitches are as they were.
int load_dmf_work(const std::string& path);

// The save of the current work by name: a ".DMFZ" name (any case) is
// compressed in memory and written atomically, anything else is a plain
// DMF. DmfWriteResult; kDmfWriteFailed also when compression fails;
// kDmfWriteNoCompression for a DMFZ without a compression facility.
int save_dmf_work(const std::string& path);

// The message boxes of a failed load or save ("Broken Data?" / "Warning",
// "Memory over! Try again!" / "Work Size", "Write Error" / "Disk Over?" ...),
// top-most; the detail goes to the program log. A failed load also fills
// the view background. Nothing is shown for a success.
void report_dmf_load_result(int code);
void report_dmf_save_result(int code);
// The text and caption of those boxes; both empty for a success.
void dmf_load_message(int code, std::string& text, std::string& caption);
void dmf_save_message(int code, std::string& text, std::string& caption);
