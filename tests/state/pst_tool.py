#!/usr/bin/env python3
"""An independent reader and writer of savestate blobs, for the format tests.

  pst_tool.py describe BLOB            header and sections as JSON
  pst_tool.py rewrite BLOB OUT MODE    re-encoded: MODE raw or compressed
  pst_tool.py variants BLOB OUTDIR     edge-case and hostile blobs, listed as
                                       JSON {name: expected outcome}

A blob: a 36-byte header (magic, version, BIOS checksum, entry pc, code-
generation hash, ABI tag, code-generation version, section count, reserved)
and sections of a 16-byte head (id, flags, uint64 stored length) and the
payload; flags 1 = a uint32 length, then a zlib stream. Little-endian.
"""
import json
import struct
import sys
import zlib
from pathlib import Path

HEADER = struct.Struct("<IIIIIiIII")
HEAD = struct.Struct("<IIQ")
FIELDS = ("magic", "version", "bios", "entry", "codegen_hash", "abi_tag", "codegen_ver", "count", "reserved")
RAW_IDS = (4, 5, 6)


def parse(blob):
    header = dict(zip(FIELDS, HEADER.unpack_from(blob, 0)))
    sections, off = [], HEADER.size
    for _ in range(header["count"]):
        sid, flags, stored = HEAD.unpack_from(blob, off)
        off += HEAD.size
        payload = blob[off:off + stored]
        if len(payload) != stored:
            raise ValueError(f"section {sid}: cut")
        off += stored
        sections.append([sid, flags, payload])
    return header, sections, off


def inflated(flags, payload):
    if flags == 0:
        return payload
    (want,) = struct.unpack_from("<I", payload, 0)
    data = zlib.decompress(payload[4:])
    if len(data) != want:
        raise ValueError("inflated length differs")
    return data


def encode(sid, data, compress):
    if compress and len(data) >= 256 and sid not in RAW_IDS:
        stream = zlib.compress(data, 1)
        return HEAD.pack(sid, 1, len(stream) + 4) + struct.pack("<I", len(data)) + stream
    return HEAD.pack(sid, 0, len(data)) + data


def build(header, sections):
    out = bytearray(HEADER.pack(*(header[f] for f in FIELDS)))
    for sid, flags, payload in sections:
        out += HEAD.pack(sid, flags, len(payload)) + payload
    return bytes(out)


def plain(sections):
    """Sections with every payload stored as is."""
    return [[sid, 0, inflated(flags, payload)] for sid, flags, payload in sections]


def describe(blob):
    header, sections, end = parse(blob)
    rows = []
    for sid, flags, payload in sections:
        data = inflated(flags, payload)
        rows.append({"id": sid, "flags": flags, "stored": len(payload), "length": len(data),
                     "stream_ok": flags == 0 or len(zlib.compress(data, 1)) + 4 == len(payload)})
    return {"header": header, "sections": rows, "trailing": len(blob) - end}


def rewrite(blob, mode):
    header, sections, _ = parse(blob)
    out = bytearray(HEADER.pack(*(header[f] for f in FIELDS)))
    for sid, flags, payload in sections:
        out += encode(sid, inflated(flags, payload), mode == "compressed")
    return bytes(out)


def variants(blob):
    """name -> (bytes, expected): "ok", or the text the reject line holds."""
    header, sections, _ = parse(blob)
    base = plain(sections)
    out = {}

    def put(name, expect, hdr=None, secs=None, raw=None):
        out[name] = (raw if raw is not None else build(hdr or header, secs if secs is not None else base), expect)

    def with_header(**changes):
        h = dict(header)
        h.update(changes)
        return h

    def replaced(sid, data=None, flags=None, new_id=None):
        secs = []
        for s in base:
            if s[0] == sid:
                s = [new_id if new_id is not None else sid, s[1] if flags is None else flags,
                     s[2] if data is None else data]
            secs.append(list(s))
        return secs

    def payload_of(sid):
        return next(p for i, _, p in base if i == sid)

    # Edge cases that load.
    irq = payload_of(4)
    put("irq_8_bytes", "ok", secs=replaced(4, irq[:8]))
    put("no_icache_count_15", "ok", hdr=with_header(count=15), secs=[s for s in base if s[0] != 16])
    skip40 = encode(40, bytes(range(256)) * 4, True)
    secs40 = base[:-1] + [[40, 1, skip40[16:]]] + base[-1:]
    put("skipped_id_40", "ok", hdr=with_header(count=17), secs=secs40)
    put("skipped_id_20_raw", "ok", hdr=with_header(count=17), secs=base[:-1] + [[20, 0, b"\x01\x02"]] + base[-1:])

    # Header fields, each wrong alone.
    for field, value in (("magic", 0x58585858), ("version", 6), ("bios", header["bios"] ^ 1),
                         ("entry", header["entry"] ^ 0x10), ("codegen_hash", 1), ("abi_tag", 21),
                         ("codegen_ver", 9)):
        put(f"header_{field}", f"{field}=", hdr=with_header(**{field: value}))
    put("header_count_0", "section count 0", hdr=with_header(count=0))

    # Cut at every section boundary and inside the last section.
    whole = build(header, base)
    off = HEADER.size
    for i, (sid, _, payload) in enumerate(base):
        put(f"cut_before_section_{i + 1}", "cut off", raw=whole[:off])
        off += HEAD.size + len(payload)
    put("cut_inside_last", "past the end", raw=whole[:-1])
    put("ends_after_15_of_16", "cut off", hdr=with_header(count=16),
        secs=[s for s in base if s[0] != 16])

    # Framing and streams.
    put("unknown_flags", "unknown flags", secs=replaced(3, flags=2))
    ram = payload_of(2)
    stream = zlib.compress(ram, 1)
    bad = bytearray(stream)
    bad[len(bad) // 2] ^= 0xFF
    put("bad_zlib", "zlib stream", secs=replaced(2, struct.pack("<I", len(ram)) + bytes(bad), flags=1))
    put("wrong_inflated_size", "zlib stream",
        secs=replaced(2, struct.pack("<I", len(ram) - 4) + stream, flags=1))
    put("claimed_above_fixed", "out of range",
        secs=replaced(2, struct.pack("<I", 2 * len(ram)) + stream, flags=1))
    put("skipped_bad_zlib", "zlib stream", hdr=with_header(count=17),
        secs=base[:-1] + [[40, 1, skip40[16:20] + b"\x00" * 40]] + base[-1:])
    # Skipped streams share the inflation budget of the sections of no fixed
    # size: two of 40 MiB each pass alone, not together.
    big = encode(41, bytes(40 << 20), True)
    put("skipped_inflate_total", "out of range", hdr=with_header(count=18),
        secs=base[:-1] + [[41, 1, big[16:]], [42, 1, big[16:]]] + base[-1:])
    dup = base[:3] + [base[2]] + base[3:]
    put("repeated_id", "repeated", hdr=with_header(count=17), secs=dup)
    put("missing_id_9", "missing", secs=replaced(9, new_id=40))
    put("ram_short", "length", secs=replaced(2, ram[:-4]))

    # Values the machine would take on trust.
    cpu = bytearray(payload_of(1))
    struct.pack_into("<I", cpu, 32 * 4, 0x80000080)
    put("pc_exception_vector", "pc=0x80000080", secs=replaced(1, bytes(cpu)))
    cpu = bytearray(payload_of(1))
    struct.pack_into("<I", cpu, 0, 7)
    put("r0_not_zero", "r0=", secs=replaced(1, bytes(cpu)))
    put("irq_bit_11", "bits 0-10", secs=replaced(4, struct.pack("<I", 0x800) + irq[4:]))
    timers = payload_of(5)

    def timer(offset, value):
        t = bytearray(timers)
        struct.pack_into("<I", t, offset, value)
        return bytes(t)

    put("timer_mode_bit_13", "bits 0-12", secs=replaced(5, timer(6 + 4, 0x2000)))
    put("timer_toggle_2", "toggle", secs=replaced(5, timer(24 + 8, 2)))
    put("timer_remainder", "prescaler", secs=replaced(5, timer(36, 1)))

    # Device readers that refuse: the GPU (first) and the MDEC (last).
    put("gpu_refused", "GPU refused", secs=replaced(7, payload_of(7)[:-1]))
    mdec = bytearray(payload_of(15))
    struct.pack_into("<I", mdec, 0, 99)
    put("mdec_refused", "MDEC refused", secs=replaced(15, bytes(mdec)))
    return out


def main(argv):
    cmd, blob = argv[1], Path(argv[2]).read_bytes()
    if cmd == "describe":
        json.dump(describe(blob), sys.stdout)
    elif cmd == "rewrite":
        Path(argv[3]).write_bytes(rewrite(blob, argv[4]))
    elif cmd == "variants":
        folder = Path(argv[3])
        folder.mkdir(parents=True, exist_ok=True)
        listing = {}
        for name, (data, expect) in variants(blob).items():
            (folder / f"{name}.pst").write_bytes(data)
            listing[name] = expect
        json.dump(listing, sys.stdout)
    else:
        raise SystemExit(f"unknown command {cmd}")


if __name__ == "__main__":
    main(sys.argv)
