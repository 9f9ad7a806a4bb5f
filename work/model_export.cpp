// The mesh export (the closed mesh of closed_mesh.h as STL text, STL
// binary or VRML faces) and the ElevationGrid, written through a checked
// file replacement in bounded memory: bytes go out in 1 MB writes as the
// mesher makes faces.
#include "work/model_export.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "core/ini_settings.h"
#include "core/services.h"
#include "core/state.h"
#include "cutting/state.h"
#include "platform/files.h"
#include "platform/text.h"
#include "platform/ui.h"
#include "work/closed_mesh.h"
#include "work/state.h"
#include "work/stl_file.h"

static_assert(std::endian::native == std::endian::little, "the binary STL is assembled as little-endian memory");

// Reason of the last failed export. Each export clears it on entry, so it has to be reported
// before the next one starts.
std::string model_export_error;

namespace {

// The size is tested after appending, so the buffer can pass this mark by one piece of text or one
// facet before it is written.
constexpr std::size_t kFlushBytes = std::size_t{1} << 20;
constexpr std::size_t kStlTitleBytes = 80;

using Corner = std::array<float, 3>;
using Quad = std::array<Corner, 4>;

// Returns nothing on a failed write: the failure stays in out.failed, where the long loops and the
// face sinks look for it.
void put(MeshOutput& out, std::string_view text) {
  out.buffer.append(text);
  if (out.buffer.size() >= kFlushBytes) flush_mesh_output(out);
}

// "%f" of a value, locale-free: to_chars with precision 6 in fixed form
// prints exactly what printf does in the C locale.
void put_fixed(MeshOutput& out, double v) {
  // The longest finite double needs 317 characters: a sign, 309 digits, the point and 6 decimals.
  // This helper does not flush; its caller does.
  char text[400];
  const std::to_chars_result r = std::to_chars(text, text + sizeof text, v, std::chars_format::fixed, 6);
  out.buffer.append(text, r.ptr);
}

void put_int(MeshOutput& out, int64_t v) {
  // The longest int64_t takes 20 characters with its sign.
  char text[24];
  const std::to_chars_result r = std::to_chars(text, text + sizeof text, v);
  out.buffer.append(text, r.ptr);
}

// Text with the values put in at each "%f" and "%d" of `format`.
void put_line(MeshOutput& out, const char* format, std::initializer_list<double> values) {
  // The values are used up in order and not counted, so a format must not hold more markers than
  // there are values. Other "%" characters are copied as they stand.
  const double* v = values.begin();
  for (const char* p = format; *p; ++p) {
    if (p[0] == '%' && (p[1] == 'f' || p[1] == 'd')) {
      if (p[1] == 'f') {
        put_fixed(out, *v++);
      } else {
        // Integers travel as doubles, which are exact up to 2^53, far above the point numbers and
        // grid counts passed here.
        put_int(out, static_cast<int64_t>(*v++));
      }
      ++p;
    } else {
      out.buffer.push_back(*p);
    }
  }
  if (out.buffer.size() >= kFlushBytes) flush_mesh_output(out);
}

// The value 1 goes out as 01 00 00 00, or as 00 00 00 01 when big. There is no flush here, so
// callers that write many words must check the buffer size themselves.
void put_word(MeshOutput& out, uint32_t word, bool big) {
  if (big) word = __builtin_bswap32(word);
  char raw[4];
  std::memcpy(raw, &word, 4);
  out.buffer.append(raw, 4);
}

void put_float(MeshOutput& out, float v, bool big) { put_word(out, std::bit_cast<uint32_t>(v), big); }

// (b - a) x (c - a) in double, divided by its length; false for length 0.
bool unit_normal(const Corner& a, const Corner& b, const Corner& c, double n[3]) {
  // The corners are widened before subtracting, so the differences are not rounded to float32. For
  // (0,0,0), (2,0,0), (0,3,0) the cross product is (0,0,6) and the normal (0,0,1).
  const double ux = static_cast<double>(b[0]) - a[0], uy = static_cast<double>(b[1]) - a[1],
               uz = static_cast<double>(b[2]) - a[2];
  const double vx = static_cast<double>(c[0]) - a[0], vy = static_cast<double>(c[1]) - a[1],
               vz = static_cast<double>(c[2]) - a[2];
  n[0] = uy * vz - uz * vy;
  n[1] = uz * vx - ux * vz;
  n[2] = ux * vy - uy * vx;
  const double len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
  // Written as a negation so that a NaN length is refused as well as zero.
  if (!(len > 0)) return false;
  for (int k = 0; k < 3; ++k) n[k] /= len;
  return true;
}

void write_stl_facet(int32_t kind, MeshOutput& out, const Corner& a, const Corner& b, const Corner& c,
                     uint64_t& facets) {
  double n[3];
  // A facet without area is left out and not counted, so `facets` stays equal to the records
  // written; the binary header depends on that.
  if (!unit_normal(a, b, c, n)) return;
  if (kind == kModelStlText) {
    put_line(out, "  facet normal %f %f %f\n", {n[0], n[1], n[2]});
    put(out, "    outer loop\n");
    for (const Corner* v : {&a, &b, &c}) put_line(out, "      vertex %f %f %f\n", {(*v)[0], (*v)[1], (*v)[2]});
    put(out, "    endloop\n");
    put(out, "  endfacet\n");
  } else {
    const bool big = kind == kModelStlBinaryBig;
    for (double v : n) put_float(out, static_cast<float>(v), big);
    for (const Corner* v : {&a, &b, &c})
      for (float x : *v) put_float(out, x, big);
    // The two-byte attribute field closes the record: 12 floats make 48 bytes, 50 with it. Being
    // zero, it is the same in either byte order.
    out.buffer.append(2, '\0');
    if (out.buffer.size() >= kFlushBytes) flush_mesh_output(out);
  }
  ++facets;
}

bool work_exportable(std::string& why) {
  const WorkGrid& g = work_grid;
  // The mesh needs at least one cell, hence two points each way. The product is taken in 64 bits
  // and must equal point_count, and the heights must cover it, since they are later read by row
  // and column without further checks.
  if (g.work_state == kWorkNone || g.nx < 2 || g.ny < 2 ||
      g.current_heights.size() < static_cast<uint64_t>(g.point_count) ||
      static_cast<uint64_t>(g.point_count) != static_cast<uint64_t>(g.nx) * static_cast<uint64_t>(g.ny)) {
    why = "no work to write";
    return false;
  }
  return true;
}

MeshGrid mesh_grid() {
  const WorkGrid& g = work_grid;
  MeshGrid m;
  m.nx = g.nx;
  m.ny = g.ny;
  m.origin_x = g.origin_x;
  m.origin_y = g.origin_y;
  m.origin_z = work_extent.origin_z;
  m.pitch = g.pitch;
  // There is one step fewer than there are points: origin 10, 101 points and pitch 0.5 end at 60.
  m.max_x = g.origin_x + (g.nx - 1) * g.pitch;
  m.max_y = g.origin_y + (g.ny - 1) * g.pitch;
  m.bottom = static_cast<float>(work_extent.origin_z);
  // Points into the work's own heights, not a copy, so the grid must not be reallocated or changed
  // while an export runs.
  m.h = g.current_heights.data();
  return m;
}

// The mesh's faces as STL facets; vertices as float32 positions.
struct StlFaceSink final : MeshFaceSink {
  StlFaceSink(int32_t kind, MeshOutput& out, const MeshGrid& g, uint64_t& facets)
      : kind(kind), out(out), g(g), facets(facets) {}
  // Turns a mesh vertex number into a position. Grid points come first, row by row, then four
  // bottom corners, where bit 0 selects the far X and bit 1 the far Y. On a 4 x 3 grid, 6 is
  // column 2 of row 1, and 15 is the bottom corner at both maxima.
  Corner vertex(int64_t v) const {
    if (v < g.points()) {
      const int32_t i = static_cast<int32_t>(v % g.nx), j = static_cast<int32_t>(v / g.nx);
      return Corner{g.x(i), g.y(j), g.at(i, j)};
    }
    const int64_t c = v - g.points();
    return Corner{(c & 1) ? g.x(g.nx - 1) : g.x(0), (c & 2) ? g.y(g.ny - 1) : g.y(0), g.bottom};
  }
  void triangle(int64_t a, int64_t b, int64_t c) override {
    write_stl_facet(kind, out, vertex(a), vertex(b), vertex(c), facets);
  }
  void quad(int64_t c0, int64_t c1, int64_t c2, int64_t c3) override {
    // The mesher gives corners around the outline while write_stl_quad wants two opposite edges,
    // hence c3 before c2. The triangles become c0 c1 c3 and c2 c3 c1.
    write_stl_quad(kind, out, Quad{vertex(c0), vertex(c1), vertex(c3), vertex(c2)}, facets);
  }
  bool stopped() const override { return out.failed; }
  int32_t kind;
  MeshOutput& out;
  const MeshGrid& g;
  uint64_t& facets;
};

// The mesh's faces as coordIndex entries "  a b c -1", separated by ",\n";
// the last one (the bottom's) ends without comma.
struct VrmlFaceSink final : MeshFaceSink {
  VrmlFaceSink(MeshOutput& out, const MeshGrid& g) : out(out), g(g) {}
  // The separator is written ahead of every face but the first, so nobody needs to know in advance
  // which face is the last.
  void begin_face() {
    if (open) put(out, ",\n");
    open = true;
  }
  float height(int64_t v) const {
    return v < g.points() ? g.at(static_cast<int32_t>(v % g.nx), static_cast<int32_t>(v / g.nx)) : g.bottom;
  }
  void triangle(int64_t a, int64_t b, int64_t c) override {
    begin_face();
    put_line(out, "  %d %d %d -1", {static_cast<double>(a), static_cast<double>(b), static_cast<double>(c)});
  }
  void quad(int64_t c0, int64_t c1, int64_t c2, int64_t c3) override {
    const float u = height(c0), v = height(c1), w = height(c3), x = height(c2);
    // One face is kept only when two opposite edges are each level. Heights 5, 5, 7, 7 around the
    // outline stay one quad; 5, 6, 7, 6 are split.
    if (!((u == v && w == x) || (u == w && v == x))) {
      // Splits along the same diagonal, c1 to c3, as the STL output, so both formats describe the
      // same surface.
      triangle(c0, c1, c3);
      triangle(c2, c3, c1);
      return;
    }
    begin_face();
    put_line(out, bottom ? "%d %d %d %d -1" : "  %d %d %d %d -1",
             {static_cast<double>(c0), static_cast<double>(c1), static_cast<double>(c2), static_cast<double>(c3)});
  }
  void end() {
    if (open) put(out, "\n");
    open = false;
  }
  bool stopped() const override { return out.failed; }
  MeshOutput& out;
  const MeshGrid& g;
  bool open = false;    // a face is written whose line is not ended yet
  bool bottom = false;  // the bottom's faces: its quad is written unindented
};

// Leaves the Shape node open: the caller adds the geometry and writes the last closing brace.
void write_material(MeshOutput& out) {
  const ColorRef c = ini_settings.colors.work;
  put(out, "#VRML V2.0 utf8\n");
  put(out, "Shape {\n");
  put(out, " appearance Appearance {\n");
  put(out, "  material Material {\n");
  // Color channels 0 to 255 become 0 to 1; 128 is written as 0.501961.
  put_line(out, "   diffuseColor %f %f %f\n",
           {color_red(c) / 255.0, color_green(c) / 255.0, color_blue(c) / 255.0});
  put(out, "  }\n");
  put(out, " }\n");
}

// The order of the points is their numbering in coordIndex, so it must match StlFaceSink::vertex:
// the grid row by row, then the bottom corners with X changing first.
void write_vrml_points(MeshOutput& out, const MeshGrid& g) {
  put(out, "  geometry IndexedFaceSet {\n");
  // The walls follow the machined profile: their polygons are not convex.
  put(out, "    convex FALSE\n");
  put(out, "    coord Coordinate {\n");
  put(out, "      point [\n");
  // A failed write is noticed once per row, which spares formatting the rest of a large grid.
  for (int32_t j = 0; j < g.ny && !out.failed; ++j) {
    for (int32_t i = 0; i < g.nx; ++i) {
      put_line(out, "        %f %f %f,\n", {g.origin_x + i * g.pitch, g.origin_y + j * g.pitch, g.at(i, j)});
    }
  }
  put_line(out, "        %f %f %f,\n", {g.origin_x, g.origin_y, g.origin_z});
  put_line(out, "        %f %f %f,\n", {g.max_x, g.origin_y, g.origin_z});
  put_line(out, "        %f %f %f,\n", {g.origin_x, g.max_y, g.origin_z});
  put_line(out, "        %f %f %f\n", {g.max_x, g.max_y, g.origin_z});
  put(out, "      ]\n");
  put(out, "    }\n");
  put(out, "    coordIndex [\n");
}

// The 80-byte title: the file's name without folder, cut at a character
// boundary, then blanks.
std::string stl_title(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  std::string title(cut_text_by_characters(name, kStlTitleBytes));
  // The padding must give exactly 80 bytes, because the facet count follows at that offset and is
  // later rewritten there.
  title.resize(kStlTitleBytes, ' ');
  return title;
}

int fail(const std::string& why) {
  model_export_error = why;
  return kModelExportFailed;
}

// The mesh written to an open stream; ModelExportResult.
int write_mesh(int32_t kind, MeshOutput& out, const MeshGrid& g, const std::string& path) {
  uint64_t facets = 0;
  const bool binary = kind == kModelStlBinary || kind == kModelStlBinaryBig;
  if (kind == kModelStlText) {
    put(out, "solid\n");
  } else if (binary) {
    put(out, stl_title(path));
    // Holds the place of the facet count, which is not known until the mesh is done, because
    // facets without area are skipped.
    put_word(out, 0, false);
  } else {
    write_material(out);
    write_vrml_points(out, g);
  }
  MeshMarks marks;
  // The marks are planned once and shared by the top, wall and bottom passes of either format.
  plan_closed_mesh(g, marks);
  if (kind == kModelVrmlFaces) {
    VrmlFaceSink sink(out, g);
    mesh_top_surface(g, marks, sink);
    mesh_walls(g, marks, sink);
    sink.bottom = true;
    mesh_bottom(g, marks, sink);
    sink.end();
    put(out, "    ]\n");
    put(out, "  }\n");
    put(out, "}\n");
  } else {
    StlFaceSink sink(kind, out, g, facets);
    mesh_top_surface(g, marks, sink);
    mesh_walls(g, marks, sink);
    mesh_bottom(g, marks, sink);
    if (kind == kModelStlText) put(out, "endsolid\n");
  }
  // Has to come before the seek: bytes still in the buffer would otherwise land after the count
  // instead of at the end of the mesh.
  if (!flush_mesh_output(out)) return fail(std::string("a write failed: ") + std::strerror(errno));
  if (binary) {
    // The count field has 32 bits, so 4,294,967,295 facets are the limit. The check comes after
    // the mesh is written, but the failure makes write_replacing drop the new file and keep the
    // old one.
    if (facets > std::numeric_limits<uint32_t>::max()) {
      return fail(format_c("%llu facets: more than a binary STL can count", static_cast<unsigned long long>(facets)));
    }
    uint32_t count = static_cast<uint32_t>(facets);
    // The count follows the byte order of the floats.
    if (kind == kModelStlBinaryBig) count = __builtin_bswap32(count);
    if (std::fseek(out.stream, 80, SEEK_SET) != 0 || std::fwrite(&count, 4, 1, out.stream) != 1) {
      return fail(std::string("the facet count cannot be written: ") + std::strerror(errno));
    }
  }
  return kModelExportOk;
}

// Writes through a replacement of `path`, the target replaced only when
// `write` and the close succeed.
template <typename Write>
int write_replacing(const std::string& path, const Write& write) {
  FileReplacement file;
  std::string error;
  if (!begin_file_replacement(path, file, &error)) return fail(error);
  MeshOutput out;
  out.stream = file.stream;
  // `write` must flush before it returns success, since bytes left in this buffer would be lost
  // when the file is committed.
  const int rc = write(out);
  if (rc != kModelExportOk) {
    abandon_file_replacement(file);
    return rc;
  }
  if (!commit_file_replacement(file, &error)) return fail(error);
  return kModelExportOk;
}

}  // namespace

// A failure is final: later calls write nothing and return false. The buffer is emptied even then,
// so memory stays bounded while the caller winds down.
bool flush_mesh_output(MeshOutput& out) {
  if (!out.failed && !out.buffer.empty()) {
    if (!out.stream || std::fwrite(out.buffer.data(), 1, out.buffer.size(), out.stream) != out.buffer.size()) {
      out.failed = true;
    }
  }
  out.buffer.clear();
  return !out.failed;
}

// Corners come as two opposite edges, q0 q1 and q2 q3, not around the outline. The second triangle
// runs backwards to keep the same winding: for (0,0), (1,0), (0,1), (1,1) both normals point to
// +Z.
void write_stl_quad(int32_t kind, MeshOutput& out, const Quad& q, uint64_t& facets) {
  write_stl_facet(kind, out, q[0], q[1], q[2], facets);
  write_stl_facet(kind, out, q[3], q[2], q[1], facets);
}

int export_work_mesh(int32_t kind, const std::string& path) {
  model_export_error.clear();
  if (kind < kModelStlText || kind > kModelVrmlFaces) return fail(format_c("no mesh kind %d", kind));
  std::string why;
  if (!work_exportable(why)) return fail(why);
  const MeshGrid g = mesh_grid();
  // With the four bottom corners the highest index is nx x ny + 3. A grid of 46341 x 46341 has
  // 2,147,488,281 points and is refused; the cast keeps the product in 64 bits.
  if (kind == kModelVrmlFaces && g.nx * static_cast<int64_t>(g.ny) + 3 > std::numeric_limits<int32_t>::max()) {
    return fail("more points than VRML indices can number");
  }
  // All refusals come before this call, so a rejected export never creates a file or touches the
  // target.
  return write_replacing(path, [&](MeshOutput& out) { return write_mesh(kind, out, g, path); });
}

int export_work_elevation_grid(const std::string& path) {
  model_export_error.clear();
  std::string why;
  if (!work_exportable(why)) return fail(why);
  const MeshGrid g = mesh_grid();
  return write_replacing(path, [&](MeshOutput& out) {
    write_material(out);
    put(out, " geometry ElevationGrid {\n");
    put_line(out, "  xDimension %d\n  zDimension %d\n", {static_cast<double>(g.nx), static_cast<double>(g.ny)});
    put_line(out, "  xSpacing %f\n  zSpacing %f\n", {g.pitch, g.pitch});
    put(out, "  height[\n");
    // Rows go out from the highest Y to the lowest. In an ElevationGrid heights rise along Y and
    // rows advance along +Z, so work Y has to run toward -Z; ascending rows would give a mirrored
    // model.
    for (int32_t j = g.ny - 1; j >= 0 && !out.failed; --j) {
      for (int32_t i = 0; i < g.nx; ++i) {
        // Every height as it stands: the grid is no solid, nothing to close.
        put_line(out, j == 0 && i == g.nx - 1 ? "  %f\n" : "  %f,\n", {g.h[g.index(i, j)]});
      }
    }
    put(out, "  ]\n");
    put(out, " }\n");
    put(out, "}\n");
    if (!flush_mesh_output(out)) return fail(std::string("a write failed: ") + std::strerror(errno));
    // The cast gives both returns of the lambda the type int, which its deduced return type
    // requires.
    return static_cast<int>(kModelExportOk);
  });
}

// The height grid has its own writer without a closed mesh; other kinds go to the mesh export,
// which refuses those it does not know.
int export_work_model(int32_t kind, const std::string& path) {
  if (kind == kModelVrmlGrid) return export_work_elevation_grid(path);
  return export_work_mesh(kind, path);
}

// Every failure gets the same text, even when there is no work to write; the actual reason appears
// only in the log line of report_model_export_result.
void model_export_message(int code, std::string& text, std::string& caption) {
  text.clear();
  caption.clear();
  if (code == kModelExportOk) return;
  text = "Write Error";
  caption = "Disk Over?";
}

void report_model_export_result(int code, const std::string& path) {
  if (code == kModelExportOk) return;
  std::string text, caption;
  model_export_message(code, text, caption);
  write_log_line("model export: " + path + ": " + model_export_error + "\n");
  show_message_box(text, caption, kMbOk | kMbTopmost);
}
