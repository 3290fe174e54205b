#!/usr/bin/env bash
# Builds the Debian package and the portable archive (the release program and its modules: the
# native window and the database clients), checks them with lintian, desktop-file-validate and
# appstreamcli, installs the package, starts the installed program headless with a fresh home and
# checks that its store lands in the user's data folder, removes the package and checks that the
# store stays. A portable copy keeps its store beside it.
set -euo pipefail
cd "$(dirname "$0")/.."

# Release objects of an earlier package build or another worktree are reused through ccache.
if command -v ccache >/dev/null 2>&1; then
  export CMAKE_C_COMPILER_LAUNCHER=ccache CMAKE_CXX_COMPILER_LAUNCHER=ccache
fi
rm -f build/package/pellmor_*.deb build/package/pellmor-*.tar.gz
cmake --workflow --preset package >/dev/null
debs=(build/package/pellmor_*.deb)
archives=(build/package/pellmor-*-linux-*.tar.gz)
deb="$PWD/${debs[0]}"
archive="$PWD/${archives[0]}"
version=$(dpkg-deb -f "$deb" Version)
echo "package $(basename "$deb"), archive $(basename "$archive")"

work=$(mktemp -d)
cleanup() {
  if dpkg-query -W -f='${Status}' pellmor 2>/dev/null | grep -q "install ok installed"; then
    apt-get purge -y -qq pellmor >/dev/null
  fi
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "package check: $*" >&2
  exit 1
}

lintian --fail-on error "$deb"
dpkg-deb -x "$deb" "$work/root"
desktop-file-validate "$work/root/usr/share/applications/app.pellmor.Pellmor.desktop"
appstreamcli validate --no-net "$work/root/usr/share/metainfo/app.pellmor.Pellmor.metainfo.xml" >/dev/null
grep -q "<release version=\"$version\"" "$work/root/usr/share/metainfo/app.pellmor.Pellmor.metainfo.xml" ||
  fail "the metadata's release is not $version"

# Starts a program headless with its own home and session folders and ends it once the file
# exists (or after 30 s).
run_until_file() {
  local exe="$1" home="$2" file="$3"
  mkdir -p "$home" "$home/run"
  chmod 700 "$home/run"
  # Started from the home folder: from this checkout it would keep a development run's store here.
  (cd "$home" && exec env -i PATH=/usr/bin:/bin HOME="$home" XDG_RUNTIME_DIR="$home/run" PELLMOR_SHELL=headless \
    "$exe" >"$home/stdout" 2>"$home/stderr") &
  local pid=$! i
  for ((i = 0; i < 300; ++i)); do
    [[ -s "$file" ]] && grep -q "^PELLMOR_URL=" "$home/stdout" && break
    sleep 0.1
  done
  kill "$pid" 2>/dev/null || true
  wait "$pid" || true
  [[ -s "$file" ]] || fail "$exe made no $file: $(cat "$home/stderr")"
}

apt-get install -y -qq "$deb" >/dev/null
[[ "$(/usr/bin/pellmor --version)" == "Pellmor $version" ]] || fail "--version says $(/usr/bin/pellmor --version)"
# The modules, where the program looks for them, with every library they need.
modules=(pellmor-native.so pellmor-mongo.so pellmor-sql.so pellmor-x11.so pellmor-redis.so pellmor-icons.so pellmor-xml.so)
for name in "${modules[@]}"; do
  module="/usr/lib/pellmor/$name"
  [[ -f "$module" ]] || fail "the package holds no $module"
  ! ldd "$module" | grep -q "not found" || fail "$module misses libraries: $(ldd "$module" | grep "not found")"
done
home="$work/home"
store="$home/.local/share/Pellmor/Pellmor.db"
run_until_file /usr/bin/pellmor "$home" "$store"
[[ "$(stat -c %a "$store")" == 600 ]] || fail "the store has mode $(stat -c %a "$store")"
[[ "$(stat -c %a "$(dirname "$store")")" == 700 ]] || fail "the store's folder has mode $(stat -c %a "$(dirname "$store")")"
[[ ! -e /usr/bin/Pellmor.db ]] || fail "the installed program wrote its store into /usr/bin"
apt-get purge -y -qq pellmor >/dev/null
[[ ! -e /usr/bin/pellmor ]] || fail "the program is still installed"
[[ -s "$store" ]] || fail "removing the package removed the user's store"

# The portable archive: the program and its text, keeping the store beside itself.
mkdir -p "$work/portable"
tar -xzf "$archive" -C "$work/portable"
copy=("$work/portable"/pellmor-*)
grep -q "libc6" "${copy[0]}/README.txt" || fail "the archive's text names no library"
for module in "${modules[@]}"; do
  [[ -f "${copy[0]}/$module" ]] || fail "the archive holds no $module beside the program"
done
run_until_file "${copy[0]}/pellmor" "$work/portable-home" "${copy[0]}/Pellmor.db"
[[ ! -e "$work/portable-home/.local/share/Pellmor" ]] || fail "the portable copy used the data folder"
echo "package check passed ($version)"
