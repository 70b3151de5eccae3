#!/usr/bin/env bash
# Whole processes against `cat IMAGE >/dev/null`, page cache warm: five
# alternating rounds, each command once per round. Prints for each command
# the median wall time and its ratio to cat's, the median processor time
# (user + system, all threads) and its ratio, and the largest peak resident
# memory of its runs.
#   bench/compare.sh IMAGE            uses build/src/cli/zorbitp-cli
#   ZP_CLI=PATH bench/compare.sh IMAGE
#   ZP_WINDOW_DRIVER=PATH bench/compare.sh IMAGE   adds the window's scan
#     (build/bench/window_scan_driver), also as a ratio to the whole pass,
#     whole process and the driver's own clock from the start of the scan to
#     the end of the run
#   ZP_ROUNDS=N                        rounds instead of five
# On a machine busy with other work, wall times measure the queue for the
# processors more than the commands; run the script under a real-time policy
# (`chrt -f 10 bench/compare.sh IMAGE`, as root) so that cat and the scans
# alike run as on an idle machine. The processor times do not depend on it.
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
[ -z "$driver" ] || [ -x "$driver" ] || { echo "compare: no $driver" >&2; exit 1; }

scratch=$(mktemp -d "${TMPDIR:-/tmp}/zp-compare-XXXXXX")
trap 'rm -rf "$scratch"' EXIT
fresh="$scratch/fresh"
cached="$scratch/cached"
log="$scratch/runs"
export ZP_RSS_FILE="$scratch/rss"

# Runs a command with its output thrown away and appends "NAME wall cpu rss"
# (seconds, seconds, KiB) to the log: the processor time from the rusage of
# the child, the peak resident memory from /usr/bin/time.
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
                         stdout=null, stderr=subprocess.PIPE)
    err = p.stderr.read().decode(errors="replace")
    _, status, ru = os.wait4(p.pid, 0)
wall = time.perf_counter() - start
if status != 0:
    sys.exit("compare: failed: " + " ".join(argv))
rss = int(open(rss_file).read().split()[-1])
print(name, "%.6f" % wall, "%.6f" % (ru.ru_utime + ru.ru_stime), rss)
# The window's own clock: from the start of its scan to the end of the run.
for line in err.splitlines():
    if line.startswith("window scan: "):
        print("window_scan_only", line.split()[2], "0", "0")
PY
}

cat "$image" >/dev/null  # the page cache warm
"$cli" scan --work "$cached" "$image" >/dev/null 2>&1  # the results file for the rescan

for ((r = 0; r < rounds; r++)); do
  run cat cat "$image"
  run scan_no_cache "$cli" scan --no-cache --work "$fresh" "$image"
  rm -rf "$fresh"
  run whole_pass "$cli" scan --work "$fresh" "$image"
  rm -rf "$fresh"
  run rescan "$cli" scan --work "$cached" "$image"
  if [ -n "$driver" ]; then
    run window_pass env QT_QPA_PLATFORM=offscreen "$driver" "$fresh" "$image"
    rm -rf "$fresh"
  fi
done

printf '%s (%s bytes), median of %d alternating rounds, load %s\n' "$image" \
  "$(stat -c %s "$image")" "$rounds" "$(cut -d' ' -f1-3 /proc/loadavg)"
python3 - "$log" <<'PY'
import statistics, sys
runs = {}
for line in open(sys.argv[1]):
    name, wall, cpu, rss = line.split()
    runs.setdefault(name, []).append((float(wall), float(cpu), int(rss)))
med = {n: (statistics.median(w for w, _, _ in v), statistics.median(c for _, c, _ in v),
           max(r for _, _, r in v)) for n, v in runs.items()}
cat = med["cat"]
print("  %-14s %9s %8s %9s %8s %10s" % ("", "wall", "/cat", "cpu", "/cat", "peak RSS"))
for n, (wall, cpu, rss) in med.items():
    extra = ""
    if n == "window_pass":
        extra = "  wall %.2f x whole_pass, cpu %.2f x" % (wall / med["whole_pass"][0],
                                                       cpu / med["whole_pass"][1])
    if n == "window_scan_only":
        print("  %-14s %8.3fs %7.2fx   (scan start to end of run, %.2f x whole_pass)" %
              (n, wall, wall / cat[0], wall / med["whole_pass"][0]))
    else:
        print("  %-14s %8.3fs %7.2fx %8.3fs %7.2fx %7d KiB%s" % (n, wall, wall / cat[0], cpu,
                                                                 cpu / cat[1], rss, extra))
    print("  %-14s   walls: %s" % ("", " ".join("%.3f" % w for w, _, _ in runs[n])))
PY
