#!/usr/bin/env bash
# Timestamp sequences by steps of the calendar on a served nordad beside PostgreSQL 15: a constant step of months
# with days, a timestamptz step of one day in a zone with clock changes, and the same steps known at run time only.
# The count walks the values once and the workers produce the chunks from the values it kept, so the consumers'
# work (here a sum over extract) runs in parallel. Each query runs CALENDAR_REPEATS times (default 3) in one
# session; prints the mean time per query on both servers.
# Usage: bench/calendar-sequence.sh BUILD_FOLDER (the folder that holds tools/nordad/nordad).
set -euo pipefail
build=$(cd "$1" && pwd)
repeats=${CALENDAR_REPEATS:-3}
port=${CALENDAR_PORT:-6701}
source "$(dirname "$0")/served-peers.sh"

start_nordad calendar "$port"
start_postgres "$((port + 1))"
echo "== calendar-step sequences (load average $(cut -d' ' -f1 /proc/loadavg))"
for query in \
  "SELECT count(*), sum(extract(day from g) * extract(month from g)) FROM generate_series(timestamp '0001-01-31', timestamp '9999-12-31', interval '1 month 1 day') g" \
  "SET TIME ZONE 'Europe/Berlin'; SELECT count(*), sum(extract(hour from g) + extract(day from g)) FROM generate_series(timestamptz '1000-01-01 00:00+00', timestamptz '9000-01-01 00:00+00', interval '1 day') g" \
  "SET TIME ZONE 'Europe/Berlin'; SELECT count(*), sum(extract(hour from g) + extract(day from g)) FROM (VALUES (interval '1 day'), (interval '1 month 1 hour')) s(st), LATERAL generate_series(timestamptz '1000-01-01 00:00+00', timestamptz '9000-01-01 00:00+00', st) g"; do
  echo "$query"
  echo "  nordad $(mean_seconds "$query" "$repeats" "$nordad_connection") s, PostgreSQL $(mean_seconds "$query" "$repeats" "$postgres_connection") s per query"
done
