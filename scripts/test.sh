#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test; then builds everything once more
# with AddressSanitizer and UBSan (the Qt controls on the offscreen platform included) and runs those
# tests; then the Qt-free libraries and their tests with ThreadSanitizer (the decoder pool and the worker
# run several threads); then builds the fuzz targets with clang and runs each for a short while on its
# seeds. Between the first two, it builds the Debian packages and checks them installed.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build
ctest --test-dir build --output-on-failure

# The Debian packages, from a Release build of the product of their own, installed into a throw-away
# root and run from there.
bash scripts/package.sh build-package packages
bash scripts/check-packages.sh packages

# LeakSanitizer stays on and needs no suppressions: Qt's offscreen platform frees what the tests use.
cmake -S . -B build-sanitize -G Ninja -DCMAKE_BUILD_TYPE=Debug -DBRIGHTMOOR_SANITIZE=ON \
      -DBRIGHTMOOR_BUILD_GUI=ON -DBRIGHTMOOR_BUILD_BENCHMARKS=OFF
cmake --build build-sanitize
ctest --test-dir build-sanitize --output-on-failure

# Optimised: ThreadSanitizer slows instrumented code several times over, and the decoding tests push
# megabytes through it.
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBRIGHTMOOR_THREAD_SANITIZE=ON \
      -DBRIGHTMOOR_BUILD_GUI=OFF -DBRIGHTMOOR_BUILD_BENCHMARKS=OFF
cmake --build build-tsan
ctest --test-dir build-tsan --output-on-failure

cmake -S . -B build-fuzz -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DBRIGHTMOOR_BUILD_FUZZERS=ON -DBRIGHTMOOR_BUILD_GUI=OFF -DBRIGHTMOOR_BUILD_TESTS=OFF \
      -DBRIGHTMOOR_BUILD_BENCHMARKS=OFF
cmake --build build-fuzz --target fuzzers
bash scripts/fuzz.sh build-fuzz "${BRIGHTMOOR_FUZZ_SECONDS:-30}"
