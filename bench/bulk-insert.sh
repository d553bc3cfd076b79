#!/usr/bin/env bash
# Loading rates of a served nordad. First row by row against bulk on the same build: eight INSERT ... SELECT
# of 131072 rows each (an estimate of at most 131072 rows inserts row by row) against eight of 131073 (bulk).
# Then, for each row count of BULK_INSERT_ROWS (default "1000000 10000000"), the rows per second of
# INSERT ... SELECT from generate_series into an empty table, of CREATE TABLE AS, and of COPY FROM of a text
# file of the same rows (through psql's \copy), each committed in autocommit.
# BULK_INSERT_SERVER_ARGUMENTS are given to the server: "--bulk-table-population=false" makes CREATE TABLE
# AS and COPY insert row by row (INSERT ... SELECT of more than 131072 estimated rows still loads in bulk).
# Usage: bench/bulk-insert.sh BUILD_FOLDER (the folder that holds tools/nordad/nordad).
set -euo pipefail
build=$(cd "$1" && pwd)
counts=${BULK_INSERT_ROWS:-"1000000 10000000"}
port=${BULK_INSERT_PORT:-6691}
source "$(dirname "$0")/served-peers.sh"

connection="host=127.0.0.1 port=$port user=bulk dbname=$work/bulk.norda sslmode=disable"
now() { date +%s.%N; }
elapsed() { echo "$2 - $1" | bc; }
sql() { psql -X -q -w -v ON_ERROR_STOP=1 -Atc "$1" "$connection"; }
# Runs the statement and prints its rate for the row count.
timed() {
  local rows=$1 label=$2 statement=$3 begin took
  begin=$(now)
  sql "$statement" >/dev/null
  took=$(elapsed "$begin" "$(now)")
  echo "$label: $rows rows in $took s, $(echo "$rows / $took" | bc) rows/s"
}

# shellcheck disable=SC2086
start_nordad bulk "$port" ${BULK_INSERT_SERVER_ARGUMENTS:-}

rows="SELECT i::bigint AS i, i % 1000 AS d, 'row ' || (i % 5000) || ' of the load' AS s FROM generate_series(1, ROWS) AS g(i)"
echo "== bulk insert (load average $(cut -d' ' -f1 /proc/loadavg))"
for n in 131072 131073; do
  sql "CREATE TABLE threshold_$n (i bigint, d int, s text)"
  select=${rows//ROWS/$n}
  begin=$(now)
  for _ in $(seq 8); do sql "INSERT INTO threshold_$n $select" >/dev/null; done
  took=$(elapsed "$begin" "$(now)")
  label="row by row"
  [ "$n" -gt 131072 ] && label="bulk"
  echo "$label (8 x INSERT ... SELECT of $n rows): $((8 * n)) rows in $took s, $(echo "8 * $n / $took" | bc) rows/s"
  sql "DROP TABLE threshold_$n"
done
for n in $counts; do
  select=${rows//ROWS/$n}
  sql "CREATE TABLE s_$n (i bigint, d int, s text)"
  timed "$n" "INSERT ... SELECT" "INSERT INTO s_$n $select"
  timed "$n" "CREATE TABLE AS" "CREATE TABLE c_$n AS $select"
  awk -v n="$n" 'BEGIN { for (i = 1; i <= n; i++) printf "%d\t%d\trow %d of the load\n", i, i % 1000, i % 5000 }' >"$work/rows.tsv"
  sql "CREATE TABLE k_$n (i bigint, d int, s text)"
  begin=$(now)
  psql -X -q -w -v ON_ERROR_STOP=1 -c "\\copy k_$n FROM '$work/rows.tsv'" "$connection" >/dev/null
  took=$(elapsed "$begin" "$(now)")
  echo "COPY FROM: $n rows in $took s, $(echo "$n / $took" | bc) rows/s"
  found=$(sql "SELECT (SELECT count(*) FROM s_$n) + (SELECT count(*) FROM c_$n) + (SELECT count(*) FROM k_$n)")
  [ "$found" -eq $((3 * n)) ] || { echo "the tables hold $found rows, not $((3 * n))" >&2; exit 1; }
  for table in s c k; do sql "DROP TABLE ${table}_$n"; done
  rm -f "$work/rows.tsv"
done
