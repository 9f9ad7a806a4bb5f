// The DMF image: its writer (streamed through the row buffer of the grid
// into a checked replacement file or into memory), the header check that
// every reader passes first, the body and heights readers, the header
// comparison and the bottom filter.
//
// The reader holds the whole file in dmf_stream.bytes; read_dmf_header
// proves every later read in bounds (the exact length) and every height
// finite, so the body readers have no failure path of their own.
#include "work/dmf_file.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>

#include "core/ini_settings.h"
#include "core/state.h"
#include "cutting/current_tool.h"
#include "cutting/state.h"
#include "platform/compress.h"
#include "platform/files.h"
#include "platform/system.h"
#include "platform/text.h"

// Headers, trailers and bulk arrays go between memory and the image with memcpy or fwrite and no
// byte swapping, so a big-endian build has to fail here, not write files whose numbers other
// machines read reversed.
static_assert(std::endian::native == std::endian::little, "the DMF image is copied as little-endian memory");

namespace {

// All 16 bytes are filled, spaces included, and there is no terminating zero, so the array must be
// copied by its size and not treated as a C string.
constexpr char kDmfMagic[16] = {'K', 'O', 'R', 'V', 'A', 'N', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
constexpr std::size_t kOffsetPlacement = 16;
// Three 4-byte integers start here: nx at 112, ny at 116 and a constant 2 at 120, which
// check_header does not load.
constexpr std::size_t kOffsetCounts = 112;
// The pitch is written twice, at 124 and 132 (112 + 3 * 4 = 124, plus 8 = 132). The reader takes
// the second copy.
constexpr std::size_t kOffsetPitch = 132;
constexpr std::size_t kOffsetScale = 140;
constexpr std::size_t kOffsetLevel = 148;
// The last header field: 152 + 4 = 156 bytes of header. With the 12-byte trailer that gives the
// 168 named in the short-file message.
constexpr std::size_t kOffsetUniform = 152;
// Chunk sizes of a retried write whose first attempt wrote nothing.
constexpr std::size_t kRetryItems4 = 100;
// Used for one-byte items, so a retry chunk is 400 bytes for attributes, as it is for 100
// four-byte items.
constexpr std::size_t kRetryItems1 = 400;

// Copies instead of casting the pointer because fields are not aligned to their size: the doubles
// at 132 and 140 are not on multiples of 8. It checks no bounds, so a caller must already know
// that the bytes exist.
template <typename T>
T load(const std::string& bytes, std::size_t at) {
  T v;
  std::memcpy(&v, bytes.data() + at, sizeof v);
  return v;
}

// The width written is that of T, so callers spell out append<int32_t> or append<double> wherever
// the argument could deduce to another type and shift every later field.
template <typename T>
void append(std::string& out, T v) {
  char raw[sizeof v];
  std::memcpy(raw, &v, sizeof v);
  out.append(raw, sizeof v);
}

// The largest image a reader takes: the largest grid's, and no more than
// the set limit or physical memory and swap.
uint64_t largest_dmf_image() {
  // Only the product of the counts matters to the size, so a 1 by kMaxWorkPoints grid stands for
  // the largest one. The tag level is the widest, at 9 bytes a point.
  const uint64_t largest = dmf_file_bytes(1, static_cast<int64_t>(kMaxWorkPoints), kDmfLevelLineTags, 0);
  const uint64_t set = dmf_reader_limits.max_image_bytes;
  // A set limit takes the place of the memory check but can only lower the bound. Zero means that
  // no limit is set.
  if (set != 0) return set < largest ? set : largest;
  MemoryStatusBytes m;
  const uint64_t memory = read_memory_status(m) ? m.total_physical + m.total_swap : 0;
  // When the memory status cannot be read, memory is 0 and the bound falls back to the largest
  // grid.
  return memory != 0 && memory < largest ? memory : largest;
}

// The whole file in one read into a string sized for it; false when it
// cannot be opened or read, or its size changed meanwhile.
bool read_file_bytes(const std::string& path, std::size_t size, std::string& bytes) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  bytes.resize(size);
  const std::size_t got = size > 0 ? std::fread(bytes.data(), 1, size, f) : 0;
  const bool whole = got == size && std::fgetc(f) == EOF && !std::ferror(f);
  std::fclose(f);
  return whole;
}

// Hands the code back so that a check can record its text and leave in one return statement. It
// changes neither the open flag nor open_result.
int read_fail(int code, const std::string& text) {
  dmf_stream.error = text;
  return code;
}

// Round half away from zero of h / scale, saturating at the int32 range.
int32_t scaled_height(float h, float scale) {
  const double v = static_cast<double>(h) / static_cast<double>(scale);
  // With scale 1, 2.5 becomes 3.0 and gives 3, while -2.5 becomes -3.0 and gives -3. Zero takes
  // the minus side, and -0.5 truncates to 0.
  return truncate_to_int(h > 0 ? v + 0.5 : v - 0.5);
}

// The product is formed in double and narrowed once. The integer loop of the body reader and
// stored_height both come through here, so the heights checked as finite are exactly the heights
// loaded.
float unscaled_height(int32_t v, double scale) { return double_to_float(static_cast<double>(v) * scale); }

// One stored height (4 bytes at `at`) as a float: by the file's scale.
float stored_height(const DmfStream& s, std::size_t at) {
  // A scale of 0 marks float heights, any other value int32 multiples of it. s.scale must
  // therefore be set before the first call, which is why check_header stores it before testing the
  // body.
  if (s.scale != 0.0) return unscaled_height(load<int32_t>(s.bytes, at), s.scale);
  return load<float>(s.bytes, at);
}

// Counts the bulk writes for the fault injection of the tests; true when
// this one is to write nothing.
bool injected_write_failure() {
  DmfWriterState& w = dmf_writer;
  ++w.array_writes;
  // Counting starts at 1 because begin_write zeroes the counter for each image and it is raised
  // before the test. A setting of 0 turns the injection off.
  if (w.fail_array_write_at != 0 && w.array_writes == w.fail_array_write_at) {
    // The writer classifies a failed bulk write by errno, so an injected failure has to supply
    // one.
    errno = w.fail_array_write_errno;
    return true;
  }
  return false;
}

// Returns 1 once all items are written, 0 when a retry makes no progress. After a short first
// write it goes on in chunks the size of what got through. With 1000 items and 300 written at
// first, the retries ask for 300, 300 and 100; with none written at first and a fallback of 100,
// they are ten of 100. A count of 0 succeeds at once.
int write_retrying(const void* items, std::size_t count, std::size_t size, std::size_t fallback_chunk,
                   std::FILE* stream) {
  if (injected_write_failure()) return 0;
  const char* p = static_cast<const char*>(items);
  std::size_t done = std::fwrite(p, size, count, stream);
  if (done == count) return 1;
  std::size_t chunk = done > 0 ? done : fallback_chunk;
  while (done < count) {
    const std::size_t ask = count - done > chunk ? chunk : count - done;
    const std::size_t got = std::fwrite(p + done * size, size, ask, stream);
    if (got == 0) return 0;
    // A chunk that was only partly taken lowers the size of the following ones to what the stream
    // accepted, so the chunk size never grows again.
    if (got < ask) chunk = got;
    done += got;
  }
  return 1;
}

// 2 - work state: 1 for a defined, untouched block, 0 for a cut work.
int32_t uniform_flag_to_write(const WorkGrid& g) { return g.work_state == kWorkDefined ? 1 : 0; }

// The level decides which arrays follow the heights. Setting 3 asks for line tags but drops to
// attributes when the work keeps none, so a level above 1 guarantees that line_tags can be read.
// Settings other than 2 and 3 write heights only.
int32_t level_code_to_write(const WorkGrid& g) {
  const int32_t save_level = ini_settings.save_level;
  if (save_level == 2) return kDmfLevelAttributes;
  if (save_level == 3) return g.line_tags.empty() ? kDmfLevelAttributes : kDmfLevelLineTags;
  return kDmfLevelHeights;
}

// Appends the fields in exactly the order of the offsets above; inserting or widening one moves
// all that follow. The matrix is the identity form with the origin in its last three values, and a
// scale of 0 tells the reader that heights are floats.
std::string header_image(const WorkGrid& g, bool integers, int32_t level, int32_t uniform) {
  std::string h(kDmfMagic, sizeof kDmfMagic);
  const double placement[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, g.origin_x, g.origin_y, 0.0};
  for (double v : placement) append(h, v);
  append<int32_t>(h, g.nx);
  append<int32_t>(h, g.ny);
  append<int32_t>(h, 2);
  append(h, g.pitch);
  append(h, g.pitch);
  append<double>(h, integers ? static_cast<double>(dmf_writer.scale) : 0.0);
  append<int32_t>(h, level);
  append<int32_t>(h, uniform);
  return h;
}

// Writes the current work to `f`; DmfWriteResult. The caller checks the
// stream's state at its close, which catches the plain writes too.
int write_dmf_stream(std::FILE* f) {
  WorkGrid& g = work_grid;
  const bool integers = ini_settings.value_type == 1;
  const int32_t level = level_code_to_write(g);
  const int32_t uniform = uniform_flag_to_write(g);
  const std::size_t n = static_cast<std::size_t>(g.point_count);
  const float scale = dmf_writer.scale;
  const std::string header = header_image(g, integers, level, uniform);
  std::fwrite(header.data(), 1, header.size(), f);
  // An untouched block has the same values everywhere, so point 0 is written for the whole grid.
  // The body is then 4, 5 or 9 bytes whatever the counts are.
  if (uniform) {
    std::string one;
    if (integers) {
      append<int32_t>(one, scaled_height(g.current_heights[0], scale));
    } else {
      append<float>(one, g.current_heights[0]);
    }
    if (level > 0) one.push_back(static_cast<char>(g.current_attributes[0]));
    if (level > 1) append<int32_t>(one, g.line_tags[0]);
    std::fwrite(one.data(), 1, one.size(), f);
  } else {
    bool ok = true;
    if (integers) {
      // One row at a time through the grid's row buffer: no full-size copy.
      int32_t* row = g.column_buffer.data();
      for (int32_t j = 0; ok && j < g.ny; ++j) {
        const float* src = g.current_heights.data() + point_index(g, 0, j);
        for (int32_t i = 0; i < g.nx; ++i) row[i] = scaled_height(src[i], scale);
        ok = write_int32_array_retrying(row, static_cast<std::size_t>(g.nx), f) == 1;
      }
    } else {
      // The float array passes through the int32 writer because only the item size of 4 matters
      // there; the bits go out unchanged.
      ok = write_int32_array_retrying(g.current_heights.data(), n, f) == 1;
    }
    if (ok && level > 0) ok = write_byte_array_retrying(g.current_attributes.data(), n, f) == 1;
    if (ok && level > 1) ok = write_int32_array_retrying(g.line_tags.data(), n, f) == 1;
    if (!ok) {
      // errno is saved before anything else runs, since building the message can change it, and
      // the result code below depends on it.
      const int e = errno;
      dmf_writer.last_system_error = e;
      dmf_stream.error = std::string("a bulk write failed: ") + std::strerror(e);
      return e == ENOMEM || e == ENOBUFS ? kDmfWriteNoResources : kDmfWriteFailed;
    }
  }
  std::string trailer;
  // The trailer is the integers 0 and 1, then the bottom in the same form as the heights, scaled
  // integer or float. This makes the bottom the last four bytes of the image, where the readers
  // look for it.
  append<int32_t>(trailer, 0);
  append<int32_t>(trailer, 1);
  const float bottom = double_to_float(g.bottom_z);
  if (integers) {
    append<int32_t>(trailer, scaled_height(bottom, scale));
  } else {
    append<float>(trailer, bottom);
  }
  std::fwrite(trailer.data(), 1, trailer.size(), f);
  return kDmfWriteOk;
}

// A work the writer can write: arrays for its counts and a state.
bool work_writable() {
  // The stream writer indexes the arrays without checks, so their sizes are proved here against
  // the counts. Line tags may be absent altogether but not short.
  const WorkGrid& g = work_grid;
  if (g.work_state == kWorkNone || g.nx < 2 || g.ny < 2 || g.current_heights.empty()) return false;
  const uint64_t n = static_cast<uint64_t>(g.point_count);
  return n == static_cast<uint64_t>(g.nx) * static_cast<uint64_t>(g.ny) && g.current_heights.size() >= n &&
         g.current_attributes.size() >= n && g.column_buffer.size() >= static_cast<std::size_t>(g.nx) &&
         (g.line_tags.empty() || g.line_tags.size() >= n);
}

// Both writers run this first. It clears the last error and restarts the write counter, so an
// error text left afterwards belongs to this write.
int begin_write() {
  dmf_stream.error.clear();
  dmf_writer.array_writes = 0;
  dmf_writer.last_system_error = 0;
  if (!work_writable()) {
    dmf_stream.error = "no work to write";
    return kDmfWriteFailed;
  }
  return kDmfWriteOk;
}

// The origin by the placement rule: the identity form keeps it in m9, m10,
// m11, any other matrix in its translation column m3, m7, m11.
Vec3 placement_origin(const std::array<double, 12>& m) {
  // The comparison is exact. {1,0,0, 0,1,0, 0,0,1, 10,20,0} is the identity form and gives (10,
  // 20, 0). A 3 by 4 matrix {1,0,0,10, 0,1,0,20, 0,0,1,5} fails at m3 and gives (10, 20, 5); with
  // no translation it fails at m4, which is 0.
  const bool identity = m[0] == 1 && m[1] == 0 && m[2] == 0 && m[3] == 0 && m[4] == 1 && m[5] == 0 && m[6] == 0 &&
                        m[7] == 0 && m[8] == 1;
  return identity ? Vec3{m[9], m[10], m[11]} : Vec3{m[3], m[7], m[11]};
}

// 4 bytes for heights alone, 5 with attributes, 9 with line tags as well. The level is tested as
// greater than 1 because the tag level's code is 5, not 2.
uint64_t point_data_bytes(int32_t level) { return 4 + (level > 0 ? 1 : 0) + (level > 1 ? 4 : 0); }

// Every stored height and the bottom finite as float32.
bool body_values_finite(const DmfStream& s, uint64_t heights) {
  // Heights come first in the body, so height k sits at 4 * k past the header at any level.
  for (uint64_t k = 0; k < heights; ++k) {
    if (!std::isfinite(stored_height(s, kDmfHeaderBytes + 4 * k))) return false;
  }
  return std::isfinite(stored_height(s, s.bytes.size() - 4));
}

// The order of the checks matters: the size before any field is loaded, the counts before they are
// multiplied, the exact length before the body is touched. The stream's own counts, scale and
// level are filled only after the length matches; the placement is overwritten earlier, even when
// a later check refuses the file.
int check_header(DmfStream& s, Vec3& origin) {
  const std::string& b = s.bytes;
  if (b.size() < kDmfHeaderBytes + kDmfTrailerBytes) {
    return read_fail(kDmfReadShort, format_c("file of %zu bytes, shorter than a header and trailer (168)", b.size()));
  }
  for (std::size_t k = 0; k < 12; ++k) s.placement[k] = load<double>(b, kOffsetPlacement + 8 * k);
  origin = placement_origin(s.placement);
  const int32_t nx = load<int32_t>(b, kOffsetCounts);
  const int32_t ny = load<int32_t>(b, kOffsetCounts + 4);
  const double pitch = load<double>(b, kOffsetPitch);
  const double scale = load<double>(b, kOffsetScale);
  const int32_t level = load<int32_t>(b, kOffsetLevel);
  const int32_t uniform = load<int32_t>(b, kOffsetUniform);
  if (nx < 2 || ny < 2) return read_fail(kDmfReadBadCounts, format_c("grid of %d x %d points", nx, ny));
  // Both counts are at least 2 here, so the casts keep their values, and the product of two
  // positive int32 values fits in 64 bits.
  const uint64_t n = static_cast<uint64_t>(nx) * static_cast<uint64_t>(ny);
  if (n > kMaxWorkPoints) {
    return read_fail(kDmfReadBadCounts, format_c("grid of %d x %d points, more than %llu", nx, ny,
                                                 static_cast<unsigned long long>(kMaxWorkPoints)));
  }
  if (!work_pitch_allowed(pitch)) {
    return read_fail(kDmfReadBadPitch, "pitch " + format_shortest(pitch) + ", not within " +
                                           format_shortest(kMinWorkPitch) + " to " + format_shortest(kMaxWorkPitch));
  }
  // Zero is valid and means float heights. A nonzero scale must also survive as a float: 1e-60 is
  // positive as a double but becomes 0 as a float, which would flatten every height.
  if (!(std::isfinite(scale) && scale >= 0) || (scale != 0 && double_to_float(scale) == 0.0f) ||
      !std::isfinite(double_to_float(scale))) {
    return read_fail(kDmfReadBadScale, "height scale " + format_shortest(scale));
  }
  if (level != kDmfLevelHeights && level != kDmfLevelAttributes && level != kDmfLevelLineTags) {
    return read_fail(kDmfReadBadLevel, format_c("level code %d, not 0, 1 or 5", level));
  }
  if (uniform != 0 && uniform != 1) return read_fail(kDmfReadBadUniform, format_c("uniform flag %d", uniform));
  if (!std::isfinite(origin.x) || !std::isfinite(origin.y) || !std::isfinite(origin.z)) {
    return read_fail(kDmfReadBadValue, "origin not finite");
  }
  if (!std::isfinite(origin.x + (nx - 1) * pitch) || !std::isfinite(origin.y + (ny - 1) * pitch)) {
    return read_fail(kDmfReadBadValue, "far corner not finite");
  }
  // A 3 by 2 grid with attributes needs 156 + 5 * 6 + 12 = 198 bytes, its uniform form 156 + 5 +
  // 12 = 173. Extra bytes are refused as well as missing ones, because the bottom is found from
  // the end of the file.
  const uint64_t want = dmf_file_bytes(nx, ny, level, uniform);
  if (want != b.size()) {
    return read_fail(kDmfReadBadLength,
                     format_c("file of %zu bytes; a %d x %d grid of level %d%s needs %llu", b.size(), nx, ny, level,
                              uniform ? ", uniform," : "", static_cast<unsigned long long>(want)));
  }
  s.nx = nx;
  s.ny = ny;
  s.pitch = pitch;
  // Rounded to float precision, the type of the writer's own scale, so a scale written by
  // write_dmf_stream comes back unchanged.
  s.scale = scale != 0 ? static_cast<double>(double_to_float(scale)) : 0.0;
  s.level = level;
  s.uniform = uniform;
  if (!body_values_finite(s, uniform ? 1 : n)) return read_fail(kDmfReadBadValue, "a height or the bottom is not finite");
  return kDmfReadOk;
}

// The grid holds arrays for the stream's counts.
bool grid_sized_for(const WorkGrid& g, const DmfStream& s) {
  // The coordinate table serves both axes and so needs the larger count. Empty line tags are
  // accepted, since the body reader then leaves out the file's tags.
  const uint64_t n = static_cast<uint64_t>(s.nx) * static_cast<uint64_t>(s.ny);
  return g.nx == s.nx && g.ny == s.ny && g.heights.size() >= n && g.attributes.size() >= n &&
         g.coordinate_table.size() >= static_cast<std::size_t>(std::max(s.nx, s.ny)) &&
         (g.line_tags.empty() || g.line_tags.size() >= n);
}

}  // namespace

const char* dmf_result_name(int code) {
  switch (code) {
    case kDmfReadOk: return "ok";
    case kDmfReadCannotOpen: return "cannot open";
    case kDmfReadNotOpen: return "no header read";
    case kDmfReadShort: return "short file";
    case kDmfReadBadCounts: return "bad grid counts";
    case kDmfReadBadPitch: return "bad pitch";
    case kDmfReadBadScale: return "bad height scale";
    case kDmfReadBadLevel: return "bad level code";
    case kDmfReadBadUniform: return "bad uniform flag";
    case kDmfReadBadLength: return "length does not match the header";
    case kDmfReadBadValue: return "value not finite";
    case kDmfReadTooLarge: return "too large for memory";
    case kDmfReadNotCompressed: return "DMFZ name, not compressed";
    case kDmfReadBrokenCompressed: return "broken compressed file";
    case kDmfReadNoCompression: return "no compression facility";
    case kDmfReadNoMemory: return "work grid allocation failed";
    case kDmfReadCountsDiffer: return "counts differ";
    default: return "unknown DMF result";
  }
}

// Gives 0 for negative counts or a size that does not fit in 64 bits, a value no real image has,
// as header and trailer alone take 168 bytes. For a uniform image the counts do not matter beyond
// their sign.
uint64_t dmf_file_bytes(int64_t nx, int64_t ny, int32_t level, int32_t uniform) {
  if (nx < 0 || ny < 0) return 0;
  const uint64_t per = point_data_bytes(level);
  if (uniform) return kDmfHeaderBytes + per + kDmfTrailerBytes;
  const uint64_t n = static_cast<uint64_t>(nx) * static_cast<uint64_t>(ny);
  // Dividing the product back exposes a wrapped multiplication; ny is tested first to avoid
  // dividing by zero.
  if (ny != 0 && n / static_cast<uint64_t>(ny) != static_cast<uint64_t>(nx)) return 0;
  if (n > (std::numeric_limits<uint64_t>::max() - kDmfHeaderBytes - kDmfTrailerBytes) / per) return 0;
  return kDmfHeaderBytes + per * n + kDmfTrailerBytes;
}

int write_int32_array_retrying(const void* items, std::size_t count, std::FILE* stream) {
  return write_retrying(items, count, 4, kRetryItems4, stream);
}

int write_byte_array_retrying(const uint8_t* items, std::size_t count, std::FILE* stream) {
  return write_retrying(items, count, 1, kRetryItems1, stream);
}

// The image goes to the replacement's stream and reaches the path only through the commit. A
// failed bulk write abandons the replacement, and the commit's own result must be checked because
// the header and trailer writes are not checked one by one.
int write_dmf_file(const std::string& path) {
  int rc = begin_write();
  if (rc != kDmfWriteOk) return rc;
  FileReplacement out;
  std::string error;
  if (!begin_file_replacement(path, out, &error)) {
    dmf_stream.error = error;
    return kDmfWriteFailed;
  }
  rc = write_dmf_stream(out.stream);
  if (rc != kDmfWriteOk) {
    abandon_file_replacement(out);
    return rc;
  }
  if (!commit_file_replacement(out, &error)) {
    dmf_stream.error = error;
    return kDmfWriteFailed;
  }
  return kDmfWriteOk;
}

// Runs the same stream writer over a memory stream, so the bytes equal those of a file written
// from the same state. The caller's image is swapped in at the very end and stays as it was on any
// failure.
int write_dmf_image(std::string& image) {
  int rc = begin_write();
  if (rc != kDmfWriteOk) return rc;
  const WorkGrid& g = work_grid;
  const uint64_t bytes = dmf_file_bytes(g.nx, g.ny, level_code_to_write(g), uniform_flag_to_write(g));
  std::string buffer;
  try {
    // One byte more than the image: the memory stream may end it with a 0.
    buffer.assign(static_cast<std::size_t>(bytes) + 1, '\0');
  } catch (const std::exception&) {
    dmf_stream.error = format_c("no memory for an image of %llu bytes", static_cast<unsigned long long>(bytes));
    return kDmfWriteNoResources;
  }
  std::FILE* f = ::fmemopen(buffer.data(), buffer.size(), "wb");
  if (!f) {
    dmf_stream.error = std::string("cannot open a memory stream: ") + std::strerror(errno);
    return kDmfWriteFailed;
  }
  rc = write_dmf_stream(f);
  // The flush comes before the position is read, so that bytes still held by the stream are
  // written and a failure shows up. Any result other than the computed size is then refused.
  const long written = rc == kDmfWriteOk && std::fflush(f) == 0 ? std::ftell(f) : -1;
  std::fclose(f);
  if (rc != kDmfWriteOk) return rc;
  if (written < 0 || static_cast<uint64_t>(written) != bytes) {
    dmf_stream.error = "the memory image came out short";
    return kDmfWriteFailed;
  }
  // Drops the spare byte; left in place it would make the length check of the reader fail.
  buffer.resize(static_cast<std::size_t>(bytes));
  image.swap(buffer);
  return kDmfWriteOk;
}

// Takes over the bytes and closes the previous image, but checks nothing. read_dmf_header must
// succeed before the body or heights readers accept it. The pointer is to the one shared stream,
// so the next open replaces what it shows.
DmfStream* open_dmf_image_for_read(std::string bytes, const std::string& name) {
  close_dmf_file();
  DmfStream& dmf = dmf_stream;
  dmf.error.clear();
  dmf.open_result = kDmfReadOk;
  dmf.bytes = std::move(bytes);
  dmf.path = name;
  dmf.position = 0;
  dmf.open = 1;
  return &dmf;
}

// Returns nullptr with the code in open_result and the text in error. The previously open image is
// closed first, so it is gone even when this open fails.
DmfStream* open_dmf_for_read(const std::string& path) {
  close_dmf_file();
  DmfStream& dmf = dmf_stream;
  dmf.error.clear();
  dmf.open_result = kDmfReadOk;
  auto refuse = [](int code, const std::string& text) -> DmfStream* {
    dmf_stream.open_result = code;
    dmf_stream.error = text;
    return nullptr;
  };
  const int64_t size = file_size(path);
  if (size < 0) return refuse(kDmfReadCannotOpen, "cannot open " + path);
  // Refused before reading: a file larger than the largest grid's image, or
  // than memory, cannot be a work this machine can hold.
  const uint64_t limit = largest_dmf_image();
  if (static_cast<uint64_t>(size) > limit) {
    return refuse(kDmfReadTooLarge, format_c("%s: %lld bytes, more than a work this machine can hold", path.c_str(),
                                             static_cast<long long>(size)));
  }
  std::string bytes;
  try {
    if (!read_file_bytes(path, static_cast<std::size_t>(size), bytes)) {
      return refuse(kDmfReadCannotOpen, "cannot read " + path);
    }
    if (looks_compressed(bytes)) {
      if (!check_compression_api()) return refuse(kDmfReadNoCompression, path + ": compressed, and no LZMS codec");
      std::string plain, error;
      // The same limit bounds the unpacked size, since a small compressed file can expand far
      // beyond the size tested above.
      const int rc = decompress_buffer(bytes, plain, limit, &error);
      if (rc == kCompressUnavailable) return refuse(kDmfReadNoCompression, path + ": " + error);
      if (rc != kCompressOk) return refuse(kDmfReadBrokenCompressed, path + ": " + error);
      bytes.swap(plain);
    }
  } catch (const std::exception&) {
    return refuse(kDmfReadTooLarge, "no memory to read " + path);
  }
  return open_dmf_image_for_read(std::move(bytes), path);
}

// The checked flag is dropped first and set again only on success, so a refused header also locks
// the readers that depend on it. The three outputs are written only when everything has passed.
int read_dmf_header(Vec3& origin, int32_t& nx, int32_t& ny) {
  DmfStream& dmf = dmf_stream;
  dmf.header_checked = 0;
  if (!dmf.open) return read_fail(kDmfReadNotOpen, "no model file is open");
  Vec3 o;
  const int rc = check_header(dmf, o);
  if (rc != kDmfReadOk) return rc;
  origin = o;
  nx = dmf.nx;
  ny = dmf.ny;
  dmf.position = kDmfHeaderBytes;
  dmf.header_checked = 1;
  dmf.error.clear();
  return kDmfReadOk;
}

// Loads the checked image into the current arrays and resets the values that depend on it. The
// caller must first size the grid to the header's counts and put the origin in it, because the far
// corner is computed from g.origin_x and g.origin_y as they stand.
int read_dmf_body_into_work() {
  DmfStream& dmf = dmf_stream;
  WorkGrid& g = work_grid;
  if (!dmf.open || !dmf.header_checked) return read_fail(kDmfReadNotOpen, "no model file header was read");
  if (!grid_sized_for(g, dmf)) return read_fail(kDmfReadNotOpen, "the work grid is not sized for the file");
  const std::string& b = dmf.bytes;
  const std::size_t n = static_cast<std::size_t>(dmf.nx) * static_cast<std::size_t>(dmf.ny);
  // The first pair is where a load lands: a private work that was undone
  // leaves the other pair current.
  if (g.current_heights.data() != g.heights.data()) {
    g.current_heights = g.heights;
    g.current_attributes = g.attributes;
    ++g.generation;
  }
  g.pitch = dmf.pitch;
  const std::size_t m = static_cast<std::size_t>(std::max(dmf.nx, dmf.ny));
  for (std::size_t k = 0; k < m; ++k) g.coordinate_table[k] = static_cast<double>(k) * dmf.pitch;
  g.pitch_sq = dmf.pitch * dmf.pitch;
  // Comes after the pitch is set, as the tool is selected for that pitch.
  select_tool(tool_table.current_tool, 0, g.pitch);
  // The reverse of the writer's flag: uniform 1 gives state 1, an untouched block, and 0 gives
  // state 2, a cut work. Share mode makes every loaded work count as cut.
  g.work_state = ini_settings.share_mode ? kWorkCut : 2 - dmf.uniform;
  work_extent.max_x = g.origin_x + (dmf.nx - 1) * dmf.pitch;
  work_extent.max_y = g.origin_y + (dmf.ny - 1) * dmf.pitch;
  double top = -99999.0;
  std::size_t at = kDmfHeaderBytes;
  const bool tags = !g.line_tags.empty();
  if (dmf.uniform) {
    const float h = stored_height(dmf, at);
    at += 4;
    const uint8_t attribute = dmf.level > 0 ? static_cast<uint8_t>(b[at++]) : 0;
    int32_t tag = 0;
    if (dmf.level > 1) {
      tag = load<int32_t>(b, at);
      at += 4;
    }
    std::fill_n(g.current_heights.begin(), n, h);
    std::fill_n(g.current_attributes.begin(), n, attribute);
    if (tags) std::fill_n(g.line_tags.begin(), n, tag);
    top = h;
  } else {
    float* heights = g.current_heights.data();
    if (dmf.scale != 0) {
      for (std::size_t k = 0; k < n; ++k, at += 4) heights[k] = unscaled_height(load<int32_t>(b, at), dmf.scale);
    } else {
      std::memcpy(heights, b.data() + at, 4 * n);
      at += 4 * n;
    }
    for (std::size_t k = 0; k < n; ++k) top = std::max(top, static_cast<double>(heights[k]));
    if (dmf.level > 0) {
      std::memcpy(g.current_attributes.data(), b.data() + at, n);
      at += n;
    } else {
      // A file without attributes must still clear them, or the marks of the earlier work would
      // stay on the new heights. The line tags below are zeroed for the same reason.
      std::fill_n(g.current_attributes.begin(), n, uint8_t{0});
    }
    if (tags) {
      if (dmf.level > 1) {
        std::memcpy(g.line_tags.data(), b.data() + at, 4 * n);
      } else {
        std::fill_n(g.line_tags.begin(), n, 0);
      }
    }
    // A work that keeps no tags skips them in the file.
    if (dmf.level > 1) at += 4 * n;
  }
  at += 8;  // the two trailer integers, not checked
  const double bottom = stored_height(dmf, at);
  dmf.position = at + 4;
  g.top_z = top;
  g.bottom_z = bottom;
  // The bottom is kept in the grid, the extent and the definition, and these must agree:
  // apply_bottom_filter, for one, reads the extent's copy and not the grid's.
  work_extent.origin_z = bottom;
  work_definition.min_corner.z = bottom;
  work_definition.max_corner = Vec3{work_extent.max_x, work_extent.max_y, top};
  return kDmfReadOk;
}

// Reads heights alone, into the caller's memory, and leaves the work grid untouched. The counts
// must equal the header's, while the span may be longer; its surplus is not written. The pitch is
// set only on success.
int read_dmf_heights(int32_t nx, int32_t ny, double& pitch, std::span<float> heights) {
  const DmfStream& dmf = dmf_stream;
  if (!dmf.open || !dmf.header_checked) return read_fail(kDmfReadNotOpen, "no model file header was read");
  const std::size_t n = static_cast<std::size_t>(dmf.nx) * static_cast<std::size_t>(dmf.ny);
  if (nx != dmf.nx || ny != dmf.ny || heights.size() < n) {
    return read_fail(kDmfReadCountsDiffer, format_c("asked for %d x %d heights into %zu, the file holds %d x %d", nx,
                                                    ny, heights.size(), dmf.nx, dmf.ny));
  }
  pitch = dmf.pitch;
  if (dmf.uniform) {
    std::fill_n(heights.begin(), n, stored_height(dmf, kDmfHeaderBytes));
    return kDmfReadOk;
  }
  for (std::size_t k = 0; k < n; ++k) heights[k] = stored_height(dmf, kDmfHeaderBytes + 4 * k);
  return kDmfReadOk;
}

// Gives 0 for an index out of range or an unchecked header, which cannot be told from a real
// height of 0. A uniform image holds one height, so only k = 0 reads it.
float dmf_point_height(int64_t k) {
  const DmfStream& dmf = dmf_stream;
  if (!dmf.open || !dmf.header_checked || k < 0) return 0.0f;
  const int64_t n = dmf.uniform ? 1 : static_cast<int64_t>(dmf.nx) * dmf.ny;
  if (k >= n) return 0.0f;
  return stored_height(dmf, kDmfHeaderBytes + 4 * static_cast<std::size_t>(k));
}

float dmf_bottom_height() {
  const DmfStream& dmf = dmf_stream;
  if (!dmf.open || !dmf.header_checked) return 0.0f;
  return stored_height(dmf, dmf.bytes.size() - 4);
}

// Uses the placement of the last header that was long enough to load. Closing the file does not
// clear it, so it can still be asked for afterwards.
Vec3 dmf_placement_origin() { return placement_origin(dmf_stream.placement); }

// Swapping with an empty string releases the memory, where clear would keep the capacity of a
// possibly very large image. The counts, pitch, placement and error text stay as they were.
void close_dmf_file() {
  DmfStream& dmf = dmf_stream;
  std::string().swap(dmf.bytes);
  dmf.open = 0;
  dmf.position = 0;
  dmf.header_checked = 0;
}

// Returns 0 for a match, 1 for a file that cannot be opened or is refused, 2 for another origin, 3
// for other counts and 4 for another pitch; the first difference decides. It replaces and then
// closes whatever image was open.
int check_dmf_matches_work(const std::string& path) {
  if (!open_dmf_for_read(path)) return 1;
  Vec3 origin;
  int32_t nx = 0, ny = 0;
  const int rc = read_dmf_header(origin, nx, ny);
  const double pitch = dmf_stream.pitch;
  close_dmf_file();
  if (rc != kDmfReadOk) return 1;
  const WorkGrid& g = work_grid;
  // X and Y may differ by up to 0.001 and Z is not compared. The pitch further down must be
  // exactly equal.
  if (std::fabs(origin.x - g.origin_x) > 0.001 || std::fabs(origin.y - g.origin_y) > 0.001) return 2;
  if (nx != g.nx || ny != g.ny) return 3;
  if (pitch != g.pitch) return 4;
  return 0;
}

void apply_bottom_filter() {
  WorkGrid& g = work_grid;
  // The count is held to the array's size, so an empty grid or a count beyond the array does no
  // harm.
  const std::size_t n = static_cast<std::size_t>(std::clamp<int64_t>(g.point_count, 0, g.current_heights.size()));
  const float floor = double_to_float(work_extent.origin_z);
  for (std::size_t k = 0; k < n; ++k) {
    // Raises heights below the bottom to it; heights at or above it keep their value. The
    // comparison is made in double against the unrounded bottom, while the value stored is its
    // float form.
    if (static_cast<double>(g.current_heights[k]) < work_extent.origin_z) g.current_heights[k] = floor;
  }
}
