#!/usr/bin/env bash
# Window aggregates over sliding frames on a served nordad: sum over ROWS frames of 10, 1000 and 100000 rows that
# move with the current row, min over a frame of 1000 rows, and, for comparison, the running sum whose frame only
# grows; a RANGE frame of 1000 key values, whose bounds are searched per row; a frame of 10 rows in each of 1000
# and of 100000 partitions; last_value, nth_value and last_value ignoring NULLs. A table of WINDOW_ROWS rows (default 1000000), one partition but for those two; each
# query runs WINDOW_REPEATS times (default 5) in one session and reads one digest row. Prints the mean time per query; with segment trees the
# sliding frames cost little more than the running sum, whatever their size. Then the median and the 100th row of a
# sliding frame of 1001 rows by an ordering of their own, on servers whose selectors keep their partial order from
# row to row (incremental_nthvalue on) and rebuild it for every row (off); and the 100th row and the lead by that
# ordering over sixteen partitions.
# Usage: bench/sliding-window.sh BUILD_FOLDER (the folder that holds tools/nordad/nordad).
# 2026-12-31 00:20 UTC, 1000000 rows, two servers side by side (load average about 30), mean seconds of five sums
# before and after the frame aggregates found their frames in the generated walk, with a running record carried
# from row to row, instead of reading the frames the run-time window computed for every row:
#   ROWS BETWEEN 999 PRECEDING AND CURRENT ROW 0.340 / 0.312; 99999 PRECEDING 0.369 / 0.357; ROWS UNBOUNDED
#   PRECEDING 0.219 / 0.188; RANGE BETWEEN 999 PRECEDING AND CURRENT ROW 0.339 / 0.278; ROWS BETWEEN 500 PRECEDING
#   AND 499 FOLLOWING EXCLUDE CURRENT ROW 0.290 / 0.267.
set -euo pipefail
build=$(cd "$1" && pwd)
rows=${WINDOW_ROWS:-1000000}
repeats=${WINDOW_REPEATS:-5}
port=${WINDOW_PORT:-6695}
source "$(dirname "$0")/served-peers.sh"

sql() { psql -X -q -w -v ON_ERROR_STOP=1 -Atc "$1" "$connection"; }
# The mean seconds of the query over the repeats, in one session.
timed() { mean_seconds "$1" "$repeats" "$connection"; }

start_nordad window "$port"
connection=$nordad_connection
sql "CREATE TABLE s (k integer, x integer)"
sql "INSERT INTO s SELECT g, (g::bigint * 7919) % 1000 FROM generate_series(1, $rows) g"
echo "== window aggregates over $rows rows (load average $(cut -d' ' -f1 /proc/loadavg))"
for frame in "ROWS BETWEEN 9 PRECEDING AND CURRENT ROW" "ROWS BETWEEN 999 PRECEDING AND CURRENT ROW" \
  "ROWS BETWEEN 99999 PRECEDING AND CURRENT ROW" "ROWS UNBOUNDED PRECEDING" "RANGE BETWEEN 999 PRECEDING AND CURRENT ROW"; do
  echo "sum(x) OVER (ORDER BY k $frame): $(timed "SELECT max(w) FROM (SELECT sum(x) OVER (ORDER BY k $frame) AS w FROM s) q") s per query"
done
echo "min(x) OVER (ORDER BY k ROWS BETWEEN 500 PRECEDING AND 499 FOLLOWING): $(timed \
  "SELECT max(w) FROM (SELECT min(x) OVER (ORDER BY k ROWS BETWEEN 500 PRECEDING AND 499 FOLLOWING) AS w FROM s) q") s per query"
# Values of other rows, found from each row's frame bounds as the rows are walked: the last peer (searched once per
# peer group), the third row of a RANGE frame less the current row, the last value ignoring NULLs carried along.
for function in "last_value(x) OVER (ORDER BY k / 10)" \
  "nth_value(x, 3) OVER (ORDER BY k RANGE BETWEEN 999 PRECEDING AND CURRENT ROW EXCLUDE CURRENT ROW)" \
  "last_value(nullif(x, 7)) IGNORE NULLS OVER (ORDER BY k ROWS BETWEEN 999 PRECEDING AND CURRENT ROW)"; do
  echo "$function: $(timed "SELECT max(w) FROM (SELECT $function AS w FROM s) q") s per query"
done
# Many small partitions: each hash group's trees are built by the worker that walks it.
for partitions in 1000 100000; do
  echo "sum(x) OVER (PARTITION BY k % $partitions ORDER BY k ROWS BETWEEN 9 PRECEDING AND CURRENT ROW): $(timed \
    "SELECT max(w) FROM (SELECT sum(x) OVER (PARTITION BY k % $partitions ORDER BY k ROWS BETWEEN 9 PRECEDING AND CURRENT ROW) AS w FROM s) q") s per query"
done
kill "$nordad_pid"
wait "$nordad_pid" 2>/dev/null || true
for incremental in true false; do
  port=$((port + 1))
  start_nordad "holistic$incremental" "$port" --allow-experimental --experimental-holistic-aggregates=true --incremental-nthvalue="$incremental"
  connection=$nordad_connection
  sql "CREATE TABLE s (k integer, x integer)"
  sql "INSERT INTO s SELECT g, (g::bigint * 7919) % 1000 FROM generate_series(1, $rows) g"
  for function in "holistic_percentile_disc(0.5 ORDER BY x)" "holistic_nth_value(x, 100 ORDER BY x)"; do
    echo "incremental_nthvalue $incremental: $function OVER (ORDER BY k ROWS BETWEEN 500 PRECEDING AND 500 FOLLOWING): $(timed \
      "SELECT max(w) FROM (SELECT $function OVER (ORDER BY k ROWS BETWEEN 500 PRECEDING AND 500 FOLLOWING) AS w FROM s) q") s per query"
  done
  # Sixteen partitions, which the workers walk side by side.
  for function in "holistic_nth_value(x, 100 ORDER BY x)" "holistic_lead(x, 10 ORDER BY x)"; do
    echo "incremental_nthvalue $incremental: $function OVER (PARTITION BY k % 16 ORDER BY k ROWS BETWEEN 500 PRECEDING AND 500 FOLLOWING): $(timed \
      "SELECT max(w) FROM (SELECT $function OVER (PARTITION BY k % 16 ORDER BY k ROWS BETWEEN 500 PRECEDING AND 500 FOLLOWING) AS w FROM s) q") s per query"
  done
  kill "$nordad_pid"
  wait "$nordad_pid" 2>/dev/null || true
done
