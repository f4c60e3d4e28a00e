#!/usr/bin/env bash
# Formats our C++ files with the root .clang-format. Only *.cpp and *.h: clang-format takes any file for
# C++, and run over a CMakeLists.txt it rewrites comments and indentation into nonsense.
set -euo pipefail
cd "$(dirname "$0")/.."
git ls-files -z -- '*.cpp' '*.h' | xargs -0 clang-format -i
