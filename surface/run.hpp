// A surface run: the nuclei with their density parameters, the grid, and the
// computation of its work units.
//
// Unit u is point u % grid.size() of nucleus u / grid.size(): nuclei in the
// order given, points in the grid's order.  Everything a unit yields depends
// only on the nucleus's parameters and the point's betas.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "grid.hpp"
#include "macroscopic.hpp"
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
  // The form of the deformed densities (surface/point.hpp).  Radial here:
  // the tables made before the choice existed are radial; the commands'
  // default is normal.
  DensityForm density = DensityForm::radial;
  // With the shell correction and the normal form: the calibrated
  // macroscopic correction added to E_tot (surface/macroscopic.hpp); none in
  // the tables made before it.
  std::optional<MacroscopicCorrection> mass;
  const MacroscopicCorrection* mass_correction() const { return mass ? &*mass : nullptr; }

  size_t units() const { return nuclei.size() * grid.size(); }
  size_t nucleus_of(size_t unit) const { return unit / grid.size(); }
  size_t point_of(size_t unit) const { return unit % grid.size(); }
};

// The units a table holds, in row order: every unit of its run (row i is
// unit i), or an ascending selection of them (a shard's).
class UnitList {
 public:
  static UnitList all(size_t units) { return UnitList(units, {}); }
  static UnitList of(std::vector<size_t> ascending) {
    const size_t n = ascending.size();
    return UnitList(n, std::move(ascending));
  }
  size_t size() const { return size_; }
  size_t operator[](size_t row) const { return whole() ? row : list_[row]; }
  bool whole() const { return list_.empty(); }

 private:
  UnitList(size_t n, std::vector<size_t> list) : size_(n), list_(std::move(list)) {}
  size_t size_;
  std::vector<size_t> list_;  // empty: every unit
};

// The prepared computation of a run: one shared rule, each nucleus's
// spherical reference (with its shell correction when the run asks for
// it), a workspace per worker.  compute() may be called concurrently for
// different workers, and nucleus() from one more thread.
class SurfaceComputation {
 public:
  // Builds the rule and prepares the nuclei that `prepare_now` marks (every
  // nucleus when it is empty) on `workers` threads.  Any other nucleus is
  // prepared when a unit of it or nucleus() first asks for it, once.
  SurfaceComputation(const SurfaceRun& run, int workers, const std::vector<bool>& prepare_now = {});

  PointEnergy compute(size_t unit, int worker);
  const NucleusReference& nucleus(size_t k) const;

 private:
  const NucleusReference& prepared(size_t k, PointWorkspace& work) const;

  const SurfaceRun& run_;
  EnergyRule rule_;
  mutable std::vector<NucleusReference> nuclei_;
  std::unique_ptr<std::once_flag[]> ready_;
  std::vector<PointWorkspace> work_;
  mutable PointWorkspace spare_;  // for nucleus() outside the workers
  mutable std::mutex spare_mutex_;
};
