#!/usr/bin/env bash
# Whole-process benchmark of nucdef: one nucleus (default lead-208) side by side
# with the build of a base commit, in one run: the two programs alternate
# (base, new, base, new, ...) so that a drift of the machine's speed falls on
# both; each run's wall time, CPU time and peak memory come from /usr/bin/time.
# Prints every pair, the medians and the median of the pairwise ratios
# base/new.  Then the work counters of each row of the new build, and, for
# every shipped nucleus, whether a radius fit reaches Brent's iteration limit.
#   bench/scan.sh [A Z]
# Environment: BASE, the base commit (default b92cbe9, the program before the
# per-computation contexts, the batched solve and the threaded scan); RUNS,
# the number of pairs (default 9); CPUS, a processor list for taskset (default
# all the process may use).
# Wall times are only comparable on an otherwise idle machine; the ratio of
# CPU times (user + system) is what other load disturbs least.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
a=${1:-208}
z=${2:-82}
base=${BASE:-b92cbe9}
runs=${RUNS:-9}
"$top/tools/deps.sh" time
rev=$(git -C "$top" rev-parse --verify "$base^{commit}")

work=$(mktemp -d)
trap 'git -C "$top" worktree remove --force "$work/src" >/dev/null 2>&1 || true; rm -rf "$work"' EXIT
git -C "$top" worktree add --detach "$work/src" "$rev" >/dev/null 2>&1
build_base=$top/build/bench-scan-base-$rev
build=$top/build/bench-scan
cmake -S "$work/src" -B "$build_base" -DNUCDEF_TESTS=OFF >/dev/null
cmake --build "$build_base" -j"$(nproc)" --target nucdef >/dev/null
cmake -S "$top" -B "$build" -DNUCDEF_TESTS=OFF -DNUCDEF_BENCH=ON >/dev/null
cmake --build "$build" -j"$(nproc)" --target nucdef scan_profile >/dev/null

prefix=()
[ -n "${CPUS:-}" ] && prefix=(taskset -c "$CPUS")
mkdir -p "$work/base" "$work/new"
cp "$top/data/DENSPARA.SKM" "$work/base/"
cp "$top/data/DENSPARA.SKM" "$work/new/"
# One timed run: directory, program; prints "wall cpu peak-KiB".
timed() {
  (cd "$1" && printf '%s %s\n' "$a" "$z" |
    /usr/bin/time -f "%e %U %S %M" -o time.txt "${prefix[@]}" "$2" >console.txt)
  awk '{ printf "%.3f %.3f %d\n", $1, $2 + $3, $4 }' "$1/time.txt"
}
timed "$work/base" "$build_base/driver/nucdef" >/dev/null  # warm-up of both
timed "$work/new" "$build/driver/nucdef" >/dev/null
cmp -s "$work/base/RESULT.DAT" "$work/new/RESULT.DAT" &&
  cmp -s "$work/base/console.txt" "$work/new/console.txt" ||
  { echo "bench/scan.sh: the two builds do not print the same bytes" >&2; exit 1; }

echo "== nucdef $a $z: base ${rev:0:10} against the working tree, $runs pairs${CPUS:+ on cpus $CPUS}"
printf '%4s %9s %9s %9s   %9s %9s %9s   %7s %7s\n' pair "base wall" "cpu" "KiB" "new wall" "cpu" "KiB" "wall x" "cpu x"
for i in $(seq "$runs"); do
  read -r bw bc bm < <(timed "$work/base" "$build_base/driver/nucdef")
  read -r nw nc nm < <(timed "$work/new" "$build/driver/nucdef")
  awk -v i="$i" -v bw="$bw" -v bc="$bc" -v bm="$bm" -v nw="$nw" -v nc="$nc" -v nm="$nm" \
    'BEGIN { printf "%4d %9s %9s %9s   %9s %9s %9s   %7.2f %7.2f\n", i, bw, bc, bm, nw, nc, nm, bw / nw, bc / nc }' 
done | tee "$work/pairs"
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
col() { awk -v c="$1" 'NR > 0 { print $c }' "$work/pairs" | median; }
printf 'median: base %s s wall, %s s cpu, %s KiB; new %s s wall, %s s cpu, %s KiB\n' \
  "$(col 2)" "$(col 3)" "$(col 4)" "$(col 5)" "$(col 6)" "$(col 7)"
printf 'median of the pairwise ratios base/new: wall %.2f, cpu %.2f\n' "$(col 8)" "$(col 9)"

echo "== work per row (new build; the Poisson time includes the grid fill)"
(cd "$work/new" && printf '%s %s\n' "$a" "$z" | "$build/bench/scan_profile" >/dev/null)
echo "== Brent iteration limit, every shipped nucleus"
awk 'NR > 4 && NF >= 2 { print $1, $2 }' "$top/data/DENSPARA.SKM" | while read -r na nz; do
  out=$(cd "$work/new" && printf '%s %s\n' "$na" "$nz" | "$build/driver/nucdef")
  hits=$(grep -c "Brent exceed maximum iterations." <<<"$out" || true)
  printf '%6s %4s  limit reached %s times\n' "$na" "$nz" "$hits"
done
