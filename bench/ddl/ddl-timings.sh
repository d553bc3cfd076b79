#!/usr/bin/env bash
# DDL timings of a served nordad beside a private PostgreSQL 15 cluster in the same run, each statement in
# autocommit and timed by psql (\timing, so a round trip is included):
# - CREATE TABLE latency: TABLES tables of 4 and of 64 columns created one after the other (the table's code is
#   generated and compiled for each), then dropped; the mean, the median and the slowest of each;
# - ALTER TABLE ... ADD COLUMN with a constant integer and a constant text default on a table of ROWS rows (nordad
#   rewrites every row; PostgreSQL keeps a constant default in the catalog and writes no row) and DROP COLUMN,
#   beside the time to copy the same table with INSERT ... SELECT and with CREATE TABLE AS.
# Usage: bench/ddl/ddl-timings.sh BUILD_FOLDER [TABLES] [ROWS] (defaults 200 and 1000000).
set -euo pipefail
build=$(cd "$1" && pwd)
tables=${2:-200}
rows=${3:-1000000}
nordad_port=${DDL_NORDAD_PORT:-7210}
postgres_port=${DDL_POSTGRES_PORT:-7211}
source "$(dirname "$0")/../served-peers.sh"
source "$(dirname "$0")/statement-timings.sh"

# A CREATE TABLE of n columns: bigint, integer, text and double precision in turn.
create_table() {
  local name=$1 n=$2 columns="" types=(bigint integer text "double precision")
  for ((c = 0; c < n; c++)); do columns+="${columns:+, }c$c ${types[c % 4]}"; done
  echo "CREATE TABLE $name ($columns);"
}

run_suite() {
  local connection=$1
  echo "load average $(cut -d' ' -f1 /proc/loadavg)"
  for n in 4 64; do
    : >"$work/create.sql"
    : >"$work/drop.sql"
    for ((t = 0; t < tables; t++)); do
      create_table "w${n}_$t" "$n" >>"$work/create.sql"
      echo "DROP TABLE w${n}_$t;" >>"$work/drop.sql"
    done
    echo "CREATE TABLE of $n columns: $(timings "$connection" "$work/create.sql" | summary)"
    echo "DROP TABLE of $n columns: $(timings "$connection" "$work/drop.sql" | summary)"
  done
  cat >"$work/alter.sql" <<SQL
CREATE TABLE t (i bigint, d integer, s text);
INSERT INTO t SELECT i, i % 1000, 'row ' || (i % 5000) || ' of the table' FROM generate_series(1, $rows) AS g(i);
CREATE TABLE copied (i bigint, d integer, s text);
INSERT INTO copied SELECT * FROM t;
CREATE TABLE made AS SELECT * FROM t;
ALTER TABLE t ADD COLUMN n integer DEFAULT 0;
ALTER TABLE t ADD COLUMN m text DEFAULT 'added';
ALTER TABLE t DROP COLUMN m;
SQL
  local names=("fill of $rows rows (INSERT ... SELECT from generate_series)" "" "copy: INSERT ... SELECT * FROM t" \
    "copy: CREATE TABLE AS SELECT * FROM t" "ALTER TABLE ADD COLUMN n integer DEFAULT 0" "ALTER TABLE ADD COLUMN m text DEFAULT 'added'" \
    "ALTER TABLE DROP COLUMN m")
  local i=0
  while read -r ms; do
    [ -n "${names[i]}" ] && printf '%s: %.0f ms\n' "${names[i]}" "$ms"
    i=$((i + 1))
  done < <(timings "$connection" "$work/alter.sql" | sed 1d)
  local found
  found=$(psql -X -w -Atc "SELECT count(*), sum(n) FROM t" "$connection")
  [ "$found" = "$rows|0" ] || { echo "t holds $found after ALTER TABLE, not $rows rows of n = 0" >&2; exit 1; }
  psql -X -q -w -c "DROP TABLE t" -c "DROP TABLE copied" -c "DROP TABLE made" "$connection"
}

echo "== nordad"
start_nordad ddl "$nordad_port"
run_suite "$nordad_connection"

echo "== PostgreSQL 15"
start_postgres "$postgres_port"
run_suite "$postgres_connection"
