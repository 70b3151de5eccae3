#!/usr/bin/env bash
# Cost of reading a disc's file system, the work behind the "Disc File"
# column: `zorbitp-cli ls` on a 700 MiB raw image with 40 folders of 50 files
# each, against `cat IMAGE >/dev/null`, whole processes with a warm page
# cache, median of 5 alternating runs; `zorbitp-cli --version` shows what
# starting the process alone costs.
#   bench/disc_index_bench.sh [BUILD_DIR]      default: build
# The image goes to $ZP_BENCH_DIR (default /tmp) and is removed afterwards.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cli=${1:-$root/build}/src/cli/zorbitp-cli
scratch=$(mktemp -d "${ZP_BENCH_DIR:-/tmp}/zp-disc-bench.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
image=$scratch/GAME.BIN

python3 - "$image" <<'PY'
import os, struct, sys

SECTORS = 700 * 1024 * 1024 // 2352
FOLDERS, FILES = 40, 50

def both32(v):
    return struct.pack("<I", v) + struct.pack(">I", v)

def record(name, lba, size, flags=0, xa=0x0D55):
    pad = b"\0" if len(name) % 2 == 0 else b""
    su = b"\0" * 4 + struct.pack(">H", xa) + b"XA" + b"\0" * 6 if xa else b""
    body = (b"\0" + both32(lba) + both32(size) + b"\0" * 7 + bytes([flags, 0, 0]) +
            b"\1\0\0\1" + bytes([len(name)]) + name + pad + su)
    return bytes([len(body) + 1]) + body

def directory(lba, size, parent, records):
    out, sector = b"", b""
    for r in [record(b"\0", lba, size, 2, 0x8D55), record(b"\1", parent, 2048, 2, 0x8D55)] + records:
        if len(sector) + len(r) > 2048:
            out += sector.ljust(2048, b"\0")
            sector = b""
        sector += r
    return (out + sector.ljust(2048, b"\0")).ljust(size, b"\0")

logical = {}
root = 22
first_folder = 24  # after the two sectors of the root
next_file = 1000
per_file = (SECTORS - next_file) // (FOLDERS * FILES)
folders = []
for f in range(FOLDERS):
    lba = first_folder + 2 * f
    files = []
    for k in range(FILES):
        files.append(record(b"F%03d.BIN;1" % k, next_file, per_file * 2048))
        next_file += per_file
    logical[lba] = directory(lba, 4096, root, files)
    folders.append(record(b"D%03d" % f, lba, 4096, 2, 0x8D55))
logical[root] = directory(root, 4096, root, folders)
pvd = bytearray(2048)
pvd[0:7] = b"\x01CD001\x01"
pvd[80:88] = both32(SECTORS)
pvd[128:132] = b"\x00\x08\x08\x00"
pvd[156:156 + 34] = record(b"\0", root, 4096, 2, 0)
logical[16] = bytes(pvd)
logical[17] = b"\xffCD001\x01".ljust(2048, b"\0")

sync = b"\0" + b"\xff" * 10 + b"\0"
noise = os.urandom(1 << 20)
with open(sys.argv[1], "wb") as out:
    chunk = []
    for n in range(SECTORS):
        block = logical.get(n)
        if block is None:
            start = (n * 2352) % (len(noise) - 2048)
            block = noise[start:start + 2048]
        elif len(block) > 2048:
            for extra in range(1, len(block) // 2048):
                logical[n + extra] = block[2048 * extra:2048 * (extra + 1)]
            block = block[:2048]
        chunk.append(sync + bytes([0, 2, 0, 2]) + b"\0\0\x08\0\0\0\x08\0" + block + b"\0" * 280)
        if len(chunk) == 4096:
            out.write(b"".join(chunk))
            chunk = []
    out.write(b"".join(chunk))
PY

"$cli" ls "$image" | wc -l | sed 's/^/files listed: /' >&2
if command -v strace >/dev/null; then
  strace -e trace=pread64 -o "$scratch/trace" "$cli" ls "$image" >/dev/null
  echo "sectors read by ls: $(grep -c '^pread64' "$scratch/trace")" >&2
fi
cat "$image" >/dev/null  # warm the page cache
now() { date +%s%N; }
ls_times=() cat_times=() start_times=()
for run in 1 2 3 4 5; do
  t0=$(now); "$cli" ls "$image" >/dev/null; t1=$(now)
  cat "$image" >/dev/null; t2=$(now)
  "$cli" --version >/dev/null; t3=$(now)
  ls_times+=($(((t1 - t0) / 1000))) cat_times+=($(((t2 - t1) / 1000)))
  start_times+=($(((t3 - t2) / 1000)))
done
median() { printf '%s\n' "$@" | sort -n | sed -n 3p; }
echo "zorbitp-cli ls: median $(median "${ls_times[@]}") us (runs: ${ls_times[*]})"
echo "zorbitp-cli --version (start-up alone): median $(median "${start_times[@]}") us (runs: ${start_times[*]})"
echo "cat >/dev/null: median $(median "${cat_times[@]}") us (runs: ${cat_times[*]})"
