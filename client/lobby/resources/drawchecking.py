#!/usr/bin/env python3
"""Draws the update page's checking animation (run once; the GIF is kept).

Eight frames of a ring of eight dots, one of them bright, at twice the size
at which the page shows it. Written as a plain GIF89a: four colours, and a
clear code after every second pixel so that every LZW code stays 3 bits wide.
"""
import math
import struct

SIZE = 26
FRAMES = 8
PALETTE = [(255, 255, 255), (255, 137, 46), (255, 206, 160), (246, 246, 246)]


def frame_pixels(lit):
    pixels = []
    for y in range(SIZE):
        for x in range(SIZE):
            colour = 0
            for dot in range(8):
                a = 2 * math.pi * dot / 8
                cx, cy = SIZE / 2 + 9 * math.cos(a), SIZE / 2 + 9 * math.sin(a)
                if (x + 0.5 - cx) ** 2 + (y + 0.5 - cy) ** 2 <= 2.6 ** 2:
                    colour = 1 if dot == lit else 2
            pixels.append(colour)
    return pixels


def lzw(pixels):
    clear, end = 4, 5
    codes = []
    for i, p in enumerate(pixels):
        if i % 2 == 0:
            codes.append(clear)
        codes.append(p)
    codes.append(end)
    bits, nbits, out = 0, 0, bytearray()
    for c in codes:
        bits |= c << nbits
        nbits += 3
        while nbits >= 8:
            out.append(bits & 0xff)
            bits >>= 8
            nbits -= 8
    if nbits:
        out.append(bits & 0xff)
    blocks = bytearray([2])
    for i in range(0, len(out), 255):
        chunk = out[i:i + 255]
        blocks += bytes([len(chunk)]) + chunk
    return bytes(blocks + b'\0')


def main():
    data = b'GIF89a' + struct.pack('<HHBBB', SIZE, SIZE, 0x81, 0, 0)
    data += b''.join(bytes(c) for c in PALETTE)
    data += b'!\xff\x0bNETSCAPE2.0\x03\x01\x00\x00\x00'
    for lit in range(FRAMES):
        data += b'!\xf9\x04\x00' + struct.pack('<H', 10) + b'\x00\x00'
        data += b',' + struct.pack('<HHHHB', 0, 0, SIZE, SIZE, 0) + lzw(frame_pixels(lit))
    data += b';'
    with open('newimages/checking.gif', 'wb') as f:
        f.write(data)


if __name__ == '__main__':
    main()
