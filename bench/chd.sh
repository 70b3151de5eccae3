#!/usr/bin/env bash
# A scan of a CHD image against the two ways to the same bytes: chdman
# extractcd of the image to a BIN in /dev/shm (what a user does today before
# a scan), and the reader's own decode of every hunk with no scan
# (build/bench/chd_decode). Makes a raw image whose data compresses like a
# game's (bench/make_images.py game, sealed with valid EDC and parity by
# chd_decode --seal) and CHD images of it with chdman's
# default codecs and with -c cdzl; then, per image, five alternating rounds
# of whole processes, page cache warm: cat of the CHD, extractcd, the decode
# alone, `zorbitp-cli scan --no-cache`, and `zorbitp-cli info` of a find of
# about 300 KB. Prints medians, the ratios scan/extractcd (target <= 0.6)
# and scan/decode (<= 1.15), the peak resident memory and the machine's load.
#   bench/chd.sh [MiB]            700 MiB unless given; needs chdman
#   ZP_ROUNDS=N bench/chd.sh      rounds instead of five
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
mib=${1:-700}
rounds=${ZP_ROUNDS:-5}
cli=${ZP_CLI:-$root/build/src/cli/zorbitp-cli}
decode=${ZP_CHD_DECODE:-$root/build/bench/chd_decode}
for p in "$cli" "$decode"; do
  [ -x "$p" ] || { echo "chd.sh: no $p (build first)" >&2; exit 1; }
done
command -v chdman >/dev/null || { echo "chd.sh: chdman is missing (Debian mame-tools)" >&2; exit 1; }

scratch=$(mktemp -d /dev/shm/zp-chd-bench-XXXXXX)
trap 'rm -rf "$scratch"' EXIT
log="$scratch/runs"
export ZP_RSS_FILE="$scratch/rss"

run() {
  local name=$1
  shift
  python3 - "$name" "$@" >>"$log" <<'PY'
import os, subprocess, sys, time
name, argv = sys.argv[1], sys.argv[2:]
rss_file = os.environ["ZP_RSS_FILE"]
start = time.perf_counter()
with open(os.devnull, "wb") as null:
    p = subprocess.Popen(["/usr/bin/time", "-f", "%M", "-o", rss_file] + argv,
                         stdout=null, stderr=null)
    _, status, ru = os.wait4(p.pid, 0)
wall = time.perf_counter() - start
if status != 0:
    sys.exit("chd.sh: failed: " + " ".join(argv))
rss = int(open(rss_file).read().split()[-1])
print(name, "%.6f" % wall, "%.6f" % (ru.ru_utime + ru.ru_stime), rss)
PY
}

echo "making a ${mib} MiB image and its CHD images (chdman takes minutes)..." >&2
python3 "$root/bench/make_images.py" game "$scratch/game.bin" "$mib"
# EDC and parity as a pressed disc has them, which chdman leaves out and the
# reader rebuilds.
"$decode" --seal "$scratch/game.bin"
printf 'FILE "game.bin" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n' >"$scratch/game.cue"
chdman createcd -i "$scratch/game.cue" -o "$scratch/default.chd" -f >/dev/null 2>&1
chdman createcd -i "$scratch/game.cue" -o "$scratch/cdzl.chd" -c cdzl -f >/dev/null 2>&1
bin_size=$(stat -c %s "$scratch/game.bin")
rm "$scratch/game.bin"

for image in default cdzl; do
  chd="$scratch/$image.chd"
  : >"$log"
  # A find of about 300 KB: the largest the scan lists (its size is hex of
  # six digits). awk reads to the end: with pipefail, a head that left early
  # would end the script through sort's SIGPIPE.
  find=$("$cli" scan --no-cache "$chd" 2>/dev/null | sort -t$'\t' -k2,2 -r |
    awk -F'\t' 'NR == 1 { print $4 }')
  [ -n "$find" ] || { echo "chd.sh: the scan of $chd listed no find" >&2; exit 1; }
  cat "$chd" >/dev/null
  for ((r = 0; r < rounds; r++)); do
    run cat cat "$chd"
    run extractcd chdman extractcd -i "$chd" -o "$scratch/x.cue" -ob "$scratch/x.bin" -f
    rm -f "$scratch/x.cue" "$scratch/x.bin"
    run decode "$decode" "$chd"
    run scan "$cli" scan --no-cache "$chd"
    run info "$cli" info "$chd@$find"
  done
  printf '%s CHD: %s bytes, %.1f %% of its %s-byte BIN; median of %d alternating rounds; load %s\n' \
    "$image" "$(stat -c %s "$chd")" "$(python3 -c "print($(stat -c %s "$chd") * 100 / $bin_size)")" \
    "$bin_size" "$rounds" "$(cut -d' ' -f1-3 /proc/loadavg)"
  python3 - "$log" <<'PY'
import statistics, sys
runs = {}
for line in open(sys.argv[1]):
    name, wall, cpu, rss = line.split()
    runs.setdefault(name, []).append((float(wall), float(cpu), int(rss)))
med = {n: (statistics.median(w for w, _, _ in v), statistics.median(c for _, c, _ in v),
           max(r for _, _, r in v)) for n, v in runs.items()}
for n, (wall, cpu, rss) in med.items():
    print("  %-10s wall %8.3fs  cpu %8.3fs  peak RSS %7d KiB   walls: %s" %
          (n, wall, cpu, rss, " ".join("%.3f" % w for w, _, _ in runs[n])))
print("  scan / extractcd: %.2f (target <= 0.6)" % (med["scan"][0] / med["extractcd"][0]))
print("  scan / decode:    %.2f (target <= 1.15)" % (med["scan"][0] / med["decode"][0]))
print("  info of a find:   %.1f ms whole process (target <= 20 ms)" % (med["info"][0] * 1000))
PY
done
