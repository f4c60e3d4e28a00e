#!/usr/bin/env bash
# Checks that PROGRAM answers --version ("NAME VERSION") and --help ("Usage: NAME ...") on stdout with
# exit code 0, without starting any work. Used for the benchmarks and for the installed programs.
#   bash scripts/check-answers.sh PROGRAM NAME
set -uo pipefail
program=${1:?usage: check-answers.sh PROGRAM NAME}
name=${2:?usage: check-answers.sh PROGRAM NAME}

version=$(timeout 20 "$program" --version </dev/null) || { echo "$name --version failed ($?)" >&2; exit 1; }
[[ $version =~ ^$name\ [0-9]+\.[0-9]+\.[0-9]+ ]] || { echo "$name --version said: $version" >&2; exit 1; }
help=$(timeout 20 "$program" --help </dev/null) || { echo "$name --help failed ($?)" >&2; exit 1; }
first_line=${help%%$'\n'*}
[[ $first_line == "Usage: $name" || $first_line == "Usage: $name "* ]] || { echo "$name --help said: ${help%%$'\n'*}" >&2; exit 1; }
echo "$name answers --version and --help"
