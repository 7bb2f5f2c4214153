#!/usr/bin/env bash
# Whole-process time and peak memory of nucdef reading a parameter file that
# ends in many blank lines: the shipped table followed by MB megabytes of
# line feeds, searched in full for a nucleus that is not in it (110 46).
# The reader counts blank lines instead of keeping them, so the peak memory
# should not grow with MB.
#   bench/params.sh [MB]        (default: 200)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
mb=${1:-200}
"$top/tools/deps.sh" time
build=$top/build/bench-params
cmake -S "$top" -B "$build" -DNUCDEF_TESTS=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target nucdef >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
cp "$top/data/DENSPARA.SKM" DENSPARA.SKM
head -c $((mb * 1024 * 1024)) /dev/zero | tr '\0' '\n' >>DENSPARA.SKM
echo "== nucdef 110 46 on the shipped table and $mb MB of blank lines (3 runs)"
for i in 1 2 3; do
  echo "110 46" | /usr/bin/time -f "%U s user  %e s wall  %M KiB peak" "$build/driver/nucdef" >/dev/null 2>err || true
  tail -1 err
done
