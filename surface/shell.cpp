/*
 * Fills in the microscopic and total energy of one surface point. The five betas are copied into
 * the micro shape. The shell and pairing calculation runs on the Coulomb multipoles and basis
 * cache that point_energy left in the workspace. The proton and neutron corrections are then
 * summed into E_mic.
 */
#include "shell.hpp"

#include <cmath>
#include <exception>
#include <string>

#include "correction.hpp"

void add_shell_correction(int A, int Z, const Deformation& d, PointEnergy& e, PointWorkspace& work,
                          const MacroscopicCorrection* mass) {
  micro::Deformation shape;
  for (size_t k = 0; k < 5; ++k) shape.beta[k] = d.beta[k];
  micro::MicroscopicCorrection m;
  try {
    m = micro::microscopic_correction(A, Z, shape, work.coulomb, micro::MicroOptions{}, work.shell);
  } catch (const std::exception& x) {
    // Any failure of the micro library becomes a PointError that keeps its message, so a caller
    // sees one error type per point.
    throw PointError(std::string("shell correction: ") + x.what());
  }
  e.shell.E_shell_p = m.proton.shell.correction;
  e.shell.E_shell_n = m.neutron.shell.correction;
  e.shell.E_pair_p = m.proton.pairing.correction;
  e.shell.E_pair_n = m.neutron.pairing.correction;
  e.shell.fermi_p = m.proton.shell.fermi;
  e.shell.fermi_n = m.neutron.shell.fermi;
  e.shell.E_mic = e.shell.E_shell_p + e.shell.E_shell_n + e.shell.E_pair_p + e.shell.E_pair_n;
  if (mass) {
    // Takes the shape functions stored in e by the point's own energy computation, so E_mac refers
    // to the same surface.
    e.shell.E_mac = macroscopic_energy(A, Z, ShapeFunctions{e.B_s, e.B_c, e.B_k}, *mass);
    e.shell.E_tot = e.E + e.shell.E_mic + e.shell.E_mac;
  } else {
    e.shell.E_tot = e.E + e.shell.E_mic;
  }
  e.shell.beta2_Q = quadrupole_beta2(A, Z, e.Q0_p);
  // The check runs after every sum, so one non-finite term anywhere rejects the point.
  if (!std::isfinite(e.shell.E_tot) || !std::isfinite(e.shell.beta2_Q))
    throw PointError("the shell correction is not a finite number");
}
