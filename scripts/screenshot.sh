#!/usr/bin/env bash
# Saves a picture of the window: starts it under a virtual X server (Xvfb) on
# FILE, or on the demo container when none is given, lets it scan and open
# its first find, shows the tab asked for, and writes the window to OUT.png.
#   scripts/screenshot.sh [--tab NAME|NUMBER] [--screen WxH] [--scale N] OUT.png [FILE]
#     --tab     the tab to show: its caption ("Gallery", "VRAM", "Bad TIMs"...)
#               or its number among the view tabs, from 0 (default: "Image")
#     --screen  the virtual screen's size (default 1024x768)
#     --scale   QT_SCALE_FACTOR of the window (default 1)
# ZP_SCREENSHOT_TAB in the environment does what --tab does.
set -euo pipefail
usage() {
  echo "usage: scripts/screenshot.sh [--tab NAME|NUMBER] [--screen WxH] [--scale N] OUT.png [FILE]" >&2
  exit 2
}
tab=${ZP_SCREENSHOT_TAB:-}
screen=1024x768
scale=1
while [ $# -gt 0 ]; do
  case "$1" in
    --tab) [ $# -ge 2 ] || usage; tab=$2; shift 2 ;;
    --tab=*) tab=${1#--tab=}; shift ;;
    --screen) [ $# -ge 2 ] || usage; screen=$2; shift 2 ;;
    --screen=*) screen=${1#--screen=}; shift ;;
    --scale) [ $# -ge 2 ] || usage; scale=$2; shift 2 ;;
    --scale=*) scale=${1#--scale=}; shift ;;
    -h|--help) sed -n '2,10p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    --) shift; break ;;
    -*) usage ;;
    *) break ;;
  esac
done
if [ $# -lt 1 ] || [ $# -gt 2 ]; then
  usage
fi
case "$screen" in
  [0-9]*x[0-9]*) ;;
  *) echo "screenshot: --screen wants WIDTHxHEIGHT, such as 1600x1000" >&2; exit 2 ;;
esac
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
Xvfb -displayfd 4 -screen 0 "${screen}x24" -nolisten tcp 4>"$display_file" >/dev/null 2>&1 &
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
  QT_SCALE_FACTOR="$scale" ZP_SCREENSHOT="$out" ZP_SCREENSHOT_TAB="$tab" \
  timeout 120 "$gui" "$file" >/dev/null 2>"$scratch/errors" </dev/null || {
  status=$?
  cat "$scratch/errors" >&2
  exit "$status"
}
echo "$out"
