#!/usr/bin/python3
"""Writes data/ame2020_masses.csv from the 2020 Atomic Mass Evaluation's mass.mas20.

Usage: tools/import-ame.py MASS_MAS20 > data/ame2020_masses.csv

Keeps every nuclide whose mass excess is measured (an extrapolated value has
'#' in place of its decimal point and is left out).  Besides the evaluation's
atomic mass excess it gives the nucleus's own binding energy, the quantity a
model of the nucleus computes:

    B_nuc = Z Delta_H + N Delta_n - Delta - B_el(Z) + Z B_el(1)

The atomic mass is that of the bare nucleus plus Z electrons less the
electrons' binding B_el(Z), so the nucleus binds by B_el(Z) less than the
atom's mass says; hydrogen's own electron (13.605693 eV) is inside Delta_H.
B_el(Z) = 14.4381 Z^2.39 + 1.55468e-6 Z^5.35 eV (D. Lunney, J. M. Pearson,
C. Thibault, Rev. Mod. Phys. 75 (2003) 1021, eq. A4).
"""
import sys

DELTA_N_KEV = 8071.31806      # the neutron's mass excess (this evaluation)
DELTA_H_KEV = 7288.971064     # the hydrogen atom's
HYDROGEN_ELECTRON_EV = 13.605693


def electron_binding_ev(z):
    return 14.4381 * z ** 2.39 + 1.55468e-6 * z ** 5.35


def main(path):
    out = sys.stdout
    out.write(
        "# Measured atomic mass excesses of the 2020 Atomic Mass Evaluation (M. Wang, W. J. Huang,\n"
        "# F. G. Kondev, G. Audi, S. Naimi, Chin. Phys. C 45 (2021) 030003; copy: GitHub\n"
        "# Lvetto/masse_nucleari at dde256de, mass.mas20.txt), every nuclide with a measured value\n"
        "# (the '#' estimates left out), written by tools/import-ame.py.\n"
        "# delta, delta_err: atomic mass excess and its uncertainty (keV), as the evaluation gives them.\n"
        "# B_nuc (MeV): the nucleus's binding energy, Z Delta_H + N Delta_n - delta less the electrons'\n"
        "# binding 14.4381 Z^2.39 + 1.55468e-6 Z^5.35 eV (Lunney, Pearson, Thibault, Rev. Mod. Phys.\n"
        "# 75 (2003) 1021) plus Z times hydrogen's 13.605693 eV; Delta_n = 8071.31806 keV,\n"
        "# Delta_H = 7288.971064 keV.\n"
        "A,Z,N,element,delta,delta_err,B_nuc\n")
    with open(path, encoding="ascii") as f:
        lines = f.read().splitlines()[36:]
    for line in lines:
        if len(line) < 67:
            continue
        n, z, a = int(line[4:9]), int(line[9:14]), int(line[14:19])
        element = line[20:23].strip()
        mass, unc = line[28:42].strip(), line[42:54].strip()
        if "#" in mass or "*" in mass or a < 2:
            continue
        delta_kev = float(mass)
        b_kev = z * DELTA_H_KEV + n * DELTA_N_KEV - delta_kev
        b_nuc_mev = (b_kev - 1e-3 * electron_binding_ev(z) + 1e-3 * z * HYDROGEN_ELECTRON_EV) / 1000.0
        out.write(f"{a},{z},{n},{element},{mass},{unc},{b_nuc_mev:.6f}\n")


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit("usage: tools/import-ame.py MASS_MAS20 > data/ame2020_masses.csv")
    main(sys.argv[1])
