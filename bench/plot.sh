#!/usr/bin/env bash
# nucdef-plot on large surface tables: whole-process wall time, CPU time and
# peak memory of drawing a 10^6-row table (one nucleus on a 1000 x 1000 grid of
# beta2 and beta4) as curves and as a surface, and of refusing a table of more
# rows than it reads (MAX_ROWS + 1 rows, refused with the limit).
#   bench/plot.sh
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/tools/deps.sh" time
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
table() {  # rows of beta2 (ni values) x beta4 (nj values)
  /usr/bin/python3 - "$1" "$2" >"$3" <<'PY'
import sys
ni, nj = int(sys.argv[1]), int(sys.argv[2])
w = sys.stdout.write
w("A,Z,beta2,beta3,beta4,beta5,beta6,E,E_def,E_skyrme,E_coul_exch,E_coul_dir,R_p,R_n,Q0_p,rms_p,rms_n,params\n")
for i in range(ni):
    b2 = -0.5 + i * 2.0 / ni
    for j in range(nj):
        b4 = -0.3 + j * 0.6 / nj
        e = -10 * (b2 - 0.2) ** 2 * (b2 + 0.3) * (b2 - 0.8) + 50 * (b4 - 0.05 * b2) ** 2
        w(f"238,92,{b2!r},0,{b4!r},0,0,{-1800 + e!r},{e!r},-2750.1,-35.2,984.5,7.1,7.2,1272.3,5.8,5.9,file\n")
PY
}
limit=$(cd "$top/plot" && /usr/bin/python3 -c "from nucdef_plot.files import MAX_ROWS; print(MAX_ROWS)")
table 1000 1000 big.csv
table 1 $((limit + 1)) over.csv
export MPLBACKEND=Agg MPLCONFIGDIR=$work/mpl
for cmd in "curve big.csv -o c.png" "surface big.csv -o s.png" "curve over.csv -o o.png"; do
  echo "== nucdef-plot $cmd"
  /usr/bin/time -f "%e s wall  %U s user  %M KiB peak" "$top/plot/nucdef-plot" $cmd 2>&1 | tail -3 || true
done
