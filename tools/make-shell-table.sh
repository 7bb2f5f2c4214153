#!/usr/bin/env bash
# The ground-state table of docs/physics/shell.md for nucdef-surface --shell: every
# nucleus of data/measured_ground_states.csv (the even-even nuclei of the
# shipped parameter file with a measured B(E2)) on a beta2 x beta4 surface
# with the shell correction; the refined ground state's beta2_Q beside the
# measured beta2, its E_tot beside the measured binding energy, and the
# summary figures.  The radial form of the densities (--density radial), with
# which the README's table was made.  The surfaces go to build/shell-table/.
#   tools/make-shell-table.sh [-j N]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/tools/deps.sh"
build=$top/build/shell-table
cmake -S "$top" -B "$build" -DNUCDEF_TESTS=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target nucdef-surface >/dev/null
measured=$top/data/measured_ground_states.csv
awk -F, '!/^#/ && $1 != "A" { print $1 ":" $2 }' "$measured" >"$build/nuclei.txt"
"$build/driver/nucdef-surface" "@$build/nuclei.txt" --params "$top/data/DENSPARA.SKM" --shell --density radial \
  --beta2=-0.3:0.5:0.05 --beta4=-0.1:0.2:0.05 -o "$build/surfaces.csv" --summary "$build/summary.csv" "$@"

# Join the summary with the measured values by A and Z, in the summary's
# order; E_mic of the grid's ground state from the surfaces.
awk -F, -v measured="$measured" '
  BEGIN {
    while ((getline line < measured) > 0) {
      if (line ~ /^#/ || line ~ /^A,/) continue
      split(line, f, ",")
      beta[f[1] "," f[2]] = f[5]; B[f[1] "," f[2]] = f[7]
    }
    split("H He Li Be B C N O F Ne Na Mg Al Si P S Cl Ar K Ca Sc Ti V Cr Mn Fe Co Ni Cu Zn Ga Ge As Se Br Kr Rb Sr Y Zr Nb Mo Tc Ru Rh Pd Ag Cd In Sn Sb Te I Xe Cs Ba La Ce Pr Nd Pm Sm Eu Gd Tb Dy Ho Er Tm Yb Lu Hf Ta W Re Os Ir Pt Au Hg Tl Pb Bi Po At Rn Fr Ra Ac Th Pa U Np Pu Am Cm Bk Cf", sym, " ")
    print "| nucleus | β2_Q model | β2 measured | β4 | E_mic (MeV) | E_tot (MeV) | −B measured (MeV) | residual (MeV) |"
    print "|---|---:|---:|---:|---:|---:|---:|---:|"
  }
  FNR == 1 { for (i = 1; i <= NF; i++) col[FILENAME, $i] = i; next }
  FNR == NR { mic[$1 "," $2 "," $3 "," $5] = $(col[FILENAME, "E_mic"]); next }
  {
    c = FILENAME
    key = $1 "," $2
    b2q = $(col[c, "beta2_Q_fit"]); e = $(col[c, "E_fit"]); m = beta[key]
    res = e + B[key]
    gs = key "," $(col[c, "gs_beta2"]) "," $(col[c, "gs_beta4"])
    printf "| %d%s | %.3f | %s | %.2f | %.2f | %.2f | %.2f | %+.2f |\n", $1, sym[$2], b2q, m, $(col[c, "fit_beta4"]), mic[gs], e, -B[key], res
    n++; sr += res; sr2 += res * res
    a = b2q < 0 ? -b2q : b2q
    if (m + 0 > 0.2) { nd++; sd2 += (a - m) * (a - m) }
    if (m + 0 > 0.2 && $1 >= 150) { nh++; sh2 += (a - m) * (a - m) }
    if ($2 == 20 || $2 == 28 || $2 == 50 || $2 == 82 || $1 - $2 == 50 || $1 - $2 == 82 || $1 - $2 == 126) {
      nm++; if (a > am) am = a
    }
  }
  END {
    printf "\n%d nuclei.  Mass residual E_tot + B: mean %+.2f MeV, rms %.2f MeV.\n", n, sr / n, sqrt(sr2 / n)
    printf "|beta2_Q| - beta2 where the measured beta2 > 0.2: rms %.3f for all %d, %.3f for the %d from A = 150 on.\n", sqrt(sd2 / nd), nd, sqrt(sh2 / nh), nh
    printf "%d nuclei with a magic Z or N = 50, 82, 126 (Z = 20, 28 too): the largest |beta2_Q| %.3f.\n", nm, am
  }
' "$build/surfaces.csv" "$build/summary.csv"
