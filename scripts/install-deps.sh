#!/usr/bin/env bash
# Installs everything the launcher, its tools and its tests need, from Debian's packages.
# Idempotent: when every package is already there it only checks and returns.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git
  qt6-base-dev qt6-webengine-dev libgl-dev
  libcurl4-openssl-dev libssl-dev libbz2-dev bzip2 lbzip2 curl libpugixml-dev
  libgtest-dev libgmock-dev googletest libcpp-httplib-dev
  fonts-inter fonts-noto-core
  php-cli php-fpm php-bz2 nginx xvfb xauth lbzip2
  dbus x11-utils
  clang libclang-rt-14-dev
  locales
  help2man lintian man-db
)

# A locale whose decimal mark is a comma, so tests can show that our number texts ignore the locale.
test_locale=de_DE.UTF-8
have_test_locale() { locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; }

missing=()
for package in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${db:Status-Status}' "$package" 2>/dev/null || true)
  [ "$status" = "installed" ] || missing+=("$package")
done

if [ ${#missing[@]} -eq 0 ] && have_test_locale; then
  exit 0
fi

if [ "$(id -u)" -ne 0 ]; then
  echo "install-deps: missing packages (${missing[*]}) or the $test_locale locale; run this script as root" >&2
  exit 1
fi

if [ ${#missing[@]} -ne 0 ]; then
  echo "install-deps: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

if ! have_test_locale; then
  sed -i "s/^# *\($test_locale UTF-8\)/\1/" /etc/locale.gen
  grep -q "^$test_locale UTF-8" /etc/locale.gen || echo "$test_locale UTF-8" >> /etc/locale.gen
  locale-gen >/dev/null
fi
