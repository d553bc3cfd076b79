#!/usr/bin/env bash
# Many tables on a served nordad: creates TABLE_SCALE_COUNT empty tables (default 10000, one CREATE TABLE
# per statement in autocommit, as an application's migrations would), and reports the create rate, the
# server's resident memory per table, the stop time, and the start time twice: the first start replays the
# creates from the redo log and saves them into the database file, the second opens the saved file; each with the
# phases of the database's load that its log records.
# Usage: bench/table-scale.sh BUILD_FOLDER (the folder that holds tools/nordad/nordad).
set -euo pipefail
build=$(cd "$1" && pwd)
count=${TABLE_SCALE_COUNT:-10000}
port=${TABLE_SCALE_PORT:-6690}
nordad="$build/tools/nordad/nordad"
work=$(mktemp -d)
pid=
took=
cleanup() {
  if [ -n "$pid" ]; then kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

connection="host=127.0.0.1 port=$port user=scale dbname=$work/scale.norda sslmode=disable"
now() { date +%s.%N; }
elapsed() { echo "$2 - $1" | bc; }
rss_kib() { awk '/^VmRSS:/ { print $2 }' "/proc/$1/status"; }

# Starts the server and waits until it answers SELECT 1, at most ten minutes; took = the seconds it took.
start() {
  local begin
  begin=$(now)
  "$nordad" run --database "$work/scale.norda" --log-dir "$work" --no-password \
    --listen-connection "krv.tcp://127.0.0.1:$port" </dev/null >>"$work/nordad.out" 2>&1 &
  pid=$!
  for _ in $(seq 12000); do
    if psql -X -w -Atc 'SELECT 1' "$connection" >/dev/null 2>&1; then
      took=$(elapsed "$begin" "$(now)")
      return 0
    fi
    if ! kill -0 "$pid" 2>/dev/null; then break; fi
    sleep 0.05
  done
  echo "nordad did not start; its output:" >&2
  cat "$work/nordad.out" >&2
  return 1
}

# Stops the server with SIGTERM and waits for its exit, at most ten minutes; took = the seconds it took.
stop() {
  local begin
  begin=$(now)
  kill -TERM "$pid"
  for _ in $(seq 12000); do
    if ! kill -0 "$pid" 2>/dev/null; then
      wait "$pid" || true
      pid=
      took=$(elapsed "$begin" "$(now)")
      return 0
    fi
    sleep 0.05
  done
  echo "nordad did not stop in ten minutes" >&2
  return 1
}

# The phases of the latest database load that take a tenth of a second or more, from the server's log.
load_phases() {
  grep -h '"k":"database-load"' "$work"/*.log 2>/dev/null | tail -n 1 | grep -o '"v":{[^}]*}' | grep -o '"[a-z-]*":[0-9.e-]*' |
    awk -F: '$2 >= 0.1 { gsub(/"/, "", $1); printf "%s%s %.2f s", sep, $1, $2; sep = ", " }'
}

"$nordad" configure --database "$work/scale.norda" --log-dir "$work" --init-user scale --no-password </dev/null >/dev/null
for i in $(seq "$count"); do echo "CREATE TABLE scale_$i (id integer, label text);"; done >"$work/create.sql"

echo "== $count tables (load average $(cut -d' ' -f1 /proc/loadavg))"
start
before=$(rss_kib "$pid")
begin=$(now)
psql -X -q -w -v ON_ERROR_STOP=1 -f "$work/create.sql" "$connection" >/dev/null
create=$(elapsed "$begin" "$(now)")
after=$(rss_kib "$pid")
echo "create: $create s, $(echo "$count / $create" | bc) tables/s"
echo "memory: $(( (after - before) * 1024 / count )) bytes per table (resident $before KiB before, $after KiB after)"
stop
echo "stop: $took s"
start
echo "start replaying the creates: $took s ($(load_phases))"
found=$(psql -X -w -Atc "SELECT count(*) FROM pg_class WHERE relname LIKE 'scale\\_%'" "$connection")
[ "$found" -eq "$count" ] || { echo "the restarted server has $found of the $count tables" >&2; exit 1; }
stop
echo "stop: $took s"
start
echo "start from the saved file: $took s ($(load_phases))"
stop
echo "stop: $took s"
