// A surface run: the nuclei with their density parameters, the grid, and the
// computation of its work units.
//
// Unit u is point u % grid.size() of nucleus u / grid.size(): nuclei in the
// order given, points in the grid's order.  Everything a unit yields depends
// only on the nucleus's parameters and the point's betas.
#pragma once

#include <string>
#include <vector>

#include "grid.hpp"
#include "nuclide.hpp"
#include "point.hpp"

struct NucleusEntry {
  Nuclide nuclide;
  DensityParameters params;
  std::string source;  // where the parameters came from: "file" or "fit"
};

struct SurfaceRun {
  std::vector<NucleusEntry> nuclei;
  Grid grid;
  bool shell = false;  // add the shell and pairing correction to every point (surface/shell.hpp)

  size_t units() const { return nuclei.size() * grid.size(); }
  size_t nucleus_of(size_t unit) const { return unit / grid.size(); }
  size_t point_of(size_t unit) const { return unit % grid.size(); }
};

// The prepared computation of a run: one shared rule, each nucleus's
// spherical reference (with its shell correction when the run asks for it),
// a workspace per worker.  compute() may be called concurrently for
// different workers.
class SurfaceComputation {
 public:
  // Builds the rule and prepares every nucleus, on `workers` threads.
  SurfaceComputation(const SurfaceRun& run, int workers);

  PointEnergy compute(size_t unit, int worker);
  const NucleusReference& nucleus(size_t k) const { return nuclei_[k]; }

 private:
  const SurfaceRun& run_;
  EnergyRule rule_;
  std::vector<NucleusReference> nuclei_;
  std::vector<PointWorkspace> work_;
};
