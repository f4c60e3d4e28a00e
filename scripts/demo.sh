#!/usr/bin/env bash
# The launcher's main job on this machine: build it, lay out a sample game folder, write the settings
# into the launcher with quillmark as an operator would, and run it.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --target brightmoor-launcher quillmark

demo=${BRIGHTMOOR_DEMO_DIR:-/tmp/brightmoor-demo}
server_url=${BRIGHTMOOR_SERVER_URL:-http://127.0.0.1:8080/}
rm -rf "$demo"
mkdir -p "$demo/game/system"
cp build/src/launcher/brightmoor-launcher "$demo/game/Brightmoor Launcher"
build/tools/quillmark/quillmark write "$demo/game/Brightmoor Launcher" \
    --news-url "${server_url}news.html" --server-url "$server_url" \
    --shortcut-name "Brightmoor" --shortcut-flag 1 --game-path 'system\game'

echo "== running $demo/game/Brightmoor Launcher"
"$demo/game/Brightmoor Launcher"
