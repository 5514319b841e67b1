#!/usr/bin/env python3
"""XA-ADPCM fixture: an interleaved XA file on a disc image of its own.

make(out) writes into `out`:
  xa.bin        Mode 2 raw sectors (layout in XA_LAYOUT): Form 1 data
                sectors, Form 2 audio sectors of every 4-bit coding on file 1
                channel 1, audio on channel 2, an 8-bit sector the drive does
                not play, and an end-of-file sector
  xa_audio.bin  40 sectors of CD audio
  xa.cue        xa.bin (MODE2/2352) + xa_audio.bin (AUDIO)
  xa_expected.raw  the 44,100 Hz stereo frames (int16 little-endian) that
                the selected channel's sectors decode to, in order

The encoder is small (per sound unit the best of the four filters, with the
shift the residual needs; ranges 13 to 15 where no shift is needed, and units
driven past full scale); the decoder and the resampler are written from the
drive's documented arithmetic, independently of the runtime's own code.
"""
import math
import os
import struct

import cdsector

K0 = [0, 60, 115, 98]
K1 = [0, 0, -52, -55]

SUB_DATA = 0x08
SUB_AUDIO = 0x04 | 0x40 | 0x20  # audio, real-time, Form 2
SUB_EOF = 0x80

# (kind, channel, coding, submode extra); kind "data" or "audio".
XA_LAYOUT = [
    ("data", 0, 0, 0),
    ("data", 0, 0, 0),
    ("audio", 1, 0x00, 0),     # 37,800 Hz mono
    ("audio", 2, 0x00, 0),     # another channel
    ("data", 1, 0, 0),
    ("audio", 1, 0x01, 0),     # 37,800 Hz stereo
    ("audio", 1, 0x01, 0),
    ("audio", 2, 0x01, 0),
    ("audio", 1, 0x04, 0),     # 18,900 Hz mono
    ("audio", 1, 0x05, 0),     # 18,900 Hz stereo
    ("audio", 1, 0x10, 0),     # 8-bit: not played
    ("audio", 1, 0x05, SUB_EOF),
    ("data", 0, 0, 0),
    ("data", 0, 0, 0),
    ("data", 0, 0, 0),
    ("data", 0, 0, 0),
]
XA_FILE = 1
XA_AUDIO_SECTORS = 40


def clamp16(v):
    return -32768 if v < -32768 else (32767 if v > 32767 else v)


def trunc_div(a, b):
    q = abs(a) // abs(b)
    return q if (a >= 0) == (b > 0) else -q


def decode_sample(nibble, shift, f, h0, h1):
    n = nibble - 16 if nibble >= 8 else nibble
    return clamp16((n << shift) + ((h0 * K0[f] + h1 * K1[f] + 32) >> 6))


def encode_unit(samples, hist, spare=0):
    """28 samples -> (header, nibbles, new history); best filter by error. A
    unit needing no shift is written with range 12 + spare: ranges 13 to 15
    mean no shift too."""
    best = None
    for f in range(4):
        h0, h1 = hist
        # Shift from the largest residual against the unquantised prediction.
        peak = 0
        p0, p1 = h0, h1
        for s in samples:
            r = s - ((p0 * K0[f] + p1 * K1[f] + 32) >> 6)
            peak = max(peak, abs(r))
            p1, p0 = p0, s
        range_ = 0
        while range_ < 12 and (peak >> range_) > 7:
            range_ += 1
        shift = range_
        nibbles, err = [], 0
        for s in samples:
            pred = (h0 * K0[f] + h1 * K1[f] + 32) >> 6
            q = max(-8, min(7, int(round((s - pred) / (1 << shift)))))
            out = decode_sample(q & 15, shift, f, h0, h1)
            err += (out - s) ** 2
            nibbles.append(q & 15)
            h1, h0 = h0, out
        if best is None or err < best[0]:
            best = (err, (f << 4) | (12 - shift if shift else 12 + spare), nibbles, (h0, h1))
    return best[1], best[2], best[3]


def saturating_unit(nibble, hist):
    """A unit the drive must clamp: filter 1 at the largest shift with every
    nibble 7 (driven past +32767) or 8 (past -32768)."""
    h0, h1 = hist
    for _ in range(28):
        h1, h0 = h0, decode_sample(nibble, 12, 1, h0, h1)
    return 1 << 4, [nibble] * 28, (h0, h1)


def signal(channel, n, stereo_right=False):
    t = n * (1.7 if stereo_right else 1.0)
    if 600 <= n % 2000 < 700:
        return 0  # silent stretches
    return int(9000 * math.sin(t * 0.013 * channel) + 3000 * math.sin(t * 0.11))


def encode_sector(coding, channel, start):
    """2,304 sound bytes of one sector; samples start at index `start`."""
    stereo = coding & 1
    data = bytearray()
    hist = [(0, 0), (0, 0)]
    n = start
    for g in range(18):
        group = bytearray(128)
        for u in range(8):
            side = u & 1 if stereo else 0
            if stereo:
                idx = n + (u >> 1) * 28
                samples = [signal(channel, idx + i, side == 1) for i in range(28)]
            else:
                samples = [signal(channel, n + u * 28 + i) for i in range(28)]
            if g == 17 and u < 2:  # the last group opens with full-scale overshoots, up then down
                header, nibbles, hist[side] = saturating_unit(7 if u == 0 else 8, hist[side])
            else:
                header, nibbles, hist[side] = encode_unit(samples, hist[side], (g + u) % 4)
            group[4 + u] = header
            for i, nib in enumerate(nibbles):
                group[16 + i * 4 + (u >> 1)] |= nib << (4 if u & 1 else 0)
        # The header copies of a real group: bytes 0-3 and 12-15 repeat 4-11.
        group[0:4] = group[4:8]
        group[12:16] = group[8:12]
        data += group
        n += 112 if stereo else 224
    return bytes(data)


def decode_sector(data, coding, hist):
    """The drive's decoding of one sector: stereo frames as (l, r) pairs."""
    stereo = coding & 1
    frames = []
    for g in range(18):
        group = data[g * 128:(g + 1) * 128]
        units = []
        for u in range(8):
            header = group[4 + u]
            shift = 12 - (header & 15)
            if shift <= 0:
                shift = 0
            f = (header >> 4) & 3
            side = u & 1 if stereo else 0
            h0, h1 = hist[side]
            out = []
            for i in range(28):
                byte = group[16 + i * 4 + (u >> 1)]
                nib = (byte >> 4) & 15 if u & 1 else byte & 15
                s = decode_sample(nib, shift, f, h0, h1)
                h1, h0 = h0, s
                out.append(s)
            hist[side] = (h0, h1)
            units.append(out)
        if stereo:
            for pair in range(4):
                frames += list(zip(units[pair * 2], units[pair * 2 + 1]))
        else:
            for u in range(8):
                frames += [(s, s) for s in units[u]]
    if not stereo:
        hist[1] = hist[0]
    return frames


def resample(frames, rate):
    out, i, phase = [], 0, 0
    while i < len(frames) and len(out) < 9408:
        a = frames[i]
        b = frames[i + 1] if i + 1 < len(frames) else a
        out.append((a[0] + trunc_div((b[0] - a[0]) * phase, 44100),
                    a[1] + trunc_div((b[1] - a[1]) * phase, 44100)))
        phase += rate
        if phase >= 44100:
            phase -= 44100
            i += 1
    return out


def form2_sector(lba, channel, submode, coding, payload):
    s = bytearray(2352)
    s[0:12] = cdsector.SYNC
    s[12:16] = cdsector.header(lba, 2)
    sub = bytes([XA_FILE, channel, submode, coding])
    s[16:20] = sub
    s[20:24] = sub
    s[24:24 + len(payload)] = payload
    struct.pack_into("<I", s, 0x92C, cdsector.edc(s[16:0x92C]))
    return bytes(s)


def make(out):
    image = bytearray()
    expected = []
    stream = None
    hist = [(0, 0), (0, 0)]
    start = {1: 0, 2: 0}
    for lba, (kind, channel, coding, extra) in enumerate(XA_LAYOUT):
        if kind == "data":
            data = bytes((lba * 31 + i * 7) & 0xFF for i in range(2048))
            image += cdsector.mode2_form1_sector(lba, data, SUB_DATA)
            continue
        payload = encode_sector(coding & 0x3F if coding != 0x10 else 0, channel, start[channel])
        start[channel] += 4032
        image += form2_sector(lba, channel, SUB_AUDIO | extra, coding, payload)
        if channel != 1 or coding & 0x30:
            continue
        if stream != coding:
            stream, hist = coding, [(0, 0), (0, 0)]
        frames = decode_sector(payload, coding, hist)
        expected += resample(frames, 18900 if coding & 4 else 37800)
    with open(os.path.join(out, "xa.bin"), "wb") as f:
        f.write(image)
    with open(os.path.join(out, "xa_audio.bin"), "wb") as f:
        f.write(cdsector.audio(XA_AUDIO_SECTORS, 5))
    with open(os.path.join(out, "xa.cue"), "w", newline="") as f:
        f.write('FILE "xa.bin" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n'
                'FILE "xa_audio.bin" BINARY\n  TRACK 02 AUDIO\n    INDEX 01 00:00:00\n')
    with open(os.path.join(out, "xa_expected.raw"), "wb") as f:
        f.write(b"".join(struct.pack("<hh", l, r) for l, r in expected))
