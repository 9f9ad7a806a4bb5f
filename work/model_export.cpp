// The mesh export (top surface merged into flat and ruled blocks, four
// walls and the bottom, as STL text, STL binary or VRML faces) and the
// ElevationGrid, written through a checked file replacement.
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
#include "work/state.h"
#include "work/stl_file.h"

static_assert(std::endian::native == std::endian::little, "the binary STL is assembled as little-endian memory");

std::string model_export_error;

namespace {

constexpr std::size_t kFlushBytes = std::size_t{1} << 20;
constexpr std::size_t kStlTitleBytes = 80;

using Corner = std::array<float, 3>;
using Quad = std::array<Corner, 4>;

void put(MeshOutput& out, std::string_view text) {
  out.buffer.append(text);
  if (out.buffer.size() >= kFlushBytes) flush_mesh_output(out);
}

// "%f" of a value, locale-free: to_chars with precision 6 in fixed form
// prints exactly what printf does in the C locale.
void put_fixed(MeshOutput& out, double v) {
  char text[400];
  const std::to_chars_result r = std::to_chars(text, text + sizeof text, v, std::chars_format::fixed, 6);
  out.buffer.append(text, r.ptr);
}

void put_int(MeshOutput& out, int64_t v) {
  char text[24];
  const std::to_chars_result r = std::to_chars(text, text + sizeof text, v);
  out.buffer.append(text, r.ptr);
}

// Text with the values put in at each "%f" and "%d" of `format`.
void put_line(MeshOutput& out, const char* format, std::initializer_list<double> values) {
  const double* v = values.begin();
  for (const char* p = format; *p; ++p) {
    if (p[0] == '%' && (p[1] == 'f' || p[1] == 'd')) {
      if (p[1] == 'f') {
        put_fixed(out, *v++);
      } else {
        put_int(out, static_cast<int64_t>(*v++));
      }
      ++p;
    } else {
      out.buffer.push_back(*p);
    }
  }
  if (out.buffer.size() >= kFlushBytes) flush_mesh_output(out);
}

void put_word(MeshOutput& out, uint32_t word, bool big) {
  if (big) word = __builtin_bswap32(word);
  char raw[4];
  std::memcpy(raw, &word, 4);
  out.buffer.append(raw, 4);
}

void put_float(MeshOutput& out, float v, bool big) { put_word(out, std::bit_cast<uint32_t>(v), big); }

// (b - a) x (c - a) in double, divided by its length; false for length 0.
bool unit_normal(const Corner& a, const Corner& b, const Corner& c, double n[3]) {
  const double ux = static_cast<double>(b[0]) - a[0], uy = static_cast<double>(b[1]) - a[1],
               uz = static_cast<double>(b[2]) - a[2];
  const double vx = static_cast<double>(c[0]) - a[0], vy = static_cast<double>(c[1]) - a[1],
               vz = static_cast<double>(c[2]) - a[2];
  n[0] = uy * vz - uz * vy;
  n[1] = uz * vx - ux * vz;
  n[2] = ux * vy - uy * vx;
  const double len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
  if (!(len > 0)) return false;
  for (int k = 0; k < 3; ++k) n[k] /= len;
  return true;
}

void write_stl_facet(int32_t kind, MeshOutput& out, const Corner& a, const Corner& b, const Corner& c,
                     uint64_t& facets) {
  double n[3];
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
    out.buffer.append(2, '\0');
    if (out.buffer.size() >= kFlushBytes) flush_mesh_output(out);
  }
  ++facets;
}

// The work as the mesher reads it.
struct MeshGrid {
  int32_t nx, ny;
  double origin_x, origin_y, origin_z, pitch, max_x, max_y;
  const float* h;
  float at(int32_t i, int32_t j) const { return h[static_cast<int64_t>(j) * nx + i]; }
  int64_t index(int32_t i, int32_t j) const { return static_cast<int64_t>(j) * nx + i; }
  float x(int32_t i) const { return static_cast<float>(origin_x + i * pitch); }
  float y(int32_t j) const { return static_cast<float>(origin_y + j * pitch); }
};

bool work_exportable(std::string& why) {
  const WorkGrid& g = work_grid;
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
  return MeshGrid{g.nx,
                  g.ny,
                  g.origin_x,
                  g.origin_y,
                  work_extent.origin_z,
                  g.pitch,
                  g.origin_x + (g.nx - 1) * g.pitch,
                  g.origin_y + (g.ny - 1) * g.pitch,
                  g.current_heights.data()};
}

// One merged block of the top surface: cells i .. k - 1, j .. m - 1.
struct Block {
  int32_t i, j, k, m;
};

Block grow_block(const MeshGrid& g, const std::vector<uint8_t>& used, int32_t i, int32_t j) {
  int32_t k = i + 1, m = j + 1;
  const float a = g.at(i, j), b = g.at(i + 1, j), c = g.at(i, j + 1), d = g.at(i + 1, j + 1);
  if (a == b && a == c && a == d) {
    const float v = a;
    while (k + 1 < g.nx && !used[g.index(k, j)] && g.at(k + 1, j) == v && g.at(k + 1, m) == v) ++k;
    for (;;) {
      if (!(m < g.ny - 1)) break;
      bool level = true;
      for (int32_t q = i; q <= k && level; ++q) level = g.at(q, m + 1) == v;
      if (!level) break;
      ++m;
    }
  } else if (a == b && c == d) {
    while (k + 1 < g.nx && !used[g.index(k, j)] && g.at(k + 1, j) == a && g.at(k + 1, m) == g.at(i, m)) ++k;
  } else if (a == c && b == d && m < g.ny - 1) {
    while (m < g.ny - 1 && g.at(i, m + 1) == a && g.at(i + 1, m + 1) == b) ++m;
  }
  return Block{i, j, k, m};
}

Corner top_corner(const MeshGrid& g, int32_t i, int32_t j) { return Corner{g.x(i), g.y(j), g.at(i, j)}; }

void write_top_block_stl(int32_t kind, MeshOutput& out, const MeshGrid& g, const Block& b, uint64_t& facets) {
  write_stl_quad(kind, out,
                 Quad{top_corner(g, b.i, b.j), top_corner(g, b.k, b.j), top_corner(g, b.i, b.m),
                      top_corner(g, b.k, b.m)},
                 facets);
}

void write_top_block_vrml(MeshOutput& out, const MeshGrid& g, const Block& b) {
  const float u = g.at(b.i, b.j), v = g.at(b.k, b.j), w = g.at(b.i, b.m), x = g.at(b.k, b.m);
  const double ij = static_cast<double>(g.index(b.i, b.j)), kj = static_cast<double>(g.index(b.k, b.j));
  const double im = static_cast<double>(g.index(b.i, b.m)), km = static_cast<double>(g.index(b.k, b.m));
  if ((u == v && w == x) || (u == w && v == x)) {
    put_line(out, "  %d %d %d %d -1,\n", {ij, kj, km, im});
  } else {
    put_line(out, "  %d %d %d -1,\n", {ij, kj, im});
    put_line(out, "  %d %d %d -1,\n", {km, im, kj});
  }
}

// The top surface, each grid point visited once by the block search.
void write_top_surface(int32_t kind, MeshOutput& out, const MeshGrid& g, uint64_t& facets) {
  std::vector<uint8_t> used(static_cast<std::size_t>(g.nx) * static_cast<std::size_t>(g.ny), 0);
  for (int32_t j = 0; j + 1 < g.ny && !out.failed; ++j) {
    for (int32_t i = 0; i + 1 < g.nx; ++i) {
      if (used[g.index(i, j)]) continue;
      const Block b = grow_block(g, used, i, j);
      for (int32_t r = b.j; r < b.m; ++r)
        for (int32_t c = b.i; c < b.k; ++c) used[g.index(c, r)] = 1;
      if (kind == kModelVrmlFaces) {
        write_top_block_vrml(out, g, b);
      } else {
        write_top_block_stl(kind, out, g, b, facets);
      }
    }
  }
}

// One wall along an edge of `count` points, the top of point t at
// `top(t)`: a quad wherever the edge height changes, equal runs merged.
// `s_first` says the quad runs from s to t (front, right) rather than from
// t to s (back, left), so that its normal points out of the solid.
template <typename Top>
void write_wall(int32_t kind, MeshOutput& out, int32_t count, const Top& top, float bottom, bool s_first,
                uint64_t& facets) {
  int32_t s = 0;
  for (int32_t t = 1; t < count; ++t) {
    const Corner ts = top(s), tt = top(t);
    const bool emit = ts[2] != tt[2] || t == count - 1 || tt[2] != top(t + 1)[2];
    if (!emit) continue;
    const Corner bs{ts[0], ts[1], bottom}, bt{tt[0], tt[1], bottom};
    if (s_first) {
      write_stl_quad(kind, out, Quad{ts, bs, tt, bt}, facets);
    } else {
      write_stl_quad(kind, out, Quad{tt, bt, ts, bs}, facets);
    }
    s = t;
  }
}

void write_stl_walls_and_bottom(int32_t kind, MeshOutput& out, const MeshGrid& g, uint64_t& facets) {
  const float bottom = static_cast<float>(g.origin_z);
  const int32_t last_i = g.nx - 1, last_j = g.ny - 1;
  write_wall(kind, out, g.nx, [&](int32_t i) { return top_corner(g, i, 0); }, bottom, true, facets);
  write_wall(kind, out, g.ny, [&](int32_t j) { return top_corner(g, last_i, j); }, bottom, true, facets);
  write_wall(kind, out, g.nx, [&](int32_t i) { return top_corner(g, i, last_j); }, bottom, false, facets);
  write_wall(kind, out, g.ny, [&](int32_t j) { return top_corner(g, 0, j); }, bottom, false, facets);
  const float x0 = g.x(0), x1 = g.x(last_i), y0 = g.y(0), y1 = g.y(last_j);
  write_stl_quad(kind, out, Quad{Corner{x0, y0, bottom}, Corner{x0, y1, bottom}, Corner{x1, y0, bottom},
                                 Corner{x1, y1, bottom}},
                 facets);
}

void put_index_line(MeshOutput& out, int64_t index) {
  put_int(out, index);
  put(out, ",\n");
}

void write_vrml_walls_and_bottom(MeshOutput& out, const MeshGrid& g) {
  const double n = static_cast<double>(static_cast<int64_t>(g.nx) * g.ny);
  const int32_t last_i = g.nx - 1, last_j = g.ny - 1;
  for (int32_t i = last_i; i >= 0; --i) put_index_line(out, g.index(i, 0));
  put_line(out, "%d %d -1,\n", {n, n + 1});
  for (int32_t j = last_j; j >= 0; --j) put_index_line(out, g.index(last_i, j));
  put_line(out, "%d %d -1,\n", {n + 1, n + 3});
  for (int32_t i = 0; i <= last_i; ++i) put_index_line(out, g.index(i, last_j));
  put_line(out, "%d %d -1,\n", {n + 3, n + 2});
  for (int32_t j = 0; j <= last_j; ++j) put_index_line(out, g.index(0, j));
  put_line(out, "%d %d -1,\n", {n + 2, n});
  put_line(out, "%d %d %d %d -1\n", {n, n + 2, n + 3, n + 1});
}

void write_material(MeshOutput& out) {
  const ColorRef c = ini_settings.colors.work;
  put(out, "#VRML V2.0 utf8\n");
  put(out, "Shape {\n");
  put(out, " appearance Appearance {\n");
  put(out, "  material Material {\n");
  put_line(out, "   diffuseColor %f %f %f\n",
           {color_red(c) / 255.0, color_green(c) / 255.0, color_blue(c) / 255.0});
  put(out, "  }\n");
  put(out, " }\n");
}

void write_vrml_points(MeshOutput& out, const MeshGrid& g) {
  put(out, "  geometry IndexedFaceSet {\n");
  // The walls follow the machined profile: their polygons are not convex.
  put(out, "    convex FALSE\n");
  put(out, "    coord Coordinate {\n");
  put(out, "      point [\n");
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
    put_word(out, 0, false);
  } else {
    write_material(out);
    write_vrml_points(out, g);
  }
  write_top_surface(kind, out, g, facets);
  if (kind == kModelVrmlFaces) {
    write_vrml_walls_and_bottom(out, g);
    put(out, "    ]\n");
    put(out, "  }\n");
    put(out, "}\n");
  } else {
    write_stl_walls_and_bottom(kind, out, g, facets);
    if (kind == kModelStlText) put(out, "endsolid\n");
  }
  if (!flush_mesh_output(out)) return fail(std::string("a write failed: ") + std::strerror(errno));
  if (binary) {
    if (facets > std::numeric_limits<uint32_t>::max()) {
      return fail(format_c("%llu facets: more than a binary STL can count", static_cast<unsigned long long>(facets)));
    }
    uint32_t count = static_cast<uint32_t>(facets);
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
  const int rc = write(out);
  if (rc != kModelExportOk) {
    abandon_file_replacement(file);
    return rc;
  }
  if (!commit_file_replacement(file, &error)) return fail(error);
  return kModelExportOk;
}

}  // namespace

bool flush_mesh_output(MeshOutput& out) {
  if (!out.failed && !out.buffer.empty()) {
    if (!out.stream || std::fwrite(out.buffer.data(), 1, out.buffer.size(), out.stream) != out.buffer.size()) {
      out.failed = true;
    }
  }
  out.buffer.clear();
  return !out.failed;
}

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
  if (kind == kModelVrmlFaces && g.nx * static_cast<int64_t>(g.ny) + 3 > std::numeric_limits<int32_t>::max()) {
    return fail("more points than VRML indices can number");
  }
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
    for (int32_t j = g.ny - 1; j >= 0 && !out.failed; --j) {
      for (int32_t i = 0; i < g.nx; ++i) {
        put_line(out, j == 0 && i == g.nx - 1 ? "  %f\n" : "  %f,\n", {g.at(i, j)});
      }
    }
    put(out, "  ]\n");
    put(out, " }\n");
    put(out, "}\n");
    if (!flush_mesh_output(out)) return fail(std::string("a write failed: ") + std::strerror(errno));
    return static_cast<int>(kModelExportOk);
  });
}

int export_work_model(int32_t kind, const std::string& path) {
  if (kind == kModelVrmlGrid) return export_work_elevation_grid(path);
  return export_work_mesh(kind, path);
}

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
