#!/usr/bin/env bash
# Installs the Debian packages the build (and, with --test, the tests) need; only what is missing.
set -euo pipefail

build_pkgs=(cmake ninja-build g++ pkg-config nodejs libsqlite3-dev libssl-dev libcrypt-dev zlib1g-dev
  nlohmann-json3-dev libcpp-httplib-dev libexpected-dev libfmt-dev libpcre2-dev libx11-dev libxext-dev libxrandr-dev
  libmariadb-dev libpq-dev freetds-dev unixodbc-dev libhiredis-dev
  libmongoc-dev libbson-dev libexpat1-dev libpng-dev libgif-dev libwebkit2gtk-4.1-dev libayatana-appindicator3-dev)
# Fonts the pages need at run time: emoji in names and notes draw as boxes without one.
runtime_pkgs=(fonts-noto-color-emoji)
test_pkgs=(libgtest-dev libgmock-dev libbenchmark-dev chromium sqlite3 clang clang-format libclang-rt-14-dev curl git
  mariadb-server mariadb-client postgresql odbc-mariadb tdsodbc redis-server openssh-server openssh-client
  xvfb openbox xdotool x11-utils imagemagick dbus
  dpkg-dev file librsvg2-bin lintian desktop-file-utils appstream)

want=("${build_pkgs[@]}" "${runtime_pkgs[@]}")
if [[ "${1:-}" == "--test" ]]; then want+=("${test_pkgs[@]}"); fi

missing=()
for p in "${want[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
# npm comes with Debian's nodejs only as a separate package; a machine may already have its own.
command -v npm >/dev/null 2>&1 || missing+=(npm)
# Without a CJK font every Chinese label of the pages renders as empty boxes.
if ! command -v fc-list >/dev/null 2>&1 || [[ -z "$(fc-list :lang=zh 2>/dev/null)" ]]; then
  dpkg-query -W -f='${Status}' fonts-wqy-microhei 2>/dev/null | grep -q "install ok installed" || missing+=(fonts-wqy-microhei)
fi

if ((${#missing[@]})); then
  echo "installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
