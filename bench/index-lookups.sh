#!/usr/bin/env bash
# Index lookups of a served nordad against the scans they replace, on the same build and data. A table of
# INDEX_LOOKUP_ROWS rows (default 1000000) with an integer primary key, a tree index on (a, b) and a text
# column, and a table of 1000 probing rows: each query runs INDEX_LOOKUP_REPEATS times (default 20) in one
# session, once on a server whose table has the key and the index and once on a second server whose same table
# has neither: the index join against the hash join, a lookup of a leading key column against the scan, a
# whole-key lookup beside a restriction on another column against the scan, a unique key's lookup against the
# scan, and (the same on both) a restriction on a text column of 50 values, which the compressed blocks test
# on their codes. Prints the mean time per query.
# Usage: bench/index-lookups.sh BUILD_FOLDER (the folder that holds tools/nordad/nordad).
set -euo pipefail
build=$(cd "$1" && pwd)
rows=${INDEX_LOOKUP_ROWS:-1000000}
repeats=${INDEX_LOOKUP_REPEATS:-20}
port=${INDEX_LOOKUP_PORT:-6693}
source "$(dirname "$0")/served-peers.sh"


# Starts a server on a fresh database and fills it; withIndex says whether the table has its key and index.
start() {
  local name=$1 withIndex=$2
  start_nordad "$name" "$port" --allow-experimental --experimental-index-creation=true
  connection=$nordad_connection
  local key=
  if [ "$withIndex" = yes ]; then key=" PRIMARY KEY"; fi
  sql "CREATE TABLE p (id integer$key, a integer, b integer, s text, c text)"
  sql "INSERT INTO p SELECT g, g / 10, g % 10, 'row ' || g, 'v' || (g % 50) FROM generate_series(1, $rows) g"
  if [ "$withIndex" = yes ]; then sql "CREATE INDEX p_ab ON p USING tree (a, b)"; fi
  sql "CREATE TABLE q (pid integer)"
  sql "INSERT INTO q SELECT (g * 7919) % $rows + 1 FROM generate_series(1, 1000) g"
  sql "ANALYZE p"
  sql "ANALYZE q"
}
stop() {
  kill "$nordad_pid"
  wait "$nordad_pid" 2>/dev/null || true
}
sql() { psql -X -q -w -v ON_ERROR_STOP=1 -Atc "$1" "$connection"; }
# The mean seconds of the query over the repeats, in one session.
timed() { mean_seconds "$1" "$repeats" "$connection"; }

queries=("SELECT count(*), max(length(p.s)) FROM q JOIN p ON p.id = q.pid"
  "SELECT count(*), max(length(s)) FROM p WHERE a = 4242"
  "SELECT count(*) FROM p WHERE id = 424242 AND b > 0"
  "SELECT s FROM p WHERE id = 424243"
  "SELECT count(*) FROM p WHERE c = 'v7'")
labels=("index join of 1000 rows" "lookup of a leading key column" "key lookup beside another restriction" "unique key lookup"
  "text restriction on compressed blocks' codes (no index either side)")
declare -a indexed scanned
echo "== index lookups ($rows rows, load average $(cut -d' ' -f1 /proc/loadavg))"
start indexed yes
for i in "${!queries[@]}"; do indexed[$i]=$(timed "${queries[$i]}"); done
stop
start scanned no
for i in "${!queries[@]}"; do scanned[$i]=$(timed "${queries[$i]}"); done
stop
for i in "${!queries[@]}"; do
  echo "${labels[$i]}: index ${indexed[$i]} s, scan ${scanned[$i]} s per query"
done
