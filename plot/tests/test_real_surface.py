"""Surfaces computed by nucdef-surface (plot/tests/data; the first line of each file gives the
command, run on the shipped parameter table): the ground state and saddle found here on the
grid are those of nucdef-surface's summary.

Nucleus 300:120 (parameters from nucdef-fit's minimisation) has a shallow oblate minimum and
a pass at the spherical shape on the way to the grid's largest β2; uranium-238 is spherical
in this functional and its energy rises up to the edge: no saddle in the grid."""

import os

import numpy as np
import pytest
from matplotlib.figure import Figure

from conftest import HERE
from nucdef_plot import figures, landscape
from nucdef_plot.files import GS_COLUMNS, SADDLE_COLUMNS, read_summary, read_surface

DATA = os.path.join(HERE, "data")


@pytest.mark.parametrize("name", ["surface-line", "surface-2d"])
def test_ground_state_and_saddle_are_nucdef_surfaces(name):
    table = read_surface(os.path.join(DATA, name + ".csv"))
    summary = read_summary(os.path.join(DATA, name + "-summary.csv"))
    saddles = 0
    for a, z in table.nuclei():
        rows = table.rows_of(a, z)
        grid = landscape.grid_of(table.beta[rows], table.e[rows])
        row = summary.nucleus_row(a, z)
        gs = landscape.ground_state(grid)
        assert grid.beta_of(gs) == tuple(summary.numbers(c)[row] for c in GS_COLUMNS)
        assert grid.energy[gs] == summary.numbers("E_gs")[row]
        saddle = landscape.saddle(grid, gs)
        expected = [summary.numbers(c, allow_empty=True)[row] for c in SADDLE_COLUMNS]
        if saddle is None:
            assert np.isnan(expected).all() and np.isnan(summary.numbers("barrier", allow_empty=True)[row])
        else:
            saddles += 1
            assert grid.beta_of(saddle) == tuple(expected)
            assert grid.energy[saddle] == summary.numbers("E_saddle", allow_empty=True)[row]
    assert saddles == 1


def test_surface_picture_is_the_same_from_the_grid_and_from_the_summary():
    table = read_surface(os.path.join(DATA, "surface-2d.csv"))
    summary = read_summary(os.path.join(DATA, "surface-2d-summary.csv"))
    for nucleus in table.nuclei():
        found = figures.draw_surface(Figure(), table, nucleus)
        given = figures.draw_surface(Figure(), table, nucleus, summary=summary)
        assert (found.ground_state, found.saddle) == (given.ground_state, given.saddle)
        assert (found.path is None and given.path is None) or np.array_equal(found.path, given.path)
