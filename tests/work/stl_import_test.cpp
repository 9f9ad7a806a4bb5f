// STL import: the kind of every file form, the box and grid of the first
// pass, and the heights of the second against a brute-force reference;
// the binary reader bounded by its records, the text reader's short loops
// and long lines, numbers that are no numbers, the reference models'
// fills, the gap filter, and loads that fail leaving the work alone.
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/ini_settings.h"
#include "core/services.h"
#include "core/state.h"
#include "cutting/state.h"
#include "platform/ui.h"
#include "work/model_swing.h"
#include "work/state.h"
#include "work/stl_file.h"
#include "work/stl_test_support.h"
#include "work/work_test_support.h"

namespace {

// Gives the tests a fixed 0.5 mm pitch. Automatic choice is off, so the grid counts follow from
// the mesh size alone. Tests with whole-millimetre numbers set both user_pitch and work_pitch to
// 1.0 before they load.
class StlImportTest : public WorkTest {
 protected:
  // The base set-up goes first, so that the pitches written here are the ones the test starts
  // with.
  void SetUp() override {
    WorkTest::SetUp();
    ini_settings.auto_pitch = 0;
    ini_settings.user_pitch = 0.5;
    ini_settings.work_pitch = 0.5;
  }
  // Puts the bytes in the test's own directory and returns the path for the load. A name used
  // again replaces the earlier file, which the loops over cases rely on.
  std::string file(const std::string& name, const std::string& bytes) {
    const std::string path = dir_.path() + "/" + name;
    write_bytes(path, bytes);
    return path;
  }
};

// The forms one mesh is written in, with the kind each must be found as.
struct FileForm {
  const char* name;
  const char* file;
  int32_t kind;
  // A plain function pointer, so the writers in the table are lambdas without captures. They also
  // supply the default arguments of stl_text and stl_binary, which a pointer to those functions
  // would not carry.
  std::string (*write)(const TestMesh&);
};
// The DME row has the same bytes as the plain binary one and differs in file name and kind. The 77
// trailing bytes are one 50-byte record and 27 more: a reader going by the file size instead of
// the count would take in one more facet with enormous coordinates.
const FileForm kForms[] = {
    {"text", "m.stl", kModelStlText, [](const TestMesh& m) { return stl_text(m); }},
    {"text CR LF", "m.stl", kModelStlText, [](const TestMesh& m) { return stl_text(m, true); }},
    {"binary", "m.stl", kModelStlBinary, [](const TestMesh& m) { return stl_binary(m); }},
    {"binary big-endian", "m.stl", kModelStlBinaryBig, [](const TestMesh& m) { return stl_binary(m, true); }},
    {"DME", "m.dme", kModelDme, [](const TestMesh& m) { return stl_binary(m); }},
    {"binary, trailing bytes", "m.stl", kModelStlBinary,
     [](const TestMesh& m) { return stl_binary(m) + std::string(77, '\x7f'); }},
};

// The meshes of the reference comparison.
struct MeshCase {
  const char* name;
  TestMesh mesh;
};
std::vector<MeshCase> mesh_cases() {
  TestFacet slope = facet_of({0, 0, 0}, {10, 0, 5}, {0, 10, 0});
  // The vertices give the plane z = x / 2, so the height at x = 5 is 2.5. An import that took the
  // stored normal at its word would make the facet flat, and the comparison would fail.
  slope.normal = {0, 0, 1};  // a wrong vertical normal on a sloped facet
  // A steep facet whose vertex lies 0.005 mm from the grid point (0, 0):
  // its plane there is far below it; a flat facet 20 mm below.
  TestMesh steep = {facet_of({0.005, 0, 0}, {1.005, 5, 3000}, {0.005, 10, 0}),
                    facet_of({0, 0, -20}, {10, 0, -20}, {10, 10, -20}),
                    facet_of({0, 0, -20}, {10, 10, -20}, {0, 10, -20})};
  // The order matters: the test of the steep plane takes its mesh from here by index 3.
  return {{"pyramid", pyramid_mesh(10, 8, 3.25, 4.5, 6)},
          {"sloped facet, normal (0,0,1)", {slope}},
          {"square at Z 10", square_mesh(10, 10)},
          {"facet 20 below a steep one", steep}};
}

// Compares the loaded work with reference_heights on the very grid the import chose. A wrong
// origin or count would therefore not show here, and the caller checks those separately. Call it
// after a successful load, since it reads the global work.
void expect_heights_as_reference(const TestMesh& mesh, double tolerance, const std::string& what) {
  const WorkGrid& g = work_grid;
  const ReferenceGrid grid{g.nx, g.ny, g.origin_x, g.origin_y, work_extent.origin_z, g.pitch};
  const std::vector<double> want = reference_heights(mesh, grid, work_extent.origin_z);
  // Reporting stops after five bad points, so that one wrong facet does not flood the output with
  // hundreds of failures.
  int bad = 0;
  for (std::size_t k = 0; k < want.size() && bad < 5; ++k) {
    if (std::fabs(g.current_heights[k] - want[k]) > tolerance) {
      ++bad;
      ADD_FAILURE() << what << ": point " << k % g.nx << "," << k / g.nx << " is " << g.current_heights[k]
                    << ", the reference " << want[k];
    }
  }
}

TEST_F(StlImportTest, every_form_of_every_mesh_gives_the_reference_heights) {
  for (const MeshCase& c : mesh_cases()) {
    // The box starts inside out, so the first vertex replaces both corners; the meshes stay far
    // within 1e9.
    Vec3 lo{1e9, 1e9, 1e9}, hi{-1e9, -1e9, -1e9};
    for (const TestFacet& f : c.mesh)
      for (const Vec3& v : f.v) {
        lo = {std::min(lo.x, v.x), std::min(lo.y, v.y), std::min(lo.z, v.z)};
        hi = {std::max(hi.x, v.x), std::max(hi.y, v.y), std::max(hi.z, v.z)};
      }
    for (const FileForm& form : kForms) {
      const std::string what = std::string(c.name) + ", " + form.name;
      const std::string path = file(form.file, form.write(c.mesh));
      // The kind of the DME form is handed straight to the load and is not looked for here.
      if (form.kind != kModelDme) {
        ASSERT_EQ(detect_stl_kind(path), form.kind) << what;
      }
      // An assertion, because what follows reads the global work and would otherwise judge the one
      // left by the previous form.
      ASSERT_EQ(load_stl_work(path, form.kind), kStlLoadOk) << what;
      const WorkGrid& g = work_grid;
      EXPECT_NEAR(g.origin_x, lo.x, 1e-6) << what;
      EXPECT_NEAR(g.origin_y, lo.y, 1e-6) << what;
      EXPECT_NEAR(work_extent.origin_z, lo.z, 1e-6) << what;
      EXPECT_NEAR(g.top_z, hi.z, 1e-4) << what;
      // The count is the number of steps plus one, cut to a whole number and at least 2. The extra
      // 0.001 keeps a quotient just under a whole number from losing a point: 10 mm at 0.5 gives
      // 21.001, so 21 points.
      EXPECT_EQ(g.nx, std::max(2, static_cast<int>((hi.x - lo.x) / 0.5 + 1.001))) << what;
      EXPECT_EQ(g.ny, std::max(2, static_cast<int>((hi.y - lo.y) / 0.5 + 1.001))) << what;
      EXPECT_EQ(g.work_state, kWorkCut) << what;
      EXPECT_EQ(g.bottom_z, work_extent.origin_z) << what;
      expect_heights_as_reference(c.mesh, 1e-4, what);
    }
  }
}

TEST_F(StlImportTest, two_facet_square_covers_every_point_with_its_height) {
  ini_settings.user_pitch = ini_settings.work_pitch = 1.0;
  ASSERT_EQ(load_stl_work(file("sq.stl", stl_text(square_mesh(10, 10))), kModelStlText), kStlLoadOk);
  // 10 / 1.0 + 1.001 is cut to 11, so the last row and column lie exactly on the far edges of the
  // square.
  ASSERT_EQ(work_grid.nx, 11);
  ASSERT_EQ(work_grid.ny, 11);
  for (int64_t k = 0; k < work_grid.point_count; ++k) ASSERT_EQ(work_grid.current_heights[k], 10.0f) << k;
}

// The steep plane rises 3000 mm per mm of X, so 0.005 mm before its vertex it is at -15. That is
// more than 5 mm below the facet's lowest vertex, and the point gets the origin Z, -20. It belongs
// to the facet at all because it lies within 0.01 mm of the vertex.
TEST_F(StlImportTest, a_point_far_off_a_steep_planes_range_takes_the_origin_z) {
  ini_settings.user_pitch = ini_settings.work_pitch = 1.0;
  const TestMesh steep = mesh_cases()[3].mesh;
  ASSERT_EQ(load_stl_work(file("st.stl", stl_text(steep)), kModelStlText), kStlLoadOk);
  // Clamped instead, the steep facet would lift (0, 0) to its bottom, 0.
  EXPECT_EQ(work_grid.current_heights[0], -20.0f);
}

TEST_F(StlImportTest, kind_detection_follows_its_four_tests_in_order) {
  const TestMesh m = square_mesh(4, 1);
  std::string text = stl_text(m);
  // A text file whose bytes 80 to 83 hold its record count is binary.
  std::string looks_binary = text;
  // Cut to exactly 84 + 3 * 50 = 234 bytes, the size of a binary file with three records. The
  // facet words remain in it, so the case passes only if the record count is tested before the
  // words.
  looks_binary.resize(84 + 50 * 3, ' ');
  const uint32_t three = 3;
  looks_binary.replace(80, 4, reinterpret_cast<const char*>(&three), 4);
  struct Case {
    const char* name;
    std::string bytes;
    int32_t kind;
  } cases[] = {
      {"text", text, kModelStlText},
      {"upper-case FACET", "SOLID\n FACET NORMAL 0 0 1\n", kModelStlText},
      {"binary", stl_binary(m), kModelStlBinary},
      {"binary big-endian", stl_binary(m, true), kModelStlBinaryBig},
      {"text with its record count at byte 80", looks_binary, kModelStlBinary},
      {"binary with trailing bytes", stl_binary(m) + "xyz", kModelStlBinary},
      {"binary counting more than it holds", stl_binary(m, false, 7), kModelNotStl},
      {"binary counting none", stl_binary(m, false, 0) + std::string(50, 'a'), kModelNotStl},
      {"empty", "", kModelNotStl},
      {"words", "nothing of a mesh here", kModelNotStl},
  };
  // The same name is written anew for each case, so the extension cannot be what tells the kinds
  // apart.
  for (const Case& c : cases) EXPECT_EQ(detect_stl_kind(file("k.stl", c.bytes)), c.kind) << c.name;
  // A file that cannot be opened gives the same answer as one that is no STL.
  EXPECT_EQ(detect_stl_kind(dir_.path() + "/missing.stl"), kModelNotStl);
}

TEST_F(StlImportTest, swap_bytes32_reverses_each_word) {
  uint32_t words[2] = {0x01020304u, 0xA0B0C0D0u};
  // The second argument counts 32-bit words, not bytes: 2 covers all eight bytes.
  swap_bytes32(words, 2);
  EXPECT_EQ(words[0], 0x04030201u);
  EXPECT_EQ(words[1], 0xD0C0B0A0u);
}

// The answers are 1 at a vertex, 2 on an edge, 3 inside and 0 outside. The vertex has precedence:
// (0.005, 0.005) is inside the triangle but 0.0071 mm from a corner, under the 0.01 limit, so it
// is a 1. (5, 5) lies on the sloping edge x + y = 10, and (6, 6) is past it.
TEST_F(StlImportTest, point_classification_by_vertex_edge_and_angle_sum) {
  const std::array<std::array<double, 3>, 3> t{{{0, 0, 0}, {10, 0, 0}, {0, 10, 0}}};
  struct Case {
    double x, y;
    int want;
  } cases[] = {{0.005, 0.005, 1}, {10, 0.009, 1}, {5, 0, 2}, {5, 5, 2},    {0, 3, 2},
               {2, 2, 3},         {-1, 2, 0},     {6, 6, 0}, {5, -0.5, 0}, {20, 20, 0}};
  for (const Case& c : cases) EXPECT_EQ(classify_point_in_triangle(t, c.x, c.y), c.want) << c.x << "," << c.y;
  // These points share X and Y and differ in Z alone, so the comparison must include Z: a, d and e
  // stand above one another and still count as three different vertices.
  const double a[3] = {1, 2, 3}, b[3] = {1, 2, 3}, d[3] = {1, 2, 4};
  EXPECT_EQ(has_repeated_vertex_double(a, d, b), 1);
  EXPECT_EQ(has_repeated_vertex_double(a, d, d), 1);
  const double e[3] = {1, 2, 5};
  EXPECT_EQ(has_repeated_vertex_double(a, d, e), 0);
  const float fa[3] = {1, 2, 3}, fd[3] = {1, 2, 4}, fe[3] = {1, 2, 5};
  EXPECT_EQ(has_repeated_vertex_float(fa, fd, fa), 1);
  EXPECT_EQ(has_repeated_vertex_float(fa, fd, fe), 0);
}

// The square's two facets, then a third facet far above; `cut` bytes
// taken off the end of the file.
std::string square_and_high_facet(int64_t count, std::size_t cut) {
  // The third facet also covers (0, 0), so the height there tells whether it was read: 50 if so, 1
  // if not.
  TestMesh m = square_mesh(10, 1);
  m.push_back(facet_of({0, 0, 50}, {10, 0, 50}, {0, 10, 50}));
  std::string b = stl_binary(m, false, count);
  // Whole, the file has 234 bytes. A cut of 20 leaves 30 of the third record's 50, too few for a
  // facet. The cut must not exceed the file's size, or the unsigned subtraction wraps.
  b.resize(b.size() - cut);
  return b;
}

// A plain binary file is read up to its count or its last whole record, whichever comes first. A
// DME file is held to its count, and one that promises more records than it has is refused.
TEST_F(StlImportTest, binary_reading_stops_at_the_count_or_the_records_present) {
  ini_settings.user_pitch = ini_settings.work_pitch = 1.0;
  struct Case {
    const char* name;
    int64_t count;
    std::size_t cut;
    int32_t kind;
    int result;
    float top;  // the height of point (0, 0)
  } cases[] = {
      {"count below the records: the third is trailing bytes", 2, 0, kModelStlBinary, kStlLoadOk, 1.0f},
      {"count above the records, read as binary", 9, 0, kModelStlBinary, kStlLoadOk, 50.0f},
      {"last record cut short", 3, 20, kModelStlBinary, kStlLoadOk, 1.0f},
      {"DME whose count exceeds its records", 9, 0, kModelDme, kStlDataDestroyed, 0},
      {"DME exact", 3, 0, kModelDme, kStlLoadOk, 50.0f},
  };
  for (const Case& c : cases) {
    // Each case starts from the same small box work, so a refused load has something to leave
    // alone and an accepted one something to replace.
    make_box_work({0, 0, 0}, {3, 3, 3}, 1.0);
    const WorkPicture before = take_work_picture();
    const std::string path = file("b.stl", square_and_high_facet(c.count, c.cut));
    ASSERT_EQ(load_stl_work(path, c.kind), c.result) << c.name;
    if (c.result != kStlLoadOk) {
      expect_work_picture(before, c.name);
      continue;
    }
    EXPECT_EQ(work_grid.current_heights[0], c.top) << c.name;
    // The pass that measures the box must stop at the same record as the pass that fills the
    // heights, or the unread facet would still raise the top to 50.
    EXPECT_EQ(work_grid.top_z, c.top) << c.name;
  }
}

TEST_F(StlImportTest, a_short_text_loop_is_skipped_not_filled_from_the_last_facet) {
  ini_settings.user_pitch = ini_settings.work_pitch = 1.0;
  // Three facets: a whole one, one whose loop ends after two vertices, and one with a fourth
  // vertex that must be dropped while its first three are kept.
  const std::string text =
      "solid s\n"
      " facet normal 0 0 1\n  outer loop\n   vertex 0 0 2\n   vertex 10 0 2\n   vertex 0 10 2\n  endloop\n endfacet\n"
      " facet normal 0 0 1\n  outer loop\n   vertex 10 10 9\n   vertex 10 0 9\n  endloop\n endfacet\n"
      " facet normal 0 0 1\n  outer loop\n   vertex 10 0 2\n   vertex 10 10 2\n   vertex 0 10 2\n"
      "   vertex 99 99 99\n  endloop\n endfacet\n"
      "endsolid s\n";
  ASSERT_EQ(load_stl_work(file("t.stl", text), kModelStlText), kStlLoadOk);
  // Filled from the first facet, the short loop would be the triangle
  // (10, 10) (10, 0) (0, 10) at 9; a fourth vertex would widen the box.
  EXPECT_EQ(work_grid.nx, 11);
  // Had the fourth vertex at 99 counted, the grid would have 100 points each way.
  EXPECT_EQ(work_grid.ny, 11);
  // The two vertices at 9 in the short loop must not reach the box either.
  EXPECT_EQ(work_grid.top_z, 2.0);
  for (int64_t k = 0; k < work_grid.point_count; ++k) ASSERT_EQ(work_grid.current_heights[k], 2.0f) << k;
}

TEST_F(StlImportTest, a_long_line_is_one_line_whose_rest_is_ignored) {
  ini_settings.user_pitch = ini_settings.work_pitch = 1.0;
  const std::string filler(300, 'x');
  // Each filler is followed on its own line by a word the reader knows. If lines were read in
  // pieces shorter than the filler, the tail could pass for a new line: the first would add a
  // vertex at 50, the second would end the solid before its second facet.
  const std::string text = "solid s\n facet normal 0 0 1\n  outer loop\n   vertex 0 0 2\n" + filler +
                           "vertex 50 50 50\n   vertex 10 0 2\n   vertex 0 10 2\n  endloop\n endfacet\n"
                           "  " + filler + "endsolid\n"
                           " facet normal 0 0 1\n  outer loop\n   vertex 10 0 2\n   vertex 10 10 2\n"
                           "   vertex 0 10 2\n  endloop\n endfacet\nendsolid s\n";
  ASSERT_EQ(load_stl_work(file("l.stl", text), kModelStlText), kStlLoadOk);
  EXPECT_EQ(work_grid.nx, 11);
  EXPECT_EQ(work_grid.top_z, 2.0);
  // The second facet is read: the far corner is covered.
  EXPECT_EQ(work_grid.current_heights[work_grid.point_count - 1], 2.0f);
}

TEST_F(StlImportTest, facets_with_numbers_that_are_not_finite_are_skipped) {
  ini_settings.user_pitch = ini_settings.work_pitch = 1.0;
  const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
  TestMesh m = square_mesh(10, 3);
  TestMesh bad = {facet_of({0, 0, 0}, {100, 0, 0}, {0, 100, nan}), facet_of({-inf, 0, 0}, {10, 0, 0}, {0, 10, 0})};
  // facet_of makes a NaN normal from a NaN vertex. Setting both normals to finite values leaves
  // the vertices as the sole reason to skip these facets.
  bad[0].normal = {0, 0, 1};
  bad[1].normal = {0, 0, 1};
  // The bad facets come first, so they meet the box before it holds a good vertex. Counted, the
  // 100 mm sides of the first would widen the grid to 101 points.
  bad.insert(bad.end(), m.begin(), m.end());
  // 1e999 is beyond a double and reads as infinity. This facet has no endfacet line and a second
  // solid line follows it; the reader must still get to the square.
  const std::string text_inf =
      "solid\n facet normal 0 0 1\n outer loop\n vertex 1e999 0 0\n vertex 10 0 0\n vertex 0 10 0\n endloop\n" +
      stl_text(m);
  struct Case {
    const char* name;
    std::string bytes;
    int32_t kind;
  } cases[] = {{"binary", stl_binary(bad), kModelStlBinary},
               {"big-endian", stl_binary(bad, true), kModelStlBinaryBig},
               {"text overflow", text_inf, kModelStlText}};
  for (const Case& c : cases) {
    ASSERT_EQ(load_stl_work(file("n.stl", c.bytes), c.kind), kStlLoadOk) << c.name;
    EXPECT_EQ(work_grid.nx, 11) << c.name;
    EXPECT_EQ(work_grid.origin_x, 0.0) << c.name;
    // The bad facets have vertices at Z 0, so an origin Z of 3 shows that their finite numbers
    // were left out too, not just the bad ones.
    EXPECT_EQ(work_extent.origin_z, 3.0) << c.name;
    for (int64_t k = 0; k < work_grid.point_count; ++k) ASSERT_EQ(work_grid.current_heights[k], 3.0f) << c.name;
  }
}

// Each row fails for a different reason, some after the first pass has already measured a box and
// chosen a pitch. The load must then put back what it changed, so the work, its definition and the
// pitches are compared with their state before it.
TEST_F(StlImportTest, refused_loads_leave_the_work_the_definition_and_the_pitches) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // 4e9 mm each way gives far more points than a grid may have. That is reported as lack of
  // memory, not as damaged data.
  TestMesh huge = {facet_of({0, 0, 0}, {4e9, 0, 0}, {0, 4e9, 1})};
  TestMesh only_nan = {facet_of({0, 0, 0}, {1, 0, nan}, {0, 1, 0})};
  struct Case {
    const char* name;
    std::string bytes;
    int32_t kind;
    int result;
    int32_t fail_allocation_at;
  } cases[] = {
      {"not an STL", "plain words", kModelNotStl, kStlDataDestroyed, 0},
      {"no facet", stl_binary({}), kModelStlBinary, kStlDataDestroyed, 0},
      {"only facets that are not finite", stl_binary(only_nan), kModelStlBinary, kStlDataDestroyed, 0},
      {"counts beyond the grid limit", stl_text(huge), kModelStlText, kStlNoMemory, 0},
      {"allocation fails", stl_text(square_mesh(10, 1)), kModelStlText, kStlNoMemory, 1},
  };
  for (const Case& c : cases) {
    make_box_work({1, 2, 3}, {9, 8, 7}, 0.5);
    scribble_work(7);
    ini_settings.auto_pitch = 1;  // the first pass chooses a pitch of its own
    ini_settings.auto_pitch_limit = 20000;
    const WorkPicture before = take_work_picture();
    const double user_pitch = ini_settings.user_pitch, move_pitch = ini_settings.move_pitch;
    // Set after the box work is made and its picture taken, because making that work needs
    // allocations of its own.
    work_grid.fail_allocation_at = c.fail_allocation_at;
    EXPECT_EQ(load_stl_work(file("r.stl", c.bytes), c.kind), c.result) << c.name;
    // Cleared before the next round, whose box work must be allocated normally.
    work_grid.fail_allocation_at = 0;
    expect_work_picture(before, c.name);
    EXPECT_EQ(ini_settings.user_pitch, user_pitch) << c.name;
    EXPECT_EQ(ini_settings.move_pitch, move_pitch) << c.name;
    ini_settings.auto_pitch = 0;
  }
  std::string text, caption;
  // Both strings are used again for the second code, so the call has to replace what they hold.
  // The wording for lack of memory is the same as a work definition shows.
  stl_load_message(kStlDataDestroyed, text, caption);
  EXPECT_EQ(text, "Data Destroyed!");
  EXPECT_EQ(caption, "Data error");
  stl_load_message(kStlNoMemory, text, caption);
  EXPECT_EQ(text, "Memory over! Try again!");
  EXPECT_EQ(caption, "Work Size");
}

// Reference models are laid on the grid of the existing work and go to a buffer of the caller's.
// With 0 as the last argument, points off the mesh get kNoModelData; with 1 they get the work's
// origin Z, here -5.
TEST_F(StlImportTest, reference_models_fill_what_the_mesh_does_not_cover) {
  make_box_work({0, 0, -5}, {20, 10, 5}, 1.0);
  // Covers x 0..10 only; a facet far outside the grid on either side.
  TestMesh half = square_mesh(10, 2);
  // At pitch 1 these facets lie 1e12 grid steps away, far beyond the range of int32_t. Their index
  // range has to be limited to the grid before it becomes an integer.
  half.push_back(facet_of({1e12, 0, 0}, {2e12, 0, 0}, {1e12, 1e12, 0}));
  half.push_back(facet_of({-2e12, -2e12, 0}, {-1e12, -2e12, 0}, {-2e12, -1e12, 0}));
  const std::string path = file("half.stl", stl_binary(half));
  const WorkPicture before = take_work_picture();
  // 7 is neither a height of the mesh nor a fill value, so a point the load leaves unwritten shows
  // up.
  std::vector<float> basis(static_cast<std::size_t>(work_grid.point_count), 7.0f);
  std::vector<float> merge(basis);
  ASSERT_EQ(load_stl_into_model_buffer(basis, kModelStlBinary, path, 0), 1);
  ASSERT_EQ(load_stl_into_model_buffer(merge, kModelStlBinary, path, 1), 1);
  for (int32_t j = 0; j < work_grid.ny; ++j) {
    for (int32_t i = 0; i < work_grid.nx; ++i) {
      const std::size_t k = static_cast<std::size_t>(j * work_grid.nx + i);
      // Column 10 lies on the edge of the square and counts as covered. In Y the square spans the
      // whole grid.
      const bool covered = i <= 10;
      EXPECT_EQ(basis[k], covered ? 2.0f : kNoModelData) << i << "," << j;
      EXPECT_EQ(merge[k], covered ? 2.0f : -5.0f) << i << "," << j;
    }
  }
  expect_work_picture(before, "a reference model's load");
  // The work has 21 x 11 = 231 points; a buffer that cannot hold them is refused with 0.
  std::vector<float> short_buffer(3);
  EXPECT_EQ(load_stl_into_model_buffer(short_buffer, kModelStlBinary, path, 0), 0);
}

TEST_F(StlImportTest, the_gap_filter_bridges_one_missing_point_not_two) {
  make_box_work({0, 0, 0}, {6, 4, 5}, 1.0);
  WorkGrid& g = work_grid;
  // Row by row, X fastest, as the heights are stored. It returns a reference, so the same lambda
  // sets up the gaps and reads the results.
  auto h = [&](int i, int j) -> float& { return g.current_heights[static_cast<std::size_t>(j * g.nx + i)]; };
  for (int64_t k = 0; k < g.point_count; ++k) g.current_heights[k] = 5.0f;
  // A single gap in row 0 between 3 and 5; a block of two by two gaps; a
  // single gap in row 3; one at the start of row 2 that only its column
  // bridges; a gap next to a point only 0.05 above the bottom.
  h(0, 0) = 3;
  h(1, 0) = 3;
  h(2, 0) = 0;
  // Each gap of this block has another gap beside it in its row and in its column, so neither
  // direction offers two good neighbours.
  for (int i : {3, 4})
    for (int j : {1, 2}) h(i, j) = 0;
  h(1, 3) = 0;
  h(0, 2) = 0;
  // The last row has no row beyond it, so this gap could be bridged along X alone, between 5 and
  // 0.05.
  h(5, 4) = 0;
  h(6, 4) = 0.05f;
  fill_single_point_gaps();
  // The bridge is the mean of both neighbours: (3 + 5) / 2.
  EXPECT_EQ(h(2, 0), 4.0f);
  for (int i : {3, 4})
    for (int j : {1, 2}) EXPECT_EQ(h(i, j), 0.0f) << i << "," << j;
  EXPECT_EQ(h(1, 3), 5.0f);
  EXPECT_EQ(h(0, 2), 5.0f) << "bridged along its column";
  EXPECT_EQ(h(5, 4), 0.0f) << "its right neighbour is not above the bottom by 0.1";
}

TEST_F(StlImportTest, the_load_filters_gaps_when_stl_filter_is_on) {
  ini_settings.user_pitch = ini_settings.work_pitch = 1.0;
  // Two squares at 4 with a 1 mm strip between them along x = 5: the
  // grid column 5 lies in the strip, so it stays at the origin Z.
  TestMesh m = {facet_of({0, 0, 4}, {4.5, 0, 4}, {4.5, 10, 4}), facet_of({0, 0, 4}, {4.5, 10, 4}, {0, 10, 4}),
                facet_of({5.5, 0, 4}, {10, 0, 4}, {10, 10, 4}), facet_of({5.5, 0, 4}, {10, 10, 4}, {5.5, 10, 4}),
                facet_of({0, 0, 0}, {0.5, 0, 0}, {0, 0.5, 0})};
  // The small facet at Z 0 is there to pull the origin Z down to 0. Without it the empty strip
  // would take the origin Z of 4 and look the same with the filter off as with it on.
  const std::string path = file("gap.stl", stl_text(m));
  for (int on : {0, 1}) {
    ini_settings.stl_filter = on;
    ASSERT_EQ(load_stl_work(path, kModelStlText), kStlLoadOk);
    // The point (5, 5). Its neighbours in columns 4 and 6 both lie at 4, so the filter gives it 4
    // as well.
    EXPECT_EQ(work_grid.current_heights[static_cast<std::size_t>(5 * work_grid.nx + 5)], on ? 4.0f : 0.0f);
  }
}

TEST_F(StlImportTest, the_facet_visitor_and_the_preview_condition) {
  const TestMesh m = pyramid_mesh(4, 4, 2, 2, 3);
  int facets = 0;
  // The file is big-endian, so the coordinates match only if the visitor hands out facets already
  // swapped to the machine's order.
  ASSERT_EQ(visit_stl_facets(file("v.stl", stl_binary(m, true)), kModelStlBinaryBig,
                             [&](const StlFacet& f) {
                               // The running count is also the index into the mesh, which checks
                               // that facets arrive in file order.
                               EXPECT_EQ(f.vertex[0][0], m[static_cast<std::size_t>(facets)].v[0].x);
                               ++facets;
                             }),
            1);
  EXPECT_EQ(facets, 6);
  // The preview needs the setting on, a name ending in .stl in either case, 0 as the second
  // argument and no pending swing request. Each line below changes one of these.
  ini_settings.stl_check = 1;
  EXPECT_EQ(stl_check_applies("/a/b/part.STL", 0), 1);
  EXPECT_EQ(stl_check_applies("/a/b/part.stl", 0), 1);
  EXPECT_EQ(stl_check_applies("/a/b/part.stl", 1), 0);
  EXPECT_EQ(stl_check_applies("/a/b/part.dme", 0), 0);
  axis_swing.request = 1;
  EXPECT_EQ(stl_check_applies("/a/b/part.stl", 0), 0);
  // Withdrawn again, so that the setting alone decides the last check.
  axis_swing.request = 0;
  ini_settings.stl_check = 0;
  EXPECT_EQ(stl_check_applies("/a/b/part.stl", 0), 0);
}

// The progress display of each pass: its captions in both languages, over
// the file's size, advanced to it.
struct ProgressSeen {
  std::vector<std::string> captions;
  std::vector<int64_t> totals;
  int64_t advanced = 0;
  int closed = 0;
};
// Kept outside the test because the hooks capture nothing and need somewhere to record.
ProgressSeen progress_seen;
TEST_F(StlImportTest, each_pass_shows_its_progress_over_the_file) {
  ini_settings.user_pitch = ini_settings.work_pitch = 1.0;
  ini_settings.progress_bar = 1;
  progress_seen = ProgressSeen{};
  work_progress_hooks.open_model_progress = [](const char* caption, const char* caption_en, int64_t total) {
    progress_seen.captions.push_back(std::string(caption) + "/" + caption_en);
    progress_seen.totals.push_back(total);
  };
  work_progress_hooks.advance_model_progress = [](int64_t amount) { progress_seen.advanced += amount; };
  work_progress_hooks.close_model_progress = [] { ++progress_seen.closed; };
  const std::string bytes = stl_binary(pyramid_mesh(10, 10, 5, 5, 4));
  const std::string path = file("pr.stl", bytes);
  // A load as the work reads the file twice, once for the box and once for the heights. Each
  // reference model below reads it once, so four displays are expected in the order of the calls.
  ASSERT_EQ(load_stl_work(path, kModelStlBinary), kStlLoadOk);
  std::vector<float> buffer(static_cast<std::size_t>(work_grid.point_count));
  ASSERT_EQ(load_stl_into_model_buffer(buffer, kModelStlBinary, path, 1), 1);
  ASSERT_EQ(load_stl_into_model_buffer(buffer, kModelStlBinary, path, 0), 1);
  const std::vector<std::string> want = {"最大最小チェック/Checking Min-Max", "Z値算出/Calculating Z-Value",
                                         "マージZ値算出/Calculating Merge Z-Value",
                                         "基準Z値算出/Calculating Basic Z-Value"};
  EXPECT_EQ(progress_seen.captions, want);
  for (int64_t total : progress_seen.totals) EXPECT_EQ(total, static_cast<int64_t>(bytes.size()));
  // Six facets make 84 + 6 * 50 = 384 bytes, and each pass must advance by exactly that, 1536 in
  // all. Stopping short or counting twice would show here.
  EXPECT_EQ(progress_seen.advanced, 4 * static_cast<int64_t>(bytes.size()));
  EXPECT_EQ(progress_seen.closed, 4);
}

// While a model is read the message pump may run; the load is marked for
// it, so that the window can hold back what would change the work.
int32_t loading_when_dispatched = -1;
TEST_F(StlImportTest, the_load_is_marked_while_the_pump_runs) {
  ini_settings.user_pitch = ini_settings.work_pitch = 1.0;
  // -1 means the handler never ran, which is told apart from 0, a dispatch while no load was
  // marked.
  loading_when_dispatched = -1;
  const UiMessageHandler kept = message_handler();
  set_message_handler([](const UiMessage&) { loading_when_dispatched = model_load.loading; });
  // A command waits and the pump's interval has passed: the load's first
  // turn of the pump dispatches it.
  post_command(32771);
  sleep_ms(kPumpIntervalMs + 1);
  const int result = load_stl_work(file("p.stl", stl_binary(square_mesh(10, 1))), kModelStlBinary);
  // Put back before the assertion, which leaves the test at once when it fails and would otherwise
  // keep this handler in place.
  set_message_handler(kept);
  ASSERT_EQ(result, kStlLoadOk);
  EXPECT_GT(loading_when_dispatched, 0);
  EXPECT_EQ(model_load.loading, 0);
}

}  // namespace
