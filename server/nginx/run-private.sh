#!/usr/bin/env bash
# Runs the production recipe (brightmoor-update.conf and brightmoor-fpm.conf, unchanged but for their
# paths, port and user) as private processes: nginx and PHP-FPM from Debian's packages, with their
# configuration, pid files, socket and logs in WORK_DIR, on 127.0.0.1 and a free port. The system's own
# nginx and PHP-FPM services are neither needed nor touched. Used by the tests and the benchmarks.
#
#   server/nginx/run-private.sh start RELEASE_DIR WORK_DIR   prints the server URL
#   server/nginx/run-private.sh stop WORK_DIR
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
server_dir=$(cd "$here/.." && pwd)

usage() { echo "usage: $0 start RELEASE_DIR WORK_DIR | stop WORK_DIR" >&2; exit 2; }

stop() {
  local work=$1 pid_file pid
  for pid_file in "$work/nginx.pid" "$work/php-fpm.pid"; do
    [ -s "$pid_file" ] || continue
    pid=$(cat "$pid_file")
    kill -TERM "$pid" 2>/dev/null || true
    for _ in $(seq 1 50); do
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.1
    done
    rm -f "$pid_file"
  done
}

php_fpm=$(command -v php-fpm || ls /usr/sbin/php-fpm* 2>/dev/null | sort -V | tail -n1 || true)
nginx=$(command -v nginx || echo /usr/sbin/nginx)

start() {
  local release work port attempt
  release=$(cd "$1" && pwd)
  mkdir -p "$2"
  work=$(cd "$2" && pwd)
  [ -x "$php_fpm" ] || { echo "$0: php-fpm is not installed" >&2; exit 1; }
  [ -x "$nginx" ] || { echo "$0: nginx is not installed" >&2; exit 1; }
  mkdir -p "$work/nginx-temp"

  # As root both servers would drop to www-data, which cannot read a private temporary folder.
  local fpm_user=() nginx_user="" fpm_flags=()
  if [ "$(id -u)" -eq 0 ]; then
    fpm_user=(-e 's/^user = .*/user = root/' -e 's/^group = .*/group = root/'
              -e 's/^listen.owner = .*/listen.owner = root/' -e 's/^listen.group = .*/listen.group = root/')
    nginx_user="user root;"
    fpm_flags=(--allow-to-run-as-root)
  else
    fpm_user=(-e '/^user = /d' -e '/^group = /d' -e '/^listen.owner = /d' -e '/^listen.group = /d')
  fi

  sed -e "s|/run/php/brightmoor-fpm.sock|$work/php-fpm.sock|" \
      -e "s|^php_admin_value\[open_basedir\] = .*|php_admin_value[open_basedir] = $release/:$server_dir/:/tmp/|" \
      "${fpm_user[@]}" "$here/brightmoor-fpm.conf" > "$work/pool.conf"
  # Each request's peak PHP memory and duration, for the benchmarks.
  printf '%s\n' "access.log = $work/php-fpm-access.log" 'access.format = "%{bytes}M %{mili}d %m %r %s"' \
    >> "$work/pool.conf"
  cat > "$work/php-fpm.conf" <<CONF
[global]
pid = $work/php-fpm.pid
error_log = $work/php-fpm.log
daemonize = yes
include = $work/pool.conf
CONF
  if ! "$php_fpm" "${fpm_flags[@]}" --fpm-config "$work/php-fpm.conf" 2>>"$work/php-fpm.log"; then
    echo "$0: php-fpm did not start:" >&2
    cat "$work/php-fpm.log" >&2
    exit 1
  fi

  for attempt in 1 2 3 4 5; do
    port=$(php -r '$s = stream_socket_server("tcp://127.0.0.1:0"); echo parse_url("tcp://" . stream_socket_get_name($s, false), PHP_URL_PORT);')
    sed -e "s|^\( *\)listen 80;|\1listen 127.0.0.1:$port;|" \
        -e "s|root /srv/brightmoor/release;|root $release;|" \
        -e "s|alias /srv/brightmoor/release/;|alias $release/;|" \
        -e "s|/srv/brightmoor/server/download.php|$server_dir/download.php|" \
        -e "s|unix:/run/php/brightmoor-fpm.sock|unix:$work/php-fpm.sock|" \
        -e "s|include fastcgi_params;|include /etc/nginx/fastcgi_params;|" \
        "$here/brightmoor-update.conf" > "$work/server.conf"
    cat > "$work/nginx.conf" <<CONF
$nginx_user
worker_processes 2;
# A batch keeps one open file per object until it has been sent (README.md, "Serving a release").
worker_rlimit_nofile 16384;
pid $work/nginx.pid;
error_log $work/nginx-error.log;
events { worker_connections 1024; }
http {
    include /etc/nginx/mime.types;
    access_log $work/nginx-access.log;
    client_body_temp_path $work/nginx-temp/body;
    proxy_temp_path $work/nginx-temp/proxy;
    fastcgi_temp_path $work/nginx-temp/fastcgi;
    uwsgi_temp_path $work/nginx-temp/uwsgi;
    scgi_temp_path $work/nginx-temp/scgi;
    include $work/server.conf;
}
CONF
    if "$nginx" -p "$work" -c "$work/nginx.conf" -e "$work/nginx-error.log" 2>>"$work/nginx-error.log"; then
      for _ in $(seq 1 50); do
        [ -S "$work/php-fpm.sock" ] && [ -s "$work/nginx.pid" ] && break
        sleep 0.1
      done
      echo "http://127.0.0.1:$port/"
      return 0
    fi
  done
  echo "$0: nginx did not start:" >&2
  cat "$work/nginx-error.log" >&2
  stop "$work"
  exit 1
}

case "${1:-}" in
  start) [ $# -eq 3 ] || usage; start "$2" "$3" ;;
  stop) [ $# -eq 2 ] || usage; stop "$2" ;;
  *) usage ;;
esac
