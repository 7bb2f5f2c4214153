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
# The status is a failure when anything in either failed; the second build
# and its tests run even when the first failed.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/deps.sh
jobs=$(nproc)
# The two configurations at once: each is a few seconds of probing on one core.
cmake -S . -B build/release -DNUCDEF_SANITIZE=OFF -DNUCDEF_TESTS=ON -DNUCDEF_UNIT_TESTS=OFF >/dev/null &
release_configure=$!
cmake -S . -B build/sanitize -DNUCDEF_SANITIZE=ON -DNUCDEF_TESTS=ON -DNUCDEF_END_TO_END=OFF >/dev/null
wait $release_configure

# One build after the other, each on every core: two builds side by side
# compile four files at once on two cores and took longer in all (the
# caches), and each build leaves a core idle only for a few seconds.
status=0
for build in build/release build/sanitize; do
  echo "== $build"
  { cmake --build "$build" -j"$jobs" && ctest --test-dir "$build" --output-on-failure -j"$jobs" </dev/null; } ||
    status=1
done
if ((status)); then
  echo "tools/test.sh: a build or a test failed (above)" >&2
fi
exit $status
