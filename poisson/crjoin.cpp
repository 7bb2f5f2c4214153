// Merge of two ascending runs of roots.
#include "crint.hpp"

using onebased::at;

void CRJOIN(double* R, const int& I1, const int& M1, const int& I2, const int& M2,
            const int& I3) {
  if (M1 == 0) {
    for (int j = 1; j <= M2; ++j) at(R, I3 + j) = at(R, I2 + j);
    return;
  }
  if (M2 == 0) {
    for (int j = 1; j <= M1; ++j) at(R, I3 + j) = at(R, I1 + j);
    return;
  }
  // Forward walk, one output position at a time.  The output run may start
  // inside or just before an input run; every element is read at the moment
  // it is compared, never cached, so the walk stays correct for the
  // overlapping layouts of the reduction (the write position never passes
  // the unread part of a run).
  int j1 = 1, j2 = 1, k = 1;
  while (j1 <= M1 && j2 <= M2) {
    const double X = at(R, I1 + j1);
    const double Y = at(R, I2 + j2);
    if (X - Y <= 0.0) {
      at(R, I3 + k) = X;
      ++j1;
    } else {
      at(R, I3 + k) = Y;
      ++j2;
    }
    ++k;
  }
  for (; j1 <= M1; ++j1, ++k) at(R, I3 + k) = at(R, I1 + j1);
  for (; j2 <= M2; ++j2, ++k) at(R, I3 + k) = at(R, I2 + j2);
}
