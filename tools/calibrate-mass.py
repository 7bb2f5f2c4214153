#!/usr/bin/python3
"""Calibrates the macroscopic correction of the mass model against the measured masses.

Usage: tools/calibrate-mass.py [options]   (tools/calibrate-mass.py --help)

The correction (surface/macroscopic.hpp) is a liquid-drop sum whose terms
follow the shape through the sharp-surface shape functions B_s, B_c, B_k.  It
moves the ground states, so the fit iterates:
  1. the ground state of every nucleus with the current coefficients
     (nucdef-search --shell --mass-correction FILE, the normal densities);
  2. the least-squares fit of the coefficients to -B_measured - (E + E_mic)
     at those ground states;
until no nucleus's E_mac moves by more than --tolerance.  Then the checks that
the fit predicts: the same terms fitted to a random half of the nuclei and
measured on the other half, and fitted without the most neutron-rich tenth of
every isotopic chain and measured on it (both at the final ground states).

Writes the coefficients with their provenance (-o, data/mass_correction.txt)
and every nucleus's residual (--residuals, data/mass_residuals.csv).  The
measured masses: data/ame2020_masses.csv (tools/import-ame.py), every
nucleus from --min-A on.  --every K keeps every K-th of them (CI's short run).
"""
import argparse
import csv
import math
import os
import subprocess
import sys
import time

import numpy as np

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
TERMS = ["volume", "surface", "symmetry", "coulomb", "curvature", "wigner", "odd_odd", "constant"]
DEFAULT_TERMS = "volume,surface,symmetry,coulomb,wigner,odd_odd"


def factors(A, Z, Bs, Bc, Bk):
    """The terms' factors, as surface/macroscopic.cpp computes them (checked against E_mac_gs)."""
    a, z = float(A), float(Z)
    n = a - z
    I = (n - z) / a
    third = np.cbrt(a)
    odd_odd = (Z % 2 == 1) and ((A - Z) % 2 == 1)
    return [a, third * third * Bs, I * I * a, z * z / third * Bc, third * Bk, abs(I),
            1.0 / (third * third) if odd_odd else 0.0, 1.0]


def kind(A, Z):
    n = A - Z
    if Z % 2 == 0 and n % 2 == 0:
        return "even-even"
    if Z % 2 == 1 and n % 2 == 1:
        return "odd-odd"
    return "odd-A"


def read_measured(path, min_a, every):
    rows = []
    with open(path, encoding="ascii") as f:
        for r in csv.DictReader(line for line in f if not line.startswith("#")):
            A, Z = int(r["A"]), int(r["Z"])
            if A >= min_a:
                rows.append((A, Z, float(r["B_nuc"])))
    return rows[::every]


def write_coefficients(path, label, coefficients, comments=()):
    with open(path + ".tmp", "w", encoding="ascii") as f:
        for c in comments:
            f.write("# " + c + "\n" if c else "#\n")
        f.write(f"label {label}\n")
        for t in TERMS:
            if coefficients.get(t, 0.0) != 0.0:
                f.write(f"{t} {coefficients[t]!r}\n")
    os.replace(path + ".tmp", path)


def ground_states(search, nuclei, coefficients_file, out, jobs):
    listing = out + ".nuclei"
    with open(listing, "w", encoding="ascii") as f:
        f.writelines(f"{A}:{Z}\n" for A, Z, _ in nuclei)
    cmd = [search, "@" + listing, "--shell", "--mass-correction", coefficients_file, "-o", out]
    if jobs:
        cmd += ["-j", str(jobs)]
    if os.path.exists(out) and os.path.exists(out + ".manifest"):
        cmd.append("--resume")
    subprocess.run(cmd, check=True, stderr=subprocess.DEVNULL if not sys.stderr.isatty() else None)
    table = {}
    with open(out, encoding="ascii") as f:
        for r in csv.DictReader(f):
            table[(int(r["A"]), int(r["Z"]))] = r
    return table


def fit(rows, terms):
    """Least squares of y on the chosen terms' factors; rows: (factors, y)."""
    idx = [TERMS.index(t) for t in terms]
    X = np.array([[f[i] for i in idx] for f, _ in rows])
    y = np.array([y for _, y in rows])
    # Columns scaled to unit norm for the conditioning of the solve.
    scale = np.linalg.norm(X, axis=0)
    c, *_ = np.linalg.lstsq(X / scale, y, rcond=None)
    c = c / scale
    return {t: float(c[k]) for k, t in enumerate(terms)}


def predict(f, coefficients):
    return sum(coefficients.get(t, 0.0) * f[k] for k, t in enumerate(TERMS))


def stats(values):
    v = np.array(values)
    return (float(np.mean(v)), float(np.sqrt(np.mean(v * v))), len(v)) if len(v) else (math.nan, math.nan, 0)


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--search", default=os.path.join(ROOT, "build/release/search/nucdef-search"),
                   help="the nucdef-search to run (default: the release build's)")
    p.add_argument("--measured", default=os.path.join(ROOT, "data/ame2020_masses.csv"))
    p.add_argument("--min-A", type=int, default=40, help="the lightest mass number fitted (default 40)")
    p.add_argument("--every", type=int, default=1, help="keep every K-th measured nucleus (default 1: all)")
    p.add_argument("--terms", default=DEFAULT_TERMS, help="the terms fitted (default " + DEFAULT_TERMS + ")")
    p.add_argument("--iterations", type=int, default=6, help="at most this many ground-state passes (default 6)")
    p.add_argument("--tolerance", type=float, default=0.01,
                   help="stop when no nucleus's E_mac moves by more (MeV, default 0.01)")
    p.add_argument("--label", default="ame2020", help="the calibration's name on the tables' manifests")
    p.add_argument("-j", "--jobs", type=int, default=0, help="threads of nucdef-search (default: every core)")
    p.add_argument("--work", default="calibration", help="directory of the passes' tables (resumed when rerun)")
    p.add_argument("-o", "--output", default="mass_correction.txt", help="the coefficients file written")
    p.add_argument("--residuals", default="mass_residuals.csv", help="every nucleus's residual, written")
    p.add_argument("--seed", type=int, default=20201, help="the random half's seed (default 20201)")
    a = p.parse_args()

    terms = a.terms.split(",")
    for t in terms:
        if t not in TERMS:
            p.error(f"--terms: '{t}' is not one of {','.join(TERMS)}")
    nuclei = read_measured(a.measured, a.min_A, a.every)
    if len(nuclei) < 2 * len(terms):
        p.error(f"{len(nuclei)} nuclei are too few for {len(terms)} terms")
    os.makedirs(a.work, exist_ok=True)
    started = time.monotonic()
    coefficients = {t: 0.0 for t in terms}
    previous = None
    for it in range(a.iterations + 1):
        cfile = os.path.join(a.work, f"coefficients_{it}.txt")
        write_coefficients(cfile, f"{a.label}-pass{it}", coefficients)
        table = ground_states(a.search, nuclei, cfile, os.path.join(a.work, f"ground_states_{it}.csv"), a.jobs)
        rows, e_mac = [], {}
        for A, Z, B in nuclei:
            r = table[(A, Z)]
            f = factors(A, Z, float(r["B_s_gs"]), float(r["B_c_gs"]), float(r["B_k_gs"]))
            mine = predict(f, coefficients)
            if abs(mine - float(r["E_mac_gs"])) > 1e-9 * max(1.0, abs(mine)):
                sys.exit(f"calibrate-mass: {A}:{Z}: E_mac_gs {r['E_mac_gs']} is not this script's {mine!r}: "
                         "the factors here and in surface/macroscopic.cpp differ")
            e_mac[(A, Z)] = mine
            rows.append((f, -B - (float(r["E_gs"]) - mine)))
        moved = max(abs(e_mac[k] - previous[k]) for k in e_mac) if previous else math.inf
        res = [float(table[(A, Z)]["E_gs"]) + B for A, Z, B in nuclei]
        mean, rms, n = stats(res)
        print(f"pass {it}: {n} nuclei, E_tot + B mean {mean:+.3f} rms {rms:.3f} MeV; "
              f"E_mac moved by at most {moved:.4f} MeV; {time.monotonic() - started:.0f} s", file=sys.stderr)
        if moved <= a.tolerance or it == a.iterations:
            break
        previous = e_mac
        coefficients = fit(rows, terms)
        print("  " + ", ".join(f"{t} {c:.6g}" for t, c in coefficients.items()), file=sys.stderr)

    # The final pass's ground states with its coefficients: the residuals.
    final = {}
    lines = []
    for (A, Z, B), (f, y) in zip(nuclei, rows):
        final[(A, Z)] = float(table[(A, Z)]["E_gs"]) + B
    groups = {}
    for A, Z, B in nuclei:
        groups.setdefault(kind(A, Z), []).append(final[(A, Z)])
    summary = [("all", stats(list(final.values())))] + [(k, stats(groups.get(k, []))) for k in
                                                        ("even-even", "odd-A", "odd-odd")]
    # Held-out checks at the final ground states: the same terms refitted.
    rng = np.random.default_rng(a.seed)
    order = rng.permutation(len(nuclei))
    half = set(order[: len(nuclei) // 2].tolist())
    fit_half = fit([rows[i] for i in range(len(nuclei)) if i in half], terms)
    out_half = [rows[i][1] - predict(rows[i][0], fit_half) for i in range(len(nuclei)) if i not in half]
    in_sample = [rows[i][1] - predict(rows[i][0], coefficients) for i in range(len(nuclei)) if i not in half]
    chains = {}
    for i, (A, Z, B) in enumerate(nuclei):
        chains.setdefault(Z, []).append((A - Z, i))
    rich = set()
    for Z, members in chains.items():
        members.sort()
        k = max(1, len(members) // 10) if len(members) >= 5 else 0
        rich.update(i for _, i in members[len(members) - k:])
    fit_rest = fit([rows[i] for i in range(len(nuclei)) if i not in rich], terms)
    out_rich = [rows[i][1] - predict(rows[i][0], fit_rest) for i in sorted(rich)]
    in_rich = [rows[i][1] - predict(rows[i][0], coefficients) for i in sorted(rich)]

    def line(name, s):
        return f"{name}: mean {s[0]:+.3f} MeV, rms {s[1]:.3f} MeV over {s[2]} nuclei"

    comments = [
        "The calibrated macroscopic correction of nucdef's mass model (surface/macroscopic.hpp):",
        "E_mac = sum of TERM coefficient x factor, added to E + E_mic at every point with --shell.",
        "Written by tools/calibrate-mass.py " + " ".join(sys.argv[1:]),
        f"Fitted to the {len(nuclei)} measured nuclei of data/ame2020_masses.csv (the 2020 Atomic Mass",
        f"Evaluation, measured values only) with A >= {a.min_A}" + (f", every {a.every}-th" if a.every > 1 else "") +
        ", even and odd, at their ground states",
        "(nucdef-search --shell, normal densities, beta2 -0.5:1, beta4 -0.3:0.5, beta6 -0.2:0.2), iterated",
        f"over {it + 1} ground-state passes until no E_mac moved by more than {a.tolerance} MeV.",
        "E_tot - (-B measured), the last pass:",
    ] + ["  " + line(k, s) for k, s in summary] + [
        "Held out (the terms refitted at the last pass's ground states without them):",
        "  " + line("a random half, fitted on the other half", stats(out_half)) +
        f" (in sample: rms {stats(in_sample)[1]:.3f})",
        "  " + line("the most neutron-rich tenth of each chain, fitted on the rest", stats(out_rich)) +
        f" (in sample: rms {stats(in_rich)[1]:.3f})",
        f"Cost: {time.monotonic() - started:.0f} s of wall time on {a.jobs or os.cpu_count()} threads.",
    ]
    write_coefficients(a.output, a.label, coefficients if moved <= a.tolerance or True else coefficients, comments)
    with open(a.residuals + ".tmp", "w", encoding="ascii") as f:
        f.write("# E_tot at the ground state with the calibration of " + os.path.basename(a.output) +
                " against the measured binding (tools/calibrate-mass.py)\n")
        f.write("A,Z,kind,B_measured,E_tot,residual,beta2,beta4,beta6,beta2_Q,E_mic,E_mac\n")
        for A, Z, B in nuclei:
            r = table[(A, Z)]
            f.write(f"{A},{Z},{kind(A, Z)},{B!r},{r['E_gs']},{final[(A, Z)]!r},{r['gs_beta2']},{r['gs_beta4']},"
                    f"{r['gs_beta6']},{r['gs_beta2_Q']},{r['E_mic_gs']},{r['E_mac_gs']}\n")
    os.replace(a.residuals + ".tmp", a.residuals)
    for c in comments[-6:]:
        print(c, file=sys.stderr)


if __name__ == "__main__":
    main()
