#!/usr/bin/env python3
"""make_images.py OUTDIR: the small bitmaps and PNG images of the toolkit's test layouts.

Every image is drawn from flat colours so tests and screenshots can tell its parts apart:
  strip.bmp   4 sub-images of 16x16: grey, light blue, dark blue, light grey (normal, hover,
              pushed, disabled)
  frame.bmp   9x9 frame: dark blue border rows/columns, white inside (left = top = 4)
  horz.bmp    4 sub-images of 40x12 for a three-part stretch, ends darker than the middle
  buttons.png 4 sub-images of 80x26 with alpha: rounded face, lighter per state
  tabs.png    3 sub-images of 90x24: normal, hover, current
  logo.png    48x48 with alpha: a filled circle
  masked.bmp  16x16 magenta (the default mask colour) around a green 8x8 square at (4, 4)
  alpha.bmp   32-bit, 2 sub-images of 8x8: opaque red, then blue at alpha 128
"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..'))
from image_writers import write_bmp, write_bmp32, write_png  # noqa: E402


def rounded(x, y, width, height, radius):
    """True inside a rectangle with rounded corners."""
    cx = min(max(x, radius), width - 1 - radius)
    cy = min(max(y, radius), height - 1 - radius)
    return (x - cx) ** 2 + (y - cy) ** 2 <= radius * radius


def main(out):
    os.makedirs(out, exist_ok=True)
    strip = [(0x90, 0x90, 0x90), (0x80, 0xC0, 0xF0), (0x20, 0x50, 0xA0), (0xD8, 0xD8, 0xD8)]
    write_bmp(os.path.join(out, 'strip.bmp'), 64, 16, lambda x, y: strip[x // 16])

    def frame(x, y):
        return (0x20, 0x40, 0x80) if x in (0, 8) or y in (0, 8) else (0xFF, 0xFF, 0xFF)
    write_bmp(os.path.join(out, 'frame.bmp'), 9, 9, frame)

    shades = [(0x70, 0x90, 0xB0), (0x60, 0xA0, 0xE0), (0x30, 0x60, 0xA0), (0xB0, 0xB0, 0xB0)]

    def horz(x, y):
        r, g, b = shades[x // 40]
        edge = (x % 40) < 4 or (x % 40) >= 36
        return (r // 2, g // 2, b // 2) if edge else (r, g, b)
    write_bmp(os.path.join(out, 'horz.bmp'), 160, 12, horz)

    faces = [(0x3A, 0x7B, 0xD5), (0x5A, 0x9B, 0xF5), (0x1A, 0x5B, 0xB5), (0xA0, 0xA0, 0xA0)]

    def buttons(x, y):
        if not rounded(x % 80, y, 80, 26, 6):
            return (0, 0, 0, 0)
        r, g, b = faces[x // 80]
        return (r, g, b, 255)
    write_png(os.path.join(out, 'buttons.png'), 320, 26, buttons)

    tabs = [(0xDD, 0xE4, 0xEE), (0xC8, 0xDC, 0xF4), (0xFF, 0xFF, 0xFF)]
    write_png(os.path.join(out, 'tabs.png'), 270, 24,
              lambda x, y: tabs[x // 90] + (255,) if y > 0 else (0x90, 0xA0, 0xB8, 255))

    def logo(x, y):
        inside = (x - 23.5) ** 2 + (y - 23.5) ** 2 <= 22 ** 2
        return (0xE0, 0x70, 0x20, 255) if inside else (0, 0, 0, 0)
    write_png(os.path.join(out, 'logo.png'), 48, 48, logo)

    def masked(x, y):
        return (0x00, 0xC0, 0x00) if 4 <= x < 12 and 4 <= y < 12 else (0xFF, 0x00, 0xFF)
    write_bmp(os.path.join(out, 'masked.bmp'), 16, 16, masked)

    write_bmp32(os.path.join(out, 'alpha.bmp'), 16, 8,
                lambda x, y: (0xFF, 0, 0, 0xFF) if x < 8 else (0, 0, 0xFF, 0x80))


if __name__ == '__main__':
    main(sys.argv[1])
