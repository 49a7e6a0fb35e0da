#pragma once
// The one solver of the fit's small linear systems (at most a handful of
// unknowns: normal equations and Gauss-Newton steps): Gauss-Jordan
// elimination with partial pivoting. Each caller says which pivot it still
// trusts, as its matrix's scale decides.
#include <cmath>
#include <cstddef>
#include <utility>

namespace measure {

// Below these a pivot counts as zero.
// Normal equations of unit-sized basis functions summed over many samples:
// a pivot this small means two of them coincide.
constexpr double NormalEquationsMinPivot = 1e-9;
// Gauss-Newton steps of the planet's blurred disc (entries of the order of
// the squared intensity slopes).
constexpr double BlurredDiscMinPivot = 1e-12;
// Systems whose scale may be anything: only an exact or underflowed zero
// fails; the caller checks the solution itself.
constexpr double AnyScaleMinPivot = 1e-300;

// Solves the n equations whose coefficients are rows[i][0..n) and whose
// right-hand sides are *rhs[i], into x[0..n). The rows are exchanged by
// their pointers and reduced in place. False when a pivot is not above
// minPivot in size (NaN included).
inline bool SolveLinearRows(int n, double** rows, double** rhs, double* x, double minPivot) {
  for (int col = 0; col < n; ++col) {
    int piv = col;
    for (int r = col + 1; r < n; ++r)
      if (std::abs(rows[r][col]) > std::abs(rows[piv][col])) piv = r;
    if (!(std::abs(rows[piv][col]) > minPivot)) return false;
    std::swap(rows[col], rows[piv]);
    std::swap(rhs[col], rhs[piv]);
    const double* pivot = rows[col];
    for (int r = 0; r < n; ++r) {
      if (r == col) continue;
      const double f = rows[r][col] / pivot[col];
      for (int j = col; j < n; ++j) rows[r][j] -= f * pivot[j];
      *rhs[r] -= f * *rhs[col];
    }
  }
  for (int i = 0; i < n; ++i) x[i] = *rhs[i] / rows[i][i];
  return true;
}

// The n x n system in the first n rows and columns of m, its right-hand
// side in column n, into x[0..n); m is left reduced.
template <std::size_t Rows, std::size_t Cols>
bool SolveAugmented(double (&m)[Rows][Cols], int n, double* x, double minPivot) {
  static_assert(Cols > Rows, "room for the right-hand side");
  double* rows[Rows];
  double* rhs[Rows];
  for (int i = 0; i < n; ++i) {
    rows[i] = m[i];
    rhs[i] = &m[i][n];
  }
  return SolveLinearRows(n, rows, rhs, x, minPivot);
}

// The n x n system a x = b held in the first n rows of a and of b; b gets
// the solution, a is left reduced.
template <std::size_t N>
bool SolveInPlace(double (&a)[N][N], double (&b)[N], int n, double minPivot) {
  double* rows[N];
  double* rhs[N];
  for (int i = 0; i < n; ++i) {
    rows[i] = a[i];
    rhs[i] = &b[i];
  }
  double x[N];
  if (!SolveLinearRows(n, rows, rhs, x, minPivot)) return false;
  for (int i = 0; i < n; ++i) b[i] = x[i];
  return true;
}

}  // namespace measure
