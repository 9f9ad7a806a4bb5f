// Difference paint, spread, emphasis and the difference measuring against
// direct computations in the test: the per-point comparison, a brute-force
// ball offset of the model, every seed against every point for the spread,
// and the candidate rule over the whole grid for the measuring (which the
// window must not change), from memory and from the model's file.
#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "core/state.h"
#include "cutting/state.h"
#include "work/basis_model.h"
#include "work/difference_paint.h"
#include "work/dmf_file.h"
#include "work/state.h"
#include "work/stl_file.h"
#include "work/work_test_support.h"

namespace {

// Each test lays out a small cut grid, fills in heights, attribute bytes and a model, calls the
// code under test and compares the result with a slow scan written out here or with numbers worked
// by hand. Data passes through globals: work_grid holds the work, basis_model the model, and
// ini_settings the choices of a paint run. The order matters: the grid must exist before
// install_model, which sizes its buffer to it, and before any height or attribute is set. Random
// inputs come from fixed seeds, so a failing point index can be found again.
class DifferencePaint : public WorkTest {};

// The work of nx x ny points at `pitch` from (0, 0), cut.
void make_grid_work(int32_t nx, int32_t ny, double pitch) {
  // n points span n - 1 steps, so 3 points at pitch 1.0 need a box 2 mm wide. The asserts catch a
  // grid rounded to other counts, which would shift every row-major index used below.
  make_box_work({0, 0, -10}, {(nx - 1) * pitch, (ny - 1) * pitch, 10}, pitch);
  ASSERT_EQ(work_grid.nx, nx);
  ASSERT_EQ(work_grid.ny, ny);
  // The cut state matters to the measuring: on a work that is only defined it gives the vertical
  // difference as the nearest one, as the slope test shows at its end.
  work_grid.work_state = kWorkCut;
}

// The Basis Model in memory for the current grid, as a load leaves it.
void install_model(const std::vector<float>& heights) {
  // The buffer is sized from the current grid, so make_grid_work comes first and `heights` must
  // hold one value for each grid point, row by row. The vector is copied, and a caller may go on
  // using its own as the reference.
  ASSERT_EQ(alloc_basis_model_buffer(), 1);
  ASSERT_EQ(heights.size(), basis_model.heights.size());
  basis_model.heights = heights;
  basis_model.loaded = 1;
}

// Column first, then row. The reference points into the current grid's vector, so use it at once
// and do not keep it across another make_grid_work.
float& height_at(int32_t i, int32_t j) { return work_grid.current_heights[point_index(work_grid, i, j)]; }
uint8_t& attribute_at(int32_t i, int32_t j) { return work_grid.current_attributes[point_index(work_grid, i, j)]; }

TEST_F(DifferencePaint, height_comparisons_with_the_margin_and_the_pen_rules) {
  // `before` and `after` are whole attribute bytes, so a case also shows which bits must survive.
  // With pen_mode 0 only bit 0 changes: 0x31 becomes 0x30. With pen_mode 1 the pen's code, twice
  // its number, sits in bits 1 to 3: 0x45 painted with pen 3 keeps bit 0, swaps code 4 for 6 and
  // loses bit 6, giving 0x07.
  struct Case {
    const char* name;
    int32_t area;     // 1 PLUS, -1 MINUS
    int32_t pen_mode;
    float model, work;
    uint8_t before, after;
    int32_t flag;
  } cases[] = {
      {"0.01 above", 1, 0, 1.0f, 1.01f, 0x01, 0x00, 0},
      {"0.0101 above", 1, 0, 1.0f, 1.0101f, 0x00, 0x01, 1},
      {"below, PLUS", 1, 0, 1.0f, 0.5f, 0x31, 0x30, 0},
      {"0.01 below", -1, 0, 1.0f, 0.99f, 0x01, 0x00, 0},
      {"0.0101 below", -1, 0, 1.0f, 0.9899f, 0x80, 0x81, 1},
      {"no data", 1, 0, kNoModelData, 5.0f, 0x01, 0x01, 0},
      {"pen 3 painted", 1, 1, 1.0f, 2.0f, 0x45, 0x07, 1},
      {"pen 3 cleared", 1, 1, 1.0f, 1.0f, 0x06 | 0x31, 0x31, 0},
      {"pen 2 kept", 1, 1, 1.0f, 1.0f, 0x04 | 0x01, 0x05, 0},
      {"pen 3 with bit 6 kept", 1, 1, 1.0f, 1.0f, 0x46, 0x46, 0},
  };
  // The margin itself is not painted: 1.01 over 1.0 stays clear and 1.0101 is painted. An
  // unpainted point loses an earlier mark of the same kind, but a point without model data keeps
  // its byte, and in pen mode so does one with another pen or with bit 6 set.
  for (const Case& c : cases) {
    make_grid_work(3, 2, 1.0);
    ini_settings.difference.area = c.area;
    ini_settings.difference.pen_mode = c.pen_mode;
    ini_settings.difference.pen = 3;
    ini_settings.difference.margin = 0.01;
    ini_settings.difference.direction = 0;
    std::vector<float> model(6, kNoModelData);
    // Index 4 is point (1, 1) of the 3 x 2 grid, 1 * 3 + 1. The other five have no model data, so
    // only this one can be painted.
    model[4] = c.model;
    install_model(model);
    height_at(1, 1) = c.work;
    attribute_at(1, 1) = c.before;
    work_grid.mark_state = kMarkNone;
    // Filled with 7, a value the painting does not write, so the count of zeros below proves that
    // unpainted points get their flag written too.
    std::vector<int32_t> flags(6, 7);
    ASSERT_EQ(paint_difference_from_basis_model(flags), kDifferencePainted) << c.name;
    EXPECT_EQ(attribute_at(1, 1), c.after) << c.name;
    EXPECT_EQ(flags[4], c.flag) << c.name;
    EXPECT_EQ(std::count(flags.begin(), flags.end(), 0), 6 - c.flag) << c.name;
    // The mark state starts at none and may change only when a point was really painted.
    EXPECT_EQ(work_grid.mark_state, c.flag ? kMarkSome : kMarkNone) << c.name;
    free_basis_model_buffer();
  }
}

// A surface with bumps and noise, heights about 0 to 4.
std::vector<float> bumpy(int32_t nx, int32_t ny, double pitch, uint32_t seed) {
  // The seed fixes the noise, so two calls with equal arguments give the same surface. The waves
  // span 0.5 to 3.5 and the noise adds up to 0.5.
  std::mt19937 gen(seed);
  std::uniform_real_distribution<float> noise(0.0f, 0.5f);
  std::vector<float> h(static_cast<std::size_t>(nx) * ny);
  for (int32_t j = 0; j < ny; ++j)
    for (int32_t i = 0; i < nx; ++i)
      h[static_cast<std::size_t>(j) * nx + i] =
          static_cast<float>(2 + 1.5 * std::sin(i * pitch * 0.8) * std::cos(j * pitch * 0.6)) + noise(gen);
  return h;
}

// The envelope of balls of radius |v| on every model point, upward
// (v > 0) or downward.
std::vector<double> ball_offset(const std::vector<float>& m, int32_t nx, int32_t ny, double pitch, double v) {
  std::vector<double> out(m.size());
  const double r = std::fabs(v);
  for (int32_t j = 0; j < ny; ++j) {
    for (int32_t i = 0; i < nx; ++i) {
      // The start value never survives, because the point itself is at distance 0 and always
      // within reach.
      double best = v > 0 ? -1e30 : 1e30;
      for (int32_t l = 0; l < ny; ++l) {
        for (int32_t k = 0; k < nx; ++k) {
          const double d = std::hypot((k - i) * pitch, (l - j) * pitch);
          if (d > r) continue;
          // The ball's height above its centre at this distance. With radius 1.3, the point itself
          // adds 1.3 and a neighbour 0.5 mm away adds sqrt(1.69 - 0.25) = 1.2, so a neighbour more
          // than 0.1 higher decides the envelope. The skip above keeps the root's argument from
          // going negative.
          const double cap = std::sqrt(r * r - d * d);
          const double z = m[static_cast<std::size_t>(l) * nx + k];
          best = v > 0 ? std::max(best, z + cap) : std::min(best, z - cap);
        }
      }
      out[static_cast<std::size_t>(j) * nx + i] = best;
    }
  }
  return out;
}

TEST_F(DifferencePaint, normal_direction_against_a_ball_offset_of_the_model) {
  const int32_t nx = 26, ny = 21;
  const double pitch = 0.5;
  for (const int32_t area : {1, -1}) {
    make_grid_work(nx, ny, pitch);
    const std::vector<float> model = bumpy(nx, ny, pitch, 31);
    install_model(model);
    std::mt19937 gen(32);
    std::uniform_real_distribution<float> d(-2.5f, 2.5f);
    for (int64_t k = 0; k < work_grid.point_count; ++k) {
      // Up to 2.5 either side of the model, wider than the 1.3 margin, so painted and unpainted
      // points both occur.
      work_grid.current_heights[static_cast<std::size_t>(k)] = model[static_cast<std::size_t>(k)] + d(gen);
      work_grid.current_attributes[static_cast<std::size_t>(k)] = 0;
    }
    // Start from the default settings so that values left by other code do not enter the
    // comparison.
    ini_settings.difference = DifferencePaintSettings{};
    ini_settings.difference.area = area;
    ini_settings.difference.margin = 1.3;
    ini_settings.difference.direction = 1;
    // A Z offset chosen last must not turn NORMAL into something else.
    offset_job.direction = kOffsetZ;
    std::vector<int32_t> flags(static_cast<std::size_t>(work_grid.point_count));
    ASSERT_EQ(paint_difference_from_basis_model(flags), kDifferencePainted);
    EXPECT_EQ(offset_job.direction, kOffsetZ);
    // The sign picks the side: PLUS compares with the envelope above the model, MINUS with the one
    // below it.
    const std::vector<double> offset = ball_offset(model, nx, ny, pitch, area * 1.3);
    int64_t painted = 0, checked = 0;
    for (std::size_t k = 0; k < flags.size(); ++k) {
      const double h = work_grid.current_heights[k];
      if (std::fabs(h - offset[k]) < 1e-4) continue;  // a tie within float rounding
      ++checked;
      const int32_t want = area > 0 ? h > offset[k] : h < offset[k];
      EXPECT_EQ(flags[k], want) << "area " << area << " at " << k;
      EXPECT_EQ(work_grid.current_attributes[k] & 1, want) << k;
      painted += want;
    }
    // Guards against an empty pass: a run that painted nothing or everything would prove little
    // about the limit.
    EXPECT_GT(painted, 0);
    EXPECT_LT(painted, checked);
    free_basis_model_buffer();
  }
}

// The spread by its rule, every seed against every point.
std::vector<uint8_t> brute_spread(const std::vector<uint8_t>& attributes, const std::vector<float>& h,
                                  const std::vector<bool>& seeds, int32_t nx, double pitch, int32_t pen,
                                  double radius) {
  // Seeds come from the separate list and paint goes into a copy, so a point painted here never
  // becomes a seed itself and the spread does not creep on.
  std::vector<uint8_t> out = attributes;
  const int64_t n = static_cast<int64_t>(h.size());
  for (int64_t s = 0; s < n; ++s) {
    if (!seeds[static_cast<std::size_t>(s)]) continue;
    for (int64_t t = 0; t < n; ++t) {
      // The index is split into column (t % nx) and row (t / nx), and the differences are scaled
      // to mm. Distances are compared squared, and a point exactly at the radius is painted.
      const double dx = static_cast<double>(t % nx - s % nx) * pitch, dy = static_cast<double>(t / nx - s / nx) * pitch;
      const double dz = static_cast<double>(h[static_cast<std::size_t>(t)]) - h[static_cast<std::size_t>(s)];
      if (dx * dx + dy * dy > radius * radius || dx * dx + dy * dy + dz * dz > radius * radius) continue;
      uint8_t& a = out[static_cast<std::size_t>(t)];
      // Pen 99 sets bit 0 alone. Any other pen replaces bits 1 to 3 and keeps the rest: pen 3
      // turns 0x30 into 0x36. Unlike difference painting in pen mode, this leaves bit 6 as it was.
      a = pen == 99 ? static_cast<uint8_t>(a | 1) : static_cast<uint8_t>((a & 0xF1) | (pen * 2));
    }
  }
  return out;
}

TEST_F(DifferencePaint, spread_and_emphasis_match_every_seed_against_every_point) {
  // The radii cover the extremes: 0.3 at pitch 1.0 reaches no neighbour, so only the seeds are
  // painted, while 1e12 covers the whole grid from a single seed and must not upset the search
  // range.
  struct Case {
    double pitch, radius;
    int32_t pen;
  } cases[] = {{0.5, 3.0, 99}, {0.5, 3.0, 3}, {1.0, 0.3, 99}, {0.25, 1.1, 7}, {1.0, 1e12, 2}};
  for (const Case& c : cases) {
    const int32_t nx = 23, ny = 17;
    make_grid_work(nx, ny, c.pitch);
    const std::vector<float> h = bumpy(nx, ny, c.pitch, 41);
    std::mt19937 gen(42);
    std::vector<uint8_t> attributes(h.size());
    std::vector<int32_t> flags(h.size());
    std::vector<bool> flag_seeds(h.size()), pen_seeds(h.size());
    for (std::size_t k = 0; k < h.size(); ++k) {
      work_grid.current_heights[k] = h[k];
      // About one point in 29 gets a random byte and the others 0x30, which has neither bit 0 nor
      // a pen code. This keeps seeds sparse while still trying unusual bit patterns.
      attributes[k] = static_cast<uint8_t>(gen() % 29 == 0 ? gen() & 0xFF : 0x30);
      flags[k] = gen() % 37 == 0;
      flag_seeds[k] = flags[k] == 1;
      // Emphasis finds its own seeds from the attributes: bit 0 for pen 99, otherwise a match of
      // the whole code in bits 1 to 3. The spread takes its seeds from the flags instead.
      pen_seeds[k] = c.pen == 99 ? (attributes[k] & 1) != 0 : (attributes[k] & 0x0E) == c.pen * 2;
    }
    std::copy(attributes.begin(), attributes.end(), work_grid.current_attributes.begin());
    ASSERT_EQ(spread_colour_around_flagged_points(c.pen, c.radius, flags), 1);
    EXPECT_EQ(current_attributes_copy(), brute_spread(attributes, h, flag_seeds, nx, c.pitch, c.pen, c.radius))
        << "spread " << c.radius << " pen " << c.pen;
    // The spread has just changed the attributes, and emphasis would take its paint for seeds, so
    // the starting bytes are put back first.
    std::copy(attributes.begin(), attributes.end(), work_grid.current_attributes.begin());
    ASSERT_EQ(emphasise_pen_or_paint(c.pen, c.radius), 1);
    EXPECT_EQ(current_attributes_copy(), brute_spread(attributes, h, pen_seeds, nx, c.pitch, c.pen, c.radius))
        << "emphasis " << c.radius << " pen " << c.pen;
  }
}

TEST_F(DifferencePaint, emphasis_reaches_three_mm_across_but_not_down_a_slope) {
  make_grid_work(21, 21, 0.5);
  std::fill(work_grid.current_heights.begin(), work_grid.current_heights.end(), 0.0f);
  std::fill(work_grid.current_attributes.begin(), work_grid.current_attributes.end(), 0);
  // The only seed, at the centre of a flat grid, so every point painted below was reached from
  // here.
  attribute_at(10, 10) = 1;
  height_at(10, 14) = -2.5f;  // 2 mm away, 2.5 mm lower: 3.2 mm
  ASSERT_EQ(emphasise_pen_or_paint(99, 3.0), 1);
  // Six steps of 0.5 make exactly 3.0, so this also fixes that the radius itself is included.
  EXPECT_EQ(attribute_at(16, 10), 1);  // 3 mm across
  EXPECT_EQ(attribute_at(10, 4), 1);
  EXPECT_EQ(attribute_at(17, 10), 0);  // 3.5 mm
  EXPECT_EQ(attribute_at(10, 14), 0);
  EXPECT_EQ(attribute_at(10, 13), 1);
}

TEST_F(DifferencePaint, unusable_radii_and_pens_change_nothing) {
  make_grid_work(9, 9, 1.0);
  scribble_work(5);
  // Every point is flagged, so a spread that was not refused would have plenty of seeds to work
  // from.
  const std::vector<int32_t> flags(81, 1);
  const WorkPicture before = take_work_picture();
  for (const double radius : {0.0, -3.0, std::nan(""), std::numeric_limits<double>::infinity()}) {
    EXPECT_EQ(spread_colour_around_flagged_points(99, radius, flags), 0) << radius;
    EXPECT_EQ(emphasise_pen_or_paint(99, radius), 0) << radius;
  }
  // Usable pens are 1 to 7 and 99. The list holds their direct neighbours, and pen 0 is refused
  // here although it has a code.
  for (const int32_t pen : {0, 8, 98, 100, -1}) {
    EXPECT_EQ(spread_colour_around_flagged_points(pen, 2.0, flags), 0) << pen;
    EXPECT_EQ(emphasise_pen_or_paint(pen, 2.0), 0) << pen;
  }
  expect_work_picture(before, "refused");
  EXPECT_NE(read_file(dir_.file("korvan.log")).find("Emphasis: pen 8 refused"), std::string::npos);
}

TEST_F(DifferencePaint, pen_codes_of_the_pens) {
  for (int32_t pen = 0; pen <= 7; ++pen) EXPECT_EQ(pen_code_of_pen(pen), pen * 2);
  // Numbers outside 0 to 7 give code 0, the same as pen 0.
  EXPECT_EQ(pen_code_of_pen(8), 0);
  EXPECT_EQ(pen_code_of_pen(-1), 0);
}

// The measuring's candidate rule over every point of the grid.
DifferenceMeasure brute_measure(int32_t i, int32_t j, const std::vector<float>& model) {
  // The cursor's point must have model data, which the caller checks first. Positions are plain
  // index times pitch, which holds because these grids start at (0, 0).
  const WorkGrid& g = work_grid;
  const double p = g.pitch;
  const double h = g.current_heights[point_index(g, i, j)];
  const double m = model[point_index(g, i, j)];
  DifferenceMeasure r;
  r.vertical = h - m;
  r.model_point = r.nearest_point = {i * p, j * p, m};
  const double d = h - m;
  // Within one pitch no neighbour is searched and the signed vertical difference is the answer.
  // Below 1e-6 both results become exactly 0.
  if (std::fabs(d) <= p) {
    r.nearest = std::fabs(d) < 1e-6 ? 0 : d;
    if (std::fabs(d) < 1e-6) r.vertical = 0;
    return r;
  }
  // The vertical distance is the first candidate, so the result can never exceed it.
  double best = std::fabs(d);
  for (int32_t v = 0; v < g.ny; ++v) {
    for (int32_t u = 0; u < g.nx; ++u) {
      const double mm = model[point_index(g, u, v)];
      if (mm == kNoModelData) continue;
      const double horizontal = p * std::hypot(u - i, v - j);
      // A model point on the same side of the work's height as the one under the cursor counts by
      // its distance in space. One on the other side means the model passes height h on the way
      // there, so it counts by horizontal distance alone, with the found point put at h. With h =
      // 5 and 2 below the cursor, a model height of 6 one step of 0.5 away gives 0.5, not 1.12.
      const bool same = d > 0 ? mm <= h : mm > h;
      const double c = same ? std::sqrt(horizontal * horizontal + (h - mm) * (h - mm)) : horizontal;
      // Strictly less, so among equal distances the first in row order stays. This decides which
      // nearest_point is reported.
      if (c < best) {
        best = c;
        r.nearest_point = {u * p, v * p, same ? mm : h};
      }
    }
  }
  // The sign tells the side: negative where the work lies below the model.
  r.nearest = d < 0 ? -best : best;
  return r;
}

void expect_same_measure(const DifferenceMeasure& got, const DifferenceMeasure& want, const std::string& at) {
  // The distance gets a wider tolerance because it passes through a square root; the coordinates
  // are simple products and stored heights.
  EXPECT_NEAR(got.vertical, want.vertical, 1e-12) << at;
  EXPECT_NEAR(got.nearest, want.nearest, 1e-9) << at;
  EXPECT_NEAR(got.nearest_point.x, want.nearest_point.x, 1e-12) << at;
  EXPECT_NEAR(got.nearest_point.y, want.nearest_point.y, 1e-12) << at;
  EXPECT_NEAR(got.nearest_point.z, want.nearest_point.z, 1e-12) << at;
  EXPECT_NEAR(got.model_point.z, want.model_point.z, 1e-12) << at;
}

TEST_F(DifferencePaint, measuring_equals_the_candidate_rule_over_the_whole_grid) {
  const int32_t nx = 31, ny = 24;
  make_grid_work(nx, ny, 0.5);
  std::vector<float> model = bumpy(nx, ny, 0.5, 51);
  std::mt19937 gen(52);
  std::uniform_real_distribution<float> d(-6.0f, 6.0f);
  for (std::size_t k = 0; k < model.size(); ++k) {
    // The work's height is taken from the model before some model points are blanked, so it stays
    // an ordinary number at those points too.
    work_grid.current_heights[k] = model[k] + d(gen);
    if (k % 11 == 3) model[k] = kNoModelData;
  }
  install_model(model);
  int32_t measured = 0;
  // The steps of 3 and 2 give 8 * 16 = 128 cursor positions. About one in eleven has no model
  // data, which leaves enough for the count of more than 100 below.
  for (int32_t j = 0; j < ny; j += 3) {
    for (int32_t i = 0; i < nx; i += 2) {
      DifferenceMeasure got;
      const std::string at = std::to_string(i) + "," + std::to_string(j);
      const int32_t rc = measure_difference_at_cursor(i, j, got);
      if (model[point_index(work_grid, i, j)] == kNoModelData) {
        EXPECT_EQ(rc, kMeasureNoData) << at;
        continue;
      }
      ASSERT_EQ(rc, kMeasureOk) << at;
      expect_same_measure(got, brute_measure(i, j, model), at);
      ++measured;
    }
  }
  EXPECT_GT(measured, 100);
  DifferenceMeasure out;
  // One step past the grid, once before the first column and once after the last row.
  EXPECT_EQ(measure_difference_at_cursor(-1, 0, out), kMeasureOutside);
  EXPECT_EQ(measure_difference_at_cursor(0, ny, out), kMeasureOutside);
}

TEST_F(DifferencePaint, measuring_above_flat_and_sloped_models) {
  make_grid_work(41, 11, 1.0);
  install_model(std::vector<float>(static_cast<std::size_t>(work_grid.point_count), 1.0f));
  // The 0.3 is less than the pitch of 1, so the nearest difference is simply the vertical one.
  height_at(5, 5) = 1.3f;
  DifferenceMeasure out;
  ASSERT_EQ(measure_difference_at_cursor(5, 5, out), kMeasureOk);
  EXPECT_NEAR(out.vertical, 0.3, 1e-6);
  EXPECT_NEAR(out.nearest, 0.3, 1e-6);
  // 45 degrees: z = x; the work 5 mm above it at x = 20.
  std::vector<float> slope(static_cast<std::size_t>(work_grid.point_count));
  for (int32_t j = 0; j < 11; ++j)
    for (int32_t i = 0; i < 41; ++i) slope[point_index(work_grid, i, j)] = static_cast<float>(i);
  install_model(slope);
  height_at(20, 5) = 25.0f;
  ASSERT_EQ(measure_difference_at_cursor(20, 5, out), kMeasureOk);
  EXPECT_DOUBLE_EQ(out.vertical, 5.0);
  EXPECT_LT(out.nearest, 5.0);
  // The true distance to the plane is 3.54, but only grid points are candidates: x = 22 gives
  // sqrt(4 + 9) = 3.61. The tolerance of one pitch allows for that.
  EXPECT_NEAR(out.nearest, 5.0 / std::sqrt(2.0), 1.0);
  // An uncut block: both are the vertical difference.
  work_grid.work_state = kWorkDefined;
  ASSERT_EQ(measure_difference_at_cursor(20, 5, out), kMeasureOk);
  EXPECT_DOUBLE_EQ(out.nearest, 5.0);
}

TEST_F(DifferencePaint, measuring_from_the_file_equals_measuring_in_memory) {
  const int32_t nx = 25, ny = 19;
  make_grid_work(nx, ny, 0.5);
  const std::vector<float> model = bumpy(nx, ny, 0.5, 61);
  // The model is first put in as the work's own heights, so saving the work produces the model
  // file. The heights are then replaced by shifted ones to be measured.
  std::copy(model.begin(), model.end(), work_grid.current_heights.begin());
  const std::string path = dir_.file("basis.dmf");
  ASSERT_EQ(save_dmf_work(path), kDmfWriteOk);
  ini_settings.basis_model_name = ini_settings.basis_model_path = path;
  std::mt19937 gen(62);
  std::uniform_real_distribution<float> d(-4.0f, 4.0f);
  for (std::size_t k = 0; k < model.size(); ++k) work_grid.current_heights[k] = model[k] + d(gen);
  std::vector<DifferenceMeasure> from_file;
  // A step of 7 shares no factor with the 25 columns, so the cursor drifts through all of them.
  for (int32_t k = 0; k < nx * ny; k += 7) {
    DifferenceMeasure out;
    ASSERT_EQ(measure_difference_at_cursor_from_file(k % nx, k / nx, out), kMeasureOk) << k;
    from_file.push_back(out);
  }
  // Measuring from the file must leave no model in memory. Were one already loaded, the comparison
  // below would not show that the two ways agree.
  EXPECT_EQ(basis_model_heights_for_grid(), nullptr);
  ASSERT_EQ(ensure_basis_model_loaded(), 1);
  std::size_t n = 0;
  for (int32_t k = 0; k < nx * ny; k += 7) {
    DifferenceMeasure out;
    // The cursors run in the same order as before, so from_file[n] belongs to this k.
    ASSERT_EQ(measure_difference_at_cursor(k % nx, k / nx, out), kMeasureOk);
    expect_same_measure(from_file[n++], out, std::to_string(k));
  }
}

TEST_F(DifferencePaint, a_uniform_file_and_files_of_other_grids) {
  make_grid_work(11, 9, 1.0);
  height_at(3, 4) = 6.5f;
  // The body holds a single height, 2.0, which stands for all 99 points. The work at 6.5 is then
  // 4.5 above a flat model, and no other point can be nearer than the one straight below.
  const std::string uniform =
      dir_.write("flat.dmf", dmf_identity_header(0, 0, -10, 11, 9, 1.0, 0, 0, 1) + le_f32(2.0f) + dmf_trailer_f32(-10));
  ini_settings.basis_model_path = uniform;
  DifferenceMeasure out;
  ASSERT_EQ(measure_difference_at_cursor_from_file(3, 4, out), kMeasureOk);
  EXPECT_DOUBLE_EQ(out.vertical, 4.5);
  EXPECT_DOUBLE_EQ(out.nearest, 4.5);
  EXPECT_DOUBLE_EQ(out.nearest_point.z, 2.0);
  // Each case departs from the grid in one property only, so every code can be tied to its cause:
  // the origin shifted by 0.5, one column more, or half the pitch.
  struct Case {
    const char* name;
    double x;
    int32_t nx;
    double pitch;
    int32_t code;
  } cases[] = {{"origin", 0.5, 11, 1.0, 2}, {"counts", 0, 12, 1.0, 3}, {"pitch", 0, 11, 0.5, 4}};
  for (const Case& c : cases) {
    ini_settings.basis_model_path = dir_.write(std::string(c.name) + ".dmf",
                                               dmf_identity_header(c.x, 0, -10, c.nx, 9, c.pitch, 0, 0, 1) +
                                                   le_f32(2.0f) + dmf_trailer_f32(-10));
    EXPECT_EQ(measure_difference_at_cursor_from_file(3, 4, out), c.code) << c.name;
  }
  ini_settings.basis_model_path = dir_.file("missing.dmf");
  // A file that cannot be opened gives the same code as a cursor off the grid, so a caller cannot
  // tell the two apart by the result.
  EXPECT_EQ(measure_difference_at_cursor_from_file(3, 4, out), kMeasureOutside);
  EXPECT_EQ(measure_difference_at_cursor_from_file(11, 4, out), kMeasureOutside);
}

}  // namespace
