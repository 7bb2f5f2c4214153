/*
 * Fills a model record's constants, with the Skyrme energy-density coefficients derived from the
 * force parameters set just before them.
 */
#include "state.hpp"

#include "pisngl.hpp"

void SETCON(ModelState& s) {
  // 0.166667 as a decimal, not 1/6: the force was fitted with this value.
  s.ALPHA = 0.166667;
  s.T0 = -2645.0;
  s.T1 = 410.0;
  s.T2 = -135.0;
  s.T3 = 15595.0;
  s.X0 = 0.09;
  s.X1 = -0.0;
  s.X2 = 0.0;
  s.X3 = 0.0;
  // C0A..C3B read T0..X3 from the record, so they must follow those assignments; X1 = -0.0 still
  // gives exactly 1 + X1/2 = 1.
  s.C0A = s.T0 * (1.0 + s.X0 / 2.0);
  s.C0B = -s.T0 * (s.X0 + 0.5);
  s.C1A = (s.T1 * (1.0 + s.X1 / 2.0) + s.T2 * (1.0 + s.X2 / 2.0)) / 4.0;
  s.C1B = -(s.T1 * (s.X1 + 0.5) - s.T2 * (s.X2 + 0.5)) / 4.0;
  s.C2A = (3.0 * s.T1 * (1.0 + s.X1 / 2.0) - s.T2 * (1.0 + s.X2 / 2.0)) / 16.0;
  s.C2B = -(3.0 * s.T1 * (s.X1 + 0.5) + s.T2 * (s.X2 + 0.5)) / 16.0;
  s.C3A = s.T3 * (1.0 + s.X3 / 2.0) / 12.0;
  s.C3B = -s.T3 * (s.X3 + 0.5) / 12.0;
  s.W0 = 130.0;
  s.PI = PISNGL;
  s.RMAX = 40.0;
  s.ZMAX = 40.0;
  // The single-precision value of 1e-4, widened to double.
  s.EPSCUB = 9.999999747378752e-05;
}
