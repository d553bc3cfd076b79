#!/usr/bin/env bash
# Sorts, top-N, grouping and DISTINCT over SORT_GROUP_ROWS rows (default 10000000) on a served nordad beside DuckDB
# in the same run (its npm package, installed into BUILD_FOLDER/sort-group-peer), alternating query by query: both
# build the same table from one SELECT over a series, then each query runs SORT_GROUP_RUNS times (default 5) on
# each; prints the median milliseconds of both (measured by the client: psql's \timing and DuckDB's node API) and
# their ratio. The server listens on port SORT_GROUP_PORT (default 7530).
# Usage: bench/sortgroup/sort-group.sh BUILD_FOLDER (the folder that holds tools/nordad/nordad).
set -euo pipefail
build=$(cd "$1" && pwd)
root=$(cd "$(dirname "$0")/../.." && pwd)
rows=${SORT_GROUP_ROWS:-10000000}
runs=${SORT_GROUP_RUNS:-5}
port=${SORT_GROUP_PORT:-7530}
peer="$build/sort-group-peer"
source "$root/bench/served-peers.sh"

# k: a permutation of 1 .. rows spread over [0, 10000019); m: 10^6 values of it; s: 1000 strings of it.
columns="g, (g * 2654435761) % 10000019 AS k, ((g * 2654435761) % 10000019) % 1000000 AS m,
  'v' || (((g * 2654435761) % 10000019) % 1000) AS s"
queries=(
  "top 10|SELECT k, g FROM t ORDER BY k LIMIT 10"
  "top 10 after 1000|SELECT k, g FROM t ORDER BY k LIMIT 10 OFFSET 1000"
  "top 10, text descending then bigint|SELECT s, k FROM t ORDER BY s DESC, k LIMIT 10"
  "top 10 against the stored order|SELECT g, k FROM t ORDER BY g DESC LIMIT 10"
  "full sort (the last 10 rows)|SELECT k, g FROM t ORDER BY k OFFSET $((rows - 10))"
  "GROUP BY 10^6 groups|SELECT count(*), sum(c) FROM (SELECT m, count(*) AS c FROM t GROUP BY m) q"
  "DISTINCT of 10^6 values|SELECT count(*) FROM (SELECT DISTINCT m FROM t) q"
  "count(DISTINCT) of 1000 strings|SELECT count(DISTINCT s) FROM t"
  "GROUP BY 1000 text keys|SELECT s, count(*) FROM t GROUP BY s"
)

echo "== DuckDB"
if [ ! -d "$peer/node_modules/@duckdb/node-api" ]; then
  npm install --silent --no-audit --no-fund --prefix "$peer" @duckdb/node-api >/dev/null
fi
cp "$root/bench/sortgroup/duckdb-sort-group.mjs" "$root/bench/duckdb-peer.mjs" "$peer/"
coproc duckdb { node "$peer/duckdb-sort-group.mjs" "$rows" "$runs"; }
pids+=("$duckdb_PID")
read -r -u "${duckdb[0]}" version_line
echo "$version_line"

echo "== nordad"
start_nordad sortgroup "$port"
connection=$nordad_connection
sql() { psql -X -q -w -v ON_ERROR_STOP=1 -Atc "$1" "$connection"; }
begin=$(date +%s.%N)
sql "CREATE TABLE t (g bigint, k bigint, m bigint, s text)"
sql "INSERT INTO t SELECT $columns FROM generate_series(1, $rows) g"
sql "ANALYZE t" >/dev/null 2>&1 || true
echo "load $(echo "$(date +%s.%N) - $begin" | bc) s"

# The median of the client's milliseconds over the runs of the query in one session.
nordad_ms() {
  local script="$work/runs.sql"
  { echo '\timing on'; for _ in $(seq "$runs"); do echo "$1;"; done; } >"$script"
  psql -X -q -w -v ON_ERROR_STOP=1 -At -f "$script" "$connection" | sed -n 's/^Time: \([0-9.]*\) ms.*/\1/p' |
    sort -n | awk '{ v[NR] = $1 } END { printf "%.2f", (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

echo "== $rows rows, median ms of $runs runs (load average $(cut -d' ' -f1 /proc/loadavg))"
printf '%-40s %10s %10s %8s\n' case nordad DuckDB ratio
for entry in "${queries[@]}"; do
  label=${entry%%|*}
  query=${entry#*|}
  ours=$(nordad_ms "$query")
  echo "$query" >&"${duckdb[1]}"
  read -r -u "${duckdb[0]}" theirs
  ratio=$(if [[ $theirs =~ ^[0-9.]+$ ]]; then echo "scale=2; $ours / $theirs" | bc; else echo -; fi)
  printf '%-40s %10s %10s %8s\n' "$label" "$ours" "$theirs" "$ratio"
done
