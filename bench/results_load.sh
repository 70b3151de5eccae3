#!/usr/bin/env bash
# Loading a big results file: zorbitp-cli scan of a sparse container whose
# results file holds N records (0.5, 1 and 2 million), answered from the
# cache. Prints the median wall time of 5 runs and the peak memory, next to
# `cat` of the results file; time and memory should grow linearly with N.
# The last line gives what one more record costs in peak memory, from the
# smallest N to the largest.
#   bench/results_load.sh [BUILD_DIR]   (default: build)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
cli=$build/src/cli/zorbitp-cli
scratch=$(mktemp -d "${ZP_BENCH_TMP:-/tmp}/zp-bench-results.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

counts=(500000 1000000 2000000)
peaks=()
for n in "${counts[@]}"; do
  work=$scratch/w$n/
  mkdir -p "$work/results"
  container=$scratch/c$n.bin
  truncate -s 256M "$container"
  python3 - "$container" "$work/results/c$n.bin.fsr" "$n" <<'PY'
import sys, zlib
container, out, n = sys.argv[1], sys.argv[2], int(sys.argv[3])
crc = 0
with open(container, 'rb') as f:
    while chunk := f.read(1 << 24):
        crc = zlib.crc32(chunk, crc)
with open(out, 'w', newline='') as f:
    f.write('062rc5\r\n%08X\r\n' % crc)
    f.writelines('good\r\n%d_G_16nc\r\n000016\r\n1x1\r\n%d\r\n' % (i + 1, i * 97) for i in range(n))
PY
  times=()
  for run in 1 2 3 4 5; do
    cat "$work/results/c$n.bin.fsr" >/dev/null
    s=$(date +%s.%N)
    "$cli" scan --work "$work" "$container" >/dev/null 2>&1
    e=$(date +%s.%N)
    times+=("$(echo "$e - $s" | bc)")
  done
  median=$(printf '%s\n' "${times[@]}" | sort -n | sed -n 3p)
  rss=$(/usr/bin/time -f %M "$cli" scan --work "$work" "$container" 2>&1 >/dev/null | tail -1)
  s=$(date +%s.%N); cat "$work/results/c$n.bin.fsr" >/dev/null; e=$(date +%s.%N)
  echo "$n records: ${median}s median, ${rss} KiB peak; cat $(echo "$e - $s" | bc)s"
  peaks+=("$rss")
  rm -f "$container"
done
first=${counts[0]} last=${counts[${#counts[@]}-1]}
echo "peak memory per record: $(((peaks[${#peaks[@]}-1] - peaks[0]) * 1024 / (last - first))) bytes" \
  "(from $first to $last records)"
