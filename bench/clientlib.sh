#!/usr/bin/env bash
# The client library against the system's PostgreSQL client on one instance that the library starts
# (bench/clientlib says what is measured). Usage: bench/clientlib.sh BUILD_FOLDER [ROWS].
set -euo pipefail
build=$(cd "$1" && pwd)
rows=${2:-10000000}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$build/bench/clientlib/clientlib_bench" "$build/tools/nordad" "$work" "$rows"
