#!/usr/bin/env bash
# Configures and builds into BUILD_DIR (default: build). Extra arguments go to
# the CMake configure step. BUILD_TARGETS (names separated by spaces) builds
# only those targets and what they need; a name the configuration does not
# have (the window without Qt 6) is left out.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
cmake -S "$root" -B "$build" -G Ninja "$@" >/dev/null
targets=()
for t in ${BUILD_TARGETS:-}; do
  if ninja -C "$build" -t query "$t" >/dev/null 2>&1; then
    targets+=(--target "$t")
  fi
done
if [ -n "${BUILD_TARGETS:-}" ] && [ ${#targets[@]} -eq 0 ]; then
  echo "build: none of the targets $BUILD_TARGETS is configured" >&2
  exit 1
fi
cmake --build "$build" --parallel "$(nproc)" "${targets[@]}"
