#!/usr/bin/env bash
# Runs every fuzz target for a bounded time on its seeds and saved finds.
#
#   scripts/fuzz.sh [BUILD_FOLDER [SECONDS_EACH [TARGET...]]]
#
# BUILD_FOLDER is a build configured with -DBRIGHTMOOR_BUILD_FUZZERS=ON and clang (scripts/test.sh makes
# build-fuzz), SECONDS_EACH defaults to 30. New inputs the fuzzer finds go to a scratch folder, so the
# source tree stays as it is. A crash stops the script with the input in BUILD_FOLDER/fuzz-finds/:
# copy it into fuzz/regressions/TARGET/ next to the fix, and the normal tests replay it from then on.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build-fuzz}
seconds=${2:-30}
shift $(( $# > 2 ? 2 : $# ))
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(update_list settings_payload resource_bundle pack_reader write_callback bz2_decoders)

finds="$build/fuzz-finds"
mkdir -p "$finds"
for target in "${targets[@]}"; do
  fuzzer="$build/fuzz/${target}_fuzzer"
  [ -x "$fuzzer" ] || { echo "fuzz.sh: $fuzzer is not built (cmake --build $build --target fuzzers)" >&2; exit 1; }
  scratch=$(mktemp -d)
  inputs=("$build/fuzz-seeds/$target")
  [ -d "fuzz/regressions/$target" ] && inputs+=("fuzz/regressions/$target")
  echo "fuzz.sh: $target for ${seconds}s"
  # Bounded per input and in memory, so that a slow or greedy input counts as a find, not a hang.
  if ! "$fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
       -artifact_prefix="$finds/$target-" "$scratch" "${inputs[@]}" > "$finds/$target.log" 2>&1; then
    tail -n 60 "$finds/$target.log" >&2
    rm -rf "$scratch"
    echo "fuzz.sh: $target found a fault; the input is in $finds/" >&2
    exit 1
  fi
  grep -E '^stat::number_of_executed_units|^Done' "$finds/$target.log" || true
  rm -rf "$scratch"
done
echo "fuzz.sh: ${#targets[@]} targets ran ${seconds}s each without a find"
