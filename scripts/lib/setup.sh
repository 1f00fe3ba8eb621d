# Shared by scripts/test and scripts/run: packages, build, and a MariaDB server.
# Sourced, not run.

ZZZ_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)

# The tax authority's schemas, transforms and test certificates: the one
# setting ZZZ_SAT_DIR names their folder, by default ../shared/sat beside the
# checkout (scripts/fetch-sat fills a folder of your choice). The tests, the
# benchmarks and scripts/run read it from here; nothing of it is copied into
# the project.
export ZZZ_SAT_DIR=${ZZZ_SAT_DIR:-$(dirname "$ZZZ_ROOT")/shared/sat}

# Every Debian package the build, the tests and the local server need.
ZZZ_PACKAGES=(
  build-essential cmake ninja-build ccache pkg-config git
  libgtest-dev libgmock-dev libbenchmark-dev
  mariadb-server mariadb-client libmariadb-dev
  libssl-dev openssl libcurl4-openssl-dev ca-certificates
  libpugixml-dev libxml2-dev libxml2-utils libxslt1-dev xsltproc
  nlohmann-json3-dev libzip-dev zlib1g-dev libpcre2-dev libjpeg-dev
  libcairo2-dev libpango1.0-dev libfreexl-dev qt6-base-dev libcpp-httplib-dev
  python3 python3-aiosmtpd python3-pyftpdlib python3-openpyxl
  zbar-tools qrencode poppler-utils unzip fonts-dejavu-core
  fonts-crosextra-carlito fonts-liberation2 python3-pil tzdata locales-all
  clang libclang-rt-14-dev lld
  xmlsec1
)

zzz_install_packages() {
  local missing=()
  local p
  for p in "${ZZZ_PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  if [ ${#missing[@]} -eq 0 ]; then
    return 0
  fi
  echo "Installing: ${missing[*]}"
  local sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get update -qq
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# The compiler cache serves every clone of the project on this machine: the
# paths below the checkout enter its key relative to the checkout (the build
# maps them in debug info as well, CMakeLists.txt), and the working folder
# does not enter it. So a fresh clone of a commit built once in another
# folder compiles almost nothing.
export CCACHE_BASEDIR=$ZZZ_ROOT
export CCACHE_NOHASHDIR=true
# The build precompiles the common headers (cmake/ZzzLayers.cmake): the cache
# may serve units that include a precompiled header only with these.
export CCACHE_SLOPPINESS=pch_defines,time_macros

# zzz_scratch_root: where throwaway files go: /dev/shm when it has 4 GiB
# free, else /tmp.
zzz_scratch_root() {
  local free_kb
  free_kb=$(df -Pk /dev/shm 2>/dev/null | awk 'NR == 2 { print $4 }')
  if [ -w /dev/shm ] && [ "${free_kb:-0}" -ge 4194304 ]; then
    echo /dev/shm
  else
    echo /tmp
  fi
}

# zzz_build PRESET [TARGET...]: configures and builds the preset, only the
# targets named when there are any. ZZZ_BUILD_JOBS caps the compilers run at
# once (default: one a core), for machines that build several checkouts.
zzz_build() {
  local preset=$1
  shift
  local jobs=${ZZZ_BUILD_JOBS:-$(nproc)}
  cmake --preset "$preset" -S "$ZZZ_ROOT" >/dev/null
  if [ $# -gt 0 ]; then
    cmake --build --preset "$preset" -j "$jobs" --target "$@"
  else
    cmake --build --preset "$preset" -j "$jobs"
  fi
}

zzz_free_port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1]); s.close()'
}

# zzz_port_free PORT: whether nothing listens on 127.0.0.1:PORT (closed
# connections still waiting on it do not count, as for the servers, which
# bind with SO_REUSEADDR).
zzz_port_free() {
  python3 - "$1" <<'PY'
import socket, sys
s = socket.socket()
s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
try:
    s.bind(("127.0.0.1", int(sys.argv[1])))
except OSError:
    sys.exit(1)
finally:
    s.close()
PY
}

# zzz_next_free_port PORT [TAKEN]: PORT when it is free, else the next free
# one above it (TAKEN, a port this run already gave out, is passed over).
zzz_next_free_port() {
  local port=$1 taken=${2:-0}
  while [ "$port" -eq "$taken" ] || ! zzz_port_free "$port"; do
    port=$((port + 1))
  done
  echo "$port"
}

# zzz_start_mariadb DATADIR PORT [MARIADBD OPTION...]
# Starts mariadbd on 127.0.0.1:PORT with its data and socket in DATADIR,
# creating the data directory first when it is new, and waits until it
# answers. Further options go to mariadbd (the tests' TLS server gives its
# certificate so). The system's SQL mixes the case of table names as it did on a
# case-insensitive server, hence lower_case_table_names=1. Its temporary files
# go to a folder of its own beside DATADIR (DATADIR.tmp): a server that starts
# removes every temporary table file of its folder, so servers sharing /tmp
# (tests that start one of their own beside the run's) would break each
# other's. Its log is written to disk at every commit (MariaDB's own
# default): a commit the server was told of survives a power cut, so a
# stamped document never goes back to the queue to be stamped and mailed
# again. Throwaway servers (the tests', the benchmarks') pass a faster
# setting.
zzz_start_mariadb() {
  local datadir=$1 port=$2
  shift 2
  local fresh=0
  local tmpdir="${datadir%/}.tmp"
  mkdir -p "$datadir" "$tmpdir"
  if [ ! -d "$datadir/mysql" ]; then
    fresh=1
    mariadb-install-db --no-defaults --datadir="$datadir" --tmpdir="$tmpdir" --user="$(id -un)" \
      --auth-root-authentication-method=socket --skip-test-db \
      --lower-case-table-names=1 >"$datadir/install.log" 2>&1 || {
        cat "$datadir/install.log"; return 1; }
  fi
  mariadbd --no-defaults --datadir="$datadir" --tmpdir="$tmpdir" --user="$(id -un)" \
    --bind-address=127.0.0.1 --port="$port" --socket="$datadir/mysqld.sock" \
    --pid-file="$datadir/mysqld.pid" --log-error="$datadir/error.log" \
    --lower-case-table-names=1 --character-set-server=utf8mb4 \
    --collation-server=utf8mb4_general_ci --skip-name-resolve \
    --innodb-buffer-pool-size=128M \
    --max-connections=500 "$@" >/dev/null 2>&1 &
  local i
  for i in $(seq 1 120); do
    if mariadb --no-defaults -uroot --socket="$datadir/mysqld.sock" -e 'SELECT 1' >/dev/null 2>&1; then
      break
    fi
    sleep 0.25
  done
  mariadb --no-defaults -uroot --socket="$datadir/mysqld.sock" -e 'SELECT 1' >/dev/null 2>&1 || {
    echo "MariaDB did not start:"; tail -n 30 "$datadir/error.log"; return 1; }
  if [ $fresh -eq 1 ]; then
    # The server and the tests log in over TCP with their own account.
    mariadb --no-defaults -uroot --socket="$datadir/mysqld.sock" -e "
      CREATE USER '$ZZZ_DB_USER'@'127.0.0.1' IDENTIFIED BY '$ZZZ_DB_PASSWORD';
      GRANT ALL PRIVILEGES ON *.* TO '$ZZZ_DB_USER'@'127.0.0.1' WITH GRANT OPTION;"
  fi
}

# zzz_report_account DATADIR ENTITY_DB
# Makes (or makes anew) the report account of the entity
# database ENTITY_DB on the server of DATADIR, as docs/Operating.md's report-account
# section says: schema/report-account.sql with the account named
# ZZZ_DB_REPORT_USER + "_" + ENTITY_DB and the password ZZZ_DB_REPORT_PASSWORD.
# It may read ENTITY_DB alone (never FILE, SUPER, the global database or
# another entity), since report, import and template statements are SQL
# written outside the server; the grant names ENTITY_DB with its "\", "_" and
# "%" escaped, since the server reads them there as wildcards. Run again, it
# makes the account anew, so an older grant goes. The password goes to the
# server on the client's standard input, never on a command line.
zzz_report_account() {
  local datadir=$1 entity=$2 script
  script=$(<"$ZZZ_ROOT/schema/report-account.sql")
  local password=${ZZZ_DB_REPORT_PASSWORD//"\\"/"\\\\"}
  password=${password//"'"/"''"}
  local pattern=${entity//"\\"/"\\\\"}
  pattern=${pattern//"_"/"\\_"}
  pattern=${pattern//"%"/"\\%"}
  pattern=${pattern//"\`"/"\`\`"}
  script=${script//@ACCOUNT@/"${ZZZ_DB_REPORT_USER}_$entity"}
  script=${script//@ENTITY_PATTERN@/"$pattern"}
  script=${script//@PASSWORD@/"$password"}
  printf '%s\n' "$script" | mariadb --no-defaults -uroot --socket="$datadir/mysqld.sock"
}

zzz_stop_mariadb() {
  local datadir=$1
  if [ -f "$datadir/mysqld.pid" ]; then
    local pid
    pid=$(cat "$datadir/mysqld.pid" 2>/dev/null)
    [ -n "$pid" ] && kill "$pid" 2>/dev/null
    local i
    for i in $(seq 1 80); do
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.25
    done
    kill -9 "$pid" 2>/dev/null || true
  fi
}
