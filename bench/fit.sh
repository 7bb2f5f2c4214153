#!/usr/bin/env bash
# Benchmark of nucdef-fit: for every nucleus of the shipped parameter file,
# the wall time of one fit (best of 3 runs), the minimisation steps and the
# energy evaluations, then the totals.
#   bench/fit.sh
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/tools/deps.sh"
build=$top/build/bench-fit
cmake -S "$top" -B "$build" -DNUCDEF_TESTS=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target nucdef-fit >/dev/null
fit=$build/driver/nucdef-fit
log=$(mktemp)
trap 'rm -f "$log"' EXIT
printf '%6s %4s %6s %12s %10s %14s\n' A Z steps evaluations "time (ms)" "ms/evaluation"
awk 'NR > 4 && NF >= 2 { print $1 + 0, $2 + 0 }' "$top/data/DENSPARA.SKM" | {
  n=0 tsum=0 esum=0
  while read -r a z; do
    best=
    for run in 1 2 3; do
      t0=$(date +%s%N)
      "$fit" "$a" "$z" >/dev/null 2>"$log"
      t1=$(date +%s%N)
      t=$(( (t1 - t0) / 1000 ))
      if [ -z "$best" ] || [ "$t" -lt "$best" ]; then best=$t; fi
    done
    last=$(tail -n 1 "$log")
    steps=$(sed -n 's/.* after \([0-9]*\) steps.*/\1/p' <<<"$last")
    evals=$(sed -n 's/.*, \([0-9]*\) energy evaluations.*/\1/p' <<<"$last")
    awk -v a="$a" -v z="$z" -v s="$steps" -v e="$evals" -v t="$best" \
      'BEGIN { printf "%6d %4d %6d %12d %10.1f %14.3f\n", a, z, s, e, t / 1000, t / 1000 / e }'
    n=$((n + 1)) tsum=$((tsum + best)) esum=$((esum + evals))
  done
  awk -v n="$n" -v t="$tsum" -v e="$esum" \
    'BEGIN { printf "%d nuclei: %.2f s in all, %.1f ms and %.1f energy evaluations per nucleus\n", n, t / 1e6, t / 1000 / n, e / n }'
}
