#!/usr/bin/env bash
# Installs what is missing, builds, and starts the window on FILE... or, when
# none is given, on a demo container the program makes itself. Without a
# display it says so and prints the scan with zorbitp-cli instead.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/deps.sh"
export BUILD_DIR=${BUILD_DIR:-$root/build}
# Only the two programs: scripts/test.sh builds the tests and benchmarks in
# the same folder when it runs.
BUILD_TARGETS="zorbitp zorbitp-cli" "$root/scripts/build.sh" -DCMAKE_BUILD_TYPE=RelWithDebInfo

cli="$BUILD_DIR/src/cli/zorbitp-cli"
files=()
for f in "$@"; do
  files+=("$(realpath "$f")")
done
if [ ${#files[@]} -eq 0 ]; then
  demo="$BUILD_DIR/demo/DEMO.BIN"
  mkdir -p "$(dirname "$demo")"
  "$cli" demo "$demo" >&2
  files=("$demo")
fi

gui="$BUILD_DIR/src/app/zorbitp"
if [ -x "$gui" ] && [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  # The window scans its first argument; every further file is handed to it
  # by a second start and scanned after the ones before it.
  "$gui" "${files[0]}" &
  window=$!
  for f in "${files[@]:1}"; do
    "$gui" "$f"
  done
  wait "$window"
  exit $?
fi
if [ -x "$gui" ]; then
  echo "No display: printing the scan instead of opening the window." >&2
else
  echo "The window was not built (Qt 6 missing): printing the scan instead." >&2
fi
exec "$cli" scan --work "$BUILD_DIR/demo/work" "${files[@]}"
