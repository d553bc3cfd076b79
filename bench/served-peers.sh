# Sourced by the benchmark scripts that serve a nordad, and a private PostgreSQL 15 cluster beside it: a
# work folder removed at exit with every server started here, and the servers' start-up. Expects $build.
work=$(mktemp -d)
chmod 755 "$work"
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

# Waits until a server answers SELECT 1, at most a minute; with a process id and its output file, stops
# waiting once that process has ended and shows what it wrote.
wait_ready() {
  for _ in $(seq 600); do
    if psql -X -w -Atc 'SELECT 1' "$1" >/dev/null 2>&1; then return 0; fi
    if [ -n "${2:-}" ] && ! kill -0 "$2" 2>/dev/null; then
      echo "the server of \"$1\" ended:" >&2
      cat "$3" >&2
      return 1
    fi
    sleep 0.1
  done
  echo "the server of \"$1\" did not start" >&2
  return 1
}

# Serves a new database NAME.norda of user NAME on the port, with further run options; sets nordad_pid and
# nordad_connection once it answers. Its output goes to $work/nordad.out, after that of earlier servers.
start_nordad() {
  local name=$1 port=$2
  shift 2
  local nordad="$build/tools/nordad/nordad"
  "$nordad" configure --database "$work/$name.norda" --log-dir "$work" --init-user "$name" --no-password </dev/null >/dev/null
  "$nordad" run --database "$work/$name.norda" --log-dir "$work" --no-password \
    --listen-connection "krv.tcp://127.0.0.1:$port" "$@" </dev/null >>"$work/nordad.out" 2>&1 &
  nordad_pid=$!
  pids+=("$nordad_pid")
  nordad_connection="host=127.0.0.1 port=$port user=$name dbname=$work/$name.norda sslmode=disable"
  wait_ready "$nordad_connection" "$nordad_pid" "$work/nordad.out"
}

# Starts a private PostgreSQL 15 cluster on the port (as user postgres when run as root); sets
# postgres_connection once it answers.
start_postgres() {
  local port=$1 postgres_bin=/usr/lib/postgresql/15/bin
  local as_postgres=()
  if [ "$(id -u)" -eq 0 ]; then
    chown postgres: "$work"
    as_postgres=(setpriv --reuid=postgres --regid=postgres --init-groups)
  fi
  "${as_postgres[@]}" "$postgres_bin/initdb" -D "$work/pg" -A trust -U postgres --no-sync --no-instructions >/dev/null
  "${as_postgres[@]}" "$postgres_bin/postgres" -D "$work/pg" -p "$port" -k "$work" -c listen_addresses=127.0.0.1 \
    </dev/null >"$work/postgres.log" 2>&1 &
  pids+=($!)
  postgres_connection="host=127.0.0.1 port=$port user=postgres dbname=postgres sslmode=disable"
  wait_ready "$postgres_connection"
}

# The mean seconds that the statement takes over REPEATS runs in one session on the connection.
mean_seconds() {
  local statement=$1 repeats=$2 connection=$3 script="$work/repeat.sql" begin took
  : >"$script"
  for _ in $(seq "$repeats"); do echo "$statement;" >>"$script"; done
  begin=$(date +%s.%N)
  psql -X -q -w -v ON_ERROR_STOP=1 -At -f "$script" "$connection" >/dev/null
  took=$(echo "$(date +%s.%N) - $begin" | bc)
  echo "scale=6; $took / $repeats" | bc
}
