#!/usr/bin/env python3
"""Writes a small PNG with zlib alone: make_png.py OUT WIDTH HEIGHT [--rgb]
[X,Y,W,H,RRGGBBAA ...]. The picture starts fully transparent black; each
rectangle is filled with its colour in order. --rgb writes colour type 2
(alpha dropped), else colour type 6."""
import struct
import sys
import zlib


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def main(argv):
    out, width, height = argv[1], int(argv[2]), int(argv[3])
    rest = argv[4:]
    rgb = "--rgb" in rest
    rest = [a for a in rest if a != "--rgb"]
    px = [[(0, 0, 0, 0)] * width for _ in range(height)]
    for fill in rest:
        x, y, w, h, colour = fill.split(",")
        c = tuple(int(colour[i:i + 2], 16) for i in range(0, 8, 2))
        for yy in range(int(y), int(y) + int(h)):
            for xx in range(int(x), int(x) + int(w)):
                px[yy][xx] = c
    raw = bytearray()
    for row in px:
        raw.append(0)  # filter: none
        for p in row:
            raw.extend(p[:3] if rgb else p)
    header = struct.pack(">IIBBBBB", width, height, 8, 2 if rgb else 6, 0, 0, 0)
    data = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(bytes(raw))) + chunk(b"IEND", b"")
    with open(out, "wb") as f:
        f.write(data)


if __name__ == "__main__":
    main(sys.argv)
