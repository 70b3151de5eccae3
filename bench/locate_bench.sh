#!/usr/bin/env bash
# Cost of locating emulator dumps: `zorbitp-cli locate` of a folder of 10,000
# dump names against a 700 MiB raw disc image (a file system with one data
# file holding about 300 TIMs), against the scan alone answered from the
# results cache, and `cat IMAGE >/dev/null`. Whole processes, page cache warm,
# median of 5 alternating rounds; prints the medians (wall and processor
# time) and the ratio locate / cached scan.
#   bench/locate_bench.sh [BUILD_DIR]      default: build
# On a busy machine the wall times measure the queue for the processors:
# run it as root under `chrt -f 10` to time it as on an idle one.
# The image goes to $ZP_BENCH_DIR (default /tmp) and is removed afterwards.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cli=${1:-$root/build}/src/cli/zorbitp-cli
[ -x "$cli" ] || { echo "locate_bench: no $cli (build first)" >&2; exit 1; }
scratch=$(mktemp -d "${ZP_BENCH_DIR:-/tmp}/zp-locate-bench.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
image=$scratch/GAME.BIN
work=$scratch/work
dumps=$scratch/dumps

python3 "$root/bench/make_images.py" raw "$image"
# A file system over the image: SYSTEM.CNF, the executable, and DATA.BIN
# from sector 40 to the end, written into the payloads of sectors 16-31,
# which hold no TIM.
python3 - "$image" <<'PY'
import os, struct, sys
path = sys.argv[1]
sectors = os.path.getsize(path) // 2352
def both32(v): return struct.pack("<I", v) + struct.pack(">I", v)
def record(name, lba, size, flags=0):
    pad = b"\0" if len(name) % 2 == 0 else b""
    body = (b"\0" + both32(lba) + both32(size) + b"\0" * 7 + bytes([flags, 0, 0]) +
            b"\1\0\0\1" + bytes([len(name)]) + name + pad)
    return bytes([len(body) + 1]) + body
cnf = b"BOOT = cdrom:\\SLUS_999.99;1\r\nTCB = 4\r\n"
root = (record(b"\0", 22, 2048, 2) + record(b"\1", 22, 2048, 2) +
        record(b"DATA.BIN;1", 40, (sectors - 40) * 2048) +
        record(b"SLUS_999.99;1", 31, 2048) + record(b"SYSTEM.CNF;1", 30, len(cnf))).ljust(2048, b"\0")
pvd = bytearray(2048)
pvd[0:7] = b"\x01CD001\x01"
pvd[80:88] = both32(sectors)
pvd[128:132] = b"\x00\x08\x08\x00"
pvd[156:156 + 34] = record(b"\0", 22, 2048, 2)
term = b"\xffCD001\x01".ljust(2048, b"\0")
with open(path, "r+b") as f:
    for lba, data in ((16, bytes(pvd)), (17, term), (22, root), (30, cnf.ljust(2048, b"\0")),
                      (31, bytes(2048))):
        f.seek(lba * 2352 + 24)
        f.write(data)
PY

# The names of the disc's own textures (as a pack writes them), then random
# names of both kinds up to 10,000 files.
"$cli" scan --work "$work" "$image" >/dev/null 2>&1
"$cli" texture-pack --work "$work" --all-cluts -o "$scratch/pack" "$image" >/dev/null
mkdir -p "$dumps/sub"
python3 - "$scratch/pack/SLUS-99999/replacements" "$dumps" <<'PY'
import os, random, sys
pack, dumps = sys.argv[1], sys.argv[2]
names = [n for n in os.listdir(pack) if n.endswith(".png")]
rng = random.Random(5)
while len(names) < 10000:
    h = lambda: "%016X" % rng.getrandbits(64)
    k = len(names) % 3
    if k == 0:
        names.append("vram-write-%s%s.png" % (h(), h()))
    elif k == 1:
        names.append("texupload-P4-%s-%s-16x64-0-0-64x64-P0-%d.png" % (h(), h(), rng.randrange(16)))
    else:
        names.append("texupload-P8-%s-%s-32x64-0-0-64x64-P0-255.png" % (h(), h()))
for i, n in enumerate(names):
    open(os.path.join(dumps, "sub" if i % 2 else "", n), "wb").close()
print("%d dump names, %d of the disc's own" % (len(names), len(os.listdir(pack)) - 1), file=sys.stderr)
PY

python3 - "$cli" "$image" "$work" "$dumps" <<'PY'
import os, statistics, subprocess, sys, time
cli, image, work, dumps = sys.argv[1:]
runs = {
    "cat": ["cat", image],
    "scan (cached)": [cli, "scan", "--work", work, image],
    "locate": [cli, "locate", dumps, "--in", image, "--work", work],
}
times = {k: [] for k in runs}
cpu = {k: [] for k in runs}
for _ in range(5):
    for name, argv in runs.items():
        start = time.perf_counter()
        with open(os.devnull, "wb") as null:
            p = subprocess.Popen(argv, stdout=null, stderr=null)
            _, status, ru = os.wait4(p.pid, 0)
        times[name].append(time.perf_counter() - start)
        cpu[name].append(ru.ru_utime + ru.ru_stime)
        if os.waitstatus_to_exitcode(status) not in (0, 1):
            sys.exit("locate_bench: failed: " + " ".join(argv))
med = {k: statistics.median(v) for k, v in times.items()}
mcpu = {k: statistics.median(v) for k, v in cpu.items()}
for k in runs:
    print("%-14s wall %.3f s, processor %.3f s (medians of 5)" % (k, med[k], mcpu[k]))
print("locate / cached scan: wall %.2f, processor %.2f (target <= 1.5)" %
      (med["locate"] / med["scan (cached)"], mcpu["locate"] / mcpu["scan (cached)"]))
print("cached scan / cat:    wall %.2f" % (med["scan (cached)"] / med["cat"]))
PY
