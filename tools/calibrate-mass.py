#!/usr/bin/python3
"""Calibrates the macroscopic correction of the mass model against the measured masses.

Usage: tools/calibrate-mass.py [options]   (tools/calibrate-mass.py --help)

The correction (surface/macroscopic.hpp) is a liquid-drop sum whose terms
follow the shape through the sharp-surface shape functions B_s, B_c, B_k.  It
moves the ground states, so the fit alternates, --iterations times:
  1. the ground state of every fitted nucleus with the current coefficients
     (nucdef-search --shell --mass-correction FILE, the normal densities);
  2. the least-squares fit of the coefficients to -B_measured - (E + E_mic)
     at those ground states;
then a last pass computes every nucleus's ground state with the final
coefficients: the residuals.  The fitted nuclei are every --fit-every-th of
the measured ones (default 2); the others are never fitted and measure the
prediction.  At the last pass's ground states the script also refits: the
movement of E_mac that a further pass would start from (the iteration's
convergence), the terms fitted to a random half and measured on the other
half, and fitted without the most neutron-rich tenth of every isotopic chain
and measured on it.  Rerun with the same --work, a pass whose table is
complete is read, not recomputed, and an interrupted one is resumed.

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
TERMS = ["volume", "surface", "symmetry", "coulomb", "curvature", "wigner", "odd_odd", "constant", "odd_nucleons"]
DEFAULT_TERMS = "volume,surface,symmetry,coulomb,wigner,odd_odd,constant,odd_nucleons"


def factors(A, Z, Bs, Bc, Bk):
    """The terms' factors, as surface/macroscopic.cpp computes them (checked against E_mac_gs)."""
    a, z = float(A), float(Z)
    n = a - z
    I = (n - z) / a
    third = np.cbrt(a)
    odd_odd = (Z % 2 == 1) and ((A - Z) % 2 == 1)
    return [a, third * third * Bs, I * I * a, z * z / third * Bc, third * Bk, abs(I),
            1.0 / (third * third) if odd_odd else 0.0, 1.0, float(Z % 2 + (A - Z) % 2)]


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


def read_coefficients(path):
    out = {}
    with open(path, encoding="ascii") as f:
        for line in f:
            w = line.split()
            if len(w) == 2 and w[0] in TERMS:
                out[w[0]] = float(w[1])
    return out


def ground_states(search, nuclei, coefficients_file, out, jobs):
    listing = out + ".nuclei"
    with open(listing, "w", encoding="ascii") as f:
        f.writelines(f"{A}:{Z}\n" for A, Z, _ in nuclei)
    cmd = [search, "@" + listing, "--shell", "--mass-correction", coefficients_file, "-o", out]
    if jobs:
        cmd += ["-j", str(jobs)]
    def read():
        table = {}
        with open(out, encoding="ascii") as f:
            for r in csv.DictReader(f):
                table[(int(r["A"]), int(r["Z"]))] = r
        return table

    if os.path.exists(out) and os.path.exists(out + ".manifest"):
        # A complete table of these nuclei made with these coefficients (its
        # manifest holds them) is the pass; else resume it.
        with open(out + ".manifest", encoding="ascii") as f:
            manifest = f.read()
        table = read()
        if all((A, Z) in table for A, Z, _ in nuclei) and len(table) == len(nuclei) and \
                coefficients_line(coefficients_file) in manifest:
            return table
        cmd.append("--resume")
    subprocess.run(cmd, check=True, stderr=subprocess.DEVNULL if not sys.stderr.isatty() else None)
    return read()


def coefficients_line(path):
    """The manifest line of the tables made with a coefficients file (as the commands write it)."""
    label = ""
    with open(path, encoding="ascii") as f:
        for line in f:
            if line.startswith("label "):
                label = line.split()[1]
    c = read_coefficients(path)

    def shortest(x):
        return "0" if x == 0.0 and math.copysign(1.0, x) > 0 else "-0" if x == 0.0 else repr(x)

    return "\nmass-correction " + label + "".join(f" {t}={shortest(c.get(t, 0.0))}" for t in TERMS) + "\n"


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


def check_and_rows(table, nuclei, coefficients):
    """The fit's rows (factors, -B - (E + E_mic)) of a pass, its E_mac checked against this script's."""
    rows = []
    for A, Z, B in nuclei:
        r = table[(A, Z)]
        f = factors(A, Z, float(r["B_s_gs"]), float(r["B_c_gs"]), float(r["B_k_gs"]))
        mine = predict(f, coefficients)
        if abs(mine - float(r["E_mac_gs"])) > 1e-9 * max(1.0, abs(mine)):
            sys.exit(f"calibrate-mass: {A}:{Z}: E_mac_gs {r['E_mac_gs']} is not this script's {mine!r}: "
                     "the factors here and in surface/macroscopic.cpp differ")
        rows.append((f, -B - (float(r["E_gs"]) - mine)))
    return rows


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--search", default=os.path.join(ROOT, "build/release/search/nucdef-search"),
                   help="the nucdef-search to run (default: the release build's)")
    p.add_argument("--measured", default=os.path.join(ROOT, "data/ame2020_masses.csv"))
    p.add_argument("--min-A", type=int, default=40, help="the lightest mass number (default 40)")
    p.add_argument("--every", type=int, default=1, help="keep every K-th measured nucleus (default 1: all)")
    p.add_argument("--fit-every", type=int, default=2,
                   help="fit every K-th of them (default 2); the others measure the prediction")
    p.add_argument("--terms", default=DEFAULT_TERMS, help="the terms fitted (default " + DEFAULT_TERMS + ")")
    p.add_argument("--iterations", type=int, default=1,
                   help="fitting passes before the last (default 1: the ground states without the correction, "
                        "the fit, and the last pass with it)")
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
    if a.iterations < 1 or a.fit_every < 1 or a.every < 1:
        p.error("--iterations, --fit-every and --every are at least 1")
    nuclei = read_measured(a.measured, a.min_A, a.every)
    fitted = nuclei[::a.fit_every]
    if len(fitted) < 2 * len(terms):
        p.error(f"{len(fitted)} fitted nuclei are too few for {len(terms)} terms")
    os.makedirs(a.work, exist_ok=True)
    started = time.monotonic()
    cpu_started = os.times()

    def one_pass(it, which):
        cfile = os.path.join(a.work, f"coefficients_{it}.txt")
        write_coefficients(cfile, f"{a.label}-pass{it}", coefficients)
        table = ground_states(a.search, which, cfile, os.path.join(a.work, f"ground_states_{it}.csv"), a.jobs)
        rows = check_and_rows(table, which, coefficients)
        mean, rms, n = stats([float(table[(A, Z)]["E_gs"]) + B for A, Z, B in which])
        print(f"pass {it}: {n} nuclei, E_tot + B mean {mean:+.3f} rms {rms:.3f} MeV; "
              f"{time.monotonic() - started:.0f} s", file=sys.stderr)
        return table, rows

    coefficients = {t: 0.0 for t in terms}
    for it in range(a.iterations):
        _, rows = one_pass(it, fitted)
        coefficients = fit(rows, terms)
        print("  " + ", ".join(f"{t} {c:.6g}" for t, c in coefficients.items()), file=sys.stderr)
    table, rows = one_pass(a.iterations, nuclei)
    cpu = sum(os.times()[2:4]) - sum(cpu_started[2:4])

    # The residuals of the last pass, by kind and on the nuclei never fitted.
    final = {(A, Z): float(table[(A, Z)]["E_gs"]) + B for A, Z, B in nuclei}
    fitted_keys = {(A, Z) for A, Z, _ in fitted}
    summary = [("all", stats(list(final.values())))]
    summary += [(k, stats([v for key, v in final.items() if kind(*key) == k])) for k in
                ("even-even", "odd-A", "odd-odd")]
    never = stats([v for key, v in final.items() if key not in fitted_keys])
    # Refits at the last pass's ground states: the next pass's start, a random
    # half, and the chains without their most neutron-rich tenth.
    following = fit(rows, terms)
    moved = [predict(f, following) - predict(f, coefficients) for f, _ in rows]
    rng = np.random.default_rng(a.seed)
    order = rng.permutation(len(nuclei))
    half = set(order[: len(nuclei) // 2].tolist())
    fit_half = fit([rows[i] for i in range(len(nuclei)) if i in half], terms)
    out_half = [rows[i][1] - predict(rows[i][0], fit_half) for i in range(len(nuclei)) if i not in half]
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
        f"The measured masses: the {len(nuclei)} nuclei of data/ame2020_masses.csv (the 2020 Atomic Mass",
        f"Evaluation, measured values only) from A = {a.min_A} on" +
        (f", one in {a.every}" if a.every > 1 else "") + ", even and odd. Fitted to one in",
        f"{a.fit_every} of them ({len(fitted)}) in {a.iterations} pass(es) of ground states and least squares",
        "(nucdef-search --shell, normal densities, beta2 -0.5:1, beta4 -0.3:0.5, beta6 -0.2:0.2);",
        "then every nucleus's ground state with these coefficients. E_tot - (-B measured) there:",
    ] + ["  " + line(k, s) for k, s in summary] + [
        "  " + line("the nuclei never fitted", never),
        "Refitted at those ground states:",
        f"  the next pass would start from coefficients that move E_mac by at most {max(map(abs, moved)):.3f} MeV",
        f"  (rms {stats(moved)[1]:.3f} MeV) and leave an rms of {stats([y - predict(f, following) for f, y in rows])[1]:.3f} MeV;",
        "  " + line("a random half, fitted on the other half", stats(out_half)) + ";",
        "  " + line("the most neutron-rich tenth of each chain, fitted on the rest", stats(out_rich)) +
        f" (with these coefficients: rms {stats(in_rich)[1]:.3f}).",
        f"Cost: {cpu / 3600:.2f} CPU hours ({time.monotonic() - started:.0f} s of wall time on "
        f"{a.jobs or os.cpu_count()} threads).",
    ]
    write_coefficients(a.output, a.label, coefficients, comments)
    with open(a.residuals + ".tmp", "w", encoding="ascii") as f:
        f.write("# E_tot at the ground state with the calibration of " + os.path.basename(a.output) +
                " against the measured binding (tools/calibrate-mass.py); fitted: 1 if the fit saw it\n")
        f.write("A,Z,kind,fitted,B_measured,E_tot,residual,beta2,beta4,beta6,beta2_Q,E_mic,E_mac\n")
        for A, Z, B in nuclei:
            r = table[(A, Z)]
            f.write(f"{A},{Z},{kind(A, Z)},{int((A, Z) in fitted_keys)},{B!r},{r['E_gs']},{final[(A, Z)]!r},"
                    f"{r['gs_beta2']},{r['gs_beta4']},{r['gs_beta6']},{r['gs_beta2_Q']},{r['E_mic_gs']},"
                    f"{r['E_mac_gs']}\n")
    os.replace(a.residuals + ".tmp", a.residuals)
    for c in comments[8:]:
        print(c, file=sys.stderr)


if __name__ == "__main__":
    main()
