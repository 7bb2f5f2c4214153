#!/usr/bin/env bash
# Poisson solver benchmark: installs the peers libeigen3-dev and libfftw3-dev
# (and Google Benchmark and pkg-config, which the bench tree and the FFTW
# lookup use) if missing, builds in build-bench-poi and runs bench_poisson.
#   bench/poisson.sh
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/tools/deps.sh" libeigen3-dev libfftw3-dev libbenchmark-dev pkg-config
build=$top/build-bench-poi
cmake -S "$top" -B "$build" -DNUCDEF_BENCH=ON -DNUCDEF_TESTS=OFF >/dev/null
cmake --build "$build" -j2 --target bench_poisson >/dev/null
"$build/bench/bench_poisson"
