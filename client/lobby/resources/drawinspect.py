#!/usr/bin/env python3
"""Draws the device check wizard's pictures (run once; the files are kept).

Writes one SVG per picture into newimages/ (the PNG of the same name is
rendered from it) and the network check animation as a plain GIF89a coded as drawchecking.py codes its own.
"""
import math
import struct

from drawchecking import lzw  # the same plain GIF89a coding

GREY, ORANGE, GREEN, RED, AMBER = '#C8CCD6', '#FF892E', '#01D4C1', '#FF5F5F', '#FF8E57'


def svg(name, width, height, body):
    with open('newimages/%s.svg' % name, 'w') as f:
        f.write('<svg xmlns="http://www.w3.org/2000/svg" width="%d" height="%d" viewBox="0 0 %d %d">%s</svg>\n'
                % (width, height, width, height, body))


def glyph(kind, colour):
    """A white device glyph on a 70 x 70 canvas, centred at (35, 35)."""
    w = 'fill="none" stroke="%s" stroke-width="3.5" stroke-linecap="round" stroke-linejoin="round"' % colour
    if kind == 'network':
        return ('<path d="M19 31a23 23 0 0 1 32 0M24 37a15 15 0 0 1 22 0M29 43a7 7 0 0 1 12 0" %s/>'
                '<circle cx="35" cy="48" r="2.6" fill="%s"/>' % (w, colour))
    if kind == 'carema':
        return ('<rect x="19" y="26" width="24" height="19" rx="3" %s/><path d="M43 32l9-5v17l-9-5z" %s/>'
                % (w, w))
    if kind == 'mic':
        return ('<rect x="30" y="20" width="10" height="20" rx="5" %s/>'
                '<path d="M24 34a11 11 0 0 0 22 0M35 45v6M29 51h12" %s/>' % (w, w))
    return ('<path d="M21 31h6l9-8v24l-9-8h-6z" %s/><path d="M42 29a8 8 0 0 1 0 12M46 25a14 14 0 0 1 0 20" %s/>'
            % (w, w))


def badge(state):
    if state == 'perfect':
        return ('<circle cx="54" cy="54" r="10" fill="%s" stroke="white" stroke-width="2"/>'
                '<path d="M49 54l4 4 6-7" fill="none" stroke="white" stroke-width="2.5" stroke-linecap="round"/>'
                % GREEN)
    if state == 'bad':
        return ('<circle cx="54" cy="54" r="10" fill="%s" stroke="white" stroke-width="2"/>'
                '<path d="M50 50l8 8M58 50l-8 8" stroke="white" stroke-width="2.5" stroke-linecap="round"/>' % RED)
    if state == 'warn':
        return ('<circle cx="54" cy="54" r="10" fill="%s" stroke="white" stroke-width="2"/>'
                '<path d="M54 48v7" stroke="white" stroke-width="2.5" stroke-linecap="round"/>'
                '<circle cx="54" cy="59" r="1.6" fill="white"/>' % AMBER)
    return ''


def steps():
    colours = {'normal': GREY, 'current_stu': ORANGE, 'perfect': GREEN, 'bad': RED, 'warn': AMBER}
    for kind in ('network', 'carema', 'mic', 'sound'):
        for state, colour in colours.items():
            if state == 'warn' and kind != 'network':
                continue
            svg('%s_%s' % (kind, state), 70, 70,
                '<circle cx="35" cy="35" r="28" fill="%s"/>%s%s' % (colour, glyph(kind, 'white'), badge(state)))


def states():
    for name, colour in (('state_good', GREEN), ('state_bad_stu', AMBER), ('state_terrible', RED)):
        svg(name, 100, 100, '<circle cx="50" cy="50" r="46" fill="%s" opacity="0.15"/>'
            '<circle cx="50" cy="50" r="34" fill="%s"/><g transform="translate(15 15)">%s</g>'
            % (colour, colour, glyph('network', 'white')))
    for name, colour in (('line_gray', '#D8DCE6'), ('line_green', GREEN), ('line_lightred_stu', AMBER),
                         ('line_red', RED)):
        svg(name, 80, 4, '<rect width="80" height="4" rx="2" fill="%s"/>' % colour)


def others():
    svg('nocaremadevice', 240, 135, '<rect width="240" height="135" fill="#2E2E2E"/>'
        '<g transform="translate(85 32)">%s<path d="M18 18l34 34" stroke="#8A8A8A" stroke-width="3.5" '
        'stroke-linecap="round"/></g>' % glyph('carema', '#8A8A8A'))
    svg('inspect_good', 88, 88, '<circle cx="44" cy="44" r="40" fill="%s"/>'
        '<path d="M27 45l12 12 22-24" fill="none" stroke="white" stroke-width="6" stroke-linecap="round" '
        'stroke-linejoin="round"/>' % GREEN)
    svg('inspect_bad', 88, 88, '<circle cx="44" cy="44" r="40" fill="%s"/>'
        '<path d="M30 30l28 28M58 30l-28 28" stroke="white" stroke-width="6" stroke-linecap="round"/>' % RED)
    svg('inspect_result', 120, 80, '<rect x="38" y="8" width="44" height="60" rx="5" fill="#FFF3E8" '
        'stroke="%s" stroke-width="3"/><rect x="50" y="3" width="20" height="10" rx="3" fill="%s"/>'
        '<path d="M48 40l8 8 16-16" fill="none" stroke="%s" stroke-width="4" stroke-linecap="round" '
        'stroke-linejoin="round"/>' % (ORANGE, ORANGE, ORANGE))
    svg('inspect_close', 40, 40, '<path d="M12 12l16 16M28 12l-16 16" stroke="#999999" stroke-width="3" '
        'stroke-linecap="round"/>')
    svg('state_tip', 32, 32, '<circle cx="16" cy="16" r="13" fill="%s"/><path d="M16 9v9" stroke="white" '
        'stroke-width="3" stroke-linecap="round"/><circle cx="16" cy="23" r="2" fill="white"/>' % ORANGE)


SIZE = 120
FRAMES = 6
PALETTE = [(255, 255, 255), (255, 137, 46), (255, 214, 184), (200, 204, 214)]


def frame_pixels(lit):
    """Three arcs and a dot of a network sign; the arcs light up one by one."""
    pixels = []
    cx, cy = SIZE / 2, SIZE * 0.72
    for y in range(SIZE):
        for x in range(SIZE):
            colour = 0
            dx, dy = x + 0.5 - cx, y + 0.5 - cy
            r = math.hypot(dx, dy)
            if r <= 6:
                colour = 1
            elif dy < 0 and abs(dx) < -dy * 1.05:
                for arc in range(3):
                    if abs(r - (20 + 17 * arc)) <= 4:
                        colour = 1 if arc < lit else (2 if arc == lit else 3)
            pixels.append(colour)
    return pixels


def animation():
    data = b'GIF89a' + struct.pack('<HHBBB', SIZE, SIZE, 0x81, 0, 0)
    data += b''.join(bytes(c) for c in PALETTE)
    data += b'!\xff\x0bNETSCAPE2.0\x03\x01\x00\x00\x00'
    for lit in range(FRAMES):
        data += b'!\xf9\x04\x00' + struct.pack('<H', 25) + b'\x00\x00'
        data += b',' + struct.pack('<HHHHB', 0, 0, SIZE, SIZE, 0) + lzw(frame_pixels(min(lit, 4)))
    data += b';'
    with open('newimages/netwoekcheck_stu.gif', 'wb') as f:
        f.write(data)


steps()
states()
others()
animation()
