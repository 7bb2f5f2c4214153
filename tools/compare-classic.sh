#!/usr/bin/env bash
# Checks that nucdef's bytes are unchanged: builds nucdef from a base commit
# (default: the parent of HEAD) and from the working tree, runs both for every
# nucleus of the shipped parameter file and for the pinned lead-208 file of the
# tests, and compares RESULT.DAT, the console, standard error and the exit
# status byte for byte.  The working tree is built three ways and each build
# runs on one processor (taskset -c 0, so one thread) and on two (taskset -c
# 0,1, when the machine has two):
#   plain                         every run compared with the base's;
#   AddressSanitizer + UBSan      every run compared with the base's;
#   ThreadSanitizer               the threaded runs only (the scan's threads are
#                                 what it checks), compared likewise: a race
#                                 report on standard error is a difference.
# Extra cmake options for the working-tree builds go after the base.
#   tools/compare-classic.sh [BASE [CMAKE-OPTION...]]
# Environment: COMPARE_TSAN=0 skips the ThreadSanitizer build.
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
jobs=$(nproc)
build() {  # source, build dir, cmake options...
  local src=$1 dir=$2
  shift 2
  cmake -S "$src" -B "$dir" -DNUCDEF_TESTS=OFF "$@" >/dev/null || exit 2
  cmake --build "$dir" -j"$jobs" --target nucdef >/dev/null || exit 2
}
# The base is checked out afresh each time (into a new temporary directory), so its
# build directory, whose cache names the source directory, is made afresh too.
build_base=$top/build/compare-base-$rev
rm -rf "$build_base"
build "$work/src" "$build_base"
build "$top" "$top/build/compare-new" -DNUCDEF_SANITIZE=OFF -DNUCDEF_TSAN=OFF "$@"
build "$top" "$top/build/compare-asan" -DNUCDEF_SANITIZE=ON -DNUCDEF_TSAN=OFF "$@"
tsan=${COMPARE_TSAN:-1}
[ "$tsan" = 1 ] && build "$top" "$top/build/compare-tsan" -DNUCDEF_SANITIZE=OFF -DNUCDEF_TSAN=ON "$@"

# Processor sets: one, and two when there are two.
cpus=(0)
if taskset -c 0,1 true 2>/dev/null; then cpus+=(0,1); fi

# One run: parameter file, A, Z, output directory, program and its prefix.
run() {
  local params=$1 a=$2 z=$3 dir=$4
  shift 4
  mkdir -p "$dir"
  cp "$params" "$dir/DENSPARA.SKM"
  (cd "$dir" && printf '%s %s\n' "$a" "$z" | "$@" >console.txt 2>stderr.txt; echo $? >status)
}

fail=0
differs() {  # label, directory, reference directory
  for f in RESULT.DAT console.txt stderr.txt status; do
    if ! cmp -s "$3/$f" "$2/$f"; then
      echo "DIFFERS: $1 ($f)"
      fail=1
    fi
  done
}
check() {  # label, parameter file, A, Z
  run "$2" "$3" "$4" "$work/$1/base" "$build_base/driver/nucdef"
  for c in "${cpus[@]}"; do
    for kind in new asan; do
      run "$2" "$3" "$4" "$work/$1/$kind-$c" taskset -c "$c" "$top/build/compare-$kind/driver/nucdef"
      differs "$1, $kind, cpus $c" "$work/$1/$kind-$c" "$work/$1/base"
    done
  done
  if [ "$tsan" = 1 ] && [ "${#cpus[@]}" -gt 1 ]; then
    c=${cpus[-1]}
    TSAN_OPTIONS="halt_on_error=1" run "$2" "$3" "$4" "$work/$1/tsan" taskset -c "$c" \
      "$top/build/compare-tsan/driver/nucdef"
    differs "$1, tsan, cpus $c" "$work/$1/tsan" "$work/$1/base"
  fi
  rm -rf "${work:?}/$1"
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
echo "compare-classic: $n nuclei identical to $base (${rev:0:10}) on cpus ${cpus[*]}," \
  "plain and ASan+UBSan builds$([ "$tsan" = 1 ] && echo ", ThreadSanitizer on the threaded runs")"
