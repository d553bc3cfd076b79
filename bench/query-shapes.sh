#!/usr/bin/env bash
# Query shapes whose time on a served nordad lies far from PostgreSQL 15's on the same data, side by side: an
# anti join on skewed keys with a residual condition (the outer side is built, so every probe walks the
# chain of its key's entries), a correlated scalar subquery with a non-equality correlation behind
# ORDER BY ... LIMIT 3 (computed for every distinct outer value before the limit), nested NOT EXISTS with a
# non-equality correlation, and NOT IN under the spooling operators (a mark join then runs as a blockwise
# nested-loop join). nordad runs as machine code with 4 workers and on the VM; each query runs
# SHAPES_REPEATS times (default 1) in one session. Prints the mean time per query on each server.
# Usage: bench/query-shapes.sh BUILD_FOLDER (the folder that holds tools/nordad/nordad).
set -euo pipefail
build=$(cd "$1" && pwd)
repeats=${SHAPES_REPEATS:-1}
port=${SHAPES_PORT:-6711}
source "$(dirname "$0")/served-peers.sh"

start_postgres "$port"
start_nordad compiled "$((port + 1))" --initial-compilation-mode=o --soft-concurrent-query-thread-limit=4 \
  --hard-concurrent-query-thread-limit=4
compiled=$nordad_connection
start_nordad interpreted "$((port + 2))" --initial-compilation-mode=v
interpreted=$nordad_connection

schema=(
  "CREATE TABLE outer_side (id integer, k integer, x integer)"
  "CREATE TABLE inner_side (id integer, k integer, y integer)"
  "INSERT INTO outer_side SELECT g, g % 5, g % 1000 FROM generate_series(1, 20000) g"
  "INSERT INTO inner_side SELECT g, CASE WHEN g % 10 < 7 THEN g % 5 ELSE g END, (g::bigint * 104729) % 1000 FROM generate_series(1, 200000) g"
  "CREATE TABLE la (id integer, k integer)"
  "CREATE TABLE lb (id integer, k integer)"
  "INSERT INTO la SELECT g, g % 4000 FROM generate_series(1, 100000) g"
  "INSERT INTO lb SELECT g, g % 4000 FROM generate_series(1, 200000) g"
  "CREATE TABLE small (id integer, a integer)"
  "INSERT INTO small SELECT g, g % 20 FROM generate_series(1, 1000) g"
  "CREATE TABLE probed (id integer, i integer)"
  "CREATE TABLE listed (id integer, b bigint)"
  "INSERT INTO probed SELECT g, CASE WHEN g % 6 = 0 THEN NULL ELSE g % 300 - 150 END FROM generate_series(1, 20000) g"
  "INSERT INTO listed SELECT g, CASE WHEN g % 7 = 0 THEN NULL ELSE g % 170 - 80 END FROM generate_series(1, 15000) g"
)
for connection in "$postgres_connection" "$compiled" "$interpreted"; do
  for statement in "${schema[@]}"; do psql -X -q -w -v ON_ERROR_STOP=1 -Atc "$statement" "$connection"; done
done

queries=(
  "SELECT count(*), sum(x) FROM outer_side a WHERE NOT EXISTS (SELECT 1 FROM inner_side b WHERE b.k = a.k AND a.x < b.y)"
  "SELECT k, (SELECT count(*) FROM lb b WHERE b.k < a.k) FROM la a ORDER BY a.id LIMIT 3"
  "SELECT count(*) FROM small x WHERE NOT EXISTS (SELECT 1 FROM small y WHERE y.id > x.id AND NOT EXISTS (SELECT 1 FROM small z WHERE z.a = y.a AND z.id < x.id))"
)
spooling="SET use_spooling_operators = on"
notIn="SELECT count(*) FROM probed x WHERE x.i NOT IN (SELECT b FROM listed WHERE b IS NOT NULL)"

echo "== query shapes (load average $(cut -d' ' -f1 /proc/loadavg)): PostgreSQL 15 / machine code / VM, seconds per query"
for query in "${queries[@]}"; do
  echo "$query: $(mean_seconds "$query" "$repeats" "$postgres_connection") / $(mean_seconds "$query" "$repeats" "$compiled") /" \
    "$(mean_seconds "$query" "$repeats" "$interpreted")"
done
# The setting holds for the session, so it comes first in the repeated script of nordad.
echo "$notIn (spooling operators on): $(mean_seconds "$notIn" "$repeats" "$postgres_connection") /" \
  "$(mean_seconds "$spooling; $notIn" "$repeats" "$compiled") / $(mean_seconds "$spooling; $notIn" "$repeats" "$interpreted")"
