#!/usr/bin/env bash
# Installs the client library alone into a fresh prefix, builds the example against that prefix
# only, runs it with the server found through NORDA_PATH, and checks its answer and that no
# server it started is left afterwards.
set -euo pipefail
build=$(realpath "$1") compiler=$2 source=$(realpath "$3") server_directory=$(realpath "$4")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cmake --install "$build" --prefix "$work/prefix" --component korvanenordaapi >/dev/null
library=$(dirname "$(find "$work/prefix" -name 'libkorvanenordaapi.so' | head -n 1)")
"$compiler" -std=c11 -Wall -Wextra -Werror -pedantic -I"$work/prefix/include" "$source" -L"$library" -lkorvanenordaapi \
   -Wl,-rpath,"$library" -o "$work/count_sum"
# The marker in the environment, which the server inherits, finds the servers of this run alone.
marker="NORDA_EXAMPLE_RUN=$$-$RANDOM"
cd "$work"
answer=$(env "$marker" NORDA_PATH="$server_directory" "$work/count_sum" "$work/example.norda")
if [ "$answer" != "100000 5000050000" ]; then
   echo "unexpected answer: $answer" >&2
   exit 1
fi
for _ in $(seq 1 600); do
   left=$(grep -lsz "^$marker\$" /proc/[0-9]*/environ | cut -d/ -f3 || true)
   if [ -z "$left" ]; then
      echo "$answer"
      exit 0
   fi
   sleep 0.1
done
echo "nordad still running after the example ended: $left" >&2
exit 1
