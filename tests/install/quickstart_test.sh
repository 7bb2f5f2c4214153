#!/usr/bin/env bash
# Runs the README's quick start as written: the build installed where
# tools/run.sh installs it (build/run/prefix, under a scratch copy of the
# repository's top that holds only that prefix and the shipped data), then
# every command of the section "## Quick start", in order, in one shell that
# stops at the first failure; each picture it draws must be there.
#   tests/install/quickstart_test.sh SOURCE-DIR BUILD-DIR
set -euo pipefail
source=$1
build=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/top/build/run"
ln -s "$source/data" "$work/top/data"
cmake --install "$build" --prefix "$work/top/build/run/prefix" >/dev/null
# The section's code blocks: its lines indented by four spaces, unindented.
awk '/^## Quick start/ { on = 1; next } /^## / { on = 0 } on && /^    / { print substr($0, 5) }' \
  "$source/README.md" >"$work/quickstart.sh"
[ -s "$work/quickstart.sh" ] || { echo "quick start test: no commands found in $source/README.md" >&2; exit 1; }
cd "$work/top"
if ! bash -euo pipefail "$work/quickstart.sh" >"$work/out" 2>"$work/err"; then
  echo "quick start test: a command failed; the commands:" >&2
  cat -n "$work/quickstart.sh" >&2
  echo "its output:" >&2
  tail -n 30 "$work/out" "$work/err" >&2
  exit 1
fi
for picture in $(grep -o -- '-o [a-z0-9-]*\.png' "$work/quickstart.sh" | cut -c4-); do
  [ -s "work/$picture" ] || { echo "quick start test: work/$picture was not drawn" >&2; exit 1; }
done
echo "quick start test: $(grep -c . "$work/quickstart.sh") lines ran as written"
