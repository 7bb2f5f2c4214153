"""tools/calibrate-mass.py: its least squares recovers known coefficients from a
synthetic table, and its whole loop runs on a small subset of the measured
masses with the real nucdef-search and writes a file the commands read."""
import csv
import importlib.util
import os
import subprocess

import numpy as np
import pytest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
SEARCH = os.environ.get("NUCDEF_SEARCH")


def load():
    spec = importlib.util.spec_from_file_location("calibrate_mass", os.path.join(ROOT, "tools/calibrate-mass.py"))
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


def test_fit_recovers_known_coefficients():
    cal = load()
    rng = np.random.default_rng(7)
    known = {"volume": -0.31, "surface": 1.7, "symmetry": 4.2, "coulomb": -0.021, "curvature": 0.9,
             "wigner": 2.5, "odd_odd": 1.3, "constant": -3.0, "odd_nucleons": 0.4}
    rows = []
    for _ in range(400):
        A = int(rng.integers(40, 260))
        Z = int(rng.integers(int(0.36 * A), int(0.5 * A) + 1))
        f = cal.factors(A, Z, 1 + 0.1 * rng.random(), 1 - 0.05 * rng.random(), 1 + 0.05 * rng.random())
        rows.append((f, cal.predict(f, known)))
    got = cal.fit(rows, cal.TERMS)
    for t, c in known.items():
        assert got[t] == pytest.approx(c, rel=1e-9, abs=1e-12), t
    # A subset of the terms fits the rest to zero when the table has only them.
    sub = {"volume": -0.2, "symmetry": 3.0}
    got = cal.fit([(f, cal.predict(f, sub)) for f, _ in rows], ["volume", "surface", "symmetry"])
    assert got["volume"] == pytest.approx(-0.2, rel=1e-9)
    assert got["symmetry"] == pytest.approx(3.0, rel=1e-9)
    assert abs(got["surface"]) < 1e-9


def test_kinds_and_statistics():
    cal = load()
    assert [cal.kind(240, 94), cal.kind(239, 94), cal.kind(239, 93), cal.kind(210, 83)] == \
        ["even-even", "odd-A", "odd-A", "odd-odd"]
    mean, rms, n = cal.stats([1.0, -3.0])
    assert (mean, rms, n) == (-1.0, pytest.approx(5.0 ** 0.5), 2)


@pytest.mark.skipif(not SEARCH, reason="NUCDEF_SEARCH names no nucdef-search")
def test_short_calibration_runs_end_to_end(tmp_path):
    out, res = tmp_path / "c.txt", tmp_path / "r.csv"
    subprocess.run(["/usr/bin/python3", os.path.join(ROOT, "tools/calibrate-mass.py"), "--search", SEARCH,
                    "--min-A", "40", "--every", "300", "--terms", "volume,symmetry",
                    "-j", "2", "--work", str(tmp_path / "w"), "-o", str(out), "--residuals", str(res)],
                   check=True, stdin=subprocess.DEVNULL, capture_output=True)
    text = out.read_text()
    assert "\nlabel ame2020\n" in text and "\nvolume " in text and "\nsymmetry " in text
    rows = list(csv.DictReader(line for line in res.open() if not line.startswith("#")))
    assert len(rows) >= 7
    assert {r["fitted"] for r in rows} == {"0", "1"}
    # The residual is E_tot + B, and the coefficients file is one the search reads.
    for r in rows:
        assert float(r["residual"]) == pytest.approx(float(r["E_tot"]) + float(r["B_measured"]), abs=1e-9)
    r = rows[0]
    done = subprocess.run([SEARCH, f"{r['A']}:{r['Z']}", "--shell", "--mass-correction", str(out), "-j", "1"],
                          check=True, capture_output=True, text=True, stdin=subprocess.DEVNULL)
    header, row = done.stdout.splitlines()[:2]
    got = dict(zip(header.split(","), row.split(",")))
    assert float(got["E_gs"]) == pytest.approx(float(r["E_tot"]), abs=1e-9)
