#!/usr/bin/env bash
# Benchmark of nucdef-surface, whole processes timed by /usr/bin/time, the
# commands of each comparison run in turn (A B A B ...) so that a drift of
# the machine's speed falls on both:
#  1. the cost of a point beside the cost of a row of the classic scan, in
#     CPU seconds on one core: uranium-238's eleven-row nucdef run against
#     nucdef-surface's 297-point uranium-238 surface with one worker (per
#     point with the start-up shared out, and the start-up alone, a run of
#     one point);
#  2. the same surface end to end with one and with all workers: wall time
#     and the speed-up;
#  3. MPI (when nucdef-surface is built with it and mpirun is there): the
#     same surface with 1, 2 and 4 ranks (4 oversubscribed on 2 cores) under
#     mpirun: the points' wall time inside the program (--timing; mpirun's
#     start-up of about half a second left out), the speed-up over one rank
#     and rank 0's coordination share (its processor time handling messages
#     and writing, of all its processor time), and the balance: the points'
#     processor seconds over those of the busiest rank (its computing plus,
#     on rank 0, its coordinating), the speed-up the ranks reach when each
#     has a core of its own, whatever else the machine runs;
#  4. MPI: a fixed larger workload, uranium-238 at steps of 0.01 (6681
#     points), whole mpirun runs with 1, 2 and 4 ranks: wall time, speed-up
#     and parallel efficiency (speed-up over the ranks, or over the cores
#     when the ranks outnumber them), and the balance as in 3.
# Medians of RUNS rounds (default 5).
#   bench/surface.sh [RUNS]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
runs=${1:-5}
"$top/tools/deps.sh" time
build=$top/build/bench-surface
cmake -S "$top" -B "$build" -DNUCDEF_TESTS=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target nucdef nucdef-surface >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$top/data/DENSPARA.SKM" "$work/"
cd "$work"
cores=$(nproc)
surface=("$build/driver/nucdef-surface" 238U --beta2=-0.3:1.0:0.05 --beta4=-0.2:0.3:0.05 -o u238.csv)

# "wall user+sys" of one run.
timed() { /usr/bin/time -f "%e %U %S" -o "$work/t" "$@" >/dev/null 2>&1 </dev/null; awk '{print $1, $2 + $3}' "$work/t"; }
classic() { printf '238 92\n' | /usr/bin/time -f "%e %U %S" -o "$work/t" "$build/driver/nucdef" >/dev/null 2>&1; awk '{print $1, $2 + $3}' "$work/t"; }
median() { sort -g | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }

echo "== machine: $cores cores; load average $(cut -d' ' -f1-3 /proc/loadavg)"
echo "== 1. CPU seconds: a classic row (nucdef 238 92 / 11) beside a point (297-point surface, -j 1 / 297)"
: >"$work/p1"
for i in $(seq "$runs"); do
  read -r _ c < <(classic)
  read -r _ s < <(timed "${surface[@]}" -j 1)
  read -r _ one < <(timed "$build/driver/nucdef-surface" 238U --beta2 0.3 -o one.csv -j 1)
  awk -v c="$c" -v s="$s" -v o="$one" 'BEGIN {
    row = c / 11; point = s / 297; after = (s - o) / 296
    printf "%.5f %.6f %.4f %.3f %.6f %.4f\n", row, point, point / row, o, after, after / row }' >>"$work/p1"
  awk 'END { printf "   row %s s   point %s s   point/row %s   start-up %s s   point after start-up %s s   ratio %s\n", $1, $2, $3, $4, $5, $6 }' "$work/p1"
done
printf '   medians: row %s s, point %s s, point/row %s; start-up %s s, point after it %s s, ratio %s\n' \
  "$(cut -d' ' -f1 "$work/p1" | median)" "$(cut -d' ' -f2 "$work/p1" | median)" "$(cut -d' ' -f3 "$work/p1" | median)" \
  "$(cut -d' ' -f4 "$work/p1" | median)" "$(cut -d' ' -f5 "$work/p1" | median)" "$(cut -d' ' -f6 "$work/p1" | median)"

echo "== 2. the 297-point surface end to end: wall seconds with 1 and $cores workers, and CPU use"
: >"$work/p2"
for i in $(seq "$runs"); do
  read -r w1 c1 < <(timed "${surface[@]}" -j 1)
  read -r wn cn < <(timed "${surface[@]}" -j "$cores")
  awk -v a="$w1" -v b="$wn" -v cb="$cn" 'BEGIN { printf "%.3f %.3f %.3f %.2f\n", a, b, a / b, cb / b }' >>"$work/p2"
  awk 'END { printf "   -j 1 %s s   -j N %s s   speed-up %s   cores busy with -j N %s\n", $1, $2, $3, $4 }' "$work/p2"
done
printf '   medians: -j 1 %s s, -j N %s s, speed-up %s, cores busy %s\n' "$(cut -d' ' -f1 "$work/p2" | median)" \
  "$(cut -d' ' -f2 "$work/p2" | median)" "$(cut -d' ' -f3 "$work/p2" | median)" "$(cut -d' ' -f4 "$work/p2" | median)"
echo "   (wall times need an otherwise idle machine; see the load average above)"

# ---- MPI --------------------------------------------------------------------
if ! command -v mpirun >/dev/null || ! ldd "$build/driver/nucdef-surface" | grep -q libmpi; then
  echo "== 3./4. skipped: no mpirun, or nucdef-surface built without MPI (tools/deps.sh installs Open MPI)"
  exit 0
fi
export OMPI_ALLOW_RUN_AS_ROOT=1 OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1
# "wall-of-mpirun points-seconds coordination-percent balance" of one run under mpirun.
mpi() {
  local np=$1
  shift
  /usr/bin/time -f "%e" -o "$work/t" mpirun --oversubscribe -np "$np" "$build/driver/nucdef-surface" "$@" --timing \
    >/dev/null 2>"$work/e" </dev/null
  awk -v wall="$(cat "$work/t")" '
    / points in / { for (i = 1; i <= NF; ++i) if ($i == "in") t = $(i + 1) }
    /: rank 0: .*coordinating/ { s = $0; sub(/.*coordinating \(/, "", s); sub(/ %.*/, "", s); c = s; busy0 = $9 }
    /: rank [0-9]+: [0-9]+ points, / { work += $6; b = $6 + ($3 == "0:" ? busy0 : 0); if (b > top) top = b }
    END { printf "%s %s %s %s\n", wall, t, (c == "" ? "-" : c), (top > 0 ? sprintf("%.2f", work / top) : "-") }' "$work/e"
}
ranks=(1 2 4)
eff() { awk -v t1="$1" -v t="$2" -v np="$3" -v c="$cores" 'BEGIN { s = t1 / t; printf "%.2fx %.0f%%", s, 100 * s / (np < c ? np : c) }'; }

# One round of 1, 2 and 4 ranks: "T C B" for each (T the points' seconds
# inside the program with field 1, or mpirun's wall with field 0).
round() {
  local field=$1 line="" np w t c b
  shift
  for np in "${ranks[@]}"; do
    j=(); ((np == 1)) && j=(-j 1)
    read -r w t c b < <(mpi "$np" "$@" "${j[@]}")
    ((field)) || t=$w
    line+="$t $c $b "
  done
  echo "$line"
}
# The medians of a table of rounds.
report() {
  local t1 t2 t4
  t1=$(cut -d' ' -f1 "$1" | median); t2=$(cut -d' ' -f4 "$1" | median); t4=$(cut -d' ' -f7 "$1" | median)
  printf '   medians: 1 rank %s s; 2 ranks %s s, speed-up and efficiency %s, coordination %s %%, balance %s; 4 ranks %s s, %s, coordination %s %%, balance %s\n' \
    "$t1" "$t2" "$(eff "$t1" "$t2" 2)" "$(cut -d' ' -f5 "$1" | median)" "$(cut -d' ' -f6 "$1" | median)" \
    "$t4" "$(eff "$t1" "$t4" 4)" "$(cut -d' ' -f8 "$1" | median)" "$(cut -d' ' -f9 "$1" | median)"
}
show() { awk 'END { printf "   1 rank %s s   2 ranks %s s (coordination %s %%, balance %s)   4 ranks %s s (coordination %s %%, balance %s)\n", $1, $4, $5, $6, $7, $8, $9 }' "$1"; }

echo "== 3. the 297-point surface under mpirun: the points' wall seconds inside the program, speed-up, rank 0's coordination"
echo "   share, balance (goals on two free cores: 2 ranks at least 1.8x 1 rank, coordination below 5 %)"
: >"$work/p3"
for i in $(seq "$runs"); do
  round 1 "${surface[@]:1}" >>"$work/p3"
  show "$work/p3"
done
report "$work/p3"

big=("${surface[@]:1}")
big[1]=--beta2=-0.3:1.0:0.01
big[2]=--beta4=-0.2:0.3:0.01
echo "== 4. 6681 points (uranium-238, steps of 0.01): whole mpirun runs, wall seconds, speed-up and efficiency"
: >"$work/p4"
for i in $(seq "$runs"); do
  round 0 "${big[@]}" >>"$work/p4"
  show "$work/p4"
done
report "$work/p4"
echo "   (load average now $(cut -d' ' -f1-3 /proc/loadavg); wall times need an otherwise idle machine)"
