#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets into fuzz/corpus/<target>/.

Seeds are small: real TIMs from tests/fixtures, TIMs of every mode built
here, a raw sector image with a find across a payload end, results files,
BMPs and settings files. Run from anywhere; existing seeds of the same name
are replaced, others (crashing inputs kept as regression seeds) stay.
"""
import os
import struct

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
REAL = os.path.join(ROOT, "tests", "fixtures", "real-tims")
CORPUS = os.path.join(ROOT, "fuzz", "corpus")
SYNC = b"\x00" + b"\xff" * 10 + b"\x00"


def put(target, name, data):
    folder = os.path.join(CORPUS, target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


def real(name):
    with open(os.path.join(REAL, name), "rb") as f:
        return f.read()


def tim(mode, width, height, colours=16, cluts=1, delta=0, fill=0x55):
    out = struct.pack("<BBBBBBBB", 0x10, 0, 0, 0, mode, 0, 0, 0)
    if mode >= 8:
        out += struct.pack("<IHHHH", 12 + colours * cluts * 2, 0, 480, colours, cluts)
        out += bytes((i * 37 + 3) & 0xFF for i in range(colours * cluts * 2))
    data = width * height * 2
    out += struct.pack("<IHHHH", 12 + data + delta, 320, 0, width, height)
    out += bytes((fill + i * 13) & 0xFF if ((fill + i * 13) & 0xFF) != 0x10 else 0x11
                 for i in range(data))
    return out


def raw_stream(stream, sectors, modes="2"):
    """`stream` spread over payloads of raw sectors (no EDC): Mode 2 Form 1
    ones, or Mode 1 ones (user data at 16) where `modes` (repeated) says 1."""
    img = bytearray()
    for s in range(sectors):
        mode = int(modes[s % len(modes)])
        sector = bytearray(2352)
        sector[0:12] = SYNC
        sector[12:16] = bytes([0x00, 0x02, s, mode])
        lead = 16 if mode == 1 else 24
        if mode != 1:
            sector[16:24] = bytes([0, 0, 8, 0, 0, 0, 8, 0])
        chunk = stream[s * 2048:(s + 1) * 2048]
        sector[lead:lead + len(chunk)] = chunk
        img += sector
    return bytes(img)


def dirty(t, k):
    """`t` with junk above the mode in its flag word, as some real files have."""
    junk = [(0x40, 0x7C), (0x90, 0), (0xD0, 0x55), (0x20, 0x63), (0, 0xF6)][k % 5]
    return t[:4] + bytes([t[4] | junk[0], junk[1]]) + t[6:]


SMALL = [tim(m, 3, 2) for m in (0, 1, 2, 3, 4)] + [tim(m, 3, 2, 4, 2) for m in (8, 9, 10, 11, 12)]


def scan_seeds():
    # Byte 0 steers (see scan_fuzz.cpp); the rest is the container.
    put("scan_fuzz", "ball16c", b"\x00" + real("psn00b_ball16c.tim"))
    put("scan_fuzz", "dbugfont_sse2", b"\x02" + real("psn00b_dbugfont.tim"))
    put("scan_fuzz", "texture64_extract", b"\x20" + b"\xcc" * 5 + real("psn00b_texture64.tim"))
    put("scan_fuzz", "every_mode", b"\x28" + b"".join(s + b"\x10\x00" for s in SMALL))
    put("scan_fuzz", "bad_lengths", b"\x30" + b"".join(tim(m, 2, 2, 4, 1, 7) for m in (2, 3, 9)))
    stream = bytes(1950) + real("psn00b_ball16c.tim") + bytes(64) + tim(9, 4, 4, 16, 1)
    put("scan_fuzz", "raw_across_payload_end", b"\x21" + raw_stream(stream, 2))
    # Mode 1 sectors, alone and between Mode 2 ones: finds across payload
    # ends of either layout.
    put("scan_fuzz", "raw_mode1_across_payload_end", b"\x21" + raw_stream(stream, 2, "1"))
    mixed = tim(9, 4, 4, 16, 1) + bytes(1990) + tim(8, 4, 4, 16, 1) + bytes(1900) + \
        real("psn00b_ball16c.tim")
    put("scan_fuzz", "raw_mixed_modes", b"\x01" + raw_stream(mixed, 4, "1221"))
    put("scan_fuzz", "sparse", b"\x40" + real("psn00b_ball16c.tim") * 2)
    put("scan_fuzz", "header_cut_by_end", b"\x00" + real("psn00b_bungirl.tim")[:600])
    # Bit 7 of the last byte: the lenient header rule, over flag words with
    # junk above the mode; with bit 7 of byte 0 also in small read buffers.
    put("scan_fuzz", "lenient_dirty_reals",
        b"\x00" + real("n00brom_font.tim") + real("psn00b_tiles_256.tim")[:4000] + b"\x80")
    put("scan_fuzz", "lenient_junk_modes",
        b"\x80" + b"".join(dirty(s, k) + b"\x10\x00" for k, s in enumerate(SMALL)) + b"\x81")
    stream = bytes(2040) + dirty(tim(8, 4, 4, 16, 1), 3)
    put("scan_fuzz", "lenient_raw", b"\x01" + raw_stream(stream, 2) + b"\x80")


def decode_seeds():
    # 8 steering bytes (see decode_fuzz.cpp), then the container.
    def steer(control, offset=0, clut=0, row=128):
        return bytes([control]) + struct.pack("<iHB", offset, clut, row)
    put("decode_fuzz", "ball16c", steer(0x00) + real("psn00b_ball16c.tim"))
    put("decode_fuzz", "dbugfont_depth8_offset", steer(0x04, 3) + real("psn00b_dbugfont.tim"))
    put("decode_fuzz", "texture64_transparent", steer(0x10, -1, 1) + real("psn00b_texture64.tim"))
    for i, t in enumerate(SMALL):
        put("decode_fuzz", "mode_%02d" % (i if i < 5 else i + 3), steer((i % 5) << 1 | 0x10, i, 1, 3) + t)
    put("decode_fuzz", "cut_by_end", steer(0x20) + tim(9, 4, 4, 16, 1)[:40])
    put("decode_fuzz", "raw", steer(0x01) + raw_stream(real("psn00b_ball16c.tim"), 1)[12:])
    put("decode_fuzz", "raw_mode1",
        steer(0x01) + raw_stream(real("psn00b_ball16c.tim"), 2, "1")[12:])
    put("decode_fuzz", "lenient_n00brom", steer(0x40) + real("n00brom_font.tim"))
    put("decode_fuzz", "lenient_junk_depth4", steer(0x42) + dirty(tim(9, 4, 4, 16, 1), 1))


def results_text(records, crc="1A2B3C4D"):
    text = "062rc5\r\n" + crc + "\r\n"
    for r in records:
        text += "\r\n".join(r) + "\r\n"
    return text.encode()


def results_seeds():
    # Byte 0 steers (see results_fuzz.cpp), the rest is the results file.
    good = ("good", "1_G_4c", "000094", "8x3", "40")
    bad = ("bad", "000001_B_8c", "000226", "6x2", "195")
    good16 = ("good", "2_G_16nc", "000034", "4x4", "428")
    put("results_fuzz", "three_finds", b"\x01" + results_text([good, bad, good16]))
    put("results_fuzz", "wrong_crc", b"\x00" + results_text([good]))
    put("results_fuzz", "raw", b"\x03" + results_text([good]))
    put("results_fuzz", "empty", b"\x01" + results_text([]))
    put("results_fuzz", "slash_in_name", b"\x01" + results_text([("good", "1_G_../../x", "000094", "8x3", "40")]))
    put("results_fuzz", "backslash_in_name", b"\x01" + results_text([("good", "1_G_4c\\..\\x", "000094", "8x3", "40")]))
    put("results_fuzz", "lf_only", b"\x01" + results_text([good]).replace(b"\r\n", b"\n"))


def bmp32(width, height, pixels=None, top_down=False):
    data = bytes(pixels) if pixels is not None else bytes((i * 29) & 0xFF for i in range(width * height * 4))
    head = struct.pack("<2sIHHI", b"BM", 54 + len(data), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, width, -height if top_down else height, 1, 32, 0, len(data), 0, 0, 0, 0)
    return head + info + data


def bmp8(width, height):
    stride = (width + 3) // 4 * 4
    palette = b"".join(bytes([i, 255 - i, i * 3 & 255, 0]) for i in range(256))
    data = bytes((i * 7) & 0xFF for i in range(stride * height))
    off = 54 + len(palette)
    head = struct.pack("<2sIHHI", b"BM", off + len(data), 0, 0, off)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 8, 0, len(data), 0, 0, 256, 0)
    return head + info + palette + data


def bmp24_core(width, height):
    stride = (width * 3 + 3) // 4 * 4
    data = bytes((i * 11) & 0xFF for i in range(stride * height))
    head = struct.pack("<2sIHHI", b"BM", 26 + len(data), 0, 0, 26)
    info = struct.pack("<IHHHH", 12, width, height, 1, 24)
    return head + info + data


def bmp_seeds():
    # Byte 0 steers (see bmp_fuzz.cpp).
    put("bmp_fuzz", "bmp32_4c", b"\x00" + bmp32(8, 3))
    put("bmp_fuzz", "bmp32_8c_files", b"\x22" + bmp32(6, 2))
    put("bmp_fuzz", "bmp32_top_down_16", b"\x14" + bmp32(1, 1, top_down=True))
    put("bmp_fuzz", "bmp8_24", b"\x16" + bmp8(3, 3))
    put("bmp_fuzz", "bmp24_core_241", b"\x38" + bmp24_core(2, 2))
    put("bmp_fuzz", "bmp32_cut_short", b"\x0a" + bmp32(8, 2)[:60])
    for i, t in enumerate(SMALL):
        put("bmp_fuzz", "template_%02d" % i, b"\x01" + t)
    put("bmp_fuzz", "template_ball16c", b"\x01" + real("psn00b_ball16c.tim"))


def settings_seeds():
    # Bytes 0-4 are the settings to write, the rest is the existing file.
    put("settings_fuzz", "empty", b"\x0f\x0f\x00\x00\x80")
    put("settings_fuzz", "main", b"\x05\xff\x00\x00\x00" +
        b"[Main]\r\nBlackTransp=1\r\nExtractTims=0\r\nCheckAssoc=1\r\nCreateBak=0\r\nBackColor=-2147483633\r\n")
    put("settings_fuzz", "other_sections", b"\x02\x10\x20\x30\x00" +
        b"; comment\n[Other]\nkey=1\n\n[ main ]\n backcolor = '12345' \nCreateBak=+7x\n\n[Last]\nx=y")
    put("settings_fuzz", "lenient", b"\x10\x00\x00\x00\x00" + b"[Main]\r\nLenient=1\r\nBackColor=0\r\n")
    put("settings_fuzz", "bom_lone_cr", b"\x08\x00\x00\x00\x00" +
        b"\xef\xbb\xbf[Main]\rCheckAssoc=0\r\n[Main]\nCheckAssoc=1\n")


def both32(v):
    return struct.pack("<I", v) + struct.pack(">I", v)


def dir_record(name, lba, size, flags=0, xa=0x0D55, length=0):
    pad = b"\x00" if len(name) % 2 == 0 else b""
    system_use = b"\x00" * 4 + struct.pack(">H", xa) + b"XA" + b"\x00" * 6 if xa else b""
    body = (b"\x00" + both32(lba) + both32(size) + b"\x00" * 7 + bytes([flags, 0, 0]) +
            b"\x01\x00\x00\x01" + bytes([len(name)]) + name + pad + system_use)
    return bytes([length or len(body) + 1]) + body


def directory(lba, size, parent, parent_size, records):
    out = b""
    sector = b""
    for r in [dir_record(b"\x00", lba, size, 2, 0x8D55),
              dir_record(b"\x01", parent, parent_size, 2, 0x8D55)] + records:
        if len(sector) + len(r) > 2048:
            out += sector.ljust(2048, b"\x00")
            sector = b""
        sector += r
    return (out + sector.ljust(2048, b"\x00")).ljust(size, b"\x00")


def volume(root, root_size, sectors):
    pvd = bytearray(2048)
    pvd[0:7] = b"\x01CD001\x01"
    pvd[80:88] = both32(sectors)
    pvd[128:132] = b"\x00\x08\x08\x00"
    record = dir_record(b"\x00", root, root_size, 2, 0)
    pvd[156:156 + len(record)] = record
    return bytes(pvd) + b"\xffCD001\x01".ljust(2048, b"\x00")


def iso_seeds():
    # Byte 0 steers (bit 0: raw sectors), then the sectors from 16 on.
    small = (volume(18, 2048, 24) +
             directory(18, 2048, 18, 2048, [dir_record(b"A", 19, 2048, 2, 0x8D55),
                                             dir_record(b"F.BIN;1", 20, 100)]) +
             directory(19, 2048, 18, 2048, [dir_record(b"G.STR;1", 21, 4096, 0, 0x3D55)]) +
             b"\x10" * 2048 * 4)
    put("iso_fuzz", "small_plain", b"\x00" + small)
    put("iso_fuzz", "small_raw", b"\x01" + small)
    many = [dir_record(b"F%02d.BIN;1" % k, 20 + k % 4, 100) for k in range(50)]
    put("iso_fuzz", "two_sector_folder", b"\x00" + volume(18, 4096, 24) +
        directory(18, 4096, 18, 4096, many) + b"\x00" * 2048 * 4)
    put("iso_fuzz", "loop", b"\x01" + volume(18, 2048, 20) +
        directory(18, 2048, 18, 2048, [dir_record(b"SELF", 18, 2048, 2, 0x8D55)]) +
        b"\x00" * 2048)
    put("iso_fuzz", "record_past_sector", b"\x00" + volume(18, 2048, 20) +
        directory(18, 2048, 18, 2048, [dir_record(b"X;1", 19, 10, 0, 0, 250)]) + b"\x00" * 2048)


def cue_seeds():
    put("cue_fuzz", "redump", b'FILE "GAME.BIN" BINARY\r\n  TRACK 01 MODE2/2352\r\n'
        b'    INDEX 01 00:00:00\r\nFILE "Game (Track 2).bin" BINARY\r\n  TRACK 02 AUDIO\r\n'
        b'    INDEX 00 00:00:00\r\n    INDEX 01 00:02:00\r\n')
    put("cue_fuzz", "one_file", b"\xef\xbb\xbfREM GENRE Game\nCATALOG 0000000000000\n"
        b"file sub\\disc.BIN binary\n track 01 mode1/2352\n index 01 00:00:00\n"
        b" TRACK 02 AUDIO\n PREGAP 00:02:00\n INDEX 01 40:00:00\n")
    put("cue_fuzz", "broken", b'TRACK 01 MODE2/2352\nFILE "unclosed BINARY\n')
def png(width, height, colour_type, rows, palette=None, trns=None, depth=8):
    import zlib

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))
    out = b"\x89PNG\r\n\x1a\n"
    out += chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, depth, colour_type, 0, 0, 0))
    if palette is not None:
        out += chunk(b"PLTE", bytes(c for rgb in palette for c in rgb))
    if trns is not None:
        out += chunk(b"tRNS", bytes(trns))
    out += chunk(b"IDAT", zlib.compress(b"".join(b"\x00" + r for r in rows)))
    return out + chunk(b"IEND", b"")


def png_seeds():
    # Byte 0: bits 0-2 pick the find (see png_fuzz.cpp), bit 3 --update-clut.
    pal16 = [((i * 16) & 0xF8, (i * 40) & 0xF8, (i * 90) & 0xF8) for i in range(16)]
    put("png_fuzz", "indexed_4c", b"\x00" + png(8, 3, 3, [bytes(range(8))] * 3, pal16))
    put("png_fuzz", "indexed_4c_update_trns", b"\x08" + png(8, 3, 3, [bytes(range(8, 16))] * 3,
                                                            pal16, [0] + [255] * 15))
    put("png_fuzz", "indexed_4bit_depth", b"\x00" + png(8, 3, 3, [b"\x01\x23\x45\x67"] * 3, pal16, depth=4))
    put("png_fuzz", "indexed_8c", b"\x01" + png(6, 2, 3, [bytes(range(6))] * 2, pal16))
    put("png_fuzz", "rgb_16", b"\x02" + png(3, 2, 2, [b"\x10\x20\x30" * 3] * 2))
    put("png_fuzz", "rgba_16", b"\x02" + png(3, 2, 6, [b"\x10\x20\x30\x00" * 3] * 2))
    put("png_fuzz", "rgb_24", b"\x03" + png(2, 2, 2, [b"\x01\x02\x03" * 2] * 2))
    put("png_fuzz", "grey_41", b"\x05" + png(8, 2, 0, [bytes(range(0, 80, 10))] * 2))
    put("png_fuzz", "grey16_alpha", b"\x02" + png(3, 2, 4, [b"\x12\x34\x56\x78" * 3] * 2, depth=16))


def ppf_bytes(records, undo=True, check=None, diz=False):
    out = b"PPF30\x02" + b"seed patch".ljust(50) + bytes([0, 1 if check else 0, 1 if undo else 0, 0])
    if check:
        out += check
    for offset, new, old in records:
        out += struct.pack("<QB", offset, len(new)) + new + (old if undo else b"")
    if diz:
        text = b"a patch"
        out += b"@BEGIN_FILE_ID.DIZ" + text + b"@END_FILE_ID.DIZ" + struct.pack("<H", len(text))
    return out


def ppf_seeds():
    image = bytes((i * 7 + (i >> 8)) & 0xFF for i in range(40000))
    def old(offset, n):
        return image[offset:offset + n]
    put("ppf_fuzz", "two_records", ppf_bytes([(10, b"\x01\x02", old(10, 2)), (300, b"\xff", old(300, 1))]))
    put("ppf_fuzz", "no_undo", ppf_bytes([(5, b"abc", b"")], undo=False))
    put("ppf_fuzz", "block_check", ppf_bytes([(100, b"\x00", old(100, 1))], check=image[0x9320:0x9320 + 1024]))
    put("ppf_fuzz", "overlap", ppf_bytes([(50, b"\x01\x02\x03", old(50, 3)), (51, b"\x09", b"\x02")]))
    put("ppf_fuzz", "file_id", ppf_bytes([(7, b"z", old(7, 1))], diz=True))


def manifest_seeds():
    put("manifest_fuzz", "one", b'{"manifest": "zorbitp indexed pictures", "version": 1, "containers": '
        b'[{"path": "/d/a.bin", "size": 75264, "crc32": "1A2B3C4D", "pictures": [{"file": '
        b'"a.bin_00001234_4c_clut1.png", "offset": 4660, "entrySize": 96, "kind": 4, "clut": 1}]}]}\n')
    put("manifest_fuzz", "lenient", b'{"manifest": "zorbitp indexed pictures", "version": 1, "containers": '
        b'[{"path": "/d/b.bin", "size": 4096, "crc32": "0badf00d", "lenient": true, "pictures": [{"file": '
        b'"b.bin_00000010_4c_clut1.png", "offset": 16, "entrySize": 96, "kind": 4, "clut": 1}]}]}\n')
    put("manifest_fuzz", "empty", b'{"manifest": "zorbitp indexed pictures", "version": 1, "containers": []}')
    put("manifest_fuzz", "slash", b'{"manifest": "zorbitp indexed pictures", "version": 1, "containers": '
        b'[{"path": "x", "size": 1, "crc32": "00000000", "pictures": [{"file": "../x.png", '
        b'"offset": 0, "entrySize": 22, "kind": 16, "clut": 0}]}]}')


def journal_bytes(size, ranges, device=0, inode=0, count=None):
    """A write journal: magic, size, device, inode, the ranges (offset,
    length, old bytes, new bytes), their count and a CRC-32 of it all."""
    import zlib
    out = b"ZPJRNL2\n" + struct.pack("<QQQ", size, device, inode)
    for at, old, new in ranges:
        out += struct.pack("<QQ", at, len(old)) + old + new
    out += struct.pack("<Q", len(ranges) if count is None else count)
    return out + struct.pack("<I", zlib.crc32(out))


def journal_seeds():
    # Byte 0 steers the target (see journal_fuzz.cpp): 0x07 gives the
    # container the journal's size, names it in the journal and puts the new
    # bytes in place, so the recovery runs to its end.
    image = bytes((i * 7 + 3) & 0xFF for i in range(4096))
    one = journal_bytes(4096, [(100, b"\x01" * 16, image[100:116])])
    two = journal_bytes(4096, [(0, b"\xaa" * 8, b"\xbb" * 8), (2048, image[2048:2100], b"\x00" * 52)])
    put("journal_fuzz", "one_range_fits", b"\x07" + one)
    put("journal_fuzz", "two_ranges_fits", b"\x07" + two)
    put("journal_fuzz", "other_file", b"\x05" + journal_bytes(4096, [(10, b"\x00", b"\x01")], 1, 99))
    put("journal_fuzz", "bytes_changed_since", b"\x03" + two)
    put("journal_fuzz", "no_ranges", b"\x07" + journal_bytes(4096, []))
    put("journal_fuzz", "other_size", b"\x06" + journal_bytes(8192, [(10, b"\x00", b"\x01")]))
    put("journal_fuzz", "bad_crc", b"\x07" + one[:-1] + bytes([one[-1] ^ 1]))
    put("journal_fuzz", "cut_short", b"\x07" + one[: len(one) // 2])
    put("journal_fuzz", "count_too_big", b"\x07" + journal_bytes(4096, [(1, b"\x02", b"\x03")], count=2))


if __name__ == "__main__":
    png_seeds()
    ppf_seeds()
    manifest_seeds()
    scan_seeds()
    decode_seeds()
    results_seeds()
    bmp_seeds()
    settings_seeds()
    iso_seeds()
    cue_seeds()
    journal_seeds()
