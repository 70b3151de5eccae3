#!/usr/bin/env bash
# Saves a picture of the window: starts it under a virtual X server (Xvfb) on
# FILE, or on the demo container when none is given, lets it scan and open
# the first find, and writes the window to OUT.png.
#   scripts/screenshot.sh OUT.png [FILE]
# ZP_SCREENSHOT_TAB=Gallery (or another view tab's caption) shows that tab.
set -euo pipefail
if [ $# -lt 1 ] || [ $# -gt 2 ]; then
  echo "usage: scripts/screenshot.sh OUT.png [FILE]" >&2
  exit 2
fi
root=$(cd "$(dirname "$0")/.." && pwd)
out=$(realpath -m "$1")
"$root/scripts/deps.sh"
export BUILD_DIR=${BUILD_DIR:-$root/build}
BUILD_TARGETS="zorbitp zorbitp-cli" "$root/scripts/build.sh" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null

gui="$BUILD_DIR/src/app/zorbitp"
cli="$BUILD_DIR/src/cli/zorbitp-cli"
if [ ! -x "$gui" ]; then
  echo "screenshot: the window was not built (is Qt 6 installed?)" >&2
  exit 1
fi

# A private place for the single-instance lock, the settings the window
# reads and the results it writes, so a window already running is left alone.
scratch=$(mktemp -d)
xvfb_pid=
cleanup() {
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$scratch"
}
trap cleanup EXIT
chmod 700 "$scratch"

if [ $# -ge 2 ]; then
  file=$(realpath "$2")
else
  file="$scratch/DEMO.BIN"
  "$cli" demo "$file" >/dev/null
fi

# Xvfb picks a free display and writes its number to the given descriptor.
display_file="$scratch/display"
Xvfb -displayfd 4 -screen 0 1024x768x24 -nolisten tcp 4>"$display_file" >/dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 50); do
  [ -s "$display_file" ] && break
  sleep 0.1
done
if [ ! -s "$display_file" ]; then
  echo "screenshot: Xvfb did not start" >&2
  exit 1
fi

mkdir -p "$(dirname "$out")"
env DISPLAY=":$(cat "$display_file")" QT_QPA_PLATFORM=xcb XDG_RUNTIME_DIR="$scratch" \
  HOME="$scratch" XDG_CONFIG_HOME="$scratch/config" XDG_DATA_HOME="$scratch/data" \
  ZP_SCREENSHOT="$out" timeout 120 "$gui" "$file" >/dev/null 2>&1 </dev/null
echo "$out"
