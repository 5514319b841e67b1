#!/usr/bin/env python3
"""Prints the loudness of a showcase run's audio.wav, one console frame at a
time: per 735-sample window (44,100 / 60) the RMS of the left and of the
right channel, rounded, "L R" per line. The showcase test holds its run's
audio to the reference written by this (tests/showcase/fixtures/); rewrite
the reference only after listening to both.

usage: showcase_audio_rms.py AUDIO.WAV > showcase_audio_rms.txt
"""
import math
import struct
import sys

WINDOW = 735


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    with open(sys.argv[1], "rb") as f:
        data = f.read()
    if len(data) < 44 or data[:4] != b"RIFF":
        sys.exit(f"{sys.argv[1]}: not a WAV file")
    frames = (len(data) - 44) // 4
    samples = struct.unpack("<%dh" % (2 * frames), data[44:44 + 4 * frames])
    for at in range(0, frames - WINDOW + 1, WINDOW):
        window = samples[2 * at:2 * (at + WINDOW)]
        rms = [math.sqrt(sum(s * s for s in window[c::2]) / WINDOW) for c in (0, 1)]
        print(" ".join(str(math.floor(r + 0.5)) for r in rms))


if __name__ == "__main__":
    main()
