#!/usr/bin/env bash
# ORDER BY ... LIMIT per outer row (LATERAL) on a served nordad: the sort that counts the limit in each outer row's
# group keeps only the best rows of every group while its input is stored. A table of GROUPED_ROWS rows (default
# 10000000) in 1000 groups of its column a, read by LATERAL subqueries that keep 3 rows of each outer row, and for
# comparison the same rows as an OFFSET without a limit, which keeps every row of a group until it is sorted. Each
# query runs GROUPED_REPEATS times (default 3) in one session; prints the mean time per query and the sort's
# memory-bytes from EXPLAIN ANALYZE.
# Usage: bench/grouped-sort-limit.sh BUILD_FOLDER (the folder that holds tools/nordad/nordad).
set -euo pipefail
build=$(cd "$1" && pwd)
rows=${GROUPED_ROWS:-10000000}
repeats=${GROUPED_REPEATS:-3}
port=${GROUPED_PORT:-6699}
source "$(dirname "$0")/served-peers.sh"

sql() { psql -X -q -w -v ON_ERROR_STOP=1 -Atc "$1" "$connection"; }
timed() { mean_seconds "$1" "$repeats" "$connection"; }
# The memory-bytes figures that EXPLAIN ANALYZE shows for the query's operators.
memory() { sql "EXPLAIN (ANALYZE, VERBOSE) $1" | grep -o '"memory-bytes": [0-9]*' | tr '\n' ' '; }

start_nordad grouped "$port"
connection=$nordad_connection
sql "CREATE TABLE big (a integer, c integer)"
sql "INSERT INTO big SELECT g % 1000, g FROM generate_series(1, $rows) g"
sql "CREATE TABLE o (a integer)"
sql "INSERT INTO o SELECT g FROM generate_series(0, 999) g"
echo "== ORDER BY ... LIMIT per outer row over $rows rows in 1000 groups (load average $(cut -d' ' -f1 /proc/loadavg))"
for query in "SELECT count(*), sum(l.c) FROM o, LATERAL (SELECT c FROM big WHERE big.a = o.a ORDER BY c DESC LIMIT 3) l" \
  "SELECT count(*), sum(l.c) FROM o, LATERAL (SELECT c FROM big WHERE big.a = o.a ORDER BY c DESC LIMIT 3 OFFSET 2) l" \
  "SELECT count(*), sum(l.c) FROM o, LATERAL (SELECT c FROM big WHERE big.a = o.a ORDER BY c OFFSET $((rows / 1000 - 3))) l"; do
  echo "$query: $(timed "$query") s per query; $(memory "$query")"
done
kill "$nordad_pid"
wait "$nordad_pid" 2>/dev/null || true
