#!/usr/bin/env bash
# Updates of a column-layout table of a served nordad: an update of columns outside every index key, which
# changes the rows in place, against an update of the same rows that also sets the key column (to its own
# value), which removes each row and inserts it again. A table of UPDATE_ROWS rows (default 200000) with an
# integer primary key in a tree, an integer and a text column; each update changes every tenth row and runs
# UPDATE_REPEATS times (default 10) in one session. Prints the mean time per update and the table's rows
# afterwards (an update in place keeps the partition's size, a replacing one grows it until versions retire).
# Usage: bench/updates-in-place.sh BUILD_FOLDER (the folder that holds tools/nordad/nordad).
set -euo pipefail
build=$(cd "$1" && pwd)
rows=${UPDATE_ROWS:-200000}
repeats=${UPDATE_REPEATS:-10}
port=${UPDATE_PORT:-6694}
source "$(dirname "$0")/served-peers.sh"

sql() { psql -X -q -w -v ON_ERROR_STOP=1 -Atc "$1" "$connection"; }
# The mean seconds of the statement over the repeats, in one session.
timed() { mean_seconds "$1" "$repeats" "$connection"; }

start_nordad updates "$port" --allow-experimental --experimental-index-creation=true --experimental-storage-options=true \
  --experimental-layout-columndynamic=true
connection=$nordad_connection
sql "CREATE TABLE u (id integer PRIMARY KEY, n integer, s text) WITH (layout = columndynamic, keyindextype = tree)"
sql "INSERT INTO u SELECT g, g, 'row ' || g FROM generate_series(1, $rows) g"
echo "== updates of $((rows / 10)) of $rows rows (load average $(cut -d' ' -f1 /proc/loadavg))"
inPlace=$(timed "UPDATE u SET n = n + 1, s = 'changed ' || n WHERE id % 10 = 0")
replaced=$(timed "UPDATE u SET id = id, n = n + 1, s = 'changed ' || n WHERE id % 10 = 0")
echo "in place (n, s): $inPlace s per update"
echo "by removal and insertion (id, n, s): $replaced s per update"
echo "rows: $(sql "SELECT count(*) FROM u")"
kill "$nordad_pid"
wait "$nordad_pid" 2>/dev/null || true
