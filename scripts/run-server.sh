#!/usr/bin/env bash
# Starts the server from a build directory on its embedded default: TCP on
# localhost at the given port, the main database data/main.norda (made on the
# first start), the log under data/log, and a password-less local user (only
# for this local start).
set -euo pipefail
build=$1
port=$2
root=$(cd "$(dirname "$0")/.." && pwd)
server=$build/tools/nordad/nordad
database=$root/data/main.norda
mkdir -p "$root/data/log"
if [ ! -f "$database" ]; then
   echo "Creating the main database $database."
   "$server" configure --database "$database" --log-dir "$root/data/log" --no-password </dev/null
fi
echo "Starting nordad on krv.tcp://localhost:$port with $database (log in data/log); stop it with Ctrl-C."
echo "Connect with: psql -h localhost -p $port -d $database"
exec "$server" run --database "$database" --listen-connection "krv.tcp://localhost:$port" --log-dir "$root/data/log" --no-password
