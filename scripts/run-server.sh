#!/usr/bin/env bash
# Starts the server from a build directory on its embedded default: TCP on
# localhost at the given port, data under the checkout's data/.
set -euo pipefail
build=$1
port=$2
root=$(cd "$(dirname "$0")/.." && pwd)
server=$build/tools/nordad/nordad
if [ ! -x "$server" ]; then
  echo "The server program nordad is not built yet: the build holds only the libraries below it."
  exit 0
fi
mkdir -p "$root/data/log"
echo "Starting nordad on localhost:$port; connect with: psql -h localhost -p $port"
exec "$server" run --listen-connection "krv.tcp://localhost:$port" \
  --database-directory "$root/data" --log-dir "$root/data/log" --no-password
