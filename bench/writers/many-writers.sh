#!/usr/bin/env bash
# Many concurrent one-row writers on a served nordad and a private PostgreSQL 15 cluster beside it: pgbench runs
# WRITERS_CLIENTS connections (default 64) for WRITERS_SECONDS (default 8), each inserting one row per autocommit
# statement, first all into one shared table, then each into a table of its own. The commits each writer made are
# counted in the table afterwards; the script prints the total, the commits per second, the median, the least
# and the most per writer, and how many writers stayed below a third of the median. WRITERS_PORT (default 6741,
# nordad on the next port) changes the ports.
# Usage: bench/writers/many-writers.sh BUILD_FOLDER (the folder that holds tools/nordad/nordad).
set -euo pipefail
build=$(cd "$1" && pwd)
clients=${WRITERS_CLIENTS:-64}
seconds=${WRITERS_SECONDS:-8}
port=${WRITERS_PORT:-6741}
source "$(dirname "$0")/../served-peers.sh"

start_postgres "$port"
start_nordad writers "$((port + 1))"

sql() { psql -X -q -w -v ON_ERROR_STOP=1 -At -c "$2" "$1"; }

# Prints the figures of the counts, one per writer, read from standard input.
figures() {
  sort -n | awk -v seconds="$seconds" -v clients="$clients" '
    { counts[NR] = $1; total += $1 }
    END {
      # A writer without a commit has no row: it counts as 0, before the others.
      missing = clients - NR
      for (i = 1; i <= clients; ++i) n[i] = i <= missing ? 0 : counts[i - missing]
      median = (n[int((clients + 1) / 2)] + n[int(clients / 2) + 1]) / 2
      starved = 0
      for (i = 1; i <= clients; ++i) if (n[i] * 3 < median) ++starved
      printf "%d commits (%.0f/s), per writer median %g, least %d, most %d, below a third of the median %d\n",
        total, total / seconds, median, n[1], n[clients], starved
    }'
}

# Runs the writers on the connection; the layout is "shared" (one table for all) or "own" (a table per writer).
run() {
  local connection=$1 layout=$2 script="$work/insert.sql"
  if [ "$layout" = shared ]; then
    sql "$connection" "CREATE TABLE w (writer integer NOT NULL, at integer NOT NULL)"
    echo 'INSERT INTO w VALUES (:client_id, 1);' >"$script"
  else
    for i in $(seq 0 $((clients - 1))); do sql "$connection" "CREATE TABLE w$i (writer integer NOT NULL, at integer NOT NULL)"; done
    echo 'INSERT INTO w:client_id VALUES (:client_id, 1);' >"$script"
  fi
  pgbench -n -M simple -c "$clients" -j 8 -T "$seconds" -f "$script" "$connection" >"$work/pgbench.out" 2>&1 || {
    cat "$work/pgbench.out" >&2
    return 1
  }
  if [ "$layout" = shared ]; then
    sql "$connection" "SELECT count(*) FROM w GROUP BY writer" | figures
    sql "$connection" "DROP TABLE w"
  else
    for i in $(seq 0 $((clients - 1))); do sql "$connection" "SELECT count(*) FROM w$i"; done | figures
    for i in $(seq 0 $((clients - 1))); do sql "$connection" "DROP TABLE w$i"; done
  fi
}

echo "== $clients one-row writers for $seconds s (load average $(cut -d' ' -f1 /proc/loadavg))"
for layout in shared own; do
  echo "one table $([ "$layout" = shared ] && echo "for all" || echo "per writer"):"
  echo "  PostgreSQL 15: $(run "$postgres_connection" "$layout")"
  echo "  nordad:        $(run "$nordad_connection" "$layout")"
done
