#!/usr/bin/env bash
# The cost of the mass model's calibration (tools/calibrate-mass.py): its two
# passes (the ground states of one nucleus in two without the correction, then
# of every nucleus with it) over every K-th measured nucleus from A = 40 on,
# timed in processor seconds, and extrapolated to the 2,301 nuclei of the
# calibration and to the cores that would do it within an hour.
# The search's cost grows with A (16 oscillator shells below A = 150, 18 from
# there on), and every K-th nucleus of the evaluation's order samples all A.
#   bench/calibration.sh [K]    (default 25: 93 nuclei)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/tools/deps.sh" time
every=${1:-25}
build=$top/build/bench-search
cmake -S "$top" -B "$build" -DNUCDEF_TESTS=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target nucdef-search >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
/usr/bin/time -f '%U %S %e' -o "$work/time" /usr/bin/python3 "$top/tools/calibrate-mass.py" \
  --search "$build/search/nucdef-search" --every "$every" --work "$work/w" \
  -o "$work/c.txt" --residuals "$work/r.csv" 2>/dev/null
nuclei=$(grep -vc '^#' "$work/r.csv")
nuclei=$((nuclei - 1))
read -r user sys wall <"$work/time"
awk -v n="$nuclei" -v u="$user" -v s="$sys" -v w="$wall" -v total=2301 'BEGIN {
  searches = n + int((n + 1) / 2)
  cpu = (u + s) / searches
  printf "%d nuclei, %d ground states: %.1f s of CPU, %.1f s of wall time; %.2f CPU s a ground state\n", n, searches, u + s, w, cpu
  printf "the calibration of all %d nuclei (%d ground states): %.2f CPU hours\n", total, 1.5 * total, 1.5 * cpu * total / 3600
  printf "cores for it within an hour: %d\n", int(1.5 * cpu * total / 3600) + 1
}'
