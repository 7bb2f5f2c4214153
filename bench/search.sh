#!/usr/bin/env bash
# nucdef-search: what the search costs in point evaluations (its table's
# `points` column: the distinct shapes it computed) and in processor time.
#  1. The ground state over beta2, beta4, beta6 with the shell correction of
#     deformed nuclei (goal: at most 40 points), and of a spherical and a
#     transitional one.
#  2. The static fission path of plutonium-240 from its ground state to
#     beta2 = 1.6 with beta3, beta4, beta6 free, beside the points of a grid of
#     the same resolution (goal: at most 1/20 of them): beta2 in the path's
#     steps of 0.05 from 0 to 1.6, the free betas in steps of 0.025 over the
#     search's bounds (beta3 0 ... 0.3, beta4 -0.3 ... 0.5, beta6 -0.2 ... 0.2),
#     and a coarser grid with steps of 0.05 in every beta.
#   bench/search.sh [NUCLEUS...]    (default: the nuclei of part 1)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/tools/deps.sh" time
build=$top/build/bench-search
cmake -S "$top" -B "$build" -DNUCDEF_TESTS=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target nucdef-search >/dev/null
bin=$build/search/nucdef-search
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

# The value of column $2 in the CSV row of file $1 (its second line).
column() {
  awk -F, -v name="$2" 'NR == 1 { for (i = 1; i <= NF; ++i) if ($i == name) c = i } NR == 2 { print $c }' "$1"
}

echo "== ground state over beta2, beta4, beta6 with --shell (one thread)"
printf '%-7s %7s %9s %9s %9s %10s %8s\n' nucleus points gs_beta2 gs_beta4 gs_beta6 E_def_gs "CPU s"
nuclei=("$@")
[ ${#nuclei[@]} -gt 0 ] || nuclei=(240Pu 238U 232Th 252Cf 168Er 154Sm 208Pb 196Pt)
for n in "${nuclei[@]}"; do
  /usr/bin/time -f %U -o cpu "$bin" "$n" --shell -j 1 -o gs.csv 2>/dev/null
  printf '%-7s %7s %9.4f %9.4f %9.4f %10.3f %8s\n' "$n" "$(column gs.csv points)" "$(column gs.csv gs_beta2)" \
    "$(column gs.csv gs_beta4)" "$(column gs.csv gs_beta6)" "$(column gs.csv E_def_gs)" "$(tail -1 cpu)"
done

echo "== fission path of 240Pu to beta2 = 1.6, beta3, beta4, beta6 free, --shell (one thread)"
/usr/bin/time -f %U -o cpu "$bin" 240Pu --shell -j 1 --beta3=0:0.3 --to 1.6 --step 0.05 -o path.csv --path points.csv 2>/dev/null
points=$(column path.csv points)
fine=$((33 * 13 * 33 * 17))
coarse=$((33 * 7 * 17 * 9))
echo "points $points (of which on the path $(($(wc -l < points.csv) - 1)), jumps $(column path.csv jumps)), CPU $(tail -1 cpu) s"
awk -v p="$points" -v f="$fine" -v c="$coarse" 'BEGIN {
  printf "grid of steps 0.05 x 0.025 x 0.025 x 0.025: %d points, the search %.4f of it (1/%.0f)\n", f, p / f, f / p
  printf "grid of steps 0.05 in every beta:           %d points, the search %.4f of it (1/%.0f)\n", c, p / c, c / p }'
echo "barriers (MeV above the ground state): inner $(column path.csv E_inner), second well $(column path.csv E_well2), outer $(column path.csv E_outer)"
