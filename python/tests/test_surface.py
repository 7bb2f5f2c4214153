"""surface and summary against nucdef-surface's table and summary, bit for bit."""

import csv
import re
import shutil

import numpy as np
import pytest

import nucdef


def read_csv(path):
    """The command's CSV as columns: A, Z ints, params text, the rest the doubles they read back to
    (NaN for an empty field)."""
    with open(path, newline="") as stream:
        rows = [row for row in csv.reader(stream) if not row[0].startswith("#")]
    header, body = rows[0], rows[1:]
    columns = {}
    for j, name in enumerate(header):
        values = [row[j] for row in body]
        if name in ("A", "Z"):
            columns[name] = np.array([int(v) for v in values])
        elif name == "params":
            columns[name] = np.array(values)
        else:
            columns[name] = np.array([float(v) if v else float("nan") for v in values])
    return columns


def assert_same_bits(result, expected):
    assert list(result) == list(expected)
    for name, column in expected.items():
        assert result[name].dtype.kind == column.dtype.kind, name
        if column.dtype.kind == "f":
            assert result[name].tobytes() == column.tobytes(), name
        else:
            assert list(result[name]) == list(column), name


def test_surface_and_summary_equal_the_command(tmp_path, shipped_params, run_program):
    # 300:120 is not in the table (its parameters are fitted) and has a saddle on this
    # grid; uranium-238 has its ground state on the large-beta2 edge (no saddle).
    table, summary_file = tmp_path / "s.csv", tmp_path / "s-summary.csv"
    done = run_program("nucdef-surface", ["300:120", "238U", "--beta2=-0.6:0.05:0.05", "--beta4=-0.1,0.1,0,0.05",
                                          "--params", shipped_params, "-j", 2, "-o", table,
                                          "--summary", summary_file])
    assert done.returncode == 0, done.stderr
    expected, expected_summary = read_csv(table), read_csv(summary_file)
    note = done.stderr.splitlines()[0].removeprefix("nucdef-surface: ")
    assert note.startswith("300:120 is not in")

    for jobs in (1, 2):
        with pytest.warns(UserWarning) as warned:
            s = nucdef.surface([(300, 120), "U238"], beta2=(-0.6, 0.05, 0.05), beta4=[-0.1, 0.1, 0, 0.05],
                               params=shipped_params, jobs=jobs)
        assert [str(w.message) for w in warned] == [note]
        assert_same_bits(s, expected)
        assert_same_bits(nucdef.summary(s), expected_summary)
    assert np.isnan(s.summary["E_saddle"][1]) and s.summary["barrier"][0] > 0
    # The text forms of the command give the same grid; the default beta2 is the command's.
    again = nucdef.summary("238U", beta2="-0.6:0.05:0.05", beta4=np.array([-0.1, 0.1, 0.0, 0.05]),
                           params=shipped_params)
    assert_same_bits(again, {name: column[1:] for name, column in s.summary.items()})
    # 'table': every nucleus of the parameter file, in its order.
    records = nucdef.read_params(shipped_params)
    spheres = nucdef.surface("table", beta2=0, params=shipped_params)
    assert spheres["A"].tolist() == records["A"].tolist() and spheres["Z"].tolist() == records["Z"].tolist()
    assert set(spheres["E_def"]) == {0.0} and set(spheres["params"]) == {"file"}
    line = nucdef.surface("238U", params=shipped_params)
    assert line["beta2"].tolist() == [round(-0.5 + 0.1 * k, 1) for k in range(11)]


def test_bad_surface_arguments_raise_the_commands_messages(tmp_path, shipped_params, run_program):
    cases = [
        (dict(nuclei="Xx238"), "nuclei[0] 'Xx238': unknown element 'Xx' (the symbols run from H to Og)"),
        (dict(nuclei=[(92, 92)]), "nuclei[0] '92:92': "),
        (dict(nuclei=["238U", 238.5]), "nuclei[1]: expected a nucleus as '238U'"),
        (dict(nuclei=[]), "nuclei: no nuclei given"),
        (dict(nuclei="238U", beta2=(0, 1, 0)), "beta2: "),
        (dict(nuclei="238U", beta3=(0, 1)), "beta3: a tuple is a range (start, stop, step)"),
        (dict(nuclei="238U", beta4=[0.1, 0.1]), "beta4: "),
        (dict(nuclei="238U", beta2=[[0.1]]), "beta2: expected a number, a list or 1-d array"),
        (dict(nuclei="238U", beta2=-3), "beta2 = -3, beta3 = 0, beta4 = 0, beta5 = 0, beta6 = 0: the surface "
                                        "radius R0 (1 + sum beta_l Y_l0) is not positive in every direction"),
        (dict(nuclei="500:200"), "500:200 is not in "),
        (dict(nuclei="238U", beta2=(0, 1, 1e-6)), "1000001 points (1 nuclei x 1000001 grid points): more than a "
                                                  "million; give force=True to compute them"),
        (dict(nuclei="238U", jobs=0), "jobs: expected a whole number from 1 to 1024, found 0"),
        (dict(nuclei="238U", density="sharp"), "density: expected 'normal' or 'radial', found 'sharp'"),
    ]
    for kwargs, message in cases:
        with pytest.raises(ValueError, match=re.escape(message)):
            nucdef.surface(params=shipped_params, **kwargs)
    # The messages are the command's, the options named as the keywords.
    for kwargs, args in [(dict(nuclei="Xx238"), ["Xx238"]), (dict(nuclei="238U", beta2=(0, 1, 0)), ["238U", "--beta2=0:1:0"]),
                         (dict(nuclei="238U", beta4=[0.1, 0.1]), ["238U", "--beta4=0.1,0.1"]),
                         (dict(nuclei="500:200"), ["500:200"])]:
        done = run_program("nucdef-surface", [*args, "--params", shipped_params, "-o", tmp_path / "x.csv"])
        assert done.returncode == 2
        with pytest.raises(ValueError) as caught:
            nucdef.surface(params=shipped_params, **kwargs)
        command = done.stderr.strip().removeprefix("nucdef-surface: ").replace("--beta", "beta")
        assert str(caught.value) == command.replace("argument 1 ", "nuclei[0] ")
    with pytest.raises(FileNotFoundError, match=re.escape(f"cannot open {tmp_path}/none.SKM")):
        nucdef.surface("238U", params=tmp_path / "none.SKM")
    with pytest.raises(ValueError, match="either a Surface or the arguments"):
        nucdef.summary(nucdef.surface("238U", beta2=0, params=shipped_params), beta2=0)


def test_shell_correction_equals_the_command(tmp_path, shipped_params, run_program):
    table, summary_file = tmp_path / "s.csv", tmp_path / "s-summary.csv"
    done = run_program("nucdef-surface", ["208Pb", "--beta2=0:0.2:0.1", "--beta4=0,0.1", "--shell", "--params",
                                          shipped_params, "-j", 2, "-o", table, "--summary", summary_file])
    assert done.returncode == 0, done.stderr
    s = nucdef.surface("208Pb", beta2=(0, 0.2, 0.1), beta4=[0, 0.1], shell=True, params=shipped_params, jobs=2)
    assert "E_tot" in s and "fit_beta2" in s.summary
    assert_same_bits(s, read_csv(table))
    assert_same_bits(s.summary, read_csv(summary_file))


def test_density_forms_equal_the_command(tmp_path, shipped_params, run_program):
    # The default is the normal form, with its shape functions last; the radial form is the
    # command's --density radial, without them.
    for density, extra in (("normal", ["B_s", "B_c"]), ("radial", [])):
        table = tmp_path / f"{density}.csv"
        done = run_program("nucdef-surface", ["238U", "--beta2=0:0.6:0.3", "--beta3=0,0.1", "--density", density,
                                              "--params", shipped_params, "-o", table])
        assert done.returncode == 0, done.stderr
        s = nucdef.surface("238U", beta2=(0, 0.6, 0.3), beta3=[0, 0.1], density=density, params=shipped_params)
        assert_same_bits(s, read_csv(table))
        assert list(s)[-2:] == (extra or ["rms_n", "params"])
    assert_same_bits(nucdef.surface("238U", beta2=[0.3], params=shipped_params),
                     nucdef.surface("238U", beta2=[0.3], density="normal", params=shipped_params))


def test_mass_correction_equals_the_command(tmp_path, shipped_params, run_program):
    # By default with shell=True E_tot holds the calibrated macroscopic correction, E_mac its own
    # column; mass_correction='none' gives the command's --mass-correction none, bit for bit.
    s = nucdef.surface("208Pb", beta2=[0, 0.1], shell=True, params=shipped_params)
    assert "E_mac" in s
    assert list(s["E_tot"]) == [e + m + c for e, m, c in zip(s["E"], s["E_mic"], s["E_mac"])]
    table = tmp_path / "none.csv"
    done = run_program("nucdef-surface", ["208Pb", "--beta2=0,0.1", "--shell", "--mass-correction", "none",
                                          "--params", shipped_params, "-o", table])
    assert done.returncode == 0, done.stderr
    none = nucdef.surface("208Pb", beta2=[0, 0.1], shell=True, mass_correction="none", params=shipped_params)
    assert "E_mac" not in none
    assert_same_bits(none, read_csv(table))
    with pytest.raises(TypeError, match="mass_correction"):
        nucdef.surface("208Pb", beta2=0, shell=True, mass_correction=1, params=shipped_params)
    with pytest.raises(ValueError, match="calibrated for the normal densities"):
        nucdef.surface("208Pb", beta2=0, shell=True, density="radial", mass_correction="calibrated",
                       params=shipped_params)
