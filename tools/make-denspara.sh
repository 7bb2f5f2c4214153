#!/usr/bin/env bash
# Regenerates the shipped parameter file data/DENSPARA.SKM (or the file
# given) from scratch: builds nucdef-fit and fits every nucleus of the list
# below, in order of A.  The file is replaced only when every fit succeeded.
#   tools/make-denspara.sh [output-file]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-$top/data/DENSPARA.SKM}

# Even-even nuclei: those of the comparison table of docs/commands/nucdef-fit.md and the
# stable (or long-lived) ones most often studied.  "A Z name".
nuclei=(
  "12 6 C"    "16 8 O"    "20 10 Ne"  "24 12 Mg"  "28 14 Si"  "32 16 S"   "36 18 Ar"
  "40 20 Ca"  "48 20 Ca"  "52 24 Cr"  "56 26 Fe"  "56 28 Ni"  "58 28 Ni"  "60 28 Ni"
  "64 30 Zn"  "88 38 Sr"  "90 40 Zr"  "92 42 Mo"  "100 50 Sn" "116 50 Sn" "118 50 Sn"
  "120 50 Sn" "124 50 Sn" "130 52 Te" "132 50 Sn" "136 54 Xe" "138 56 Ba" "140 58 Ce"
  "142 60 Nd" "144 62 Sm" "150 60 Nd" "152 62 Sm" "154 62 Sm" "158 64 Gd" "164 66 Dy"
  "166 68 Er" "168 68 Er" "174 70 Yb" "176 70 Yb" "180 72 Hf" "184 74 W"  "192 76 Os"
  "196 78 Pt" "200 80 Hg" "204 82 Pb" "206 82 Pb" "208 82 Pb" "226 88 Ra" "232 90 Th"
  "234 92 U"  "236 92 U"  "238 92 U"  "240 94 Pu" "244 94 Pu" "248 96 Cm" "252 98 Cf"
)

"$top/tools/deps.sh"
cmake -S "$top" -B "$top/build/fit" -DNUCDEF_TESTS=OFF >/dev/null
cmake --build "$top/build/fit" -j"$(nproc)" --target nucdef-fit >/dev/null
fit=$top/build/fit/driver/nucdef-fit

# nucdef-fit writes the four leading lines into the new file, then appends
# one record per call; the progress lines are kept only for a failure.
work=$(mktemp -d "$(dirname "$out")/.denspara.XXXXXX")
trap 'rm -rf "$work"' EXIT
for n in "${nuclei[@]}"; do
  read -r a z name <<<"$n"
  if ! "$fit" "$a" "$z" "$work/new" 2>"$work/log"; then
    cat "$work/log" >&2
    echo "make-denspara: $a$name failed; $out left as it was" >&2
    exit 1
  fi
  printf '%-7s %s\n' "$a$name" "$(tail -n 1 "$work/log" | sed 's/^nucdef-fit: //; s/; appended to .*//')"
done
mv "$work/new" "$out"
echo "make-denspara: wrote ${#nuclei[@]} records to $out"
