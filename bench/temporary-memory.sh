#!/usr/bin/env bash
# Strings computed per row where only a value of another type is made of them (upper() under LIKE, the length of
# a concatenation) live in temporary memory that is given back after each row, instead of growing the query's
# memory. For each build folder given (say one before and one after a change), a table of TEMP_ROWS rows (default
# 4000000) of 40-byte strings is made, and each query runs in a server started for it alone; printed are the
# server's peak resident memory (VmHWM) before and after the query and the query's time.
# Usage: bench/temporary-memory.sh BUILD_FOLDER [BUILD_FOLDER...] (folders that hold tools/nordad/nordad).
set -euo pipefail
rows=${TEMP_ROWS:-4000000}
port=${TEMP_PORT:-6697}
builds=()
for folder in "$@"; do builds+=("$(cd "$folder" && pwd)"); done
build=${builds[0]}
source "$(dirname "$0")/served-peers.sh"

queries=("SELECT count(*) FROM strings WHERE upper(t) LIKE '%QQQ%'"
  "SELECT sum(length(concat(t, '-', t))) FROM strings"
  "SELECT count(*) FROM strings WHERE lower(t || t) <> t")

peak_kb() { awk '/^VmHWM/ {print $2}' "/proc/$1/status"; }

# Serves the database of the build's folder on the port; sets served_pid and served_connection.
serve() {
  local nordad=$1/tools/nordad/nordad database=$2
  "$nordad" run --database "$database" --log-dir "$work" --no-password --listen-connection "krv.tcp://127.0.0.1:$port" \
    </dev/null >>"$work/nordad.out" 2>&1 &
  served_pid=$!
  pids+=("$served_pid")
  served_connection="host=127.0.0.1 port=$port user=bench dbname=$database sslmode=disable"
  wait_ready "$served_connection" "$served_pid" "$work/nordad.out"
}

stop() {
  kill "$1"
  wait "$1" 2>/dev/null || true
}

echo "== string expressions over $rows rows (load average $(cut -d' ' -f1 /proc/loadavg))"
for i in "${!builds[@]}"; do
  build=${builds[$i]}
  database="$work/strings$i.norda"
  "$build/tools/nordad/nordad" configure --database "$database" --log-dir "$work" --init-user bench --no-password </dev/null >/dev/null
  serve "$build" "$database"
  psql -X -q -w -v ON_ERROR_STOP=1 -c "CREATE TABLE strings (t text)" \
    -c "INSERT INTO strings SELECT 'row ' || lpad(g::text, 12, '0') || ' of the strings table' FROM generate_series(1, $rows) g" \
    "$served_connection"
  stop "$served_pid"
  echo "-- $build"
  for query in "${queries[@]}"; do
    serve "$build" "$database"
    psql -X -q -w -At -c "SELECT sum(length(t)) FROM strings" "$served_connection" >/dev/null
    before=$(peak_kb "$served_pid")
    seconds=$(mean_seconds "$query" 1 "$served_connection")
    after=$(peak_kb "$served_pid")
    echo "$query: peak RSS $((before / 1024)) MB before the query (its table read), $((after / 1024)) MB after; $seconds s"
    stop "$served_pid"
  done
done
