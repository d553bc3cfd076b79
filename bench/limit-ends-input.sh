#!/usr/bin/env bash
# LIMIT over long inputs on a served nordad: a limit ends the scan, sequence or join below it once its rows have
# passed, so its time does not grow with the input. A table of LIMIT_ROWS rows (default 10000000) scanned in full
# (count) for comparison, then the first row of the table, the only matching row of a selective filter, the first
# rows of a sequence of 10^12 values and of a join; each query runs LIMIT_REPEATS times (default 5) in one session.
# Prints the mean time per query.
# Usage: bench/limit-ends-input.sh BUILD_FOLDER (the folder that holds tools/nordad/nordad).
set -euo pipefail
build=$(cd "$1" && pwd)
rows=${LIMIT_ROWS:-10000000}
repeats=${LIMIT_REPEATS:-5}
port=${LIMIT_PORT:-6697}
source "$(dirname "$0")/served-peers.sh"

sql() { psql -X -q -w -v ON_ERROR_STOP=1 -Atc "$1" "$connection"; }
timed() { mean_seconds "$1" "$repeats" "$connection"; }

start_nordad limit "$port"
connection=$nordad_connection
sql "CREATE TABLE big (a integer, c integer)"
sql "INSERT INTO big SELECT g % 100, g FROM generate_series(1, $rows) g"
echo "== LIMIT over $rows rows (load average $(cut -d' ' -f1 /proc/loadavg))"
for query in "SELECT count(*) FROM big" "SELECT * FROM big LIMIT 1" "SELECT * FROM big WHERE c = 17 LIMIT 1" \
  "SELECT count(*) FROM (SELECT * FROM big LIMIT 1000000) l" \
  "SELECT * FROM generate_series(1, 1000000000000) g WHERE g = 17 LIMIT 1" \
  "SELECT * FROM big b JOIN (SELECT a FROM big WHERE c <= 100) p ON b.a = p.a LIMIT 10"; do
  echo "$query: $(timed "$query") s per query"
done
kill "$nordad_pid"
wait "$nordad_pid" 2>/dev/null || true
