#!/usr/bin/env bash
# Runs the commands of the operator's guide that are marked runnable (fenced blocks opened with
# "```sh runnable"), in the guide's order, in one shell, in a temporary folder that holds a small
# sample game, with the programs of this build first on PATH. A command of the guide that fails fails
# the test, so the guide cannot drift from the programs.
#   operating_guide_test.sh GUIDE SERVER_DIR PROGRAM...
set -euo pipefail
guide=$(realpath "$1")
server_dir=$(realpath "$2")
shift 2

work=$(mktemp -d /tmp/brightmoor-guide.XXXXXX)
cleanup() {
  [ -f "$work/server.pid" ] && kill "$(cat "$work/server.pid")" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work/bin"
for program in "$@"; do
  ln -s "$(realpath "$program")" "$work/bin/$(basename "$program")"
done

# The sample game: a program, data in nested folders, one file of a few hundred kilobytes.
mkdir -p "$work/game/system" "$work/game/data/maps"
printf '#!/bin/sh\necho game\n' > "$work/game/system/game"
chmod +x "$work/game/system/game"
printf 'hello\n' > "$work/game/data/readme.txt"
head -c 300000 /dev/urandom > "$work/game/data/maps/north.map"

script="$work/guide.sh"
awk '/^```sh runnable$/ { inside = 1; next } /^```$/ { inside = 0; next } inside { print }' "$guide" > "$script"
[ -s "$script" ] || { echo "no runnable commands in $guide" >&2; exit 1; }

cd "$work"
PATH="$work/bin:$PATH" BRIGHTMOOR_SERVER_DIR="$server_dir" bash -euo pipefail -x "$script"
echo "every runnable command of the guide ran"
