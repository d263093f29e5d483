# Sourced by ./run, ./test and bench/run: installs the Debian packages that are missing.
# Nothing is installed (and apt-get is not even asked) when everything is present.

LUMETRA_PACKAGES=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-base-dev-tools qt6-qpa-plugins
  mdbtools mdbtools-dev libglib2.0-dev
  libsqlite3-dev libicu-dev libgtest-dev
  zlib1g-dev libssl-dev libexpat1-dev
)

# What ./run install uses to register the program with the desktop.
LUMETRA_INSTALL_PACKAGES=(desktop-file-utils shared-mime-info xdg-utils)

# What bench/run compares with besides mdbtools: the sqlite3 shell that mdb-export's INSERTs are
# piped into.
LUMETRA_BENCH_PACKAGES=(sqlite3)

# Extra packages only the tests need (a browser for the export test, a font for screenshots,
# the desktop-entry validator, strace to watch what the program writes).
LUMETRA_TEST_PACKAGES=(chromium fonts-dejavu-core desktop-file-utils strace)

lumetra_missing_packages() {
  local p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || echo "$p"
  done
}

lumetra_install() {
  local missing
  missing=$(lumetra_missing_packages "$@")
  [ -z "$missing" ] && return 0
  echo "Installing missing packages:" $missing >&2
  local sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -q >&2
  # shellcheck disable=SC2086
  $sudo apt-get install -y -q --no-install-recommends $missing >&2
}
