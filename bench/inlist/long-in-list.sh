#!/usr/bin/env bash
# One long IN list of constants on a served nordad and a private PostgreSQL 15 cluster beside it:
# SELECT count(*) FROM generate_series(1, 2 * ITEMS) g WHERE g IN (0, 2, 4, ...) with INLIST_ITEMS constants
# (default 10^6, a statement of about 7 MB), run INLIST_REPEATS times (default 3) in one session on each server.
# Prints the mean seconds per statement as psql sees them (the text's transfer included) and, for nordad, the
# parsing and compilation times its log records; then INLIST_REPEATS statements of texts not seen before, each in a
# new session, so that nordad compiles each.
# Usage: bench/inlist/long-in-list.sh BUILD_FOLDER (the folder that holds tools/nordad/nordad).
set -euo pipefail
build=$(cd "$1" && pwd)
items=${INLIST_ITEMS:-1000000}
repeats=${INLIST_REPEATS:-3}
port=${INLIST_PORT:-6731}
source "$(dirname "$0")/../served-peers.sh"

start_postgres "$port"
start_nordad inlist "$((port + 1))"
statement="SELECT count(*) FROM generate_series(1, $((2 * items))) g WHERE g IN ($(seq -s, 0 2 $((2 * items - 2))))"
echo "== IN list of $items constants (load average $(cut -d' ' -f1 /proc/loadavg))"
answer() { echo "$statement;" | psql -X -q -w -v ON_ERROR_STOP=1 -At -f - "$1"; }
echo "answers: nordad $(answer "$nordad_connection"), PostgreSQL 15 $(answer "$postgres_connection")"
echo "PostgreSQL 15: $(mean_seconds "$statement" "$repeats" "$postgres_connection") s"
echo "nordad:        $(mean_seconds "$statement" "$repeats" "$nordad_connection") s"
# A text neither server has seen (another series' end), each in a new session: nordad compiles it anew.
for k in $(seq "$repeats"); do
  fresh="SELECT count(*) FROM generate_series(1, $((2 * items + k))) g WHERE g IN ($(seq -s, 0 2 $((2 * items - 2))))"
  echo "new text $k: PostgreSQL 15 $(mean_seconds "$fresh" 1 "$postgres_connection") s, nordad $(mean_seconds "$fresh" 1 "$nordad_connection") s"
done
grep '"k":"query-end"' "$work"/nordad*.log 2>/dev/null | grep -o '"parsing-time":[0-9.e-]*,"compilation-time":[0-9.e-]*' | tail -n "$repeats" || true
