#!/usr/bin/env bash
# Installs, from Debian's packages, what building and testing nucdef needs and
# a fresh machine may lack.  Extra package names given as arguments are
# installed too (the benchmarks' peers).  Does nothing when all are present.
set -euo pipefail
# g++, CMake and GoogleTest build and test the programs; CLI11 parses the
# command lines of the new commands; NLopt minimises over several deformation
# parameters in nucdef-search (BOBYQA); Open MPI runs nucdef-surface on clusters;
# Eigen diagonalises the single-particle Hamiltonians; pybind11 builds the
# Python module (with Python's headers, python3-dev); matplotlib, NumPy and
# pytest make and test the pictures and the module;
# clang and its runtime libraries build the fuzz target of the reader.
pkgs=(g++ cmake make libgtest-dev libgmock-dev
      libcli11-dev libnlopt-dev libopenmpi-dev openmpi-bin libeigen3-dev pybind11-dev python3-pybind11 python3-dev
      python3-numpy python3-matplotlib python3-pytest clang libclang-rt-dev "$@")
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq </dev/null
  apt-get install -y -qq "${missing[@]}" </dev/null
fi
