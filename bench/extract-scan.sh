#!/usr/bin/env bash
# Rows per second and per core of scans of ROWS rows (default 100000000) of (id bigint, g integer, v smallint,
# r integer) written by rvxwrite into extract files, plain and encoded (affine id, frame-of-reference g, dictionary v,
# run-length r), against the same rows in a block-layout table of the same served nordad. Each query runs
# EXTRACT_RUNS times (default 5) in one psql session; the median milliseconds are psql's \timing, the CPU seconds
# those the server spent over all the runs (/proc/PID/stat), so rows per CPU second is the figure per core whatever
# the parallelism. A restart after loading stores the table's blocks compressed. The writer holds every value in
# memory: about 11 GB at 10^8 rows. nordad listens on EXTRACT_PORT (default 6713).
# Usage: bench/extract-scan.sh BUILD_FOLDER [ROWS] (the folder that holds tools/nordad/nordad).
set -euo pipefail
build=$(cd "$1" && pwd)
root=$(cd "$(dirname "$0")/.." && pwd)
rows=${2:-100000000}
runs=${EXTRACT_RUNS:-5}
port=${EXTRACT_PORT:-6713}
source "$root/bench/served-peers.sh"

nordad="$build/tools/nordad/nordad"
rvxwrite="$build/tools/rvxwrite/program/rvxwrite"
database="$work/extract.norda"
connection="host=127.0.0.1 port=$port user=extract dbname=$database sslmode=disable"
sql() { psql -X -q -w -v ON_ERROR_STOP=1 -Atc "$1" "$connection"; }
ticks_per_second=$(getconf CLK_TCK)

# The rows, the same for the files and the table: id 1..ROWS, g of 100,000 values, v of 16 values, r in runs of
# 100,000 rows.
row_expressions="i::bigint, (i::bigint * 7919 % 100000)::integer, (i % 16)::smallint, i / 100000"
rows_text() {
  awk -v n="$rows" 'BEGIN { for (i = 1; i <= n; ++i) printf "%d\t%d\t%d\t%d\n", i, (i * 7919) % 100000, i % 16, int(i / 100000) }'
}

# The CPU ticks the server has spent so far, user and system.
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$nordad_pid/stat"; }

# Prints the median client milliseconds of the runs of the statement in one session, and the server's CPU seconds
# over all of them.
measure() {
  local statement=$1 script="$work/runs.sql" before after median
  { echo '\timing on'; for _ in $(seq "$runs"); do echo "$statement;"; done; } >"$script"
  before=$(cpu_ticks)
  median=$(psql -X -q -w -v ON_ERROR_STOP=1 -At -f "$script" "$connection" | sed -n 's/^Time: \([0-9.]*\) ms.*/\1/p' |
    sort -n | awk '{ v[NR] = $1 } END { printf "%.2f", (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }')
  after=$(cpu_ticks)
  echo "$median $(awk -v t=$((after - before)) -v hz="$ticks_per_second" 'BEGIN { printf "%.2f", t / hz }')"
}

serve() {
  if [ -n "${nordad_pid:-}" ]; then
    kill "$nordad_pid"
    wait "$nordad_pid" 2>/dev/null || true
  fi
  "$nordad" run --database "$database" --log-dir "$work" --no-password --listen-connection "krv.tcp://127.0.0.1:$port" \
    --external-file-root="$work/files" </dev/null >>"$work/nordad.out" 2>&1 &
  nordad_pid=$!
  pids+=("$nordad_pid")
  wait_ready "$connection" "$nordad_pid" "$work/nordad.out"
}

mkdir "$work/files"
rows_text | "$rvxwrite" "$work/files/plain.rvx" Extract Extract id:int8 g:int4 v:int2 r:int4
rows_text | "$rvxwrite" "$work/files/encoded.rvx" Extract Extract id:int8:affine g:int4:for v:int2:dict r:int4:rle

"$nordad" configure --database "$database" --log-dir "$work" --init-user extract --no-password </dev/null >/dev/null
serve
sql "CREATE TABLE blocks (id bigint NOT NULL, g integer NOT NULL, v smallint NOT NULL, r integer NOT NULL)"
# In pieces of 10^7 rows, so that no statement holds all of them at once.
for ((from = 1; from <= rows; from += 10000000)); do
  to=$((from + 9999999 < rows ? from + 9999999 : rows))
  sql "INSERT INTO blocks SELECT $row_expressions FROM generate_series($from, $to) i"
done
serve

queries=(
  "count(*)|SELECT count(*) FROM %s"
  "sums of three columns|SELECT sum(id), sum(g), sum(v) FROM %s"
  "sum(id)|SELECT sum(id) FROM %s"
  "sum(g)|SELECT sum(g) FROM %s"
  "sum(v)|SELECT sum(v) FROM %s"
  "sum(r)|SELECT sum(r) FROM %s"
  "filter g < 1000|SELECT count(*) FROM %s WHERE g < 1000"
  "group by v|SELECT v, count(*), sum(g) FROM %s GROUP BY v ORDER BY v"
)
relations=("blocks" "'plain.rvx'" "'encoded.rvx'")
echo "== $rows rows, median ms of $runs runs; server CPU seconds over the runs; rows/s on the clock and per CPU second (load average $(cut -d' ' -f1 /proc/loadavg), $(ls -l "$work/files" | awk '/rvx/ { printf "%s %d MB ", $9, $5 / 1048576 }'))"
for entry in "${queries[@]}"; do
  label=${entry%%|*}
  query=${entry#*|}
  reference=""
  for relation in "${relations[@]}"; do
    statement=${query//%s/$relation}
    answer=$(sql "$statement" | tr '\n' ' ')
    # Every relation holds the same rows, so every answer is the block table's.
    if [ -z "$reference" ]; then reference=$answer; elif [ "$answer" != "$reference" ]; then
      echo "$statement answers \"$answer\", the block table \"$reference\"" >&2
      exit 1
    fi
    # The rows the scan handed on: fewer than all where it answered from what it stores beside them.
    scanned=$(sql "EXPLAIN (ANALYZE, VERBOSE) $statement" | grep -o '"tuplecount": [0-9]*' | head -n 1 | grep -o '[0-9]*$' || true)
    read -r median cpu < <(measure "$statement")
    awk -v label="$label" -v relation="$relation" -v ms="$median" -v cpu="$cpu" -v rows="$rows" -v runs="$runs" \
      -v scanned="${scanned:-?}" 'BEGIN {
      printf "%-22s %-14s scan rows %10s %10.2f ms %8.2f s CPU %8.1f M rows/s %8.1f M rows/CPU s\n", label, relation,
        scanned, ms, cpu, rows / ms / 1000, (cpu > 0 ? rows * runs / cpu / 1e6 : 0) }'
  done
done
printf '%-22s %-14s %10s ms\n' "SELECT 1" "" "$(measure "SELECT 1" | cut -d' ' -f1)"
