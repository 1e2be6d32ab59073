#!/bin/sh
# Installs what the tests need, then builds pelc twice (plain, and with
# AddressSanitizer and UndefinedBehaviorSanitizer) with warnings as errors and
# runs every test in both; last, runs the README's first command as a user would.
set -eu
cd "$(dirname "$0")/.."

if ! /usr/bin/python3 -c 'import pytest' 2>/dev/null; then
  sudo=""
  [ "$(id -u)" = 0 ] || sudo=sudo
  $sudo apt-get update -qq || true
  $sudo apt-get install -y -qq python3-pytest
fi

jobs=$(nproc)
# Trees of their own: a user's build/ keeps the configuration the user gave it.
cmake -S . -B build-tests -G Ninja -DCMAKE_BUILD_TYPE=Release -DPELC_WERROR=ON
cmake --build build-tests
ctest --test-dir build-tests --output-on-failure -j"$jobs"

# Line tables only and light optimisation: sanitizer reports keep their positions, the build stays quick.
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" -DPELC_SANITIZE=ON \
  -DPELC_BENCH=OFF -DPELC_WERROR=ON
cmake --build build-asan
ctest --test-dir build-asan --output-on-failure -j"$jobs"

tests/readme_first_command.sh
