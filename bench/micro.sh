#!/usr/bin/env bash
# The shell and pairing corrections (micro/): cost of the correction per point
# beside the cost of the point's energy, the plateau of the shell correction
# in the smoothing width, and its convergence in the basis size.  With
# --callgrind the cost is also counted in instructions (valgrind), which does
# not depend on the machine's load.
#   bench/micro.sh [--callgrind]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
extra=()
[ "${1:-}" = --callgrind ] && extra=(valgrind)
"$top/tools/deps.sh" "${extra[@]}"
build=$top/build/bench-micro
cmake -S "$top" -B "$build" -DNUCDEF_TESTS=OFF -DNUCDEF_BENCH=ON >/dev/null
cmake --build "$build" -j"$(nproc)" --target micro_bench >/dev/null
bin=$build/bench/micro_bench
echo "== cost per point (CPU time of the thread)"
"$bin" cost 5
echo "== plateau: shell corrections against gamma / hbar omega0"
"$bin" plateau
echo "== basis size (E_mic with and without the continuum subtraction)"
"$bin" basis
if [ "${1:-}" = --callgrind ]; then
  echo "== instructions of one point (callgrind), 208Pb and 240Pu, energy and correction"
  out=$(mktemp -d)
  trap 'rm -rf "$out"' EXIT
  valgrind --tool=callgrind --callgrind-out-file="$out/cg" "$bin" cost 1 >/dev/null 2>&1
  callgrind_annotate --inclusive=yes "$out/cg" 2>/dev/null |
    grep -E 'point_energy\(|microscopic_correction\(|prepare_nucleus\(' | head -6
fi
