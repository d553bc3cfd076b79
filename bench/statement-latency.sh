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
work=$(mktemp -d)
chmod 755 "$work"
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

# Waits until a server answers SELECT 1, at most a minute.
wait_ready() {
  for _ in $(seq 600); do
    if psql -X -w -Atc 'SELECT 1' "$1" >/dev/null 2>&1; then return 0; fi
    sleep 0.1
  done
  echo "the server of \"$1\" did not start" >&2
  return 1
}

echo "== nordad"
nordad="$build/tools/nordad/nordad"
"$nordad" configure --database "$work/latency.norda" --log-dir "$work" --init-user latency --no-password </dev/null >/dev/null
"$nordad" run --database "$work/latency.norda" --log-dir "$work" --no-password \
  --listen-connection "krv.tcp://127.0.0.1:$nordad_port" </dev/null >"$work/nordad.out" 2>&1 &
pids+=($!)
nordad_connection="host=127.0.0.1 port=$nordad_port user=latency dbname=$work/latency.norda sslmode=disable"
wait_ready "$nordad_connection"
"$build/bench/latency/statement_latency" "$nordad_connection" "$rounds" "$inserts"

echo "== PostgreSQL 15"
postgres_bin=/usr/lib/postgresql/15/bin
as_postgres=()
if [ "$(id -u)" -eq 0 ]; then
  chown postgres: "$work"
  as_postgres=(setpriv --reuid=postgres --regid=postgres --init-groups)
fi
"${as_postgres[@]}" "$postgres_bin/initdb" -D "$work/pg" -A trust -U postgres --no-sync --no-instructions >/dev/null
"${as_postgres[@]}" "$postgres_bin/postgres" -D "$work/pg" -p "$postgres_port" -k "$work" -c listen_addresses=127.0.0.1 \
  </dev/null >"$work/postgres.log" 2>&1 &
pids+=($!)
postgres_connection="host=127.0.0.1 port=$postgres_port user=postgres dbname=postgres sslmode=disable"
wait_ready "$postgres_connection"
"$build/bench/latency/statement_latency" "$postgres_connection" "$rounds" "$inserts"
