#!/usr/bin/env bash
# One window partition of WINDOW_ROWS rows (default 2000000) on a served nordad, walked by one worker and by all:
# the same queries on a server whose queries may use a single thread and on one with the default limit. A running
# sum, a sliding sum and row_number over ORDER BY the unique key, then two functions over one window, the first of
# which stores its results with the rows before the second is walked (one partition, and 1000 partitions); each
# query runs WINDOW_REPEATS times (default 5) in one session and reads one digest row. Last, DISTINCT aggregates over
# sliding frames: the counting table of count(DISTINCT) over the one partition, and the refold of sum(DISTINCT) over
# 1000 partitions. Prints the mean time per
# query of each server and the machine's core count; with the walk shared, the partition costs a fraction of the
# serial time.
# Usage: bench/window-partition.sh BUILD_FOLDER (the folder that holds tools/nordad/nordad).
set -euo pipefail
build=$(cd "$1" && pwd)
rows=${WINDOW_ROWS:-2000000}
repeats=${WINDOW_REPEATS:-5}
port=${WINDOW_PORT:-6697}
source "$(dirname "$0")/served-peers.sh"

sql() { psql -X -q -w -v ON_ERROR_STOP=1 -Atc "$1" "$connection"; }
timed() { mean_seconds "$1" "$repeats" "$connection"; }

queries=("SELECT max(w) FROM (SELECT sum(x) OVER (ORDER BY k ROWS UNBOUNDED PRECEDING) AS w FROM s) q"
  "SELECT max(w) FROM (SELECT sum(x) OVER (ORDER BY k ROWS BETWEEN 99 PRECEDING AND CURRENT ROW) AS w FROM s) q"
  "SELECT max(w) FROM (SELECT row_number() OVER (ORDER BY k) AS w FROM s) q"
  "SELECT max(a), max(b) FROM (SELECT sum(x) OVER w AS a, row_number() OVER w AS b FROM s WINDOW w AS (ORDER BY k ROWS BETWEEN 99 PRECEDING AND CURRENT ROW)) q"
  "SELECT max(a), max(b) FROM (SELECT avg(x) OVER w AS a, lag(x) OVER w AS b FROM s WINDOW w AS (PARTITION BY k % 1000 ORDER BY k)) q"
  "SELECT max(w) FROM (SELECT count(DISTINCT x) OVER (ORDER BY k ROWS BETWEEN 99 PRECEDING AND CURRENT ROW) AS w FROM s) q"
  "SELECT max(w) FROM (SELECT sum(DISTINCT x) OVER (PARTITION BY k % 1000 ORDER BY k ROWS BETWEEN 9 PRECEDING AND CURRENT ROW) AS w FROM s) q")
echo "== one window partition of $rows rows, $(nproc) cores (load average $(cut -d' ' -f1 /proc/loadavg))"
for threads in 1 default; do
  # DISTINCT over a window is experimental.
  options=(--allow-experimental --experimental-holistic-aggregates=true)
  [ "$threads" = default ] || options+=(--soft-concurrent-query-thread-limit="$threads")
  start_nordad "window$threads" "$port" "${options[@]}"
  connection=$nordad_connection
  sql "CREATE TABLE s (k integer, x integer)"
  sql "INSERT INTO s SELECT g, (g::bigint * 7919) % 1000 FROM generate_series(1, $rows) g"
  for query in "${queries[@]}"; do echo "threads $threads: $query: $(timed "$query") s per query"; done
  kill "$nordad_pid"
  wait "$nordad_pid" 2>/dev/null || true
  port=$((port + 1))
done
