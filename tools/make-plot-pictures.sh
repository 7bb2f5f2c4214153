#!/usr/bin/env bash
# Makes the README's pictures of nucdef-plot from the shipped parameter table:
# plot/pictures/curve.png, the deformation energy of lead-208 and uranium-238
# by nucdef.  Builds what it runs into build/pictures/.
#   tools/make-plot-pictures.sh
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/tools/deps.sh"
build=$top/build/pictures
cmake -S "$top" -B "$build" -DNUCDEF_TESTS=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target nucdef >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
out=$top/plot/pictures
mkdir -p "$out"
plot=$top/plot/nucdef-plot
small=(--size 6x6.4 --dpi 72)

# One nucdef run in its own directory: A Z name.
classic() {
  mkdir -p "$work/$3"
  cp "$top/data/DENSPARA.SKM" "$work/$3/"
  (cd "$work/$3" && printf '%s %s\n' "$1" "$2" | "$build/driver/nucdef" >/dev/null)
}
classic 208 82 lead208
classic 238 92 uranium238
"$plot" curve "$work/lead208/RESULT.DAT" "$work/uranium238/RESULT.DAT" -o "$out/curve.png" "${small[@]}"
echo "pictures in $out: $(cd "$out" && echo *.png)"
