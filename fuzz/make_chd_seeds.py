#!/usr/bin/env python3
"""Seeds of chd_fuzz: small CHD images made by chdman (each codec, a data
and an audio track) and broken copies of them: lengths past the file, a
run-length code past the hunk count, a copy of a later hunk, a huge hunk
size, bad CRCs, cut codec streams. Needs chdman (Debian mame-tools).
Run from the repository root: fuzz/make_chd_seeds.py"""
import os
import random
import struct
import subprocess
import tempfile

OUT = "fuzz/corpus/chd_fuzz"


def disc(folder):
    rnd = random.Random(3)
    data = bytearray()
    for n in range(45):
        s = bytearray(2352)
        s[0:12] = b"\x00" + b"\xff" * 10 + b"\x00"
        s[15] = 2
        colour = n * 17 % 256
        for i in range(24, 2072):
            s[i] = colour if rnd.random() < 0.9 else rnd.randrange(256)
        data += s
    data += bytes(2352 * 3)  # zero sectors
    audio = bytes(rnd.randrange(4) for _ in range(2352 * 11))
    open(os.path.join(folder, "d.bin"), "wb").write(data + audio)
    open(os.path.join(folder, "d.cue"), "w").write(
        'FILE "d.bin" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n'
        "  TRACK 02 AUDIO\n    INDEX 01 00:00:48\n")


def main():
    os.makedirs(OUT, exist_ok=True)
    with tempfile.TemporaryDirectory(prefix="zp-chdseeds-") as folder:
        disc(folder)
        made = {}
        for name, opts in [("cdzl", ["-c", "cdzl"]), ("cdlz", ["-c", "cdlz"]),
                           ("cdfl", ["-c", "cdfl"]), ("mix", []), ("none", ["-c", "none"]),
                           ("hunk1", ["-hs", "2448", "-c", "cdzl"])]:
            path = os.path.join(folder, name + ".chd")
            subprocess.run(["chdman", "createcd", "-i", os.path.join(folder, "d.cue"), "-o", path,
                            "-f", "-np", "1"] + opts, check=True, capture_output=True)
            made[name] = bytearray(open(path, "rb").read())
    for name, b in made.items():
        open(os.path.join(OUT, name + ".chd"), "wb").write(b)

    def put(name, b):
        open(os.path.join(OUT, name + ".chd"), "wb").write(b)

    b = made["cdzl"]
    map_at = struct.unpack(">Q", b[40:48])[0]
    x = bytearray(b); x[map_at + 4:map_at + 10] = b"\x7f" * 6; put("length-past-file", x)
    x = bytearray(b); x[map_at:map_at + 4] = b"\x7f\xff\xff\xff"; put("map-stream-past-file", x)
    x = bytearray(b); x[32:40] = struct.pack(">Q", 2448 * 8 * 100000); put("rle-past-hunks", x)
    x = bytearray(b); x[56:60] = struct.pack(">I", 2448 * 4096); put("huge-hunk", x)
    x = bytearray(b); x[56:60] = struct.pack(">I", 20000); put("odd-hunk", x)
    x = bytearray(b); x[map_at + 10] ^= 0xFF; put("bad-map-crc", x)
    x = bytearray(b); x[map_at + 13] = 40; put("wide-self-bits", x)
    # A copy of a later hunk: the self field width raised so offsets read
    # from later bits.
    x = bytearray(b); x[map_at + 13] = 8; put("self-forward", x)
    first = struct.unpack(">Q", b"\x00\x00" + bytes(b[map_at + 4:map_at + 10]))[0]
    x = bytearray(b); x[first + 3:first + 40] = bytes(37); put("bad-hunk-stream", x)
    x = bytearray(b[:first + 30]) + b[map_at:]; put("cut-codec-stream", x)
    x = bytearray(made["cdlz"]); m = struct.unpack(">Q", x[40:48])[0]
    f = struct.unpack(">Q", b"\x00\x00" + bytes(x[m + 4:m + 10]))[0]
    x[f + 8:f + 24] = bytes(16); put("bad-lzma", x)
    x = bytearray(made["cdfl"]); m = struct.unpack(">Q", x[40:48])[0]
    f = struct.unpack(">Q", b"\x00\x00" + bytes(x[m + 4:m + 10]))[0]
    x[f + 4:f + 40] = bytes(36); put("bad-flac", x)
    x = bytearray(b); x[15] = 4; put("version-4", x)
    x = bytearray(b); x[104] = 1; put("parent", x)
    x = bytearray(made["none"]); x[124 + 8:124 + 16] = struct.pack(">Q", 124); put("meta-loop", x)


if __name__ == "__main__":
    main()
