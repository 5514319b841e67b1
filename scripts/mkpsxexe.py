#!/usr/bin/env python3
"""Wraps a raw guest image into a PS-X EXE.

usage: mkpsxexe.py <elf> <bin> <out.exe> [--stack ADDR]

The entry point and load address come from the ELF header and the __image_start
symbol; the image is padded to a multiple of 2,048 bytes as the format wants.
"""
import struct
import sys


def elf_entry_and_symbols(path):
    data = open(path, "rb").read()
    if data[:4] != b"\x7fELF" or data[4] != 1 or data[5] != 1:
        sys.exit(f"{path}: not a 32-bit little-endian ELF")
    entry = struct.unpack_from("<I", data, 0x18)[0]
    shoff = struct.unpack_from("<I", data, 0x20)[0]
    shentsize, shnum, shstrndx = struct.unpack_from("<HHH", data, 0x2E)
    sections = [struct.unpack_from("<IIIIIIIIII", data, shoff + i * shentsize) for i in range(shnum)]
    symbols = {}
    for sh in sections:
        if sh[1] != 2:  # SHT_SYMTAB
            continue
        strtab = sections[sh[6]]
        for off in range(sh[4], sh[4] + sh[5], 16):
            name_off, value = struct.unpack_from("<II", data, off)
            end = data.index(b"\0", strtab[4] + name_off)
            symbols[data[strtab[4] + name_off:end].decode()] = value
    return entry, symbols


def main():
    if len(sys.argv) < 4:
        sys.exit(__doc__)
    elf, binf, out = sys.argv[1:4]
    stack = 0x801FFF00
    if len(sys.argv) >= 6 and sys.argv[4] == "--stack":
        stack = int(sys.argv[5], 0)
    entry, symbols = elf_entry_and_symbols(elf)
    image = open(binf, "rb").read()
    load = symbols.get("__image_start", 0x80010000)
    pad = (-len(image)) % 2048
    image += b"\0" * pad
    header = bytearray(2048)
    header[0:8] = b"PS-X EXE"
    struct.pack_into("<I", header, 0x10, entry)           # pc0
    struct.pack_into("<I", header, 0x14, symbols.get("_gp", 0))  # gp0
    struct.pack_into("<I", header, 0x18, load)            # t_addr
    struct.pack_into("<I", header, 0x1C, len(image))      # t_size
    struct.pack_into("<I", header, 0x30, stack)           # s_addr
    struct.pack_into("<I", header, 0x34, 0)               # s_size
    marker = b"Sony Computer Entertainment Inc. for North America area"
    header[0x4C:0x4C + len(marker)] = marker
    with open(out, "wb") as f:
        f.write(header)
        f.write(image)


if __name__ == "__main__":
    main()
