#!/usr/bin/env bash
# count(DISTINCT c) over DISTINCT_ROWS rows (default 100000000) of 1,000 values in dictionary-compressed blocks on a
# served nordad: the distinct-value path of the blocks (optimize_domain_queries on) against the row scan of the same
# data (off, after a restart). A restart after loading stores every block compressed. Prints per setting the rows
# the table scan handed on (EXPLAIN ANALYZE) and the mean time of the query over DISTINCT_REPEATS runs (default 5).
# Usage: bench/distinct-scan.sh BUILD_FOLDER (the folder that holds tools/nordad/nordad).
set -euo pipefail
build=$(cd "$1" && pwd)
rows=${DISTINCT_ROWS:-100000000}
repeats=${DISTINCT_REPEATS:-5}
port=${DISTINCT_PORT:-6711}
source "$(dirname "$0")/served-peers.sh"

nordad="$build/tools/nordad/nordad"
database="$work/distinct.norda"
connection="host=127.0.0.1 port=$port user=distinct dbname=$database sslmode=disable"
sql() { psql -X -q -w -v ON_ERROR_STOP=1 -Atc "$1" "$connection"; }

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
sql "CREATE TABLE d (c integer NOT NULL)"
# In pieces of 10^7 rows, so that no statement holds all of them at once.
for ((from = 0; from < rows; from += 10000000)); do
  to=$((from + 10000000 < rows ? from + 10000000 : rows))
  sql "INSERT INTO d SELECT (g::bigint * 7919 % 1000)::integer FROM generate_series($from, $((to - 1))) g"
done
query="SELECT count(DISTINCT c) FROM d"
echo "== $query over $rows rows of 1000 values (load average $(cut -d' ' -f1 /proc/loadavg))"
for setting in true false; do
  serve "--optimize-domain-queries=$setting"
  answer=$(sql "$query")
  scanned=$(sql "EXPLAIN (ANALYZE, VERBOSE) $query" | grep -o '"tuplecount": [0-9]*' | sed -n 1p | grep -o '[0-9]*$')
  echo "optimize_domain_queries=$setting: answer $answer, rows handed on by the scan $scanned, $(mean_seconds "$query" "$repeats" "$connection") s per query"
done
# What any statement costs, for reading the times above.
echo "SELECT 1: $(mean_seconds "SELECT 1" "$repeats" "$connection") s per statement"
