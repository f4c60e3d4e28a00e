#!/usr/bin/env bash
# The local update server: PHP's built-in web server on 127.0.0.1 serving a release folder (files.xml,
# the objects) and download.php. It takes a free port and prints the server URL to give the launcher.
#
#   server/serve-local.sh RELEASE_DIR [--port N] [--log FILE] [--pid-file FILE]
#
# With --pid-file the server keeps running in the background (stop it with: kill "$(cat FILE)");
# otherwise it runs until Ctrl-C.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

usage() { echo "usage: $0 RELEASE_DIR [--port N] [--log FILE] [--pid-file FILE]" >&2; exit 2; }
release="" port=0 log="" pid_file=""
while [ $# -gt 0 ]; do
  case "$1" in
    --port) [ $# -ge 2 ] || usage; port=$2; shift 2 ;;
    --log) [ $# -ge 2 ] || usage; log=$2; shift 2 ;;
    --pid-file) [ $# -ge 2 ] || usage; pid_file=$2; shift 2 ;;
    -*) usage ;;
    *) [ -z "$release" ] || usage; release=$1; shift ;;
  esac
done
[ -n "$release" ] || usage
[ -d "$release" ] || { echo "$0: $release is not a folder" >&2; exit 1; }
release=$(cd "$release" && pwd)
[ -n "$log" ] || log=$(mktemp "${TMPDIR:-/tmp}/brightmoor-serve.XXXXXX")

# Port 0 lets the system choose; the server prints the address it got.
BRIGHTMOOR_RELEASE_ROOT="$release" php -S "127.0.0.1:$port" -t "$release" "$here/router.php" \
  </dev/null >"$log" 2>&1 &
pid=$!

url=""
for _ in $(seq 1 100); do
  url=$(grep -o -m1 'http://127\.0\.0\.1:[0-9]*' "$log" || true)
  [ -n "$url" ] && break
  if ! kill -0 "$pid" 2>/dev/null; then
    echo "$0: the server did not start:" >&2
    cat "$log" >&2
    exit 1
  fi
  sleep 0.1
done
if [ -z "$url" ]; then
  kill "$pid"
  echo "$0: the server did not report its address" >&2
  exit 1
fi

echo "$url/"
if [ -n "$pid_file" ]; then
  echo "$pid" > "$pid_file"
  exit 0
fi
trap 'kill "$pid" 2>/dev/null' EXIT INT TERM
wait "$pid"
