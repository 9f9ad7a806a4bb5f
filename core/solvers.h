// Complex arithmetic and closed-form roots of polynomials of degree 1 to 4.
//
// The root order is a contract (the oval tool profile takes the first root in
// order that lies in its interval): quadratic larger real root first, or +i
// before -i; cubic as described at solve_cubic; quartic by Ferrari's method
// in its fixed order. A zero leading coefficient falls back to the next lower
// degree. The solvers write every slot of the caller's array (slots past the
// returned count hold 0), return the count, and never allocate.
#pragma once

#include <array>

// A complex number: real part, then imaginary part.
struct Complex {
  double re = 0.0;
  double im = 0.0;
  friend bool operator==(const Complex&, const Complex&) = default;
};

Complex add_complex(const Complex& a, const Complex& b);
Complex subtract_complex(const Complex& a, const Complex& b);
// sqrt(re^2 + im^2)
double abs_complex(const Complex& z);
// A square root of z: real part sqrt((|z| + re) / 2) (never negative),
// imaginary part +sqrt((|z| - re) / 2) when im > 0, else its negation. For a
// negative real number this is the root with the negative imaginary part
// (-4 gives -2i), unlike the principal root of std::sqrt.
Complex sqrt_complex(const Complex& z);
// The other square root: -sqrt_complex(z).
Complex neg_sqrt_complex(const Complex& z);

// The root -b / a of a x + b = 0; 0 when a = 0.
double solve_linear(double a, double b);

// Roots of a x^2 + b x + c = 0. Real roots: -p/2 + sqrt(D)/2 first, then
// -p/2 - sqrt(D)/2 (p = b / a, D = p^2 - 4 c / a); complex ones: +i part
// first. a = 0: the root of b x + c = 0 alone (count 1); a constant
// (a = b = 0) has no root (count 0).
int solve_quadratic(double a, double b, double c, std::array<Complex, 2>& roots);

// Roots of a x^3 + b x^2 + c x + d = 0, a != 0 (count 3):
// - d = 0: the root 0, then the two of x^2 + (b/a) x + c/a as solve_quadratic;
// - three distinct real roots: largest, middle, smallest;
// - a double root g2 and a simple root g1: g1, g2, g2;
// - one real root: it, then the complex pair, +i part first.
// a = 0: solve_quadratic(b, c, d).
int solve_cubic(double a, double b, double c, double d, std::array<Complex, 3>& roots);

// Roots of a x^4 + b x^3 + c x^2 + d x + e = 0 by Ferrari's method (count 4
// for a != 0): the two roots of the first quadratic factor, then those of
// the second; four distinct real roots come out descending. Of the two sign
// choices of the factorisation, the first is kept when its first real root
// satisfies the quartic to rounding, else the one whose first real root has
// the smaller residual (sets without a real root are compared at their
// first root). a = 0: solve_cubic(b, c, d, e).
int solve_quartic(double a, double b, double c, double d, double e, std::array<Complex, 4>& roots);
