#!/usr/bin/env python3
"""Prints what the showcase benchmark's boots left (PSX_BENCH_SHOWCASE_OUT):
per flavour the frames, the emulation thread's host instructions per frame
when the boot ran under callgrind, and the md5 of its last frame, audio and
memory cards and exit trace (and of the hi-res copy above 1x). Given a second folder (the same boots of another tree), it
prints how many times fewer instructions this tree takes and whether every
output is the same.

    showcase_figures.py FOLDER [BASE_FOLDER]
"""
import hashlib
import os
import re
import sys

OUTPUTS = ("last_frame.png", "audio.wav", "card1.mcd", "card2.mcd", "psx_cps_exit_trace.json")


def read(folder, flavour):
    """The figures of one flavour's boot, or None when it left nothing."""
    d = os.path.join(folder, flavour)
    log = os.path.join(d, "run.log")
    if not os.path.isfile(log):
        return None
    with open(log, errors="replace") as f:
        text = f.read()
    frames = re.search(r"showcase: frames=(\d+) console_seconds=([0-9.]+)", text)
    insns = re.search(r"showcase: instructions interpreted=(\d+) compiled=(\d+)", text)
    hires = re.search(r"showcase: hires scale=(\d+) crc32=([0-9a-f]+)", text)
    fig = {
        "frames": int(frames.group(1)) if frames else 0,
        # What the guest did: console time and the instructions each engine ran.
        "guest": (frames.group(2) if frames else None,) + ((int(insns.group(1)), int(insns.group(2))) if insns else ()),
        "host": None,
        "hires": hires.group(2) if hires else None,
        "md5": {},
    }
    grind = os.path.join(d, "callgrind.out-01")
    if os.path.isfile(grind):
        with open(grind, errors="replace") as f:
            for line in f:
                if line.startswith(("summary: ", "totals: ")):
                    fig["host"] = int(line.split()[1])
    for name in OUTPUTS:
        p = os.path.join(d, name)
        if os.path.isfile(p):
            with open(p, "rb") as f:
                fig["md5"][name] = hashlib.md5(f.read()).hexdigest()
    return fig


def per_frame(fig):
    if not fig or fig["host"] is None or fig["frames"] == 0:
        return None
    return fig["host"] / fig["frames"]


def main(argv):
    if len(argv) not in (2, 3):
        print(__doc__.strip(), file=sys.stderr)
        return 2
    folder = argv[1]
    base = argv[2] if len(argv) == 3 else None
    flavours = sorted(e for e in os.listdir(folder) if os.path.isdir(os.path.join(folder, e)))
    if not flavours:
        print(f"showcase_figures: no boots in {folder}", file=sys.stderr)
        return 1
    status = 0
    figs = {f: read(folder, f) for f in flavours}
    counted = any(per_frame(fig) for fig in figs.values())  # booted under callgrind
    head = f"{'flavour':<24} {'frames':>6}"
    if counted:
        head += f" {'M host insns/frame':>19}" + (f" {'base':>8} {'fewer':>7}" if base else "")
    print(head + ("  outputs" if base else ""))
    for flavour, fig in figs.items():
        if not fig:
            continue
        pf = per_frame(fig)
        row = f"{flavour:<24} {fig['frames']:>6}"
        if counted:
            row += f" {pf / 1e6 if pf else float('nan'):>19.3f}"
        if base:
            old = read(base, flavour)
            opf = per_frame(old)
            same = old is not None and all(old[k] == fig[k] for k in ("md5", "guest", "hires"))
            if not same:
                status = 1
            if counted:
                ratio = f"{opf / pf:.2f}x" if pf and opf else "-"
                row += f" {opf / 1e6 if opf else float('nan'):>8.3f} {ratio:>7}"
            row += f"  {'same' if same else 'DIFFERENT'}"
        print(row)
        for name in OUTPUTS:
            if name in fig["md5"]:
                print(f"    {name:<16} {fig['md5'][name]}")
        if fig["hires"]:
            print(f"    hi-res copy crc32 {fig['hires']}")
        if fig["guest"]:
            print("    console_seconds={} guest instructions interpreted={} compiled={}".format(*fig["guest"], "-", "-"))
    return status


if __name__ == "__main__":
    sys.exit(main(sys.argv))
