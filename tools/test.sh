#!/usr/bin/env bash
# Builds nucdef twice and runs the tests in both builds, each test in one of them:
#  - build/release, the plain build: the end-to-end cases (the commands run
#    whole, MPI jobs, the search and chart commands, the install, the quick
#    start, the pictures, the Python module, the fuzz targets), the outputs
#    pinned byte for byte and the heavy cases the sanitizers skip
#    (NUCDEF_UNIT_TESTS=OFF);
#  - build/sanitize, with AddressSanitizer + UndefinedBehaviorSanitizer: the
#    libraries with their unit and fault tests and the programs those run
#    (NUCDEF_END_TO_END=OFF).
# The two builds go side by side, so that the cores one leaves idle (its links,
# its longest tests) the other fills; the sanitizer build's output is shown
# when it is done.  The status is a failure when anything in either failed.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/deps.sh
jobs=$(nproc)
cmake -S . -B build/release -DNUCDEF_SANITIZE=OFF -DNUCDEF_TESTS=ON -DNUCDEF_UNIT_TESTS=OFF >/dev/null
cmake -S . -B build/sanitize -DNUCDEF_SANITIZE=ON -DNUCDEF_TESTS=ON -DNUCDEF_END_TO_END=OFF >/dev/null

log=build/sanitize/test.log
(cmake --build build/sanitize -j"$jobs" && ctest --test-dir build/sanitize --output-on-failure -j"$jobs" </dev/null) \
  >"$log" 2>&1 &
sanitize=$!
# An interrupted run takes the sanitizer build with it.
trap 'kill $sanitize 2>/dev/null || true' INT TERM

status=0
{ cmake --build build/release -j"$jobs" && ctest --test-dir build/release --output-on-failure -j"$jobs" </dev/null; } ||
  status=1
wait $sanitize || status=1
echo "== the sanitizer build ($log)"
cat "$log"
if ((status)); then
  echo "tools/test.sh: a build or a test failed (above)" >&2
fi
exit $status
