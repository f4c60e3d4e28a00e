#!/usr/bin/env bash
# Installs the packages in PACKAGE_DIR into a throw-away root (dpkg -x, nothing touches the system's
# package database) and checks them as an operator would meet them: every installed operator program
# answers --version and --help, its manual page is shown by man from that root, the launcher template
# still carries its resources and comes with its news panel module, the server recipe is complete; then
# lintian checks the packages' metadata when it is installed (errors fail, warnings are listed).
#   bash scripts/check-packages.sh PACKAGE_DIR
set -euo pipefail

package_dir=${1:?usage: check-packages.sh PACKAGE_DIR}
root=$(mktemp -d /tmp/brightmoor-package-root.XXXXXX)
trap 'rm -rf "$root"' EXIT

fail() { echo "check-packages: $*" >&2; exit 1; }

for package in brightmoor-tools brightmoor-launcher brightmoor-server; do
  deb=$(ls "$package_dir"/${package}_*.deb 2>/dev/null | head -n1)
  [ -n "$deb" ] || fail "no $package package in $package_dir"
  dpkg-deb --info "$deb" >/dev/null || fail "$deb is no Debian package"
  dpkg -x "$deb" "$root"
  printf '%-22s %8s bytes  Depends: %s\n' "$package" "$(stat -c %s "$deb")" \
         "$(dpkg-deb -f "$deb" Depends)"
done

for program in brightmoor-publish brightmoor-update quillmark resource-tool packtool; do
  binary="$root/usr/bin/$program"
  [ -x "$binary" ] || fail "$program is not installed under /usr/bin"
  bash "$(dirname "$0")/check-answers.sh" "$binary" "$program" >/dev/null || fail "$program does not answer"
  page=$(MANPATH="$root/usr/share/man" MANWIDTH=100 man -P cat "$program" 2>/dev/null) ||
    fail "man shows no page for $program"
  grep -q "^NAME" <<<"$page" || fail "the manual page of $program has no NAME section"
done

launcher="$root/usr/bin/brightmoor-launcher"
[ -x "$launcher" ] || fail "the launcher is not installed under /usr/bin"
"$root/usr/bin/resource-tool" "$launcher" list >/dev/null ||
  fail "the installed launcher lost its resources"
news_module=$(ls "$root"/usr/lib/*/brightmoor/brightmoor-news.so 2>/dev/null | head -n1)
[ -n "$news_module" ] || fail "the launcher's news panel module is not installed under /usr/lib/*/brightmoor"

for file in download.php nginx/brightmoor-update.conf nginx/brightmoor-fpm.conf; do
  [ -f "$root/usr/share/brightmoor/server/$file" ] || fail "the server recipe lacks $file"
done
php -l "$root/usr/share/brightmoor/server/download.php" >/dev/null || fail "download.php does not parse"

if command -v lintian >/dev/null; then
  report=$(lintian --no-tag-display-limit "$package_dir"/*.deb 2>&1 || true)
  warnings=$(grep -E '^W: ' <<<"$report" || true)
  errors=$(grep -E '^E: ' <<<"$report" || true)
  [ -z "$warnings" ] || { echo "lintian warnings:"; echo "$warnings"; }
  [ -z "$errors" ] || { echo "lintian errors:"; echo "$errors"; fail "lintian found errors"; }
fi
echo "check-packages: the packages install and answer"
