#!/usr/bin/env bash
# Installs, from Debian's packages, what building and testing nucdef needs and
# a fresh machine may lack.  Extra package names given as arguments are
# installed too (the benchmarks' peers).  Does nothing when all are present.
set -euo pipefail
pkgs=(g++ cmake make libgtest-dev libgmock-dev "$@")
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
