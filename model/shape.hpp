// The deformed radius function of the Fermi shapes,
//   S(theta) = 1 + b2*Y2 + b3*Y3 + b4*Y4 + b5*Y5 + b6*Y6,
// with the axially symmetric spherical harmonics Yl = sqrt((2l+1)/(4 pi)) Pl(c)
// written out in powers of c = cos(theta), and pi the program's own value.
// The square roots are taken at every evaluation and the terms are summed in
// the order shown, so that every density evaluation of the model gives the
// same bits for the same angle.
#pragma once

#include <cmath>

inline double RADFN(double c, double pi, double b2, double b3, double b4, double b5, double b6) {
  const double c2 = c * c;
  const double c3 = c2 * c;
  const double c4 = c2 * c2;
  const double c5 = c4 * c;
  const double c6 = c4 * c2;
  const double y2 = 0.25 * std::sqrt(5.0 / pi) * (3.0 * c2 - 1.0);
  const double y3 = 0.25 * std::sqrt(7.0 / pi) * (5.0 * c3 - 3.0 * c);
  const double y4 = 0.0625 * std::sqrt(9.0 / pi) * (35.0 * c4 - 30.0 * c2 + 3.0);
  const double y5 = 0.0625 * std::sqrt(11.0 / pi) * (63.0 * c5 - 70.0 * c3 + 15.0 * c);
  const double y6 = 0.03125 * std::sqrt(13.0 / pi) * (231.0 * c6 - 315.0 * c4 + 105.0 * c2 - 5.0);
  return 1.0 + b2 * y2 + b3 * y3 + b4 * y4 + b5 * y5 + b6 * y6;
}
