#!/usr/bin/env python3
"""Makes a homebrew disc of one PS-X EXE, and the game.toml that runs it.

usage: mkdemodisc.py --exe prog.exe --out DIR [--boot-name PSXDEMO.EXE]
                     [--stem demo] [--name "PSX Demo"] [--volume PSXDEMO]
                     [--file PATH...] [--audio RAW]

DIR receives:
  vol/            the volume's files: the EXE under its boot name,
                  SYSTEM.CNF ("BOOT = cdrom:\\<boot name>;1") and every
                  --file under its own name
  <stem>.bin      the xorriso volume as Mode 2 Form 1 sectors of 2,352 bytes
                  (cdsector.py)
  <stem>_audio.bin  with --audio: the raw 16-bit stereo samples as a CD
                  audio track (whole sectors, the last one padded)
  <stem>.cue      one MODE2/2352 track, and the AUDIO track after it
  game.toml       [game] with absolute paths of the EXE and the cue sheet
                  (game.toml paths resolve against the project root, not the
                  file's folder), [runtime] bios_hle = true (and
                  idle_skip = true when make_disc is asked for it)
"""
import argparse
import os
import shutil
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import cdsector  # noqa: E402


def toml_string(text):
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"') + '"'


def make_disc(exe, out, boot_name="PSXDEMO.EXE", stem="demo", name="PSX Demo", volume="PSXDEMO", files=(),
              audio=None, idle_skip=False):
    """Writes the disc and its game.toml into out (see the module's text)."""
    out = os.path.abspath(out)
    vol = os.path.join(out, "vol")
    if os.path.exists(vol):
        shutil.rmtree(vol)
    os.makedirs(vol)
    exe_on_disc = os.path.join(vol, boot_name)
    shutil.copyfile(exe, exe_on_disc)
    for path in files:
        shutil.copyfile(path, os.path.join(vol, os.path.basename(path)))
    with open(os.path.join(vol, "SYSTEM.CNF"), "wb") as f:
        f.write(f"BOOT = cdrom:\\{boot_name};1\r\nTCB = 4\r\nEVENT = 10\r\n".encode())

    iso = os.path.join(out, f"{stem}.iso")
    r = subprocess.run(["xorriso", "-as", "mkisofs", "-quiet", "-V", volume, "-o", iso, vol],
                       stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    if r.returncode != 0:
        sys.exit(f"xorriso failed ({r.returncode}):\n{r.stdout}")
    sectors = cdsector.read_iso(iso)
    os.remove(iso)
    raw = bytearray()
    for i, data in enumerate(sectors):
        submode = 0x08 | (0x81 if i == len(sectors) - 1 else 0)
        raw += cdsector.mode2_form1_sector(i, data, submode)
    with open(os.path.join(out, f"{stem}.bin"), "wb") as f:
        f.write(raw)
    cue_text = f'FILE "{stem}.bin" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n'
    if audio is not None:
        with open(audio, "rb") as f:
            pcm = f.read()
        pcm += bytes(-len(pcm) % 2352)
        with open(os.path.join(out, f"{stem}_audio.bin"), "wb") as f:
            f.write(pcm)
        cue_text += f'FILE "{stem}_audio.bin" BINARY\n  TRACK 02 AUDIO\n    INDEX 01 00:00:00\n'
    cue = os.path.join(out, f"{stem}.cue")
    with open(cue, "w", newline="") as f:
        f.write(cue_text)

    with open(os.path.join(out, "game.toml"), "w", newline="") as f:
        f.write("[game]\n"
                f"name = {toml_string(name)}\n"
                f"exe = {toml_string(exe_on_disc)}\n"
                f"disc = {toml_string(cue)}\n\n"
                "[recompiler]\n"
                'seeds = "seeds.toml"\n\n'
                "[runtime]\n"
                "bios_hle = true\n"
                + ("idle_skip = true\n" if idle_skip else ""))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--exe", required=True)
    ap.add_argument("--out", required=True)
    ap.add_argument("--boot-name", default="PSXDEMO.EXE")
    ap.add_argument("--stem", default="demo")
    ap.add_argument("--name", default="PSX Demo")
    ap.add_argument("--volume", default="PSXDEMO")
    ap.add_argument("--file", action="append", default=[])
    ap.add_argument("--audio")
    args = ap.parse_args()
    make_disc(args.exe, args.out, args.boot_name, args.stem, args.name, args.volume, args.file, args.audio)


if __name__ == "__main__":
    main()
