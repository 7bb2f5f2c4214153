/*
 * Prepares each nucleus of a run at most once, guarded by its own once_flag, either up front
 * across the workers or on first use, and then computes its points. compute maps a unit to a
 * nucleus and a grid point, uses the calling worker's own workspace, and adds the shell correction
 * when the run asks for it. Errors come back as PointError naming the nuclide and the shape.
 */
#include "run.hpp"

#include <string>

#include "executor.hpp"
#include "shell.hpp"

SurfaceComputation::SurfaceComputation(const SurfaceRun& run, int workers, const std::vector<bool>& prepare_now)
    : run_(run),
      rule_(run.density),
      nuclei_(run.nuclei.size()),
      ready_(std::make_unique<std::once_flag[]>(run.nuclei.size())),
      work_(static_cast<size_t>(std::max(1, workers))) {
  // An empty prepare_now prepares every nucleus here; otherwise only those marked true are
  // prepared here, the rest on first use.
  std::vector<size_t> now;
  for (size_t k = 0; k < run.nuclei.size(); ++k)
    if (prepare_now.empty() || prepare_now[k]) now.push_back(k);
  parallel_for(now.size(), workers, [&](size_t i, int w) { prepared(now[i], work_[static_cast<size_t>(w)]); });
}

const NucleusReference& SurfaceComputation::prepared(size_t k, PointWorkspace& work) const {
  // If the preparation throws, the flag stays unset, so a later call tries again.
  std::call_once(ready_[k], [&] {
    const NucleusEntry& n = run_.nuclei[k];
    try {
      nuclei_[k] = prepare_nucleus(n.nuclide.A, n.nuclide.Z, n.params, rule_, work);
      if (run_.shell)
        add_shell_correction(n.nuclide.A, n.nuclide.Z, Deformation{}, nuclei_[k].spherical, work, run_.mass_correction());
    } catch (const PointError& e) {
      throw PointError(nuclide_name(n.nuclide) + " at the spherical shape: " + e.what());
    }
  });
  return nuclei_[k];
}

const NucleusReference& SurfaceComputation::nucleus(size_t k) const {
  // All callers of nucleus share spare_, so the mutex lets only one use it at a time.
  std::lock_guard lock(spare_mutex_);
  return prepared(k, spare_);
}

PointEnergy SurfaceComputation::compute(size_t unit, int worker) {
  const size_t k = run_.nucleus_of(unit);
  const Deformation d = run_.grid.point(run_.point_of(unit));
  PointWorkspace& work = work_[static_cast<size_t>(worker)];
  const NucleusReference& nucleus = prepared(k, work);
  try {
    PointEnergy e = point_energy(nucleus, d, rule_, work);
    if (run_.shell) add_shell_correction(run_.nuclei[k].nuclide.A, run_.nuclei[k].nuclide.Z, d, e, work, run_.mass_correction());
    return e;
  } catch (const PointError& e) {
    std::string where = nuclide_name(run_.nuclei[k].nuclide) + " at";
    // Appends all five betas by name after a leading blank, separated by commas.
    for (size_t i = 0; i < 5; ++i) where += std::string(i ? ", " : " ") + BETA_NAMES[i] + " = " + shortest(d.beta[i]);
    throw PointError(where + ": " + e.what());
  }
}
