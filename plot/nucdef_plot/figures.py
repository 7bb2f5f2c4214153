"""The three pictures.  Each function draws on a matplotlib Figure it is given and returns
what it drew, as arrays, so that a test can hold them against the file's values.

curves   energy against β2 for RESULT.DAT files and the β2 lines of surface CSVs
surface  filled contours of E_def over two β's, ground state, saddle and lowest path (or the
         fission path of a path CSV with its humps and wells)
path     energy above the ground state along the fission paths of path CSVs, against β2
chart    the N–Z chart, one square per nucleus coloured by a column of a summary or of a
         nucdef-chart table
"""

import math
import os
from dataclasses import dataclass, field

import numpy as np
from matplotlib import colors, patheffects, ticker

from . import landscape
from .files import BETA_COLUMNS, GS_COLUMNS, SADDLE_COLUMNS, BadInput, ClassicScan
from .nuclides import nuclide_label

BETA_LABEL = {name: rf"$\beta_{name[-1]}$" for name in BETA_COLUMNS}
# The most grid points of one nucleus a surface picture holds (its β values' product, holes
# included: 32 MB of energies), and the most squares of a chart.
MAX_GRID_POINTS = 4_000_000
MAX_CHART_SQUARES = 1_000_000
MAGIC_NUMBERS = (2, 8, 20, 28, 50, 82, 126)
# A row of RESULT.DAT whose printed β2 is 0.0000 is the spherical shape.
SPHERICAL_BETA2 = 1e-6


# ---------------------------------------------------------------- energy curves

@dataclass
class Curve:
    """One drawn curve: E − E(sphere) against β2 and, for a RESULT.DAT, its Coulomb energies."""
    label: str
    beta2: np.ndarray
    energy: np.ndarray                 # MeV, relative to the spherical point
    coulomb_beta2: np.ndarray = None   # RESULT.DAT only: the rows with Ec and Ecoul
    ec: np.ndarray = None
    ecoul: np.ndarray = None
    difference_beta2: np.ndarray = None
    difference: np.ndarray = None      # Ecoul − Ec as printed


def _classic_curve(scan):
    have = np.isfinite(scan.esky_ec)
    spherical = have & (np.abs(scan.beta2) < SPHERICAL_BETA2)
    if not spherical.any():
        raise BadInput(scan.path, "no row at Beta2 = 0 with Esky+Ec, to measure the energy from")
    reference = scan.esky_ec[np.flatnonzero(spherical)[0]]
    both = np.isfinite(scan.ec) & np.isfinite(scan.ecoul)
    printed = np.isfinite(scan.ecoul_minus_ec)
    return Curve(scan.label, scan.beta2[have], scan.esky_ec[have] - reference,
                 scan.beta2[both], scan.ec[both], scan.ecoul[both],
                 scan.beta2[printed], scan.ecoul_minus_ec[printed])


def energy_choice(tables, energy):
    """The energy a picture of surface tables draws: `energy` ("E_tot" or "E_def") when given,
    else E_tot when every table has the shell correction's columns (the landscape the
    correction makes, which the summary and the path follow), else E_def."""
    shell = all(t.e_tot is not None for t in tables)
    if energy is None:
        return "E_tot" if shell and tables else "E_def"
    if energy == "E_tot":
        for t in tables:
            if t.e_tot is None:
                raise BadInput(t.path, "--energy E_tot: the table has no E_tot (made without --shell)")
    return energy


def _surface_curves(table, energy="E_def"):
    """One curve per nucleus: its line along β2 through β3 … β6 = 0, or its only line along β2;
    E_def, or E_tot above the curve's lowest point."""
    curves = []
    for a, z in table.nuclei():
        rows = table.rows_of(a, z)
        others = table.beta[rows, 1:]
        lines = np.unique(others, axis=0)
        zero = np.all(lines == 0.0, axis=1)
        if zero.any():
            chosen = lines[np.flatnonzero(zero)[0]]
        elif len(lines) == 1:
            chosen = lines[0]
        else:
            raise BadInput(table.path, f"{nuclide_label(a, z)}: several lines along beta2 and none "
                                       "at beta3 … beta6 = 0; draw it with 'surface'")
        on_line = rows[np.all(others == chosen, axis=1)]
        on_line = on_line[np.argsort(table.beta[on_line, 0], kind="stable")]
        label = nuclide_label(a, z) + "".join(
            f", β{l} = {value:g}" for l, value in zip(range(3, 7), chosen) if value != 0.0)
        if energy == "E_tot":
            values = table.e_tot[on_line]
            values = values - np.nanmin(values)
        else:
            values = table.e_def[on_line]
        curves.append(Curve(label, table.beta[on_line, 0], values))
    return curves


def draw_curves(figure, inputs, energy=None):
    """Energy against β2 for each input (a ClassicScan or a SurfaceTable).

    Top panel: E − E(sphere), for RESULT.DAT Esky+Ec minus its β2 = 0 row, for a surface
    CSV E_def.  When a RESULT.DAT is among the inputs, a second panel shows its numerical
    (Ec, points) and closed-form (Ecoul, line) Coulomb energies and a third their difference
    as printed, which the second panel's scale would hide.  With the shell correction's columns
    in every surface CSV (or energy="E_tot") a surface curve is E_tot above its lowest point;
    energy="E_def" draws E_def.  Returns the list of Curves."""
    curves, sources = [], []
    chosen = energy_choice([item for item in inputs if not isinstance(item, ClassicScan)], energy)
    for item in inputs:
        made = [_classic_curve(item)] if isinstance(item, ClassicScan) else _surface_curves(item, chosen)
        curves += made
        sources += [item.path] * len(made)
    _disambiguate(curves, sources)
    classic = [c for c in curves if c.ec is not None]
    if classic:
        axes = figure.subplots(3, 1, sharex=True, gridspec_kw={"height_ratios": (3, 2, 1.3)})
    else:
        axes = [figure.subplots()]
    palette = [f"C{i % 10}" for i in range(len(curves))]
    for curve, colour in zip(curves, palette):
        marker = "o" if curve.ec is not None else "."
        axes[0].plot(curve.beta2, curve.energy, marker=marker, color=colour, label=curve.label)
        if curve.ec is not None:
            axes[1].plot(curve.coulomb_beta2, curve.ecoul, "-", color=colour, label=f"{curve.label} Ecoul (closed form)")
            axes[1].plot(curve.coulomb_beta2, curve.ec, "o", color=colour, fillstyle="none",
                         label=f"{curve.label} Ec (numerical)")
            axes[2].plot(curve.difference_beta2, curve.difference, "o-", color=colour, label=curve.label)
    if chosen == "E_tot" and any(c.ec is None for c in curves):
        axes[0].set_ylabel("E_tot − E_tot(lowest) (MeV)" if not classic else
                           "E − E(sphere); E_tot − E_tot(lowest) (MeV)")
    else:
        axes[0].set_ylabel("E − E(sphere) (MeV)")
    axes[0].axhline(0.0, color="0.6", linewidth=0.6)
    axes[0].legend(fontsize="small")
    if classic:
        axes[1].set_ylabel("Coulomb (MeV)")
        axes[1].legend(fontsize="small")
        axes[2].set_ylabel("Ecoul − Ec (MeV)")
        axes[2].axhline(0.0, color="0.6", linewidth=0.6)
    axes[-1].set_xlabel(BETA_LABEL["beta2"])
    for ax in axes:
        ax.grid(True, linewidth=0.3)
    return curves


def _disambiguate(curves, sources):
    """Add the file name to labels that two curves would otherwise share."""
    for use_full in (False, True):
        counts = {}
        for curve in curves:
            counts[curve.label] = counts.get(curve.label, 0) + 1
        if all(n == 1 for n in counts.values()):
            return
        for curve, source in zip(curves, sources):
            if counts[curve.label] > 1:
                name = source if use_full else os.path.basename(source)
                curve.label = f"{curve.label} ({name})"


# ---------------------------------------------------------------- surfaces

@dataclass
class SurfacePicture:
    """A drawn surface: E_def[iy, ix] (NaN where the grid has no point) over x and y."""
    label: str
    x_name: str
    y_name: str
    x: np.ndarray
    y: np.ndarray
    e_def: np.ndarray
    ground_state: tuple = None   # (x, y) of the marker, or None
    saddle: tuple = None
    path: np.ndarray = None      # shape (points, 2): x and y along the lowest path
    features: dict = None        # name -> (x, y) of the humps and wells of a path CSV
    levels: np.ndarray = None    # contour levels (MeV)
    notes: list = field(default_factory=list)  # what could not be marked, for a warning


def choose_nucleus(table, nucleus):
    """The (A, Z) to draw: the requested one, or the only one of the file."""
    nuclei = table.nuclei()
    if nucleus is not None:
        if tuple(nucleus) not in nuclei:
            raise BadInput(table.path, f"no rows of {nuclide_label(*nucleus)} ({nucleus[0]}:{nucleus[1]})")
        return tuple(nucleus)
    if len(nuclei) > 1:
        names = ", ".join(f"{a}:{z}" for a, z in nuclei[:6]) + (", …" if len(nuclei) > 6 else "")
        raise BadInput(table.path, f"holds {len(nuclei)} nuclei ({names}); choose one with --nucleus A:Z")
    return nuclei[0]


def _surface_axes(table, rows, x_name, y_name):
    varying = [name for k, name in enumerate(BETA_COLUMNS) if len(np.unique(table.beta[rows, k])) > 1]
    label = nuclide_label(table.a[rows[0]], table.z[rows[0]])
    if len(varying) < 2:
        raise BadInput(table.path, f"{label} is a single point, not a surface" if not varying else
                       f"{label} varies in {varying[0]} only: a curve, not a surface (draw it with 'curve')")
    if x_name is None and y_name is None:
        if len(varying) > 2:
            raise BadInput(table.path, f"{label} varies in {', '.join(varying)}; choose two with --x and --y")
        return tuple(varying)
    x_name = x_name or next((v for v in varying if v != y_name), None)
    y_name = y_name or next((v for v in varying if v != x_name), None)
    for name in (x_name, y_name):
        if name not in varying:
            raise BadInput(table.path, f"{label} has a single {name}; it varies in {', '.join(varying)}")
    if x_name == y_name:
        raise BadInput(table.path, f"--x and --y are both {x_name}")
    return x_name, y_name


def draw_surface(figure, table, nucleus=None, x_name=None, y_name=None, summary=None, top=None, levels=24,
                 path_table=None, energy=None):
    """Filled contours of E_def of one nucleus over two β's, with the ground state, the saddle
    and the lowest path between them.

    The ground state and saddle come from the summary's row of the nucleus when a summary is
    given, else from the grid (see landscape); the path is found on the grid.  When more than
    two β's vary, the picture is the slice through zero of the others, and a point or path
    off that slice is not marked (SurfacePicture.notes says so).  The contours reach up to
    top (MeV of E_def) when given; higher ground takes the top colour.  With a path CSV
    (path_table) the nucleus's fission path from it is drawn instead of the lowest path, its
    points projected onto the two β's drawn, and its humps and wells are marked.

    energy: "E_tot" (above its lowest point; the default for a table with the shell
    correction) or "E_def" (the default otherwise).  Markers and path follow the energy
    drawn: a summary and a path file follow E_tot, so with E_def drawn from a table with the
    shell correction they are not used, and the landmarks are found on the grid of E_def."""
    a, z = choose_nucleus(table, nucleus)
    rows = table.rows_of(a, z)
    x_name, y_name = _surface_axes(table, rows, x_name, y_name)
    kx, ky = BETA_COLUMNS.index(x_name), BETA_COLUMNS.index(y_name)
    sizes = [len(np.unique(table.beta[rows, k])) for k in range(len(BETA_COLUMNS))]
    if math.prod(sizes) > MAX_GRID_POINTS:
        raise BadInput(table.path, f"the β values of {nuclide_label(a, z)} span a grid of "
                                   f"{' x '.join(map(str, sizes))} points, more than the {MAX_GRID_POINTS} "
                                   "a surface picture holds")
    # With the shell correction the landscape is E_tot, drawn above its lowest point.
    shell = energy_choice([table], energy) == "E_tot"
    if not shell and table.e_tot is not None:
        if summary is not None or path_table is not None:
            picture_notes = ["the summary and the path follow E_tot; with E_def drawn, the ground "
                             "state and saddle are found on the grid of E_def"]
        else:
            picture_notes = []
        summary, path_table = None, None
    else:
        picture_notes = []
    energy = table.e_tot[rows] if shell else table.e[rows]
    grid = landscape.grid_of(table.beta[rows], energy)
    reference = np.nanmin(energy)
    if shell and path_table is not None and len(path_table.rows_of(a, z)):
        # A path file knows the ground state, which on a grid that reaches past
        # the outer barrier need not be its lowest point (the fragments' valley
        # lies below it): the energies are drawn above the grid's lowest point up
        # to the path's first hump, the ground state's basin.
        rows_p = path_table.rows_of(a, z)
        humps = [i for i in rows_p if path_table.feature[i] == "inner"]
        edge = path_table.beta[humps[0], 0] if humps else np.inf
        basin = table.beta[rows, 0] <= edge
        if basin.any():
            reference = np.nanmin(energy[basin])
    e_def_grid = landscape.grid_of(table.beta[rows], energy - reference if shell else table.e_def[rows])
    label = nuclide_label(a, z)

    # The slice: the other β's at zero (or at their only value).
    fixed = []
    for k, axis in enumerate(grid.axes):
        if k in (kx, ky):
            fixed.append(slice(None))
        elif len(axis) == 1:
            fixed.append(0)
        elif 0.0 in axis:
            fixed.append(int(np.flatnonzero(axis == 0.0)[0]))
        else:
            raise BadInput(table.path, f"{BETA_COLUMNS[k]} varies and is never 0: no slice to draw "
                                       f"over {x_name} and {y_name}")
    plane = e_def_grid.energy[tuple(fixed)]
    if kx < ky:
        plane = plane.T  # rows along y
    if np.isfinite(plane).sum() < 3:
        raise BadInput(table.path, f"{label}: fewer than three points in the slice over {x_name} and {y_name}")
    picture = SurfacePicture(label, x_name, y_name, grid.axes[kx], grid.axes[ky], plane)
    picture.notes.extend(picture_notes)

    # With a path file the ground state is the path's own (below), and the
    # grid's saddle gives way to the path's humps and wells.
    gs, sd = _landmarks(grid, table, summary, a, z, picture.notes) if path_table is None else (None, None)
    in_slice = lambda index: all(f == slice(None) or index[k] == f for k, f in enumerate(fixed))
    to_xy = lambda index: (float(grid.axes[kx][index[kx]]), float(grid.axes[ky][index[ky]]))
    if gs is not None:
        if in_slice(gs):
            picture.ground_state = to_xy(gs)
        else:
            picture.notes.append("the ground state lies off the drawn slice; not marked")
    if sd is not None:
        if in_slice(sd):
            picture.saddle = to_xy(sd)
        else:
            picture.notes.append("the saddle lies off the drawn slice; not marked")
    if path_table is not None:
        rows_p = path_table.rows_of(a, z)
        if len(rows_p) == 0:
            raise BadInput(path_table.path, f"no path of {label} ({a}:{z})")
        picture.path = path_table.beta[rows_p][:, [kx, ky]]
        ground = [i for i in rows_p if path_table.feature[i] == "ground"] or [rows_p[0]]
        picture.ground_state = (float(path_table.beta[ground[0], kx]), float(path_table.beta[ground[0], ky]))
        picture.features = {path_table.feature[i]: (float(path_table.beta[i, kx]), float(path_table.beta[i, ky]))
                            for i in rows_p if path_table.feature[i] and path_table.feature[i] != "ground"}
    elif gs is not None and sd is not None:
        path = landscape.lowest_path(grid, gs, sd)
        if path is None:
            picture.notes.append("no path from the ground state to the saddle below the saddle's energy")
        elif all(in_slice(p) for p in path):
            picture.path = np.array([to_xy(p) for p in path])
        else:
            picture.notes.append("the lowest path leaves the drawn slice; not drawn")

    ax = figure.subplots()
    low, high = np.nanmin(plane), np.nanmax(plane)
    extend = "neither"
    if top is not None and top < high:
        high, extend = top, "max"
    if top is not None and top <= low:
        raise BadInput("--max", f"{top:g} MeV is not above the lowest energy drawn, {low:g} MeV")
    if not low < high:
        raise BadInput(table.path, f"{label}: {'E_tot' if shell else 'E_def'} is {low:g} MeV everywhere; "
                                   "no contours to draw")
    # Round contour values (steps of 1, 2, 2.5 or 5 times a power of ten) from low to high.
    steps = ticker.MaxNLocator(nbins=levels, steps=[1, 2, 2.5, 5, 10]).tick_values(low, high)
    filled = ax.contourf(picture.x, picture.y, np.ma.masked_invalid(plane), cmap="viridis",
                         levels=steps, extend=extend)
    picture.levels = filled.levels
    ax.contour(picture.x, picture.y, np.ma.masked_invalid(plane), levels=filled.levels,
               colors="k", linewidths=0.3, alpha=0.5)
    figure.colorbar(filled, ax=ax, label=r"$E_\mathrm{tot} - E_\mathrm{gs}$ (MeV)" if shell else r"$E_\mathrm{def}$ (MeV)")
    if picture.path is not None:
        ax.plot(picture.path[:, 0], picture.path[:, 1], "-", color="white", linewidth=1.5,
                label="fission path" if picture.features is not None else "lowest path",
                path_effects=[patheffects.withStroke(linewidth=3, foreground="black")])
    for name, (fx, fy) in (picture.features or {}).items():
        ax.plot(fx, fy, "^" if name in HUMPS or name.startswith("barrier") else "v", color="orange",
                markeredgecolor="black", markersize=8)
        ax.annotate(FEATURE_LABEL.get(name, name), (fx, fy), textcoords="offset points", xytext=(5, 5),
                    fontsize="small", color="white",
                    path_effects=[patheffects.withStroke(linewidth=2, foreground="black")])
    if picture.ground_state is not None:
        ax.plot(*picture.ground_state, "o", color="white", markeredgecolor="black", markersize=8, label="ground state")
    if picture.saddle is not None:
        ax.plot(*picture.saddle, "X", color="red", markeredgecolor="black", markersize=9, label="saddle")
    if picture.ground_state is not None or picture.saddle is not None:
        ax.legend(fontsize="small", loc="best")
    ax.set_xlabel(BETA_LABEL[x_name])
    ax.set_ylabel(BETA_LABEL[y_name])
    ax.set_title(label)
    return picture


def _landmarks(grid, table, summary, a, z, notes):
    """Grid indices of the ground state and the saddle (None where there is none)."""
    if summary is None:
        gs = landscape.ground_state(grid)
        return gs, landscape.saddle(grid, gs)
    summary.require(GS_COLUMNS + SADDLE_COLUMNS, "the ground state and saddle of each nucleus")
    row = summary.nucleus_row(a, z)
    if row is None:
        raise BadInput(summary.path, f"no row of {nuclide_label(a, z)} ({a}:{z})")
    gs_beta = [summary.numbers(c)[row] for c in GS_COLUMNS]
    saddle_beta = [summary.numbers(c, allow_empty=True)[row] for c in SADDLE_COLUMNS]
    gs = grid.index_of(gs_beta)
    if gs is None:
        raise BadInput(summary.path, f"the ground state of {nuclide_label(a, z)} is not a point of {table.path}")
    if all(math.isnan(v) for v in saddle_beta):
        return gs, None
    if any(math.isnan(v) for v in saddle_beta):
        raise BadInput(summary.path, f"the saddle of {nuclide_label(a, z)} is only partly given")
    sd = grid.index_of(saddle_beta)
    if sd is None:
        raise BadInput(summary.path, f"the saddle of {nuclide_label(a, z)} is not a point of {table.path}")
    return gs, sd


# ---------------------------------------------------------------- paths

HUMPS = ("inner", "outer")
FEATURE_LABEL = {"inner": "inner barrier", "well2": "second well", "outer": "outer barrier", "well3": "third well"}


@dataclass
class PathCurve:
    """One drawn fission path: E above the ground state against β2, and its features."""
    label: str
    beta2: np.ndarray
    energy: np.ndarray
    features: dict   # name -> (β2, E)


def draw_paths(figure, tables):
    """Energy above the ground state along each nucleus's path of each path CSV, against β2,
    with the humps and wells marked and labelled with their heights."""
    curves = []
    for table in tables:
        for a, z in table.nuclei():
            rows = table.rows_of(a, z)
            features = {table.feature[i]: (float(table.beta[i, 0]), float(table.e_above[i]))
                        for i in rows if table.feature[i] and table.feature[i] != "ground"}
            curves.append(PathCurve(nuclide_label(a, z), table.beta[rows, 0], table.e_above[rows], features))
    sources = [table.path for table in tables for _ in table.nuclei()]
    if len({c.label for c in curves}) < len(curves):
        for curve, source in zip(curves, sources):
            curve.label += f" ({os.path.basename(source)})"
    ax = figure.subplots()
    for curve in curves:
        (line,) = ax.plot(curve.beta2, curve.energy, "-", marker=".", markersize=3, label=curve.label)
        for name, (x, e) in curve.features.items():
            hump = name in HUMPS or name.startswith("barrier")
            ax.plot(x, e, "^" if hump else "v", color=line.get_color(), markeredgecolor="black", markersize=7)
            ax.annotate(f"{e:.2f}", (x, e), textcoords="offset points", xytext=(0, 6 if hump else -12),
                        ha="center", fontsize="x-small")
    ax.axhline(0.0, color="grey", linewidth=0.5)
    ax.set_xlabel(BETA_LABEL["beta2"])
    ax.set_ylabel(r"$E - E_\mathrm{gs}$ along the path (MeV)")
    ax.legend(fontsize="small", loc="best")
    return curves


# ---------------------------------------------------------------- chart

UNITS = {"E_sph": "MeV", "E_gs": "MeV", "E_saddle": "MeV", "barrier": "MeV", "E_mic_gs": "MeV",
         "mass_excess": "MeV", "mass_excess_measured": "MeV", "mass_excess_difference": "MeV",
         "S_n": "MeV", "S_2n": "MeV", "S_p": "MeV", "S_2p": "MeV", "Q_alpha": "MeV", "Q_beta_minus": "MeV"}
# Short names of a nucdef-chart table's columns for --value.
CHART_ALIASES = {"residual": "mass_excess_difference", "beta2_Q": "gs_beta2_Q"}
# Columns whose sign matters (a residual, a separation energy or Q value that turns negative):
# drawn in a diverging map centred on zero when their values lie on both sides of it.
SIGNED_COLUMNS = ("mass_excess_difference", "S_n", "S_2n", "S_p", "S_2p", "Q_alpha", "Q_beta_minus")
CHART_LABELS = {"mass_excess_difference": "model − measured mass excess",
                "gs_beta2_Q": r"ground-state $\beta_2$ from $Q_0$"}


@dataclass
class ChartPicture:
    """A drawn chart: one square per nucleus at (N, Z), NaN where the value is empty."""
    value_name: str
    n: np.ndarray
    z: np.ndarray
    value: np.ndarray
    magic_n: list   # the magic neutron numbers marked
    magic_z: list
    norm: object = None  # the colour scale when centred on zero (a signed column), else None


def draw_chart(figure, summary, value_name):
    """The N–Z chart coloured by a column of a summary or a nucdef-chart table; empty fields
    (no saddle in the grid; no measured mass, a neighbour outside the chart) grey.

    Magic numbers inside the chart are marked by lines on both sides of their row or column."""
    chart_table = "mass_excess" in summary.text
    if chart_table:
        value_name = CHART_ALIASES.get(value_name, value_name)
    if value_name in ("A", "Z", "N"):
        raise BadInput(summary.path, f"--value {value_name}: choose a column other than A and Z")
    if value_name not in summary.text:
        choices = ", ".join(c for c in summary.columns if c not in ("A", "Z", "N"))
        if chart_table:
            choices += "; residual for mass_excess_difference, beta2_Q for gs_beta2_Q"
        raise BadInput(summary.path, f"no column '{value_name}' for --value (it has {choices})")
    a = summary.numbers("A").astype(int)
    z = summary.numbers("Z").astype(int)
    value = summary.numbers(value_name, allow_empty=True)
    n = a - z
    squares = (int(n.max() - n.min()) + 1) * (int(z.max() - z.min()) + 1)
    if squares > MAX_CHART_SQUARES:
        raise BadInput(summary.path, f"its nuclei span N = {n.min()} … {n.max()} and Z = {z.min()} … {z.max()}, "
                                     f"more than the {MAX_CHART_SQUARES} squares a chart holds")
    picture = ChartPicture(value_name, n, z, value,
                           [m for m in MAGIC_NUMBERS if n.min() - 1 <= m <= n.max() + 1],
                           [m for m in MAGIC_NUMBERS if z.min() - 1 <= m <= z.max() + 1])
    ax = figure.subplots()
    n_edges = np.arange(n.min(), n.max() + 2) - 0.5
    z_edges = np.arange(z.min(), z.max() + 2) - 0.5
    cells = np.full((len(z_edges) - 1, len(n_edges) - 1), np.nan)
    empty = np.zeros_like(cells, dtype=bool)
    cells[z - z.min(), n - n.min()] = value
    empty[z - z.min(), n - n.min()] = np.isnan(value)
    picture.norm = None
    if np.isfinite(value).any():
        finite = value[np.isfinite(value)]
        if value_name in SIGNED_COLUMNS and finite.min() < 0 < finite.max():
            reach = max(-finite.min(), finite.max())
            picture.norm = colors.TwoSlopeNorm(0.0, -reach, reach)
            mesh = ax.pcolormesh(n_edges, z_edges, np.ma.masked_invalid(cells), cmap="RdBu_r", norm=picture.norm)
        else:
            mesh = ax.pcolormesh(n_edges, z_edges, np.ma.masked_invalid(cells), cmap="viridis")
        unit = UNITS.get(value_name)
        label = CHART_LABELS.get(value_name, value_name) if chart_table else value_name
        figure.colorbar(mesh, ax=ax, label=label + (f" ({unit})" if unit else ""))
    title = f"{CHART_LABELS.get(value_name, value_name) if chart_table else value_name} by nucleus"
    if empty.any():
        ax.pcolormesh(n_edges, z_edges, np.ma.masked_where(~empty, np.ones_like(cells)),
                      cmap=colors.ListedColormap(["0.8"]))
        saddle_column = value_name in SADDLE_COLUMNS + ("E_saddle", "barrier")
        if saddle_column:
            why = "no saddle inside the grid"
        elif value_name.startswith("mass_excess_"):
            why = "no measured mass"
        elif chart_table and value_name in SIGNED_COLUMNS:
            why = "a neighbour outside the chart"
        else:
            why = "empty field"
        title += f" (grey: {why})"
    for m in picture.magic_n:
        for edge in (m - 0.5, m + 0.5):
            ax.axvline(edge, color="0.55", linewidth=0.5, zorder=0)
    for m in picture.magic_z:
        for edge in (m - 0.5, m + 0.5):
            ax.axhline(edge, color="0.55", linewidth=0.5, zorder=0)
    ax.set_xlim(n_edges[0] - 1, n_edges[-1] + 1)
    ax.set_ylim(z_edges[0] - 1, z_edges[-1] + 1)
    # Whole numbers only on both axes; a single chain (one Z or one N), whose squares in a
    # row would make a thin strip, gets room across it instead of equal scales.
    ax.xaxis.set_major_locator(ticker.MaxNLocator(integer=True))
    ax.yaxis.set_major_locator(ticker.MaxNLocator(integer=True))
    spans = (len(n_edges) - 1, len(z_edges) - 1)
    if min(spans) == 1 and max(spans) > 3:
        ax.set_aspect("auto")
        ax.set_box_aspect(0.35)
    else:
        ax.set_aspect("equal")
    ax.set_xlabel("N (neutrons)")
    ax.set_ylabel("Z (protons)")
    ax.set_title(title)
    return picture
