// The Basis and Merge Models: the resampler against barycentric
// interpolation written from the geometry of the split cell, the loads of
// DMF, DMFZ and STL onto the work's grid (the direct paths exact, the
// others against the same reference), the buffer bound to its grid, and
// the merge against the per-point rule.
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "core/state.h"
#include "cutting/state.h"
#include "cutting/work_grid.h"
#include "platform/ui_headless.h"
#include "work/basis_model.h"
#include "work/dmf_file.h"
#include "work/state.h"
#include "work/stl_file.h"
#include "work/stl_test_support.h"
#include "work/work_test_support.h"

namespace {

// Tests on this fixture work through shared globals: work_grid, basis_model, merge_model,
// ini_settings and the allocation hook. A typical one builds a work, saves its heights, scribbles
// new ones and loads the file back, so the loaded model and the live work can be told apart. The
// Resample tests take plain TEST because they pass local vectors to the resampler and need none of
// that state.
class BasisModelTest : public WorkTest {};

// A grid of points, not cells: nx points span (nx - 1) * pitch from ox, and point (i, j) is stored
// at j * nx + i.
struct Grid {
  int32_t nx, ny;
  double ox, oy, pitch;
};

// Heights that vary on every point, with no two neighbours alike.
std::vector<float> scribbled(const Grid& g, uint32_t seed) {
  // The engine is seeded explicitly so that calls with the same seed and grid give the same
  // heights within a build. The size is widened before the multiplication to keep it out of 32-bit
  // arithmetic.
  std::mt19937 gen(seed);
  std::uniform_real_distribution<float> d(-5.0f, 5.0f);
  std::vector<float> h(static_cast<std::size_t>(g.nx) * g.ny);
  for (float& v : h) v = d(gen);
  return h;
}

// The plane through three points, evaluated at (x, y), by barycentric
// weights from the signed areas.
double barycentric(double x, double y, const double (&p)[3][3]) {
  // This is twice the signed area. The factor and the sign both cancel in the ratios below, so the
  // corners may come in either turning order, but they must not lie on one line or the division is
  // by zero.
  auto area = [](double ax, double ay, double bx, double by, double cx, double cy) {
    return (bx - ax) * (cy - ay) - (cx - ax) * (by - ay);
  };
  const double whole = area(p[0][0], p[0][1], p[1][0], p[1][1], p[2][0], p[2][1]);
  const double w0 = area(x, y, p[1][0], p[1][1], p[2][0], p[2][1]) / whole;
  const double w1 = area(p[0][0], p[0][1], x, y, p[2][0], p[2][1]) / whole;
  // Taking the last weight as the remainder makes the three sum to one. For corners (1,0), (0,1),
  // (0,0) and the point (0.25, 0.25) the weights are 0.25, 0.25 and 0.5.
  const double w2 = 1.0 - w0 - w1;
  return w0 * p[0][2] + w1 * p[1][2] + w2 * p[2][2];
}

// The reference of a resample: for a point inside the source box, the
// cell holding it (the last cell for the last row or column) is cut by
// its diagonal from the lower-right to the upper-left corner; the point
// takes the plane of the triangle it lies in, none when a corner of that
// triangle has none.
std::vector<double> reference_resample(const Grid& s, const std::vector<float>& src, const Grid& t) {
  // Points skipped by either continue below keep this initial value, which is how they come out as
  // having no data.
  std::vector<double> out(static_cast<std::size_t>(t.nx) * t.ny, kNoModelData);
  const double x_end = s.ox + (s.nx - 1) * s.pitch, y_end = s.oy + (s.ny - 1) * s.pitch;
  for (int32_t j = 0; j < t.ny; ++j) {
    for (int32_t i = 0; i < t.nx; ++i) {
      const double x = t.ox + i * t.pitch, y = t.oy + j * t.pitch;
      // The comparisons are strict, so a point exactly on the border of the source box still
      // counts as inside.
      if (x < s.ox || x > x_end || y < s.oy || y > y_end) continue;
      // A point on the far border floors to the last column, where no cell begins. With four
      // columns at pitch 1, x = 3 floors to 3 and is brought back to cell 2. This needs at least
      // two points along both axes.
      const int32_t a = std::min(static_cast<int32_t>(std::floor((x - s.ox) / s.pitch)), s.nx - 2);
      const int32_t m = std::min(static_cast<int32_t>(std::floor((y - s.oy) / s.pitch)), s.ny - 2);
      auto corner = [&](int32_t ca, int32_t cm, double (&p)[3]) {
        p[0] = s.ox + ca * s.pitch;
        p[1] = s.oy + cm * s.pitch;
        p[2] = src[static_cast<std::size_t>(cm) * s.nx + ca];
      };
      double tri[3][3];
      // The lower-right and upper-left corners end the diagonal, so both triangles of the cell
      // share them; the third corner decides between the two.
      corner(a + 1, m, tri[0]);
      corner(a, m + 1, tri[1]);
      // Above the diagonal x' + y' = pitch of the cell lies the far corner.
      const bool upper = (x - (s.ox + a * s.pitch)) + (y - (s.oy + m * s.pitch)) > s.pitch;
      // A point exactly on the diagonal goes to the lower triangle. The two planes agree there,
      // but the choice still matters when one of the opposite corners has no data.
      corner(upper ? a + 1 : a, upper ? m + 1 : m, tri[2]);
      // The marker has to be caught before interpolation, since a weighted mean that includes it
      // would look like an ordinary height.
      if (tri[0][2] == kNoModelData || tri[1][2] == kNoModelData || tri[2][2] == kNoModelData) continue;
      out[static_cast<std::size_t>(j) * t.nx + i] = barycentric(x, y, tri);
    }
  }
  return out;
}

void expect_near_reference(const std::vector<float>& got, const std::vector<double>& want, const char* name) {
  // The assertion stops this helper before it could index past the shorter vector, but it does not
  // stop the calling test.
  ASSERT_EQ(got.size(), want.size()) << name;
  int64_t inside = 0;
  for (std::size_t k = 0; k < got.size(); ++k) {
    if (want[k] == kNoModelData) {
      // The marker must match exactly, while real heights get a tolerance because the reference is
      // worked out in double and the result is stored as float.
      EXPECT_EQ(got[k], kNoModelData) << name << " at " << k;
    } else {
      ++inside;
      EXPECT_NEAR(got[k], want[k], 1e-4) << name << " at " << k;
    }
  }
  // Without this, a target that misses the source altogether would pass with nothing but no-data
  // points compared.
  EXPECT_GT(inside, 0) << name;
}

std::vector<float> resample(const Grid& s, const std::vector<float>& src, const Grid& t) {
  // The output is sized by the caller. The filler lies far outside the -5 to 5 range of the
  // scribbled heights, so a covered point that the resampler fails to write shows up as a wrong
  // value.
  std::vector<float> out(static_cast<std::size_t>(t.nx) * t.ny, 12345.0f);
  resample_height_grid(s.nx, s.ny, s.ox, s.oy, s.pitch, src, t.nx, t.ny, t.ox, t.oy, t.pitch, out);
  return out;
}

TEST(Resample, other_origins_and_pitches_follow_the_split_cells) {
  // The first three targets overhang their source and so exercise the no-data border too: in the
  // first, the source covers x from 0 to 8 while the target runs from -2 to 6.7. The last target
  // lies wholly inside.
  struct Case {
    const char* name;
    Grid source, target;
  } cases[] = {
      {"finer target", {9, 7, 0.0, 0.0, 1.0}, {30, 25, -2.0, -1.5, 0.3}},
      {"coarser target", {41, 33, 1.25, -3.0, 0.25}, {12, 10, 0.0, -4.0, 1.0}},
      {"shifted, same pitch", {15, 12, 0.4, 0.7, 0.5}, {16, 14, 0.0, 0.0, 0.5}},
      {"target inside", {10, 10, -10.0, -10.0, 2.0}, {7, 5, -5.3, -2.1, 0.77}},
  };
  for (const Case& c : cases) {
    const std::vector<float> src = scribbled(c.source, 7);
    expect_near_reference(resample(c.source, src, c.target), reference_resample(c.source, src, c.target), c.name);
  }
}

TEST(Resample, the_same_grid_and_points_on_source_points_are_exact) {
  const Grid s{13, 9, 2.0, -1.0, 0.5};
  const std::vector<float> src = scribbled(s, 11);
  // Equality without a tolerance: on the same grid the heights must come through bit for bit, with
  // no rounding from interpolation.
  EXPECT_EQ(resample(s, src, s), src);
  // The work at twice the file's pitch, larger than the file: every
  // target point inside lies on a source point.
  const Grid t{12, 10, 0.0, -3.0, 1.0};
  const std::vector<float> got = resample(s, src, t);
  for (int32_t j = 0; j < t.ny; ++j) {
    for (int32_t i = 0; i < t.nx; ++i) {
      const double x = t.ox + i * t.pitch, y = t.oy + j * t.pitch;
      const float v = got[static_cast<std::size_t>(j) * t.nx + i];
      // The source spans 12 * 0.5 = 6 in x and 8 * 0.5 = 4 in y. All coordinates here are
      // multiples of 0.5, which binary floating point holds exactly, so the borders need no
      // tolerance.
      const bool inside = x >= s.ox && x <= s.ox + 6.0 && y >= s.oy && y <= s.oy + 4.0;
      if (!inside) {
        EXPECT_EQ(v, kNoModelData) << i << "," << j;
        continue;
      }
      // Target x = 5 lies at (5 - 2) / 0.5 = 6, so it must return column 6 of the source
      // unchanged.
      const int32_t a = static_cast<int32_t>(std::lround((x - s.ox) / s.pitch));
      const int32_t m = static_cast<int32_t>(std::lround((y - s.oy) / s.pitch));
      EXPECT_EQ(v, src[static_cast<std::size_t>(m) * s.nx + a]) << i << "," << j;
    }
  }
  // The far corner and the last row and column belong to the last cell.
  const Grid corner{2, 2, s.ox + 6.0 - 0.5, s.oy + 4.0 - 0.5, 0.5};
  const std::vector<float> last = resample(s, src, corner);
  EXPECT_EQ(last[3], src.back());
  // Index 1 is the lower-right point of the small grid, at (8, 2.5). That is source column (8 - 2)
  // / 0.5 = 12, the last one, and row (2.5 + 1) / 0.5 = 7.
  EXPECT_EQ(last[1], src[static_cast<std::size_t>(7) * s.nx + 12]);
}

TEST(Resample, a_triangle_with_a_corner_without_data_gives_no_data) {
  const Grid s{4, 4, 0.0, 0.0, 1.0};
  // With a flat source, interpolation inside a triangle with full data can give nothing but 2, so
  // any other value means the marker was blended in.
  std::vector<float> src(16, 2.0f);
  // Point (1, 1) is a corner of four cells. It ends the diagonal in two of them and takes out both
  // triangles there, and it takes out one triangle in each of the other two: six of the 18
  // triangles in all.
  src[5] = kNoModelData;  // (1, 1)
  const Grid t{31, 31, 0.0, 0.0, 0.1};
  const std::vector<float> got = resample(s, src, t);
  expect_near_reference(got, reference_resample(s, src, t), "no-data corner");
  for (float v : got) EXPECT_TRUE(v == kNoModelData || v == 2.0f) << v;
}

// A work of 21 x 16 points at pitch 1 from (0, 0), heights scribbled.
void make_work(uint32_t seed) {
  make_box_work({0, 0, -2}, {20, 15, 8}, 1.0);
  scribble_work(seed);
}

std::vector<float> basis_copy() {
  const float* h = basis_model_heights_for_grid();
  // An empty vector stands for no usable model, so a comparison with expected heights fails
  // cleanly instead of reading through null.
  if (h == nullptr) return {};
  return {h, h + work_grid.point_count};
}

TEST_F(BasisModelTest, a_dmf_of_the_same_grid_is_read_straight_in_and_exact) {
  make_work(3);
  const std::string path = dir_.file("basis.dmf");
  ASSERT_EQ(save_dmf_work(path), kDmfWriteOk);
  const std::vector<float> saved = current_heights_copy();
  // The work now differs from the file, so a basis model equal to the saved heights must have come
  // from the file, and the picture taken next shows whether loading disturbed the work.
  scribble_work(4);
  const WorkPicture before = take_work_picture();
  // Room for the model buffer and not one byte for a temporary.
  const uint64_t n = static_cast<uint64_t>(work_grid.point_count);
  // For the 21 x 16 work this allows 336 * 4 = 1344 bytes more than is in use, so a load that went
  // through a second buffer would exceed the limit.
  work_grid.memory_limit_bytes = estimate_work_memory() + 4 * n;
  ASSERT_EQ(load_basis_or_merge_model(path), 1);
  EXPECT_EQ(basis_copy(), saved);
  EXPECT_TRUE(work_grid.basis_model_present);
  EXPECT_EQ(basis_model.kind, kModelDmf);
  expect_work_picture(before, "after the load");
  EXPECT_TRUE(headless_ui().shown.empty());
  // The estimate counts the buffer while it exists.
  const uint64_t with = estimate_work_memory();
  free_basis_model_buffer();
  EXPECT_FALSE(work_grid.basis_model_present);
  EXPECT_EQ(with - estimate_work_memory(), 4 * n);
}

TEST_F(BasisModelTest, a_dmf_of_another_grid_is_resampled_and_a_temporary_that_fails_frees_the_buffer) {
  make_box_work({-3.5, 2.25, 0}, {12.5, 16.25, 8}, 0.5);
  // The file's grid has to be copied now, because make_work below replaces work_grid. It has 33 x
  // 29 points and covers x from -3.5 to 12.5, so the work's points beyond that get no data.
  const Grid file{work_grid.nx, work_grid.ny, work_grid.origin_x, work_grid.origin_y, 0.5};
  scribble_work(5);
  const std::vector<float> src = current_heights_copy();
  // The capital extension also checks that the kind of file is recognised regardless of case.
  const std::string path = dir_.file("other.DMF");
  ASSERT_EQ(save_dmf_work(path), kDmfWriteOk);
  make_work(6);
  const Grid work{work_grid.nx, work_grid.ny, work_grid.origin_x, work_grid.origin_y, work_grid.pitch};
  ASSERT_EQ(load_basis_or_merge_model(path), 1);
  expect_near_reference(basis_copy(), reference_resample(file, src, work), "DMF resampled");

  // The temporary is the second allocation when the buffer is new.
  free_basis_model_buffer();
  reference_model_testing.fail_allocation_at = 2;
  const WorkPicture before = take_work_picture();
  EXPECT_EQ(load_basis_or_merge_model(path), 0);
  ASSERT_EQ(headless_ui().shown.size(), 1u);
  EXPECT_EQ(headless_ui().shown[0].text, "Memory over!");
  EXPECT_EQ(headless_ui().shown[0].caption, "Calculation for Basic Model");
  // The buffer obtained by the first allocation must be given up as well, otherwise a model that
  // was never filled would count as present.
  EXPECT_FALSE(work_grid.basis_model_present);
  EXPECT_EQ(basis_model_heights_for_grid(), nullptr);
  expect_work_picture(before, "failed temporary");
}

TEST_F(BasisModelTest, a_compressed_model_is_read_in_memory_and_leaves_the_folder_alone) {
  if (!check_compression_api()) GTEST_SKIP() << "no compression facility";
  make_work(8);
  const std::string path = dir_.file("basis.dmfz");
  ASSERT_EQ(save_dmf_work(path), kDmfWriteOk);
  const std::vector<float> saved = current_heights_copy();
  scribble_work(9);
  // Names go into a set because the order of directory iteration is unspecified. The first listing
  // is taken after the save, so the model file itself is in both.
  auto listing = [&] {
    std::set<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir_.path())) names.insert(e.path().filename());
    return names;
  };
  const std::set<std::string> before = listing();
  ASSERT_EQ(load_basis_or_merge_model(path), 1);
  EXPECT_EQ(basis_copy(), saved);
  EXPECT_EQ(listing(), before);
  EXPECT_FALSE(std::filesystem::exists(dir_.file("tmp.dmf")));
}

TEST_F(BasisModelTest, an_stl_over_half_the_work_leaves_the_other_half_without_data) {
  make_work(10);
  const std::string path = dir_.write("half.stl", stl_binary(square_mesh(10.0, 3.0)));
  ASSERT_EQ(load_basis_or_merge_model(path), 1);
  const WorkGrid& g = work_grid;
  // The reference is computed on the work's own grid and marks uncovered points with the same
  // value as the loader, so one comparison checks both heights and gaps.
  const std::vector<double> want =
      reference_heights(square_mesh(10.0, 3.0), {g.nx, g.ny, g.origin_x, g.origin_y, work_extent.origin_z, g.pitch},
                        kNoModelData);
  const std::vector<float> got = basis_copy();
  ASSERT_EQ(got.size(), want.size());
  int64_t without = 0;
  for (std::size_t k = 0; k < got.size(); ++k) {
    EXPECT_NEAR(got[k], want[k], 1e-4) << k;
    without += got[k] == kNoModelData;
  }
  // The work has 336 points, so at least 169 must be without data.
  EXPECT_GT(without, g.point_count / 2);
  EXPECT_EQ(basis_model.kind, kModelStlBinary);
}

TEST_F(BasisModelTest, unknown_kinds_and_unreadable_files_change_nothing) {
  make_work(12);
  const std::string good = dir_.file("good.dmf");
  ASSERT_EQ(save_dmf_work(good), kDmfWriteOk);
  const std::vector<float> model = current_heights_copy();
  scribble_work(13);
  // A valid model is loaded first so that the failures below can be shown to keep it, not merely
  // to leave an empty buffer empty.
  ASSERT_EQ(load_basis_or_merge_model(good), 1);
  const WorkPicture before = take_work_picture();
  const std::string broken = dir_.write("broken.dmf", "KORVAN not a model");
  // The cases fail for different reasons: no such file, wrong contents, an unhandled extension and
  // an empty mesh file. They run one after another without reloading, so the good model must
  // survive them all.
  const std::string cases[] = {dir_.file("missing.dmf"), broken, dir_.write("notes.txt", "text"),
                               dir_.write("empty.stl", ""), dir_.file("missing.stl")};
  for (const std::string& path : cases) {
    EXPECT_EQ(load_basis_or_merge_model(path), 0) << path;
    EXPECT_EQ(basis_copy(), model) << path;
    expect_work_picture(before, path.c_str());
  }
  // These failures are silent to the user, unlike running out of memory, which shows a message.
  EXPECT_TRUE(headless_ui().shown.empty());
}

TEST_F(BasisModelTest, the_model_counts_only_on_its_own_grid_and_is_read_again_for_a_new_one) {
  make_work(14);
  const std::string path = dir_.file("basis.dmf");
  ASSERT_EQ(save_dmf_work(path), kDmfWriteOk);
  const std::vector<float> saved = current_heights_copy();
  ini_settings.basis_model_name = ini_settings.basis_model_path = path;
  ASSERT_EQ(ensure_basis_model_loaded(), 1);
  const float* first = basis_model_heights_for_grid();
  ASSERT_NE(first, nullptr);
  // The same point count at another origin, then another pitch: none.
  struct Case {
    const char* name;
    Vec3 min, max;
    double pitch;
    // Selects the check: exact equality on the file's own grid, the interpolated reference
    // elsewhere.
    bool same_grid;
  } cases[] = {{"moved", {1, 0, -2}, {21, 15, 8}, 1.0, false},
               {"other pitch", {0, 0, -2}, {10, 7.5, 8}, 0.5, false},
               {"grown", {0, 0, -2}, {30, 15, 8}, 1.0, false},
               {"back", {0, 0, -2}, {20, 15, 8}, 1.0, true}};
  // The first two cases keep 21 x 16 points and change just the origin or just the pitch (10 / 0.5
  // + 1 = 21), so comparing counts would not notice them. The third grows to 31 x 16 with the
  // origin and pitch kept. The last returns to the file's grid, where the model held for the grown
  // work must not be reused.
  for (const Case& c : cases) {
    make_box_work(c.min, c.max, c.pitch);
    EXPECT_EQ(basis_model_heights_for_grid(), nullptr) << c.name;
    ASSERT_EQ(ensure_basis_model_loaded(), 1) << c.name;
    const float* h = basis_model_heights_for_grid();
    ASSERT_NE(h, nullptr) << c.name;
    EXPECT_EQ(basis_model.heights.size(), static_cast<uint64_t>(work_grid.point_count)) << c.name;
    // The reference starts from the file's grid in all cases: the model is read again from disk,
    // not resampled from the one held before, so no error builds up.
    const Grid file{21, 16, 0.0, 0.0, 1.0};
    const Grid work{work_grid.nx, work_grid.ny, work_grid.origin_x, work_grid.origin_y, work_grid.pitch};
    const std::vector<float> got(h, h + work_grid.point_count);
    if (c.same_grid) {
      EXPECT_EQ(got, saved) << c.name;
    } else {
      expect_near_reference(got, reference_resample(file, saved, work), c.name);
    }
  }
  ini_settings.basis_model_name = ini_settings.basis_model_path = "";
  free_basis_model_buffer();
  // With no model named and no buffer held, there is nothing to load and the call reports 0.
  EXPECT_EQ(ensure_basis_model_loaded(), 0);
}

// Merge: the per-point rule, applied by the test to a copy.
TEST_F(BasisModelTest, merge_by_either_priority_follows_the_point_rule) {
  for (const int32_t priority : {1, -1}) {
    // Both passes start from the same scribbled work, since the first merge has altered the
    // heights.
    make_work(20);
    const WorkGrid& g = work_grid;
    const std::size_t n = static_cast<std::size_t>(g.point_count);
    std::mt19937 gen(21);
    std::uniform_real_distribution<float> d(-4.0f, 10.0f);
    merge_model.heights.assign(n, 0);
    // Points 0, 7, 14 and so on carry no data, so the merge must leave the work alone there.
    for (std::size_t k = 0; k < n; ++k) merge_model.heights[k] = (k % 7 == 0) ? kNoModelData : d(gen);
    std::vector<float> h = current_heights_copy();
    std::vector<uint8_t> a = current_attributes_copy();
    std::vector<int32_t> t = line_tags_copy();
    for (std::size_t k = 0; k < n; ++k) {
      const float m = merge_model.heights[k];
      // With a positive priority the higher surface wins: h = 2 and m = 5 gives 5. With a negative
      // one the lower wins, but not below the origin Z: h = 5 and m = 2 gives 2, while m = -3 is
      // refused for an origin at -2. Equal heights count as no change.
      const bool change = priority > 0 ? m != kNoModelData && h[k] < m : m >= work_extent.origin_z && h[k] > m;
      if (!change) continue;
      h[k] = m;
      // A point that takes the model's height loses its attribute and its line tag, which belonged
      // to the surface it replaces.
      a[k] = 0;
      t[k] = 0;
    }
    ASSERT_EQ(merge_model_into_work(priority), 1);
    EXPECT_EQ(current_heights_copy(), h) << priority;
    EXPECT_EQ(current_attributes_copy(), a) << priority;
    EXPECT_EQ(line_tags_copy(), t) << priority;
    // The top is taken again from the merged heights because it can move either way: up when the
    // higher wins, down when the lower wins.
    const float top = *std::max_element(h.begin(), h.end());
    EXPECT_EQ(g.top_z, top) << priority;
    EXPECT_EQ(work_definition.max_corner.z, g.top_z) << priority;
    EXPECT_EQ(g.work_state, kWorkCut);
  }
}

TEST_F(BasisModelTest, merging_a_model_below_the_work_changes_nothing) {
  make_box_work({0, 0, -2}, {20, 15, 8}, 1.0);
  const WorkGrid& g = work_grid;
  merge_model.heights.assign(static_cast<std::size_t>(g.point_count), 7.5f);
  const WorkPicture before = take_work_picture();
  // The merge still returns 1 when no point changes; the difference shows in the work state, which
  // stays at defined instead of turning to cut.
  ASSERT_EQ(merge_model_into_work(1), 1);
  expect_work_picture(before, "model below");
  EXPECT_EQ(g.work_state, kWorkDefined);
  // Lower wins: a model below the origin Z leaves the work too.
  merge_model.heights.assign(static_cast<std::size_t>(g.point_count), -3.0f);
  ASSERT_EQ(merge_model_into_work(-1), 1);
  expect_work_picture(before, "model below the origin");
}

TEST_F(BasisModelTest, a_merge_model_is_loaded_with_the_origin_fill) {
  make_work(22);
  // The selector sends the same load call to the merge model instead of the basis model.
  merge_model.selector = 1;
  const std::string path = dir_.write("half.stl", stl_binary(square_mesh(10.0, 3.0)));
  ASSERT_EQ(load_basis_or_merge_model(path), 1);
  EXPECT_EQ(merge_model.heights.size(), static_cast<uint64_t>(work_grid.point_count));
  // The last point lies off the mesh and gets the origin Z, not the no-data marker used for a
  // basis model. By the point rule above, a lower-wins merge would therefore take such points down
  // to the origin.
  EXPECT_EQ(merge_model.heights.back(), static_cast<float>(work_extent.origin_z));
  EXPECT_FALSE(work_grid.basis_model_present);
  reference_model_testing.fail_allocation_at = 1;
  merge_model.heights.clear();
  EXPECT_EQ(load_basis_or_merge_model(path), 0);
  ASSERT_EQ(headless_ui().shown.size(), 1u);
  // The caption tells the user which of the two models ran out of memory.
  EXPECT_EQ(headless_ui().shown[0].caption, "Merge Model");
  EXPECT_TRUE(merge_model.heights.empty());
}

}  // namespace
