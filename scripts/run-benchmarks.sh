#!/usr/bin/env bash
# Runs every benchmark program of a build directory.
set -euo pipefail
build=$1
found=0
for b in "$build"/bench/*_bench; do
  [ -x "$b" ] || continue
  found=1
  echo "== $(basename "$b")"
  "$b"
done
[ "$found" -eq 1 ] || echo "No benchmarks are built yet."
echo "== TPC-H"
"$(dirname "$0")/run-tpch-benchmark.sh" "$build"
echo "== speed after a crash"
"$(dirname "$0")/../bench/crash-restart.sh" "$build"
echo "== many tables"
"$(dirname "$0")/../bench/table-scale.sh" "$build"
echo "== many writers"
"$(dirname "$0")/../bench/writers/many-writers.sh" "$build"
echo "== statement latency"
"$(dirname "$0")/../bench/statement-latency.sh" "$build"
echo "== bulk insert"
"$(dirname "$0")/../bench/bulk-insert.sh" "$build"
echo "== index lookups"
"$(dirname "$0")/../bench/index-lookups.sh" "$build"
echo "== client library"
"$(dirname "$0")/../bench/clientlib.sh" "$build"
echo "== sorts, top-N and grouping beside DuckDB"
"$(dirname "$0")/../bench/sortgroup/sort-group.sh" "$build"
echo "== cluster"
"$(dirname "$0")/../bench/cluster.sh" "$build"
