#!/usr/bin/env bash
# Checks that nucdef's bytes are unchanged: builds nucdef from a base commit
# (default: the parent of HEAD) and from the working tree, runs both for every
# nucleus of the shipped parameter file and for the pinned lead-208 file of the
# tests, and compares RESULT.DAT and the console byte for byte.  Extra cmake
# options for the working-tree build (a sanitizer, say) go after the base.
#   tools/compare-classic.sh [BASE [CMAKE-OPTION...]]
# Environment: NUCDEF_THREADS, when set, is passed on to the new build's runs.
# Exit status 0 when every file is identical, 1 otherwise (the differing
# nuclei are listed), 2 when a build fails.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
base=${1:-HEAD~1}
shift || true
rev=$(git -C "$top" rev-parse --verify "$base^{commit}") || exit 2
"$top/tools/deps.sh"

work=$(mktemp -d)
trap 'git -C "$top" worktree remove --force "$work/src" >/dev/null 2>&1 || true; rm -rf "$work"' EXIT
git -C "$top" worktree add --detach "$work/src" "$rev" >/dev/null 2>&1
build_base=$top/build/compare-base-$rev
build_new=$top/build/compare-new
cmake -S "$work/src" -B "$build_base" -DNUCDEF_TESTS=OFF >/dev/null
cmake --build "$build_base" -j"$(nproc)" --target nucdef >/dev/null || exit 2
cmake -S "$top" -B "$build_new" -DNUCDEF_TESTS=OFF "$@" >/dev/null
cmake --build "$build_new" -j"$(nproc)" --target nucdef >/dev/null || exit 2

# One run: parameter file, A, Z, program, output directory.
run() {
  mkdir -p "$5"
  cp "$1" "$5/DENSPARA.SKM"
  (cd "$5" && printf '%s %s\n' "$2" "$3" | "$4" >console.txt 2>stderr.txt; echo $? >status)
}

fail=0
check() {  # label, parameter file, A, Z
  run "$2" "$3" "$4" "$build_base/driver/nucdef" "$work/$1/base"
  run "$2" "$3" "$4" "$build_new/driver/nucdef" "$work/$1/new"
  for f in RESULT.DAT console.txt stderr.txt status; do
    if ! cmp -s "$work/$1/base/$f" "$work/$1/new/$f"; then
      echo "DIFFERS: $1 ($f)"
      fail=1
    fi
  done
}

n=0
while read -r a z; do
  check "$a-$z" "$top/data/DENSPARA.SKM" "$a" "$z"
  n=$((n + 1))
done < <(awk 'NR > 4 && NF >= 2 { print $1 + 0, $2 + 0 }' "$top/data/DENSPARA.SKM")
check pinned-208-82 "$top/tests/driver/data/lead208.SKM" 208 82
n=$((n + 1))
if ((fail)); then
  echo "compare-classic: bytes differ from $base ($rev)"
  exit 1
fi
echo "compare-classic: $n runs identical to $base (${rev:0:10})"
