#include "run.hpp"

#include <string>

#include "executor.hpp"
#include "shell.hpp"

SurfaceComputation::SurfaceComputation(const SurfaceRun& run, int workers)
    : run_(run), nuclei_(run.nuclei.size()), work_(static_cast<size_t>(std::max(1, workers))) {
  parallel_for(run.nuclei.size(), workers, [&](size_t k, int w) {
    const NucleusEntry& n = run.nuclei[k];
    try {
      nuclei_[k] = prepare_nucleus(n.nuclide.A, n.nuclide.Z, n.params, rule_, work_[static_cast<size_t>(w)]);
      if (run.shell)
        add_shell_correction(n.nuclide.A, n.nuclide.Z, Deformation{}, nuclei_[k].spherical, work_[static_cast<size_t>(w)]);
    } catch (const PointError& e) {
      throw PointError(nuclide_name(n.nuclide) + " at the spherical shape: " + e.what());
    }
  });
}

PointEnergy SurfaceComputation::compute(size_t unit, int worker) {
  const size_t k = run_.nucleus_of(unit);
  const Deformation d = run_.grid.point(run_.point_of(unit));
  try {
    PointWorkspace& work = work_[static_cast<size_t>(worker)];
    PointEnergy e = point_energy(nuclei_[k], d, rule_, work);
    if (run_.shell) add_shell_correction(run_.nuclei[k].nuclide.A, run_.nuclei[k].nuclide.Z, d, e, work);
    return e;
  } catch (const PointError& e) {
    std::string where = nuclide_name(run_.nuclei[k].nuclide) + " at";
    for (size_t i = 0; i < 5; ++i) where += std::string(i ? ", " : " ") + BETA_NAMES[i] + " = " + shortest(d.beta[i]);
    throw PointError(where + ": " + e.what());
  }
}
