#!/usr/bin/env python3
"""Oracle of the overlay capture file, written from the format's description.

  capture_oracle.py capture STATE   the capture text of a RAM state: 2 MiB of
                                    RAM, the executed-word and dispatch-entry
                                    bitmaps (64 KiB each) and the overlay
                                    region floor (4 bytes, little-endian);
                                    every page holding an executed word is
                                    selected
  capture_oracle.py fnv FILE        the file's content hash, 16 hex digits
"""
import base64
import struct
import sys

RAM = 0x200000
PAGE = 4096


def fnv(data):
    h = 0x14650FB0739D0383
    for b in data:
        h ^= b
        h = (h * 0x100000001B3) & 0xFFFFFFFFFFFFFFFF
    return h


def bit(bits, n):
    return (bits[n >> 3] >> (n & 7)) & 1


def pcs(bits, start, size):
    return "[" + ", ".join('"0x%08X"' % (0x80000000 + off)
                           for off in range(start, start + size, 4) if bit(bits, off >> 2)) + "]"


def capture(state):
    ram = state[:RAM]
    execd = state[RAM:RAM + 65536]
    disp = state[RAM + 65536:RAM + 131072]
    floor = struct.unpack("<I", state[RAM + 131072:RAM + 131076])[0]
    pages = RAM // PAGE
    selected = [any(execd[p * 128:(p + 1) * 128]) for p in range(pages)]
    floor_page = min(floor // PAGE, pages)
    windows = []
    for first, end in ((0, 16), (16, floor_page), (floor_page, pages)):
        p = first
        while p < end:
            if not selected[p]:
                p += 1
                continue
            q = p
            while q < end and selected[q]:
                q += 1
            start = p * PAGE
            guard = 4 if q * PAGE < RAM else 0
            size = (q - p) * PAGE + guard
            marked = any(bit(execd, off >> 2) or bit(disp, off >> 2) for off in range(start, start + size, 4))
            if marked:
                windows.append(
                    "  {\n"
                    '    "schema": "psxbrenmark overlay capture v2",\n'
                    '    "load_addr": "0x%08X",\n' % (0x80000000 + start)
                    + '    "size": %d,\n' % size
                    + '    "guard_bytes": %d,\n' % guard
                    + '    "bytes_b64": "%s",\n' % base64.b64encode(ram[start:start + size]).decode()
                    + '    "executed_pcs": %s,\n' % pcs(execd, start, size)
                    + '    "dispatch_entry_pcs": %s,\n' % pcs(disp, start, size)
                    + '    "function_entry_pcs": [],\n'
                    + '    "seeds": %s\n' % pcs(disp, start, size)
                    + "  }")
            p = q
    return "[\n" + ",\n".join(windows) + "\n]\n"


def main():
    mode, path = sys.argv[1], sys.argv[2]
    with open(path, "rb") as f:
        data = f.read()
    if mode == "capture":
        sys.stdout.write(capture(data))
    else:
        sys.stdout.write("%016X" % fnv(data))


main()
