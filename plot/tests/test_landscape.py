"""Ground state, saddle and lowest path: analytic surfaces with a known pass, and random
surfaces against a brute-force search of the lowest pass."""

import itertools

import numpy as np
import pytest

from conftest import VALLEY_BETA2, VALLEY_BETA4, VALLEY_GROUND_STATE, VALLEY_PATH, VALLEY_SADDLE, valley_energy
from nucdef_plot import landscape


def grid_2d(beta2, beta4, energy):
    points = [(b2, 0.0, b4, 0.0, 0.0) for b2, b4 in itertools.product(beta2, beta4)]
    return landscape.grid_of(points, [energy(p[0], p[2]) for p in points])


def xy(grid, index):
    beta = grid.beta_of(index)
    return (beta[0], beta[2])


def test_valley_ground_state_saddle_and_path():
    grid = grid_2d(VALLEY_BETA2, VALLEY_BETA4, valley_energy)
    gs = landscape.ground_state(grid)
    sd = landscape.saddle(grid, gs)
    assert xy(grid, gs) == pytest.approx(VALLEY_GROUND_STATE)
    assert xy(grid, sd) == pytest.approx(VALLEY_SADDLE)
    path = landscape.lowest_path(grid, gs, sd)
    assert [xy(grid, p) for p in path] == [pytest.approx(p) for p in VALLEY_PATH]


@pytest.mark.parametrize("case, energy", [
    ("rising to the edge", lambda b2, b4: (b2 - 0.2) ** 2 + b4 ** 2),
    ("ground state on the edge", lambda b2, b4: -b2 + b4 ** 2),
    ("flat", lambda b2, b4: 0.0),
])
def test_no_saddle_inside_the_grid(case, energy):
    grid = grid_2d(VALLEY_BETA2, VALLEY_BETA4, energy)
    assert landscape.saddle(grid, landscape.ground_state(grid)) is None


def test_line_along_beta2_saddle_is_highest_point_before_the_end():
    # Ground state at 0.1, barrier top at 0.5, a second minimum at 0.7, lower end at 0.9.
    beta2 = [round(0.1 * k, 10) for k in range(10)]
    energy = [1.0, -2.0, 0.5, 2.0, 3.5, 4.0, 1.0, 0.2, 1.5, 0.9]
    grid = landscape.grid_of([(b, 0, 0, 0, 0) for b in beta2], energy)
    gs = landscape.ground_state(grid)
    assert gs[0] == 1
    assert landscape.saddle(grid, gs)[0] == 5
    # The same line ending above the barrier: the barrier top is then the grid's end.
    energy[-1] = 4.5
    grid = landscape.grid_of([(b, 0, 0, 0, 0) for b in beta2], energy)
    assert landscape.saddle(grid, gs) is None


def pass_by_thresholds(energy, start):
    """Brute force: the least level t at which start reaches the large-β2 edge through points
    of energy at most t (breadth-first search for every candidate t)."""
    for level in np.unique(energy[np.isfinite(energy)]):
        if level < energy[start]:
            continue
        seen, frontier = {start}, [start]
        while frontier:
            index = frontier.pop()
            if index[0] == energy.shape[0] - 1:
                return level
            for other in landscape._neighbours(index, energy.shape):
                if other not in seen and energy[other] <= level:
                    seen.add(other)
                    frontier.append(other)
    return None


@pytest.mark.parametrize("shape", [(12, 1, 1, 1, 1), (7, 1, 6, 1, 1), (5, 3, 4, 1, 1), (6, 1, 5, 1, 3)])
def test_saddle_agrees_with_brute_force_on_random_surfaces(shape):
    generator = np.random.default_rng(sum(shape))
    for trial in range(40):
        energy = generator.normal(size=shape)
        if trial % 4 == 0:
            energy[generator.random(shape) < 0.15] = np.nan  # holes of an unfinished run
            energy.flat[0] = -10.0
        axes = tuple(np.arange(n) / 10.0 for n in shape)
        grid = landscape.Grid(axes, energy)
        gs = landscape.ground_state(grid)
        found = landscape.saddle(grid, gs)
        level = pass_by_thresholds(energy, gs)
        if level is None:
            assert found is None
            continue
        cell = tuple(int(i) for i in np.argwhere(energy == level)[0])
        expected = None if cell[0] == shape[0] - 1 or cell == gs else cell
        assert found == expected
        if found is not None:
            path = landscape.lowest_path(grid, gs, found)
            assert path[0] == gs and path[-1] == found
            assert max(energy[p] for p in path) == energy[found]
            for here, there in zip(path, path[1:]):
                assert sum(abs(i - j) for i, j in zip(here, there)) == 1
