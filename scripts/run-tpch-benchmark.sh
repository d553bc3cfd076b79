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
work=$(mktemp -d)
chmod 755 "$work"
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

# Waits until a server answers SELECT 1, at most a minute.
wait_ready() {
  for _ in $(seq 600); do
    if psql -X -w -Atc 'SELECT 1' "$1" >/dev/null 2>&1; then return 0; fi
    sleep 0.1
  done
  echo "the server of \"$1\" did not start" >&2
  return 1
}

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
nordad="$build/tools/nordad/nordad"
"$nordad" configure --database "$work/tpch.norda" --log-dir "$work" --init-user tpch --no-password </dev/null >/dev/null
"$nordad" run --database "$work/tpch.norda" --log-dir "$work" --no-password --listen-connection "krv.tcp://127.0.0.1:$nordad_port" \
  --allow-experimental --experimental-index-creation=true --experimental-view-creation=true \
  --experimental-persisted-view-creation=true </dev/null >"$work/nordad.out" 2>&1 &
pids+=($!)
nordad_pid=$!
nordad_connection="host=127.0.0.1 port=$nordad_port user=tpch dbname=$work/tpch.norda sslmode=disable"
wait_ready "$nordad_connection"
peer_arguments=()
[ -f "$work/duckdb.tsv" ] && peer_arguments=(--peer "$work/duckdb.tsv" --peer-name duckdb)
"$build/bench/tpch/tpch_run" --connection "$nordad_connection" --data "$data" --runs 5 --server-pid "$nordad_pid" \
  --select-one 1000 --bandwidth --results "$work/nordad.tsv" "${peer_arguments[@]}"

echo "== PostgreSQL 15: SELECT 1"
postgres_bin=/usr/lib/postgresql/15/bin
as_postgres=()
if [ "$(id -u)" -eq 0 ]; then
  chown postgres: "$work"
  as_postgres=(setpriv --reuid=postgres --regid=postgres --init-groups)
fi
"${as_postgres[@]}" "$postgres_bin/initdb" -D "$work/pg" -A trust -U postgres --no-sync --no-instructions >/dev/null
"${as_postgres[@]}" "$postgres_bin/postgres" -D "$work/pg" -p "$postgres_port" -k "$work" -c listen_addresses=127.0.0.1 \
  </dev/null >"$work/postgres.log" 2>&1 &
pids+=($!)
postgres_connection="host=127.0.0.1 port=$postgres_port user=postgres dbname=postgres sslmode=disable"
wait_ready "$postgres_connection"
"$build/bench/tpch/tpch_run" --connection "$postgres_connection" --select-one 1000 --skip-queries
