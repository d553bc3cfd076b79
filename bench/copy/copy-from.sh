#!/usr/bin/env bash
# COPY FROM of a TPC-H lineitem file (scale factor COPY_SCALE_FACTOR, default 1) into a served nordad, beside
# reading the same file alone and DuckDB loading it in the same run (its npm package, installed into a folder
# of its own under the build folder): seconds, MB/s and rows/s of each, the median of COPY_RUNS (default 3).
# nordad reads the file as a server file (COPY ... FROM '<path>') and once through psql's \copy (the client's
# COPY stream), with the server's CPU seconds of each load; with COPY_PERF=1 one more server-file load runs under
# perf, whose top symbols are printed.
# Usage: bench/copy/copy-from.sh BUILD_FOLDER (the folder that holds tools/nordad/nordad and bench/tpch).
set -euo pipefail
build=$(cd "$1" && pwd)
root=$(cd "$(dirname "$0")/../.." && pwd)
scale=${COPY_SCALE_FACTOR:-1}
runs=${COPY_RUNS:-3}
port=${COPY_NORDAD_PORT:-7510}
data="$build/tpch-sf$scale"
file="$data/lineitem.tbl"
peer="$build/copy-peer"
source "$root/bench/served-peers.sh"

if [ ! -f "$file" ]; then
  echo "== generating TPC-H at scale factor $scale"
  "$build/bench/tpch/tpch_generate" --scale-factor "$scale" --output "$data"
fi
bytes=$(stat -c %s "$file")
rows=$(wc -l <"$file")
megabytes=$(echo "scale=1; $bytes / 1000000" | bc)
echo "== $file: $megabytes MB, $rows rows (load average $(cut -d' ' -f1 /proc/loadavg))"

now() { date +%s.%N; }
# Prints "label: s, MB/s, rows/s" for the seconds.
report() { echo "$1: $2 s, $(echo "scale=1; $megabytes / $2" | bc) MB/s, $(echo "$rows / $2" | bc) rows/s"; }
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# Reading alone: the file from the page cache, and the scan for its line ends.
cat "$file" >/dev/null
for label in "read (cat)" "read and find the line ends (wc -l)"; do
  times=()
  for _ in $(seq "$runs"); do
    begin=$(now)
    if [ "$label" = "read (cat)" ]; then cat "$file" >/dev/null; else wc -l "$file" >/dev/null; fi
    times+=("$(echo "$(now) - $begin" | bc)")
  done
  report "$label" "$(printf '%s\n' "${times[@]}" | median)"
done

echo "== DuckDB"
if [ ! -d "$peer/node_modules/@duckdb/node-api" ]; then
  npm install --silent --no-audit --no-fund --prefix "$peer" @duckdb/node-api >/dev/null
fi
cp "$root/bench/copy/duckdb-copy.mjs" "$peer/"
duckdb_seconds=$(printf '%.3f' "$(node "$peer/duckdb-copy.mjs" "$file" "$root/bench/tpch/schema.sql" "$runs")")
report "DuckDB COPY FROM" "$duckdb_seconds"

echo "== nordad"
start_nordad copy "$port"
connection=$nordad_connection
pid=$nordad_pid
sql() { psql -X -q -w -v ON_ERROR_STOP=1 -Atc "$1" "$connection"; }
table=$(awk '/^CREATE TABLE lineitem/,/^\);/' "$root/bench/tpch/schema.sql")
# The server's CPU seconds so far (user and system).
cpu() { awk -v tick="$(getconf CLK_TCK)" '{ printf "%.2f", ($14 + $15) / tick }' "/proc/$pid/stat"; }
# One load into a new table; prints its seconds and the server's CPU seconds during it.
load() {
  sql "DROP TABLE IF EXISTS lineitem" >/dev/null
  sql "$table" >/dev/null
  local begin cpu_begin
  begin=$(now)
  cpu_begin=$(cpu)
  if [ "$1" = client ]; then
    psql -X -q -w -v ON_ERROR_STOP=1 -c "\\copy lineitem FROM '$file' WITH (FORMAT csv, DELIMITER '|')" "$connection" >/dev/null
  else
    sql "COPY lineitem FROM '$file' WITH (FORMAT csv, DELIMITER '|')" >/dev/null
  fi
  echo "$(echo "$(now) - $begin" | bc) $(echo "$(cpu) - $cpu_begin" | bc)"
}
times=()
for _ in $(seq "$runs"); do
  read -r seconds cpu_seconds <<<"$(load server)"
  times+=("$seconds")
  echo "  one load: $seconds s, server CPU $cpu_seconds s"
done
report "nordad COPY FROM server file" "$(printf '%s\n' "${times[@]}" | median)"
loaded=$(sql "SELECT count(*) FROM lineitem")
[ "$loaded" = "$rows" ] || { echo "nordad loaded $loaded rows of $rows" >&2; exit 1; }
read -r seconds cpu_seconds <<<"$(load client)"
report "nordad \\copy FROM (client stream)" "$seconds"
echo "  server CPU $cpu_seconds s"

if [ "${COPY_PERF:-0}" = 1 ]; then
  echo "== where nordad's time goes (perf, user time of the server during one server-file load)"
  sql "DROP TABLE IF EXISTS lineitem" >/dev/null
  sql "$table" >/dev/null
  perf record -q -F 499 -e cpu-clock:u -g -p "$pid" -o "$work/perf.data" 2>/dev/null &
  perf_pid=$!
  sleep 1
  sql "COPY lineitem FROM '$file' WITH (FORMAT csv, DELIMITER '|')" >/dev/null
  kill -INT "$perf_pid"
  wait "$perf_pid" 2>/dev/null || true
  report_of() { perf report -i "$work/perf.data" --no-children --stdio -g none "$@" 2>/dev/null | grep -E '^ +[0-9]'; }
  echo "-- user CPU seconds in all: $(perf report -i "$work/perf.data" --stdio 2>/dev/null | awk '/Event count/ { printf "%.1f", $NF / 1e9 }')"
  echo "-- by thread (the busiest one runs the COPY's pipeline: parse, conversion, row store)"
  report_of --sort pid | sed -n '1,6p'
  busiest=$(report_of --sort pid | sed -n '1p' | awk '{ split($2, a, ":"); print a[1] }')
  echo "-- the busiest thread's symbols (shares of all samples)"
  report_of --tid "$busiest" --sort symbol | sed -n '1,20p' | cut -c1-120
  echo "-- all threads' symbols"
  report_of --sort symbol | sed -n '1,20p' | cut -c1-120
fi
