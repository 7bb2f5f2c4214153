// Merge of two ascending runs of roots.
#include "crint.hpp"

void CRJOIN(double* R, const int& I1, const int& M1, const int& I2, const int& M2,
            const int& I3) {
  auto at = [R](int k) -> double& { return R[k - 1]; };
  if (M1 == 0) {
    for (int j = 1; j <= M2; ++j) at(I3 + j) = at(I2 + j);
    return;
  }
  if (M2 == 0) {
    for (int j = 1; j <= M1; ++j) at(I3 + j) = at(I1 + j);
    return;
  }
  // Forward walk, one output position at a time.  The output run may start
  // inside or just before an input run; every element is read at the moment
  // it is compared, never cached, so the walk stays correct for the
  // overlapping layouts of the reduction (the write position never passes
  // the unread part of a run).
  int j1 = 1, j2 = 1, k = 1;
  while (j1 <= M1 && j2 <= M2) {
    const double X = at(I1 + j1);
    const double Y = at(I2 + j2);
    if (X - Y <= 0.0) {
      at(I3 + k) = X;
      ++j1;
    } else {
      at(I3 + k) = Y;
      ++j2;
    }
    ++k;
  }
  for (; j1 <= M1; ++j1, ++k) at(I3 + k) = at(I1 + j1);
  for (; j2 <= M2; ++j2, ++k) at(I3 + k) = at(I2 + j2);
}
