#!/usr/bin/env python3
"""Builds a 512 KiB TESTBIOS fixture ROM: the kernel's sections behind a small
directory, and a PS-X EXE at a fixed offset.

usage: mkpsxrom.py --layout testbios_rom.h --kernel kernel.elf --exe prog.exe
                   --out rom.bin [--emit-header canonical.h [--header-prefix P]]

The layout comes from the #defines of testbios_rom.h so the host and the ROM
agree. --emit-header writes the ROM's size, CRC-32, word sum and SHA-256 as
C defines named P_SIZE, P_CRC32, P_WORDSUM, P_SHA256 (P defaults to
TESTBIOS_CANONICAL).
"""
import argparse
import hashlib
import os
import re
import struct
import sys
import zlib

SHT_PROGBITS = 1
SHF_ALLOC = 2


def fail(msg):
    sys.exit(f"mkpsxrom: {msg}")


def read_layout(path):
    defines = {}
    for m in re.finditer(r"^#define\s+(TESTBIOS_\w+)\s+(0x[0-9A-Fa-f]+|\d+)\b", open(path).read(), re.M):
        defines[m.group(1)] = int(m.group(2), 0)
    for key in ("TESTBIOS_ROM_SIZE", "TESTBIOS_KERNEL_DIR", "TESTBIOS_KERNEL_MAX_SEGMENTS", "TESTBIOS_EXE_OFFSET"):
        if key not in defines:
            fail(f"{path}: {key} is not defined")
    return defines


def kernel_sections(path):
    """(RAM address, bytes) of every allocated section with contents."""
    data = open(path, "rb").read()
    if data[:4] != b"\x7fELF" or data[4] != 1 or data[5] != 1:
        fail(f"{path}: not a 32-bit little-endian ELF")
    shoff = struct.unpack_from("<I", data, 0x20)[0]
    shentsize, shnum = struct.unpack_from("<HH", data, 0x2E)
    out = []
    for i in range(shnum):
        _, sh_type, flags, addr, offset, size = struct.unpack_from("<IIIIII", data, shoff + i * shentsize)
        if sh_type != SHT_PROGBITS or not (flags & SHF_ALLOC) or size == 0:
            continue
        if addr % 4 or size % 4:
            fail(f"{path}: section at 0x{addr:08X} is not word-aligned")
        out.append((addr & 0x1FFFFFFF, data[offset:offset + size]))
    out.sort()
    return out


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--layout", required=True)
    ap.add_argument("--kernel", required=True)
    ap.add_argument("--exe", required=True)
    ap.add_argument("--out", required=True)
    ap.add_argument("--emit-header")
    ap.add_argument("--header-prefix", default="TESTBIOS_CANONICAL")
    args = ap.parse_args()

    lay = read_layout(args.layout)
    size = lay["TESTBIOS_ROM_SIZE"]
    rom = bytearray(size)

    sections = kernel_sections(args.kernel)
    if len(sections) > lay["TESTBIOS_KERNEL_MAX_SEGMENTS"]:
        fail(f"{args.kernel}: {len(sections)} sections, at most {lay['TESTBIOS_KERNEL_MAX_SEGMENTS']}")
    directory = lay["TESTBIOS_KERNEL_DIR"]
    rom[directory:directory + 8] = b"TBKERNEL"
    struct.pack_into("<I", rom, directory + 8, len(sections))
    cursor = directory + 12 + 12 * lay["TESTBIOS_KERNEL_MAX_SEGMENTS"]
    for i, (ram, blob) in enumerate(sections):
        struct.pack_into("<III", rom, directory + 12 + 12 * i, ram, len(blob), cursor)
        rom[cursor:cursor + len(blob)] = blob
        cursor += len(blob)
    if cursor > lay["TESTBIOS_EXE_OFFSET"]:
        fail(f"kernel needs {cursor} bytes, the EXE starts at 0x{lay['TESTBIOS_EXE_OFFSET']:X}")

    exe = open(args.exe, "rb").read()
    start = lay["TESTBIOS_EXE_OFFSET"]
    if start + len(exe) > size:
        fail(f"{args.exe}: {len(exe)} bytes do not fit in the ROM after 0x{start:X}")
    rom[start:start + len(exe)] = exe

    with open(args.out, "wb") as f:
        f.write(rom)

    if args.emit_header:
        crc = zlib.crc32(rom) & 0xFFFFFFFF
        wordsum = sum(struct.unpack(f"<{size // 4}I", rom)) & 0xFFFFFFFF
        sha = hashlib.sha256(rom).hexdigest()
        p = args.header_prefix
        with open(args.emit_header, "w") as f:
            f.write(f"/* Identity of the TESTBIOS fixture ROM {os.path.basename(args.out)} (written by the build). */\n")
            f.write(f"#ifndef {p}_H\n#define {p}_H\n")
            f.write(f"#define {p}_SIZE {size}u\n")
            f.write(f"#define {p}_CRC32 0x{crc:08X}u\n")
            f.write(f"#define {p}_WORDSUM 0x{wordsum:08X}u\n")
            f.write(f"#define {p}_SHA256 \"{sha}\"\n")
            f.write("#endif\n")


if __name__ == "__main__":
    main()
