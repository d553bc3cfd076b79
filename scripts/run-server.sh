#!/usr/bin/env bash
# Starts the server from a build directory on its embedded default: TCP on
# localhost at the given port, the main database data/main.norda (made on the
# first start), the log under data/log, and a password-less local user (only
# for this local start). The experimental features of run-server.switches are
# switched on, unless the third argument is "defaults".
set -euo pipefail
build=$1
port=$2
mode=${3:-experimental}
root=$(cd "$(dirname "$0")/.." && pwd)
server=$build/tools/nordad/nordad
database=$root/data/main.norda
switches=()
if [ "$mode" != defaults ]; then
   while read -r line; do
      [[ -z $line || $line == \#* ]] || switches+=("$line")
   done <"$root/scripts/run-server.switches"
fi
if [ ! -f "$database" ]; then
   echo "Creating the main database $database."
   "$server" configure --database "$database" --log-dir "$root/data/log" --no-password </dev/null
fi
echo "Starting nordad on krv.tcp://localhost:$port with $database (log in data/log); stop it with Ctrl-C."
if [ ${#switches[@]} -gt 0 ]; then
   echo "Experimental features on: ${switches[*]}"
else
   echo "Every setting at its default."
fi
echo "Connect with: psql -h localhost -p $port -d $database"
exec "$server" run --database "$database" --listen-connection "krv.tcp://localhost:$port" --log-dir "$root/data/log" --no-password "${switches[@]}"
