#!/usr/bin/env bash
# Installs the build into a temporary prefix (cmake --install) and runs every
# command from there, in a directory that holds nothing, with the source tree
# out of sight of the commands: each must start, answer --help with status 0,
# and find the shipped parameter table under PREFIX/share/nucdef; the Python
# module must import from the prefix with its own copy of the table.
#   tests/install/install_test.sh BUILD-DIR
set -euo pipefail
build=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null
mkdir "$work/empty"
cd "$work/empty"
fail() { echo "install test: $*" >&2; exit 1; }

for command in nucdef nucdef-fit nucdef-surface nucdef-search nucdef-chart nucdef-plot; do
  [ -x "$prefix/bin/$command" ] || fail "$prefix/bin/$command is not installed"
  "$prefix/bin/$command" --help >"$work/help" 2>"$work/err" || fail "$command --help exits $? ($(cat "$work/err"))"
  grep -q "$command" "$work/help" || fail "$command --help does not name the command"
done
if command -v go-md2man >/dev/null; then
  for command in nucdef nucdef-fit nucdef-surface nucdef-search nucdef-chart nucdef-plot; do
    page=$prefix/share/man/man1/$command.1
    [ -s "$page" ] || fail "no man page $page"
    grep -q "^$command \\\\- " "$page" || grep -q "^$command \\- " "$page" || fail "$page has no NAME line for $command"
  done
fi
[ -f "$prefix/share/nucdef/DENSPARA.SKM" ] || fail "the parameter table is not in $prefix/share/nucdef"
[ -f "$prefix/share/nucdef/ame2020_masses.csv" ] || fail "the measured masses are not in $prefix/share/nucdef"

# The installed nucdef-surface reads the installed table: a nucleus taken out
# of it is fitted, and the note names the installed file.
grep -v '^ *238\. *92\.' "$prefix/share/nucdef/DENSPARA.SKM" >"$work/table"
cp "$work/table" "$prefix/share/nucdef/DENSPARA.SKM"
"$prefix/bin/nucdef-surface" 208Pb --beta2 0,0.1 -o t.csv 2>"$work/err" || fail "nucdef-surface: $(cat "$work/err")"
[ "$(wc -l <t.csv)" = 3 ] || fail "nucdef-surface wrote $(wc -l <t.csv) lines, not a header and 2 rows"
"$prefix/bin/nucdef-search" 208Pb --beta2 0 --beta4 0 --beta6 0 -o s.csv 2>"$work/err" || fail "nucdef-search: $(cat "$work/err")"
[ "$(wc -l <s.csv)" = 2 ] || fail "nucdef-search wrote $(wc -l <s.csv) lines"
# The installed nucdef-chart reads the installed measured masses: 208Pb's is beside its own.
"$prefix/bin/nucdef-chart" --Z 82 --N 126 --beta2 0 --beta4 0 --beta6 0 -o c.csv 2>"$work/err" ||
  fail "nucdef-chart: $(cat "$work/err")"
grep -q '^208,82,126,.*,-21.748519,' c.csv || fail "nucdef-chart did not read the installed measured masses: $(cat c.csv)"
"$prefix/bin/nucdef-plot" curve t.csv -o t.png 2>"$work/err" || fail "nucdef-plot: $(cat "$work/err")"
[ -s t.png ] || fail "nucdef-plot drew nothing"
if "$prefix/bin/nucdef-surface" 238U --beta2 0 -o u.csv 2>"$work/err"; then
  grep -q "$prefix/bin/../share/nucdef/DENSPARA.SKM" "$work/err" ||
    fail "nucdef-surface did not read the installed table: $(cat "$work/err")"
else
  fail "nucdef-surface 238U: $(cat "$work/err")"
fi

# The classic program and the fit, from the prefix.
printf '208 82\n' | "$prefix/bin/nucdef" >/dev/null 2>"$work/err" && fail "nucdef ran without a DENSPARA.SKM here"
cp "$prefix/share/nucdef/DENSPARA.SKM" .
printf '208 82\n' | "$prefix/bin/nucdef" >/dev/null 2>"$work/err" || fail "nucdef: $(cat "$work/err")"
[ -s RESULT.DAT ] || fail "nucdef wrote no RESULT.DAT"

# The module, when it was built.
module=$(find "$prefix" -name '__init__.py' -path '*/nucdef/__init__.py' | head -n 1)
if [ -n "$module" ]; then
  PYTHONPATH=$(dirname "$(dirname "$module")") /usr/bin/python3 -c '
import sys, nucdef
assert nucdef.__file__.startswith(sys.argv[1]), nucdef.__file__
assert nucdef.default_params().startswith(sys.argv[1]) or nucdef.default_params() == "DENSPARA.SKM"
rows = nucdef.read_params()
assert len(rows["A"]) > 10
' "$prefix" || fail "the module does not work from $prefix"
fi
echo "install test: every command runs from $prefix"
