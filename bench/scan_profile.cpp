// Runs nucdef's whole run (same input, same files, same output) and then
// writes, on standard error, the work of each row: objective evaluations and
// integrand evaluations of the two radius fits, integrand evaluations of the
// row's other cubatures, and the time of the Poisson solve.
#include <cstdio>
#include <exception>

#include "startup.hpp"

int main() {
  RowStats rows[11];
  int status;
  try {
    status = RUNDRV(rows);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "scan_profile: %s\n", e.what());
    return 2;
  }
  std::fprintf(stderr, "%4s %8s %10s %8s %10s %8s %8s %8s %10s\n", "row", "fitP", "fitP pts",
               "fitN", "fitN pts", "DENINT", "EPOT", "ECINT", "Poisson s");
  long total = 0;
  for (int k = 0; k < 11; ++k) {
    const RowStats& r = rows[k];
    std::fprintf(stderr, "%4d %8d %10ld %8d %10ld %8d %8d %8d %10.4f\n", k + 1, r.fitp_evals,
                 r.fitp_points, r.fitn_evals, r.fitn_points, r.denint_points, r.epot_points,
                 r.ecint_points, r.poisson_seconds);
    total += r.fitp_points + r.fitn_points + 2L * r.denint_points + r.epot_points + r.ecint_points;
  }
  std::fprintf(stderr, "integrand evaluations in all (the proton renormalisation counted like the neutron one): %ld\n", total);
  return status;
}
