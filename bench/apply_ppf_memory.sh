#!/usr/bin/env bash
# Peak resident memory and time of apply-ppf (and --undo) with a big patch:
# a 160 MB image and a patch of 255-byte records with undo data changing
# 73 MB of it (about 149 MB of patch), each command measured by
# /usr/bin/time -v as a whole process, next to `cat PATCH >/dev/null`.
#   bench/apply_ppf_memory.sh [CLI] [SCRATCH]
#     CLI      the zorbitp-cli to measure (default: build/src/cli/zorbitp-cli)
#     SCRATCH  a folder for the files (default: a new one in $TMPDIR or /tmp)
# The files (about 470 MB) are removed at the end, with a SCRATCH made here.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cli=${1:-$root/build/src/cli/zorbitp-cli}
made=""
if [ -n "${2:-}" ]; then
  scratch=$2
else
  scratch=$(mktemp -d "${TMPDIR:-/tmp}/zp-apply-ppf.XXXXXX")
  made=$scratch
fi
image=$scratch/big.bin
patch=$scratch/big.ppf
cleanup() {
  rm -f "$image" "$patch" "$scratch"/.big.bin.* "$scratch"/big.bin.zpjournal "$scratch/time.txt"
  if [ -n "$made" ]; then rm -rf "$made"; fi
}
trap cleanup EXIT

python3 - "$image" "$patch" <<'EOF'
import struct, sys
image, patch = sys.argv[1], sys.argv[2]
size, start, changed = 160 << 20, 4 << 20, 73 << 20
block = bytes((i * 13 + 7) & 0xFF for i in range(1 << 20))
with open(image, "wb") as f:
    for _ in range(size >> 20):
        f.write(block)
with open(patch, "wb") as f:
    f.write(b"PPF30\x02" + b"big patch".ljust(50) + bytes([0, 0, 1, 0]))
    at, end = start, start + changed
    while at < end:
        n = min(255, end - at)
        old = block[at % (1 << 20):at % (1 << 20) + n]
        if len(old) < n:
            old += block[:n - len(old)]
        new = bytes((b ^ 0xA5) for b in old)
        f.write(struct.pack("<QB", at, n) + new + old)
        at += n
EOF

measure() {
  local what=$1
  shift
  /usr/bin/time -v "$@" 2>"$scratch/time.txt" >/dev/null || { cat "$scratch/time.txt"; exit 1; }
  local rss wall
  rss=$(awk -F': ' '/Maximum resident set size/ {print $2}' "$scratch/time.txt")
  wall=$(awk -F': ' '/Elapsed \(wall clock\)/ {print $2}' "$scratch/time.txt")
  printf '%-28s peak RSS %8d KiB  wall %s\n' "$what" "$rss" "$wall"
  rm -f "$scratch/time.txt"
}
echo "patch: $(stat -c %s "$patch") bytes; load: $(cut -d' ' -f1-3 /proc/loadavg)"
measure "cat PATCH" cat "$patch"
measure "apply-ppf" "$cli" apply-ppf "$image" "$patch"
measure "apply-ppf --undo" "$cli" apply-ppf "$image" "$patch" --undo
