// The barrier structure of a fission path: the humps and wells that matter
// along an energy profile, and the path through a grid along which it is
// read.
//
// Humps and wells.  Along a profile e[0..n-1] (the energies of the points of
// a path, in order from the ground state), a hump or a well matters when it
// stands at least `depth` (kFeatureDepth, 0.2 MeV) above or below what lies
// on either side of it before the profile turns again: the profile is read
// with hysteresis, a maximum being confirmed once the profile has fallen
// `depth` below it, a minimum once it has risen `depth` above it, so that
// consecutive features alternate and differ by at least `depth` and wiggles
// smaller than that (grid noise, a step of the pairing window) make none.
// The first minimum is the ground state's well; then come the inner barrier,
// the second (isomeric) well, the outer barrier, a third well, and further
// ones where a profile has them.  A maximum at the end of the profile that
// has not fallen `depth` again is no barrier (the energy still rises where
// the path stops: a barrier, if any, lies beyond), and a minimum at the end
// that has not risen `depth` is no well.  Among equal values the first one
// is taken.
//
// The lowest-pass path.  On a graph whose points have energies, from a start
// to the first target point that a flood from the start reaches (points leave
// a priority queue seeded with the start in order of energy, ties by index,
// each adding its unvisited neighbours): the flood gives every point it
// reaches its level L, the lowest possible height of the highest point of a
// path from the start to it (the minimax or lowest-pass energy).  The path
// only steps from a point u to a neighbour v with L(u) <= L(v), so that every
// point of it is reached over the lowest pass there is (each hump on it is a
// lowest pass from the start), and among such paths through the flooded
// points it has the least sum of energies above the lowest one (plus 1e-6 of
// their range a step, so that it does not wander where the surface is flat):
// the discrete valley floor, found by Dijkstra's algorithm with ties taken by
// index.  The flood's own tree satisfies the condition, so the path exists
// whenever a target is reached.
//
// The grid path.  On a grid (surface/grid.hpp; neighbours differ by one step
// on one axis, axes in ascending order, ties in the ascending grid order as
// in summary.hpp) the path goes from the ground state to the first point of
// the large-beta2 edge that the flood of summary.hpp reaches.  Flooding the
// whole grid from the ground state gives every point its level L, the lowest
// possible height of the highest point of a path from the ground state to it
// (the minimax or lowest-pass energy).  The path only steps from a point u to
// a neighbour v with L(u) <= L(v), so that every point of it is reached over
// the lowest pass there is (each hump on it is a lowest pass from the ground
// state), and among such paths it has the least sum of energies above the
// ground state (plus 1e-6 of the energy range a step, so that it does not
// wander where the surface is flat): the discrete valley floor, found by
// Dijkstra's algorithm with ties taken by the ascending grid order.  The
// flood's own tree satisfies the condition, so the path always exists.
#pragma once

#include <cstddef>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "grid.hpp"

// The least height (MeV) of a hump or a well that matters.
inline constexpr double kFeatureDepth = 0.2;

struct PathFeature {
  size_t index = 0;   // position in the profile
  bool hump = false;  // a maximum (barrier), else a minimum (well)
};

// The humps and wells of `energy` that matter (see the top), in order; the
// first is the ground state's well.
std::vector<PathFeature> find_features(std::span<const double> energy, double depth = kFeatureDepth);

// The name of feature k of find_features: "ground", "inner", "well2",
// "outer", "well3", "barrier3", "well4", "barrier4", ...
std::string feature_name(size_t k);

// The features that the summaries report, in their order: the inner barrier,
// the second well and the outer barrier.
inline constexpr const char* kReportedFeatures[] = {"inner", "well2", "outer"};

// The lowest-pass path (see the top) on a graph of `n` points from `start` to
// the first point for which is_target is true that the flood reaches:
// indices in order, `start` first; empty when no target can be reached.
// energy(i) is asked once for each point the flood reaches;
// neighbours(i, f) calls f for each neighbour of i.
std::vector<size_t> lowest_pass_path(size_t n, const std::function<double(size_t)>& energy,
                                     const std::function<void(size_t, const std::function<void(size_t)>&)>& neighbours,
                                     size_t start, const std::function<bool(size_t)>& is_target);

// The grid path from point `ground` (grid order) to the large-beta2 edge (see
// the top): grid indices in order, the ground state first; just the ground
// state when it lies on the edge.  `energy[i]`: the energy of grid point i,
// all finite.
std::vector<size_t> find_grid_path(const Grid& grid, std::span<const double> energy, size_t ground);

// The grid path of a nucleus's energies and the features along it
// (find_features of the energies on the path).
struct GridBarriers {
  std::vector<size_t> path;            // grid indices, the ground state first
  std::vector<PathFeature> features;   // positions in `path`
};
GridBarriers grid_barriers(const Grid& grid, std::span<const double> energy, size_t ground);
