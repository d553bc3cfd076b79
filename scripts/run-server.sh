#!/usr/bin/env bash
# Starts the server from a build directory on its embedded default: TCP on
# localhost at the given port, the log under the checkout's data/log, and a
# password-less local user (only for this local start).
set -euo pipefail
build=$1
port=$2
root=$(cd "$(dirname "$0")/.." && pwd)
server=$build/tools/nordad/nordad
mkdir -p "$root/data/log"
echo "Starting nordad on krv.tcp://localhost:$port (log in data/log); stop it with Ctrl-C."
echo "Connect with: psql -h localhost -p $port"
exec "$server" run --listen-connection "krv.tcp://localhost:$port" --log-dir "$root/data/log" --no-password
