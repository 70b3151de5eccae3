#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (build-fuzz/) and runs each one on
# a copy of its committed seed corpus, so runs never rewrite the repository.
#   scripts/fuzz.sh [SECONDS] [TARGET...]   SECONDS per target, default 60
# ZP_FUZZ_DEPS=1 lets scripts/deps.sh install clang and libclang-rt.
# Crashing inputs land in build-fuzz/artifacts/<target>/; the script exits
# non-zero when any target fails.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/deps.sh"

seconds=${1:-60}
shift || true
build=${FUZZ_BUILD_DIR:-$root/build-fuzz}

CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DZP_FUZZ=ON -DZP_GUI=OFF -DZP_TESTS=OFF -DZP_BENCH=OFF >/dev/null
cmake --build "$build" --target fuzz_targets --parallel "$(nproc)"

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for f in "$root"/fuzz/*_fuzz.cpp; do
    targets+=("$(basename "$f" .cpp)")
  done
fi

export ASAN_OPTIONS=${ASAN_OPTIONS:-halt_on_error=1:detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The targets' scratch files (written and flushed on every run) go to
# memory when it can be had.
if [ -d /dev/shm ] && [ -w /dev/shm ]; then
  export ZP_FUZZ_TMP=$(mktemp -d /dev/shm/zp_fuzz.XXXXXX)
else
  export ZP_FUZZ_TMP="$work/scratch"
  mkdir -p "$ZP_FUZZ_TMP"
fi
trap 'rm -rf "$work" "$ZP_FUZZ_TMP"' EXIT
failed=()
for t in "${targets[@]}"; do
  corpus="$work/$t"
  mkdir -p "$corpus" "$build/artifacts/$t"
  cp -r "$root/fuzz/corpus/$t/." "$corpus/" 2>/dev/null || true
  dict=()
  [ -f "$root/fuzz/$t.dict" ] && dict=(-dict="$root/fuzz/$t.dict")
  echo "== $t: ${seconds}s on $(find "$corpus" -type f | wc -l) seeds" >&2
  if ! "$build/fuzz/$t" "$corpus" "${dict[@]}" -max_total_time="$seconds" -timeout=25 \
      -rss_limit_mb=2560 -print_final_stats=1 \
      -artifact_prefix="$build/artifacts/$t/" 2>"$work/$t.log"; then
    tail -n 60 "$work/$t.log" >&2
    failed+=("$t")
  else
    grep -E "^(stat::number_of_executed_units|stat::peak_rss_mb|#[0-9]+.*DONE)" "$work/$t.log" >&2 || true
  fi
done
if [ ${#failed[@]} -ne 0 ]; then
  echo "fuzz targets failed: ${failed[*]}" >&2
  exit 1
fi
