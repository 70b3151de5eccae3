#!/usr/bin/env python3
"""Writes the images bench/compare.sh measures.

    bench/make_images.py raw   OUT [MiB]   raw Mode 2 image, TIMs in pseudo-random payload
    bench/make_images.py plain OUT [MiB]   plain file, TIMs in pseudo-random bytes
    bench/make_images.py zeros OUT [MiB]   plain file of 0x00 and 0x10 bytes, TIMs among them
    bench/make_images.py game  OUT [MiB]   raw Mode 2 image whose data compresses like a
                                           game's: texture-like sectors (16 levels of a
                                           byte), empty and repeated sectors, some noise

The size defaults to 700 MiB; about 300 TIMs of every depth are planted
evenly (and one large one in a game image). The bytes depend only on the arguments (fixed seeds). Sectors carry
the sync pattern, a header and a Form 1 subheader; EDC and parity are left
zero, which the scanner does not look at.
"""
import random
import struct
import sys

SECTOR = 2352
PAYLOAD = 2048
TIMS = 300


def tim(rng, mode, width, height):
    """A TIM of `mode` with `width` x `height` 16-bit units, random data."""
    head = bytes([0x10, 0, 0, 0, mode, 0, 0, 0])
    clut = b""
    if mode & 8:
        colours = 16 if mode & 3 == 0 else 256
        words = rng.randbytes(2 * colours)
        clut = struct.pack("<IHHHH", 12 + len(words), 0, 480, colours, 1) + words
    data = rng.randbytes(2 * width * height)
    image = struct.pack("<IHHHH", 12 + len(data), 320, 0, width, height) + data
    return head + clut + image


def planted(rng, count):
    shapes = [(8, 16, 64), (9, 32, 64), (2, 64, 64), (3, 48, 32), (0, 16, 16), (1, 32, 32)]
    return [tim(rng, *shapes[k % len(shapes)]) for k in range(count)]


def random_bytes(rng, size):
    piece = 1 << 24
    return b"".join(rng.randbytes(min(piece, size - at)) for at in range(0, size, piece))


def stream(kind, size, rng):
    """`size` bytes of filler with the TIMs planted evenly."""
    if kind == "zeros":
        # One byte in eight 0x10, the rest 0x00: near-finds everywhere.
        table = bytes(0x10 if b < 32 else 0 for b in range(256))
        data = bytearray(random_bytes(rng, size).translate(table))
    else:
        data = bytearray(random_bytes(rng, size))
    step = size // (TIMS + 1)
    for k, t in enumerate(planted(random.Random(11), TIMS)):
        at = (k + 1) * step + rng.randrange(64)
        data[at:at + len(t)] = t
    return data


def game_payload(size, rng):
    """`size` bytes of sector payloads: of every 20 sectors 12 texture-like,
    2 empty, 2 copies of an earlier sector, 4 noise; the TIMs planted
    evenly, and one 16-bit TIM of about 300 KB in the middle (the find
    bench/chd.sh opens). A CHD of it is about half the size of the BIN."""
    levels = bytes((b & 0x0F) * 16 for b in range(256))
    noise = random_bytes(rng, 64 << 20)
    data = bytearray(size)
    sectors = size // PAYLOAD
    for n in range(sectors):
        at = n * PAYLOAD
        kind = n % 20
        src = (n * 7919 % ((64 << 20) - PAYLOAD))
        if kind < 12:
            data[at:at + PAYLOAD] = noise[src:src + PAYLOAD].translate(levels)
        elif kind < 14:
            pass
        elif kind < 16 and n > 40:
            back = (n - 1 - rng.randrange(40)) * PAYLOAD
            data[at:at + PAYLOAD] = data[back:back + PAYLOAD]
        else:
            data[at:at + PAYLOAD] = rng.randbytes(PAYLOAD)
    step = size // (TIMS + 1)
    for k, t in enumerate(planted(random.Random(11), TIMS)):
        at = (k + 1) * step + rng.randrange(64)
        data[at:at + len(t)] = t
    big = tim(random.Random(12), 2, 384, 384)
    at = size // 2 + step // 2
    data[at:at + len(big)] = big
    return data


def main():
    if len(sys.argv) not in (3, 4) or sys.argv[1] not in ("raw", "plain", "zeros", "game"):
        sys.exit(__doc__)
    kind, out = sys.argv[1], sys.argv[2]
    mib = int(sys.argv[3]) if len(sys.argv) == 4 else 700
    rng = random.Random(1)
    with open(out, "wb") as f:
        if kind not in ("raw", "game"):
            f.write(stream(kind, mib << 20, rng))
            return
        sectors = (mib << 20) // SECTOR
        if kind == "game":
            payload = game_payload(sectors * PAYLOAD, rng)
        else:
            payload = stream("plain", sectors * PAYLOAD, rng)
        sync = b"\x00" + b"\xff" * 10 + b"\x00"
        sub = b"\x00\x00\x08\x00\x00\x00\x08\x00"
        tail = bytes(SECTOR - 24 - PAYLOAD)
        chunk = []
        for n in range(sectors):
            lba = n + 150
            m, s, fr = lba // 4500, lba // 75 % 60, lba % 75
            bcd = bytes(((v // 10) << 4 | v % 10) for v in (m, s, fr))
            chunk.append(sync + bcd + b"\x02" + sub + payload[n * PAYLOAD:(n + 1) * PAYLOAD] + tail)
            if len(chunk) == 4096:
                f.write(b"".join(chunk))
                chunk = []
        f.write(b"".join(chunk))


if __name__ == "__main__":
    main()
