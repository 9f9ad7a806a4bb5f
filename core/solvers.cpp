// Complex helpers and the closed-form polynomial solvers.
//
// The arithmetic follows the closed forms step by step (normalise, depress,
// Cardano or the trigonometric form, Ferrari), because the order in which
// the roots come out is part of each solver's contract. Square-root and acos
// arguments that rounding can push out of range are clamped, so coefficients
// whose powers and ratios stay within double range give finite roots.
#include "core/solvers.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

// Rounding unit of double. The double-root test of the cubic and the
// exactness test of a quartic root set compare against it.
constexpr double kEpsilon = 2.220446049250313e-16;

// Bound for a quantity whose terms have the size `scale`: kEpsilon itself
// from a size of 1/16 up, 16 kEpsilon * scale below (16 rounding units of
// the terms, above what their evaluation gathers). kEpsilon alone would call
// every small polynomial exact: with roots near 0.001 the cubic's
// discriminant is about 1e-19 whatever the roots are, and it would be taken
// for a double root.
double scaled_tolerance(double scale) { return kEpsilon * std::min(1.0, 16 * scale); }

Complex scale_complex(double k, const Complex& z) { return {k * z.re, k * z.im}; }

Complex multiply_complex(const Complex& a, const Complex& b) {
  return {a.re * b.re - a.im * b.im, a.re * b.im + a.im * b.re};
}

// Real cube root: the cube root of |x| with the sign of x.
double real_cbrt(double x) { return std::copysign(std::cbrt(std::fabs(x)), x); }

// The solvers share their arrays down the fallback chain: a cubic with a
// zero leading coefficient fills its first two slots through the quadratic.
// Each writes exactly its own slots.
int quadratic_into(double a, double b, double c, Complex* roots) {
  if (a == 0) {
    roots[0] = {solve_linear(b, c), 0.0};
    roots[1] = {};
    // b x + c with b = 0 is a constant: solve_linear's 0 is no root of it.
    return b != 0 ? 1 : 0;
  }
  const double p = b / a;
  const double disc = p * p - 4 * c / a;
  if (disc >= 0) {
    const double s = std::sqrt(disc);
    roots[0] = {-p / 2 + s / 2, 0.0};
    roots[1] = {-p / 2 - s / 2, 0.0};
  } else {
    const double s = std::sqrt(-disc);
    roots[0] = {-p / 2, s / 2};
    roots[1] = {-p / 2, -s / 2};
  }
  return 2;
}

int cubic_into(double a, double b, double c, double d, Complex* roots) {
  if (a == 0) {
    const int count = quadratic_into(b, c, d, roots);
    roots[2] = {};
    return count;
  }
  const double o = b / a;
  const double l = c / a;
  const double m = d / a;

  if (m == 0) {
    // x (x^2 + o x + l): the root at zero first, exactly.
    roots[0] = {0.0, 0.0};
    quadratic_into(1.0, o, l, roots + 1);
    return 3;
  }

  // Depressed by x = t - o/3: t^3 + 3q t + 2r = 0 (r is the negated
  // Cardano R, so the roots below carry no further sign change).
  const double q = (3 * l - o * o) / 9;
  const double r = (2 * o * o * o - 9 * o * l + 27 * m) / 54;
  const double q3 = q * q * q;
  const double disc = q3 + r * r;

  double h = 0.0, s = 0.0, t = 0.0, im = 0.0;
  if (std::fabs(disc) <= scaled_tolerance(std::fabs(q3) + r * r)) {
    // A double root (a triple one when q = r = 0): the simple root first.
    const double g = real_cbrt(-r);
    h = 2 * g;
    s = t = -g;
  } else if (disc > 0) {
    // One real root and a complex pair; u > v, so root 2 has the +i part.
    const double sd = std::sqrt(disc);
    const double u = real_cbrt(sd - r);
    const double v = real_cbrt(-r - sd);
    h = u + v;
    s = t = -(u + v) / 2;
    im = (u - v) * std::sqrt(3.0) / 2;
  } else {
    // Three real roots, largest, middle, smallest. disc < 0 makes q < 0 and
    // -q^3 > r^2 >= 0; the clamp absorbs the rounding of the quotient.
    const double phi = std::acos(std::clamp(-r / std::sqrt(-q3), -1.0, 1.0)) / 3;
    const double rho = std::sqrt(-q);
    h = 2 * rho * std::cos(phi);
    s = -2 * rho * std::cos(phi + std::numbers::pi / 3);
    t = -2 * rho * std::cos(phi - std::numbers::pi / 3);
  }
  roots[0] = {h - o / 3, 0.0};
  roots[1] = {s - o / 3, im};
  roots[2] = {t - o / 3, -im};
  return 3;
}

// Coefficients of the monic quartic x^4 + m x^3 + o x^2 + n x + f.
struct MonicQuartic {
  double m, o, n, f;
};

// How well a root set satisfies the quartic, judged at its first root of
// imaginary part exactly 0; sets without one are judged at their first root
// in complex arithmetic (`real` false).
struct SetResidual {
  bool real = false;
  double value = 0.0;      // |P(x)|
  double tolerance = 0.0;  // the bound below which the set counts as exact
};

SetResidual residual_of(const MonicQuartic& k, const std::array<Complex, 4>& set) {
  for (const Complex& z : set) {
    if (z.im != 0) continue;
    const double x = z.re;
    const double ax = std::fabs(x);
    const double terms = (((ax + std::fabs(k.m)) * ax + std::fabs(k.o)) * ax + std::fabs(k.n)) * ax +
                         std::fabs(k.f);
    return {true, std::fabs((((x + k.m) * x + k.o) * x + k.n) * x + k.f), scaled_tolerance(terms)};
  }
  const Complex& z = set[0];
  Complex v = add_complex(z, {k.m, 0.0});
  v = add_complex(multiply_complex(v, z), {k.o, 0.0});
  v = add_complex(multiply_complex(v, z), {k.n, 0.0});
  v = add_complex(multiply_complex(v, z), {k.f, 0.0});
  return {false, abs_complex(v), 0.0};
}

// The roots of x^2 - alpha x + (y + beta) and of x^2 + alpha x + (y - beta),
// shifted back by -m/4; the two factors of the depressed quartic when
// alpha beta = q / 2.
std::array<Complex, 4> ferrari_set(const Complex& alpha, const Complex& beta, double y, double p,
                                   double m) {
  const Complex lead{2 * y - p, 0.0};
  const Complex s1 = sqrt_complex(subtract_complex(lead, scale_complex(4, add_complex({y, 0.0}, beta))));
  const Complex s2 =
      sqrt_complex(subtract_complex(lead, scale_complex(4, subtract_complex({y, 0.0}, beta))));
  return {Complex{(alpha.re + s1.re) / 2 - m / 4, (alpha.im + s1.im) / 2},
          Complex{(alpha.re - s1.re) / 2 - m / 4, (alpha.im - s1.im) / 2},
          Complex{(-alpha.re + s2.re) / 2 - m / 4, (-alpha.im + s2.im) / 2},
          Complex{(-alpha.re - s2.re) / 2 - m / 4, (-alpha.im - s2.im) / 2}};
}

}  // namespace

Complex add_complex(const Complex& a, const Complex& b) { return {a.re + b.re, a.im + b.im}; }

Complex subtract_complex(const Complex& a, const Complex& b) { return {a.re - b.re, a.im - b.im}; }

double abs_complex(const Complex& z) { return std::sqrt(z.re * z.re + z.im * z.im); }

Complex sqrt_complex(const Complex& z) {
  const double abs = abs_complex(z);
  // |z| >= |re| holds exactly only without underflow; a subnormal square
  // can leave |z| + re or |z| - re a hair below 0.
  const double re = std::sqrt(std::max(0.0, (abs + z.re) / 2));
  const double im = std::sqrt(std::max(0.0, (abs - z.re) / 2));
  return {re, z.im > 0 ? im : -im};
}

Complex neg_sqrt_complex(const Complex& z) {
  const Complex s = sqrt_complex(z);
  return {-s.re, -s.im};
}

double solve_linear(double a, double b) { return a == 0 ? 0.0 : -b / a; }

int solve_quadratic(double a, double b, double c, std::array<Complex, 2>& roots) {
  return quadratic_into(a, b, c, roots.data());
}

int solve_cubic(double a, double b, double c, double d, std::array<Complex, 3>& roots) {
  return cubic_into(a, b, c, d, roots.data());
}

int solve_quartic(double a, double b, double c, double d, double e, std::array<Complex, 4>& roots) {
  if (a == 0) {
    const int count = cubic_into(b, c, d, e, roots.data());
    roots[3] = {};
    return count;
  }
  const MonicQuartic k{b / a, c / a, d / a, e / a};
  const double m = k.m, o = k.o, n = k.n, f = k.f;

  // Depressed by x = t - m/4: t^4 + p t^2 + q t + r = 0.
  const double p = o - 3 * m * m / 8;
  const double q = n + m * (m * m / 8 - o / 2);
  const double r = f + m * (m * (o / 16 - 3 * m * m / 256) - n / 4);

  // Resolvent cubic of (t^2 + y)^2 = (2y - p) t^2 - q t + (y^2 - r): any of
  // its real roots makes the right side a square; the first one is taken.
  std::array<Complex, 3> resolvent{};
  cubic_into(1.0, -p / 2, -r, (4 * r * p - q * q) / 8, resolvent.data());
  const double y = resolvent[0].re;

  const Complex alpha = sqrt_complex({2 * y - p, 0.0});
  const Complex beta_sq{y * y - r, 0.0};

  // The sign of beta must satisfy alpha beta = q / 2; instead of deriving it
  // from alpha (which loses it when alpha is near 0), both signs are tried
  // and the set that solves the quartic better is kept. The wrong sign gives
  // the roots of the quartic with q negated.
  const std::array<Complex, 4> first = ferrari_set(alpha, sqrt_complex(beta_sq), y, p, m);
  const SetResidual r1 = residual_of(k, first);
  if (r1.real && r1.value <= r1.tolerance) {
    roots = first;
    return 4;
  }
  const std::array<Complex, 4> second = ferrari_set(alpha, neg_sqrt_complex(beta_sq), y, p, m);
  const SetResidual r2 = residual_of(k, second);

  bool take_second = false;
  if (r2.real)
    take_second = r2.value <= r2.tolerance || !r1.real || r2.value < r1.value;
  else if (!r1.real)
    take_second = r2.value < r1.value;  // no real root in either set
  roots = take_second ? second : first;
  return 4;
}
