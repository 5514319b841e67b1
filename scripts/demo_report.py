#!/usr/bin/env python3
"""Prints what the demo program did, from the exit trace of its run.

usage: demo_report.py psx_cps_exit_trace.json

The demo leaves its result words at and above the stack pointer it was
started with, which is the final sp of the run: the trace's stack lines show
them (see demo/guest/demo.c for the layout). Exits with status 1 when the
results are missing or disagree with the host's own computation.
"""
import json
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


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    with open(sys.argv[1]) as f:
        trace = json.load(f)
    sp = int(trace["final_sp"], 16)
    words = {int(e["addr"], 16): int(e["val"], 16) for e in trace["stack"]}
    result = [words.get(sp + 4 * i, 0) for i in range(24)]
    if result[0] != MAGIC:
        sys.exit(f"demo: no results at the final sp 0x{sp:08X} (the program did not finish)")
    length = result[4]
    text = b"".join(w.to_bytes(4, "little") for w in result[8:8 + (length + 3) // 4])[:length]
    message = text.decode("ascii", "replace")
    count, largest = primes_up_to(LIMIT)
    crc = zlib.crc32(text)
    ok = result[1] == count and result[2] == largest and result[3] == crc
    print(f'psxbrenmark demo: the guest says "{message}"')
    print(f"  primes up to {LIMIT}: {result[1]}, the largest {result[2]} "
          f"({'the host agrees' if result[1:3] == [count, largest] else f'the host finds {count}, {largest}'})")
    print(f"  CRC-32 of its message: 0x{result[3]:08X} "
          f"({'the host agrees' if result[3] == crc else f'the host computes 0x{crc:08X}'})")
    print(f"  vertical blanks taken through the kernel's handler during the sieve: {result[5]}")
    print(f"  BIOS calls through the B0 vector: {result[6]}")
    print(f"  the BIOS intro (shell) ran {result[7]} time(s)")
    sys.exit(0 if ok else 1)


if __name__ == "__main__":
    main()
