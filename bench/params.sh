#!/usr/bin/env bash
# Whole-process time and peak memory of nucdef reading a parameter file that
# ends in much blank input, searched in full for a nucleus that is not in it
# (110 46): the shipped table followed by MB megabytes of line feeds, and
# followed by one line of MB megabytes of blanks.  The reader counts blank
# lines instead of keeping them and keeps a run of blanks as one, so the peak
# memory should not grow with MB.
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
for kind in lines line; do
  cp "$top/data/DENSPARA.SKM" DENSPARA.SKM
  if [ $kind = lines ]; then
    head -c $((mb * 1024 * 1024)) /dev/zero | tr '\0' '\n' >>DENSPARA.SKM
    echo "== nucdef 110 46 on the shipped table and $mb MB of blank lines (3 runs)"
  else
    head -c $((mb * 1024 * 1024)) /dev/zero | tr '\0' ' ' >>DENSPARA.SKM
    echo >>DENSPARA.SKM
    echo "== nucdef 110 46 on the shipped table and one line of $mb MB of blanks (3 runs)"
  fi
  for i in 1 2 3; do
    echo "110 46" | /usr/bin/time -f "%U s user  %e s wall  %M KiB peak" "$build/driver/nucdef" >/dev/null 2>err || true
    tail -1 err
  done
done
