// Shading against references written here: the ramps from the channel
// formulas in exact rationals, the shade of a facet from the eye and the
// light in double precision, the facing of a cell's triangles from the
// true normal of a tilted plane, and the ramp chosen by each rule.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "drawing_fixture.h"
#include "view/shading_internal.h"

namespace {

// The ramp formulas in doubles, nudged so that a whole value is not
// truncated below itself.
uint32_t reference_shade_colour(ColorRef c, int i) {
  auto channel = [i](int x) {
    const double v = i < 25 ? 0.4 * x + 0.024 * i * x : x + (i - 25) / 24.0 * (255 - x);
    return static_cast<int>(std::floor(v + 1e-9));
  };
  return surface_rgb(channel(color_red(c)), channel(color_green(c)), channel(color_blue(c)));
}

// The shade by the lighting rule in double precision.
int reference_shade(const double n[3], const Vec3& light, const Vec3& eye) {
  int s = static_cast<int>(std::trunc(n[2] * 24.5));
  const double w[3] = {2 * n[0] - light.x, 2 * n[1] - light.y, 2 * n[2] - light.z};
  const double t = w[0] * eye.x + w[1] * eye.y + w[2] * eye.z;
  if (t > 0) {
    const double q = t / std::sqrt(w[0] * w[0] + w[1] * w[1] + w[2] * w[2]);
    s = static_cast<int>(std::trunc(s + (49 - s) * std::pow(q, 8)));
  }
  return std::min(s, 49);
}

TestView view_at(float azimuth, float elevation) {
  TestView t;
  t.azimuth = azimuth;
  t.elevation = elevation;
  return t;
}

}  // namespace

TEST_F(DrawingTest, shade_ramps_follow_the_channel_formulas) {
  for (ColorRef c : {make_color(0, 0, 0), make_color(255, 255, 255), make_color(200, 100, 50),
                     make_color(127, 127, 255), make_color(1, 254, 125)}) {
    create_shade_brushes(kBaseCode4, c);
    for (int i = 0; i < kShadeSteps; ++i) {
      EXPECT_EQ(shade_ramps.brushes[kBaseCode4 + i], reference_shade_colour(c, i)) << std::hex << c << " shade " << std::dec << i;
    }
  }
  // Black: black up to 24, then a ramp to white.
  create_shade_brushes(kBaseWork, make_color(0, 0, 0));
  for (int i = 0; i < 25; ++i) EXPECT_EQ(shade_ramps.brushes[i], 0u);
  EXPECT_EQ(shade_ramps.brushes[37], surface_rgb(127, 127, 127));
  EXPECT_EQ(shade_ramps.brushes[49], surface_rgb(255, 255, 255));
  // A base out of range changes nothing.
  const auto before = shade_ramps.brushes;
  create_shade_brushes(510, make_color(9, 9, 9));
  create_shade_brushes(-50, make_color(9, 9, 9));
  EXPECT_EQ(shade_ramps.brushes, before);
}

TEST_F(DrawingTest, shade_index_from_tilt_eye_and_light) {
  // Light straight down, a level facet seen from straight above: 49.
  set_test_view(view_at(0.0f, 0.0f));
  const float up[3] = {0, 0, 1};
  int32_t shade = -1;
  compute_shade_index(up, shade);
  EXPECT_EQ(shade, 49);
  // A vertical facet turned from the eye: 0.
  set_test_view(view_at(315.0f, 45.0f));
  const float away[3] = {0.70710678f, 0.70710678f, 0};
  compute_shade_index(away, shade);
  EXPECT_EQ(shade, 0);
  // Many facets, views and lights against the double-precision rule; the
  // single-precision shade may lie one below where the exact value is
  // within float rounding of a whole shade.
  int compared = 0;
  for (float az = 0; az < 360; az += 37) {
    for (float el = 0; el <= 90; el += 15) {
      set_test_view(view_at(az, el));
      for (const Vec3 light : {Vec3{0, 0, 1}, Vec3{0.6, 0, 0.8}, Vec3{-0.48, 0.64, 0.6}}) {
        view_state.light_vector = light;
        for (int k = 0; k < 40; ++k) {
          double n[3] = {std::sin(k * 0.7) * 0.8, std::cos(k * 1.3) * 0.6, 0.2 + (k % 5) * 0.2};
          const double len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
          for (double& v : n) v /= len;
          const float nf[3] = {static_cast<float>(n[0]), static_cast<float>(n[1]), static_cast<float>(n[2])};
          compute_shade_index(nf, shade);
          const int want = reference_shade(n, light, view_state.eye);
          EXPECT_TRUE(shade == want || shade == want - 1 || shade == want + 1) << shade << " vs " << want;
          compared += shade == want;
        }
      }
    }
  }
  EXPECT_GT(compared, 2000);  // nearly all agree exactly
}

TEST_F(DrawingTest, light_along_the_eye_and_a_zero_normal_stay_in_range) {
  set_test_view(view_at(30.0f, 40.0f));
  view_state.light_vector = view_state.eye;
  const float n[3] = {static_cast<float>(view_state.eye.x / 2), static_cast<float>(view_state.eye.y / 2),
                      static_cast<float>(view_state.eye.z / 2)};  // w = 2n - L = 0
  int32_t shade = -1;
  compute_shade_index(n, shade);
  EXPECT_GE(shade, 0);
  EXPECT_LE(shade, 49);
  // A zero pitch and equal heights give a zero normal: drawn level.
  make_test_grid(3, 3, 1.0, 0.0, 10.0, true);
  work_grid.pitch = 0.0;
  int32_t brush[2] = {-1, -1};
  float facing[2] = {0, 0};
  compute_cell_brushes(0, 0, 1, 1, brush, facing);
  EXPECT_FLOAT_EQ(facing[0], static_cast<float>(view_state.cos_elevation));
  EXPECT_GE(brush[0], 0);
  EXPECT_LT(brush[0], 50);
}

TEST_F(DrawingTest, tilted_plane_faces_by_its_true_normal) {
  // h = a x + b y over cells of every step shape, the last shorter column
  // or row included: both triangles lie in the plane, so their facing is
  // the true unit normal (-a, -b, 1) / |.| against the eye.
  make_test_grid(13, 11, 0.5, -50.0, 50.0);
  const double a = 0.7, b = -0.4;
  for (int32_t j = 0; j < 11; ++j) {
    for (int32_t i = 0; i < 13; ++i) work_grid.current_heights[point_index(work_grid, i, j)] = static_cast<float>(a * i * 0.5 + b * j * 0.5);
  }
  for (float az : {0.0f, 45.0f, 100.0f, 200.0f, 300.0f}) {
    set_test_view(view_at(az, 50.0f));
    const double len = std::sqrt(a * a + b * b + 1);
    const Vec3 e = view_state.eye;
    const double want = (-a * e.x - b * e.y + e.z) / len;
    const double nn[3] = {-a / len, -b / len, 1 / len};
    const int want_shade = reference_shade(nn, view_state.light_vector, e);
    for (auto [dc, dr] : {std::pair{1, 1}, std::pair{3, 3}, std::pair{3, 1}, std::pair{1, 3}, std::pair{4, 2}, std::pair{2, 5}}) {
      int32_t brush[2] = {-1, -1};
      float facing[2] = {0, 0};
      compute_cell_brushes(2, 1, dc, dr, brush, facing);
      EXPECT_NEAR(facing[0], want, 1e-5) << "dc " << dc << " dr " << dr << " azimuth " << az;
      EXPECT_NEAR(facing[1], want, 1e-5) << "dc " << dc << " dr " << dr << " azimuth " << az;
      if (want > 0) {
        EXPECT_NEAR(brush[0], want_shade, 1);
        EXPECT_NEAR(brush[1], want_shade, 1);
      }
    }
  }
}

// The brushes and facing of cells over rough heights (steep, level, equal
// pairs, huge and non-finite), in views from every side, bit for bit
// against the triangles shaded one after the other by the single-triangle
// steps: normalised by their length (level when it is zero or not
// finite), faced against the eye, and shaded by shade_of_normal.
TEST_F(DrawingTest, cell_brushes_equal_the_triangles_shaded_one_by_one) {
  constexpr int32_t kN = 24;
  make_test_grid(kN, kN, 0.25, -50.0, 50.0);
  uint32_t seed = 31;
  const auto next = [&seed] {
    seed = seed * 1664525u + 1013904223u;
    return seed >> 8;
  };
  const float special[] = {0.0f, 0.0f, 1e-7f, -3.0f, 1e30f, -1e30f, std::numeric_limits<float>::infinity(),
                           std::numeric_limits<float>::quiet_NaN()};
  for (int32_t k = 0; k < kN * kN; ++k) {
    const uint32_t r = next();
    work_grid.current_heights[static_cast<std::size_t>(k)] =
        r % 13 == 0 ? special[r / 13 % 8] : r % 5 == 0 ? 1.0f : static_cast<float>(r % 2000) / 100.0f - 10.0f;
  }
  const auto level_or_unit = [](float n[3]) {
    const float length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    if (!(length > 0.0f) || !std::isfinite(length)) {
      n[0] = n[1] = 0.0f;
      n[2] = 1.0f;
      return;
    }
    for (int a = 0; a < 3; ++a) n[a] /= length;
  };
  int64_t compared = 0;
  for (float az : {0.0f, 37.0f, 90.0f, 145.0f, 200.0f, 290.0f}) {
    for (float el : {10.0f, 45.0f, 80.0f}) {
      set_test_view(view_at(az, el));
      const CellShading s = make_cell_shading();
      const auto facing_of = [&s](const float n[3]) {
        return n[2] * s.cos_elevation + (n[0] * s.sin_azimuth + n[1] * s.cos_azimuth) * s.sin_neg_elevation;
      };
      for (int32_t iy = 0; iy + 1 < kN; ++iy) {
        for (int32_t ix = 0; ix + 1 < kN; ++ix) {
          const int32_t dc = ix + 2 < kN && ix % 5 == 0 ? 2 : 1, dr = iy + 2 < kN && iy % 4 == 1 ? 2 : 1;
          int32_t brush[2] = {-1, -1};
          float facing[2] = {0, 0};
          cell_brushes(s, ix, iy, dc, dr, brush, facing);
          const float* h = s.heights;
          const int64_t p00 = static_cast<int64_t>(iy) * kN + ix, p10 = p00 + dc, p01 = p00 + dr * kN,
                        p11 = p01 + dc;
          if (h[p00] == h[p10] && h[p01] == h[p11] && h[p10] == h[p11]) continue;  // the level cell's own rule
          const float f = dc != dr ? static_cast<float>(dc) / static_cast<float>(dr) : 1.0f;
          float n[2][3] = {{h[p00] - h[p10], (h[p00] - h[p01]) * f, dc * s.pitch},
                           {h[p01] - h[p11], (h[p10] - h[p11]) * f, dc * s.pitch}};
          for (int t = 0; t < 2; ++t) {
            level_or_unit(n[t]);
            const float want = facing_of(n[t]);
            ASSERT_EQ(std::memcmp(&facing[t], &want, sizeof want), 0) << "cell " << ix << "," << iy << " triangle " << t;
            if (want > 0.0f) {
              // Every ramp's base is a multiple of its length.
              ASSERT_EQ(brush[t] % kShadeSteps, shade_of_normal(s, n[t])) << "cell " << ix << "," << iy;
              ++compared;
            }
          }
        }
      }
    }
  }
  EXPECT_GT(compared, 5000);
}

// Triangles of many cells shaded together (sloped and level cells, pens,
// marks, the discolouration band, an alarm, wider last intervals, rough and
// non-finite heights; one triangle or both of a cell, in any order, in
// batches of every length) get the facing and brush cell_brushes gives
// each, to the bit.
TEST_F(DrawingTest, triangles_shaded_together_equal_their_cells_brushes) {
  constexpr int32_t kN = 20;
  make_test_grid(kN, kN, 0.25, -50.0, 50.0);
  uint32_t seed = 5;
  const auto next = [&seed] {
    seed = seed * 1664525u + 1013904223u;
    return seed >> 8;
  };
  const float special[] = {1e-7f, 1e30f, std::numeric_limits<float>::infinity(),
                           std::numeric_limits<float>::quiet_NaN()};
  for (int32_t k = 0; k < kN * kN; ++k) {
    const uint32_t r = next();
    // Patches of one height make level cells.
    const int32_t i = k % kN, j = k / kN;
    work_grid.current_heights[static_cast<std::size_t>(k)] =
        (i / 4 + j / 4) % 3 == 0 ? 2.0f : r % 17 == 0 ? special[r / 17 % 4] : static_cast<float>(r % 900) / 100.0f;
    const uint32_t a = next() % 7;
    work_grid.current_attributes[static_cast<std::size_t>(k)] =
        a == 0 ? kPointMark : a == 1 ? 2 * 3 : a == 2 ? 2 * 5 : a == 3 ? (1u << 4) : 0;
  }
  int64_t compared = 0;
  // 0 plain, 1 the band, 2 by cut direction, 3 an alarm.
  for (int32_t settings = 0; settings < 4; ++settings) {
    ini_settings.discoloration_mode = settings == 1 ? 1 : 0;
    ini_settings.discoloration_lower = 1.0f;
    ini_settings.discoloration_upper = 5.0f;
    ini_settings.display.color_mode = settings == 2 ? 1 : 0;
    for (float az : {20.0f, 135.0f, 250.0f}) {
      for (float el : {15.0f, 60.0f}) {
        set_test_view(view_at(az, el));
        compute_flat_shade();
        CellShading s = make_cell_shading();
        s.alarm = settings == 3 ? 1 : 0;
        std::vector<CellTriangle> triangles;
        for (int32_t iy = 0; iy + 1 < kN; ++iy) {
          for (int32_t ix = 0; ix + 1 < kN; ++ix) {
            const int32_t dc = ix + 2 < kN && ix % 5 == 0 ? 2 : 1, dr = iy + 2 < kN && iy % 4 == 1 ? 2 : 1;
            const uint32_t r = next() % 3;
            if (r != 1) triangles.push_back(CellTriangle{ix, iy, dc, dr, 0});
            if (r != 0) triangles.push_back(CellTriangle{ix, iy, dc, dr, 1});
          }
        }
        for (std::size_t i = triangles.size(); i > 1; --i) std::swap(triangles[i - 1], triangles[next() % i]);
        std::size_t at = 0;
        while (at < triangles.size()) {
          // Short batches, and long ones that take several rounds of lanes.
          const uint32_t length = next() % 4 == 0 ? 1 + next() % 200 : 1 + next() % 11;
          const int32_t count = static_cast<int32_t>(std::min<std::size_t>(length, triangles.size() - at));
          std::vector<int32_t> brush(static_cast<std::size_t>(count), -1);
          std::vector<float> facing(static_cast<std::size_t>(count), 0.0f);
          triangle_brushes(s, triangles.data() + at, count, brush.data(), facing.data());
          for (int32_t k = 0; k < count; ++k) {
            const CellTriangle& t = triangles[at + static_cast<std::size_t>(k)];
            int32_t want_brush[2] = {-1, -1};
            float want_facing[2] = {0, 0};
            cell_brushes(s, t.ix, t.iy, t.dc, t.dr, want_brush, want_facing);
            ASSERT_EQ(std::memcmp(&facing[k], &want_facing[t.which], sizeof(float)), 0)
                << "cell " << t.ix << "," << t.iy << " triangle " << t.which;
            if (want_facing[t.which] > 0.0f) {
              ASSERT_EQ(brush[k], want_brush[t.which]) << "cell " << t.ix << "," << t.iy << " triangle " << t.which;
              ++compared;
            }
          }
          at += static_cast<std::size_t>(count);
        }
      }
    }
  }
  EXPECT_GT(compared, 3000);
}

TEST(triangle_color_code, shared_single_and_mixed_codes) {
  struct Case {
    int a, b, c, want;
  };
  const Case cases[] = {{2, 2, 5, 2}, {2, 5, 0, 0}, {0, 0, 6, 6}, {0, 0, 0, 0}, {3, 3, 3, 3},
                        {1, 2, 3, 0}, {4, 0, 4, 4}, {0, 7, 7, 7}, {5, 0, 0, 5}, {0, 1, 0, 1}};
  for (const Case& c : cases) EXPECT_EQ(triangle_color_code(c.a, c.b, c.c), c.want) << c.a << c.b << c.c;
}

TEST_F(DrawingTest, cell_ramp_by_alarm_marks_codes_and_band) {
  make_test_grid(4, 4, 1.0, 0.0, 10.0);
  // A cell sloping in x so that it goes through the facet rules.
  for (int32_t j = 0; j < 4; ++j) {
    for (int32_t i = 0; i < 4; ++i) work_grid.current_heights[point_index(work_grid, i, j)] = 5.0f + 0.5f * i;
  }
  set_test_view(view_at(315.0f, 45.0f));
  create_gdi_resources();
  compute_flat_shade();
  auto base_of = [](int which) {
    int32_t brush[2] = {-1, -1};
    float facing[2];
    compute_cell_brushes(1, 1, 1, 1, brush, facing);
    EXPECT_GT(facing[which], 0.0f);
    return brush[which] / kShadeSteps * kShadeSteps;
  };
  auto set = [](int32_t i, int32_t j, uint8_t attribute) {
    work_grid.current_attributes[point_index(work_grid, i, j)] = attribute;
  };
  EXPECT_EQ(base_of(0), kBaseWork);
  // Pens 2, 2, 5 on triangle 1 (P00, P10, P01): pen 2.
  set(1, 1, 2 * 2);
  set(2, 1, 2 * 2);
  set(1, 2, 2 * 5);
  EXPECT_EQ(base_of(0), 150);
  // Triangle 2 (P10, P01, P11) with pens 2, 5, 0: no code.
  EXPECT_EQ(base_of(1), kBaseWork);
  // Cut direction mode: 0x10, 0x10, 0x30 give up-cut at 100.
  ini_settings.display.color_mode = 1;
  set(1, 1, kPointCutUp);
  set(2, 1, kPointCutUp);
  set(1, 2, kPointCutVertical);
  EXPECT_EQ(base_of(0), kBaseCode1);
  ini_settings.display.color_mode = 0;
  // Marked in all three corners: the paint ramp, before the pen.
  set(1, 1, kPointMark | 2 * 3);
  set(2, 1, kPointMark);
  set(1, 2, kPointMark);
  EXPECT_EQ(base_of(0), kBasePainted);
  set(1, 2, 0);
  EXPECT_EQ(base_of(0), 200);  // two marks only: pen 3 of the one coded corner
  // The band, inclusive at both levels: corners at 5.5, 6.0 and 5.5.
  for (auto& att : work_grid.current_attributes) att = 0;
  ini_settings.discoloration_mode = 1;
  ini_settings.discoloration_lower = 5.5f;
  ini_settings.discoloration_upper = 6.0f;
  EXPECT_EQ(base_of(0), kBaseDiscolored);
  ini_settings.discoloration_upper = 5.9f;  // P10 at 6.0 leaves it
  EXPECT_EQ(base_of(0), kBaseWork);
  // An alarm makes everything red, marks and pens too.
  static int32_t state = 4;
  drawing_hooks.cutting_state = [] { return state; };
  set(1, 1, kPointMark | 2);
  EXPECT_EQ(base_of(0), kBaseAlarm);
  EXPECT_EQ(base_of(1), kBaseAlarm);
  state = 1;
  EXPECT_NE(base_of(0), kBaseAlarm);
}

TEST_F(DrawingTest, level_cell_takes_the_first_triangles_ramp_for_both) {
  make_test_grid(4, 4, 1.0, 0.0, 10.0, true);
  set_test_view(view_at(315.0f, 45.0f));
  create_gdi_resources();
  compute_flat_shade();
  // Triangle 1's corners share pen 4; triangle 2 has only P11 different.
  for (auto [i, j] : {std::pair{1, 1}, std::pair{2, 1}, std::pair{1, 2}}) {
    work_grid.current_attributes[point_index(work_grid, i, j)] = 2 * 4;
  }
  work_grid.current_attributes[point_index(work_grid, 2, 2)] = 2 * 6;
  int32_t brush[2] = {-1, -1};
  float facing[2];
  compute_cell_brushes(1, 1, 1, 1, brush, facing);
  EXPECT_EQ(brush[0], shade_ramps.flat_shade + 250);
  EXPECT_EQ(brush[1], shade_ramps.flat_shade + 250);
  EXPECT_FLOAT_EQ(facing[0], static_cast<float>(view_state.cos_elevation));
  // Without a code on triangle 1 each triangle takes its own ramp.
  work_grid.current_attributes[point_index(work_grid, 1, 1)] = 0;
  work_grid.current_attributes[point_index(work_grid, 2, 1)] = 2 * 6;
  work_grid.current_attributes[point_index(work_grid, 1, 2)] = 2 * 6;
  compute_cell_brushes(1, 1, 1, 1, brush, facing);
  EXPECT_EQ(brush[0], shade_ramps.flat_shade + 350);
  EXPECT_EQ(brush[1], shade_ramps.flat_shade + 350);
  work_grid.current_attributes[point_index(work_grid, 2, 1)] = 0;
  work_grid.current_attributes[point_index(work_grid, 1, 2)] = 0;
  compute_cell_brushes(1, 1, 1, 1, brush, facing);
  EXPECT_EQ(brush[0], shade_ramps.flat_shade + kBaseWork);
  EXPECT_EQ(brush[1], shade_ramps.flat_shade + 350);
}
