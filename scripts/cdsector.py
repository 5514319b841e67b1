#!/usr/bin/env python3
"""Wraps 2,048-byte ISO9660 sectors into raw 2,352-byte CD sectors.

usage: cdsector.py mode2 <in.iso> <out.bin> [--form2 N] [--lba0 L]
       cdsector.py mode1 <in.iso> <out.bin> [--lba0 L]
       cdsector.py audio <out.bin> <sectors> [--seed S]

mode2 writes Mode 2 Form 1 sectors (then N Form 2 sectors), mode1 writes Mode 1
sectors; both carry the sync, a BCD header for LBA + 150, the EDC and the P/Q
parity of ECMA-130. audio writes a deterministic 16-bit little-endian stereo
signal. Written straight from ECMA-130 (Annex A and section 14), independently
of the runtime's own code, so that chdman can judge both.
"""
import math
import struct
import sys

SYNC = b"\x00" + b"\xff" * 10 + b"\x00"


def _gf_tables():
    exp = [0] * 512
    log = [0] * 256
    x = 1
    for i in range(255):
        exp[i] = x
        log[x] = i
        x <<= 1
        if x & 0x100:
            x ^= 0x11D  # x^8 + x^4 + x^3 + x^2 + 1
    for i in range(255, 512):
        exp[i] = exp[i - 255]
    return exp, log


EXP, LOG = _gf_tables()


def gf_mul(a, b):
    if a == 0 or b == 0:
        return 0
    return EXP[LOG[a] + LOG[b]]


def gf_div(a, b):
    if a == 0:
        return 0
    return EXP[(LOG[a] - LOG[b]) % 255]


# Two check symbols of an RS code over GF(2^8): with weights alpha^(n-1-i),
# sum(v) = 0 and sum(v * alpha^(n-1-i)) = 0 over the whole n-byte vector,
# so p0 = (s0 + s1) / (alpha + 1) and p1 = s0 + p0 with s0, s1 the sums over
# the data. One multiplication table per weight keeps this quick enough.
WEIGHT = [[gf_mul(x, EXP[k]) for x in range(256)] for k in range(45)]
DIV_ALPHA_PLUS_1 = [gf_div(x, 2 ^ 1) for x in range(256)]


def parity_pair(vector):
    n = len(vector) + 2
    s0 = 0
    s1 = 0
    for i, v in enumerate(vector):
        s0 ^= v
        s1 ^= WEIGHT[n - 1 - i][v]
    p0 = DIV_ALPHA_PLUS_1[s0 ^ s1]
    return p0, s0 ^ p0


def add_ecc(sector):
    """Fills the P (0x81C) and Q (0x8C8) parity of bytes 12.. of a sector."""
    body = sector[12:]  # header, data, EDC, P, Q: 2,340 bytes = 1,170 words
    # P: 43 columns of 24 words, each word split into its two byte planes.
    for col in range(86):
        vec = [body[86 * row + col] for row in range(24)]
        p0, p1 = parity_pair(vec)
        body[86 * 24 + col] = p0
        body[86 * 25 + col] = p1
    # Q: 26 diagonals of 43 words over the 1,118 words of data and P.
    for diag in range(26):
        for plane in range(2):
            vec = [body[2 * ((44 * m + 43 * diag) % 1118) + plane] for m in range(43)]
            q0, q1 = parity_pair(vec)
            body[2 * (1118 + diag) + plane] = q0
            body[2 * (1118 + 26 + diag) + plane] = q1
    sector[12:] = body


def _edc_table():
    table = []
    for i in range(256):
        c = i
        for _ in range(8):
            c = (c >> 1) ^ 0xD8018001 if c & 1 else c >> 1
        table.append(c)
    return table


EDC_TABLE = _edc_table()


def edc(data):
    crc = 0
    for b in data:
        crc = (crc >> 8) ^ EDC_TABLE[(crc ^ b) & 0xFF]
    return crc


def bcd(v):
    return ((v // 10) << 4) | (v % 10)


def header(lba, mode):
    f = lba + 150
    return bytes([bcd(f // 4500), bcd(f // 75 % 60), bcd(f % 75), mode])


def mode1_sector(lba, data):
    s = bytearray(2352)
    s[0:12] = SYNC
    s[12:16] = header(lba, 1)
    s[16:2064] = data
    struct.pack_into("<I", s, 0x810, edc(s[0:0x810]))
    add_ecc(s)
    return bytes(s)


def mode2_form1_sector(lba, data, submode):
    s = bytearray(2352)
    s[0:12] = SYNC
    sub = bytes([0, 0, submode, 0])
    s[16:20] = sub
    s[20:24] = sub
    s[24:2072] = data
    struct.pack_into("<I", s, 0x818, edc(s[16:0x818]))
    add_ecc(s)  # the header counts as zero for Mode 2
    s[12:16] = header(lba, 2)
    return bytes(s)


def mode2_form2_sector(lba, index):
    s = bytearray(2352)
    s[0:12] = SYNC
    s[12:16] = header(lba, 2)
    sub = bytes([1, 1, 0x20 | 0x04, 0])  # form 2, audio-like XA payload
    s[16:20] = sub
    s[20:24] = sub
    s[24:2348] = bytes((index * 7 + i * 13) & 0xFF for i in range(2324))
    struct.pack_into("<I", s, 0x92C, edc(s[16:0x92C]))
    return bytes(s)


def read_iso(path):
    data = open(path, "rb").read()
    if len(data) % 2048:
        sys.exit(f"{path}: size is not a multiple of 2048")
    return [data[i:i + 2048] for i in range(0, len(data), 2048)]


def audio(sectors, seed):
    out = bytearray()
    rng = seed * 2654435761 & 0xFFFFFFFF
    n = 0
    for _ in range(sectors * 588):
        rng = (rng * 1103515245 + 12345) & 0x7FFFFFFF
        noise = (rng >> 16) % 512 - 256
        left = int(9000 * math.sin(n * 0.031) + 4000 * math.sin(n * 0.17)) + noise
        right = int(7000 * math.sin(n * 0.023 + 1.0)) - noise
        out += struct.pack("<hh", left, right)
        n += 1
    return bytes(out)


def option(args, name, default):
    if name in args:
        return int(args[args.index(name) + 1])
    return default


def main():
    args = sys.argv[1:]
    if len(args) < 3:
        sys.exit(__doc__)
    kind = args[0]
    if kind == "audio":
        open(args[1], "wb").write(audio(int(args[2]), option(args, "--seed", 1)))
        return
    sectors = read_iso(args[1])
    lba0 = option(args, "--lba0", 0)
    out = bytearray()
    for i, data in enumerate(sectors):
        if kind == "mode1":
            out += mode1_sector(lba0 + i, data)
        elif kind == "mode2":
            submode = 0x08 | (0x81 if i == len(sectors) - 1 else 0)  # data; EOR+EOF last
            out += mode2_form1_sector(lba0 + i, data, submode)
        else:
            sys.exit(f"unknown kind {kind}")
    if kind == "mode2":
        for j in range(option(args, "--form2", 0)):
            out += mode2_form2_sector(lba0 + len(sectors) + j, j)
    open(args[2], "wb").write(out)


if __name__ == "__main__":
    main()
