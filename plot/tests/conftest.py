"""Shared fixtures of the nucdef-plot tests: small files written in the formats of nucdef and
nucdef-surface, and analytic surfaces whose ground state and saddle are known."""

import itertools
import math
import os
import sys

import numpy as np
import pytest

HERE = os.path.dirname(os.path.abspath(__file__))
PLOT = os.path.dirname(HERE)
TOP = os.path.dirname(PLOT)
sys.path.insert(0, PLOT)

# The pinned report of the classic program for lead-208.
LEAD_RESULT = os.path.join(TOP, "tests", "driver", "data", "lead208.RESULT.DAT")

SURFACE_HEADER = "A,Z,beta2,beta3,beta4,beta5,beta6,E,E_def,Esky,Ec,source"
SUMMARY_HEADER = ("A,Z,E_sph,gs_beta2,gs_beta3,gs_beta4,gs_beta5,gs_beta6,E_gs,"
                  "saddle_beta2,saddle_beta3,saddle_beta4,saddle_beta5,saddle_beta6,E_saddle,barrier")


def valley_energy(beta2, beta4):
    """A barrier along a valley that steps up in β4: V(β2) + 400 (β4 − g(β2))².

    V = 6 sin²(π(β2 − 0.2)/0.8) + (β2 − 0.2) above β2 = 0.2, 20 (β2 − 0.2)² below; g = 0 up
    to β2 = 0.3, 0.05 up to 0.7, 0.1 beyond.  On the grid β2 = −0.3 … 1.0 (0.1), β4 = −0.2 …
    0.3 (0.05) the ground state is (0.2, 0), the lowest pass to β2 = 1 is (0.6, 0.05) at
    6.4 MeV (crossing β2 = 0.6 elsewhere costs at least 1 MeV more), and the lowest path is
    (0.2, 0) (0.3, 0) (0.3, 0.05) (0.4, 0.05) (0.5, 0.05) (0.6, 0.05)."""
    x = beta2 - 0.2
    v = 6 * math.sin(math.pi * x / 0.8) ** 2 + x if x > 0 else 20 * x * x
    g = 0.0 if beta2 <= 0.3 + 1e-9 else (0.05 if beta2 <= 0.7 + 1e-9 else 0.1)
    return v + 400 * (beta4 - g) ** 2


VALLEY_BETA2 = [round(-0.3 + 0.1 * k, 10) for k in range(14)]
VALLEY_BETA4 = [round(-0.2 + 0.05 * k, 10) for k in range(11)]
VALLEY_GROUND_STATE = (0.2, 0.0)
VALLEY_SADDLE = (0.6, 0.05)
VALLEY_PATH = [(0.2, 0.0), (0.3, 0.0), (0.3, 0.05), (0.4, 0.05), (0.5, 0.05), (0.6, 0.05)]


def surface_rows(a, z, points, energy, e_sph=-1800.0):
    """CSV rows of nucdef-surface for the points (tuples of β2 … β6), E = E_sph + energy(point)."""
    rows = []
    for beta in points:
        e_def = energy(*beta)
        fields = [a, z, *beta, e_sph + e_def, e_def, 0.5 * e_sph, 800.0, "table"]
        rows.append(",".join(repr(v) if isinstance(v, float) else str(v) for v in fields))
    return rows


def valley_points():
    return [(b2, 0.0, b4, 0.0, 0.0) for b2, b4 in itertools.product(VALLEY_BETA2, VALLEY_BETA4)]


def valley_csv():
    """The valley surface of uranium-238 with a comment line and extra columns."""
    rows = surface_rows(238, 92, valley_points(), lambda b2, b3, b4, b5, b6: valley_energy(b2, b4))
    return "# nucdef-surface --beta2 -0.3:1.0:0.1 --beta4 -0.2:0.3:0.05 238:92\n" + \
        "\n".join([SURFACE_HEADER] + rows) + "\n"


@pytest.fixture
def write(tmp_path):
    """write(name, text) -> path of a file in the test's directory."""
    def write_file(name, text):
        path = tmp_path / name
        path.write_text(text)
        return str(path)
    return write_file
