#!/usr/bin/env bash
# Whole-process benchmark of nucdef on the shipped parameter file: wall time
# and peak memory of the plain program (/usr/bin/time -v, best of several
# runs), then the per-row work counters.  Also runs every shipped nucleus once
# and reports whether any radius fit hit Brent's iteration limit.
#   bench/scan.sh [A Z]        (default: 208 82)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
a=${1:-208}
z=${2:-82}
"$top/tools/deps.sh" time
build=$top/build/bench-scan
cmake -S "$top" -B "$build" -DNUCDEF_TESTS=OFF -DNUCDEF_BENCH=ON >/dev/null
cmake --build "$build" -j"$(nproc)" --target nucdef scan_profile >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$top/data/DENSPARA.SKM" "$work/"
cd "$work"
echo "== nucdef $a $z: wall time and peak memory (5 runs)"
for i in 1 2 3 4 5; do
  printf '%s %s\n' "$a" "$z" | /usr/bin/time -f "%e s  %M KiB" "$build/driver/nucdef" >/dev/null
done
echo "== work per row"
printf '%s %s\n' "$a" "$z" | "$build/bench/scan_profile" >/dev/null
echo "== Brent iteration limit, every shipped nucleus"
awk 'NR > 4 && NF >= 2 { print $1, $2 }' "$top/data/DENSPARA.SKM" | while read -r na nz; do
  out=$(printf '%s %s\n' "$na" "$nz" | "$build/driver/nucdef")
  hits=$(grep -c "Brent exceed maximum iterations." <<<"$out" || true)
  printf '%6s %4s  limit reached %s times\n' "$na" "$nz" "$hits"
done
