// Five-point finite-difference solution of the axisymmetric Helmholtz
// equation in cylindrical coordinates,
//
//   (1/r) d/dr (r du/dr) + d2u/dz2 + XLAM u / r^2 = f(r, z),
//
// on RLO <= r <= RHI, ZLO <= z <= ZHI, with grid r(i) = RLO + (i-1) DR,
// i = 1..MR+1, DR = (RHI-RLO)/MR, and z(j) = ZLO + (j-1) DZ, j = 1..NZ+1,
// DZ = (ZHI-ZLO)/NZ.  The system is handed to CRSOLV (crsolv.hpp).
//
// Boundary selectors (unknown rows IFIRST..ILAST, columns JFIRST..JLAST):
//   MBC 1: u given at RLO and RHI                      (rows 2..MR)
//       2: u given at RLO, du/dr = BDRHI at RHI        (rows 2..MR+1)
//       3: du/dr = BDRLO at RLO, du/dr = BDRHI at RHI  (rows 1..MR+1)
//       4: du/dr = BDRLO at RLO, u given at RHI        (rows 1..MR)
//       5: RLO = 0 is the axis, u given at RHI         (rows 1..MR)
//       6: RLO = 0 is the axis, du/dr = BDRHI at RHI   (rows 1..MR+1)
//   NBC 0: periodic in z                               (columns 1..NZ)
//       1: u given at ZLO and ZHI                      (columns 2..NZ)
//       2: u given at ZLO, du/dz = BDZHI at ZHI        (columns 2..NZ+1)
//       3: du/dz = BDZLO at ZLO, du/dz = BDZHI at ZHI  (columns 1..NZ+1)
//       4: du/dz = BDZLO at ZLO, u given at ZHI        (columns 1..NZ)
// Given values of u are taken from F at the boundary nodes.  BDRLO, BDRHI
// are indexed by j = 1..NZ+1 and BDZLO, BDZHI by i = 1..MR+1; only the
// entries of the unknowns' range are read, and an array whose side has no
// derivative condition is not read at all.
//
// Arguments (all by reference, arrays as pointers to their first element):
//   F     in/out  column-major (LDF, NZ+1): f at the unknowns and the given
//                 boundary values elsewhere on entry; on return the solution
//                 at the unknowns, the given values untouched (for NBC 0 the
//                 column NZ+1 is set to the column 1).  Rows MR+2..LDF are
//                 never touched.
//   LDF   in      leading dimension of F, at least MR+1
//   PERT  out     constant subtracted from f to make a singular problem
//                 (XLAM = 0, MBC 3 or 6, NBC 0 or 3) solvable: the weighted
//                 mean of f over the grid; 0 otherwise
//   IERR  out     0; the warning 11 (XLAM > 0, solution computed); or an
//                 error (nothing computed, F, W and PERT untouched):
//                 1 RLO < 0;  2 RHI <= RLO;  3 MBC outside 1..6;
//                 4 ZHI <= ZLO;  5 NZ <= 3;  6 NBC outside 0..4;
//                 7 RLO = 0 with MBC 3 or 4;  9 RLO = 0, XLAM != 0, MBC >= 5;
//                 8 RLO > 0 with MBC >= 5;  10 LDF < MR+1;
//                 12 MR <= 3 (wins over every other code).
//                 Tested in the order listed; a later code overwrites an
//                 earlier one.
//   W     work/out at least 3 MU + (10 MU + 4 NU + MU floor(log2 NU)) and at
//                 least 6 MU locations, MU = ILAST-IFIRST+1, NU =
//                 JLAST-JFIRST+1; the solver allocates nothing.  On a
//                 successful return W(1) holds the exact number of locations
//                 used (8796 for MR = 400, MBC = 5, NZ = 800, NBC = 1).
//
// The form with a context (reduction_context.hpp) hands it to CRSOLV: the value of pi, a
// table of pivots (hlmcyl_pivots builds the one for a geometry) and batch scratch of MU
// times the batch's columns.  The result is the same to the last bit with or without
// table and batch.  Nothing is kept between calls; calls with different F, W and batch
// scratch may run at once on different threads, sharing one table.
#pragma once

#include "reduction_context.hpp"

void HLMCYL(const double& RLO, const double& RHI, const int& MR, const int& MBC,
            const double* BDRLO, const double* BDRHI,
            const double& ZLO, const double& ZHI, const int& NZ, const int& NBC,
            const double* BDZLO, const double* BDZHI, const double& XLAM,
            double* F, const int& LDF, double& PERT, int& IERR, double* W);
void HLMCYL(const double& RLO, const double& RHI, const int& MR, const int& MBC,
            const double* BDRLO, const double* BDRHI,
            const double& ZLO, const double& ZHI, const int& NZ, const int& NBC,
            const double* BDZLO, const double* BDZHI, const double& XLAM,
            double* F, const int& LDF, double& PERT, int& IERR, double* W,
            const ReductionContext& CTX);

// The pivot table of HLMCYL's block solve for this geometry and boundary selectors (any
// LDF) with the given pi; empty when the arguments fail HLMCYL's checks or the solve
// does not use one (only the Dirichlet ends in z, NBC = 1, do).
ShiftedPivots hlmcyl_pivots(double RLO, double RHI, int MR, int MBC, double ZLO, double ZHI,
                            int NZ, int NBC, double XLAM, double pi = PISNGL);
