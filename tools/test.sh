#!/usr/bin/env bash
# Builds nucdef twice (plain, and with AddressSanitizer + UndefinedBehaviorSanitizer)
# and runs the whole test suite in both builds.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/deps.sh
jobs=$(nproc)
for kind in release sanitize; do
  dir=build/$kind
  san=OFF
  [ "$kind" = sanitize ] && san=ON
  cmake -S . -B "$dir" -DNUCDEF_SANITIZE=$san -DNUCDEF_TESTS=ON >/dev/null
  cmake --build "$dir" -j"$jobs"
  ctest --test-dir "$dir" --output-on-failure -j"$jobs" </dev/null
done
