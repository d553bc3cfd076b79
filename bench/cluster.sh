#!/usr/bin/env bash
# Connection routing through a cluster node that does not hold the database against a direct connection to its
# holder, and the round trips of the PostgreSQL cluster state directory (bench/cluster/README.md says what is
# measured). Two nodes share their state in a private PostgreSQL 15 cluster and their owned databases in one folder.
# Usage: bench/cluster.sh BUILD_FOLDER [CONNECTIONS]
set -euo pipefail
build=$(cd "$1" && pwd)
connections=${2:-2000}
postgres_port=${CLUSTER_POSTGRES_PORT:-6720}
holder_port=${CLUSTER_HOLDER_PORT:-6721}
other_port=${CLUSTER_OTHER_PORT:-6722}
standalone_port=${CLUSTER_STANDALONE_PORT:-6723}
source "$(dirname "$0")/served-peers.sh"

start_postgres "$postgres_port"
psql -X -q -v ON_ERROR_STOP=1 "$postgres_connection" -c 'CREATE DATABASE cluster'
psql -X -q -v ON_ERROR_STOP=1 "host=127.0.0.1 port=$postgres_port user=postgres dbname=cluster sslmode=disable" \
  -f "$(dirname "$0")/../distributed/sql/cluster-state-schema.sql"
mkdir "$work/owned"

# The node's cluster_config: the state store above, 10 s leases, the shared folder's database directory.
cluster_config() {
  cat <<JSON
{"cluster_state_directory": {"type": "postgres", "external_address": "127.0.0.1", "resource_pool": "pool",
  "postgres_host": "127.0.0.1", "postgres_port": $postgres_port, "postgres_user": "postgres", "postgres_password": "unused",
  "postgres_database": "cluster", "postgres_sslmode": "disable", "postgres_timeout": "1s", "lease_timeout": "10s"},
 "database_directory": {"type": "shared_file", "default_owned_database_storage_provider": "file",
  "dir_file_path": "$work/owned/databases.txt"},
 "connection_router": {"type": "cluster_router", "default_resource_pool": "pool"}, "load_publish_interval": "1s"}
JSON
}

# Serves a node's own main database on the port, with further run options.
start_node() {
  local name=$1 port=$2 nordad="$build/tools/nordad/nordad"
  shift 2
  mkdir "$work/$name"
  "$nordad" configure --database "$work/$name/main.norda" --log-dir "$work/$name" --init-user harness --no-password \
    </dev/null >/dev/null
  "$nordad" run --database "$work/$name/main.norda" --log-dir "$work/$name" --no-password \
    --listen-connection "krv.tcp://127.0.0.1:$port" "$@" </dev/null >>"$work/nordad.out" 2>&1 &
  pids+=($!)
  wait_ready "host=127.0.0.1 port=$port user=harness dbname=$work/$name/main.norda sslmode=disable" "$!" "$work/nordad.out"
}
clustered=("--cluster-config=$(cluster_config)" "--database-directory=$work/owned" "--database-dir-whitelist=*")
start_node holder "$holder_port" "${clustered[@]}"
start_node other "$other_port" "${clustered[@]}"
start_node standalone "$standalone_port"

"$build/bench/cluster/cluster_bench" "$holder_port" "$other_port" "$standalone_port" "$postgres_port" "$connections"
