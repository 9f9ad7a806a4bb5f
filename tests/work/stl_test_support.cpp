/*
 * Builds small meshes, writes them as text or binary STL bytes, and works out by brute force the
 * heights an import of them should give. Facets come from facet_of, alone or through the pyramid
 * and square builders. They go to stl_text or stl_binary for the file, and the same mesh goes to
 * reference_heights, which tries each grid point against each facet. The reference uses the
 * doubles of the mesh, while binary files hold floats, so results from those agree within a
 * tolerance and not always exactly.
 */
#include "work/stl_test_support.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "platform/text.h"

namespace {

Vec3 sub(const Vec3& a, const Vec3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec3 cross(const Vec3& a, const Vec3& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

void put_word(std::string& out, uint32_t w, bool big) {
  // Reverses the four bytes: 0x01020304 becomes 0x04030201. Without this the word keeps the
  // machine's own order, so the two forms are little- and big-endian on a little-endian machine.
  if (big) w = ((w & 0xFF) << 24) | ((w & 0xFF00) << 8) | ((w >> 8) & 0xFF00) | (w >> 24);
  char raw[4];
  std::memcpy(raw, &w, 4);
  out.append(raw, 4);
}

void put_float(std::string& out, double v, bool big) {
  const float f = static_cast<float>(v);
  uint32_t w;
  std::memcpy(&w, &f, 4);
  put_word(out, w, big);
}

// Inside or on the triangle by barycentric signs, in XY.
bool holds(const std::array<Vec3, 3>& t, double x, double y) {
  for (const Vec3& v : t) {
    if (std::hypot(v.x - x, v.y - y) < 0.01) return true;
  }
  auto side = [](const Vec3& a, const Vec3& b, double px, double py) {
    return (b.x - a.x) * (py - a.y) - (b.y - a.y) * (px - a.x);
  };
  const double s0 = side(t[0], t[1], x, y), s1 = side(t[1], t[2], x, y), s2 = side(t[2], t[0], x, y);
  const double eps = 1e-9;
  // Three signs that agree mean inside, whichever way round the vertices run. For (0, 0) (10, 0)
  // (0, 10) the point (2, 2) gives 20, 60 and 20. The small margin keeps points on an edge in.
  return (s0 >= -eps && s1 >= -eps && s2 >= -eps) || (s0 <= eps && s1 <= eps && s2 <= eps);
}

}  // namespace

TestFacet facet_of(Vec3 a, Vec3 b, Vec3 c) {
  Vec3 n = cross(sub(b, a), sub(c, a));
  const double len = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
  // Vertices that coincide or lie on a line give length 0, and the normal stays zero instead of
  // being divided by it.
  if (len > 0) n = {n.x / len, n.y / len, n.z / len};
  return TestFacet{{a, b, c}, n};
}

std::string stl_text(const TestMesh& mesh, bool crlf) {
  const char* end = crlf ? "\r\n" : "\n";
  std::string out = std::string("solid test") + end;
  for (const TestFacet& f : mesh) {
    out += format_c("  facet normal %.17g %.17g %.17g%s", f.normal.x, f.normal.y, f.normal.z, end);
    out += std::string("    outer loop") + end;
    for (const Vec3& v : f.v) out += format_c("      vertex %.17g %.17g %.17g%s", v.x, v.y, v.z, end);
    out += std::string("    endloop") + end + "  endfacet" + end;
  }
  out += std::string("endsolid test") + end;
  return out;
}

std::string stl_binary(const TestMesh& mesh, bool big, int64_t count) {
  std::string out(80, ' ');
  // A given count is written as it is, even when it disagrees with the records that follow; the
  // tests of damaged files need that.
  put_word(out, static_cast<uint32_t>(count < 0 ? static_cast<int64_t>(mesh.size()) : count), big);
  for (const TestFacet& f : mesh) {
    put_float(out, f.normal.x, big);
    put_float(out, f.normal.y, big);
    put_float(out, f.normal.z, big);
    for (const Vec3& v : f.v) {
      put_float(out, v.x, big);
      put_float(out, v.y, big);
      put_float(out, v.z, big);
    }
    out.append(2, '\0');
  }
  return out;
}

std::vector<double> reference_heights(const TestMesh& mesh, const ReferenceGrid& g, double fill) {
  std::vector<double> h(static_cast<std::size_t>(g.nx) * static_cast<std::size_t>(g.ny), fill);
  for (const TestFacet& f : mesh) {
    const auto& t = f.v;
    if (t[0] == t[1] || t[1] == t[2] || t[2] == t[0]) continue;
    if ((t[0].x == t[1].x && t[1].x == t[2].x) || (t[0].y == t[1].y && t[1].y == t[2].y)) continue;
    const Vec3 n = cross(sub(t[1], t[0]), sub(t[2], t[0]));
    const double len = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
    if (std::fabs(n.z / len) < 1e-8) continue;
    const double lo = std::min({t[0].z, t[1].z, t[2].z}), hi = std::max({t[0].z, t[1].z, t[2].z});
    for (int32_t j = 0; j < g.ny; ++j) {
      for (int32_t i = 0; i < g.nx; ++i) {
        const double x = g.origin_x + i * g.pitch, y = g.origin_y + j * g.pitch;
        if (!holds(t, x, y)) continue;
        // The plane through the vertices, solved for Z. The stored normal is not used, so a wrong
        // one cannot mislead the reference.
        double z = t[0].z - (n.x * (x - t[0].x) + n.y * (y - t[0].y)) / n.z;
        z = (z > hi + 5.0 || z < lo - 5.0) ? g.origin_z : std::clamp(z, lo, hi);
        const float zf = static_cast<float>(z);
        double& cell = h[static_cast<std::size_t>(j) * g.nx + i];
        // The highest facet wins, and the fill value acts as a floor.
        cell = std::max(cell, static_cast<double>(zf));
      }
    }
  }
  return h;
}

TestMesh pyramid_mesh(double w, double d, double ax, double ay, double h) {
  const Vec3 a{0, 0, 0}, b{w, 0, 0}, c{w, d, 0}, e{0, d, 0}, top{ax, ay, h};
  // The sides face outward, and the two halves of the base run the other way round so that they
  // face down.
  return {facet_of(a, b, top), facet_of(b, c, top), facet_of(c, e, top), facet_of(e, a, top),
          facet_of(a, c, b), facet_of(a, e, c)};
}

TestMesh square_mesh(double s, double z) {
  return {facet_of({0, 0, z}, {s, 0, z}, {s, s, z}), facet_of({0, 0, z}, {s, s, z}, {0, s, z})};
}

void write_bytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // A failed assertion returns from this function alone; the calling test goes on, marked as
  // failed.
  ASSERT_TRUE(out.good()) << path;
}

std::string read_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}
