#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need. This is the one
# list of them: add a package here when code starts to need it, nowhere else.
# Installs only what is missing; safe to run again; works as root or via sudo.
set -euo pipefail

packages=(
  # toolchain
  cmake ninja-build g++ ccache mold pkg-config make git
  # the generator of the SQL parser tables
  bison
  # libraries the engine calls
  libboost1.81-all-dev
  llvm-16-dev libedit-dev libffi-dev libxml2-dev libcurl4-openssl-dev
  libssl-dev libicu-dev libre2-dev libzstd-dev liblz4-dev zlib1g-dev
  libgeographiclib-dev libconcurrentqueue-dev libdsfmt-dev nlohmann-json3-dev robin-map-dev
  # the tz database the embedded time-zone table is compiled from
  tzdata
  # the external compiler of the debug builds' shared-library road of generated code
  clang-16
  # tests and benchmarks
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  # real PostgreSQL clients for end-to-end tests
  postgresql-client libpq-dev
  # the reference server of the differential tests (run through setpriv, from util-linux)
  postgresql-15 util-linux
  # the Python and JDBC drivers (a JDK: the test compiles its JDBC client when it runs it)
  python3-psycopg2 libpostgresql-jdbc-java default-jdk-headless
  # readelf and gdb read the crash dumps in the dump writer's tests
  binutils gdb
  # the schema validation of the CityJSON files the plug-in writes
  python3-jsonschema
  # the locale definitions from which the tests compile a locale with a decimal comma
  locales
  # the application libraries whose use of the server the tests check: SQLAlchemy, pandas, psycopg 3
  python3-sqlalchemy python3-pandas python3-psycopg
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q '^install ok installed$'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -eq 0 ]; then sudo=(); else sudo=(sudo); fi
echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
