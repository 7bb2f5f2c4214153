"""The drawing functions return what they draw; here it is held against the files' values."""

import itertools

import numpy as np
import pytest
from matplotlib.figure import Figure

from conftest import (LEAD_RESULT, SUMMARY_HEADER, SURFACE_HEADER, VALLEY_BETA2, VALLEY_BETA4,
                      VALLEY_GROUND_STATE, VALLEY_PATH, VALLEY_SADDLE, surface_rows, valley_csv,
                      valley_energy)
from nucdef_plot import figures
from nucdef_plot.files import BadInput, read_chart, read_result, read_summary, read_surface


def lead_columns():
    """The lead-208 rows, split on blanks (the file has no asterisks)."""
    with open(LEAD_RESULT) as stream:
        return np.array([[float(v) for v in line.split()] for line in stream.readlines()[6:]]).T


def test_classic_curve_is_the_files_columns_relative_to_the_spherical_row():
    beta2, omega, ec, ecoul, esky_ec, difference = lead_columns()
    [curve] = figures.draw_curves(Figure(), [read_result(LEAD_RESULT)])
    assert curve.label == "²⁰⁸Pb"
    np.testing.assert_array_equal(curve.beta2, beta2)
    np.testing.assert_array_equal(curve.energy, esky_ec - esky_ec[5])
    assert curve.energy[curve.beta2 == 0.0] == [0.0]
    np.testing.assert_array_equal(curve.ec, ec)
    np.testing.assert_array_equal(curve.ecoul, ecoul)
    np.testing.assert_array_equal(curve.difference, difference)


def test_asterisks_leave_out_that_point_of_that_curve(write):
    lines = open(LEAD_RESULT).read().splitlines(keepends=True)
    lines[6] = lines[6][:1] + "*" * 9 + lines[6][10:]          # Beta2 of the first row
    lines[8] = lines[8][:19] + "*" * 12 + lines[8][31:]        # Ec of the third row
    lines[9] = lines[9][:43] + "*" * 12 + lines[9][55:]        # Esky+Ec of the fourth row
    scan = read_result(write("RESULT.DAT", "".join(lines)))
    assert len(scan.warnings) == 3
    assert ["line 7" in scan.warnings[0], "line 9" in scan.warnings[1], "line 10" in scan.warnings[2]] == [True] * 3
    [curve] = figures.draw_curves(Figure(), [scan])
    beta2, _, ec, _, esky_ec, _ = lead_columns()
    np.testing.assert_array_equal(curve.beta2, np.delete(beta2, [0, 3]))
    np.testing.assert_array_equal(curve.energy, np.delete(esky_ec, [0, 3]) - esky_ec[5])
    np.testing.assert_array_equal(curve.coulomb_beta2, np.delete(beta2, [0, 2]))
    np.testing.assert_array_equal(curve.ec, np.delete(ec, [0, 2]))


def test_surface_csv_curves_take_each_nucleus_line_along_beta2(write):
    energy = lambda b2, b3, b4, b5, b6: 3 * b2 * b2 - b2 + 10 * b4 * b4 + b4
    grid = [(b2, 0.0, b4, 0.0, 0.0) for b4, b2 in itertools.product([-0.1, 0.0, 0.1], [0.3, -0.1, 0.1])]
    rows = surface_rows(238, 92, grid, energy) + surface_rows(
        208, 82, [(b2, 0.0, 0.1, 0.0, 0.0) for b2 in (0.0, 0.2)], energy, e_sph=-1600.0)
    # Columns in another order than nucdef-surface writes them, blank and comment lines.
    text = "# comment\n\n" + SURFACE_HEADER + "\n" + "\n".join(rows[:4]) + "\n# more\n" + "\n".join(rows[4:]) + "\n"
    curves = figures.draw_curves(Figure(), [read_surface(write("s.csv", text))])
    assert [c.label for c in curves] == ["²³⁸U", "²⁰⁸Pb, β4 = 0.1"]
    np.testing.assert_array_equal(curves[0].beta2, [-0.1, 0.1, 0.3])
    np.testing.assert_allclose(curves[0].energy, [energy(b, 0, 0, 0, 0) for b in (-0.1, 0.1, 0.3)], rtol=0, atol=0)
    np.testing.assert_array_equal(curves[1].energy, [energy(b, 0, 0.1, 0, 0) for b in (0.0, 0.2)])


def test_same_nuclide_from_two_files_is_told_apart_by_file_name(write, tmp_path):
    other = write("other.DAT", open(LEAD_RESULT).read())
    curves = figures.draw_curves(Figure(), [read_result(LEAD_RESULT), read_result(other)])
    assert [c.label for c in curves] == ["²⁰⁸Pb (lead208.RESULT.DAT)", "²⁰⁸Pb (other.DAT)"]


def xy_points(points):
    return [tuple(pytest.approx(v) for v in p) for p in points]


def test_surface_found_on_the_grid(write):
    picture = figures.draw_surface(Figure(), read_surface(write("u.csv", valley_csv())))
    assert (picture.label, picture.x_name, picture.y_name) == ("²³⁸U", "beta2", "beta4")
    np.testing.assert_allclose(picture.x, VALLEY_BETA2, atol=1e-12)
    np.testing.assert_allclose(picture.y, VALLEY_BETA4, atol=1e-12)
    expected = [[valley_energy(b2, b4) for b2 in VALLEY_BETA2] for b4 in VALLEY_BETA4]
    np.testing.assert_array_equal(picture.e_def, expected)
    assert picture.ground_state == pytest.approx(VALLEY_GROUND_STATE)
    assert picture.saddle == pytest.approx(VALLEY_SADDLE)
    assert [tuple(p) for p in picture.path] == xy_points(VALLEY_PATH)
    step = picture.levels[1] - picture.levels[0]
    assert picture.levels[0] <= np.min(expected) < picture.levels[0] + step
    assert picture.levels[-1] - step < np.max(expected) <= picture.levels[-1]
    capped = figures.draw_surface(Figure(), read_surface(write("u.csv", valley_csv())), top=7.9)
    step = capped.levels[1] - capped.levels[0]
    assert capped.levels[0] <= np.min(expected) and capped.levels[-1] - step < 7.9 <= capped.levels[-1]
    # Swapped axes draw the transposed plane.
    swapped = figures.draw_surface(Figure(), read_surface(write("u.csv", valley_csv())), x_name="beta4", y_name="beta2")
    np.testing.assert_array_equal(swapped.e_def, np.array(expected).T)
    assert swapped.saddle == pytest.approx(VALLEY_SADDLE[::-1])


def summary_line(a, z, gs, saddle):
    saddle_fields = f"{saddle[0]},0,{saddle[1]},0,0,7.0,5.0" if saddle else ",,,,,,"
    return f"{a},{z},-1800.0,{gs[0]},0,{gs[1]},0,0,2.0,{saddle_fields}"


@pytest.mark.parametrize("saddle", [(0.5, 0.05), None])
def test_surface_markers_at_the_summarys_points(write, saddle):
    # The summary is taken as given, even where it differs from what the grid would give.
    summary = write("sum.csv", "\n".join([SUMMARY_HEADER, summary_line(208, 82, (0.0, 0.0), None),
                                          summary_line(238, 92, (0.1, 0.0), saddle)]) + "\n")
    picture = figures.draw_surface(Figure(), read_surface(write("u.csv", valley_csv())),
                                   summary=read_summary(summary))
    assert picture.ground_state == pytest.approx((0.1, 0.0))
    if saddle is None:
        assert picture.saddle is None and picture.path is None
    else:
        assert picture.saddle == pytest.approx(saddle)
        assert tuple(picture.path[0]) == pytest.approx((0.1, 0.0))
        assert tuple(picture.path[-1]) == pytest.approx(saddle)


def test_surface_over_three_betas_draws_the_slice_through_zero(write):
    energy = lambda b2, b3, b4, b5, b6: valley_energy(b2, b4) + 50 * b6 * b6 - b6
    points = [(b2, 0.0, b4, 0.0, b6) for b2, b4, b6 in itertools.product(VALLEY_BETA2, VALLEY_BETA4, (-0.05, 0.0, 0.05))]
    table = read_surface(write("u.csv", SURFACE_HEADER + "\n" + "\n".join(surface_rows(238, 92, points, energy)) + "\n"))
    picture = figures.draw_surface(Figure(), table, x_name="beta2", y_name="beta4")
    np.testing.assert_array_equal(picture.e_def, [[energy(b2, 0, b4, 0, 0) for b2 in VALLEY_BETA2] for b4 in VALLEY_BETA4])
    # The minimum over β6 lies at β6 = 0.01, nearest the grid's 0 slice, so the landmarks are in it.
    assert picture.ground_state == pytest.approx(VALLEY_GROUND_STATE)
    assert picture.saddle == pytest.approx(VALLEY_SADDLE)
    assert picture.notes == []


def test_chart_squares_are_the_summary_values_and_magic_numbers_are_marked(write):
    summary = write("sum.csv", "\n".join([
        SUMMARY_HEADER,
        summary_line(208, 82, (0.0, 0.0), None),
        summary_line(238, 92, (0.25, 0.05), (0.5, 0.05)),
        "232,90,-1780.0,0.2,0,0.1,0,0,-1782.5,0.6,0,0.05,0,0,-1776.0,6.5",
    ]) + "\n")
    picture = figures.draw_chart(Figure(), read_summary(summary), "barrier")
    np.testing.assert_array_equal(picture.n, [126, 146, 142])
    np.testing.assert_array_equal(picture.z, [82, 92, 90])
    np.testing.assert_array_equal(picture.value, [np.nan, 5.0, 6.5])
    assert (picture.magic_n, picture.magic_z) == ([126], [82])


PATH_HEADER = "A,Z,step,kind,beta2,beta3,beta4,beta5,beta6,beta2_Q,E,E_above_gs,feature"


def path_csv(rows):
    """A path CSV of 238U from (beta2, beta4, E above the ground state, feature) tuples."""
    lines = [PATH_HEADER]
    for step, (b2, b4, e, feature) in enumerate(rows):
        lines.append(f"238,92,{step},grid,{b2},0,{b4},0,0,,{e - 1800},{e},{feature}")
    return "\n".join(lines) + "\n"


VALLEY_FISSION_PATH = [(0.2, 0.0, 0.0, "ground"), (0.3, 0.0, 1.5, ""), (0.3, 0.05, 1.0, ""),
                       (0.4, 0.05, 3.0, ""), (0.5, 0.05, 6.0, "inner"), (0.6, 0.05, 2.0, "well2"),
                       (0.7, 0.05, 4.0, "outer"), (0.8, 0.1, 1.0, "")]


def test_path_curve_and_its_features_are_the_files(write):
    from nucdef_plot.files import read_path
    table = read_path(write("p.csv", path_csv(VALLEY_FISSION_PATH)))
    curves = figures.draw_paths(Figure(), [table])
    assert len(curves) == 1 and curves[0].label == "²³⁸U"
    np.testing.assert_array_equal(curves[0].beta2, [r[0] for r in VALLEY_FISSION_PATH])
    np.testing.assert_array_equal(curves[0].energy, [r[2] for r in VALLEY_FISSION_PATH])
    assert curves[0].features == {"inner": (0.5, 6.0), "well2": (0.6, 2.0), "outer": (0.7, 4.0)}
    # Two files of one nucleus are told apart by their names.
    other = read_path(write("q.csv", path_csv(VALLEY_FISSION_PATH[:3])))
    labels = [c.label for c in figures.draw_paths(Figure(), [table, other])]
    assert labels == ["²³⁸U (p.csv)", "²³⁸U (q.csv)"]


def test_surface_draws_the_path_of_a_path_csv(write):
    from nucdef_plot.files import read_path
    picture = figures.draw_surface(Figure(), read_surface(write("u.csv", valley_csv())),
                                   path_table=read_path(write("p.csv", path_csv(VALLEY_FISSION_PATH))))
    assert [tuple(p) for p in picture.path] == [(r[0], r[1]) for r in VALLEY_FISSION_PATH]
    assert picture.features == {"inner": (0.5, 0.05), "well2": (0.6, 0.05), "outer": (0.7, 0.05)}


def shell_csv(nuclei, points, e_def, e_mic):
    """A table with the shell correction's E_tot column: E_def = e_def(β), E_tot = E + e_mic(A, β)."""
    header = SURFACE_HEADER + ",E_tot"
    rows = []
    for a, z in nuclei:
        for row, beta in zip(surface_rows(a, z, points, e_def), points):
            e = float(row.split(",")[7])
            rows.append(row + "," + repr(e + e_mic(a, *beta)))
    return header + "\n" + "\n".join(rows) + "\n"


def test_shell_tables_draw_e_tot_above_its_lowest_point_unless_e_def_is_asked_for(write):
    """A chain whose E_def is one parabola for all while the shell term moves the minimum:
    the curves show E_tot − min E_tot by default (the shape change visible), E_def on request;
    the surface's contours and its ground state follow the same energy."""
    points = [(b2, 0.0, 0.0, 0.0, 0.0) for b2 in (-0.2, 0.0, 0.2, 0.4)]
    parabola = lambda b2, *rest: 20 * b2 * b2
    mic = lambda a, b2, *rest: -30 * b2 * (a - 150) / 10   # deformed beyond A = 150
    path = write("sm.csv", shell_csv([(148, 62), (154, 62)], points, parabola, mic))
    table = read_surface(path)
    curves = figures.draw_curves(Figure(), [table])
    for curve, a in zip(curves, (148, 154)):
        e_tot = np.array([parabola(b) + mic(a, b) for b in curve.beta2])
        np.testing.assert_allclose(curve.energy, e_tot - e_tot.min(), atol=1e-9)
    assert np.argmin(curves[0].energy) != np.argmin(curves[1].energy)
    for curve in figures.draw_curves(Figure(), [table], energy="E_def"):
        np.testing.assert_array_equal(curve.energy, [parabola(b) for b in curve.beta2])
    with pytest.raises(figures.BadInput, match="no E_tot"):
        figures.draw_curves(Figure(), [read_surface(write("plain.csv", valley_csv()))], energy="E_tot")

    grid = [(b2, 0.0, b4, 0.0, 0.0) for b2, b4 in itertools.product((-0.2, 0.0, 0.2, 0.4), (-0.1, 0.0, 0.1))]
    bowl = lambda b2, b3, b4, *rest: 20 * b2 * b2 + 30 * b4 * b4
    u = read_surface(write("u.csv", shell_csv([(238, 92)], grid, bowl, lambda a, b2, b3, b4, *r: -16 * b2)))
    tot = figures.draw_surface(Figure(), u)
    assert tot.ground_state == pytest.approx((0.4, 0.0))
    assert np.nanmin(tot.e_def) == pytest.approx(0.0, abs=1e-9)
    defo = figures.draw_surface(Figure(), u, energy="E_def")
    assert defo.ground_state == pytest.approx((0.0, 0.0))
    np.testing.assert_array_equal(defo.e_def, [[bowl(b2, 0, b4) for b2 in (-0.2, 0.0, 0.2, 0.4)] for b4 in (-0.1, 0.0, 0.1)])


def test_chart_of_one_chain_has_whole_number_ticks_and_room_across(write):
    lines = [SUMMARY_HEADER] + [summary_line(62 + n, 62, (0.1 * k, 0.0), None) for k, n in enumerate(range(82, 99, 2))]
    figure = Figure()
    figures.draw_chart(figure, read_summary(write("chain.csv", "\n".join(lines) + "\n")), "gs_beta2")
    ax = figure.axes[0]
    figure.canvas.draw()
    for ticks in (ax.get_xticks(), ax.get_yticks()):
        assert all(float(t).is_integer() for t in ticks)
    assert ax.get_aspect() == "auto"


def test_a_path_file_gives_the_ground_state_past_which_the_grid_falls(write):
    """A shell table whose grid reaches past the outer barrier, into the fragments' valley
    below the ground state: drawn with a path file, the ground state is the path's and the
    energies are measured from the lowest point of its basin (up to the path's inner
    barrier), not from the grid's lowest point beyond scission."""
    from nucdef_plot.files import read_path
    grid = [(b2, 0.0, b4, 0.0, 0.0) for b2, b4 in itertools.product(VALLEY_BETA2, VALLEY_BETA4)]
    falling = lambda b2, b3, b4, *rest: valley_energy(b2, b4) - (40 * (b2 - 0.7) if b2 > 0.7 else 0.0)
    table = read_surface(write("u.csv", shell_csv([(238, 92)], grid, falling, lambda *args: 0.0)))
    assert min(falling(*p) for p in grid) < 0.0   # the grid's lowest point lies beyond the barrier
    picture = figures.draw_surface(Figure(), table, path_table=read_path(write("p.csv", path_csv(VALLEY_FISSION_PATH))))
    assert picture.ground_state == pytest.approx((0.2, 0.0))
    assert picture.saddle is None
    assert np.nanmin(picture.e_def) < 0.0
    assert picture.e_def[VALLEY_BETA4.index(0.0)][VALLEY_BETA2.index(0.2)] == pytest.approx(0.0, abs=1e-9)


CHART_HEADER = ("A,Z,N,gs_beta2,gs_beta3,gs_beta4,gs_beta5,gs_beta6,gs_beta2_Q,E_gs,E_mic_gs,mass_excess,"
                "mass_excess_measured,mass_excess_difference,S_n,S_2n,S_p,S_2p,Q_alpha,Q_beta_minus,bound,reach")


def test_chart_table_residuals_are_centred_on_zero_and_empty_ones_grey(write):
    """A nucdef-chart table: --value residual draws mass_excess_difference, red above and blue
    below zero on one scale, grey where there is no measured mass; beta2_Q and S_2n by name."""
    rows = [
        "100,50,50,0,0,0,0,0,0.01,-820,-1,-56.9,-56.5,-0.4,,,,,,,yes,ok",
        "101,50,51,0.1,0,0,0,0,0.12,-827,-1,-57.8,,,7,,,,,,yes,ok",
        "102,50,52,0.2,0,0,0,0,0.21,-836,-1,-58.7,-59.5,0.8,9,16,,,,,yes,ok",
        "101,51,50,0,0,0,0,0,0.02,-822,-1,-52.1,-52.3,0.2,,,-1.5,,,,no,unbound",
    ]
    table = read_chart(write("chart.csv", CHART_HEADER + "\n" + "\n".join(rows) + "\n"))
    figure = Figure()
    picture = figures.draw_chart(figure, table, "residual")
    assert picture.value_name == "mass_excess_difference"
    np.testing.assert_array_equal(picture.n, [50, 51, 52, 50])
    np.testing.assert_array_equal(picture.z, [50, 50, 50, 51])
    np.testing.assert_array_equal(picture.value, [-0.4, np.nan, 0.8, 0.2])
    assert (picture.norm.vcenter, picture.norm.vmin, picture.norm.vmax) == (0.0, -0.8, 0.8)
    assert figure.axes[0].get_title() == "model − measured mass excess by nucleus (grey: no measured mass)"
    beta = figures.draw_chart(Figure(), table, "beta2_Q")
    np.testing.assert_array_equal(beta.value, [0.01, 0.12, 0.21, 0.02])
    assert beta.norm is None
    s2n = figures.draw_chart(Figure(), table, "S_2n")
    np.testing.assert_array_equal(s2n.value, [np.nan, np.nan, 16.0, np.nan])
    assert s2n.norm is None  # one sign: the plain scale
    with pytest.raises(BadInput, match="no column 'S_3n' for --value .*residual for mass_excess_difference"):
        figures.draw_chart(Figure(), table, "S_3n")
