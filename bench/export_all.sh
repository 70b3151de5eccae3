#!/usr/bin/env bash
# Times export-all over the 300 finds of a 700 MB raw CD image on one thread
# and on every core: whole processes, page cache warm, median of 5 rounds
# that alternate the commands:
#   cat IMAGE >/dev/null            the floor: one read of the image
#   export-all --jobs 1 IMAGE       300 PNGs encoded one after another
#   export-all IMAGE                the same on one thread per core
# and, when the window is built, its "Save All Images" the same two ways
# (bench/window_save_all_driver, offscreen: a whole process that builds the
# window, answers the scan from the results file and saves every find)
# and checks that all wrote the same files byte for byte. ROUNDS=N in the
# environment changes the number of rounds; each run is told on standard
# error as it ends.
#   bench/export_all.sh [BUILD_DIR] [SCRATCH]   defaults: build, a new folder in $TMPDIR (or /tmp)
# The image and the two work folders are made in SCRATCH and removed at the
# end (a SCRATCH made here goes with them); they take about 750 MB there.
# WINDOW=0 in the environment leaves the window out.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
made=""
if [ -n "${2:-}" ]; then
  scratch=$2
else
  scratch=$(mktemp -d "${TMPDIR:-/tmp}/zp-export-all.XXXXXX")
  made=$scratch
fi
cli=$build/src/cli/zorbitp-cli
helper=$build/bench/import_all_bench
mkdir -p "$scratch"
image=$scratch/bench700.bin
one=$scratch/one/
every=$scratch/every/
window=$build/bench/window_save_all_driver
wone=$scratch/window-one/
wevery=$scratch/window-every/
trap 'rm -rf "$image" "$one" "$every" "$wone" "$wevery" ${made:+"$made"}' EXIT

rounds=${ROUNDS:-5}
[ -f "$image" ] || "$helper" make "$image"
# The scan keeps the image's results file in each work folder.
"$cli" scan --work "$one" "$image" >/dev/null
"$cli" scan --work "$every" "$image" >/dev/null
with_window=0
if [ "${WINDOW:-1}" != 0 ] && [ -x "$window" ]; then
  with_window=1
  "$cli" scan --work "$wone" "$image" >/dev/null
  "$cli" scan --work "$wevery" "$image" >/dev/null
fi
echo "$(grep -c . <("$cli" scan --work "$one" "$image")) finds; $(nproc) cores; load average $(cut -d' ' -f1-3 /proc/loadavg)" >&2

names=(cat export-all-jobs-1 export-all-every-core)
timed=("cat '$image' >/dev/null"
  "'$cli' export-all --jobs 1 --work '$one' '$image'"
  "'$cli' export-all --work '$every' '$image'")
if [ "$with_window" = 1 ]; then
  names+=(window-save-all-1 window-save-all-every-core)
  timed+=("QT_QPA_PLATFORM=offscreen '$window' '${wone%/}' '$image' 1 2>/dev/null"
    "QT_QPA_PLATFORM=offscreen '$window' '${wevery%/}' '$image' 2>/dev/null")
fi
cat "$image" >/dev/null
declare -A times
for round in $(seq "$rounds"); do
  for k in "${!names[@]}"; do
    start=$(date +%s.%N)
    bash -c "${timed[$k]}" >/dev/null
    end=$(date +%s.%N)
    times[$k]+="$(echo "$end - $start" | bc) "
    echo "round $round ${names[$k]}: $(echo "$end - $start" | bc) s (load $(cut -d' ' -f1 /proc/loadavg))" >&2
  done
done
declare -A medians
for k in "${!names[@]}"; do
  medians[$k]=$(echo ${times[$k]} | tr ' ' '\n' | sort -n | sed -n "$(((rounds + 1) / 2))p")
  printf '%-22s median %7.3f s   (runs: %s)\n' "${names[$k]}" "${medians[$k]}" "${times[$k]}"
done
printf 'every core / one thread: %.2f times as fast; load average now %s\n' \
  "$(echo "${medians[1]} / ${medians[2]}" | bc -l)" "$(cut -d' ' -f1-3 /proc/loadavg)"
same=1
diff -r "$one"images "$every"images >/dev/null || same=0
if [ "$with_window" = 1 ]; then
  printf 'window, every core / one thread: %.2f times as fast\n' \
    "$(echo "${medians[3]} / ${medians[4]}" | bc -l)"
  diff -r "$one"images "$wone"images >/dev/null || same=0
  diff -r "$one"images "$wevery"images >/dev/null || same=0
fi
if [ "$same" = 1 ]; then
  echo "the same files byte for byte"
else
  echo "the files differ" >&2
  exit 1
fi
