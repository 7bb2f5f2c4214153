#!/usr/bin/env bash
# Makes the manual's pictures (docs/pictures/) of nucdef-plot from the shipped parameter table,
# and the surfaces its tests compare with, from the programs of this tree:
#   docs/pictures/curve.png    lead-208 and uranium-238 by nucdef
#   docs/pictures/surface.png  uranium-238 over beta2 and beta4 by nucdef-surface
#   docs/pictures/chart.png    E_sph of every nucleus of the table, by nucdef-surface
#   docs/pictures/fission-path.png, barriers.png   plutonium-240 with --shell:
#       nucdef-search's fission path on nucdef-surface's surface over beta2 and
#       beta4, and the energy along the paths with and without beta3 free
#   docs/pictures/deformations.png, deformation-residuals.png   the ground-state
#       beta2_Q of nucdef-search --shell for every nucleus of
#       data/measured_ground_states.csv on the chart, and its difference from
#       the measured (B(E2)-derived, unsigned) beta2
#   plot/tests/data/surface-line*.csv, surface-2d*.csv   nucleus 300:120 (fitted
#       on the fly) and uranium-238 along beta2 and over beta2 and beta4, with
#       their summaries; the first line of each says how it was made
# Builds what it runs into build/pictures/.
#   tools/make-plot-pictures.sh
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/tools/deps.sh"
build=$top/build/pictures
cmake -S "$top" -B "$build" -DNUCDEF_TESTS=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target nucdef nucdef-surface nucdef-search >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
out=$top/docs/pictures
data=$top/plot/tests/data
mkdir -p "$out" "$data"
plot=$top/plot/nucdef-plot
small=(--dpi 72)

# One nucdef run in its own directory: A Z name.
classic() {
  mkdir -p "$work/$3"
  cp "$top/data/DENSPARA.SKM" "$work/$3/"
  (cd "$work/$3" && printf '%s %s\n' "$1" "$2" | "$build/driver/nucdef" >/dev/null)
}
classic 208 82 lead208
classic 238 92 uranium238
"$plot" curve "$work/lead208/RESULT.DAT" "$work/uranium238/RESULT.DAT" -o "$out/curve.png" --size 6x6.4 "${small[@]}"

# One nucdef-surface run on the shipped table: NAME ARGUMENT...; writes
# $work/NAME.csv and $work/NAME-summary.csv, each starting with a comment line
# that gives the command.  The density form is $form: radial (which the
# tests' surfaces and the classic pictures were made with) unless set.
surface() {
  local name=$1
  shift
  set -- "$@" --density "${form:-radial}"
  (cd "$work" && "$build/driver/nucdef-surface" --params "$top/data/DENSPARA.SKM" "$@" \
     -o "$name.raw" --summary "$name-summary.raw" 2>"$name.log") || { cat "$work/$name.log" >&2; exit 1; }
  for kind in "" -summary; do
    { echo "# nucdef-surface $* -o $name.csv --summary $name-summary.csv"; cat "$work/$name$kind.raw"; } \
      >"$work/$name$kind.csv"
  done
}
surface uranium238 238U --beta2=-0.3:1.0:0.05 --beta4=-0.2:0.3:0.05
"$plot" surface "$work/uranium238.csv" --summary "$work/uranium238-summary.csv" -o "$out/surface.png" \
  --size 6x4.2 "${small[@]}"
surface table table
"$plot" chart "$work/table-summary.csv" --value E_sph -o "$out/chart.png" --size 7x4.6 --dpi 90

# Plutonium-240's fission path to beta2 = 1.6 by the search, with and without
# octupole freedom, on its surface: the normal form of the densities, the
# default, whose surface energy stays a surface energy out to scission.
for kind in symmetric octupole; do
  free=()
  [ "$kind" = octupole ] && free=(--beta3=0:0.3)
  (cd "$work" && "$build/search/nucdef-search" --params "$top/data/DENSPARA.SKM" 240Pu --shell "${free[@]}" \
     --density normal --to 1.6 -o "pu240-$kind.csv" --path "pu240-$kind-path.csv" 2>"pu240-$kind.log") ||
    { cat "$work/pu240-$kind.log" >&2; exit 1; }
done
form=normal surface pu240 240Pu --shell --beta2=0:1.6:0.025 --beta4=-0.1:0.5:0.025
"$plot" surface "$work/pu240.csv" --path "$work/pu240-symmetric-path.csv" -o "$out/fission-path.png" \
  --max 20 --size 6x4.2 "${small[@]}"
"$plot" path "$work/pu240-symmetric-path.csv" "$work/pu240-octupole-path.csv" -o "$out/barriers.png" \
  --size 6x4.2 "${small[@]}"

# Ground states against the measured deformations, on the chart.
awk -F, '!/^#/ && $1 != "A" { print $1 ":" $2 }' "$top/data/measured_ground_states.csv" >"$work/measured.txt"
(cd "$work" && "$build/search/nucdef-search" --params "$top/data/DENSPARA.SKM" @measured.txt --shell \
   -o ground-states.csv 2>ground-states.log) || { cat "$work/ground-states.log" >&2; exit 1; }
/usr/bin/python3 - "$work/ground-states.csv" "$top/data/measured_ground_states.csv" "$work/deformations.csv" <<'PY'
import csv, sys
model, measured_path, out = sys.argv[1:]
measured = {}
with open(measured_path) as f:
    for row in csv.DictReader(line for line in f if not line.startswith("#")):
        measured[(row["A"], row["Z"])] = float(row["beta2"])
with open(model) as f, open(out, "w", newline="") as o:
    w = csv.writer(o)
    w.writerow(["A", "Z", "E_sph", "gs_beta2", "gs_beta2_Q", "beta2_measured", "abs_beta2_Q_minus_measured"])
    for row in csv.DictReader(f):
        m = measured[(row["A"], row["Z"])]
        q = float(row["gs_beta2_Q"])
        w.writerow([row["A"], row["Z"], row["E_sph"], row["gs_beta2"], row["gs_beta2_Q"], repr(m),
                    repr(round(abs(q) - m, 6))])
PY
"$plot" chart "$work/ground-states.csv" --value gs_beta2_Q -o "$out/deformations.png" --size 7x4.6 --dpi 90
"$plot" chart "$work/deformations.csv" --value abs_beta2_Q_minus_measured -o "$out/deformation-residuals.png" \
  --size 7x4.6 --dpi 90

# The mass model's residuals against every measured mass from A = 40 on, at the ground states of
# its calibration (data/mass_residuals.csv, tools/calibrate-mass.py), on the chart: model minus
# measured mass excess, which is E_tot + B (the electrons' binding cancels in the difference).
/usr/bin/python3 - "$top/data/mass_residuals.csv" "$top/data/ame2020_masses.csv" "$work/mass-residuals.csv" <<'PY'
import csv, sys
residuals, measured_path, out = sys.argv[1:]
measured = {}
with open(measured_path) as f:
    for row in csv.DictReader(line for line in f if not line.startswith("#")):
        measured[(row["A"], row["Z"])] = float(row["delta"]) / 1000.0
with open(residuals) as f, open(out, "w", newline="") as o:
    w = csv.writer(o)
    w.writerow(["A", "Z", "N", "mass_excess", "mass_excess_measured", "mass_excess_difference", "S_2n"])
    for row in csv.DictReader(line for line in f if not line.startswith("#")):
        m, r = measured[(row["A"], row["Z"])], float(row["residual"])
        w.writerow([row["A"], row["Z"], int(row["A"]) - int(row["Z"]), repr(m + r), repr(m), repr(r), ""])
PY
"$plot" chart "$work/mass-residuals.csv" --value residual -o "$out/mass-residuals.png" --size 7x4.6 --dpi 90

surface surface-line 300:120 238U --beta2=-0.6:0.05:0.05
surface surface-2d 300:120 238U --beta2=-0.6:0.05:0.05 --beta4=-0.1:0.1:0.05
cp "$work"/surface-line*.csv "$work"/surface-2d*.csv "$data/"
echo "pictures in $out: $(cd "$out" && echo *.png)"
