#!/usr/bin/env bash
# count(DISTINCT c) over DISTINCT_ROWS rows (default 100000000) of 1,000 values in dictionary-compressed blocks on a
# served nordad: the distinct-value path of the blocks (optimize_domain_queries on) against the row scan of the same
# data (off, after a restart), beside PostgreSQL 15 and DuckDB (its npm package, installed into
# BUILD_FOLDER/distinct-scan-peer) loaded from the same SELECT in the same run. A restart after loading stores every
# block compressed. Prints per setting the rows the table scan handed on (EXPLAIN ANALYZE) and, for every system, the
# median milliseconds of each query over DISTINCT_RUNS runs (default 5; DISTINCT_PEER_RUNS, default 3, for the
# peers) as the client measures them (psql's \timing, performance.now() around DuckDB's runAndReadAll). nordad
# listens on DISTINCT_PORT (default 6711), PostgreSQL on the port after it; DISTINCT_PEERS=none leaves the peers out.
# Usage: bench/distinct-scan.sh BUILD_FOLDER (the folder that holds tools/nordad/nordad).
set -euo pipefail
build=$(cd "$1" && pwd)
root=$(cd "$(dirname "$0")/.." && pwd)
rows=${DISTINCT_ROWS:-100000000}
runs=${DISTINCT_RUNS:-5}
peer_runs=${DISTINCT_PEER_RUNS:-3}
port=${DISTINCT_PORT:-6711}
peers=${DISTINCT_PEERS:-all}
peer="$build/distinct-scan-peer"
source "$root/bench/served-peers.sh"

nordad="$build/tools/nordad/nordad"
database="$work/distinct.norda"
connection="host=127.0.0.1 port=$port user=distinct dbname=$database sslmode=disable"
sql() { psql -X -q -w -v ON_ERROR_STOP=1 -Atc "$1" "$2"; }
values="(g::bigint * 7919 % 1000)::integer"
queries=(
  "count(DISTINCT c)|SELECT count(DISTINCT c) FROM d"
  "DISTINCT c, counted|SELECT count(*) FROM (SELECT DISTINCT c FROM d) s"
)

# The median of the client's milliseconds over the runs of the statement in one session on the connection.
median_ms() {
  local statement=$1 count=$2 connection=$3 script="$work/runs.sql"
  { echo '\timing on'; for _ in $(seq "$count"); do echo "$statement;"; done; } >"$script"
  psql -X -q -w -v ON_ERROR_STOP=1 -At -f "$script" "$connection" | sed -n 's/^Time: \([0-9.]*\) ms.*/\1/p' |
    sort -n | awk '{ v[NR] = $1 } END { printf "%.2f", (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# Serves the database with the further run options; a clean stop of the one before writes its blocks compressed.
serve() {
  if [ -n "${nordad_pid:-}" ]; then
    kill "$nordad_pid"
    wait "$nordad_pid" 2>/dev/null || true
  fi
  "$nordad" run --database "$database" --log-dir "$work" --no-password --listen-connection "krv.tcp://127.0.0.1:$port" \
    --default-partition-count=1 "$@" </dev/null >>"$work/nordad.out" 2>&1 &
  nordad_pid=$!
  pids+=("$nordad_pid")
  wait_ready "$connection" "$nordad_pid" "$work/nordad.out"
}

"$nordad" configure --database "$database" --log-dir "$work" --init-user distinct --no-password </dev/null >/dev/null
serve
sql "CREATE TABLE d (c integer NOT NULL)" "$connection"
# In pieces of 10^7 rows, so that no statement holds all of them at once.
for ((from = 0; from < rows; from += 10000000)); do
  to=$((from + 10000000 < rows ? from + 10000000 : rows))
  sql "INSERT INTO d SELECT $values FROM generate_series($from, $((to - 1))) g" "$connection"
done
echo "== $rows rows of 1000 values, median ms of $runs runs on nordad, $peer_runs on the peers (load average $(cut -d' ' -f1 /proc/loadavg))"
for setting in true false; do
  serve "--optimize-domain-queries=$setting"
  for entry in "${queries[@]}"; do
    label=${entry%%|*}
    query=${entry#*|}
    answer=$(sql "$query" "$connection")
    scanned=$(sql "EXPLAIN (ANALYZE, VERBOSE) $query" "$connection" | grep -o '"tuplecount": [0-9]*' | sed -n 1p | grep -o '[0-9]*$')
    printf '%-22s nordad optimize_domain_queries=%-5s answer %s, rows handed on by the scan %10s, %10s ms\n' "$label" "$setting" \
      "$answer" "$scanned" "$(median_ms "$query" "$runs" "$connection")"
  done
done
# What any statement costs, for reading the times above.
printf '%-22s nordad %10s ms\n' "SELECT 1" "$(median_ms "SELECT 1" "$runs" "$connection")"
[ "$peers" = none ] && exit 0

start_postgres $((port + 1))
sql "CREATE TABLE d (c integer NOT NULL)" "$postgres_connection"
for ((from = 0; from < rows; from += 10000000)); do
  to=$((from + 10000000 < rows ? from + 10000000 : rows))
  sql "INSERT INTO d SELECT $values FROM generate_series($from, $((to - 1))) g" "$postgres_connection"
done
sql "VACUUM ANALYZE d" "$postgres_connection"
version=$(sql "SHOW server_version" "$postgres_connection")
for entry in "${queries[@]}"; do
  printf '%-22s PostgreSQL %s %10s ms\n' "${entry%%|*}" "$version" "$(median_ms "${entry#*|}" "$peer_runs" "$postgres_connection")"
done
kill "${pids[-1]}"

if [ ! -d "$peer/node_modules/@duckdb/node-api" ]; then
  npm install --silent --no-audit --no-fund --prefix "$peer" @duckdb/node-api >/dev/null
fi
cp "$root/bench/distinct-scan-duckdb.mjs" "$root/bench/duckdb-peer.mjs" "$peer/"
coproc duckdb { node "$peer/distinct-scan-duckdb.mjs" "$rows" "$peer_runs" "$values"; }
pids+=("$duckdb_PID")
read -r -u "${duckdb[0]}" version_line
for entry in "${queries[@]}"; do
  echo "${entry#*|}" >&"${duckdb[1]}"
  read -r -u "${duckdb[0]}" theirs
  printf '%-22s %s %10s ms\n' "${entry%%|*}" "$version_line" "$theirs"
done
