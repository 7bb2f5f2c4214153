#!/usr/bin/env bash
# Adaptive cubature benchmark: installs the peer library libcubature-dev (and Google
# Benchmark, which the bench tree looks for) if missing, builds the benchmarks in
# build-bench and runs bench_cubature.
#   bench/cubature.sh
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/tools/deps.sh" libcubature-dev libbenchmark-dev
build=$top/build-bench
cmake -S "$top" -B "$build" -DNUCDEF_BENCH=ON -DNUCDEF_TESTS=OFF >/dev/null
cmake --build "$build" -j2 --target bench_cubature >/dev/null
"$build/bench/bench_cubature"
