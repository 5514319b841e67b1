#!/usr/bin/env python3
"""Makes the showcase's assets and its disc (layouts in demo/showcase/showcase.h).

usage: mkshowcase.py --exe showcase.exe --overlay overlay.bin --font font8x8.cpp --out DIR

Every asset is generated here: a 4-bit mesh texture with its CLUT, a font
sheet from the project's own 8 x 8 font, a 15-bit HUD icon, two looping
ADPCM waves, two meshes (a torus and a twisted torus), the title picture as
MDEC codes, and a CD audio chord for track 2. DIR receives assets/ and the
disc (mkdemodisc.py: showcase.bin, showcase_audio.bin, showcase.cue,
game.toml). The game.toml turns idle skip on: the program waits for each
vertical blank in a loop, and skipping that wait is exact.
"""
import argparse
import math
import os
import re
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import mkdemodisc  # noqa: E402
import xa_fixture  # noqa: E402

W, H = 320, 240


def rgb15(r, g, b):
    """8-bit channels to a 15-bit colour (never 0, which textures read as clear)."""
    c = (r >> 3) | (g >> 3) << 5 | (b >> 3) << 10
    return c or 1 << 10


def pack4(indices):
    out = bytearray()
    for i in range(0, len(indices), 2):
        out.append(indices[i] | indices[i + 1] << 4)
    return bytes(out)


def clut(colours):
    return b"".join(struct.pack("<H", c) for c in colours)


# --- Textures -------------------------------------------------------------

def mesh_texture():
    colours = []
    for i in range(16):
        t = i / 15
        colours.append(rgb15(int(40 + 200 * t), int(150 + 90 * t * t), int(170 - 120 * t)))
    texels = []
    for y in range(64):
        for x in range(64):
            checker = ((x >> 3) ^ (y >> 3)) & 1
            stripe = ((x + y) >> 2) & 3
            texels.append((checker * 8 + stripe * 2 + (y >> 4)) & 15)
    return clut(colours) + pack4(texels)


def read_font(path):
    with open(path) as f:
        rows = re.findall(r"\{((?:0x[0-9A-Fa-f]{2},\s*){7}0x[0-9A-Fa-f]{2})\}", f.read())
    glyphs = [[int(v, 16) for v in r.split(",")] for r in rows]
    if len(glyphs) != 95:
        sys.exit(f"mkshowcase: {path} holds {len(glyphs)} glyphs, not 95")
    return glyphs


def font_sheet(glyphs):
    sheet = [0] * (128 * 48)
    for g, rows in enumerate(glyphs):
        ox, oy = g % 16 * 8, g // 16 * 8
        for y in range(8):
            for x in range(8):
                if rows[y] >> x & 1:
                    sheet[(oy + y) * 128 + ox + x] = 1
                elif x and y and rows[y - 1] >> (x - 1) & 1:
                    sheet[(oy + y) * 128 + ox + x] = 2  # drop shadow
    colours = [0, rgb15(255, 255, 240), rgb15(16, 16, 40)] + [0] * 13
    return clut(colours) + pack4(sheet)


def hud_icon():
    out = bytearray()
    for y in range(32):
        for x in range(32):
            dx, dy = x - 15.5, y - 15.5
            r = math.hypot(dx, dy)
            if r > 15.5:
                out += b"\0\0"  # clear
                continue
            a = math.atan2(dy, dx)
            ring = 1.0 if r > 12 else 0.6 + 0.4 * (r / 12)
            cr = int(255 * ring * (0.5 + 0.5 * math.cos(a)))
            cg = int(255 * ring * (0.5 + 0.5 * math.cos(a + 2.1)))
            cb = int(255 * ring * (0.5 + 0.5 * math.cos(a + 4.2)))
            out += struct.pack("<H", rgb15(cr, cg, cb))
    return bytes(out)


# --- Sound ----------------------------------------------------------------

PERIOD = 56  # samples per cycle: 44,100 / 56 = 787.5 Hz at pitch 0x1000


def adpcm_loop(samples):
    """Looping SPU ADPCM blocks of samples (a multiple of 28): the first
    block starts the loop, the last ends it and repeats."""
    out = bytearray()
    hist = (0, 0)
    blocks = len(samples) // 28
    for b in range(blocks):
        unit = samples[28 * b:28 * b + 28]
        if b == 0:
            # Filter 0 on the loop's first block: it needs no history.
            shift = 0
            while shift < 12 and max(abs(s) for s in unit) >> shift > 7:
                shift += 1
            nibbles = [max(-8, min(7, round(s / (1 << shift)))) & 15 for s in unit]
            header = 12 - shift
            h0 = xa_fixture.decode_sample(nibbles[-1], shift, 0, 0, 0)
            h1 = xa_fixture.decode_sample(nibbles[-2], shift, 0, 0, 0)
            hist = (h0, h1)
        else:
            header, nibbles, hist = xa_fixture.encode_unit(unit, hist)
        flags = 0x04 if b == 0 else 0
        if b == blocks - 1:
            flags |= 0x03
        out += bytes([header, flags]) + pack4(nibbles)
    return bytes(out)


def sound_file():
    lead = [int(11000 * math.sin(2 * math.pi * n / PERIOD)) for n in range(PERIOD)]
    bass = []
    for n in range(PERIOD):
        v = sum(math.sin(2 * math.pi * k * n / PERIOD) / k for k in (1, 3, 5, 7))
        bass.append(int(9000 * v))
    lead_blocks, bass_blocks = adpcm_loop(lead), adpcm_loop(bass)
    data = lead_blocks + bass_blocks
    data += bytes(-len(data) % 64)
    lead_hz = 44100 * 256 // PERIOD
    return struct.pack("<4I", 0, len(lead_blocks), len(data), lead_hz) + data


def cdda_chord(seconds=2.0):
    out = bytearray()
    n = int(44100 * seconds)
    for i in range(n):
        t = i / 44100
        env = min(1.0, t * 8) * max(0.0, 1.0 - t / seconds)
        left = sum(math.sin(2 * math.pi * f * t) for f in (261.63, 329.63))
        right = sum(math.sin(2 * math.pi * f * t) for f in (329.63, 392.0))
        out += struct.pack("<hh", int(7000 * env * left), int(7000 * env * right))
    return bytes(out)


# --- Meshes ---------------------------------------------------------------

MAJOR, MINOR = 24, 12


def torus_surface(twist):
    def point(u, v):
        r = 100 + (28 * math.sin(3 * u + 2 * v) if twist else 0)
        big = 230 + (30 * math.cos(2 * u) if twist else 0)
        return ((big + r * math.cos(v)) * math.cos(u), r * math.sin(v), (big + r * math.cos(v)) * math.sin(u))
    return point


def mesh(twist):
    point = torus_surface(twist)
    verts, normals, uvs = [], [], []
    for j in range(MINOR + 1):
        for i in range(MAJOR + 1):
            u, v = 2 * math.pi * i / MAJOR, 2 * math.pi * j / MINOR
            p = point(u, v)
            e = 1e-3
            du = [(a - b) / e for a, b in zip(point(u + e, v), p)]
            dv = [(a - b) / e for a, b in zip(point(u, v + e), p)]
            n = (du[1] * dv[2] - du[2] * dv[1], du[2] * dv[0] - du[0] * dv[2], du[0] * dv[1] - du[1] * dv[0])
            length = math.sqrt(sum(c * c for c in n)) or 1
            n = [c / length for c in n]
            # Outward: away from the ring's centre line.
            centre = (230 * math.cos(u), 0, 230 * math.sin(u))
            if sum((p[k] - centre[k]) * n[k] for k in range(3)) < 0:
                n = [-c for c in n]
            verts.append(p)
            normals.append(n)
            uvs.append((i * 63 // MAJOR) | (j * 63 // MINOR) << 8)
    faces = []
    for j in range(MINOR):
        for i in range(MAJOR):
            a, b = j * (MAJOR + 1) + i, j * (MAJOR + 1) + i + 1
            c, d = a + MAJOR + 1, b + MAJOR + 1
            for tri in ((a, b, c), (b, d, c)):
                p0, p1, p2 = (verts[k] for k in tri)
                e1 = [p1[k] - p0[k] for k in range(3)]
                e2 = [p2[k] - p0[k] for k in range(3)]
                cross = (e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0])
                # Front faces are wound so that NCLIP is positive on screen:
                # their edge cross product points away from the viewer.
                if sum(cross[k] * normals[tri[0]][k] for k in range(3)) > 0:
                    tri = (tri[0], tri[2], tri[1])
                faces.append(tri)
    while len(verts) % 3:
        verts.append((0, 0, 0))
        normals.append((0, 0, 1))
        uvs.append(0)
    body = b"".join(struct.pack("<4h", round(x), round(y), round(z), 0) for x, y, z in verts)
    body += b"".join(struct.pack("<4h", *(round(4096 * c) for c in n), 0) for n in normals)
    uv_bytes = b"".join(struct.pack("<H", uv) for uv in uvs)
    body += uv_bytes + bytes(-len(uv_bytes) % 4)
    body += b"".join(struct.pack("<4H", a, b, c, 0) for a, b, c in faces)
    return len(verts), len(faces), body


def mesh_file():
    meshes = [mesh(False), mesh(True)]
    header_size = 8 * len(meshes)
    header, bodies = b"", b""
    for nv, nf, body in meshes:
        header += struct.pack("<IHH", header_size + len(bodies), nv, nf)
        bodies += body
    return header + bodies


# --- The title picture ----------------------------------------------------

def title_image(glyphs):
    img = []
    for y in range(H):
        t = y / (H - 1)
        row = []
        for x in range(W):
            glow = max(0.0, 1.0 - math.hypot(x - 160, y - 150) / 140)
            row.append([int(20 + 200 * t * t + 60 * glow), int(20 + 80 * t + 40 * glow), int(90 - 50 * t + 30 * glow)])
        img.append(row)

    def draw_text(text, cx, cy, scale, colour):
        x0 = cx - len(text) * 8 * scale // 2
        for n, ch in enumerate(text):
            rows = glyphs[ord(ch) - 32]
            for gy in range(8):
                for gx in range(8):
                    if rows[gy] >> gx & 1:
                        for sy in range(scale):
                            for sx in range(scale):
                                x, y = x0 + (n * 8 + gx) * scale + sx, cy + gy * scale + sy
                                if 0 <= x < W and 0 <= y < H:
                                    img[y][x] = list(colour)

    draw_text("PSXBRENMARK", 160, 70, 3, (250, 240, 200))
    draw_text("SHOWCASE", 160, 110, 4, (255, 200, 90))
    for x in range(W):
        for y in (200, 201):
            img[y][x] = [255, 180, 120]
    return img


# The MDEC's inverse DCT: out[y][x] = sum over frequencies (v, u) of
# B[v][u] T[v][y] T[u][x] / 4 with its scale table T[k][j] = c(k) cos((2j+1)k
# pi/16) in 1.15 fixed point, uploaded row by row (frequency k major), and
# c(0) = 1/sqrt(2), c(k) = 1. So B is the orthonormal 2-D DCT coefficient F
# itself. The first code of a block gives B[0][0] = DC * q[0]; the others
# B = AC * q[k] * quant_scale / 8.
SCALE = [[(1 / math.sqrt(2) if k == 0 else 1.0) * math.cos((2 * j + 1) * k * math.pi / 16) for j in range(8)]
         for k in range(8)]


def zigzag():
    """Scan position -> 8 x vertical frequency + horizontal frequency."""
    order = []
    for s in range(15):
        lo, hi = (0, s) if s < 8 else (s - 7, 7)
        for step in range(hi - lo + 1):
            row = lo + step if s & 1 else hi - step
            order.append(8 * row + (s - row))
    return order


ZIGZAG = zigzag()
BASIS = [[0.5 * SCALE[k][j] for j in range(8)] for k in range(8)]  # orthonormal, [frequency][sample]
# Quant scale 1 for every block: an AC step of q[k] / 8. The DC code holds
# 10 bits, so q[0] = 2 covers the whole -1024..1016 of a block's F[0][0].
QUANT_DC, QUANT_AC, QUANT_SCALE = 2, 16, 1


def encode_block(block):
    """An 8 x 8 block of signed samples to its codes."""
    m = BASIS
    # Rows, then columns: f[v][u], v the vertical frequency.
    t = [[sum(block[y][x] * m[u][x] for x in range(8)) for u in range(8)] for y in range(8)]
    f = [[sum(m[v][y] * t[y][u] for y in range(8)) for u in range(8)] for v in range(8)]
    codes = []
    run = 0
    for pos, lin in enumerate(ZIGZAG):
        coef = f[lin // 8][lin % 8]
        if pos == 0:
            v = max(-512, min(511, round(coef / QUANT_DC)))
            codes.append(QUANT_SCALE << 10 | (v & 0x3FF))
            continue
        v = max(-512, min(511, round(8 * coef / (QUANT_AC * QUANT_SCALE))))
        if v == 0:
            run += 1
            continue
        codes.append(run << 10 | (v & 0x3FF))
        run = 0
    codes.append(0xFE00)
    return codes


def title_mdec(img):
    ycc = [[(0.299 * r + 0.587 * g + 0.114 * b, 0.564 * (b - (0.299 * r + 0.587 * g + 0.114 * b)),
             0.713 * (r - (0.299 * r + 0.587 * g + 0.114 * b))) for r, g, b in row] for row in img]
    codes = []
    for mx in range(W // 16):
        for my in range(H // 16):
            x0, y0 = mx * 16, my * 16
            cr = [[sum(ycc[y0 + 2 * y + dy][x0 + 2 * x + dx][2] for dy in (0, 1) for dx in (0, 1)) / 4
                   for x in range(8)] for y in range(8)]
            cb = [[sum(ycc[y0 + 2 * y + dy][x0 + 2 * x + dx][1] for dy in (0, 1) for dx in (0, 1)) / 4
                   for x in range(8)] for y in range(8)]
            codes += encode_block(cr) + encode_block(cb)
            for by, bx in ((0, 0), (0, 8), (8, 0), (8, 8)):
                codes += encode_block([[ycc[y0 + by + y][x0 + bx + x][0] - 128 for x in range(8)] for y in range(8)])
    codes = [0xFE00] * (-len(codes) % 64) + codes  # padding before a block's first code is skipped
    words = len(codes) // 2
    out = struct.pack("<I", 0x40000001) + bytes([QUANT_DC] + [QUANT_AC] * 63) * 2
    scale = [round(32767 * SCALE[k][j]) if k else 0x5A82 for k in range(8) for j in range(8)]
    out += struct.pack("<I", 0x60000000) + struct.pack("<64h", *scale)
    out += struct.pack("<I", 0x38000000 | words) + struct.pack(f"<{len(codes)}H", *codes)
    return out


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--exe", required=True)
    ap.add_argument("--overlay", required=True)
    ap.add_argument("--font", required=True)
    ap.add_argument("--out", required=True)
    args = ap.parse_args()

    out = os.path.abspath(args.out)
    assets = os.path.join(out, "assets")
    os.makedirs(assets, exist_ok=True)
    glyphs = read_font(args.font)
    files = {
        "TEX.BIN": mesh_texture(),
        "FONT.BIN": font_sheet(glyphs),
        "HUD.BIN": hud_icon(),
        "SOUND.BIN": sound_file(),
        "MESH.BIN": mesh_file(),
        "TITLE.MDC": title_mdec(title_image(glyphs)),
    }
    with open(args.overlay, "rb") as f:
        files["MESH.OVL"] = f.read()
    paths = []
    for name, data in files.items():
        path = os.path.join(assets, name)
        with open(path, "wb") as f:
            f.write(data + bytes(-len(data) % 4))
        paths.append(path)
    audio = os.path.join(assets, "track2.raw")
    with open(audio, "wb") as f:
        f.write(cdda_chord())
    mkdemodisc.make_disc(args.exe, out, boot_name="SHOWCASE.EXE", stem="showcase", name="PSX Showcase",
                         volume="SHOWCASE", files=paths, audio=audio, idle_skip=True)


if __name__ == "__main__":
    main()
