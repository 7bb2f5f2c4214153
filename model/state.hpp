// The model record: the state of one computation of the nuclear model, the
// record that the classic program keeps as its shared globals (the run
// driver's is MODEL, driver/run_context.hpp), read by the nuclear-model
// routines.  Each computation has its own (ModelContext::state).
//
// Units: energies in MeV, lengths in fm, densities in fm^-3.
// Writers: the owner of the computation sets everything; the radius
// objectives FRADP and FRADN also store their trial radius into RP and RN,
// and the Coulomb potential (VCOUL) sets GRIDOK.  Nothing else writes here.
#pragma once

struct ModelState {
  // Nucleus: mass number as typed, charge number truncated to an integer value.
  double A = 0.0, Z = 0.0;
  // Skyrme force (SkM*): t0..t3, x0..x3, and the density exponent.
  double ALPHA = 0.0;
  double T0 = 0.0, T1 = 0.0, T2 = 0.0, T3 = 0.0;
  double X0 = 0.0, X1 = 0.0, X2 = 0.0, X3 = 0.0;
  // Coefficients of the Skyrme energy density, derived from T0..X3.
  double C0A = 0.0, C0B = 0.0, C1A = 0.0, C1B = 0.0;
  double C2A = 0.0, C2B = 0.0, C3A = 0.0, C3B = 0.0;
  // Spin-orbit strength (MeV fm^5).
  double W0 = 0.0;
  // The program's pi: single-precision pi widened to double, used everywhere.
  double PI = 0.0;
  // Outer radius of every integration region and of the potential grid, and
  // half-length in z of the cylindrical region (fm).
  double RMAX = 0.0, ZMAX = 0.0;
  // Relative accuracy requested of every cubature.
  double EPSCUB = 0.0;
  // Normalisation constants (central densities) of protons and neutrons.
  double RHOP = 0.0, RHON = 0.0;
  // Radius parameters and diffusenesses of the Fermi shapes (fm).
  double RP = 0.0, RN = 0.0, AP = 0.0, AN = 0.0;
  // Deformations beta_2..beta_6 of the proton and neutron shapes.
  double B2P = 0.0, B3P = 0.0, B4P = 0.0, B5P = 0.0, B6P = 0.0;
  double B2N = 0.0, B3N = 0.0, B4N = 0.0, B5N = 0.0, B6N = 0.0;
  // 1 while the Coulomb potential grid belongs to the current proton density.
  int GRIDOK = 0;
};

// Sets the constants of the record (force, derived coefficients, pi, region
// sizes, accuracy); leaves the nucleus, densities and deformations alone.
void SETCON(ModelState& s);
