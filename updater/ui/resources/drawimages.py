#!/usr/bin/env python3
"""Draws the updater's pictures (run once; the PNG and ICO files are kept).

Flat shapes with anti-aliased edges from signed distances, at twice the size
at which the windows show them.
"""
import math
import struct
import zlib

TEACHER = ((70, 69, 255), (129, 107, 255))
STUDENT = ((255, 137, 46), (255, 164, 48))
ERROR = ((255, 120, 120), (255, 150, 150))


def png(path, width, height, pixels):
    raw = b''.join(b'\0' + bytes(pixels[y * width * 4:(y + 1) * width * 4]) for y in range(height))

    def chunk(kind, data):
        return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data) & 0xffffffff)

    data = b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', width, height, 8, 6, 0, 0, 0))
    data += chunk(b'IDAT', zlib.compress(raw, 9)) + chunk(b'IEND', b'')
    with open(path, 'wb') as f:
        f.write(data)


class Canvas:
    def __init__(self, width, height):
        self.w, self.h = width, height
        self.px = [0.0] * (width * height * 4)  # premultiplied RGBA, 0..1

    def fill(self, distance, colour, alpha=1.0, box=None):
        """Paints where distance(x, y) < 0; colour is (r, g, b) or a function of (x, y)."""
        x0, y0, x1, y1 = box or (0, 0, self.w, self.h)
        for y in range(max(0, y0), min(self.h, y1)):
            for x in range(max(0, x0), min(self.w, x1)):
                d = distance(x + 0.5, y + 0.5)
                cover = min(1.0, max(0.0, 0.5 - d)) * alpha
                if cover <= 0:
                    continue
                r, g, b = colour(x, y) if callable(colour) else colour
                i = (y * self.w + x) * 4
                for k, v in enumerate((r / 255 * cover, g / 255 * cover, b / 255 * cover, cover)):
                    self.px[i + k] = v + self.px[i + k] * (1 - cover)

    def save(self, path):
        out = []
        for i in range(0, len(self.px), 4):
            a = self.px[i + 3]
            if a <= 0:
                out += [0, 0, 0, 0]
            else:
                out += [round(min(1, self.px[i + k] / a) * 255) for k in range(3)] + [round(a * 255)]
        png(path, self.w, self.h, out)
        return out


def rounded_rect(x0, y0, x1, y1, r):
    def d(x, y):
        qx = max(abs(x - (x0 + x1) / 2) - ((x1 - x0) / 2 - r), 0)
        qy = max(abs(y - (y0 + y1) / 2) - ((y1 - y0) / 2 - r), 0)
        inside = min(max(abs(x - (x0 + x1) / 2) - ((x1 - x0) / 2 - r), abs(y - (y0 + y1) / 2) - ((y1 - y0) / 2 - r)), 0)
        return math.hypot(qx, qy) + inside - r
    return d


def circle(cx, cy, r):
    return lambda x, y: math.hypot(x - cx, y - cy) - r


def segment(ax, ay, bx, by, half_width):
    def d(x, y):
        px, py, dx, dy = x - ax, y - ay, bx - ax, by - ay
        t = max(0.0, min(1.0, (px * dx + py * dy) / (dx * dx + dy * dy)))
        return math.hypot(px - dx * t, py - dy * t) - half_width
    return d


def union(*parts):
    return lambda x, y: min(p(x, y) for p in parts)


def gradient(c0, c1, x0, x1):
    def colour(x, y):
        t = max(0.0, min(1.0, (x - x0) / (x1 - x0)))
        return tuple(c0[k] + (c1[k] - c0[k]) * t for k in range(3))
    return colour


def background(path, look):
    w, h = 800, 702
    c = Canvas(w, h)
    card = rounded_rect(0, 0, w, h, 16)
    c.fill(card, (255, 255, 255))
    band_h = 166
    # The coloured head with a soft wave into the white body.
    head = lambda x, y: max(card(x, y), y - (band_h + 12 * math.sin(x / w * math.pi * 2)))
    c.fill(head, gradient(look[0], look[1], 0, w), box=(0, 0, w, band_h + 20))
    for cx, cy, r, a in ((690, 40, 90, 0.12), (90, 150, 60, 0.10), (560, 150, 34, 0.14), (240, 36, 22, 0.16)):
        c.fill(lambda x, y, cx=cx, cy=cy, r=r: max(circle(cx, cy, r)(x, y), head(x, y)), (255, 255, 255), a,
               box=(cx - r - 2, cy - r - 2, cx + r + 2, cy + r + 2))
    c.save(path)


def badge(path, look, mark):
    w, h = 148, 116
    c = Canvas(w, h)
    cx, cy, r = w / 2, h / 2, 52
    c.fill(circle(cx, cy, r + 6), look[1], 0.25)
    c.fill(circle(cx, cy, r), gradient(look[0], look[1], cx - r, cx + r), box=(0, 0, w, h))
    white = (255, 255, 255)
    if mark == 'arrow':
        shape = union(segment(cx, cy + 24, cx, cy - 22, 6), segment(cx, cy - 24, cx - 18, cy - 6, 6),
                      segment(cx, cy - 24, cx + 18, cy - 6, 6))
    elif mark == 'check':
        shape = union(segment(cx - 22, cy + 2, cx - 6, cy + 18, 6), segment(cx - 6, cy + 18, cx + 24, cy - 14, 6))
    else:
        shape = union(segment(cx - 17, cy - 17, cx + 17, cy + 17, 6), segment(cx - 17, cy + 17, cx + 17, cy - 17, 6))
    c.fill(shape, white)
    # Two small glints beside the badge.
    for gx, gy, s in ((cx + r + 10, cy - r + 12, 5), (cx - r - 8, cy + r - 16, 4)):
        c.fill(union(segment(gx - s, gy, gx + s, gy, 1.5), segment(gx, gy - s, gx, gy + s, 1.5)), look[0], 0.8)
    c.save(path)


def icon(path, look):
    size = 32
    c = Canvas(size, size)
    c.fill(rounded_rect(1, 1, 31, 31, 7), gradient(look[0], look[1], 0, size))
    c.fill(union(segment(16, 24, 16, 9, 2.2), segment(16, 8, 10, 14, 2.2), segment(16, 8, 22, 14, 2.2)),
           (255, 255, 255))
    rgba = c.save(path + '.png')
    # An icon file of one 32 x 32 image: a 32-bit bitmap, bottom row first, and an empty mask.
    xor = b''.join(bytes((rgba[(y * size + x) * 4 + 2], rgba[(y * size + x) * 4 + 1], rgba[(y * size + x) * 4],
                          rgba[(y * size + x) * 4 + 3])) for y in reversed(range(size)) for x in range(size))
    mask = b'\0' * (size * 4)
    header = struct.pack('<IiiHHIIiiII', 40, size, size * 2, 1, 32, 0, len(xor) + len(mask), 0, 0, 0, 0)
    image = header + xor + mask
    with open(path, 'wb') as f:
        f.write(struct.pack('<HHH', 0, 1, 1) + struct.pack('<BBBBHHII', size, size, 0, 0, 1, 32, len(image), 22)
                + image)
    import os
    os.remove(path + '.png')


background('images/bk_update.png', TEACHER)
background('images/bk_update_stu.png', STUDENT)
badge('images/glint.png', TEACHER, 'arrow')
badge('images/glint_stu.png', STUDENT, 'arrow')
badge('images/glint_complete.png', TEACHER, 'check')
badge('images/glint_complete_stu.png', STUDENT, 'check')
badge('images/glint_error.png', ERROR, 'cross')
icon('icon-teacher.ico', TEACHER)
icon('icon-student.ico', STUDENT)
