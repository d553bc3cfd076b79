#!/usr/bin/env bash
# The latency of small statements over the wire protocol on a served nordad and on a private PostgreSQL 15
# cluster in the same run (bench/latency/StatementLatency.cpp says what is measured): SELECT 1, a table
# query whose code is reused, the same query compiled anew, the compilation of a 4-table join and 10^5
# executions of a prepared INSERT. Usage: bench/statement-latency.sh BUILD_FOLDER [ROUNDS] [INSERTS].
set -euo pipefail
build=$(cd "$1" && pwd)
rounds=${2:-1000}
inserts=${3:-100000}
nordad_port=${LATENCY_NORDAD_PORT:-6710}
postgres_port=${LATENCY_POSTGRES_PORT:-6711}
source "$(dirname "$0")/served-peers.sh"

echo "== nordad"
start_nordad latency "$nordad_port"
"$build/bench/latency/statement_latency" "$nordad_connection" "$rounds" "$inserts"

echo "== PostgreSQL 15"
start_postgres "$postgres_port"
"$build/bench/latency/statement_latency" "$postgres_connection" "$rounds" "$inserts"
