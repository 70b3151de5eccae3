#!/usr/bin/env bash
# Installs what is missing, builds, and runs the program on FILE... or, when
# none is given, on a demo container the program makes itself.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/deps.sh"
export BUILD_DIR=${BUILD_DIR:-$root/build}
"$root/scripts/build.sh" -DCMAKE_BUILD_TYPE=RelWithDebInfo

cli="$BUILD_DIR/src/cli/zorbitp-cli"
files=("$@")
if [ ${#files[@]} -eq 0 ]; then
  demo="$BUILD_DIR/demo/DEMO.BIN"
  mkdir -p "$(dirname "$demo")"
  "$cli" demo "$demo" >&2
  files=("$demo")
fi

gui="$BUILD_DIR/src/app/zorbitp"
if [ -x "$gui" ] && [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  exec "$gui" "${files[0]}"
fi
if [ -x "$gui" ]; then
  echo "No display: printing the scan instead of opening the window." >&2
fi
exec "$cli" scan --work "$BUILD_DIR/demo/work" "${files[@]}"
