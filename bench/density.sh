#!/usr/bin/env bash
# The cost of nucdef-surface's normal density form against the radial one:
# whole processes timed by /usr/bin/time, the two forms run in turn (radial,
# normal, radial, ...) so that a drift of the machine's speed falls on both.
#  1. CPU seconds of a point on one worker: the 297-point uranium-238
#     surface (beta2 = -0.3 ... 1, beta4 = -0.2 ... 0.3), less a run of one
#     point (the start-up: the rules, the spherical point), over 296; the
#     same with beta3 = 0.1 at every point (the reflection-asymmetric rules);
#     and the ratio normal / radial of each pair;
#  2. with --callgrind: the instructions of the same runs (valgrind
#     --tool=callgrind, independent of the machine's load), per point the
#     same way.
# Medians of RUNS rounds (default 5).
#   bench/density.sh [RUNS] [--callgrind]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
runs=5
callgrind=0
for a in "$@"; do
  case $a in
    --callgrind) callgrind=1 ;;
    *) runs=$a ;;
  esac
done
"$top/tools/deps.sh" time
[ "$callgrind" = 1 ] && "$top/tools/deps.sh" valgrind
build=$top/build/bench-density
cmake -S "$top" -B "$build" -DNUCDEF_TESTS=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target nucdef-surface >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$top/data/DENSPARA.SKM" "$work/"
cd "$work"
program=$build/driver/nucdef-surface
grid=(238U --beta2=-0.3:1.0:0.05 --beta4=-0.2:0.3:0.05 -j 1 -o t.csv)
one=(238U --beta2 0.3 -j 1 -o one.csv)

# CPU seconds (user + sys) of one run.
cpu() { /usr/bin/time -f "%U %S" -o "$work/t" "$@" >/dev/null 2>&1 </dev/null; awk '{print $1 + $2}' "$work/t"; }
median() { sort -g | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }

echo "== machine: $(nproc) cores; load average $(cut -d' ' -f1-3 /proc/loadavg)"
for odd in 0 0.1; do
  echo "== 1. CPU seconds of a point, beta3 = $odd: radial, normal, normal / radial"
  : >"$work/p"
  for i in $(seq "$runs"); do
    r=$(cpu "$program" "${grid[@]}" --beta3 "$odd" --density radial)
    r1=$(cpu "$program" "${one[@]}" --beta3 "$odd" --density radial)
    n=$(cpu "$program" "${grid[@]}" --beta3 "$odd" --density normal)
    n1=$(cpu "$program" "${one[@]}" --beta3 "$odd" --density normal)
    awk -v r="$r" -v r1="$r1" -v n="$n" -v n1="$n1" \
      'BEGIN { a = (r - r1) / 296; b = (n - n1) / 296; printf "%.6f %.6f %.3f %.3f %.3f\n", a, b, b / a, r1, n1 }' >>"$work/p"
    awk 'END { printf "   radial %s s   normal %s s   ratio %s   (start-ups %s s, %s s)\n", $1, $2, $3, $4, $5 }' "$work/p"
  done
  printf '   medians: radial %s s, normal %s s a point, ratio %s\n' "$(cut -d' ' -f1 "$work/p" | median)" \
    "$(cut -d' ' -f2 "$work/p" | median)" "$(cut -d' ' -f3 "$work/p" | median)"
done

if [ "$callgrind" = 1 ]; then
  instructions() {
    valgrind --tool=callgrind --callgrind-out-file="$work/cg" "$@" >/dev/null 2>"$work/vg" </dev/null
    sed -n 's/.*Collected : *\([0-9]*\).*/\1/p; s/.*refs: *\([0-9,]*\).*/\1/p' "$work/vg" | tr -d , | head -1
  }
  for odd in 0 0.1; do
    echo "== 2. instructions of a point (callgrind), beta3 = $odd"
    for density in radial normal; do
      all=$(instructions "$program" "${grid[@]}" --beta3 "$odd" --density "$density")
      first=$(instructions "$program" "${one[@]}" --beta3 "$odd" --density "$density")
      awk -v a="$all" -v f="$first" -v d="$density" 'BEGIN { printf "   %s: %.2f million a point (start-up %.0f million)\n", d, (a - f) / 296 / 1e6, f / 1e6 }'
    done
  done
fi
