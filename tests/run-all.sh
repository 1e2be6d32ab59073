#!/bin/sh
# Installs what the tests need, then builds pelc twice (plain, and with
# AddressSanitizer and UndefinedBehaviorSanitizer) and runs every test in both.
set -eu
cd "$(dirname "$0")/.."

if ! /usr/bin/python3 -c 'import pytest' 2>/dev/null; then
  sudo=""
  [ "$(id -u)" = 0 ] || sudo=sudo
  $sudo apt-get update -qq || true
  $sudo apt-get install -y -qq python3-pytest
fi

jobs=$(nproc)
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build
ctest --test-dir build --output-on-failure -j"$jobs"

cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPELC_SANITIZE=ON -DPELC_BENCH=OFF
cmake --build build-asan
ctest --test-dir build-asan --output-on-failure -j"$jobs"
