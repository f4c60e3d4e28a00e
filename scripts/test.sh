#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test; then builds the Qt-free libraries and
# their tests once more with AddressSanitizer and UBSan, and once with ThreadSanitizer (the decoder pool
# and the worker run several threads), and runs those.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build
ctest --test-dir build --output-on-failure

cmake -S . -B build-sanitize -G Ninja -DCMAKE_BUILD_TYPE=Debug -DBRIGHTMOOR_SANITIZE=ON \
      -DBRIGHTMOOR_BUILD_GUI=OFF -DBRIGHTMOOR_BUILD_BENCHMARKS=OFF
cmake --build build-sanitize
ctest --test-dir build-sanitize --output-on-failure

# Optimised: ThreadSanitizer slows instrumented code several times over, and the decoding tests push
# megabytes through it.
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBRIGHTMOOR_THREAD_SANITIZE=ON \
      -DBRIGHTMOOR_BUILD_GUI=OFF -DBRIGHTMOOR_BUILD_BENCHMARKS=OFF
cmake --build build-tsan
ctest --test-dir build-tsan --output-on-failure
