#!/usr/bin/env python3
"""Makes the disc image fixtures of the disc reader tests and benchmarks.

usage: make_disc_fixtures.py <out folder>

Real tools make the files the reader is checked against: xorriso builds the
ISO9660 volume, cdsector.py wraps it into raw sectors with valid EDC/ECC,
chdman (mame-tools) turns hand-written cue sheets into CHDs with each codec
the reader decodes, verifies them and extracts them back to BIN files.

Layout of the folder:
  vol/                  the volume's files (SYSTEM.CNF, SLUS_000.01, DATA/, MOVIES/)
  vol.iso               2,048-byte sectors (480 of them)
  mode2.bin             vol.iso as Mode 2 Form 1, then 10 Form 2 sectors (490)
  m2336.bin             mode2.bin without sync and header (2,336-byte sectors)
  mode1.bin             the first 120 sectors of vol.iso as Mode 1, headed for
                        LBA 970 onwards (their place on mixed.cue's disc)
  audio.bin             300 sectors of CD audio, little-endian
  game.cue              mode2.bin (MODE2/2352) + audio.bin (AUDIO, INDEX 00 and 01)
  two_audio.cue         mode2.bin (MODE2/2352) + xa_audio.bin and audio.bin (two AUDIO tracks)
  mixed.cue             vol.iso (MODE1/2048), m2336.bin (MODE2/2336),
                        mode1.bin (MODE1/2352), audio.bin after PREGAP 00:02:00
  game_<codec>.chd      game.cue with -c <codec> (cdlz cdzl cdfl zlib lzma flac none);
                        lzma with hunks of 4 frames
  game_hs32.chd         game.cue, default codecs, hunks of 32 frames
  mixed.chd             mixed.cue, default codecs
  x_<name>.cue/.bin     chdman extractcd of <name>.chd
  xa.cue, xa.bin, xa_audio.bin, xa_expected.raw
                        an interleaved XA file on a disc of its own (xa_fixture.py)
  done                  written last
"""
import concurrent.futures
import os
import random
import shutil
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import cdsector  # noqa: E402
import xa_fixture  # noqa: E402

ISO_SECTORS = 480
CODECS = ["cdlz", "cdzl", "cdfl", "zlib", "lzma", "flac", "none"]


def run(args, cwd):
    r = subprocess.run(args, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    if r.returncode != 0:
        sys.exit(f"{' '.join(args)} failed ({r.returncode}):\n{r.stdout}")
    return r.stdout


def make_volume(out):
    vol = os.path.join(out, "vol")
    os.makedirs(os.path.join(vol, "DATA"))
    with open(os.path.join(vol, "SYSTEM.CNF"), "wb") as f:
        f.write(b"BOOT = cdrom:\\SLUS_000.01;1\r\nTCB = 4\r\nEVENT = 10\r\nSTACK = 801FFF00\r\n")
    rng = random.Random(10)
    with open(os.path.join(vol, "SLUS_000.01"), "wb") as f:
        f.write(b"PS-X EXE" + bytes(rng.randrange(256) for _ in range(6136)))
    # Mostly compressible data with some noise: every codec has work to do.
    big = bytearray()
    for i in range(150 * 2048 // 64):
        big += bytes((i + j) & 0xFF for j in range(48)) + bytes(rng.randrange(256) for _ in range(16))
    with open(os.path.join(vol, "DATA", "BIG.BIN"), "wb") as f:
        f.write(big)
    # Noise no codec can shrink: stored hunks.
    with open(os.path.join(vol, "DATA", "NOISE.BIN"), "wb") as f:
        f.write(bytes(rng.randrange(256) for _ in range(64 * 1024)))
    # Enough names for a directory extent of several sectors.
    for i in range(90):
        with open(os.path.join(vol, "DATA", f"FILE{i:03d}.TXT"), "wb") as f:
            f.write(f"file {i}\n".encode())
    os.makedirs(os.path.join(vol, "MOVIES"))
    with open(os.path.join(vol, "MOVIES", "INTRO.STR"), "wb") as f:
        f.write(bytes(range(256)) * 8)
    iso = os.path.join(out, "vol.iso")
    run(["xorriso", "-as", "mkisofs", "-quiet", "-V", "KELV DISC", "-o", iso, vol], out)
    # Pad to a fixed size so the layout below holds whatever xorriso adds.
    size = os.path.getsize(iso)
    want = ISO_SECTORS * 2048
    if size > want:
        sys.exit(f"{iso}: {size} bytes, more than the {want} the fixtures expect")
    with open(iso, "ab") as f:
        f.write(bytes(want - size))


def write_text(path, text):
    with open(path, "w", newline="") as f:
        f.write(text)


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    out = sys.argv[1]
    if os.path.exists(out):
        shutil.rmtree(out)
    os.makedirs(out)
    make_volume(out)

    sectors = cdsector.read_iso(os.path.join(out, "vol.iso"))
    mode2 = bytearray()
    for i, data in enumerate(sectors):
        submode = 0x08 | (0x81 if i == len(sectors) - 1 else 0)
        mode2 += cdsector.mode2_form1_sector(i, data, submode)
    for j in range(10):
        mode2 += cdsector.mode2_form2_sector(len(sectors) + j, j)
    with open(os.path.join(out, "mode2.bin"), "wb") as f:
        f.write(mode2)
    with open(os.path.join(out, "m2336.bin"), "wb") as f:
        for i in range(0, len(mode2), 2352):
            f.write(mode2[i + 16:i + 2352])
    with open(os.path.join(out, "mode1.bin"), "wb") as f:
        for i in range(120):
            f.write(cdsector.mode1_sector(970 + i, sectors[i]))
    with open(os.path.join(out, "audio.bin"), "wb") as f:
        f.write(cdsector.audio(300, 3))
    xa_fixture.make(out)

    write_text(os.path.join(out, "game.cue"),
               'FILE "mode2.bin" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n'
               'FILE "audio.bin" BINARY\n  TRACK 02 AUDIO\n    INDEX 00 00:00:00\n    INDEX 01 00:02:00\n')
    write_text(os.path.join(out, "mixed.cue"),
               'FILE "vol.iso" BINARY\n  TRACK 01 MODE1/2048\n    INDEX 01 00:00:00\n'
               'FILE "m2336.bin" BINARY\n  TRACK 02 MODE2/2336\n    INDEX 01 00:00:00\n'
               'FILE "mode1.bin" BINARY\n  TRACK 03 MODE1/2352\n    INDEX 01 00:00:00\n'
               'FILE "audio.bin" BINARY\n  TRACK 04 AUDIO\n    PREGAP 00:02:00\n    INDEX 01 00:00:00\n')

    write_text(os.path.join(out, "two_audio.cue"),
               'FILE "mode2.bin" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n'
               'FILE "xa_audio.bin" BINARY\n  TRACK 02 AUDIO\n    INDEX 01 00:00:00\n'
               'FILE "audio.bin" BINARY\n  TRACK 03 AUDIO\n    INDEX 01 00:00:00\n')

    jobs = [(f"game_{c}", "game.cue", ["-c", c] + (["-hs", str(4 * 2448)] if c == "lzma" else []))
            for c in CODECS]
    jobs += [("game_hs32", "game.cue", ["-hs", str(32 * 2448)]), ("mixed", "mixed.cue", [])]

    def make_chd(job):
        name, cue, extra = job
        run(["chdman", "createcd", "-np", "1", "-i", cue, "-o", f"{name}.chd"] + extra, out)
        if name != "game_none":  # chdman cannot verify an uncompressed file
            log = run(["chdman", "verify", "-i", f"{name}.chd"], out)
            if "verification successful" not in log:
                sys.exit(f"{name}.chd: chdman verify failed:\n{log}")
        run(["chdman", "extractcd", "-i", f"{name}.chd", "-o", f"x_{name}.cue", "-ob", f"x_{name}.bin"], out)

    with concurrent.futures.ThreadPoolExecutor(max_workers=4) as pool:
        list(pool.map(make_chd, jobs))
    write_text(os.path.join(out, "done"), "")


if __name__ == "__main__":
    main()
