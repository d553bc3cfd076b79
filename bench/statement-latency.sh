#!/usr/bin/env bash
# The latency of small statements over the wire protocol on a served nordad and on a private PostgreSQL 15
# cluster in the same run (bench/latency/StatementLatency.cpp says what is measured): SELECT 1, a table
# query whose code is reused, the same query with a new constant, the compilation of a 4-table join, a point
# query on a primary key with a new key literal, prepared forms of them and 10^5 executions of a prepared
# INSERT. Prints each figure of both servers side by side with their ratio.
# Usage: bench/statement-latency.sh BUILD_FOLDER [ROUNDS] [INSERTS].
set -euo pipefail
build=$(cd "$1" && pwd)
rounds=${2:-1000}
inserts=${3:-100000}
nordad_port=${LATENCY_NORDAD_PORT:-6710}
postgres_port=${LATENCY_POSTGRES_PORT:-6711}
source "$(dirname "$0")/served-peers.sh"

# The point query's primary key needs index support, which nordad still calls experimental.
start_nordad latency "$nordad_port" --allow-experimental --experimental-index-creation=true
"$build/bench/latency/statement_latency" "$nordad_connection" "$rounds" "$inserts" >"$work/nordad.figures"

start_postgres "$postgres_port"
"$build/bench/latency/statement_latency" "$postgres_connection" "$rounds" "$inserts" >"$work/postgres.figures"

# Lines "name: value us" of both, joined by name.
awk -F': ' '
  FNR == NR { sub(/ us$/, "", $2); ours[FNR] = $1; value[$1] = $2; next }
  { sub(/ us$/, "", $2); theirs[$1] = $2 }
  END {
    printf "%-34s %12s %16s %8s\n", "figure (us, median)", "nordad", "PostgreSQL 15", "ratio"
    for (i = 1; i in ours; ++i) {
      name = ours[i]
      printf "%-34s %12.1f %16.1f %7.2fx\n", name, value[name], theirs[name], (theirs[name] > 0 ? value[name] / theirs[name] : 0)
    }
  }' "$work/nordad.figures" "$work/postgres.figures"
