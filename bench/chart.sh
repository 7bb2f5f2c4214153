#!/usr/bin/env bash
# nucdef-chart: what the chart of nuclides costs, in processor seconds a
# nucleus (the ground state over beta2, beta4, beta6 with the shell
# correction, and the fit of the density parameters of a nucleus the shipped
# table lacks, which is nearly every nucleus of a chart), and how many cores
# the whole chart takes within an hour.
#  1. Sample segments of isotopic chains across the chart (one thread each,
#     /usr/bin/time's user + system seconds of the whole process).
#  2. The number of nuclei of the chart from oxygen to darmstadtium between
#     the drip lines of --drip (its manifest lists them), and the cores for it
#     and for 3000 nuclei within an hour at the sample's mean cost.
#   bench/chart.sh [Z:N_LO:N_HI ...]    (default: 20:20:29 50:60:69 82:110:119 100:150:154)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/tools/deps.sh" time
build=$top/build/bench-chart
cmake -S "$top" -B "$build" -DNUCDEF_TESTS=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target nucdef-chart >/dev/null
bin=$build/chart/nucdef-chart
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

segments=("$@")
[ ${#segments[@]} -gt 0 ] || segments=(20:20:29 50:60:69 82:110:119 100:150:154)
echo "== ground states of chain segments, --shell, one thread"
printf '%-4s %-9s %7s %8s %10s\n' Z N nuclei "CPU s" "s/nucleus"
total_nuclei=0
total_cpu=0
for s in "${segments[@]}"; do
  IFS=: read -r z lo hi <<<"$s"
  /usr/bin/time -f '%U %S' -o cpu "$bin" --Z "$z" --N "$lo:$hi" -j 1 -o c.csv 2>/dev/null
  n=$((hi - lo + 1))
  cpu=$(awk '{ print $1 + $2 }' cpu)
  printf '%-4s %-9s %7d %8.1f %10.2f\n' "$z" "$lo:$hi" "$n" "$cpu" "$(awk -v c="$cpu" -v n="$n" 'BEGIN { print c / n }')"
  total_nuclei=$((total_nuclei + n))
  total_cpu=$(awk -v a="$total_cpu" -v b="$cpu" 'BEGIN { print a + b }')
done
per=$(awk -v c="$total_cpu" -v n="$total_nuclei" 'BEGIN { print c / n }')
echo "mean: $per CPU s a nucleus over $total_nuclei nuclei"

# The chart's nuclei: the manifest of a shard that holds one of them names all.
"$bin" --Z 8:110 --drip --shard 1/1000000 -o probe.csv 2>/dev/null
chart=$(grep -c '^nucleus ' probe.csv.manifest)
awk -v p="$per" -v n="$chart" 'BEGIN {
  printf "the chart Z = 8 ... 110 between the drip lines of --drip (margin 6): %d nuclei, %.1f CPU hours, %d cores for an hour\n", n, n * p / 3600, int(n * p / 3600) + 1
  printf "3000 nuclei: %.1f CPU hours, %d cores for an hour\n", 3000 * p / 3600, int(3000 * p / 3600) + 1 }'
