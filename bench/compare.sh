#!/usr/bin/env bash
# Whole processes against `cat IMAGE >/dev/null`, page cache warm: five
# alternating rounds, each command once per round; prints the median wall
# time of each and its ratio to cat's, and the peak resident memory of a
# scan (/usr/bin/time -v).
#   bench/compare.sh IMAGE            uses build/src/cli/zorbitp-cli
#   ZP_CLI=PATH bench/compare.sh IMAGE
#   ZP_WINDOW_DRIVER=PATH bench/compare.sh IMAGE   adds the window's scan
#     (build/bench/window_scan_driver) against the CLI's whole pass
set -euo pipefail
if [ $# -ne 1 ] || [ ! -f "$1" ]; then
  echo "usage: bench/compare.sh IMAGE" >&2
  exit 2
fi
root=$(cd "$(dirname "$0")/.." && pwd)
image=$(realpath "$1")
cli=${ZP_CLI:-$root/build/src/cli/zorbitp-cli}
driver=${ZP_WINDOW_DRIVER:-}
rounds=${ZP_ROUNDS:-5}
[ -x "$cli" ] || { echo "compare: no $cli (build first)" >&2; exit 1; }

scratch=$(mktemp -d "${TMPDIR:-/tmp}/zp-compare-XXXXXX")
trap 'rm -rf "$scratch"' EXIT
fresh="$scratch/fresh"
cached="$scratch/cached"

# Seconds of wall time of one command, its output thrown away.
timed() {
  local start end
  start=$(date +%s%N)
  "$@" >/dev/null 2>&1 || { echo "compare: failed: $*" >&2; exit 1; }
  end=$(date +%s%N)
  echo $(((end - start) / 1000))
}

median() { sort -n | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }

cat "$image" >/dev/null  # the page cache warm
"$cli" scan --work "$cached" "$image" >/dev/null 2>&1  # the results file for the rescan

names=(cat scan_no_cache whole_pass rescan)
[ -n "$driver" ] && names+=(window_pass)
declare -A runs
for ((r = 0; r < rounds; r++)); do
  runs[cat]+="$(timed cat "$image") "
  runs[scan_no_cache]+="$(timed "$cli" scan --no-cache --work "$fresh" "$image") "
  rm -rf "$fresh"
  runs[whole_pass]+="$(timed "$cli" scan --work "$fresh" "$image") "
  rm -rf "$fresh"
  runs[rescan]+="$(timed "$cli" scan --work "$cached" "$image") "
  if [ -n "$driver" ]; then
    runs[window_pass]+="$(timed env QT_QPA_PLATFORM=offscreen "$driver" "$fresh" "$image") "
    rm -rf "$fresh"
  fi
done

declare -A med
for n in "${names[@]}"; do
  med[$n]=$(tr ' ' '\n' <<<"${runs[$n]}" | grep . | median)
done
printf '%s (%s bytes), median of %d alternating rounds\n' "$image" "$(stat -c %s "$image")" "$rounds"
for n in "${names[@]}"; do
  printf '  %-14s %8.3f s  %5.2f x cat' "$n" "$(awk -v u="${med[$n]}" 'BEGIN {print u / 1e6}')" \
    "$(awk -v a="${med[$n]}" -v b="${med[cat]}" 'BEGIN {print a / b}')"
  if [ "$n" = window_pass ]; then
    printf '  %5.2f x whole_pass' "$(awk -v a="${med[$n]}" -v b="${med[whole_pass]}" 'BEGIN {print a / b}')"
  fi
  printf '   (runs:%s)\n' "$(for v in ${runs[$n]}; do awk -v u="$v" 'BEGIN {printf " %.3f", u / 1e6}'; done)"
done

rss() {
  /usr/bin/time -v "$@" 2>&1 >/dev/null | awk -F': ' '/Maximum resident set size/ {print $2}'
}
printf '  peak RSS: scan --no-cache %s KiB, whole pass %s KiB, rescan %s KiB\n' \
  "$(rss "$cli" scan --no-cache --work "$fresh" "$image")" \
  "$(rm -rf "$fresh"; rss "$cli" scan --work "$fresh" "$image")" \
  "$(rss "$cli" scan --work "$cached" "$image")"
