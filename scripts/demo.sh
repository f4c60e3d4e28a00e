#!/usr/bin/env bash
# The launcher's main job on this machine: build it, make a small sample game, publish it with
# brightmoor-publish, signed with a publisher key made for the demo, and serve it with the local server recipe (with a news page beside it), write the settings into a copy of the launcher with quillmark as an
# operator would, and run it. With a display the window appears and updates the game; without one it
# runs on a virtual display (xvfb-run), and a picture of the window after the run is saved.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --target brightmoor-launcher brightmoor-publish quillmark screen-shot

demo=${BRIGHTMOOR_DEMO_DIR:-/tmp/brightmoor-demo}
rm -rf "$demo"
mkdir -p "$demo/sample/system" "$demo/sample/data/maps" "$demo/sample/data/sound" "$demo/game"

# The sample game: a few MB in nested folders and a game program that says it ran.
cat > "$demo/sample/system/game" <<'GAME'
#!/bin/sh
here=$(dirname "$0")
date > "$here/game-ran.txt"
echo "Brightmoor (sample game) started from $here"
GAME
head -c 3000000 /dev/urandom > "$demo/sample/data/maps/moorland.map"
head -c 1500000 /dev/urandom > "$demo/sample/data/sound/wind.ogg"
seq 1 50000 > "$demo/sample/data/tables.txt"
printf '[game]\nlanguage=en\n' > "$demo/sample/system/game.ini"
cat > "$demo/news.html" <<'NEWS'
<!DOCTYPE html>
<html style="height:100%"><head><meta charset="utf-8"><title>Brightmoor news</title></head>
<body style="margin:0;min-height:100%;font-family:sans-serif;color:#ecd296;background:linear-gradient(#161b26,#2a2230)">
<div style="padding:48px 64px">
<h1 style="font-weight:500;letter-spacing:2px">NEWS FROM THE MOOR</h1>
<p style="color:#d8ccb0;max-width:640px">The sample release is served from this machine. The launcher
compared it with the game folder, fetched what was missing and checked every file's digest.</p>
<p><a style="color:#c9a45c" href="https://example.org/">A link opens in your browser</a></p>
</div></body></html>
NEWS

# The publisher's key: made once, kept beside the demo and never inside the release folder the server
# serves. The release is signed with it and the launcher takes only what it signed.
public_key=$(build/tools/publisher/brightmoor-publish keygen "$demo/publisher.pem")
build/tools/publisher/brightmoor-publish build "$demo/sample" "$demo/release" \
    --sign-key "$demo/publisher.pem" --valid-days 30
build/tools/publisher/brightmoor-publish verify "$demo/release" --public-key "$public_key"
# The recipe serves the release only; the news page beside it opens from its file.

cleanup() {
  [ -s "$demo/server.pid" ] && kill "$(cat "$demo/server.pid")" 2>/dev/null || true
}
trap cleanup EXIT
server_url=$(bash server/serve-local.sh "$demo/release" --pid-file "$demo/server.pid" --log "$demo/server.log")
echo "== update server at $server_url"

launcher="$demo/game/Brightmoor Launcher"
cp build/src/launcher/brightmoor-launcher "$launcher"
# The news panel is a module the launcher loads from beside its own file after the first frame.
cp build/src/launcher/brightmoor-news.so "$demo/game/"
build/tools/quillmark/quillmark write "$launcher" \
    --news-url "file://$demo/news.html" --server-url "$server_url" \
    --shortcut-name "Brightmoor" --shortcut-flag 1 --game-path 'system\game' \
    --public-key "$public_key"

if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  echo "== running $launcher"
  "$launcher"
  exit 0
fi

# No display: the launcher runs on a virtual one until its run has written data.dat beside the game,
# then the screen is saved and the launcher closed.
shot="$demo/launcher.png"
echo "== no display: running $launcher under xvfb-run"
xvfb-run -a -s "-screen 0 1400x900x24" bash -c '
  "$1" > "$4/launcher.log" 2>&1 &
  pid=$!
  for _ in $(seq 1 600); do [ -e "$2" ] && break; sleep 0.1; done
  sleep 2
  "$3" "$5"
  kill $pid 2>/dev/null || true
' demo "$launcher" "$demo/game/system/data.dat" "$PWD/build/tools/screen_shot/screen-shot" "$demo" "$shot"
if diff -r "$demo/sample" "$demo/game" --exclude=data.dat --exclude=release.dat --exclude="Brightmoor Launcher" --exclude=brightmoor-news.so >/dev/null; then
  echo "== the game folder now equals the published sample game"
else
  echo "== the game folder differs from the published sample game" >&2
  exit 1
fi
echo "== screenshot of the window after the run: $shot"
