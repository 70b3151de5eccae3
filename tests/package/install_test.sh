#!/usr/bin/env bash
# Builds the Debian package, installs it with apt-get as a user would, checks
# what the desktop and the shell get from it, then purges it and checks that
# nothing of it is left under /usr. Needs root (or sudo). Refuses to run while
# a package zorbitp is installed, since it removes the package at its end.
# ZP_PACKAGE_DEB=FILE checks that package instead of building one.
# The build folder and every scratch file live in one temporary folder that
# goes away, and the package is purged, also when a check fails.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
package=zorbitp

sudo=()
if [ "$(id -u)" -ne 0 ]; then
  sudo=(sudo)
fi
apt_get() {
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 "$@"
}
installed() {
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"
}
if installed; then
  echo "install_test: $package is installed on this machine; remove it first" >&2
  exit 1
fi

scratch=$(mktemp -d "${TMPDIR:-/tmp}/zp-package.XXXXXX")
we_installed=0
cleanup() {
  local status=$?
  if [ "$we_installed" = 1 ] && installed; then
    apt_get purge -y -qq "$package" >/dev/null 2>&1 || true
  fi
  rm -rf "$scratch"
  exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

if [ -n "${ZP_PACKAGE_DEB:-}" ]; then
  # A package built before (by scripts/package.sh) instead of a new build.
  mkdir -p "$scratch/out"
  cp "$ZP_PACKAGE_DEB" "$scratch/out/"
else
  PACKAGE_BUILD_DIR="$scratch/build" "$root/scripts/package.sh" "$scratch/out" >"$scratch/package.log" ||
    {
      cat "$scratch/package.log" >&2
      echo "install_test: scripts/package.sh failed" >&2
      exit 1
    }
  rm -rf "$scratch/build"
fi
debs=("$scratch"/out/${package}_*.deb)
if [ ${#debs[@]} -ne 1 ] || [ ! -f "${debs[0]}" ]; then
  echo "install_test: expected one package in $scratch/out, found: ${debs[*]}" >&2
  exit 1
fi
deb=${debs[0]}
# Every file and link the package holds, as absolute paths.
dpkg-deb --fsys-tarfile "$deb" | tar -t | sed -e 's|^\./|/|' -e 's|/$||' | grep -v '^/*$' \
  >"$scratch/contents"

# apt-get reads the file as its own unprivileged user: let it in.
chmod 0755 "$scratch" "$scratch/out"
we_installed=1
(cd "$scratch/out" && apt_get install -y -qq "./$(basename "$deb")") >"$scratch/apt.log" 2>&1 ||
  {
    cat "$scratch/apt.log" >&2
    echo "install_test: apt-get install failed" >&2
    exit 1
  }
installed || fail "$package is not installed after apt-get install"

# A user of its own, without settings, associations or documents folder.
home=$scratch/home
mkdir -p "$home"
user_env=(env HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share"
  XDG_DATA_DIRS=/usr/share XDG_DOCUMENTS_DIR= XDG_CURRENT_DESKTOP= PATH=/usr/bin:/bin)

version=$(dpkg-deb -f "$deb" Version)
cli_version=$("${user_env[@]}" zorbitp-cli --version) || fail "zorbitp-cli --version failed"
[[ "$cli_version" == "zorbitp-cli $version "* ]] ||
  fail "zorbitp-cli --version says '$cli_version', the package is $version"
[ "$(command -v zorbitp-cli)" = /usr/bin/zorbitp-cli ] || fail "zorbitp-cli is not /usr/bin/zorbitp-cli"
gui_version=$("${user_env[@]}" QT_QPA_PLATFORM=offscreen zorbitp --version) ||
  fail "zorbitp --version failed"
[[ "$gui_version" == "zorbitp $version "* ]] || fail "zorbitp --version says '$gui_version'"
for program in /usr/bin/zorbitp /usr/bin/zorbitp-cli; do
  if ldd "$program" | grep -q "not found"; then
    fail "$program misses libraries the package does not depend on: $(ldd "$program" | grep "not found")"
  fi
done

for page in zorbitp-cli zorbitp; do
  where=$(man -w "$page" 2>&1) || fail "man -w $page: $where"
  [ "$where" = "/usr/share/man/man1/$page.1.gz" ] || fail "man -w $page gives '$where'"
done

entry=/usr/share/applications/zorbitp.desktop
desktop-file-validate "$entry" || fail "desktop-file-validate $entry"
"${sudo[@]}" update-desktop-database /usr/share/applications
default=$("${user_env[@]}" xdg-mime query default image/x-psx-tim) ||
  fail "xdg-mime query default failed"
[ "$default" = zorbitp.desktop ] || fail "xdg-mime names '$default' for image/x-psx-tim"
# The package's trigger compiled the MIME type into the system database.
grep -q '^[0-9]*:image/x-psx-tim:\*\.tim$' /usr/share/mime/globs2 ||
  fail "/usr/share/mime/globs2 does not map *.tim to image/x-psx-tim"
for size in 16 48 256; do
  [ -f "/usr/share/icons/hicolor/${size}x$size/apps/zorbitp.png" ] || fail "no ${size}px icon"
done
[ -f /usr/share/icons/hicolor/scalable/apps/zorbitp.svg ] || fail "no scalable icon"

# Help opens the README installed with the program: the window looks for
# it in a folder named relative to its own.
doc=/usr/share/doc/$package
[ -f "$doc/README.md" ] || fail "no $doc/README.md"
[ -f "$doc/copyright" ] || fail "no $doc/copyright"
[ -f "/usr/bin/../share/doc/$package/README.md" ] ||
  fail "no README where the window looks for it, ../share/doc/$package from /usr/bin"

# The demo image, scanned by the installed tool, with its work folder in the
# user's documents folder.
demo=$scratch/DEMO.BIN
"${user_env[@]}" zorbitp-cli demo "$demo" >/dev/null || fail "zorbitp-cli demo failed"
if "${user_env[@]}" zorbitp-cli scan "$demo" >"$scratch/scan.tsv"; then
  rows=$(grep -c $'\t'"$demo"'$' "$scratch/scan.tsv" || true)
  [ "$rows" -gt 0 ] || fail "the scan of the demo image listed no find: $(cat "$scratch/scan.tsv")"
else
  fail "zorbitp-cli scan of the demo image failed"
fi
[ -f "$home/Documents/ZorbitPlus/results/DEMO.BIN.fsr" ] ||
  fail "the scan kept no results file in the documents folder"

apt_get purge -y -qq "$package" >"$scratch/apt.log" 2>&1 ||
  {
    cat "$scratch/apt.log" >&2
    echo "install_test: apt-get purge failed" >&2
    exit 1
  }
installed && fail "$package is still installed after apt-get purge"
if dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -qv "not-installed"; then
  fail "dpkg still knows $package: $(dpkg-query -W -f='${Status}' "$package")"
fi
# Every file and link of the package is gone; folders only when they were
# the package's own.
while IFS= read -r path; do
  [[ "$path" == /usr || "$path" == /usr/* ]] || fail "the package holds $path outside /usr"
  if [ -L "$path" ] || [ -f "$path" ]; then
    fail "left after purge: $path"
  fi
done <"$scratch/contents"
for own in "$doc" /usr/share/doc/$package/docs; do
  [ -e "$own" ] && fail "left after purge: $own"
done
grep -q 'image/x-psx-tim' /usr/share/mime/globs2 && fail "the MIME database still names image/x-psx-tim"

if [ "$failures" -ne 0 ]; then
  echo "install_test: $failures checks failed" >&2
  exit 1
fi
echo "install_test: $(basename "$deb") installed, checked and purged" >&2
