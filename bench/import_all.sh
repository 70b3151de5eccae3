#!/usr/bin/env bash
# Times import-all over the 300 finds of a 700 MB raw CD image: whole
# processes, page cache warm, median of 5 rounds that alternate the commands:
#   cat IMAGE >/dev/null                          the floor: one read of the image
#   import-all DIR                                300 PNGs unchanged: CRC + 300 compares
#   import-all DIR --no-backup (all changed)      300 finds written, EDC/ECC regenerated
#   import-all DIR --patch OUT.ppf (all changed)  the same as one patch
#   bench/import_all.sh [BUILD_DIR] [SCRATCH]     defaults: build, a new folder in $TMPDIR (or /tmp)
# The image and the PNGs are made in SCRATCH and removed at the end (a
# SCRATCH made here goes with them); they take about 750 MB there.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
made=""
if [ -n "${2:-}" ]; then
  scratch=$2
else
  scratch=$(mktemp -d "${TMPDIR:-/tmp}/zp-import-all.XXXXXX")
  made=$scratch
fi
cli=$build/src/cli/zorbitp-cli
helper=$build/bench/import_all_bench
mkdir -p "$scratch"
image=$scratch/bench700.bin
work=$scratch/work/
trap 'rm -rf "$image" "$work" "$scratch/out.ppf" "$scratch"/*.json ${made:+"$made"}' EXIT

"$helper" make "$image"
"$cli" export-all --indexed --work "$work" "$image" >/dev/null
dir=${work}indexed
echo "$(ls "$dir"/*.png | wc -l) PNG files in $dir" >&2

# Rounds of every command in turn; the median of each over 5 rounds.
names=(cat import-all-unchanged import-all-300-changed import-all-300-patch)
prepare=("" "" "'$helper' toggle '$dir'" "'$helper' toggle '$dir'")
timed=("cat '$image' >/dev/null"
  "'$cli' import-all '$dir' --work '$work' --no-backup"
  "'$cli' import-all '$dir' --work '$work' --no-backup"
  "'$cli' import-all '$dir' --work '$work' --patch '$scratch/out.ppf'")
cat "$image" >/dev/null
declare -A times
for round in 1 2 3 4 5; do
  for k in "${!names[@]}"; do
    [ -n "${prepare[$k]}" ] && bash -c "${prepare[$k]}"
    start=$(date +%s.%N)
    bash -c "${timed[$k]}" >/dev/null
    end=$(date +%s.%N)
    # The patch leaves the image as it was: the PNGs go back to match it.
    [ "${names[$k]}" = import-all-300-patch ] && "$helper" toggle "$dir"
    times[$k]+="$(echo "$end - $start" | bc) "
  done
done
for k in "${!names[@]}"; do
  median=$(echo ${times[$k]} | tr ' ' '\n' | sort -n | sed -n 3p)
  printf '%-24s median %6.3f s   (runs: %s)\n' "${names[$k]}" "$median" "${times[$k]}"
done
