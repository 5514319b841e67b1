#!/usr/bin/env python3
"""Decodes an 8-bit RGB PNG with zlib alone; prints width, height and the
pixel bytes as hex. Checks every chunk's CRC and the zlib stream's Adler-32."""
import struct
import sys
import zlib


def main(path):
    data = open(path, "rb").read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n", "signature"
    pos, idat, header = 8, b"", None
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        crc, = struct.unpack(">I", data[pos + 8 + length:pos + 12 + length])
        assert zlib.crc32(kind + body) & 0xFFFFFFFF == crc, "crc"
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    width, height, depth, colour, _, _, interlace = header
    assert (depth, colour, interlace) == (8, 2, 0), "8-bit RGB"
    raw = zlib.decompress(idat)
    row = 1 + 3 * width
    assert len(raw) == row * height, "size"
    pixels = b"".join(raw[y * row + 1:(y + 1) * row] for y in range(height) if raw[y * row] == 0)
    assert len(pixels) == 3 * width * height, "filter 0 rows"
    print(width, height, pixels.hex())


main(sys.argv[1])
