#!/usr/bin/env python3
"""Writes a BPS patch that turns one file into another (test fixture maker).

    mkbps.py SOURCE TARGET OUT [--metadata TEXT]

A small greedy encoder: at each target position it takes the longest of a
source read (same bytes at the same position), a source copy and a target
copy (earlier bytes of the target, overlapping runs included) found through
an index of 4-byte sequences, else one byte of target read. Every action kind
appears in a patch of realistic data; relative offsets move both ways.
"""
import sys
import zlib

MIN_MATCH = 4


def number(value):
    out = bytearray()
    while True:
        x = value & 0x7F
        value >>= 7
        if value == 0:
            out.append(0x80 | x)
            return bytes(out)
        out.append(x)
        value -= 1


def signed(step):
    return number((abs(step) << 1) | (1 if step < 0 else 0))


def match_length(a, ai, b, bi, limit):
    n = 0
    while n < limit and ai + n < len(a) and a[ai + n] == b[bi + n]:
        n += 1
    return n


def index_of(data):
    table = {}
    for i in range(0, len(data) - MIN_MATCH + 1):
        table.setdefault(data[i:i + MIN_MATCH], []).append(i)
    return table


def encode(source, target, metadata=b""):
    out = bytearray(b"BPS1")
    out += number(len(source)) + number(len(target)) + number(len(metadata)) + metadata
    src_index = index_of(source)
    tgt_index = {}
    indexed = 0
    source_rel = target_rel = 0
    pending = bytearray()
    at = 0

    def flush():
        nonlocal pending
        if pending:
            out.extend(number(((len(pending) - 1) << 2) | 1))
            out.extend(pending)
            pending = bytearray()

    while at < len(target):
        # Target positions before `at` are searchable for target copies.
        while indexed < at and indexed + MIN_MATCH <= len(target):
            tgt_index.setdefault(bytes(target[indexed:indexed + MIN_MATCH]), []).append(indexed)
            indexed += 1
        remaining = len(target) - at
        best = (0, None, 0)  # length, kind, offset
        if at < len(source):
            n = match_length(source, at, target, at, remaining)
            best = (n, 0, at)
        key = bytes(target[at:at + MIN_MATCH])
        if len(key) == MIN_MATCH:
            for off in src_index.get(key, [])[-16:]:
                n = match_length(source, off, target, at, remaining)
                if n > best[0]:
                    best = (n, 2, off)
            for off in tgt_index.get(key, [])[-16:]:
                if off >= at:
                    continue
                n = 0
                while n < remaining and target[off + n] == target[at + n]:
                    n += 1
                if n > best[0]:
                    best = (n, 3, off)
        length, kind, offset = best
        if length < MIN_MATCH:
            pending.append(target[at])
            at += 1
            continue
        flush()
        out.extend(number(((length - 1) << 2) | kind))
        if kind == 2:
            out.extend(signed(offset - source_rel))
            source_rel = offset + length
        elif kind == 3:
            out.extend(signed(offset - target_rel))
            target_rel = offset + length
        at += length
    flush()
    out += zlib.crc32(source).to_bytes(4, "little")
    out += zlib.crc32(target).to_bytes(4, "little")
    out += zlib.crc32(bytes(out)).to_bytes(4, "little")
    return bytes(out)


def main(argv):
    if len(argv) not in (4, 6) or (len(argv) == 6 and argv[4] != "--metadata"):
        sys.stderr.write(__doc__)
        return 2
    with open(argv[1], "rb") as f:
        source = f.read()
    with open(argv[2], "rb") as f:
        target = f.read()
    metadata = argv[5].encode() if len(argv) == 6 else b""
    with open(argv[3], "wb") as f:
        f.write(encode(source, target, metadata))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
