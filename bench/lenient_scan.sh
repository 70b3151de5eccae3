#!/usr/bin/env bash
# Cost of the lenient header rule: whole-process scans of a raw CD image,
# strict against lenient, beside `cat FILE >/dev/null`.
#
#   bench/lenient_scan.sh IMAGE [CLI]
#
# IMAGE is made first when it does not exist: a raw Mode 2 Form 1 image of
# 700 MiB (304,800 sectors) of pseudo-random data with zero runs, holding
# 300 TIMs of every kind that cross sector boundaries, one in six of them
# with junk in its flag word. CLI defaults to build/src/cli/zorbitp-cli.
# The page cache is warmed, then the three commands run 5 times each,
# alternating, and the medians are printed. Delete IMAGE afterwards.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
image=${1:?usage: bench/lenient_scan.sh IMAGE [CLI]}
cli=${2:-$root/build/src/cli/zorbitp-cli}

if [ ! -f "$image" ]; then
  python3 - "$image" <<'PY'
import os, random, struct, sys

SECTORS = 304800                  # 700 MiB of 2352-byte sectors
PAYLOAD, SECTOR = 2048, 2352
TIMS = 300
CHUNK = 1016                      # sectors per piece; one TIM per piece
rng = random.Random(13)
sync = b"\x00" + b"\xff" * 10 + b"\x00"
sub = bytes([0, 0, 8, 0, 0, 0, 8, 0])

def bcd(v):
    return (v // 10) << 4 | v % 10

def tim(k):
    mode = [0, 1, 2, 3, 8, 9, 10, 11][k % 8]
    w, h = rng.randint(8, 128), rng.randint(8, 128)
    head = bytearray([0x10, 0, 0, 0, mode, 0, 0, 0])
    if k % 6 == 5:                # junk above the mode, as real files have
        head[4] |= rng.choice([0x40, 0x90, 0xD0, 0x20])
        head[5] = rng.randrange(256)
    body = b""
    if mode >= 8:
        colours = 16 if mode == 8 else 256
        body += struct.pack("<IHHHH", 12 + colours * 2, 0, 480, colours, 1)
        body += os.urandom(colours * 2)
    body += struct.pack("<IHHHH", 12 + w * h * 2, 320, 0, w, h) + os.urandom(w * h * 2)
    return bytes(head) + body

with open(sys.argv[1], "wb") as out:
    lba, planted = 0, 0
    while lba < SECTORS:
        n = min(CHUNK, SECTORS - lba)
        stream = bytearray(os.urandom(n * PAYLOAD))
        for _ in range(8):        # zero runs, as files on discs have
            run = rng.randint(1024, 65536)
            at = rng.randrange(len(stream) - run)
            stream[at:at + run] = bytes(run)
        if planted < TIMS:
            t = tim(planted)
            at = rng.randrange(len(stream) - len(t))
            stream[at:at + len(t)] = t
            planted += 1
        for s in range(n):
            f = lba + s + 150
            head = bytes([bcd(f // 4500), bcd(f // 75 % 60), bcd(f % 75), 2])
            out.write(sync + head + sub + stream[s * PAYLOAD:(s + 1) * PAYLOAD] + bytes(280))
        lba += n
PY
fi

work=$(mktemp -d /tmp/zp-lenient-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT
cat "$image" >/dev/null

run() {  # prints the seconds one command takes
  local start end
  start=$(date +%s.%N)
  "$@" >/dev/null 2>&1
  end=$(date +%s.%N)
  echo "$end - $start" | bc
}
median() { sort -n | sed -n 3p; }

: >"$work/cat" ; : >"$work/strict" ; : >"$work/lenient"
for _ in 1 2 3 4 5; do
  run cat "$image" >>"$work/cat"
  run "$cli" scan --no-cache --work "$work" "$image" >>"$work/strict"
  run "$cli" scan --no-cache --lenient --work "$work" "$image" >>"$work/lenient"
done
c=$(median <"$work/cat"); s=$(median <"$work/strict"); l=$(median <"$work/lenient")
echo "cat      $c s"
echo "strict   $s s"
echo "lenient  $l s"
echo "lenient / strict: $(echo "scale=3; $l / $s" | bc)"
"$cli" scan --no-cache --work "$work" "$image" 2>&1 >/dev/null | tail -1 | sed 's/^/strict finds:  /'
"$cli" scan --no-cache --lenient --work "$work" "$image" 2>&1 >/dev/null | tail -1 | sed 's/^/lenient finds: /'
