/*
 * Checks the polynomial solvers in two ways: against roots known beforehand, whose order counts,
 * and by putting returned roots back into the polynomial. Tables hold hand-picked edge cases,
 * while most random tests choose the roots first, multiply them out with expand and ask the solver
 * to recover them. The length of the coefficient vector picks the solver, so the same two checks
 * serve degrees two to four. Fixed seeds make a run repeat the same cases.
 */
#include "core/solvers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <random>
#include <vector>

namespace {

// The cube roots of 8 are 2 and 2 * (-1/2 +- i sqrt(3)/2), that is -1 +- i sqrt(3). Half of it is
// the imaginary part in the roots of x^2 + x + 1.
const double kS3 = std::sqrt(3.0);
// The fourth roots of -1 lie on the unit circle at 45 degrees to the axes, so both parts have the
// size sqrt(2)/2.
const double kH2 = std::sqrt(2.0) / 2;

// Portable uniform double in [lo, hi) from the raw generator output.
double uniform(std::mt19937& gen, double lo, double hi) {
  // The generator yields 0 to 2^32 - 1, so dividing by 2^32 gives a fraction below 1. The standard
  // fixes the output of mt19937 but not that of uniform_real_distribution, so the cases don't
  // depend on the standard library.
  return lo + (hi - lo) * (static_cast<double>(gen()) / 4294967296.0);
}

// Uses i^2 = -1: (2 + i)^2 has the parts 2*2 - 1*1 = 3 and 2*1 + 1*2 = 4.
Complex mul(const Complex& a, const Complex& b) {
  return {a.re * b.re - a.im * b.im, a.re * b.im + a.im * b.re};
}

// Coefficients, highest power first.
using Poly = std::vector<double>;

// lead * product of (x - r) over the real roots and of (x^2 - 2u x + u^2 + v^2)
// over the complex pairs u +- iv.
Poly expand(double lead, const std::vector<double>& real, const std::vector<Complex>& pairs) {
  // Starting from the constant lead lets every factor carry it along; without roots the result is
  // that constant.
  Poly p{lead};
  auto times = [&p](const Poly& f) {
    // The product needs its own vector, because the inner loop still reads p while the sums build
    // up.
    Poly out(p.size() + f.size() - 1, 0.0);
    // Powers add, and so do indices: {1, -3} times {1, -1} gives {1, -1 - 3, 3} = {1, -4, 3}.
    for (std::size_t i = 0; i < p.size(); ++i)
      for (std::size_t j = 0; j < f.size(); ++j) out[i + j] += p[i] * f[j];
    p = out;
  };
  for (double r : real) times({1.0, -r});
  // An entry stands for both z and its conjugate and raises the degree by two: -1 + 2i gives {1,
  // 2, 1 + 4} = {1, 2, 5}.
  for (const Complex& z : pairs) times({1.0, -2 * z.re, z.re * z.re + z.im * z.im});
  return p;
}

// |P(z)| and the size of its terms, sum |c_k| |z|^k.
void evaluate(const Poly& p, const Complex& z, double& value, double& terms) {
  Complex v{};
  double t = 0.0;
  const double az = std::hypot(z.re, z.im);
  for (double c : p) {
    // Horner's rule, run on the values and on their sizes side by side. For x^2 - 3x + 2 at z = 2,
    // v goes 1, -1, 0 and t goes 1, 5, 12. Rounding error follows the size of the terms, not their
    // cancelled sum, so t is the yardstick for v.
    v = mul(v, z);
    v.re += c;
    t = t * az + std::fabs(c);
  }
  value = std::hypot(v.re, v.im);
  terms = t;
}

// Solves p (degree 2 to 4, leading zeros allowed) with the solver of its
// length; returns the count and fills `roots` with every slot.
int solve(const Poly& p, std::vector<Complex>& roots) {
  int count = 0;
  // Leading zeros don't change the choice: {0, 2, -4} still goes to solve_quadratic, which has to
  // cope with it. Any length other than 3 or 4 is read as five coefficients, so p must not be
  // shorter.
  if (p.size() == 3) {
    std::array<Complex, 2> r;
    count = solve_quadratic(p[0], p[1], p[2], r);
    // Copies the whole array, not just the counted part, so that expect_roots can look at the
    // unused slots.
    roots.assign(r.begin(), r.end());
  } else if (p.size() == 4) {
    std::array<Complex, 3> r;
    count = solve_cubic(p[0], p[1], p[2], p[3], r);
    roots.assign(r.begin(), r.end());
  } else {
    std::array<Complex, 4> r;
    count = solve_quartic(p[0], p[1], p[2], p[3], p[4], r);
    roots.assign(r.begin(), r.end());
  }
  return count;
}

// The solver's roots of p equal `want`, in order, within tol * (1 + |root|);
// the slots past them hold 0; each root satisfies p to rounding.
void expect_roots(const Poly& p, const std::vector<Complex>& want, double tol) {
  std::vector<Complex> got;
  const int count = solve(p, got);
  // With a wrong count the comparison below has no meaning, so ASSERT leaves this function. The
  // caller goes on, and the other rows of a table still run.
  ASSERT_EQ(count, static_cast<int>(want.size()));
  for (std::size_t n = 0; n < got.size(); ++n) {
    SCOPED_TRACE(testing::Message() << "root " << n + 1 << " = (" << got[n].re << ", " << got[n].im << ")");
    ASSERT_TRUE(std::isfinite(got[n].re) && std::isfinite(got[n].im));
    if (n >= want.size()) {
      EXPECT_EQ(got[n], Complex{});
      continue;
    }
    // The 1 keeps the tolerance above zero for a root at 0, where a purely relative one would
    // demand an exact hit. With tol 1e-10 a root at 20 may be off by 2.1e-9.
    const double scale = 1 + std::hypot(want[n].re, want[n].im);
    EXPECT_NEAR(got[n].re, want[n].re, tol * scale);
    EXPECT_NEAR(got[n].im, want[n].im, tol * scale);
  }
}

// Every returned root satisfies p: |P(z)| small against the size of its terms.
void expect_small_residuals(const Poly& p, double tol) {
  std::vector<Complex> got;
  const int count = solve(p, got);
  // Stops at count, since the zeros in the unused slots need not be roots. A constant has count 0
  // and passes without a check.
  for (int n = 0; n < count; ++n) {
    double value = 0, terms = 0;
    evaluate(p, got[static_cast<std::size_t>(n)], value, terms);
    // Must allow equality: for x^4 at the root 0 both value and terms are 0.
    EXPECT_LE(value, tol * terms) << "root " << n + 1;
  }
}

// One table row. The roots stand in the order the solver must return them, and there are fewer
// than the degree suggests when leading coefficients are zero.
struct RootCase {
  const char* what;
  Poly p;
  std::vector<Complex> roots;
};

void run_table(const std::vector<RootCase>& cases, double tol) {
  for (const RootCase& c : cases) {
    SCOPED_TRACE(c.what);
    expect_roots(c.p, c.roots, tol);
    // The residual has its own fixed bound, because near a multiple root it says little about the
    // root's error: being off by 1e-8 in (x - 1)^2 changes the value by just 1e-16.
    expect_small_residuals(c.p, 1e-12);
  }
}

}  // namespace

// The chosen root has a real part of at least 0. On the negative real axis that part is 0 and
// leaves the sign open; there the negative imaginary part is expected, so -4 gives -2i, whether
// its own imaginary part is 0 or -0.0.
TEST(sqrt_complex, squares_back_and_picks_its_branch) {
  const struct {
    Complex z, root;
  } cases[] = {
      {{4, 0}, {2, 0}},   {{-4, 0}, {0, -2}},  {{0, 2}, {1, 1}},  {{0, -2}, {1, -1}},
      {{3, 4}, {2, 1}},   {{3, -4}, {2, -1}},  {{-3, 4}, {1, 2}}, {{-3, -4}, {1, -2}},
      {{0, 0}, {0, 0}},   {{-4, -0.0}, {0, -2}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "(" << c.z.re << ", " << c.z.im << ")");
    const Complex s = sqrt_complex(c.z);
    EXPECT_DOUBLE_EQ(s.re, c.root.re);
    EXPECT_DOUBLE_EQ(s.im, c.root.im);
    const Complex n = neg_sqrt_complex(c.z);
    // Exact comparison: the negated root must be the same rounded value with both signs flipped. 0
    // and -0 compare equal.
    EXPECT_EQ(n.re, -s.re);
    EXPECT_EQ(n.im, -s.im);
  }
  std::mt19937 gen(7);
  for (int k = 0; k < 500; ++k) {
    const Complex z{uniform(gen, -100, 100), uniform(gen, -100, 100)};
    const Complex s = sqrt_complex(z), sq = mul(s, s);
    EXPECT_GE(s.re, 0.0);
    // The error is measured against |z| and not against the single part, since a small part can be
    // the difference of two large products.
    EXPECT_NEAR(sq.re, z.re, 1e-13 * abs_complex(z));
    EXPECT_NEAR(sq.im, z.im, 1e-13 * abs_complex(z));
  }
}

TEST(sqrt_complex, stays_finite_where_squares_underflow) {
  // The square of 3e-170 is 0 in a double, and that of 1e-160 keeps few digits. A modulus taken
  // from such squares can come out below |re|, which would put a negative number under a real
  // square root and give NaN. 5e-324 is the smallest positive double.
  for (const Complex& z : {Complex{-1e-160, 0}, Complex{-3e-170, 1e-320}, Complex{1e-170, -1e-200},
                           Complex{-5e-324, 0}}) {
    const Complex s = sqrt_complex(z);
    EXPECT_TRUE(std::isfinite(s.re) && std::isfinite(s.im)) << z.re << " " << z.im;
    EXPECT_GE(s.re, 0.0);
  }
}

TEST(complex_helpers, part_by_part_arithmetic) {
  EXPECT_EQ(add_complex({1, 2}, {3, -5}), (Complex{4, -3}));
  EXPECT_EQ(subtract_complex({1, 2}, {3, -5}), (Complex{-2, 7}));
  EXPECT_EQ(abs_complex({-3, 4}), 5.0);
  EXPECT_EQ(abs_complex({0, 0}), 0.0);
}

TEST(solve_linear, root_or_zero_without_slope) {
  EXPECT_EQ(solve_linear(2, -4), 2.0);
  EXPECT_EQ(solve_linear(-4, 2), 0.5);
  // The result alone doesn't tell a missing root from a root at 0, so a caller who cares has to
  // test the slope first.
  EXPECT_EQ(solve_linear(0, 5), 0.0);
  EXPECT_EQ(solve_linear(0, 0), 0.0);
}

TEST(solve_quadratic, root_order_table) {
  run_table(
      {
          {"distinct real: larger first", {1, -3, 2}, {{2, 0}, {1, 0}}},
          {"negative leading coefficient", {-2, 6, -4}, {{2, 0}, {1, 0}}},
          {"double root", {1, -2, 1}, {{1, 0}, {1, 0}}},
          {"both roots zero", {2, 0, 0}, {{0, 0}, {0, 0}}},
          {"pure imaginary: +i first", {1, 0, 4}, {{0, 2}, {0, -2}}},
          {"complex pair", {1, 2, 5}, {{-1, 2}, {-1, -2}}},
          {"leading zero: linear", {0, 2, -4}, {{2, 0}}},
          {"constant: no root", {0, 0, 3}, {}},
          {"all zero: no root", {0, 0, 0}, {}},
      },
      1e-14);
}

// The result is not sorted in general. A double root follows the simple one even when it is
// larger, so (x - 1)(x - 3)^2 gives 1, 3, 3, and a zero constant term puts 0 in front, so x(x -
// 1)(x - 2) gives 0, 2, 1.
TEST(solve_cubic, root_order_table) {
  run_table(
      {
          {"three real: descending", {1, -6, 11, -6}, {{3, 0}, {2, 0}, {1, 0}}},
          {"scaled by 2", {2, -12, 22, -12}, {{3, 0}, {2, 0}, {1, 0}}},
          {"double root above: simple one first", {1, 0, -3, 2}, {{-2, 0}, {1, 0}, {1, 0}}},
          {"double root below: simple one first", {1, -5, 7, -3}, {{3, 0}, {1, 0}, {1, 0}}},
          {"double root above the simple one", {1, -7, 15, -9}, {{1, 0}, {3, 0}, {3, 0}}},
          {"triple root", {1, -3, 3, -1}, {{1, 0}, {1, 0}, {1, 0}}},
          {"one real, pair +i first", {1, 0, 0, -8}, {{2, 0}, {-1, kS3}, {-1, -kS3}}},
          {"root at zero first, then the quadratic's pair", {1, 1, 1, 0}, {{0, 0}, {-0.5, kS3 / 2}, {-0.5, -kS3 / 2}}},
          {"root at zero first, then the quadratic's order", {1, -3, 2, 0}, {{0, 0}, {2, 0}, {1, 0}}},
          {"x^3", {1, 0, 0, 0}, {{0, 0}, {0, 0}, {0, 0}}},
          {"roots near 0.001 are not taken for a double root", {1, -0.007, 1.4e-5, -8e-9}, {{0.004, 0}, {0.002, 0}, {0.001, 0}}},
          {"leading zero: quadratic", {0, 1, -3, 2}, {{2, 0}, {1, 0}}},
          {"two leading zeros: linear", {0, 0, 2, -4}, {{2, 0}}},
          {"constant", {0, 0, 0, 1}, {}},
          {"all zero", {0, 0, 0, 0}, {}},
      },
      1e-9);
}

// Two rows pin down ties, where both factors have the root sum 0. x^4 - 1 yields the roots of x^2
// + 1 before those of x^2 - 1. x^4 + 1 yields the two roots of x^2 = i, then those of x^2 = -i, so
// conjugates are not neighbours there.
TEST(solve_quartic, root_order_table) {
  run_table(
      {
          {"four real: descending", {1, -10, 35, -50, 24}, {{4, 0}, {3, 0}, {2, 0}, {1, 0}}},
          {"negative leading coefficient", {-3, 30, -105, 150, -72}, {{4, 0}, {3, 0}, {2, 0}, {1, 0}}},
          {"middle double root", {1, -8, 23, -28, 12}, {{3, 0}, {2, 0}, {2, 0}, {1, 0}}},
          {"x^4 - 1: the imaginary factor first", {1, 0, 0, 0, -1}, {{0, -1}, {0, 1}, {1, 0}, {-1, 0}}},
          {"x^4 + 1: no real root", {1, 0, 0, 0, 1}, {{kH2, kH2}, {-kH2, -kH2}, {kH2, -kH2}, {-kH2, kH2}}},
          {"x^4", {1, 0, 0, 0, 0}, {{0, 0}, {0, 0}, {0, 0}, {0, 0}}},
          {"two real above the pair", expand(1, {3, 1}, {{-1, 2}}), {{3, 0}, {1, 0}, {-1, -2}, {-1, 2}}},
          {"two real below the pair", expand(1, {-1, -3}, {{1, 2}}), {{1, -2}, {1, 2}, {-1, 0}, {-3, 0}}},
          {"roots near 1e-5 keep the right sign choice", expand(1, {8e-5, 4e-5, 2e-5, 1e-5}, {}), {{8e-5, 0}, {4e-5, 0}, {2e-5, 0}, {1e-5, 0}}},
          {"leading zero: cubic", {0, 1, -6, 11, -6}, {{3, 0}, {2, 0}, {1, 0}}},
          {"two leading zeros: quadratic", {0, 0, 1, -3, 2}, {{2, 0}, {1, 0}}},
          {"three leading zeros: linear", {0, 0, 0, 2, -4}, {{2, 0}}},
          {"constant", {0, 0, 0, 0, 5}, {}},
          {"all zero", {0, 0, 0, 0, 0}, {}},
      },
      1e-7);
}

namespace {

// n distinct values in [lo, hi), at least `gap` apart, descending.
std::vector<double> spread_values(std::mt19937& gen, int n, double lo, double hi, double gap) {
  // Draws the whole set again until the gaps fit. The loop can't end if (n - 1) * gap exceeds hi -
  // lo; four values 0.5 apart need 1.5 of the 40 available.
  for (;;) {
    std::vector<double> v;
    for (int k = 0; k < n; ++k) v.push_back(uniform(gen, lo, hi));
    // An ascending sort through reverse iterators leaves the vector descending.
    std::sort(v.rbegin(), v.rend());
    bool ok = true;
    for (int k = 1; k < n; ++k) ok = ok && v[static_cast<std::size_t>(k - 1)] - v[static_cast<std::size_t>(k)] >= gap;
    if (ok) return v;
  }
}

double random_lead(std::mt19937& gen) {
  // A size of at least 0.5 keeps the leading coefficient away from 0, where the degree would drop.
  // The sign costs a second draw.
  const double a = uniform(gen, 0.5, 5.0);
  return gen() % 2 ? a : -a;
}

}  // namespace

TEST(solve_quadratic, random_roots_come_back_in_order) {
  std::mt19937 gen(11);
  for (int n = 0; n < 300; ++n) {
    const double lead = random_lead(gen);
    // Roots close together move a lot on small rounding errors in the coefficients, so the gap
    // keeps the tolerance within reach.
    const std::vector<double> r = spread_values(gen, 2, -20, 20, 0.1);
    expect_roots(expand(lead, r, {}), {{r[0], 0}, {r[1], 0}}, 1e-10);
    // A positive imaginary part makes z the upper root of its pair, which is the one expected
    // first.
    const Complex z{uniform(gen, -20, 20), uniform(gen, 0.1, 20)};
    expect_roots(expand(lead, {}, {z}), {z, {z.re, -z.im}}, 1e-10);
  }
}

TEST(solve_cubic, random_roots_come_back_in_order) {
  std::mt19937 gen(12);
  for (int n = 0; n < 300; ++n) {
    const double lead = random_lead(gen);
    const std::vector<double> r = spread_values(gen, 3, -20, 20, 0.5);
    expect_roots(expand(lead, r, {}), {{r[0], 0}, {r[1], 0}, {r[2], 0}}, 1e-8);
    const double x = uniform(gen, -20, 20);
    const Complex z{uniform(gen, -20, 20), uniform(gen, 0.5, 20)};
    // The real root leads wherever it lies; in the quartic its position against the pair matters.
    expect_roots(expand(lead, {x}, {z}), {{x, 0}, z, {z.re, -z.im}}, 1e-8);
  }
}

TEST(solve_quartic, random_real_roots_come_back_descending) {
  std::mt19937 gen(13);
  for (int n = 0; n < 300; ++n) {
    const std::vector<double> r = spread_values(gen, 4, -20, 20, 0.5);
    SCOPED_TRACE(testing::Message() << r[0] << " " << r[1] << " " << r[2] << " " << r[3]);
    expect_roots(expand(random_lead(gen), r, {}), {{r[0], 0}, {r[1], 0}, {r[2], 0}, {r[3], 0}}, 1e-7);
  }
}

TEST(solve_quartic, random_two_real_and_a_pair_in_factor_order) {
  // The first factor holds the two roots whose sum lies above the mean sum:
  // the real pair when its midpoint lies above the complex pair's real
  // part, else the complex pair; the complex pair comes -i first.
  std::mt19937 gen(14);
  for (int n = 0; n < 300; ++n) {
    const std::vector<double> r = spread_values(gen, 2, -20, 20, 0.5);
    const Complex z{uniform(gen, -20, 20), uniform(gen, 0.5, 20)};
    // Near equal sums rounding could decide which factor comes first. With the reals 5 and 1 the
    // midpoint is 3: a pair at 3.2 is skipped, while one at 4 is expected in front.
    if (std::fabs((r[0] + r[1]) / 2 - z.re) < 0.5) continue;  // keep away from alpha = 0
    SCOPED_TRACE(testing::Message() << r[0] << " " << r[1] << " " << z.re << "+-" << z.im << "i");
    const std::vector<Complex> reals{{r[0], 0}, {r[1], 0}}, pair{{z.re, -z.im}, z};
    // A copy, because the other two roots are appended to it.
    std::vector<Complex> want = (r[0] + r[1]) / 2 > z.re ? reals : pair;
    const std::vector<Complex>& rest = (r[0] + r[1]) / 2 > z.re ? pair : reals;
    want.insert(want.end(), rest.begin(), rest.end());
    expect_roots(expand(random_lead(gen), r, {z}), want, 1e-7);
  }
}

TEST(solve_quartic, random_coefficients_give_roots_of_the_polynomial) {
  // A leading coefficient far below the others puts one root far out and
  // leaves the rest a cluster at that scale, where any closed form loses
  // digits; the coefficients here keep the roots on one scale.
  std::mt19937 gen(15);
  for (int n = 0; n < 2000; ++n) {
    // Doubling puts the size between 1 and 10. With the others at most 10, Cauchy's bound keeps
    // the roots within 1 + 10/1 = 11 of zero.
    Poly p{random_lead(gen) * 2};
    for (int k = 0; k < 4; ++k) p.push_back(uniform(gen, -10, 10));
    SCOPED_TRACE(testing::Message() << p[0] << " " << p[1] << " " << p[2] << " " << p[3] << " " << p[4]);
    expect_small_residuals(p, 1e-9);
  }
  // Two complex pairs: the roots come back as a set of conjugate pairs.
  for (int n = 0; n < 300; ++n) {
    const Complex z1{uniform(gen, -10, 10), uniform(gen, 0.5, 10)};
    const Complex z2{uniform(gen, -10, 10), uniform(gen, 0.5, 10)};
    const Poly p = expand(random_lead(gen), {}, {z1, z2});
    expect_small_residuals(p, 1e-9);
    std::vector<Complex> got;
    ASSERT_EQ(solve(p, got), 4);
    // Looks for each root anywhere in the result, so this check doesn't depend on which pair comes
    // first.
    for (const Complex& w : {z1, Complex{z1.re, -z1.im}, z2, Complex{z2.re, -z2.im}}) {
      const bool found = std::any_of(got.begin(), got.end(), [&](const Complex& g) {
        return std::hypot(g.re - w.re, g.im - w.im) < 1e-6 * (1 + std::hypot(w.re, w.im));
      });
      EXPECT_TRUE(found) << w.re << " " << w.im;
    }
  }
}
