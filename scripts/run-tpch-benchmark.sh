#!/usr/bin/env bash
# TPC-H beside DuckDB on a Release build: generates the tables (scale factor TPCH_SCALE_FACTOR, default 1),
# runs them on DuckDB (its npm package, installed into a folder of its own under the build folder) and on a
# served nordad (load time, each query's median of 5 runs, geometric mean, peak memory, the ratios to
# DuckDB, the read bandwidth with the least time of Q1 and Q6), and measures the first result of SELECT 1
# over the wire protocol (median of 1000) on nordad and on a local PostgreSQL 15 in the same run.
# Queries nordad cannot run yet are reported as not run; the script still finishes.
set -euo pipefail
build=$(cd "$1" && pwd)
root=$(cd "$(dirname "$0")/.." && pwd)
scale=${TPCH_SCALE_FACTOR:-1}
nordad_port=${TPCH_NORDAD_PORT:-6400}
postgres_port=${TPCH_POSTGRES_PORT:-6450}
data="$build/tpch-sf$scale"
peer="$build/tpch-peer"
source "$root/bench/served-peers.sh"

if [ ! -f "$data/lineitem.tbl" ]; then
  echo "== generating TPC-H at scale factor $scale"
  "$build/bench/tpch/tpch_generate" --scale-factor "$scale" --output "$data"
fi

echo "== DuckDB"
if [ ! -d "$peer/node_modules/@duckdb/node-api" ]; then
  npm install --silent --no-audit --no-fund --prefix "$peer" @duckdb/node-api >/dev/null
fi
cp "$root/bench/tpch/peer/duckdb-tpch.mjs" "$peer/"
node "$peer/duckdb-tpch.mjs" "$data" "$root/bench/tpch" 5 "$work/duckdb.tsv" || echo "DuckDB's run failed"

echo "== nordad"
start_nordad tpch "$nordad_port" --allow-experimental --experimental-index-creation=true \
  --experimental-view-creation=true --experimental-persisted-view-creation=true
peer_arguments=()
[ -f "$work/duckdb.tsv" ] && peer_arguments=(--peer "$work/duckdb.tsv" --peer-name duckdb)
"$build/bench/tpch/tpch_run" --connection "$nordad_connection" --data "$data" --runs 5 --server-pid "$nordad_pid" \
  --select-one 1000 --bandwidth --results "$work/nordad.tsv" "${peer_arguments[@]}"

echo "== PostgreSQL 15: SELECT 1"
start_postgres "$postgres_port"
"$build/bench/tpch/tpch_run" --connection "$postgres_connection" --select-one 1000 --skip-queries
