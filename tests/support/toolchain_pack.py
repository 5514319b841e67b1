#!/usr/bin/env python3
"""Makes portable toolchain fixture packs ("cmake-clang-v1"): bin/cmake runs
this machine's cmake, bin/clang its C compiler (or fails, for a broken pack),
bin/ld.lld succeeds, vornik-toolchain.json names the version. Written as a zip
(entries of mode 0755) or as a folder.

  toolchain_pack.py OUT [--version V | --no-version] [--broken] [--depth N]
                        [--python] [--dir] [--device] [--fifo] [--owned]
                        [--blob MIB] [--link-root TARGET | --link-bin TARGET]
  toolchain_pack.py --fixtures FOLDER

--depth 0 puts the pack at the archive's root, 1 in one top folder, 2 two
folders down. --python adds python/bin/python3 running this machine's python.
--device adds bin/null, a character device; --fifo bin/pipe, a FIFO (a zip
cannot hold one: the archive is then a tar, under the same name); --owned
makes bin/cmake set-user-id and owned by user 12345; --blob adds
share/blob, MIB MiB of zeros. --link-root writes a zip holding only
"cmake-clang-v1", a link to TARGET; --link-bin one whose bin is a link to
TARGET.
--fixtures writes the standard set into FOLDER, each as <name>/ and <name>.zip:
good (1.0.15), python, broken, v1013, v1014, unversioned, depth1, depth2,
latest, dotdot (".."), beta ("1.0.15 beta"), device, fifo, owned, blob (3 MiB);
the last four as zips only.
"""
import argparse
import json
import os
import io
import shutil
import stat
import struct
import sys
import tarfile
import zipfile


def pack_files(args):
    cmake = shutil.which("cmake") or "/usr/bin/cmake"
    cc = shutil.which("cc") or "/usr/bin/cc"
    files = {
        "bin/cmake": "#!/bin/sh\nexec %s \"$@\"\n" % cmake,
        "bin/clang": "#!/bin/sh\nexit 1\n" if args.broken else "#!/bin/sh\nexec %s \"$@\"\n" % cc,
        "bin/ld.lld": "#!/bin/sh\nexit 0\n",
    }
    if args.python:
        files["python/bin/python3"] = "#!/bin/sh\nexec %s \"$@\"\n" % (shutil.which("python3") or sys.executable)
    if not args.no_version:
        files["vornik-toolchain.json"] = json.dumps({"name": "cmake-clang-v1", "version": args.version}) + "\n"
    if args.blob:
        files["share/blob"] = "\0" * (args.blob << 20)
    prefix = ["", "cmake-clang-v1/", "outer/cmake-clang-v1/"][args.depth]
    return {prefix + name: text for name, text in files.items()}


def special_entries(args):
    """(name, mode, extra) entries beyond the plain files."""
    entries = []
    if args.device:
        entries.append(("bin/null", stat.S_IFCHR | 0o666))
    return entries


def write_tar(path, files, args):
    with tarfile.open(path, "w") as t:
        for name, text in sorted(files.items()):
            info = tarfile.TarInfo(name)
            data = text.encode()
            info.size = len(data)
            info.mode = 0o755
            t.addfile(info, io.BytesIO(data))
        info = tarfile.TarInfo("bin/pipe")
        info.type = tarfile.FIFOTYPE
        t.addfile(info)


def write_zip(path, files, args=None):
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        folders = set()
        for name in files:
            parts = name.split("/")[:-1]
            for i in range(1, len(parts) + 1):
                folders.add("/".join(parts[:i]) + "/")
        for folder in sorted(folders):
            info = zipfile.ZipInfo(folder)
            info.external_attr = (stat.S_IFDIR | 0o755) << 16
            z.writestr(info, b"")
        for name, text in sorted(files.items()):
            info = zipfile.ZipInfo(name)
            info.external_attr = (stat.S_IFREG | 0o755) << 16
            info.compress_type = zipfile.ZIP_DEFLATED
            if args and args.owned and name.endswith("bin/cmake"):
                info.external_attr = (stat.S_IFREG | 0o4755) << 16
                # Info-ZIP's Unix extra field: version 1, 4-byte uid and gid.
                info.extra = struct.pack("<HHBBIBI", 0x7875, 11, 1, 4, 12345, 4, 12345)
            z.writestr(info, text)
        for name, mode in special_entries(args) if args else []:
            info = zipfile.ZipInfo(name)
            info.external_attr = mode << 16
            z.writestr(info, b"")


def write_dir(path, files):
    for name, text in files.items():
        target = os.path.join(path, name)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        with open(target, "w") as f:
            f.write(text)
        os.chmod(target, 0o755)


FIXTURES = {
    "good": [],
    "python": ["--python"],
    "broken": ["--broken"],
    "v1013": ["--version", "1.0.13"],
    "v1014": ["--version", "1.0.14"],
    "unversioned": ["--no-version"],
    "depth1": ["--depth", "1"],
    "depth2": ["--depth", "2"],
    "latest": ["--version", "latest"],
    "dotdot": ["--version", ".."],
    "beta": ["--version", "1.0.15 beta"],
}
# Written as archives only.
ARCHIVE_FIXTURES = {
    "device": ["--device"],
    "fifo": ["--fifo"],
    "owned": ["--owned"],
    "blob": ["--blob", "3"],
}


def write_link_zip(path, args):
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        if args.link_root:
            info = zipfile.ZipInfo("cmake-clang-v1")
            info.external_attr = (stat.S_IFLNK | 0o777) << 16
            z.writestr(info, args.link_root)
            return
        info = zipfile.ZipInfo("vornik-toolchain.json")
        info.external_attr = (stat.S_IFREG | 0o644) << 16
        z.writestr(info, json.dumps({"name": "cmake-clang-v1", "version": args.version}) + "\n")
        info = zipfile.ZipInfo("bin")
        info.external_attr = (stat.S_IFLNK | 0o777) << 16
        z.writestr(info, args.link_bin)


def write_archive(path, args):
    if args.link_root or args.link_bin:
        return write_link_zip(path, args)
    files = pack_files(args)
    if args.fifo:
        write_tar(path, files, args)
    else:
        write_zip(path, files, args)


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "--fixtures":
        folder = sys.argv[2]
        os.makedirs(folder, exist_ok=True)
        for name, options in FIXTURES.items():
            args = parser().parse_args([os.path.join(folder, name)] + options)
            shutil.rmtree(args.out, ignore_errors=True)
            write_dir(args.out, pack_files(args))
            write_zip(args.out + ".zip", pack_files(args))
        for name, options in ARCHIVE_FIXTURES.items():
            args = parser().parse_args([os.path.join(folder, name) + ".zip"] + options)
            write_archive(args.out, args)
        return
    args = parser().parse_args()
    if args.dir:
        write_dir(args.out, pack_files(args))
    else:
        write_archive(args.out, args)


def parser():
    p = argparse.ArgumentParser()
    p.add_argument("out")
    p.add_argument("--version", default="1.0.15")
    p.add_argument("--no-version", action="store_true")
    p.add_argument("--broken", action="store_true")
    p.add_argument("--depth", type=int, default=0, choices=[0, 1, 2])
    p.add_argument("--python", action="store_true")
    p.add_argument("--dir", action="store_true")
    p.add_argument("--device", action="store_true")
    p.add_argument("--fifo", action="store_true")
    p.add_argument("--owned", action="store_true")
    p.add_argument("--blob", type=int, default=0)
    p.add_argument("--link-root")
    p.add_argument("--link-bin")
    return p


if __name__ == "__main__":
    main()
