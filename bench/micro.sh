#!/usr/bin/env bash
# The shell and pairing corrections (micro/): cost of the correction per point
# beside the cost of the point's energy, the plateau of the shell correction
# in the smoothing width, its convergence in the basis size and in the
# quadrature points; then nucdef-surface --shell against the build of a base
# commit: the CPU time of plutonium-240's 147-point ground-state grid
# (beta2 = 0 .. 0.5 x beta4 = -0.05 .. 0.1 in steps of 0.025, one worker),
# the two builds run in turn (base, new, base, new, ...) so that a drift of
# the machine's speed falls on both, with the ratio of each pair and the
# largest difference of E_mic between the two tables.  With --callgrind also
# the instructions of a shell-corrected point (valgrind's callgrind, which
# does not depend on the machine's load), for both builds, at 240Pu beta2 =
# 0.25, beta4 = 0.05 and at beta2 = 0.5, beta3 = 0.1, beta4 = 0.08: the
# instructions of add_shell_correction in runs of one point, of two points
# of one basis (beta4 + 0.01) and of two bases (beta2 + 0.01), so that
#   a further point of a basis the worker holds = two points of one basis - one point,
#   a point of a new basis                      = two bases - one point.
#   bench/micro.sh [--callgrind]
# Environment: BASE, the base commit (default b345520, the correction before
# its tables were kept per basis); RUNS, the number of pairs (default 5).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
base=${BASE:-b345520}
runs=${RUNS:-5}
callgrind=0
[ "${1:-}" = --callgrind ] && callgrind=1
extra=(time)
((callgrind)) && extra+=(valgrind)
"$top/tools/deps.sh" "${extra[@]}"
rev=$(git -C "$top" rev-parse --verify "$base^{commit}")
build=$top/build/bench-micro
build_base=$top/build/bench-micro-base-$rev
work=$(mktemp -d)
trap 'git -C "$top" worktree remove --force "$work/src" >/dev/null 2>&1 || true; rm -rf "$work"' EXIT
cmake -S "$top" -B "$build" -DNUCDEF_TESTS=OFF -DNUCDEF_BENCH=ON >/dev/null
cmake --build "$build" -j"$(nproc)" --target micro_bench nucdef-surface >/dev/null
git -C "$top" worktree add --detach "$work/src" "$rev" >/dev/null 2>&1
# The base is checked out afresh each time (into a new temporary directory), so
# its build directory, whose cache names the source directory, is made afresh too.
rm -rf "$build_base"
cmake -S "$work/src" -B "$build_base" -DNUCDEF_TESTS=OFF >/dev/null
cmake --build "$build_base" -j"$(nproc)" --target nucdef-surface >/dev/null
bin=$build/bench/micro_bench
new_surface=$build/driver/nucdef-surface
base_surface=$build_base/driver/nucdef-surface

echo "== cost per point (CPU time of the thread)"
"$bin" cost 5
echo "== plateau: shell corrections against gamma / hbar omega0"
"$bin" plateau
echo "== basis size (E_mic with and without the continuum subtraction)"
"$bin" basis
echo "== quadrature points beyond the basis's needs (E_mic against a converged rule)"
"$bin" nodes

grid=(240Pu --shell --beta2=0:0.5:0.025 --beta4=-0.05:0.1:0.025 -j 1)
# CPU seconds (user + system) of one run: program, table.
cpu() { /usr/bin/time -f "%U %S" -o "$work/t" "$1" "${grid[@]}" -o "$2" >/dev/null 2>&1 </dev/null; awk '{ print $1 + $2 }' "$work/t"; }
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
echo "== 240Pu, 147-point grid with --shell, one worker: base ${rev:0:10} against the working tree, $runs pairs"
echo "   load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%4s %9s %9s %7s\n' pair "base cpu" "new cpu" ratio
for i in $(seq "$runs"); do
  b=$(cpu "$base_surface" "$work/base.csv")
  n=$(cpu "$new_surface" "$work/new.csv")
  awk -v i="$i" -v b="$b" -v n="$n" 'BEGIN { printf "%4d %9.2f %9.2f %7.2f\n", i, b, n, b / n }'
done | tee "$work/pairs"
echo "   median ratio $(awk '{ print $4 }' "$work/pairs" | median); load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
# The largest |difference| of each shell column between the two tables.
awk -F, 'FNR == 1 { for (i = 1; i <= NF; i++) col[$i] = i; next }
  FNR == NR { for (c in col) v[FNR, c] = $(col[c]); next }
  { for (c in col) if (c ~ /^E_(shell|pair|mic)/) { d = $(col[c]) - v[FNR, c]; if (d < 0) d = -d; if (d > m[c]) m[c] = d } }
  END { printf "   largest |new - base|:"; n = split("E_shell_p E_shell_n E_pair_p E_pair_n E_mic", k, " ")
        for (i = 1; i <= n; i++) printf " %s %.2g", k[i], m[k[i]]; printf " MeV\n" }' "$work/base.csv" "$work/new.csv"

if ((callgrind)); then
  # Instructions of add_shell_correction (inclusive) in one run: program, beta2, beta3, beta4.
  count() {
    valgrind --tool=callgrind --callgrind-out-file="$work/cg" "$1" 240Pu --shell --beta2="$2" --beta3="$3" \
      --beta4="$4" -j 1 -o "$work/cg.csv" >/dev/null 2>&1 </dev/null
    # (awk reads to the end: leaving early would stop callgrind_annotate with
    # SIGPIPE, a failure under pipefail.)
    callgrind_annotate --inclusive=yes "$work/cg" 2>/dev/null |
      awk '!found && /add_shell_correction\(/ { gsub(",", "", $1); print $1; found = 1 }'
  }
  echo "== instructions of a shell-corrected point (callgrind, millions)"
  printf '%-28s %-6s %12s %12s\n' shape build "same basis" "new basis"
  for shape in "0.25 0 0.05" "0.5 0.1 0.08"; do
    read -r b2 b3 b4 <<<"$shape"
    for which in base new; do
      program=$new_surface
      [ "$which" = base ] && program=$base_surface
      one=$(count "$program" "$b2" "$b3" "$b4")
      same=$(count "$program" "$b2" "$b3" "$b4,$(awk -v x="$b4" 'BEGIN { print x + 0.01 }')")
      other=$(count "$program" "$b2,$(awk -v x="$b2" 'BEGIN { print x + 0.01 }')" "$b3" "$b4")
      awk -v s="b2 $b2 b3 $b3 b4 $b4" -v w="$which" -v o="$one" -v a="$same" -v b="$other" \
        'BEGIN { printf "%-28s %-6s %12.1f %12.1f\n", s, w, (a - o) / 1e6, (b - o) / 1e6 }'
    done
  done
fi
