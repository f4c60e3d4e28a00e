#!/usr/bin/env bash
# Builds the Debian packages brightmoor-tools, brightmoor-launcher and brightmoor-server into
# OUT_DIR (default: packages/), from a Release build of the product alone in BUILD_DIR
# (default: build-package). Programs and the news panel's module are stripped when they are linked,
# before their resources are appended: a strip afterwards would cut the resources off. The build is
# configured with the packages' own prefix (/usr): the launcher looks for its news panel module in the
# library folder it was configured with.
#   bash scripts/package.sh [BUILD_DIR] [OUT_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir=${1:-build-package}
out_dir=${2:-packages}

bash scripts/install-deps.sh

cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
      -DCMAKE_EXE_LINKER_FLAGS=-s \
      -DCMAKE_MODULE_LINKER_FLAGS=-s \
      -DBRIGHTMOOR_BUILD_TESTS=OFF -DBRIGHTMOOR_BUILD_BENCHMARKS=OFF -DBRIGHTMOOR_BUILD_GUI=ON \
      ${BRIGHTMOOR_PACKAGE_CMAKE_ARGS:-}
cmake --build "$build_dir"
mkdir -p "$out_dir"
(cd "$build_dir" && cpack -G DEB -B "$PWD/cpack")
cp "$build_dir"/cpack/*.deb "$out_dir"/
ls -l "$out_dir"/*.deb
