// The STL reader: kind detection, the facet reader of the binary kinds
// (bounded by the records the file holds) and of text (line by line, its
// keywords by their first letters), and the first pass that sizes a grid
// for the box of every usable facet.
#include "work/stl_file.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string_view>

#include "core/geometry.h"
#include "core/ini_settings.h"
#include "core/services.h"
#include "core/state.h"
#include "cutting/state.h"
#include "platform/files.h"
#include "platform/text.h"
#include "work/model_swing.h"
#include "work/state.h"
#include "work/work_define.h"

namespace {

// Turns the bytes of a mesh file into one usable facet at a time and measures the model before its
// grid exists. Detection picks a kind from the first bytes and the size, then open_stl_facets
// prepares a StlFacetReader whose counters and file position carry the state from one
// read_stl_facet call to the next. Unusable facets are dropped inside the readers, so callers see
// only finite ones. scan_stl_min_max drains a reader to get the box, passes it on through
// work_definition, and derives the grid counts from the pitch left in ini_settings. A pass uses
// its reader up, so a second pass opens the file again.
constexpr std::size_t kStlHeaderBytes = 84;
// Twelve 4-byte numbers fill 48 bytes. The last 2 are not used but must be read, or each following
// record would start 2 bytes early.
constexpr std::size_t kStlRecordBytes = 50;
constexpr std::size_t kTextLineBytes = 256;

uint32_t load_u32(const unsigned char* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

uint32_t reversed(uint32_t v) { return __builtin_bswap32(v); }

bool is_binary_kind(int32_t kind) {
  return kind == kModelStlBinary || kind == kModelStlBinaryBig || kind == kModelDme;
}

// STL numbers are float32: a text number beyond the float range (1e300)
// is as unusable as an infinity, since heights are float32 too.
bool facet_finite(const StlFacet& f) {
  for (double v : f.normal)
    if (!std::isfinite(double_to_float(v))) return false;
  for (const auto& p : f.vertex)
    for (double v : p)
      if (!std::isfinite(double_to_float(v))) return false;
  return true;
}

// One line of at most kTextLineBytes characters; the rest of a longer one
// is read and dropped, so it never starts another line. False at the end.
bool read_stl_line(StlFacetReader& r, std::string& line) {
  line.clear();
  // An int, so that EOF stays distinct from a byte 0xFF.
  int c;
  bool any = false;
  while ((c = std::fgetc(r.file)) != EOF) {
    any = true;
    ++r.consumed;
    if (c == '\n') break;
    if (line.size() < kTextLineBytes) line.push_back(static_cast<char>(c));
  }
  // Excess characters are still counted in consumed. An empty line gives true with `line` empty,
  // and a last line without a newline is delivered too.
  return any;
}

// The number from the first character among "1234567890-.\n" at or after
// `pos`; `pos` moves past the blank or tab that follows its start.
double next_number(std::string_view line, std::size_t& pos) {
  const std::size_t start = line.find_first_of("1234567890-.\n", pos);
  // A missing number reads as 0: "vertex 1 2" gives z = 0, because pos stays at the end of the
  // line.
  if (start == std::string_view::npos) {
    pos = line.size();
    return 0.0;
  }
  const double v = text_to_double(line.substr(start));
  const std::size_t blank = line.find_first_of(" \t", start);
  // Going on after the blank keeps an exponent whole: in "1e-5 2" the next search starts at the 2,
  // not at the "-5".
  pos = blank == std::string_view::npos ? line.size() : blank + 1;
  return v;
}

bool word_is(std::string_view word, std::string_view joined, std::string_view spaced = {}) {
  return starts_with_ignore_case(word, joined) || (!spaced.empty() && starts_with_ignore_case(word, spaced));
}

// A text line's part of a facet; 1 when it completed one into `facet`.
int take_text_line(StlFacetReader& r, std::string_view line, StlFacet& facet) {
  const std::size_t at = line.find_first_of("efsovEFSOV");
  if (at == std::string_view::npos) return 0;
  const std::string_view word = line.substr(at);
  if (word_is(word, "endsolid", "end solid")) {
    r.ended = 1;
    return 0;
  }
  if (word_is(word, "endloop", "end loop")) {
    const bool whole = r.vertices == 3;
    // The state is cleared before the checks, so a refused loop leaves nothing behind. A second
    // loop under the same facet line therefore carries a zero normal.
    r.vertices = 0;
    const StlFacet done = r.pending;
    r.pending = StlFacet{};
    if (!whole || !facet_finite(done)) {
      ++r.skipped;
      return 0;
    }
    facet = done;
    return 1;
  }
  // The facet was already handed out at the end of its loop.
  if (word_is(word, "endfacet", "end facet")) return 0;
  if (word_is(word, "facet")) {
    // 5 is the length of "facet". The word "normal" needs no parsing, since none of its letters
    // can start a number.
    std::size_t pos = at + 5;
    for (double& v : r.pending.normal) v = next_number(line, pos);
    return 0;
  }
  if (word_is(word, "outer")) {
    r.vertices = 0;
    return 0;
  }
  if (word_is(word, "vertex")) {
    // Further vertices are ignored, which keeps the index below within 0 to 2 and leaves the loop
    // whole with its first three.
    if (r.vertices >= 3) return 0;
    std::size_t pos = at + 6;
    for (double& v : r.pending.vertex[static_cast<std::size_t>(r.vertices)]) v = next_number(line, pos);
    ++r.vertices;
  }
  return 0;
}

int read_text_facet(StlFacetReader& r, StlFacet& facet) {
  std::string line;
  while (!r.ended) {
    if (!read_stl_line(r, line)) {
      r.ended = 1;
      break;
    }
    if (take_text_line(r, line, facet)) return 1;
  }
  return 0;
}

int read_binary_facet(StlFacetReader& r, StlFacet& facet) {
  while (r.facets_left > 0) {
    unsigned char record[kStlRecordBytes];
    if (std::fread(record, 1, sizeof record, r.file) != sizeof record) {
      // Cut short (the file shrank): nothing of it becomes a facet.
      r.facets_left = 0;
      return 0;
    }
    // Counted before the finite test: a skipped record has also been read from the file.
    --r.facets_left;
    r.consumed += static_cast<int64_t>(kStlRecordBytes);
    uint32_t words[12];
    std::memcpy(words, record, sizeof words);
    // Swapped as integers, before the bits are taken as floats.
    if (r.kind == kModelStlBinaryBig) swap_bytes32(words, 12);
    float v[12];
    std::memcpy(v, words, sizeof v);
    StlFacet f;
    for (std::size_t k = 0; k < 3; ++k) f.normal[k] = v[k];
    // v holds the normal in 0 to 2 and vertex p from 3 + 3p on, so the z of the second vertex is
    // v[8].
    for (std::size_t p = 0; p < 3; ++p)
      for (std::size_t k = 0; k < 3; ++k) f.vertex[p][k] = v[3 + 3 * p + k];
    if (!facet_finite(f)) {
      ++r.skipped;
      continue;
    }
    facet = f;
    return 1;
  }
  return 0;
}

}  // namespace

StlFacetReader::~StlFacetReader() {
  if (file) std::fclose(file);
}

int32_t detect_stl_kind_of(std::string_view head, uint64_t size) {
  if (size == 0) return kModelNotStl;
  // Sizes below 84 are raised to 84 so that the unsigned subtraction cannot wrap. A file of 184
  // bytes gives 2 records, and so does one of 233.
  const uint64_t records = ((size < kStlHeaderBytes ? kStlHeaderBytes : size) - kStlHeaderBytes) / kStlRecordBytes;
  uint32_t count = 0;
  if (head.size() >= kStlHeaderBytes) count = load_u32(reinterpret_cast<const unsigned char*>(head.data()) + 80);
  if (head.size() >= kStlHeaderBytes) {
    // The count is tried before the word, so a binary file with "facet" in its header text is
    // still read as binary.
    if (records == count) return kModelStlBinary;
    if (records == reversed(count)) return kModelStlBinaryBig;
  }
  // The last start tried is 249, whose five characters end at byte 253, within the 256 bytes that
  // detect_stl_kind reads.
  for (std::size_t at = 0; at < 250 && at + 5 <= head.size(); ++at) {
    if (equals_ignore_case(head.substr(at, 5), "facet")) return kModelStlText;
  }
  if (count != 0 && records != 0 && count <= records) return kModelStlBinary;
  return kModelNotStl;
}

int32_t detect_stl_kind(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return kModelNotStl;
  char head[256];
  const std::size_t got = std::fread(head, 1, sizeof head, f);
  std::fclose(f);
  const int64_t size = file_size(path);
  if (size <= 0) return kModelNotStl;
  return detect_stl_kind_of(std::string_view(head, got), static_cast<uint64_t>(size));
}

void swap_bytes32(void* words, std::size_t count) {
  auto* p = static_cast<unsigned char*>(words);
  for (std::size_t k = 0; k < count; ++k, p += 4) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    v = reversed(v);
    std::memcpy(p, &v, 4);
  }
}

int has_repeated_vertex_float(const float* a, const float* b, const float* c) {
  // Exact comparison without a tolerance: a difference in the last bit makes two vertices
  // distinct, while 0.0 equals -0.0.
  auto same = [](const float* p, const float* q) { return p[0] == q[0] && p[1] == q[1] && p[2] == q[2]; };
  return same(a, b) || same(b, c) || same(c, a) ? 1 : 0;
}

int has_repeated_vertex_double(const double* a, const double* b, const double* c) {
  auto same = [](const double* p, const double* q) { return p[0] == q[0] && p[1] == q[1] && p[2] == q[2]; };
  return same(a, b) || same(b, c) || same(c, a) ? 1 : 0;
}

int open_stl_facets(const std::string& path, int32_t kind, StlFacetReader& r) {
  // A reader may be opened again. After a refusal its file is null, and read_stl_facet then
  // returns 0.
  if (r.file) std::fclose(r.file);
  r.file = nullptr;
  if (kind != kModelStlText && !is_binary_kind(kind)) return 0;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return 0;
  r.file = f;
  r.kind = kind;
  r.ended = 0;
  r.consumed = 0;
  r.vertices = 0;
  r.skipped = 0;
  r.pending = StlFacet{};
  const int64_t size = file_size(path);
  r.size = size < 0 ? 0 : size;
  r.facets_left = r.header_count = r.records = 0;
  if (kind == kModelStlText) return 1;
  unsigned char header[kStlHeaderBytes];
  if (std::fread(header, 1, sizeof header, f) != sizeof header) return 1;  // no facets
  r.consumed = static_cast<int64_t>(kStlHeaderBytes);
  uint32_t count = load_u32(header + 80);
  if (kind == kModelStlBinaryBig) count = reversed(count);
  r.header_count = count;
  r.records = (static_cast<uint64_t>(r.size) - kStlHeaderBytes) / kStlRecordBytes;
  // A header count of 12 over 10 whole records reads 10; a count of 10 over 12 reads 10 and leaves
  // the rest.
  r.facets_left = r.header_count < r.records ? r.header_count : r.records;
  return 1;
}

int read_stl_facet(StlFacetReader& r, StlFacet& facet) {
  if (!r.file) return 0;
  return r.kind == kModelStlText ? read_text_facet(r, facet) : read_binary_facet(r, facet);
}

int visit_stl_facets(const std::string& path, int32_t kind, const std::function<void(const StlFacet&)>& each) {
  StlFacetReader r;
  if (!open_stl_facets(path, kind, r)) return 0;
  // One facet object serves all the calls, so `each` must copy what it wants to keep.
  StlFacet f;
  while (read_stl_facet(r, f)) each(f);
  return 1;
}

int stl_check_applies(const std::string& path, int flip_requested) {
  constexpr std::string_view kSuffix = ".STL";
  // The length is tested first: on a shorter path the start would wrap and substr would throw.
  const bool stl_name = path.size() >= kSuffix.size() &&
                        equals_ignore_case(std::string_view(path).substr(path.size() - kSuffix.size()), kSuffix);
  return ini_settings.stl_check != 0 && stl_name && axis_swing.request == 0 && flip_requested == 0 ? 1 : 0;
}

int scan_stl_min_max(int32_t kind, const std::string& path, StlScan& scan) {
  scan = StlScan{};
  StlFacetReader r;
  if (!open_stl_facets(path, kind, r)) return kStlCannotOpen;
  // No kind test guards a DME: a count beyond its records is a broken file.
  if (kind == kModelDme && r.header_count > r.records) return kStlDataDestroyed;
  // Read once, so that opening and closing stay paired even if the setting changes while messages
  // are pumped.
  const bool progress = ini_settings.progress_bar != 0;
  if (progress) work_progress_hooks.open_model_progress("最大最小チェック", "Checking Min-Max", r.size);
  StlFacet f;
  int64_t shown = 0;
  while (read_stl_facet(r, f)) {
    for (auto& v : f.vertex) {
      double p[3] = {v[0], v[1], v[2]};
      if (axis_swing.request) swing_point_about_centre(p);
      widen_box_vec3(scan.min, scan.max, p);
    }
    ++scan.facets;
    // Passes on the bytes read since the last usable facet, so those of skipped facets are
    // included.
    if (progress) work_progress_hooks.advance_model_progress(r.consumed - shown);
    shown = r.consumed;
    pump_messages_throttled();
  }
  if (progress) work_progress_hooks.close_model_progress();
  // Without a facet the box is still inverted and its extent finite, so the facet count has to be
  // tested as well.
  if (scan.facets == 0 || !std::isfinite(scan.max.x - scan.min.x) || !std::isfinite(scan.max.y - scan.min.y) ||
      !std::isfinite(scan.max.z - scan.min.z)) {
    return kStlDataDestroyed;
  }
  // choose_auto_pitch takes no arguments, so the corners must be stored before the call. They stay
  // changed when a later check refuses, and load_stl_work puts them back.
  work_definition.min_corner = scan.min;
  work_definition.max_corner = scan.max;
  choose_auto_pitch();
  const double pitch = ini_settings.work_pitch;
  if (!std::isfinite(pitch) || !(pitch > 0)) return kStlBadPitch;
  scan.pitch = pitch;
  // An extent of 10 at pitch 0.1 gives 101.001, so 101 points; the extra 0.001 absorbs a quotient
  // rounded just below 100. An extent of 10.05 also gives 101, so the last point may lie less than
  // a pitch inside the box.
  const double nx = (scan.max.x - scan.min.x) / pitch + 1.001;
  const double ny = (scan.max.y - scan.min.y) / pitch + 1.001;
  // The other count is at least 2, so neither may pass half the limit.
  const double limit = static_cast<double>(kMaxWorkPoints / 2);
  // Tested before the casts, since converting a double beyond the int32 range is undefined. The
  // negated form also refuses NaN.
  if (!(nx < limit) || !(ny < limit)) return kStlNoMemory;
  scan.nx = std::max(2, static_cast<int32_t>(nx));
  scan.ny = std::max(2, static_cast<int32_t>(ny));
  if (static_cast<uint64_t>(scan.nx) * static_cast<uint64_t>(scan.ny) > kMaxWorkPoints) return kStlNoMemory;
  // The far edge becomes the last grid point, not the box edge. With no extent in X, nx is 2 and
  // the edge lies one pitch past the minimum.
  scan.max_x = scan.min.x + (scan.nx - 1) * pitch;
  scan.max_y = scan.min.y + (scan.ny - 1) * pitch;
  work_definition.max_corner.x = scan.max_x;
  work_definition.max_corner.y = scan.max_y;
  return kStlLoadOk;
}
