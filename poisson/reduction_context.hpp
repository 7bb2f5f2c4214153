// What a block cyclic reduction may take from its caller besides its arguments: the value
// of pi of its root sets, a table of the pivots of its shifted tridiagonal factors, and
// scratch space to run the columns of a level together.  The context-carrying forms of
// CRSOLV and HLMCYL (crsolv.hpp, hlmcyl.hpp) accept one; the classic forms use the
// defaults (the program's pi, pivots formed as they are needed, one column at a time).
// Whatever the context holds, the solution is the same to the last bit: only the value
// of pi changes results.
//
// Why a table pays: every block solve of the reduction is a sequence of tridiagonal solves
// with T - x I for shifts x (the roots of the block polynomials), and the pivots of such a
// solve depend on T and x alone, not on the right-hand side.  The reduction of N columns
// uses about N log2 N such factors but only a few distinct shifts (for the potential
// grid's 400 x 799 system, 8065 factors and 1598 shifts), and the same ones in every solve
// of the same geometry.  Kept in a table, the pivots (and the division in each of them)
// leave the solve; what remains are multiply-subtract sweeps, which the columns of one
// level can run side by side because they apply the same shifts in the same order.
#pragma once

#include <cstdint>
#include <vector>

#include "pisngl.hpp"

// Pivots of the shifted tridiagonal systems (T - x I) z = y for one M x M tridiagonal
// matrix T (sub-diagonal TA, diagonal TB, super-diagonal TC; TA(1) and TC(M) are never
// read) and a set of shifts x, as the Thomas elimination forms them (layout: see
// shifted_pivots in crint.hpp).  Immutable once built; may be shared by solves running at
// once on different threads.
class ShiftedPivots {
 public:
  ShiftedPivots() = default;  // no shifts
  // Pivots for every shift in `shifts` (repeated values are stored once).  M >= 2.
  ShiftedPivots(int M, const double* TA, const double* TB, const double* TC,
                std::vector<double> shifts);

  // Whether these are the pivots of this very T: same M and bitwise the same entries
  // (TA(1) and TC(M) not compared).
  bool is_for(int M, const double* TA, const double* TB, const double* TC) const;

  // The M pivots of T - x I when x (bit for bit) is one of the shifts, else null.
  const double* find(double x) const;

  int rows() const { return m_; }
  int shifts() const { return static_cast<int>(keys_.size()); }

 private:
  int m_ = 0;
  std::vector<double> ta_, tb_, tc_;
  std::vector<std::uint64_t> keys_;  // bit patterns of the shifts, ascending
  std::vector<double> table_;        // M pivots per shift, in the order of keys_
};

struct ReductionContext {
  // The value of pi of every root set (tests run the same reduction with the exact pi to
  // separate the algebra from the effect of the single-precision one).
  double pi = PISNGL;
  // Pivots of the reduction's factors, or null (formed as needed).  Used only when they
  // are for the reduction's own T; shifts missing from the table are formed as needed.
  const ShiftedPivots* pivots = nullptr;
  // Scratch for running up to batch_columns columns of a level together: M *
  // batch_columns doubles, owned by the caller.  Null or fewer than 2 columns: one column
  // at a time in the solver's own work array.
  double* batch = nullptr;
  int batch_columns = 0;
};
