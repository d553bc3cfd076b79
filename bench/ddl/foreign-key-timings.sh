#!/usr/bin/env bash
# Foreign-key timings of a served nordad beside a private PostgreSQL 15 cluster in the same run, timed by psql
# (\timing, a round trip included): a referenced table p of ROWS rows and a referencing table c of ROWS rows
# filled with INSERT ... SELECT (each row of c looked up in p's key), then COUNT single-row statements each:
# DELETE of an unreferenced row of p (nordad reads c once per statement to find referencing rows without a
# referenced one), UPDATE of a non-key column of p and of c (no key to check), INSERT of a row into c.
# Usage: bench/ddl/foreign-key-timings.sh BUILD_FOLDER [ROWS] [COUNT] (defaults 1000000 and 20).
set -euo pipefail
build=$(cd "$1" && pwd)
rows=${2:-1000000}
count=${3:-20}
nordad_port=${DDL_NORDAD_PORT:-7150}
postgres_port=${DDL_POSTGRES_PORT:-7151}
source "$(dirname "$0")/../served-peers.sh"
source "$(dirname "$0")/statement-timings.sh"

run_suite() {
  local connection=$1
  echo "load average $(cut -d' ' -f1 /proc/loadavg)"
  cat >"$work/fill.sql" <<SQL
CREATE TABLE p (k integer PRIMARY KEY, v text);
CREATE TABLE c (x integer REFERENCES p, y text);
INSERT INTO p SELECT i, 'p' || i FROM generate_series(1, $((rows + count))) AS g(i);
INSERT INTO c SELECT i, 'c' || i FROM generate_series(1, $rows) AS g(i);
SQL
  local fills=()
  mapfile -t fills < <(timings "$connection" "$work/fill.sql")
  printf 'fill of p (%d rows): %.0f ms\nfill of c (%d rows, each looked up): %.0f ms\n' "$((rows + count))" "${fills[2]}" "$rows" "${fills[3]}"
  : >"$work/delete.sql"
  : >"$work/update-p.sql"
  : >"$work/update-c.sql"
  : >"$work/insert-c.sql"
  for ((i = 1; i <= count; i++)); do
    echo "DELETE FROM p WHERE k = $((rows + i));" >>"$work/delete.sql"
    echo "UPDATE p SET v = 'changed' WHERE k = $i;" >>"$work/update-p.sql"
    echo "UPDATE c SET y = 'changed' WHERE x = $i;" >>"$work/update-c.sql"
    echo "INSERT INTO c VALUES ($i, 'again');" >>"$work/insert-c.sql"
  done
  echo "DELETE of an unreferenced row of p: $(timings "$connection" "$work/delete.sql" | summary)"
  echo "UPDATE of a non-key column of p: $(timings "$connection" "$work/update-p.sql" | summary)"
  echo "UPDATE of a non-key column of c: $(timings "$connection" "$work/update-c.sql" | summary)"
  echo "INSERT of a row into c: $(timings "$connection" "$work/insert-c.sql" | summary)"
  psql -X -q -w -c "DROP TABLE c" -c "DROP TABLE p" "$connection"
}

echo "== nordad"
start_nordad fk "$nordad_port" --allow-experimental --experimental-index-creation=true
run_suite "$nordad_connection"

echo "== PostgreSQL 15"
start_postgres "$postgres_port"
run_suite "$postgres_connection"
