#!/usr/bin/env bash
# Builds every command (and the Python module), installs them into
# build/run/prefix (bin/, share/man/, the module under lib/), and runs nucdef
# in the directory run/ for one nucleus (default:
# lead-208, A = 208, Z = 82); shows the report and leaves RESULT.DAT in run/,
# with its picture RESULT.png beside it when Debian's python3 has matplotlib.
# The parameter file is run/DENSPARA.SKM: a copy of the shipped
# data/DENSPARA.SKM made on the first run, kept afterwards (so that records
# appended to it with nucdef-fit stay), or a copy of the file given.
#   tools/run.sh [A Z [parameter-file]]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
a=${1:-208}
z=${2:-82}
params=${3:-}
[ -n "$params" ] && params=$(cd "$(dirname "$params")" && pwd)/$(basename "$params")
"$top/tools/deps.sh"
echo "tools/run.sh: building every command and the Python module in build/run (a few minutes the first time)" >&2
cmake -S "$top" -B "$top/build/run" -DNUCDEF_TESTS=OFF >/dev/null
cmake --build "$top/build/run" -j"$(nproc)" >/dev/null
cmake --install "$top/build/run" --prefix "$top/build/run/prefix" >/dev/null
echo "tools/run.sh: the commands are in $top/build/run/prefix/bin (export PATH=$top/build/run/prefix/bin:\$PATH)" >&2
mkdir -p "$top/run"
cd "$top/run"
if [ -n "$params" ]; then
  cp "$params" DENSPARA.SKM
elif [ ! -e DENSPARA.SKM ]; then
  cp "$top/data/DENSPARA.SKM" DENSPARA.SKM
fi
echo "tools/run.sh: nucdef for A = $a, Z = $z on $top/run/DENSPARA.SKM" >&2
printf '%s %s\n' "$a" "$z" | "$top/build/run/prefix/bin/nucdef"
# The picture of the run; without matplotlib, or when the report cannot be drawn
# (a nucleus missing from the parameter file), the run still succeeds and says so.
rm -f RESULT.png
if ! /usr/bin/python3 -c 'import matplotlib, numpy' 2>/dev/null; then
  echo "No picture: Debian's python3 lacks matplotlib (tools/deps.sh installs python3-matplotlib)."
elif "$top/build/run/prefix/bin/nucdef-plot" curve RESULT.DAT -o RESULT.png; then
  echo "Picture of the run: $top/run/RESULT.png"
else
  echo "No picture: nucdef-plot could not draw RESULT.DAT (see above)."
fi
