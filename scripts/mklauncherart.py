#!/usr/bin/env python3
"""The launcher's pictures, drawn from simple shapes of our own and written
as 32-bit TGA files (alpha included) into one folder:

  pad.tga, pad_analog.tga, pad_digital.tga   controller pictures (20:13)
  brand_psx.tga                              the console's mark (square)
  verdict_ok/warn/bad/none.tga               disc check icons (square)
  memcard.tga                                memory card (37:41)
  boxart.tga                                 cover placeholder (18:25)

The sizes keep the aspect ratios the screens reserve for each picture, so a
picture takes the place of the empty band it fills. Every shape is a signed
distance field sampled once per pixel (a one-pixel edge ramp smooths it).

Usage: mklauncherart.py OUT_DIR
"""

import math
import os
import struct
import sys


def hex_rgb(text, alpha=1.0):
    text = text.lstrip("#")
    return (int(text[0:2], 16) / 255.0, int(text[2:4], 16) / 255.0, int(text[4:6], 16) / 255.0, alpha)


class Canvas:
    def __init__(self, w, h):
        self.w, self.h = w, h
        self.px = [[0.0, 0.0, 0.0, 0.0] for _ in range(w * h)]

    def paint(self, dist, colour, box):
        """Blends colour over every pixel of box (x0, y0, x1, y1) by the
        coverage the distance function gives at its centre."""
        x0, y0, x1, y1 = box
        r, g, b, a = colour
        for y in range(max(0, int(y0) - 1), min(self.h, int(math.ceil(y1)) + 2)):
            row = y * self.w
            cy = y + 0.5
            for x in range(max(0, int(x0) - 1), min(self.w, int(math.ceil(x1)) + 2)):
                cov = 0.5 - dist(x + 0.5, cy)
                if cov <= 0.0:
                    continue
                k = a * (1.0 if cov >= 1.0 else cov)
                p = self.px[row + x]
                out_a = k + p[3] * (1.0 - k)
                if out_a <= 0.0:
                    continue
                for c, v in enumerate((r, g, b)):
                    p[c] = (v * k + p[c] * p[3] * (1.0 - k)) / out_a
                p[3] = out_a

    def write_tga(self, path):
        head = struct.pack("<BBBHHBHHHHBB", 0, 0, 2, 0, 0, 0, 0, 0, self.w, self.h, 32, 0x28)  # top-left origin
        body = bytearray()
        for r, g, b, a in self.px:
            body += bytes((round(b * 255), round(g * 255), round(r * 255), round(a * 255)))
        tmp = path + ".tmp"
        with open(tmp, "wb") as f:
            f.write(head + bytes(body))
        os.replace(tmp, path)


# ---- shapes: (distance function, bounding box) ----

def rrect(x0, y0, x1, y1, r):
    cx, cy, hx, hy = (x0 + x1) / 2, (y0 + y1) / 2, (x1 - x0) / 2, (y1 - y0) / 2

    def d(x, y):
        qx, qy = abs(x - cx) - hx + r, abs(y - cy) - hy + r
        return math.hypot(max(qx, 0.0), max(qy, 0.0)) + min(max(qx, qy), 0.0) - r

    return d, (x0, y0, x1, y1)


def circle(cx, cy, r):
    return (lambda x, y: math.hypot(x - cx, y - cy) - r), (cx - r, cy - r, cx + r, cy + r)


def ring(cx, cy, r, width):
    return (lambda x, y: abs(math.hypot(x - cx, y - cy) - r) - width / 2), (cx - r - width, cy - r - width,
                                                                           cx + r + width, cy + r + width)


def capsule(ax, ay, bx, by, r):
    def d(x, y):
        px, py, dx, dy = x - ax, y - ay, bx - ax, by - ay
        t = max(0.0, min(1.0, (px * dx + py * dy) / (dx * dx + dy * dy)))
        return math.hypot(px - dx * t, py - dy * t) - r

    return d, (min(ax, bx) - r, min(ay, by) - r, max(ax, bx) + r, max(ay, by) + r)


def union(*shapes):
    fns = [s[0] for s in shapes]
    box = (min(s[1][0] for s in shapes), min(s[1][1] for s in shapes), max(s[1][2] for s in shapes),
           max(s[1][3] for s in shapes))
    return (lambda x, y: min(f(x, y) for f in fns)), box


def minus(shape, cut):
    f, g = shape[0], cut[0]
    return (lambda x, y: max(f(x, y), -g(x, y))), shape[1]


def grow(shape, by):
    f = shape[0]
    x0, y0, x1, y1 = shape[1]
    return (lambda x, y: f(x, y) - by), (x0 - by, y0 - by, x1 + by, y1 + by)


def draw(canvas, shape, colour):
    canvas.paint(shape[0], colour, shape[1])


# ---- the pictures ----

BODY = hex_rgb("D5DCE8")
BODY_EDGE = hex_rgb("7D8AA3")
BODY_SHADE = hex_rgb("B4BFD1")
INK = hex_rgb("3B4558")
FACE = [hex_rgb("3FC1A9"), hex_rgb("F0766B"), hex_rgb("F2B84B"), hex_rgb("8E7CE8")]


def controller(analog, w=240, h=156):
    c = Canvas(w, h)
    s = w / 240.0
    body = union(rrect(34 * s, 34 * s, 206 * s, 104 * s, 30 * s),
                 capsule(62 * s, 80 * s, 44 * s, 128 * s, 24 * s),
                 capsule(178 * s, 80 * s, 196 * s, 128 * s, 24 * s))
    shoulders = union(rrect(46 * s, 22 * s, 96 * s, 42 * s, 9 * s), rrect(144 * s, 22 * s, 194 * s, 42 * s, 9 * s))
    draw(c, grow(shoulders, 2 * s), BODY_EDGE)
    draw(c, shoulders, BODY_SHADE)
    draw(c, grow(body, 2.5 * s), BODY_EDGE)
    draw(c, body, BODY)
    # Direction pad: a cross of two bars on a round well.
    draw(c, circle(70 * s, 66 * s, 24 * s), BODY_SHADE)
    cross = union(rrect(52 * s, 59 * s, 88 * s, 73 * s, 3 * s), rrect(63 * s, 48 * s, 77 * s, 84 * s, 3 * s))
    draw(c, cross, INK)
    # Four face buttons in a diamond.
    draw(c, circle(170 * s, 66 * s, 25 * s), BODY_SHADE)
    for (dx, dy), colour in zip(((0, -14), (14, 0), (0, 14), (-14, 0)), FACE):
        draw(c, circle((170 + dx) * s, (66 + dy) * s, 7.5 * s), colour)
    # Select and start: two short pills in the middle.
    draw(c, capsule(108 * s, 56 * s, 114 * s, 56 * s, 3.5 * s), INK)
    draw(c, capsule(126 * s, 56 * s, 132 * s, 56 * s, 3.5 * s), INK)
    if analog:
        for x in (96, 144):
            draw(c, circle(x * s, 96 * s, 15 * s), BODY_EDGE)
            draw(c, circle(x * s, 96 * s, 11 * s), INK)
            draw(c, ring(x * s, 96 * s, 7 * s, 1.5 * s), hex_rgb("5C6880"))
        draw(c, circle(120 * s, 76 * s, 3 * s), hex_rgb("E2514A"))  # the mode light
    return c


def brand(n=64):
    c = Canvas(n, n)
    draw(c, rrect(2, 2, n - 2, n - 2, 14), hex_rgb("1E3A7A"))
    draw(c, ring(n / 2, n / 2, 18, 5), hex_rgb("4C8DFF"))
    draw(c, circle(n / 2, n / 2, 8), hex_rgb("F2B84B"))
    orbit = 18 * math.sqrt(0.5)
    draw(c, circle(n / 2 + orbit, n / 2 - orbit, 6), hex_rgb("8E7CE8"))
    return c


def verdict(kind, n=64):
    c = Canvas(n, n)
    fill = {"ok": "2FB67C", "warn": "F2B84B", "bad": "E2514A", "none": "6B778D"}[kind]
    draw(c, circle(n / 2, n / 2, n / 2 - 2), hex_rgb(fill))
    white = hex_rgb("FFFFFF")
    if kind == "ok":
        draw(c, union(capsule(18, 33, 28, 43, 3.5), capsule(28, 43, 46, 22, 3.5)), white)
    elif kind == "warn":
        draw(c, capsule(32, 16, 32, 36, 4), white)
        draw(c, circle(32, 47, 4.5), white)
    elif kind == "bad":
        draw(c, union(capsule(21, 21, 43, 43, 4), capsule(43, 21, 21, 43, 4)), white)
    else:
        draw(c, capsule(20, 32, 44, 32, 4), white)
    return c


def memcard(w=148, h=164):
    c = Canvas(w, h)
    outline = minus(rrect(8, 6, w - 8, h - 6, 10), rrect(w - 40, -20, w + 20, 28, 4))
    draw(c, grow(outline, 2.5), BODY_EDGE)
    draw(c, outline, hex_rgb("2E3A52"))
    draw(c, rrect(22, 40, w - 22, 108, 6), hex_rgb("D5DCE8"))
    draw(c, rrect(30, 50, w - 52, 62, 3), hex_rgb("4C8DFF"))
    draw(c, rrect(30, 72, w - 34, 80, 3), BODY_SHADE)
    draw(c, rrect(30, 88, w - 64, 96, 3), BODY_SHADE)
    for k in range(6):
        x = 22 + k * 18
        draw(c, rrect(x, h - 40, x + 12, h - 16, 2), hex_rgb("F2B84B"))
    return c


def boxart(w=288, h=400):
    c = Canvas(w, h)
    draw(c, rrect(0, 0, w, h, 10), hex_rgb("1B2436"))
    draw(c, rrect(0, 0, 26, h, 0), hex_rgb("26324B"))
    draw(c, rrect(26, 24, w - 18, 78, 6), hex_rgb("2E3A52"))
    draw(c, rrect(42, 42, w - 80, 60, 4), hex_rgb("4C8DFF", 0.85))
    cx, cy = (w + 26) / 2, 236
    draw(c, circle(cx, cy, 104), hex_rgb("3A4762"))
    draw(c, ring(cx, cy, 78, 2), hex_rgb("4C8DFF", 0.55))
    draw(c, ring(cx, cy, 54, 2), hex_rgb("8E7CE8", 0.55))
    draw(c, circle(cx, cy, 26), hex_rgb("1B2436"))
    draw(c, ring(cx, cy, 26, 3), hex_rgb("D5DCE8", 0.8))
    return c


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    analog = controller(True)
    pictures = {
        "pad.tga": analog,
        "pad_analog.tga": analog,
        "pad_digital.tga": controller(False),
        "brand_psx.tga": brand(),
        "memcard.tga": memcard(),
        "boxart.tga": boxart(),
    }
    for kind in ("ok", "warn", "bad", "none"):
        pictures["verdict_%s.tga" % kind] = verdict(kind)
    for name, canvas in pictures.items():
        canvas.write_tga(os.path.join(out, name))


if __name__ == "__main__":
    main()
