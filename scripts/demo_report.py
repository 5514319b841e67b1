#!/usr/bin/env python3
"""Prints what the showcase did in its runs, from each run's folder.

usage: demo_report.py INTERPRETED_DIR [COMPILED_DIR]

A run's folder holds psx_cps_exit_trace.json (the showcase leaves its
result words at and above the stack pointer it was started with, the final
sp: see RESULT_* in demo/showcase/showcase.h), run.log (the driver's
"showcase:" lines with frames and times and with the guest instructions the
interpreter and compiled code ran), last_frame.png and audio.wav. With two runs, the first with the main program interpreted and
the second with it translated ahead of time, it also says whether both drew
the same last frame and played the same audio. Exits with status 1 when
results are missing, a step of the program failed, or the runs disagree.

A single folder whose trace holds the demo program's results instead
(demo/guest/demo.c, "PSXD": a game project's run of the demo disc) gets the
demo's report: its primes and the CRC-32 of its message against the host's
own computation, and how many instructions were interpreted (run.log).
"""
import hashlib
import json
import os
import re
import sys
import zlib

MAGIC = 0x53585350  # "PSXS"
DEMO_MAGIC = 0x44535850  # "PSXD"
DEMO_LIMIT = 500000
WORDS = ["magic", "frames", "checksum", "saves", "saves_read", "drawn", "lines", "steps", "mesh", "angle"]
STEPS = ["files", "overlay", "mdec", "cdda", "card", "pad"]


def stack_words(folder, count):
    """The count words at and above the final sp of the folder's exit trace."""
    with open(os.path.join(folder, "psx_cps_exit_trace.json")) as f:
        trace = json.load(f)
    sp = int(trace["final_sp"], 16)
    words = {int(e["addr"], 16): int(e["val"], 16) for e in trace["stack"]}
    return sp, [words.get(sp + 4 * i, 0) for i in range(count)]


def results(folder):
    sp, found = stack_words(folder, len(WORDS))
    r = dict(zip(WORDS, found))
    if r["magic"] != MAGIC:
        sys.exit(f"showcase: no results at the final sp 0x{sp:08X} in {folder} (the program did not finish)")
    return r


def log_values(folder):
    with open(os.path.join(folder, "run.log"), errors="replace") as f:
        text = f.read()
    insns = re.findall(r"showcase: instructions interpreted=(\d+) compiled=(\d+)", text)
    run = re.findall(r"showcase: frames=(\d+) console_seconds=([\d.]+) host_seconds=([\d.]+) realtime=([\d.]+)", text)
    if not insns or not run:
        sys.exit(f"showcase: {folder}/run.log lacks the run's end lines")
    frames, console, host, factor = run[-1]
    return {"interpreted": int(insns[-1][0]), "compiled": int(insns[-1][1]), "frames": int(frames),
            "console": float(console), "host": float(host), "factor": float(factor)}


def interpreted(folder):
    with open(os.path.join(folder, "run.log"), errors="replace") as f:
        found = re.findall(r"\[slice diag\].* dirty_insns=(\d+)", f.read())
    if not found:
        sys.exit(f"demo: {folder}/run.log has no [slice diag] line")
    return int(found[-1])


def primes_up_to(n):
    sieve = bytearray([1]) * (n + 1)
    sieve[0:2] = b"\0\0"
    for i in range(2, int(n ** 0.5) + 1):
        if sieve[i]:
            sieve[i * i::i] = bytearray(len(sieve[i * i::i]))
    found = [i for i in range(n + 1) if sieve[i]]
    return len(found), found[-1]


def demo_report(folder, result):
    """The demo program's run; True when the host agrees with its results."""
    length = min(result[4], 4 * (len(result) - 8))
    text = b"".join(w.to_bytes(4, "little") for w in result[8:8 + (length + 3) // 4])[:length]
    count, largest = primes_up_to(DEMO_LIMIT)
    crc = zlib.crc32(text)
    primes_ok = result[1:3] == [count, largest]
    print(f'demo: the guest says "{text.decode("ascii", "replace")}"')
    print(f"  primes up to {DEMO_LIMIT}: {result[1]}, the largest {result[2]} "
          f"({'the host agrees' if primes_ok else f'the host finds {count}, {largest}'})")
    print(f"  CRC-32 of its message: 0x{result[3]:08X} "
          f"({'the host agrees' if result[3] == crc else f'the host computes 0x{crc:08X}'})")
    print(f"  instructions interpreted: {interpreted(folder):,}")
    return primes_ok and result[3] == crc


def digest(path):
    try:
        with open(path, "rb") as f:
            return hashlib.sha256(f.read()).hexdigest()[:16]
    except OSError:
        return None


def report(title, folder):
    r, v = results(folder), log_values(folder)
    failed = [s for i, s in enumerate(STEPS) if not r["steps"] >> i & 1]
    print(f"{title}:")
    print(f"  frames {v['frames']}, console {v['console']:.2f} s (60 frames a second), host {v['host']:.2f} s: "
          f"{v['factor']:.2f}x real time")
    print(f"  instructions interpreted: {v['interpreted']:,}; run natively (compiled code): {v['compiled']:,}")
    print(f"  saves on the card: {r['saves']} (read at start: {r['saves_read']}); mesh {r['mesh'] + 1}, "
          f"{r['drawn']} faces drawn in the last frame, its work took {r['lines']} scanlines")
    print(f"  last frame: {os.path.join(folder, 'last_frame.png')} (checksum 0x{r['checksum']:08X})")
    print(f"  audio: {os.path.join(folder, 'audio.wav')}")
    if failed:
        print(f"  steps that failed: {', '.join(failed)}")
    return r, v, not failed


def main():
    args = sys.argv[1:]
    if len(args) not in (1, 2):
        sys.exit(__doc__)
    if len(args) == 1:
        _, demo = stack_words(args[0], 24)
        if demo[0] == DEMO_MAGIC:
            sys.exit(0 if demo_report(args[0], demo) else 1)
    first, _, ok = report("showcase, interpreted", args[0])
    if len(args) == 1:
        sys.exit(0 if ok else 1)
    second, _, ok2 = report("showcase, compiled (its main program translated ahead of time)", args[1])
    same_frame = first["checksum"] == second["checksum"] and \
        digest(os.path.join(args[0], "last_frame.png")) == digest(os.path.join(args[1], "last_frame.png"))
    a, b = digest(os.path.join(args[0], "audio.wav")), digest(os.path.join(args[1], "audio.wav"))
    same_audio = a is not None and a == b
    print(f"same last frame in both runs: {'yes' if same_frame else 'no'}; "
          f"same audio: {'yes' if same_audio else 'no'} (sha-256 {a} / {b})")
    sys.exit(0 if ok and ok2 and same_frame and same_audio else 1)


if __name__ == "__main__":
    main()
