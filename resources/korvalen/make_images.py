#!/usr/bin/env python3
"""make_images.py OUTDIR: the bitmaps, PNG images and icon of the main program.

Flat colours, so that screenshots can be checked pixel by pixel, except the share buttons'
pictograms, which are rendered from the SVG sources in art/ (see svg_art.py); the help button's
question mark is rendered too, on a flat face:
  header.bmp   501  12x99 header band, dark blue with a lighter top line and a darker bottom line
  body.bmp     502  21x9 body frame: 10-pixel sides and a 4-pixel top in grey-blue
  footer.bmp   503  12x34 footer band, light grey with a darker top line
  msghead.bmp  4    11x69 message-box head frame (34-pixel top, 5-pixel sides)
  msgbody.bmp  29   11x3 message-box body sides
  close.png    100  4 states of 17x17     minimise.png 102  4 states of 18x17
  settings.png 107  4 states of 41x22     logo_small.png 201, logo_big.png 202
  help_*.png   207-209 80x34 help button: normal, hover, pressed; a 60x22 face at (10, 6)
  share_*.png  210 211 218 219 220: 4 states of 8, 13, 20, 13 and 15 pixels, 16 high: Facebook,
               Twitter, Google, LinkedIn and email
  korvalen.ico 9999 sizes 16, 24, 32, 48, 64, 128 and 256
  splash.png   the test Resource.dll's splash picture: 500x300, near black with a header-blue top band
An image button's PNG holds its four states (normal, hover, pushed, disabled) side by side.
"""
import os
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..'))
from image_writers import write_bmp, write_png  # noqa: E402
from svg_art import colours, render  # noqa: E402

ART = os.path.join(os.path.dirname(os.path.abspath(__file__)), 'art')

HEADER = (0x1F, 0x4E, 0x79)
HEADER_TOP = (0x3A, 0x6E, 0x9E)
HEADER_BOTTOM = (0x16, 0x3A, 0x5C)
FRAME = (0xD6, 0xDE, 0xE8)
FOOTER = (0xE9, 0xED, 0xF2)
FOOTER_TOP = (0xC9, 0xD1, 0xDB)
MSG_HEAD = (0x2B, 0x5F, 0x92)
MSG_SIDE = (0xB8, 0xC6, 0xD6)
# Button faces per state: normal, hover, pushed, disabled.
STATES = [(0xFF, 0xFF, 0xFF), (0xFF, 0xD8, 0x60), (0xC8, 0xA0, 0x30), (0x90, 0x98, 0xA4)]
SPLASH = (0x0E, 0x13, 0x1A)
HELP = [(0x3B, 0x8E, 0x3B), (0x4C, 0xAF, 0x4C), (0x2A, 0x6B, 0x2A)]


def ico(sizes, pixel):
    """An icon group of 32-bit DIB images with an all-opaque AND mask."""
    images = []
    for size in sizes:
        xor = bytearray()
        for y in range(size - 1, -1, -1):
            for x in range(size):
                r, g, b, a = pixel(x, y, size)
                xor += bytes((b, g, r, a))
        mask_stride = ((size + 31) // 32) * 4
        info = struct.pack('<IiiHHIIiiII', 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
        images.append(info + xor + bytes(mask_stride * size))
    head = struct.pack('<HHH', 0, 1, len(sizes))
    offset = 6 + 16 * len(sizes)
    entries = b''
    for size, image in zip(sizes, images):
        entries += struct.pack('<BBBBHHII', size % 256, size % 256, 0, 0, 1, 32, len(image), offset)
        offset += len(image)
    return head + entries + b''.join(images)


def write_states(path, subwidth, height, shape):
    """Four state images side by side; shape(x, y) -> True where the glyph is drawn."""
    def pixel(x, y):
        face = STATES[x // subwidth]
        return face + (255,) if shape(x % subwidth, y) else (0, 0, 0, 0)
    write_png(path, subwidth * 4, height, pixel)


def hexed(rgb):
    return '#%02X%02X%02X' % rgb


def disc(cx, cy, r):
    return lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def main(out):
    os.makedirs(out, exist_ok=True)

    def at(name):
        return os.path.join(out, name)

    def header(x, y):
        return HEADER_TOP if y == 0 else HEADER_BOTTOM if y == 98 else HEADER
    write_bmp(at('header.bmp'), 12, 99, header)
    write_bmp(at('body.bmp'), 21, 9, lambda x, y: FRAME if y < 4 or x < 10 or x > 10 else
                            (0xFF, 0xFF, 0xFF))
    write_bmp(at('footer.bmp'), 12, 34, lambda x, y: FOOTER_TOP if y == 0 else FOOTER)
    write_bmp(at('msghead.bmp'), 11, 69, lambda x, y: MSG_HEAD if y < 34 else MSG_SIDE)
    write_bmp(at('msgbody.bmp'), 11, 3, lambda x, y: MSG_SIDE if x < 5 or x > 5 else
                               (0xFB, 0xFC, 0xFD))

    def cross(x, y):
        return 3 <= x <= 13 and 3 <= y <= 13 and (abs(x - y) <= 1 or abs(x + y - 16) <= 1)
    write_states(at('close.png'), 17, 17, cross)
    write_states(at('minimise.png'), 18, 17, lambda x, y: 4 <= x <= 13 and 11 <= y <= 12)
    write_states(at('settings.png'), 41, 22, lambda x, y: disc(20, 11, 8)(x, y) and
                                 not disc(20, 11, 3)(x, y))
    shares = (('210', 'facebook'), ('211', 'twitter'), ('218', 'google'), ('219', 'linkedin'),
              ('220', 'email'))
    for number, name in shares:
        source = os.path.join(ART, 'share_%s.svg' % name)
        render(at('share_%s.png' % number), [([source], colours(ink=hexed(face), line=hexed(face)))
                                             for face in STATES])

    def logo(size):
        inner = disc(size / 2 - 0.5, size / 2 - 0.5, size * 0.45)
        hole = disc(size / 2 - 0.5, size / 2 - 0.5, size * 0.2)
        return lambda x, y: ((0xF0, 0x8C, 0x1E, 255) if inner(x, y) and not hole(x, y) else
                             (0, 0, 0, 0))
    write_png(at('logo_small.png'), 32, 32, logo(32))
    write_png(at('logo_big.png'), 96, 96, logo(96))

    write_png(at('splash.png'), 500, 300, lambda x, y: HEADER + (255,) if y < 60 else SPLASH + (255,))

    for number, face in zip((207, 208, 209), HELP):
        render(at('help_%d.png' % number),
               [([os.path.join(ART, 'help.svg')], colours(ink='#FFFFFF', line='#FFFFFF',
                                                          extra={'face': 'fill:' + hexed(face)}))])

    def icon(x, y, size):
        c = size / 2 - 0.5
        d2 = (x - c) ** 2 + (y - c) ** 2
        if d2 > (size * 0.48) ** 2:
            return (0, 0, 0, 0)
        return (0xF0, 0x8C, 0x1E, 255) if d2 > (size * 0.22) ** 2 else HEADER + (255,)
    with open(at('korvalen.ico'), 'wb') as f:
        f.write(ico([16, 24, 32, 48, 64, 128, 256], icon))


if __name__ == '__main__':
    main(sys.argv[1])
