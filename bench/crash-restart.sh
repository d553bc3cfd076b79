#!/usr/bin/env bash
# Speed after a crash: loads TPC-H (scale factor CRASH_RESTART_SCALE_FACTOR, default 1) into a served nordad,
# kills it with SIGKILL before any save (so that every row comes back from the redo log), starts it again and
# reports the start time, the database file's size, the estimate of the line items' scan and the medians of
# Q6, Q7 and Q19 (of 5 runs), and the same once more after a further clean stop and start; then loads the same
# data into a second database, stops it cleanly, starts it and reports the figures of that clean restart.
# Usage: bench/crash-restart.sh BUILD_FOLDER (the folder that holds tools/nordad/nordad and bench/tpch/).
set -euo pipefail
build=$(cd "$1" && pwd)
root=$(cd "$(dirname "$0")/.." && pwd)
scale=${CRASH_RESTART_SCALE_FACTOR:-1}
port=${CRASH_RESTART_PORT:-6720}
data="$build/tpch-sf$scale"
source "$root/bench/served-peers.sh"
nordad="$build/tools/nordad/nordad"
database="$work/crash.norda"
options=(--allow-experimental --experimental-view-creation=true --experimental-persisted-view-creation=true)

if [ ! -f "$data/lineitem.tbl" ]; then
  echo "== generating TPC-H at scale factor $scale"
  "$build/bench/tpch/tpch_generate" --scale-factor "$scale" --output "$data"
fi

# Serves the database again (no configure) and waits until it answers; took = the seconds it took.
serve() {
  local begin
  begin=$(date +%s.%N)
  "$nordad" run --database "$database" --log-dir "$work" --no-password \
    --listen-connection "krv.tcp://127.0.0.1:$port" "${options[@]}" </dev/null >>"$work/nordad.out" 2>&1 &
  nordad_pid=$!
  pids+=("$nordad_pid")
  wait_ready "$nordad_connection" "$nordad_pid" "$work/nordad.out"
  took=$(echo "$(date +%s.%N) - $begin" | bc)
}

# Stops the server with the signal and waits for its end, at most ten minutes.
halt() {
  kill "-$1" "$nordad_pid"
  for _ in $(seq 6000); do
    if ! kill -0 "$nordad_pid" 2>/dev/null; then
      wait "$nordad_pid" 2>/dev/null || true
      return 0
    fi
    sleep 0.1
  done
  echo "nordad did not stop in ten minutes" >&2
  return 1
}

# The figures of the served database under the heading.
report() {
  echo "== $1 (load average $(cut -d' ' -f1 /proc/loadavg))"
  echo "start: $took s"
  echo "database file: $(( $(stat -c %s "$database") / 1048576 )) MiB"
  echo "estimated rows of lineitem: $(psql -X -w -At -c 'EXPLAIN (COSTS) SELECT count(*) FROM lineitem' "$nordad_connection" |
    sed -n '/tablescan/,$ { s/^ *card \([0-9.e+]*\).*/\1/p }' | head -1)"
  "$build/bench/tpch/tpch_run" --connection "$nordad_connection" --runs 5 --results "$work/$2.tsv" >/dev/null
  for query in Q06 Q07 Q19; do
    printf '%s: %s ms\n' "$query" "$(awk -F'\t' -v q="$query" 'toupper($1) == q { print $2 }' "$work/$2.tsv")"
  done
}

# Loads the scale factor into a new database of the name and serves it; the next start finds it.
load() {
  database="$work/$1.norda"
  "$nordad" configure --database "$database" --log-dir "$work" --init-user tpch --no-password </dev/null >/dev/null
  nordad_connection="host=127.0.0.1 port=$port user=tpch dbname=$database sslmode=disable"
  serve
  echo "== loading scale factor $scale into $1"
  "$build/bench/tpch/tpch_run" --connection "$nordad_connection" --data "$data" --skip-queries | grep -i '^load time'
}

load crash
halt KILL
serve
report "after kill -9 and a restart that replays the redo log" crash
halt TERM
serve
report "the same database after a further clean stop and restart" crash-clean
halt TERM
load clean
halt TERM
serve
report "after a clean stop and restart of the same data, never killed" clean
halt TERM
