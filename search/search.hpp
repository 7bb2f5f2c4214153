// The ground state and the static fission path of one nucleus, found by
// minimisation instead of on a grid.
//
// The energy is a function of the deformation beta2 .. beta6; each multipole
// is either fixed at a value or free inside bounds [lo, hi] (beta2 is free
// for the ground state and steps along the path).  Shapes the energy function
// refuses (a surface radius that is not positive everywhere, a shape that
// leaves the model's region) count as infinitely high: the minimisers get
// kRefusedEnergy above the first energy of the search.
//
// Ground state.  From three starting shapes, the sphere, a prolate one
// (beta2 = 0.25) and an oblate one (beta2 = -0.2), each moved into the box,
// the other free multipoles at 0 or their nearest bound: the start of least
// energy is minimised over every free multipole to the final tolerance
// (BOBYQA, search/minimise.hpp: steps of 0.05, tolerance kFineTolerance =
// 0.001 in every beta); the others only coarsely (tolerance 0.02), the
// sphere only when it is a minimum along beta2 (no lower energy at beta2 =
// +-0.05: otherwise it runs down into the basin of the prolate or the oblate
// start), and a coarse run is abandoned as soon as its best point comes within 0.05 (in
// every free beta) of a minimum already found without lying below it: it is
// running into that minimum's basin.  A coarse minimum that ends within
// 0.5 MeV of the lowest minimum is then refined to the final tolerance.  The
// ground state is the lowest minimum.
//
// Path.  For beta2 on the multiples of the path step h above the ground
// state's beta2, up to `path_to` (and path_to itself when it is no
// multiple), the energy minimised over the other free multipoles, each step
// starting from the shape of the step before (steps of 0.02, tolerance
// 0.001).  Where the other betas move by more than kJumpBeta (0.05) between
// two steps, the step before is minimised again from the new shape: when it
// lands more than kSameShape (0.02) away from where it was, two valleys exist
// at that beta2 and the path has jumped between them, the known weakness of
// constrained paths (it stays in a valley after a lower pass into the next
// one has opened).  The new valley is then traced back over the path's beta2
// values as long as it differs from the path, and the local grid of those
// beta2 values times the line from the old valley's shape (s = 0) to the new
// one's (s = 1) in 8 intervals is searched for the lowest-pass path
// (surface/barrier.hpp) from the old valley at the first traced beta2 to
// the new one at the last: it replaces the path there, crossing the ridge at
// its lowest pass on the grid.  Then the humps and wells that matter
// (surface/barrier.hpp) are read along the path from the ground state; each
// one at a constrained step between two plain steps is refined in beta2: the
// parabola through the three steps' energies gives its vertex (within the
// two steps), where the energy is minimised again and joins the path, and
// the features are read again.
//
// Every evaluation is remembered by its betas, so that no shape is computed
// twice; `evaluations` counts the distinct shapes whose energy was computed.
#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "barrier.hpp"
#include "point.hpp"
#include "table.hpp"

// A computed shape: its energy (E, or E_tot with the shell correction) and
// beta2_Q.
struct ShapeEnergy {
  double energy = 0.0;
  double beta2_q = 0.0;
  PointEnergy point;  // everything the point yields
};

// The energy of a shape; nullopt for a shape that the energy function
// refuses.  May throw (PointError).
using ShapeFunction = std::function<std::optional<ShapeEnergy>(const Deformation&)>;

struct SearchAxes {
  std::array<bool, 5> free{true, false, true, false, true};
  std::array<double, 5> lo{-0.5, 0.0, -0.3, 0.0, -0.2};
  std::array<double, 5> hi{1.0, 0.0, 0.5, 0.0, 0.2};
  std::array<double, 5> value{0.0, 0.0, 0.0, 0.0, 0.0};  // of the fixed ones
};

struct SearchSettings {
  SearchAxes axes;
  std::optional<double> path_to;  // the path's last beta2; no path without it
  double path_step = 0.05;
  double depth = kFeatureDepth;
};

// Tolerances and thresholds (betas; MeV).
inline constexpr double kFineTolerance = 1e-3;
inline constexpr double kCoarseTolerance = 2e-2;
inline constexpr double kStartStep = 0.05;
inline constexpr double kPathStepSize = 0.02;
inline constexpr double kMergeDistance = 0.05;
inline constexpr double kSphereProbe = 0.05;
inline constexpr double kRefineMargin = 0.5;
inline constexpr double kJumpBeta = 0.05;
inline constexpr double kSameShape = 0.02;
inline constexpr double kRefusedEnergy = 1000.0;

// A point of the path, in order of beta2.
struct SearchPoint {
  Deformation d;
  ShapeEnergy e;
  std::string kind;     // "ground state", "constrained", "local grid" (a jump's saddle), "refined"
  std::string feature;  // feature_name of a hump or well that matters, else empty
};

struct SearchResult {
  SearchPoint ground;
  std::vector<SearchPoint> path;  // the ground state first, when a path was asked for
  std::vector<FeaturePoint> features;  // the humps and wells after the ground state
  size_t jumps = 0;                    // discontinuities of the path
  size_t evaluations = 0;              // distinct shapes computed
};

SearchResult search_nucleus(const ShapeFunction& energy, const SearchSettings& settings);
