// The ground state and the saddle of a nucleus's energy surface on its grid.
//
// The grid's axes are taken in ascending order of their values (whatever the
// order they were given in); two points are neighbours when their positions
// differ by one on exactly one axis.
//  - The ground state is the lowest point.
//  - The saddle is the lowest pass from the ground state to the grid's
//    large-beta2 edge (the points with the largest beta2), found by flooding:
//    points leave a priority queue seeded with the ground state in order of
//    energy, each adding its unvisited neighbours, until the first point of
//    the edge leaves it.  The water level then is the energy of the pass and
//    the saddle is the point that raised the level to it.  On a line along
//    beta2 this is the highest point between the ground state and the far
//    end.  There is no saddle inside the grid when the ground state lies on
//    the edge (a grid with one beta2 value has only edge points), or when the
//    level was last raised by the edge point itself: the energy still rises at
//    the edge, and the barrier, if any, lies beyond the grid.
// Ties in energy go to the point that comes first in the ascending grid order
// (beta2 slowest, beta6 fastest), so that the result does not depend on the
// order in which the axes' values were given.  nucdef-plot finds them the
// same way.
#pragma once

#include <cstddef>
#include <optional>
#include <span>

#include "grid.hpp"

struct Landscape {
  size_t ground = 0;             // point index (grid order) of the ground state
  std::optional<size_t> saddle;  // point index of the saddle, when inside the grid
};

// `energy[i]`: the energy of grid point i (Grid::point order), all finite.
Landscape find_landscape(const Grid& grid, std::span<const double> energy);

// The ground state refined between grid points.  Along each axis on which
// the ground state has a neighbour value on either side, the parabola through
// the three energies (neighbours taken in ascending order of the axis's
// values, spacings as they are) puts the minimum at its vertex, which lies
// within half a spacing of the grid point because the ground state is the
// lowest of the three.  The surface is taken as separable near its minimum:
// the refined energy is the grid point's energy plus each axis's drop from
// its grid point to its vertex, and a quantity tabulated with the energies
// (`q`, such as beta2_Q; may be empty) is carried to the refined point by the
// parabolas through its three values on each axis.  Exact for a quadratic
// surface without cross terms and a q that is quadratic along each axis.
struct RefinedMinimum {
  Deformation d;
  double energy = 0.0;
  double q = 0.0;
};
RefinedMinimum refine_minimum(const Grid& grid, std::span<const double> energy, std::span<const double> q,
                              size_t ground);
