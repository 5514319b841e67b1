#!/usr/bin/env python3
"""Prints what the demo program did, from the exit trace of its run.

usage: demo_report.py TRACE [LOG]
       demo_report.py INTERPRETED_TRACE INTERPRETED_LOG COMPILED_TRACE COMPILED_LOG

The demo leaves its result words at and above the stack pointer it was
started with, which is the final sp of the run: the trace's stack lines show
them (see demo/guest/demo.c for the layout). A run's output (LOG) gives the
count of interpreted instructions. With two runs, the first interpreted and
the second with the demo translated ahead of time, it shows both and whether
they computed the same. Exits with status 1 when results are missing or
disagree with the host's own computation or with each other.
"""
import json
import re
import sys
import zlib

MAGIC = 0x44535850  # "PSXD"
LIMIT = 500000


def primes_up_to(n):
    sieve = bytearray([1]) * (n + 1)
    sieve[0:2] = b"\0\0"
    for i in range(2, int(n ** 0.5) + 1):
        if sieve[i]:
            sieve[i * i::i] = bytearray(len(sieve[i * i::i]))
    found = [i for i in range(n + 1) if sieve[i]]
    return len(found), found[-1]


def results(trace_path):
    with open(trace_path) as f:
        trace = json.load(f)
    sp = int(trace["final_sp"], 16)
    words = {int(e["addr"], 16): int(e["val"], 16) for e in trace["stack"]}
    result = [words.get(sp + 4 * i, 0) for i in range(24)]
    if result[0] != MAGIC:
        sys.exit(f"demo: no results at the final sp 0x{sp:08X} (the program did not finish)")
    return result


def interpreted(log_path):
    """The run's count of interpreted instructions (its [slice diag] line)."""
    with open(log_path, errors="replace") as f:
        found = re.findall(r"\[slice diag\].* dirty_insns=(\d+)", f.read())
    if not found:
        sys.exit(f"demo: {log_path} has no [slice diag] line")
    return int(found[-1])


def report(title, result):
    """Prints one run's results; True when the host agrees with them."""
    length = result[4]
    text = b"".join(w.to_bytes(4, "little") for w in result[8:8 + (length + 3) // 4])[:length]
    message = text.decode("ascii", "replace")
    count, largest = primes_up_to(LIMIT)
    crc = zlib.crc32(text)
    print(f'{title}: the guest says "{message}"')
    print(f"  primes up to {LIMIT}: {result[1]}, the largest {result[2]} "
          f"({'the host agrees' if result[1:3] == [count, largest] else f'the host finds {count}, {largest}'})")
    print(f"  CRC-32 of its message: 0x{result[3]:08X} "
          f"({'the host agrees' if result[3] == crc else f'the host computes 0x{crc:08X}'})")
    print(f"  vertical blanks taken through the kernel's handler during the sieve: {result[5]}")
    print(f"  BIOS calls through the B0 vector: {result[6]}")
    print(f"  the BIOS intro (shell) ran {result[7]} time(s)")
    return result[1] == count and result[2] == largest and result[3] == crc


def main():
    args = sys.argv[1:]
    if len(args) in (1, 2):
        ok = report("psxbrenmark demo", results(args[0]))
        if len(args) == 2:
            print(f"  instructions interpreted: {interpreted(args[1]):,}")
        sys.exit(0 if ok else 1)
    if len(args) != 4:
        sys.exit(__doc__)
    first, second = results(args[0]), results(args[2])
    whole, left = interpreted(args[1]), interpreted(args[3])
    ok = report("psxbrenmark demo, interpreted", first)
    print(f"  instructions interpreted: {whole:,}")
    ok = report("psxbrenmark demo, compiled (its EXE translated ahead of time)", second) and ok
    print(f"  instructions interpreted: {left:,} (the disc-boot program); "
          f"run natively: about {max(whole - left, 0):,}")
    same = first == second
    print("both runs computed the same results" if same else "the two runs computed different results")
    sys.exit(0 if ok and same else 1)


if __name__ == "__main__":
    main()
