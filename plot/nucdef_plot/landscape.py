"""Ground state, saddle and lowest path of a deformation-energy surface on its grid.

The grid is the Cartesian product of the values each of β2 … β6 takes in the file; a point
the file lacks (a run still going) is a hole that no path crosses.  Two grid points are
neighbours when their indices differ by one in exactly one β.

* The ground state is the lowest grid point.
* The saddle is the lowest pass from the ground state to the large-β2 edge, found by
  flooding: grid points are taken in order of energy from a priority queue seeded with the
  ground state, each one adding its unvisited neighbours, until the first point on the edge
  (the largest β2 of the grid) comes out.  The water level at that moment is the energy of
  the pass, and the saddle is the point that raised the level to it.  On a line along β2
  this is the highest point between the ground state and the far end.  There is no saddle
  inside the grid when the ground state lies on the edge, when the level is last raised by
  the edge point itself (the energy still rises at the end of the grid: the barrier lies
  beyond it), or when no point of the edge can be reached.
* The lowest path joins the ground state to the saddle through points no higher than the
  saddle (so its highest point is the saddle), and among those paths it has the least sum
  of energies above the grid's lowest point, the discrete form of the valley floor;
  Dijkstra's algorithm finds it.

Ties in energy are taken in order of grid index (β2 slowest, β6 fastest), so the result
does not depend on the order of the file's rows.
"""

import heapq
import itertools
from dataclasses import dataclass

import numpy as np

from .files import BETA_COLUMNS


@dataclass
class Grid:
    """Energies on the product grid of the β values: energy[i2, i3, i4, i5, i6], NaN for holes."""
    axes: tuple      # five sorted 1-D arrays: the values of β2 … β6
    energy: np.ndarray

    def beta_of(self, index):
        """The five β values of a grid index."""
        return tuple(float(axis[i]) for axis, i in zip(self.axes, index))

    def index_of(self, betas, tolerance=1e-9):
        """The grid index of a point given by its five β values, or None when not on the grid."""
        index = []
        for axis, value in zip(self.axes, betas):
            distance = np.abs(axis - value)
            i = int(np.argmin(distance))
            if distance[i] > tolerance:
                return None
            index.append(i)
        index = tuple(index)
        return index if np.isfinite(self.energy[index]) else None


def grid_of(beta, energy):
    """The grid of the points beta (rows of β2 … β6) with their energies."""
    beta = np.asarray(beta, dtype=float)
    axes = tuple(np.unique(beta[:, k]) for k in range(len(BETA_COLUMNS)))
    values = np.full(tuple(len(axis) for axis in axes), np.nan)
    index = tuple(np.searchsorted(axes[k], beta[:, k]) for k in range(len(axes)))
    values[index] = energy
    return Grid(axes, values)


def _neighbours(index, shape):
    for k, i in enumerate(index):
        for step in (-1, 1):
            j = i + step
            if 0 <= j < shape[k]:
                yield index[:k] + (j,) + index[k + 1:]


def ground_state(grid):
    """Index of the lowest grid point (the first in grid order among equals)."""
    flat = np.where(np.isfinite(grid.energy), grid.energy, np.inf)
    return tuple(int(i) for i in np.unravel_index(np.argmin(flat), flat.shape))


def saddle(grid, start):
    """Index of the lowest pass from start to the large-β2 edge, or None (see the module notes)."""
    energy, edge = grid.energy, grid.energy.shape[0] - 1
    if start[0] == edge:
        return None
    queue = [(energy[start], start)]
    seen = {start}
    level, raised_by = energy[start], start
    while queue:
        value, index = heapq.heappop(queue)
        if value > level:
            level, raised_by = value, index
        if index[0] == edge:
            return None if raised_by[0] == edge or raised_by == start else raised_by
        for other in _neighbours(index, energy.shape):
            if other not in seen and np.isfinite(energy[other]):
                seen.add(other)
                heapq.heappush(queue, (energy[other], other))
    return None


def lowest_path(grid, start, end):
    """Grid indices from start to end through points no higher than end, of least summed
    energy above start; None when end cannot be reached that way."""
    energy = grid.energy
    # Costs are energies above the grid's lowest point, never negative, even when start (a
    # ground state from a summary) is not that point: Dijkstra's algorithm needs that.
    ceiling, floor = energy[end], np.nanmin(energy)
    # A small cost per step keeps the path from wandering where the surface is flat.
    step_cost = 1e-6 * max(1.0, abs(ceiling - floor))
    best = {start: 0.0}
    came_from = {}
    tie = itertools.count()
    queue = [(0.0, next(tie), start)]
    while queue:
        cost, _, index = heapq.heappop(queue)
        if index == end:
            path = [end]
            while path[-1] != start:
                path.append(came_from[path[-1]])
            return path[::-1]
        if cost > best[index]:
            continue
        for other in _neighbours(index, energy.shape):
            value = energy[other]
            if not np.isfinite(value) or value > ceiling:
                continue
            total = cost + (value - floor) + step_cost
            if total < best.get(other, np.inf):
                best[other] = total
                came_from[other] = index
                heapq.heappush(queue, (total, next(tie), other))
    return None
