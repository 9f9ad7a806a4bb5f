// The exported mesh is closed, by an oracle of its own: every file is read
// back by this test's readers (binary STL by its bytes, text STL by its
// vertex texts, VRML by its point indices), and every directed edge must
// appear exactly once and its reverse exactly once; no facet may be
// degenerate or face inward, and the solid's volume must be the grid's own
// (each cell two prisms split from (i + 1, j) to (i, j + 1), heights below
// the bottom counted at the bottom). The works: random heights, steps of
// random rectangles, single cells, cuts along the edges of the work and
// holes through it.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/ini_settings.h"
#include "core/state.h"
#include "cutting/state.h"
#include "work/model_export.h"
#include "work/state.h"
#include "work/stl_file.h"
#include "work/work_test_support.h"

namespace {

class ClosedMeshTest : public WorkTest {
 protected:
  void SetUp() override {
    WorkTest::SetUp();
    ini_settings.auto_pitch = 0;
  }
  std::string path(const std::string& name) { return dir_.path() + "/" + name; }
};

// A triangle mesh as read back: vertex numbers by identity in the file and
// their positions.
struct ReadMesh {
  std::vector<std::array<double, 3>> points;
  std::vector<std::array<int, 3>> triangles;
  int degenerate = 0;    // facets of no area
  int inward = 0;        // STL facets whose stored normal opposes their corner order
  std::string problem;   // set when the file could not be read
};

std::string file_bytes(const std::string& p) {
  std::FILE* f = std::fopen(p.c_str(), "rb");
  if (!f) return {};
  std::string s;
  char buf[65536];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
  std::fclose(f);
  return s;
}

std::array<double, 3> cross_of(const std::array<double, 3>& a, const std::array<double, 3>& b,
                               const std::array<double, 3>& c) {
  const double u[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
  const double v[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
  return {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
}

void add_facet(ReadMesh& m, const std::array<int, 3>& t, const double* normal) {
  const auto c = cross_of(m.points[static_cast<std::size_t>(t[0])], m.points[static_cast<std::size_t>(t[1])],
                          m.points[static_cast<std::size_t>(t[2])]);
  if (c[0] == 0 && c[1] == 0 && c[2] == 0) ++m.degenerate;
  if (normal && c[0] * normal[0] + c[1] * normal[1] + c[2] * normal[2] <= 0) ++m.inward;
  m.triangles.push_back(t);
}

// Binary STL: a vertex is its three float32 bit patterns.
ReadMesh read_binary_stl(const std::string& p, bool big) {
  ReadMesh m;
  const std::string b = file_bytes(p);
  if (b.size() < 84 || (b.size() - 84) % 50 != 0) {
    m.problem = "not a whole binary STL";
    return m;
  }
  std::map<std::array<uint32_t, 3>, int> ids;
  auto word = [&](std::size_t at) {
    uint32_t w;
    std::memcpy(&w, b.data() + at, 4);
    return big ? __builtin_bswap32(w) : w;
  };
  auto as_float = [](uint32_t w) {
    float f;
    std::memcpy(&f, &w, 4);
    return static_cast<double>(f);
  };
  for (std::size_t at = 84; at + 50 <= b.size(); at += 50) {
    const double n[3] = {as_float(word(at)), as_float(word(at + 4)), as_float(word(at + 8))};
    std::array<int, 3> t{};
    for (std::size_t v = 0; v < 3; ++v) {
      const std::array<uint32_t, 3> key{word(at + 12 + 12 * v), word(at + 16 + 12 * v), word(at + 20 + 12 * v)};
      auto [it, fresh] = ids.emplace(key, static_cast<int>(m.points.size()));
      if (fresh) m.points.push_back({as_float(key[0]), as_float(key[1]), as_float(key[2])});
      t[v] = it->second;
    }
    add_facet(m, t, n);
  }
  if (word(80) != (b.size() - 84) / 50) m.problem = "the count at byte 80 is not the facets'";
  return m;
}

// Text STL: a vertex is the text after "vertex".
ReadMesh read_text_stl(const std::string& p) {
  ReadMesh m;
  std::istringstream in(file_bytes(p));
  std::map<std::string, int> ids;
  std::string line;
  double n[3] = {0, 0, 0};
  std::array<int, 3> t{};
  int got = 0;
  while (std::getline(in, line)) {
    const std::size_t at = line.find_first_not_of(' ');
    if (at == std::string::npos) continue;
    if (line.compare(at, 13, "facet normal ") == 0) {
      std::istringstream v(line.substr(at + 13));
      v >> n[0] >> n[1] >> n[2];
      got = 0;
    } else if (line.compare(at, 7, "vertex ") == 0) {
      const std::string key = line.substr(at + 7);
      auto [it, fresh] = ids.emplace(key, static_cast<int>(m.points.size()));
      if (fresh) {
        std::istringstream v(key);
        std::array<double, 3> q{};
        v >> q[0] >> q[1] >> q[2];
        m.points.push_back(q);
      }
      if (got < 3) t[static_cast<std::size_t>(got)] = it->second;
      ++got;
    } else if (line.compare(at, 7, "endloop") == 0) {
      if (got != 3) m.problem = "a loop without three vertices";
      add_facet(m, t, n);
    }
  }
  return m;
}

// VRML IndexedFaceSet: vertices are the point list's indices; a face of
// more than three indices is fanned from its first (the faces are planar
// and convex).
ReadMesh read_vrml_faces(const std::string& p) {
  ReadMesh m;
  const std::string s = file_bytes(p);
  const std::size_t pts = s.find("point [");
  const std::size_t pts_end = s.find(']', pts);
  const std::size_t idx = s.find("coordIndex [");
  const std::size_t idx_end = s.find(']', idx);
  if (pts == std::string::npos || pts_end == std::string::npos || idx == std::string::npos ||
      idx_end == std::string::npos) {
    m.problem = "no point list or coordIndex";
    return m;
  }
  std::string list = s.substr(pts + 7, pts_end - pts - 7);
  std::replace(list.begin(), list.end(), ',', ' ');
  std::istringstream in(list);
  std::array<double, 3> q{};
  while (in >> q[0] >> q[1] >> q[2]) m.points.push_back(q);
  std::string faces = s.substr(idx + 12, idx_end - idx - 12);
  std::replace(faces.begin(), faces.end(), ',', ' ');
  std::istringstream f(faces);
  std::vector<int> face;
  long v;
  while (f >> v) {
    if (v != -1) {
      if (v < 0 || v >= static_cast<long>(m.points.size())) {
        m.problem = "an index outside the point list";
        return m;
      }
      face.push_back(static_cast<int>(v));
      continue;
    }
    for (std::size_t k = 1; k + 1 < face.size(); ++k) add_facet(m, {face[0], face[k], face[k + 1]}, nullptr);
    if (face.size() < 3) m.problem = "a face of fewer than three indices";
    face.clear();
  }
  if (!face.empty()) m.problem = "a face not ended by -1";
  return m;
}

// Directed edges that do not appear exactly once, or whose reverse does
// not: 0 for a closed, consistently oriented mesh.
int open_edges(const ReadMesh& m) {
  std::map<std::pair<int, int>, int> count;
  for (const auto& t : m.triangles)
    for (std::size_t k = 0; k < 3; ++k) ++count[{t[k], t[(k + 1) % 3]}];
  int bad = 0;
  for (const auto& [e, n] : count) {
    const auto r = count.find({e.second, e.first});
    if (n != 1 || r == count.end() || r->second != 1) ++bad;
  }
  return bad;
}

double mesh_volume(const ReadMesh& m) {
  double v = 0;
  for (const auto& t : m.triangles) {
    const auto& a = m.points[static_cast<std::size_t>(t[0])];
    const auto& b = m.points[static_cast<std::size_t>(t[1])];
    const auto& c = m.points[static_cast<std::size_t>(t[2])];
    v += a[0] * (b[1] * c[2] - b[2] * c[1]) - a[1] * (b[0] * c[2] - b[2] * c[0]) + a[2] * (b[0] * c[1] - b[1] * c[0]);
  }
  return v / 6;
}

// The grid's own volume above its bottom.
double solid_volume() {
  const WorkGrid& g = work_grid;
  const double z0 = static_cast<float>(work_extent.origin_z);
  auto h = [&](int i, int j) {
    return std::max(static_cast<double>(g.current_heights[static_cast<std::size_t>(j * g.nx + i)]), z0) - z0;
  };
  double v = 0;
  for (int j = 0; j + 1 < g.ny; ++j)
    for (int i = 0; i + 1 < g.nx; ++i)
      v += (h(i, j) + h(i + 1, j) + h(i, j + 1)) / 3 + (h(i + 1, j + 1) + h(i + 1, j) + h(i, j + 1)) / 3;
  return v * g.pitch * g.pitch / 2;
}

bool any_point_at_bottom() {
  const WorkGrid& g = work_grid;
  const float z0 = static_cast<float>(work_extent.origin_z);
  for (int64_t k = 0; k < g.point_count; ++k)
    if (!(g.current_heights[static_cast<std::size_t>(k)] > z0)) return true;
  return false;
}

// Works: a box of nx x ny points at pitch 0.5 from Z 0 to 10, its heights
// set by `shape`.
struct Shape {
  const char* name;
  int nx, ny;
  float (*height)(int i, int j, int nx, int ny, std::mt19937& gen);
};

std::vector<float> random_rectangles(int nx, int ny, std::mt19937& gen, const std::vector<float>& levels, int count) {
  std::vector<float> h(static_cast<std::size_t>(nx * ny), 8.0f);
  std::uniform_int_distribution<int> ix(0, nx - 1), iy(0, ny - 1), lv(0, static_cast<int>(levels.size()) - 1);
  for (int r = 0; r < count; ++r) {
    int a = ix(gen), b = ix(gen), c = iy(gen), d = iy(gen);
    if (a > b) std::swap(a, b);
    if (c > d) std::swap(c, d);
    const float v = levels[static_cast<std::size_t>(lv(gen))];
    for (int j = c; j <= d; ++j)
      for (int i = a; i <= b; ++i) h[static_cast<std::size_t>(j * nx + i)] = v;
  }
  return h;
}

float disc(int i, int j, double ci, double cj, double r) { return std::hypot(i - ci, j - cj) <= r ? 1.0f : 0.0f; }

const Shape kShapes[] = {
    {"random heights", 9, 7, [](int, int, int, int, std::mt19937& gen) {
       return std::uniform_real_distribution<float>(0.5f, 9.5f)(gen);
     }},
    {"random heights touching the bottom", 11, 6, [](int, int, int, int, std::mt19937& gen) {
       return std::max(0.0f, std::uniform_real_distribution<float>(-3.0f, 9.0f)(gen));
     }},
    {"single cell", 2, 2, [](int, int, int, int, std::mt19937& gen) {
       return std::uniform_real_distribution<float>(1.0f, 9.0f)(gen);
     }},
    {"single cell with two corners at the bottom", 2, 2,
     [](int i, int j, int, int, std::mt19937&) { return i == j ? 0.0f : 6.0f; }},
    {"single cell, one corner at the bottom", 2, 2,
     [](int i, int j, int, int, std::mt19937&) { return i + j == 0 ? 0.0f : 3.0f + i + 2 * j; }},
    {"one row of cells", 12, 2, [](int i, int j, int, int, std::mt19937&) { return 2.0f + (i % 4) + 3.0f * j; }},
    {"one column of cells", 2, 9, [](int i, int j, int, int, std::mt19937&) { return 5.0f - (j / 3) + i; }},
    {"terraces across X and ramps", 14, 10,
     [](int i, int j, int, int, std::mt19937&) { return j < 4 ? 3.0f + 0.5f * j : 5.0f + (i / 4); }},
    {"slot along the first row down to the bottom", 10, 8,
     [](int i, int j, int, int, std::mt19937&) { return j <= 1 && i >= 2 && i <= 6 ? 0.0f : 7.0f; }},
    {"every edge of the work cut to the bottom", 9, 9,
     [](int i, int j, int nx, int ny, std::mt19937&) {
       return i == 0 || j == 0 || i == nx - 1 || j == ny - 1 ? 0.0f : 4.0f + (i % 3);
     }},
    {"edges stepped at different points", 13, 11,
     [](int i, int j, int nx, int ny, std::mt19937&) {
       if (j == 0) return 2.0f + (i / 3);
       if (i == nx - 1) return 6.0f - (j / 4);
       if (j == ny - 1) return i < 5 ? 0.0f : 3.0f;
       return 5.0f;
     }},
    {"hole through the middle", 15, 13,
     [](int i, int j, int, int, std::mt19937&) { return disc(i, j, 7, 6, 3.2) > 0 ? 0.0f : 8.0f; }},
    {"hole cut below the bottom", 15, 13,
     [](int i, int j, int, int, std::mt19937&) { return disc(i, j, 7, 6, 3.2) > 0 ? -2.5f - 0.1f * i : 8.0f; }},
    {"hole through at an edge", 14, 10,
     [](int i, int j, int, int, std::mt19937&) { return disc(i, j, 13, 4, 3.0) > 0 ? 0.0f : 6.0f; }},
    {"pocket through at a corner", 10, 9,
     [](int i, int j, int, int, std::mt19937&) { return i < 4 && j < 3 ? 0.0f : 5.0f; }},
    {"pockets through at every corner", 12, 10,
     [](int i, int j, int nx, int ny, std::mt19937&) {
       return (i < 3 || i > nx - 4) && (j < 3 || j > ny - 4) ? 0.0f : 5.0f;
     }},
    {"slot through the whole width", 12, 10,
     [](int, int j, int, int, std::mt19937&) { return j >= 4 && j <= 6 ? 0.0f : 6.0f; }},
    {"slot through the whole length", 12, 10,
     [](int i, int, int, int, std::mt19937&) { return i == 5 ? 0.0f : 6.0f - 0.5f * (i > 8); }},
};

// Every kind the mesher writes, read back by this test's own readers.
struct KindCase {
  const char* suffix;
  int32_t kind;
  double volume_tolerance;  // relative: text numbers carry six decimals
};
const KindCase kKinds[] = {{"le.stl", kModelStlBinary, 1e-6},
                           {"be.stl", kModelStlBinaryBig, 1e-6},
                           {"text.stl", kModelStlText, 2e-5},
                           {"faces.wrl", kModelVrmlFaces, 2e-5}};

ReadMesh read_back(const KindCase& k, const std::string& p) {
  if (k.kind == kModelStlText) return read_text_stl(p);
  if (k.kind == kModelVrmlFaces) return read_vrml_faces(p);
  return read_binary_stl(p, k.kind == kModelStlBinaryBig);
}

void set_heights(const std::vector<float>& h) {
  WorkGrid& g = work_grid;
  ASSERT_EQ(static_cast<std::size_t>(g.point_count), h.size());
  std::copy(h.begin(), h.end(), g.current_heights.begin());
  g.work_state = kWorkCut;
}

// Exports the current work in every kind and checks each file.
void expect_closed(const std::string& folder, const std::string& what) {
  const bool genus_zero = !any_point_at_bottom();
  const double volume = solid_volume();
  for (const KindCase& k : kKinds) {
    const std::string file = folder + "/mesh." + k.suffix;
    const std::string label = what + " (" + k.suffix + ")";
    ASSERT_EQ(export_work_mesh(k.kind, file), kModelExportOk) << label;
    const ReadMesh m = read_back(k, file);
    ASSERT_TRUE(m.problem.empty()) << label << ": " << m.problem;
    EXPECT_EQ(open_edges(m), 0) << label << ": directed edges without exactly one reverse";
    EXPECT_EQ(m.degenerate, 0) << label << ": facets of no area";
    EXPECT_EQ(m.inward, 0) << label << ": normals against the corner order";
    EXPECT_NEAR(mesh_volume(m), volume, 1e-4 + k.volume_tolerance * std::fabs(volume)) << label;
    if (genus_zero && k.kind != kModelVrmlFaces) {
      // A closed surface of a ball: V - E + F = 2 with E = 3F / 2, so
      // F = 2V - 4, the fewest triangles these vertices allow.
      EXPECT_EQ(m.triangles.size(), 2 * m.points.size() - 4) << label;
    }
  }
}

TEST_F(ClosedMeshTest, every_edge_of_every_kind_is_shared_once_each_way_and_the_volume_is_the_grids) {
  for (const Shape& s : kShapes) {
    const int seeds = std::string(s.name).find("random") != std::string::npos || s.nx == 2 ? 4 : 1;
    for (int seed = 1; seed <= seeds; ++seed) {
      make_box_work({0, 0, 0}, {(s.nx - 1) * 0.5, (s.ny - 1) * 0.5, 10}, 0.5);
      ASSERT_EQ(work_grid.nx, s.nx) << s.name;
      ASSERT_EQ(work_grid.ny, s.ny) << s.name;
      std::mt19937 gen(static_cast<uint32_t>(seed));
      std::vector<float> h(static_cast<std::size_t>(s.nx * s.ny));
      for (int j = 0; j < s.ny; ++j)
        for (int i = 0; i < s.nx; ++i) h[static_cast<std::size_t>(j * s.nx + i)] = s.height(i, j, s.nx, s.ny, gen);
      set_heights(h);
      expect_closed(dir_.path(), std::string(s.name) + " seed " + std::to_string(seed));
    }
  }
}

// Random rectangles over a level top: flat blocks of every size meeting
// shorter ones along their sides (T-junctions everywhere), some raised,
// some lowered, some through to the bottom.
TEST_F(ClosedMeshTest, random_steps_with_and_without_holes_through_are_closed) {
  struct Steps {
    const char* name;
    std::vector<float> levels;
  } cases[] = {{"steps", {3.0f, 5.5f, 9.0f, 6.25f}}, {"steps with holes through", {0.0f, 4.0f, 0.0f, 7.5f}}};
  for (const Steps& c : cases) {
    for (uint32_t seed = 1; seed <= 12; ++seed) {
      std::mt19937 gen(seed);
      const int nx = 8 + static_cast<int>(gen() % 20), ny = 6 + static_cast<int>(gen() % 15);
      make_box_work({-3, 2, -1}, {-3 + (nx - 1) * 0.5, 2 + (ny - 1) * 0.5, 10}, 0.5);
      ASSERT_EQ(work_grid.nx, nx);
      set_heights(random_rectangles(nx, ny, gen, c.levels, 4 + static_cast<int>(seed)));
      expect_closed(dir_.path(), std::string(c.name) + " seed " + std::to_string(seed));
    }
  }
}

}  // namespace
