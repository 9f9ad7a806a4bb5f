// Model export: the facets and bytes of small works in every kind, the
// writer against this project's STL reader for several works, the closed
// solid (its volume the same about any point and equal to the grid's own),
// the VRML texts, the header's name, the sizes a format cannot hold and
// failed writes that keep the previous file. With KORVAN_MODEL_CHECK_DIR
// set it also leaves every kind of every work there, with a reference
// sheet, for the independent mesh tools of the checker.
#include <sys/resource.h>

#include <algorithm>
#include <clocale>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/ini_settings.h"
#include "core/state.h"
#include "cutting/current_tool.h"
#include "cutting/cut_threads.h"
#include "cutting/stamp.h"
#include "cutting/state.h"
#include "nc/state.h"
#include "platform/files.h"
#include "platform/text.h"
#include "work/model_export.h"
#include "work/state.h"
#include "work/stl_file.h"
#include "work/stl_test_support.h"
#include "work/work_test_support.h"

namespace {

class ModelExportTest : public WorkTest {
 protected:
  void SetUp() override {
    WorkTest::SetUp();
    ini_settings.auto_pitch = 0;
  }
  std::string path(const std::string& name) { return dir_.path() + "/" + name; }
};

struct Facet {
  float n[3];
  float v[3][3];
};

float word_at(const std::string& b, std::size_t at, bool big) {
  uint32_t w;
  std::memcpy(&w, b.data() + at, 4);
  if (big) w = __builtin_bswap32(w);
  float f;
  std::memcpy(&f, &w, 4);
  return f;
}

// The facets of a binary file, by this test's own reading.
std::vector<Facet> binary_facets(const std::string& b, bool big) {
  std::vector<Facet> out;
  for (std::size_t at = 84; at + 50 <= b.size(); at += 50) {
    Facet f;
    for (int k = 0; k < 3; ++k) f.n[k] = word_at(b, at + 4 * k, big);
    for (int p = 0; p < 3; ++p)
      for (int k = 0; k < 3; ++k) f.v[p][k] = word_at(b, at + 12 + 12 * p + 4 * k, big);
    out.push_back(f);
  }
  return out;
}

uint32_t count_at_80(const std::string& b, bool big) {
  uint32_t w;
  std::memcpy(&w, b.data() + 80, 4);
  return big ? __builtin_bswap32(w) : w;
}

// Signed volume of the facets' solid about point o (the divergence sum).
double volume_about(const std::vector<Facet>& facets, double ox, double oy, double oz) {
  double v = 0;
  for (const Facet& f : facets) {
    const double a[3] = {f.v[0][0] - ox, f.v[0][1] - oy, f.v[0][2] - oz};
    const double b[3] = {f.v[1][0] - ox, f.v[1][1] - oy, f.v[1][2] - oz};
    const double c[3] = {f.v[2][0] - ox, f.v[2][1] - oy, f.v[2][2] - oz};
    v += a[0] * (b[1] * c[2] - b[2] * c[1]) - a[1] * (b[0] * c[2] - b[2] * c[0]) + a[2] * (b[0] * c[1] - b[1] * c[0]);
  }
  return v / 6;
}

// The work's volume from its grid: every cell as the two triangles split
// from (i + 1, j) to (i, j + 1), each a prism down to the origin Z.
double grid_volume() {
  const WorkGrid& g = work_grid;
  auto h = [&](int i, int j) { return g.current_heights[static_cast<std::size_t>(j * g.nx + i)] - work_extent.origin_z; };
  double v = 0;
  for (int j = 0; j + 1 < g.ny; ++j)
    for (int i = 0; i + 1 < g.nx; ++i)
      v += (h(i, j) + h(i + 1, j) + h(i, j + 1)) / 3 + (h(i + 1, j + 1) + h(i + 1, j) + h(i, j + 1)) / 3;
  return v * g.pitch * g.pitch / 2;
}

// Works of the writer-reader comparison.
void flat_work() { make_box_work({-2, 3, -1}, {6, 9, 4}, 0.5); }
void stepped_work() {
  make_box_work({0, 0, 0}, {9, 7, 6}, 1.0);
  WorkGrid& g = work_grid;
  for (int j = 0; j < g.ny; ++j)
    for (int i = 0; i < g.nx; ++i) g.current_heights[static_cast<std::size_t>(j * g.nx + i)] = 2.0f + (i / 3) + 2 * (j > 3);
  g.work_state = kWorkCut;
}
void sloped_work() {
  make_box_work({1, 1, 0}, {9, 6, 8}, 0.5);
  WorkGrid& g = work_grid;
  // A slope along X, a flat run along the right edge after a slope along
  // Y, so that every wall meets slopes and runs.
  for (int j = 0; j < g.ny; ++j)
    for (int i = 0; i < g.nx; ++i)
      g.current_heights[static_cast<std::size_t>(j * g.nx + i)] =
          std::min(7.0f, 3.0f + 0.5f * i) - (j < 4 ? 0.5f * (4 - j) : 0.0f);
  g.work_state = kWorkCut;
}
void scribbled_work() {
  make_box_work({0, 0, -3}, {5, 4, 3}, 0.25);
  scribble_work(21);
}
// A ball of 4 mm cut along a line and down into a corner, as a run's stamp
// cuts it.
void cut_work() {
  make_box_work({0, 0, 0}, {20, 12, 10}, 0.5);
  alloc_tool_arrays();
  CutterRecord& c = tool_table.cutter[1];
  c = CutterRecord{};
  c.defined = 1;
  c.kind = kCutterBall;
  c.diameter = 4;
  c.corner_radius = c.f_height = 2;
  c.effective_length = 12;
  ASSERT_EQ(select_tool(1, 0, work_grid.pitch), 1);
  free_thread_tables();
  ASSERT_EQ(alloc_thread_tables(1, 0), 1);
  ASSERT_EQ(set_stamp_grid_context(), 1);
  const Vec3 path[] = {{4, 6, 12}, {4, 6, 7}, {16, 6, 7}, {16, 0, 7}, {20, 0, 4}};
  int32_t tag = 0;
  Vec3 previous = path[0];
  for (std::size_t k = 1; k < std::size(path); ++k) {
    for (int s = 1; s <= 40; ++s) {
      const double f = s / 40.0;
      const Vec3 p{path[k - 1].x + (path[k].x - path[k - 1].x) * f, path[k - 1].y + (path[k].y - path[k - 1].y) * f,
                   path[k - 1].z + (path[k].z - path[k - 1].z) * f};
      StampInputs& in = stamp_inputs;
      in.previous_point = previous;
      in.control_point = p;
      in.step_x = p.x;
      in.step_y = p.y;
      in.motion_type = kMotionLine;
      in.feed = 1000;
      in.line_tag = ++tag;
      in.batch = 1;
      stamp_tool(1, s, p.x - previous.x, p.y - previous.y, p.z - previous.z);
      previous = p;
    }
  }
  free_thread_tables();
  work_grid.work_state = kWorkCut;
  const float* h = work_grid.current_heights.data();
  ASSERT_LT(*std::min_element(h, h + work_grid.point_count), 8.0f) << "the ball cut nothing";
}

// Cut through to the bottom: a slot across the whole width, a pocket at a
// corner and a hole in the middle, beside a stepped top.
void through_work() {
  make_box_work({0, 0, 0}, {12, 9, 5}, 0.5);
  WorkGrid& g = work_grid;
  for (int j = 0; j < g.ny; ++j) {
    for (int i = 0; i < g.nx; ++i) {
      const bool slot = j >= 6 && j <= 8, pocket = i <= 4 && j <= 3;
      const bool hole = std::hypot(i - 16.0, j - 12.0) <= 2.5;
      g.current_heights[static_cast<std::size_t>(j * g.nx + i)] =
          slot || pocket || hole ? 0.0f : 3.0f + (i > 10 ? 1.5f : 0.0f);
    }
  }
  g.work_state = kWorkCut;
}

struct WorkCase {
  const char* name;
  void (*make)();
  bool steep;  // cells rising many pitches: normals rounded to float or "%f" miss more
};
const WorkCase kWorks[] = {{"flat", flat_work, false},
                           {"stepped", stepped_work, false},
                           {"sloped", sloped_work, false},
                           {"scribbled", scribbled_work, true},
                           {"cut", cut_work, false},
                           {"through", through_work, true}};

// mm between the heights written and read back. Binary vertices are the
// float32 heights themselves; only the plane through a steep cell's stored
// float normal can miss a vertex by an ulp. Text numbers carry six
// decimals: the plane through a vertex misses its neighbour by up to 1e-5,
// on the steep cells of the scribbled surface by up to 1e-4.
struct StlKind {
  const char* suffix;
  int32_t kind;
  double tolerance, steep_tolerance;
};
const StlKind kStlKinds[] = {{"text", kModelStlText, 1e-5, 1e-4},
                             {"le", kModelStlBinary, 0, 1e-6},
                             {"be", kModelStlBinaryBig, 0, 1e-6}};

TEST_F(ModelExportTest, a_quad_is_two_facets_and_a_degenerate_one_is_left_out) {
  using Q = std::array<std::array<float, 3>, 4>;
  struct Case {
    const char* name;
    Q q;
    uint64_t facets;
    float nz;  // the first facet's normal Z
  } cases[] = {
      {"level square", Q{{{0, 0, 1}, {2, 0, 1}, {0, 3, 1}, {2, 3, 1}}}, 2, 1},
      {"wall with its first corner at the bottom", Q{{{0, 0, 0}, {0, 0, 0}, {4, 0, 2}, {4, 0, 0}}}, 1, 0},
      {"all on one line", Q{{{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}}}, 0, 0},
  };
  for (const Case& c : cases) {
    MeshOutput out;
    uint64_t facets = 0;
    write_stl_quad(kModelStlBinary, out, c.q, facets);
    EXPECT_EQ(facets, c.facets) << c.name;
    ASSERT_EQ(out.buffer.size(), 50 * c.facets) << c.name;
    if (c.facets == 0) continue;
    std::string file(84, ' ');
    file += out.buffer;
    const std::vector<Facet> f = binary_facets(file, false);
    for (const Facet& x : f) {
      EXPECT_NEAR(std::sqrt(x.n[0] * x.n[0] + x.n[1] * x.n[1] + x.n[2] * x.n[2]), 1.0, 1e-6) << c.name;
    }
    EXPECT_NEAR(f[0].n[2], c.nz, 1e-6) << c.name;
    // The second facet is Q3 Q2 Q1.
    EXPECT_EQ(f.back().v[0][0], c.q[3][0]) << c.name;
    EXPECT_EQ(f.back().v[2][0], c.q[1][0]) << c.name;
    MeshOutput text;
    facets = 0;
    write_stl_quad(kModelStlText, text, c.q, facets);
    EXPECT_EQ(facets, c.facets) << c.name;
  }
}

TEST_F(ModelExportTest, an_untouched_block_is_twelve_facets_in_684_bytes) {
  make_box_work({0, 0, 0}, {30, 20, 10}, 1.0);
  ASSERT_EQ(export_work_mesh(kModelStlBinary, path("part.stl")), kModelExportOk);
  const std::string b = read_bytes(path("part.stl"));
  ASSERT_EQ(b.size(), 84u + 600u);
  EXPECT_EQ(b.substr(0, 80), "part.stl" + std::string(72, ' '));
  EXPECT_EQ(count_at_80(b, false), 12u);
  const std::vector<Facet> f = binary_facets(b, false);
  EXPECT_NEAR(volume_about(f, 0, 0, 0), 30.0 * 20 * 10, 1e-3);
  ASSERT_EQ(export_work_mesh(kModelStlText, path("part.txt")), kModelExportOk);
  const std::string t = read_bytes(path("part.txt"));
  std::size_t facets = 0;
  for (std::size_t at = t.find("facet normal"); at != std::string::npos; at = t.find("facet normal", at + 1)) ++facets;
  EXPECT_EQ(facets, 12u);
  EXPECT_EQ(t.substr(0, 6), "solid\n");
  EXPECT_EQ(t.substr(t.size() - 9), "endsolid\n");
  EXPECT_NE(t.find("  facet normal 0.000000 0.000000 1.000000\n    outer loop\n      vertex 0.000000 0.000000 "
                   "10.000000\n      vertex 30.000000 0.000000 10.000000\n      vertex 0.000000 20.000000 "
                   "10.000000\n    endloop\n  endfacet\n"),
            std::string::npos);
}

TEST_F(ModelExportTest, a_one_row_slope_along_y_is_one_quad_per_block) {
  make_box_work({0, 0, 0}, {8, 1, 5}, 1.0);
  WorkGrid& g = work_grid;
  ASSERT_EQ(g.ny, 2);
  for (int i = 0; i < g.nx; ++i) {
    g.current_heights[static_cast<std::size_t>(i)] = 2;
    g.current_heights[static_cast<std::size_t>(g.nx + i)] = 5;
  }
  g.work_state = kWorkCut;
  ASSERT_EQ(export_work_mesh(kModelStlBinary, path("slope.stl")), kModelExportOk);
  const std::vector<Facet> f = binary_facets(read_bytes(path("slope.stl")), false);
  const auto up = std::count_if(f.begin(), f.end(), [](const Facet& x) { return x.n[2] > 0.1f; });
  EXPECT_EQ(up, 2);
  EXPECT_EQ(f.size(), 12u);
  EXPECT_NEAR(volume_about(f, 0, 0, 0), grid_volume(), 1e-3);
}

TEST_F(ModelExportTest, big_endian_is_little_endian_with_every_word_after_the_header_reversed) {
  stepped_work();
  ASSERT_EQ(export_work_mesh(kModelStlBinary, path("le.stl")), kModelExportOk);
  ASSERT_EQ(export_work_mesh(kModelStlBinaryBig, path("be.stl")), kModelExportOk);
  const std::string le = read_bytes(path("le.stl")), be = read_bytes(path("be.stl"));
  ASSERT_EQ(le.size(), be.size());
  EXPECT_EQ(le.substr(0, 80), be.substr(0, 80).replace(0, 6, "le.stl"));
  EXPECT_EQ(count_at_80(le, false), count_at_80(be, true));
  for (std::size_t at = 84; at + 50 <= le.size(); at += 50) {
    for (std::size_t w = 0; w < 12; ++w) {
      std::string word = be.substr(at + 4 * w, 4);
      std::reverse(word.begin(), word.end());
      ASSERT_EQ(le.substr(at + 4 * w, 4), word) << at;
    }
    ASSERT_EQ(le.substr(at + 48, 2), std::string(2, '\0'));
  }
}

TEST_F(ModelExportTest, every_stl_kind_of_every_work_reads_back_with_its_grid_and_heights) {
  for (const WorkCase& w : kWorks) {
    for (const StlKind& k : kStlKinds) {
      w.make();
      const WorkPicture before = take_work_picture();
      const std::string what = std::string(w.name) + " " + k.suffix;
      const std::string file = path(std::string(w.name) + "." + k.suffix + ".stl");
      ASSERT_EQ(export_work_mesh(k.kind, file), kModelExportOk) << what;
      if (k.kind != kModelStlText) {
        const std::vector<Facet> f = binary_facets(read_bytes(file), k.kind == kModelStlBinaryBig);
        // Closed: the same volume about two points, and the grid's own.
        const double v = grid_volume();
        EXPECT_NEAR(volume_about(f, 0, 0, 0), v, 1e-3 + 1e-6 * std::fabs(v)) << what;
        EXPECT_NEAR(volume_about(f, 100, -50, 30), v, 1e-3 + 1e-6 * std::fabs(v)) << what;
      }
      ini_settings.user_pitch = ini_settings.work_pitch = before.pitch;
      ASSERT_EQ(detect_stl_kind(file), k.kind) << what;
      ASSERT_EQ(load_stl_work(file, k.kind), kStlLoadOk) << what;
      const WorkGrid& g = work_grid;
      ASSERT_EQ(g.nx, before.nx) << what;
      ASSERT_EQ(g.ny, before.ny) << what;
      EXPECT_NEAR(g.origin_x, before.origin_x, 1e-6) << what;
      EXPECT_NEAR(g.origin_y, before.origin_y, 1e-6) << what;
      EXPECT_NEAR(work_extent.origin_z, before.origin_z, 1e-6) << what;
      const double tolerance = w.steep ? k.steep_tolerance : k.tolerance;
      int bad = 0;
      for (std::size_t p = 0; p < before.heights.size() && bad < 3; ++p) {
        if (std::fabs(g.current_heights[p] - before.heights[p]) > tolerance) {
          ++bad;
          ADD_FAILURE() << what << ": point " << p << " reads " << g.current_heights[p] << ", written "
                        << before.heights[p];
        }
      }
    }
  }
}

TEST_F(ModelExportTest, the_indexed_face_set_lists_n_plus_4_points_and_a_flat_block_as_one_face) {
  make_box_work({0, 0, 0}, {3, 2, 5}, 1.0);
  ini_settings.colors.work = make_color(255, 0, 51);
  ASSERT_EQ(export_work_mesh(kModelVrmlFaces, path("f.wrl")), kModelExportOk);
  const std::string t = read_bytes(path("f.wrl"));
  const std::string head =
      "#VRML V2.0 utf8\nShape {\n appearance Appearance {\n  material Material {\n"
      "   diffuseColor 1.000000 0.000000 0.200000\n  }\n }\n  geometry IndexedFaceSet {\n    convex FALSE\n"
      "    coord Coordinate {\n      point [\n";
  ASSERT_EQ(t.substr(0, head.size()), head);
  const std::size_t points_end = t.find("      ]\n");
  ASSERT_NE(points_end, std::string::npos);
  const std::string points = t.substr(head.size(), points_end - head.size());
  EXPECT_EQ(std::count(points.begin(), points.end(), '\n'), 12 + 4);
  EXPECT_NE(points.find("        3.000000 2.000000 0.000000\n"), std::string::npos);
  const std::string faces = t.substr(t.find("    coordIndex [\n") + 17);
  EXPECT_EQ(faces.substr(0, faces.find('\n') + 1), "  0 3 11 8 -1,\n");
  // The front wall: the two corner points of the first row over the two
  // first bottom corners, as two triangles facing -Y.
  EXPECT_NE(faces.find("  12 3 0 -1,\n  12 13 3 -1,\n"), std::string::npos);
  EXPECT_NE(faces.find("12 14 15 13 -1\n    ]\n  }\n}\n"), std::string::npos);
}

TEST_F(ModelExportTest, the_elevation_grid_lists_the_last_row_first_and_its_last_value_without_comma) {
  make_box_work({5, 5, 0}, {7, 6, 5}, 1.0);
  WorkGrid& g = work_grid;
  ASSERT_EQ(g.nx, 3);
  ASSERT_EQ(g.ny, 2);
  const float h[6] = {1, 2, 3, 4, 5, 6.5f};
  for (int k = 0; k < 6; ++k) g.current_heights[static_cast<std::size_t>(k)] = h[k];
  g.work_state = kWorkCut;
  ASSERT_EQ(export_work_elevation_grid(path("e.wrl")), kModelExportOk);
  const ColorRef c = ini_settings.colors.work;
  const std::string want =
      "#VRML V2.0 utf8\nShape {\n appearance Appearance {\n  material Material {\n" +
      format_c("   diffuseColor %f %f %f\n", color_red(c) / 255.0, color_green(c) / 255.0, color_blue(c) / 255.0) +
      "  }\n }\n geometry ElevationGrid {\n  xDimension 3\n  zDimension 2\n  xSpacing 1.000000\n"
      "  zSpacing 1.000000\n  height[\n  4.000000,\n  5.000000,\n  6.500000,\n  1.000000,\n  2.000000,\n"
      "  3.000000\n  ]\n }\n}\n";
  EXPECT_EQ(read_bytes(path("e.wrl")), want);
}

TEST_F(ModelExportTest, numbers_are_written_in_the_c_locale_whatever_the_process_uses) {
  make_box_work({0, 0, 0}, {2, 2, 1.5}, 0.5);
  ASSERT_EQ(export_work_elevation_grid(path("c.wrl")), kModelExportOk);
  const std::string in_c = read_bytes(path("c.wrl"));
  if (std::setlocale(LC_ALL, "de_DE.UTF-8") == nullptr) GTEST_SKIP() << "no de_DE.UTF-8 locale";
  const int rc = export_work_elevation_grid(path("de.wrl"));
  std::setlocale(LC_ALL, "C");
  ASSERT_EQ(rc, kModelExportOk);
  EXPECT_EQ(read_bytes(path("de.wrl")), in_c);
  EXPECT_NE(in_c.find("  1.500000,\n"), std::string::npos);
}

TEST_F(ModelExportTest, a_long_name_is_cut_at_a_character_boundary_within_the_header) {
  make_box_work({0, 0, 0}, {3, 3, 3}, 1.0);
  std::string name = "x";
  for (int k = 0; k < 50; ++k) name += "\xC3\xA4";  // a-umlaut, two bytes
  name += ".stl";
  ASSERT_EQ(export_work_mesh(kModelStlBinary, path(name)), kModelExportOk);
  const std::string b = read_bytes(path(name));
  EXPECT_EQ(b.substr(0, 79), name.substr(0, 79));
  EXPECT_EQ(b[79], ' ');
  EXPECT_EQ(count_at_80(b, false), 12u);
  EXPECT_EQ(b.size(), 84u + 600u);
}

TEST_F(ModelExportTest, failed_exports_keep_the_previous_file_and_say_so) {
  make_box_work({0, 0, 0}, {40, 40, 3}, 0.25);
  scribble_work(9);
  const std::string target = path("keep.stl");
  write_bytes(target, "the previous file");
  // A file size limit makes a write fail half-way.
  struct rlimit saved;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  void (*old_handler)(int) = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = saved;
  small.rlim_cur = 64 * 1024;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  int results[4];
  const int32_t kinds[4] = {kModelStlText, kModelStlBinary, kModelStlBinaryBig, kModelVrmlFaces};
  for (int k = 0; k < 4; ++k) results[k] = export_work_mesh(kinds[k], target);
  const int grid = export_work_elevation_grid(target);
  setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, old_handler);
  for (int k = 0; k < 4; ++k) EXPECT_EQ(results[k], kModelExportFailed) << kinds[k];
  EXPECT_EQ(grid, kModelExportFailed);
  EXPECT_FALSE(model_export_error.empty());
  EXPECT_EQ(read_bytes(target), "the previous file");
  EXPECT_EQ(export_work_mesh(kModelStlBinary, dir_.path() + "/no/such/folder/x.stl"), kModelExportFailed);
  std::string text, caption;
  model_export_message(kModelExportFailed, text, caption);
  EXPECT_EQ(text, "Write Error");
  EXPECT_EQ(caption, "Disk Over?");
  // No work: nothing to write.
  work_grid.work_state = kWorkNone;
  EXPECT_EQ(export_work_mesh(kModelStlText, target), kModelExportFailed);
  EXPECT_EQ(export_work_model(7, target), kModelExportFailed);
  EXPECT_EQ(read_bytes(target), "the previous file");
}

TEST_F(ModelExportTest, a_grid_whose_vrml_indices_would_pass_int32_is_refused) {
  make_box_work({0, 0, 0}, {3, 3, 3}, 1.0);
  WorkGrid& g = work_grid;
  // The shape alone of a grid of 46341 x 46341 points (N + 3 beyond
  // int32); the refusal comes before any height is read.
  const int32_t nx = g.nx, ny = g.ny;
  const int64_t n = g.point_count;
  const std::span<float> heights = g.current_heights;
  g.nx = g.ny = 46341;
  g.point_count = int64_t{46341} * 46341;
  g.current_heights = std::span<float>(heights.data(), static_cast<std::size_t>(g.point_count));
  const int rc = export_work_mesh(kModelVrmlFaces, path("big.wrl"));
  const std::string why = model_export_error;
  g.nx = nx;
  g.ny = ny;
  g.point_count = n;
  g.current_heights = heights;
  EXPECT_EQ(rc, kModelExportFailed);
  EXPECT_NE(why.find("VRML"), std::string::npos);
  EXPECT_FALSE(file_exists(path("big.wrl")));
}

// Leaves every kind of every work in KORVAN_MODEL_CHECK_DIR with a sheet
// of what the mesh tools must find: per file its kind, facet count (STL),
// box, the volume from the grid, and the work's grid; per work its
// heights, for the ElevationGrid and the import of what meshlab wrote.
TEST_F(ModelExportTest, files_for_the_independent_mesh_tools) {
  const char* out_dir = std::getenv("KORVAN_MODEL_CHECK_DIR");
  if (out_dir == nullptr || *out_dir == '\0') GTEST_SKIP() << "KORVAN_MODEL_CHECK_DIR not set";
  const std::string dir = out_dir;
  std::ofstream sheet(dir + "/reference.txt", std::ios::trunc);
  ASSERT_TRUE(sheet.good());
  struct Kind {
    const char* suffix;
    int32_t kind;
  } kinds[] = {{"text.stl", kModelStlText},
               {"le.stl", kModelStlBinary},
               {"be.stl", kModelStlBinaryBig},
               {"faces.wrl", kModelVrmlFaces},
               {"grid.wrl", kModelVrmlGrid}};
  for (const WorkCase& w : kWorks) {
    w.make();
    const WorkGrid& g = work_grid;
    float lo = g.current_heights[0], hi = lo;
    for (int64_t k = 0; k < g.point_count; ++k) {
      lo = std::min(lo, g.current_heights[k]);
      hi = std::max(hi, g.current_heights[k]);
    }
    std::ofstream heights(dir + "/" + w.name + ".heights", std::ios::trunc);
    for (int64_t k = 0; k < g.point_count; ++k) heights << format_c("%.9g\n", g.current_heights[k]);
    for (const Kind& k : kinds) {
      const std::string name = std::string(w.name) + "." + k.suffix;
      ASSERT_EQ(export_work_model(k.kind, dir + "/" + name), kModelExportOk) << name;
      uint64_t facets = 0;
      if (k.kind == kModelStlBinary || k.kind == kModelStlBinaryBig) {
        facets = count_at_80(read_bytes(dir + "/" + name), k.kind == kModelStlBinaryBig);
      }
      sheet << format_c("%s %s %d %llu %.9g %.9g %.9g %.9g %.9g %.9g %.9g %d %d %.9g %.9g %.9g\n", name.c_str(),
                        w.name, k.kind, static_cast<unsigned long long>(facets), grid_volume(), g.origin_x,
                        g.origin_y, work_extent.origin_z, work_extent.max_x, work_extent.max_y,
                        static_cast<double>(std::max(hi, static_cast<float>(work_extent.origin_z))), g.nx, g.ny,
                        g.pitch, static_cast<double>(lo), work_extent.origin_z);
    }
  }
  ASSERT_TRUE(sheet.good());
}

}  // namespace
