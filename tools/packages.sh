# Sourced by tools/run.sh and tools/test.sh: installs the Debian packages
# that are missing, and only those.

# What building and running the program needs.
CLORVANE_RUN_PACKAGES=(cmake ninja-build g++ qt6-base-dev qt6-svg-dev libgl-dev libsqlite3-dev libpq-dev pkg-config fonts-liberation)
# What the tests need on top.
CLORVANE_TEST_PACKAGES=(libbenchmark-dev cups printer-driver-cups-pdf poppler-utils xvfb xauth clang libclang-rt-dev fonts-noto-cjk dpkg-dev lintian desktop-file-utils appstream sqlite3 qt6-gtk-platformtheme postgresql-15 openssl)

ensure_packages() {
  local missing=() pkg
  for pkg in "$@"; do
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || missing+=("$pkg")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing missing packages: ${missing[*]}"
  local sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  # The tests start a private PostgreSQL server of their own: installing the
  # server must not make and start a cluster for the machine.
  if [[ " ${missing[*]} " == *" postgresql-15 "* ]]; then
    "${sudo[@]}" mkdir -p /etc/postgresql-common/createcluster.d
    echo 'create_main_cluster = false' | "${sudo[@]}" tee /etc/postgresql-common/createcluster.d/90-clorvane-no-main.conf >/dev/null
  fi
  "${sudo[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
}
