#include "nc/nurbs.h"

#include <cmath>
#include <string>
#include <vector>

#include "nc/interp.h"
#include "nc/nc_reader.h"
#include "nc/next_block.h"
#include "nc/state.h"
#include "nc/transform.h"
#include "nc_test_support.h"
#include "support/nurbs_curves.h"
#include "support/test_support.h"

namespace {

// Reference evaluation: de Boor's algorithm on the homogeneous points, in
// double, independent of the basis table under test.
Vec3 de_boor(int k, const std::vector<double>& t, const std::vector<Vec3>& p, const std::vector<double>& w,
             int span, double u) {
  std::vector<std::array<double, 4>> d(static_cast<std::size_t>(k));
  for (int j = 0; j < k; ++j) {
    const Vec3& q = p[static_cast<std::size_t>(span - k + 1 + j)];
    const double wt = w[static_cast<std::size_t>(span - k + 1 + j)];
    d[static_cast<std::size_t>(j)] = {q.x * wt, q.y * wt, q.z * wt, wt};
  }
  for (int r = 1; r < k; ++r) {
    for (int j = k - 1; j >= r; --j) {
      const int i = span - k + 1 + j;
      const double den = t[static_cast<std::size_t>(i + k - r)] - t[static_cast<std::size_t>(i)];
      const double a = den == 0 ? 0 : (u - t[static_cast<std::size_t>(i)]) / den;
      for (int c = 0; c < 4; ++c)
        d[static_cast<std::size_t>(j)][static_cast<std::size_t>(c)] =
            (1 - a) * d[static_cast<std::size_t>(j - 1)][static_cast<std::size_t>(c)] +
            a * d[static_cast<std::size_t>(j)][static_cast<std::size_t>(c)];
    }
  }
  const auto& h = d[static_cast<std::size_t>(k - 1)];
  return {h[0] / h[3], h[1] / h[3], h[2] / h[3]};
}

// Plain Cox-de Boor of one basis function, by recursion.
double basis_reference(const std::vector<double>& t, int j, int p, double u, int span) {
  if (p == 1) return j == span ? 1.0 : 0.0;
  double v = 0;
  const double l = t[static_cast<std::size_t>(j + p - 1)] - t[static_cast<std::size_t>(j)];
  if (l != 0) v += (u - t[static_cast<std::size_t>(j)]) / l * basis_reference(t, j, p - 1, u, span);
  const double r = t[static_cast<std::size_t>(j + p)] - t[static_cast<std::size_t>(j + 1)];
  if (r != 0) v += (t[static_cast<std::size_t>(j + p)] - u) / r * basis_reference(t, j + 1, p - 1, u, span);
  return v;
}

double distance(const Vec3& a, const Vec3& b) {
  return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
}

struct CurveCase {
  const char* name;
  int order;
  std::vector<double> knots;
};

const std::vector<CurveCase>& curve_cases() {
  static const std::vector<CurveCase> cases = {
      {"clamped order 2", 2, {0, 0, 1, 2, 3, 4, 5, 5}},
      {"clamped order 3", 3, {0, 0, 0, 1, 2, 3, 4, 4, 4}},
      {"clamped order 4", 4, {0, 0, 0, 0, 1, 2, 3, 3, 3, 3}},
      {"unclamped order 3", 3, {0, 1, 2, 3, 4, 5, 6, 7, 8}},
      {"unclamped order 4", 4, {0, 0.5, 1, 2, 3.5, 4, 5, 6, 7, 8}},
      {"repeated inner knot order 4", 4, {0, 0, 0, 0, 1, 1, 2, 2, 2, 2}},
      {"order 5", 5, {0, 0, 0, 0, 0, 1, 1, 1, 1, 1}},
  };
  return cases;
}

std::vector<Vec3> control_points(std::size_t n) {
  std::vector<Vec3> p;
  for (std::size_t i = 0; i < n; ++i) {
    const double a = static_cast<double>(i);
    p.push_back({a * 10.0, std::sin(a) * 7.0 + a, std::cos(a * 0.7) * 3.0});
  }
  return p;
}

std::vector<double> weights(std::size_t n) {
  std::vector<double> w;
  for (std::size_t i = 0; i < n; ++i) w.push_back(0.5 + 0.37 * static_cast<double>((i * 7) % 5));
  return w;
}

// The case's curve loaded into the point list: its points and weights.
struct LoadedCurve {
  std::vector<Vec3> points;
  std::vector<double> weights;
};
LoadedCurve load_case(const CurveCase& c) {
  const std::size_t n = c.knots.size() - static_cast<std::size_t>(c.order);
  LoadedCurve curve{control_points(n), weights(n)};
  load_nurbs_curve(c.order, c.knots, curve.points, curve.weights);
  return curve;
}

// f(span, t0, t1) for every non-empty span of the case's curve.
template <class F>
void for_each_span(const CurveCase& c, F&& f) {
  const int end = static_cast<int>(c.knots.size()) - c.order;
  for (int span = c.order - 1; span < end; ++span) {
    const double t0 = c.knots[static_cast<std::size_t>(span)], t1 = c.knots[static_cast<std::size_t>(span) + 1];
    if (t1 > t0) f(span, t0, t1);
  }
}

class Nurbs : public NcProgramTest {
 protected:
  void SetUp() override {
    NcProgramTest::SetUp();
    interpreter_run_context.run_mode = 1;
  }
  // Interprets the program to its end; returns the motion types of the
  // blocks that moved.
  std::vector<int> run(const std::string& program, Vec3 start = {}) {
    set_nc_file_path(dir_.write("p.nc", program));
    control_point = start;
    reset_interp_state();
    EXPECT_EQ(open_nc_file(), 1);
    std::vector<int> types;
    for (int guard = 0; guard < 5000 && program_end_state != kProgramFinished; ++guard) {
      produce_next_block();
      if (nc_error_code) break;
      finish_block_motion();
      control_point = motion_block.end;
      if (motion_block.moved) types.push_back(motion_block.motion_type);
      if (motion_block.motion_type == kMotionNurbs) last_nurbs_ = nurbs_point_list;
    }
    close_nc_file();
    return types;
  }
  TempDir dir_;
  NurbsPointList last_nurbs_;
};

}  // namespace

TEST_F(Nurbs, basis_matches_cox_de_boor_for_clamped_and_unclamped_knots) {
  for (const CurveCase& c : curve_cases()) {
    for_each_span(c, [&](int span, double t0, double t1) {
      for (int s = 0; s <= 8; ++s) {
        const double u = t0 + (t1 - t0) * s / 8.0;
        NurbsBasis b;
        EXPECT_EQ(compute_bspline_basis(c.order, c.knots, span, u, b), 1) << c.name;
        double sum = 0;
        for (int m = 0; m < c.order; ++m) {
          EXPECT_NEAR(b[static_cast<std::size_t>(m)],
                      basis_reference(c.knots, span - c.order + 1 + m, c.order, u, span), 1e-12)
              << c.name << " span " << span << " u " << u;
          sum += b[static_cast<std::size_t>(m)];
        }
        EXPECT_NEAR(sum, 1.0, 1e-12) << c.name;
      }
    });
  }
}

TEST_F(Nurbs, points_match_de_boor_with_weights) {
  for (const CurveCase& c : curve_cases()) {
    const LoadedCurve curve = load_case(c);
    for_each_span(c, [&](int span, double t0, double t1) {
      for (int s = 0; s <= 10; ++s) {
        const double u = t0 + (t1 - t0) * s / 10.0;
        Vec3 got;
        EXPECT_EQ(compute_nurbs_point(span, u, got), 1) << c.name;
        const Vec3 want = de_boor(c.order, c.knots, curve.points, curve.weights, span, u);
        EXPECT_NEAR(distance(got, want), 0.0, 1e-9) << c.name << " span " << span << " u " << u;
      }
    });
  }
}

TEST_F(Nurbs, clamped_curve_passes_through_its_end_points) {
  const CurveCase& c = curve_cases()[2];
  const auto p = control_points(6);
  load_nurbs_curve(c.order, c.knots, p, weights(6));
  Vec3 a, b;
  ASSERT_EQ(compute_nurbs_point(first_nurbs_span(), 0.0, a), 1);
  ASSERT_EQ(compute_nurbs_point(end_nurbs_span() - 1, 3.0, b), 1);
  EXPECT_NEAR(distance(a, p.front()), 0, 1e-12);
  EXPECT_NEAR(distance(b, p.back()), 0, 1e-12);
}

TEST_F(Nurbs, length_matches_fine_sampling) {
  for (const CurveCase& c : curve_cases()) {
    const LoadedCurve curve = load_case(c);
    double fine = 0;
    for_each_span(c, [&](int span, double t0, double t1) {
      const auto at = [&](double u) { return de_boor(c.order, c.knots, curve.points, curve.weights, span, u); };
      Vec3 prev = at(t0);
      for (int s = 1; s <= 10000; ++s) {
        const Vec3 q = at(s == 10000 ? t1 : t0 + (t1 - t0) * s / 10000.0);
        fine += distance(prev, q);
        prev = q;
      }
    });
    const double ten_chords = compute_nurbs_length();
    // Ten chords per span fall short of the arc by a small fraction only.
    EXPECT_LE(ten_chords, fine + 1e-9) << c.name;
    EXPECT_NEAR(ten_chords, fine, fine * 0.01) << c.name;
  }
}

TEST_F(Nurbs, straight_polygon_with_equal_weights_has_the_polygon_length) {
  const std::vector<Vec3> p = {{0, 0, 0}, {10, 0, 0}, {20, 0, 0}, {30, 0, 0}};
  load_nurbs_curve(4, {0, 0, 0, 0, 1, 1, 1, 1}, p, {2, 2, 2, 2});
  EXPECT_NEAR(compute_nurbs_length(), 30.0, 1e-9);
  EXPECT_NEAR(compute_nurbs_segment_length(3), 30.0, 1e-9);
  EXPECT_EQ(compute_nurbs_segment_length(2), 0.0);  // not a span of the curve
}

TEST_F(Nurbs, basis_refuses_spans_outside_the_knots) {
  NurbsBasis b;
  const std::vector<double> t = {0, 0, 1, 1};
  EXPECT_EQ(compute_bspline_basis(2, t, 0, 0.5, b), 0);
  EXPECT_EQ(compute_bspline_basis(2, t, 3, 0.5, b), 0);
  EXPECT_EQ(compute_bspline_basis(0, t, 1, 0.5, b), 0);
  EXPECT_EQ(compute_bspline_basis(2, t, 1, 0.5, b), 1);
}

TEST_F(Nurbs, g06_2_block_reads_points_weights_and_knots) {
  const auto types = run(
      "G01 F500.\n"
      "G06.2 P3 K0. X0. Y0. R1. F200.\n"
      "K0. X10. Y5.\n"
      "K0. X20. R2.\n"
      "K1. X30. Y0.\n"
      "K2.\n"
      "K2.\n"
      "K2.\n"
      "X40.\n");
  ASSERT_EQ(nc_error_code, 0) << nc_error_name(nc_error_code);
  ASSERT_GE(types.size(), 2u);
  EXPECT_EQ(types[0], kMotionNurbs);
  const NurbsPointList& n = last_nurbs_;
  EXPECT_EQ(n.order, 3);
  EXPECT_EQ(n.point_count, 4);
  EXPECT_EQ(n.knot_count_needed, 7);
  EXPECT_EQ(n.knot_count, 7);
  EXPECT_EQ((std::vector<double>(n.x.begin(), n.x.begin() + 4)), (std::vector<double>{0, 10, 20, 30}));
  // A point line without Y repeats the previous Y.
  EXPECT_EQ((std::vector<double>(n.y.begin(), n.y.begin() + 4)), (std::vector<double>{0, 5, 5, 0}));
  // Without R the weight is 1.
  EXPECT_EQ((std::vector<double>(n.weight.begin(), n.weight.begin() + 4)), (std::vector<double>{1, 1, 2, 1}));
  EXPECT_EQ((std::vector<double>(n.knots.begin(), n.knots.begin() + 7)), (std::vector<double>{0, 0, 0, 1, 2, 2, 2}));
  // The curve's feed holds for the block only; the line after it runs at the modal feed.
  EXPECT_EQ(modal_state.modal_feed, 500.0);
  EXPECT_EQ(motion_block.target.x, 40.0);
}

TEST_F(Nurbs, the_curve_block_ends_at_its_last_point_with_its_own_feed) {
  set_nc_file_path(dir_.write("p.nc", "G01 F500.\nG06.2 P2 K0. X0. Y0. F200.\nK0. X10. Y5.\nK1.\nK1.\n"));
  control_point = {};
  reset_interp_state();
  ASSERT_EQ(open_nc_file(), 1);
  for (int guard = 0; guard < 5 && motion_block.motion_type != kMotionNurbs; ++guard) produce_next_block();
  ASSERT_EQ(motion_block.motion_type, kMotionNurbs);
  finish_block_motion();
  EXPECT_EQ(motion_block.end.x, 10.0);
  EXPECT_EQ(motion_block.end.y, 5.0);
  EXPECT_EQ(motion_block.feed, 200.0);
  close_nc_file();
}

TEST_F(Nurbs, incremental_points_add_to_the_previous_point) {
  run("G91 G06.2 P2 K0. X1. Y1.\nK0. X1.\nK1. X1. Y2.\nK2.\nK2.\n");
  ASSERT_EQ(nc_error_code, 0);
  const NurbsPointList& n = last_nurbs_;
  ASSERT_EQ(n.point_count, 3);
  EXPECT_EQ((std::vector<double>(n.x.begin(), n.x.begin() + 3)), (std::vector<double>{1, 2, 3}));
  EXPECT_EQ((std::vector<double>(n.y.begin(), n.y.begin() + 3)), (std::vector<double>{1, 1, 3}));
}

TEST_F(Nurbs, g132_takes_q_for_knots_and_ignores_k) {
  run("G132 P2 Q0. K9. X0.\nQ0. K9. X10.\nQ1. K9.\nQ1. K9.\n");
  ASSERT_EQ(nc_error_code, 0);
  const NurbsPointList& n = last_nurbs_;
  EXPECT_EQ(n.knot_letter, 'Q');
  EXPECT_EQ(n.point_count, 2);
  EXPECT_EQ((std::vector<double>(n.knots.begin(), n.knots.begin() + 4)), (std::vector<double>{0, 0, 1, 1}));
}

TEST_F(Nurbs, the_data_ending_early_keeps_the_knots_read) {
  run("G06.2 P2 K0. X0.\nK0. X10.\nK1.\n");
  ASSERT_EQ(nc_error_code, 0);
  EXPECT_EQ(last_nurbs_.point_count, 2);
  EXPECT_EQ(last_nurbs_.knot_count, 3);
}

TEST_F(Nurbs, bad_curves_are_nc_errors) {
  struct Case {
    const char* program;
    int error;
  };
  const std::vector<Case> cases = {
      {"G06.2 P2 K1. X0.\nK0. X10.\nK1.\nK1.\n", kNcNurbsBadKnots},         // decreasing
      {"G06.2 P2 K0. X0.\nK0. X10.\nK0.\nK1.\n", kNcNurbsBadKnots},         // three equal at order 2
      {"G06.2 P2 K0. X0. R0.\nK0. X10.\nK1.\nK1.\n", kNcNurbsBadWeight},    // zero weight
      {"G06.2 P2 K0. X0. R-1.\nK0. X10.\nK1.\nK1.\n", kNcNurbsBadWeight},   // negative weight
      {"G06.2 P0 K0. X0.\nK0. X10.\nK1.\n", kNcNurbsBadOrder},
      {"G06.2 P11 K0. X0.\nK0. X10.\nK1.\n", kNcNurbsBadOrder},
  };
  for (const Case& c : cases) {
    run(c.program);
    EXPECT_EQ(nc_error_code, c.error) << c.program;
    EXPECT_STRNE(nc_error_message(c.error), "");
  }
}

TEST_F(Nurbs, a_curve_over_a_thousand_points_is_an_nc_error) {
  std::string program = "G06.2 P2 K0. X0.\n";
  for (int i = 1; i <= 1000; ++i) program += "K" + std::to_string(i) + ". X" + std::to_string(i) + ".\n";
  program += "K1001.\nK1001.\n";
  run(program);
  EXPECT_EQ(nc_error_code, kNcNurbsTooLarge);
  std::string fits = "G06.2 P2 K0. X0.\n";
  for (int i = 1; i < 1000; ++i) fits += "K" + std::to_string(i) + ". X" + std::to_string(i) + ".\n";
  fits += "K1000.\nK1000.\n";
  run(fits);
  EXPECT_EQ(nc_error_code, 0);
  EXPECT_EQ(last_nurbs_.point_count, 1000);
  EXPECT_EQ(last_nurbs_.knot_count, 1002);
}

TEST_F(Nurbs, transform_point_list_rotates_and_mirrors_every_point) {
  load_nurbs_curve(2, {0, 0, 1, 1}, {{10, 0, 1}, {0, 10, 2}}, {1, 1});
  modal_state.rotation_state = kRotationOn;
  modal_state.rotation_levels = 1;
  modal_state.rotation[0].angle = 90;
  modal_state.rotation[0].sine = 1;
  modal_state.rotation[0].cosine = 0;
  transform_point_list();
  const NurbsPointList& n = nurbs_point_list;
  EXPECT_NEAR(n.x[0], 0, 1e-12);
  EXPECT_NEAR(n.y[0], 10, 1e-12);
  EXPECT_NEAR(n.x[1], -10, 1e-12);
  EXPECT_NEAR(n.y[1], 0, 1e-12);
  EXPECT_EQ(n.z[1], 2);
  modal_state.rotation_state = kRotationOff;
  modal_state.mirror = 1;
  modal_state.mirror_axis = {1, 0, 0};
  modal_state.mirror_centre = {5, 0, 0};
  transform_point_list();
  EXPECT_NEAR(n.x[0], 10, 1e-12);
  EXPECT_NEAR(n.x[1], 20, 1e-12);
}

TEST_F(Nurbs, free_clears_the_buffers_and_the_reset_too) {
  alloc_nurbs_buffers();
  EXPECT_EQ(nurbs_point_list.allocated, 1);
  EXPECT_EQ(nurbs_point_list.knots.size(), static_cast<std::size_t>(kMaxNurbsKnots));
  free_nurbs_buffers();
  EXPECT_EQ(nurbs_point_list.allocated, 0);
  EXPECT_TRUE(nurbs_point_list.x.empty());
  alloc_nurbs_buffers();
  reset_nc_state();
  EXPECT_EQ(nurbs_point_list.allocated, 0);
}
