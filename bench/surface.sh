#!/usr/bin/env bash
# Benchmark of nucdef-surface, whole processes timed by /usr/bin/time, the
# commands of each comparison run in turn (A B A B ...) so that a drift of
# the machine's speed falls on both:
#  1. the cost of a point beside the cost of a row of the classic scan, in
#     CPU seconds on one core: uranium-238's eleven-row nucdef run against
#     nucdef-surface's 297-point uranium-238 surface with one worker (per
#     point with the start-up shared out, and the start-up alone, a run of
#     one point);
#  2. the same surface end to end with one and with all workers: wall time
#     and the speed-up.
# Medians of RUNS pairs (default 5).
#   bench/surface.sh [RUNS]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
runs=${1:-5}
"$top/tools/deps.sh" time
build=$top/build/bench-surface
cmake -S "$top" -B "$build" -DNUCDEF_TESTS=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target nucdef nucdef-surface >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$top/data/DENSPARA.SKM" "$work/"
cd "$work"
cores=$(nproc)
surface=("$build/driver/nucdef-surface" 238U --beta2=-0.3:1.0:0.05 --beta4=-0.2:0.3:0.05 -o u238.csv)

# "wall user+sys" of one run.
timed() { /usr/bin/time -f "%e %U %S" -o "$work/t" "$@" >/dev/null 2>&1 </dev/null; awk '{print $1, $2 + $3}' "$work/t"; }
classic() { printf '238 92\n' | /usr/bin/time -f "%e %U %S" -o "$work/t" "$build/driver/nucdef" >/dev/null 2>&1; awk '{print $1, $2 + $3}' "$work/t"; }
median() { sort -g | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }

echo "== machine: $cores cores; load average $(cut -d' ' -f1-3 /proc/loadavg)"
echo "== 1. CPU seconds: a classic row (nucdef 238 92 / 11) beside a point (297-point surface, -j 1 / 297)"
: >"$work/p1"
for i in $(seq "$runs"); do
  read -r _ c < <(classic)
  read -r _ s < <(timed "${surface[@]}" -j 1)
  read -r _ one < <(timed "$build/driver/nucdef-surface" 238U --beta2 0.3 -o one.csv -j 1)
  awk -v c="$c" -v s="$s" -v o="$one" 'BEGIN {
    row = c / 11; point = s / 297; after = (s - o) / 296
    printf "%.5f %.6f %.4f %.3f %.6f %.4f\n", row, point, point / row, o, after, after / row }' >>"$work/p1"
  awk 'END { printf "   row %s s   point %s s   point/row %s   start-up %s s   point after start-up %s s   ratio %s\n", $1, $2, $3, $4, $5, $6 }' "$work/p1"
done
printf '   medians: row %s s, point %s s, point/row %s; start-up %s s, point after it %s s, ratio %s\n' \
  "$(cut -d' ' -f1 "$work/p1" | median)" "$(cut -d' ' -f2 "$work/p1" | median)" "$(cut -d' ' -f3 "$work/p1" | median)" \
  "$(cut -d' ' -f4 "$work/p1" | median)" "$(cut -d' ' -f5 "$work/p1" | median)" "$(cut -d' ' -f6 "$work/p1" | median)"

echo "== 2. the 297-point surface end to end: wall seconds with 1 and $cores workers, and CPU use"
: >"$work/p2"
for i in $(seq "$runs"); do
  read -r w1 c1 < <(timed "${surface[@]}" -j 1)
  read -r wn cn < <(timed "${surface[@]}" -j "$cores")
  awk -v a="$w1" -v b="$wn" -v cb="$cn" 'BEGIN { printf "%.3f %.3f %.3f %.2f\n", a, b, a / b, cb / b }' >>"$work/p2"
  awk 'END { printf "   -j 1 %s s   -j N %s s   speed-up %s   cores busy with -j N %s\n", $1, $2, $3, $4 }' "$work/p2"
done
printf '   medians: -j 1 %s s, -j N %s s, speed-up %s, cores busy %s\n' "$(cut -d' ' -f1 "$work/p2" | median)" \
  "$(cut -d' ' -f2 "$work/p2" | median)" "$(cut -d' ' -f3 "$work/p2" | median)" "$(cut -d' ' -f4 "$work/p2" | median)"
echo "   (wall times need an otherwise idle machine; see the load average above)"
