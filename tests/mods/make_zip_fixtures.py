#!/usr/bin/env python3
"""Writes the ZIP archives of the mod installer tests into a folder.

Well-formed archives come from zipfile; hostile ones are packed by hand with
struct so each carries exactly one fault.
    make_zip_fixtures.py <output folder>
"""
import hashlib
import io
import os
import random
import struct
import sys
import zipfile
import zlib

MANIFEST = b'''format_version = 1
id = "demo.pack"
version = "1.0.0"
name = "Demo"

[[target]]
game_id = "SLUS-00001"
'''


def manifest(version="1.0.0", extra=b"", format_version=1, pkg_id="demo.pack"):
    return (b'format_version = %d\nid = "%s"\nversion = "%s"\nname = "Demo"\n' %
            (format_version, pkg_id.encode(), version.encode())) + extra + b'\n[[target]]\ngame_id = "SLUS-00001"\n'


def raw_deflate(data, level=6):
    c = zlib.compressobj(level, zlib.DEFLATED, -15)
    return c.compress(data) + c.flush()


class Unseekable(io.RawIOBase):
    """A write-only stream: zipfile then writes data descriptors."""

    def __init__(self):
        self.data = bytearray()

    def writable(self):
        return True

    def write(self, b):
        self.data += b
        return len(b)


def with_zipfile(path, files, compression=zipfile.ZIP_DEFLATED, comment=b"", unseekable=False):
    """files: (name or ZipInfo, data) pairs; a name ending in '/' is a folder."""
    target = Unseekable() if unseekable else open(path, "wb")
    with zipfile.ZipFile(target, "w", compression) as z:
        z.comment = comment
        for name, data in files:
            z.writestr(zipfile.ZipInfo(name) if isinstance(name, str) and name.endswith("/") else name, data)
    if unseekable:
        with open(path, "wb") as f:
            f.write(bytes(target.data))
    else:
        target.close()


def entry(name, data, method=8, **fields):
    """One entry for build_zip; fields override what goes into the headers."""
    payload = raw_deflate(data) if method == 8 else data
    e = dict(name=name if isinstance(name, bytes) else name.encode(), payload=payload, method=method, flags=0,
             crc=zlib.crc32(data), csize=len(payload), usize=len(data), local_extra=0, local_offset=None)
    e.update(fields)
    return e


def build_zip(entries, count=None, cd_offset=None, cd_size=None, comment=b"", trailer=b""):
    out = bytearray()
    for e in entries:
        if e["local_offset"] is None:
            e["local_offset"] = len(out)
            out += struct.pack("<IHHHHHIIIHH", 0x04034B50, 20, e["flags"], e["method"], 0, 0, e["crc"],
                               e["csize"], e["usize"], len(e["name"]), e["local_extra"])
            out += e["name"] + e["payload"]
    start = len(out)
    for e in entries:
        out += struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 20, 20, e["flags"], e["method"], 0, 0, e["crc"],
                           e["csize"], e["usize"], len(e["name"]), 0, 0, 0, 0, 0, e["local_offset"])
        out += e["name"]
    size = len(out) - start
    out += struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, len(entries) if count is None else count,
                       len(entries) if count is None else count, size if cd_size is None else cd_size,
                       start if cd_offset is None else cd_offset, len(comment))
    return bytes(out) + comment + trailer


def main():
    out_dir = sys.argv[1]
    os.makedirs(out_dir, exist_ok=True)
    rng = random.Random(35)
    noise = bytes(rng.getrandbits(8) for _ in range(50000))
    text = b"".join(rng.choice([b"sector ", b"patch ", b"overlay\n", b"disc "]) for _ in range(20000))

    def put(name, data):
        with open(os.path.join(out_dir, name), "wb") as f:
            f.write(data)

    # Well-formed archives.
    link = zipfile.ZipInfo("link")
    link.external_attr = (0o120777 << 16)  # a symbolic link entry: its data is the target text
    with_zipfile(os.path.join(out_dir, "stored.zip"),
                 [("manifest.toml", MANIFEST), ("docs/", b""), ("docs/readme.txt", b"hello\n"), ("empty.bin", b"")],
                 compression=zipfile.ZIP_STORED)
    with_zipfile(os.path.join(out_dir, "deflated.zip"),
                 [("manifest.toml", MANIFEST), ("data/text.txt", text), ("data/noise.bin", noise),
                  ("sub\\file.bin", b"backslash"), (link, b"../../outside")])
    with_zipfile(os.path.join(out_dir, "comment.zip"), [("manifest.toml", MANIFEST)], comment=b"c" * 65535)
    with_zipfile(os.path.join(out_dir, "descriptors.zip"), [("manifest.toml", MANIFEST), ("data/text.txt", text)],
                 unseekable=True)
    payload = bytes(rng.getrandbits(8) for _ in range(4096))
    overlay = (b'\n[[feature]]\nid = "main"\nname = "Main"\n\n[[overlay]]\nfeature = "main"\ntarget = "disc_user"\n'
               b'offset = 2048\nfile = "data/payload.bin"\nsha256 = "%s"\n' % hashlib.sha256(payload).hexdigest().encode())
    overlay_manifest = manifest(pkg_id="overlay.pack", format_version=6).replace(
        b'game_id = "SLUS-00001"\n', b'game_id = "SLUS-00001"\ndisc_sha256 = "%s"\n' % (b"ab" * 32)) + overlay
    with_zipfile(os.path.join(out_dir, "overlay.zip"),
                 [("manifest.toml", overlay_manifest), ("data/payload.bin", payload)])
    developer = (b'\n[[feature]]\nid = "tools"\nname = "Tools"\nchannel = "developer"\n')
    with_zipfile(os.path.join(out_dir, "developer.zip"),
                 [("manifest.toml", manifest(pkg_id="dev.pack", format_version=6) + developer)])
    with_zipfile(os.path.join(out_dir, "slash_version.zip"), [("manifest.toml", manifest("1.0.0-x/../../../y"))])
    with_zipfile(os.path.join(out_dir, "bad_manifest.zip"), [("manifest.toml", b'format_version = 1\nid = "x"\n')])
    with_zipfile(os.path.join(out_dir, "nested_manifest.zip"), [("pkg/manifest.toml", MANIFEST)])
    with_zipfile(os.path.join(out_dir, "capital_manifest.zip"), [("Manifest.toml", MANIFEST)])

    # Hostile archives.
    good = build_zip([entry("manifest.toml", MANIFEST)])
    put("tiny.zip", good[:21])
    put("lone_end.zip", struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, 0, 0, 0, 0, 0))
    put("end_in_reach.zip", good + b"\0" * 65535)
    put("end_too_far.zip", good + b"\0" * 65536)
    put("entries_4097.zip", build_zip([entry("manifest.toml", MANIFEST)], count=4097))
    put("directory_beyond_end.zip", build_zip([entry("manifest.toml", MANIFEST)], cd_size=10000))
    # One entry declared at offset 0, with only 32 bytes in the whole file.
    put("record_cut.zip", b"\0" * 10 + struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, 1, 1, 0, 0, 0))
    put("record_signature.zip", build_zip([entry("manifest.toml", MANIFEST)]).replace(
        struct.pack("<I", 0x02014B50), struct.pack("<I", 0x02014B51)))
    put("encrypted.zip", build_zip([entry("manifest.toml", MANIFEST, flags=1)]))
    put("method12.zip", build_zip([entry("manifest.toml", MANIFEST, method=12)]))
    put("method9.zip", build_zip([entry("manifest.toml", MANIFEST, method=9)]))
    truncated = build_zip([entry("manifest.toml", MANIFEST)])
    name_at = truncated.rindex(b"manifest.toml") - 46
    put("name_truncated.zip", truncated[:name_at + 28] + struct.pack("<H", 300) + truncated[name_at + 30:])
    put("unsafe_backslash.zip", build_zip([entry("manifest.toml", MANIFEST), entry("..\\evil.txt", b"x")]))
    put("unsafe_drive.zip", build_zip([entry("manifest.toml", MANIFEST), entry("C:x", b"x")]))
    put("unsafe_absolute.zip", build_zip([entry("manifest.toml", MANIFEST), entry("/x", b"x")]))
    put("unsafe_nul.zip", build_zip([entry("manifest.toml", MANIFEST), entry(b"..\0x", b"x")]))
    put("unsafe_root_dir.zip", build_zip([entry("manifest.toml", MANIFEST), entry("/", b"", method=0)]))
    # Declared sizes (a folder's too) summing to the limit, and one byte more.
    quarter = 268435456 // 4
    names = ["d/", "f1", "f2", "f3"]
    put("total_at_limit.zip", build_zip([entry(n, b"", method=0, usize=quarter) for n in names]))
    put("total_over_limit.zip", build_zip([entry(n, b"", method=0, usize=quarter + (n == "f3")) for n in names]))
    # 64 entries over one deflated run of 1 MiB of zeros.
    run = entry("run0", b"\0" * (1 << 20))
    others = [entry("run%d" % i, b"", local_offset=0, csize=run["csize"], usize=run["usize"], crc=run["crc"])
              for i in range(1, 64)]
    put("shared_run.zip", build_zip([run] + others))
    local_moved = bytearray(good)
    central_at = good.rindex(struct.pack("<I", 0x02014B50))
    local_moved[central_at + 42:central_at + 46] = struct.pack("<I", 5)
    put("local_invalid.zip", bytes(local_moved))
    payload_cut = build_zip([entry("manifest.toml", MANIFEST), entry("data/a.txt", b"abc" * 10, local_extra=0)])
    local_at = payload_cut.index(b"data/a.txt") - 30
    put("payload_invalid.zip", payload_cut[:local_at + 28] + struct.pack("<H", 65000) + payload_cut[local_at + 30:])
    put("bad_crc.zip", build_zip([entry("manifest.toml", MANIFEST), entry("data/a.txt", b"abc", crc=1)]))
    put("stored_10_12.zip", build_zip([entry("manifest.toml", MANIFEST),
                                       entry("data/a.txt", b"0123456789", method=0, usize=12)]))
    put("more_bytes.zip", build_zip([entry("manifest.toml", MANIFEST), entry("data/a.txt", b"abcdef", usize=5)]))
    put("fewer_bytes.zip", build_zip([entry("manifest.toml", MANIFEST), entry("data/a.txt", b"abcdef", usize=7)]))
    put("cut_end.zip", good[:-1])
    put("cut_half.zip", good[:len(good) // 2])
    # A fuzzing find, as found: the central directory claims 117,440,615 bytes
    # (112 MiB) for a manifest whose stream breaks off after ten bytes.
    put("central_size_112MiB.zip", bytes.fromhex(
        "504b030414000000080000000000e138816455000000670000000d0000006d616e69666573742e746f6d6c4bcb2fca4d"
        "2c892f4b2d0136cccf53b05530e4ca4c01524a29a9b9f97a0589c9d94a5c084925433d033d0325aebcc4dc5410d705a8"
        "48898b2b3aba24b1283db52436962b1d28130f3121d8273458d700080c95b800504b0304140000000800000000000100"
        "000005000000030000000a000000646174612f612e7478744b4c4a0600504b0102140014000000080000000000e13881"
        "6455000000670000070d00000000000000000000000000000000006d616e69666573742e746f6d6c504b010214001400"
        "00000800000000000100000005000000030000000a0000000000000000000000000080000000646174612f612e747874"
        "504b0506000000000200020073000000ad0000000000"))


if __name__ == "__main__":
    main()
