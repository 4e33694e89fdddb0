#!/usr/bin/env python3
"""make_images.py OUTDIR: the bitmaps and PNG images of the two task-module libraries.

Flat colours throughout, so that screenshots can be checked pixel by pixel:
  page.bmp       502  21x9 page body, one dark grey
  check.bmp      211  26x13 check-box strip: checked frame at x 0, unchecked at x 13
  exclusive.bmp  213  26x13 exclusive-check strip on a magenta ground (the transparent colour)
  icon_a.bmp     214  16x16 row icon A     icon_b.bmp 215  16x16 row icon B
  button.png     1002 (and 1004) 115x29 push button face    button_hover.png 1003
  home.png       1012 4 states of 30x30: the return-home button
  stat15.png     1016 4 states of 16x16: the page's status marks
  job_<name>.png 1022-1028, 1039 4 states of 26x26: the defragmenter's job and run buttons, a
                 square of the button's own colour on the state's ground; state 3 (disabled) is
                 the ground alone
  stat_<name>.png 1029-1033 16x16: the defragmenter's statistics marks, one flat colour each
The message box's frames (4, 29) and close button (100) are the main program's.
"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..'))
from image_writers import write_bmp, write_png  # noqa: E402

PAGE = (0x2D, 0x2D, 0x2D)
BOX = (0xF0, 0xF0, 0xF0)
BOX_EDGE = (0x80, 0x80, 0x80)
TICK = (0x28, 0x64, 0xA5)
MAGENTA = (0xFF, 0x00, 0xFF)
BUTTON = (0x28, 0x64, 0xA5)
BUTTON_HOVER = (0x3A, 0x80, 0xC8)
STATES = [(0xC8, 0xC8, 0xC8), (0xFF, 0xFF, 0xFF), (0x96, 0x96, 0x96), (0x60, 0x60, 0x60)]


def main(out):
    os.makedirs(out, exist_ok=True)

    def at(name):
        return os.path.join(out, name)

    write_bmp(at('page.bmp'), 21, 9, lambda x, y: PAGE)

    def check(x, y):
        frame, fx = divmod(x, 13)
        if fx in (0, 12) or y in (0, 12):
            return BOX_EDGE
        if frame == 0 and 3 <= fx <= 9 and 3 <= y <= 9:
            return TICK
        return BOX
    write_bmp(at('check.bmp'), 26, 13, check)

    def exclusive(x, y):
        frame, fx = divmod(x, 13)
        d2 = (fx - 6) ** 2 + (y - 6) ** 2
        if d2 > 36:
            return MAGENTA
        return TICK if frame == 0 and d2 <= 9 else BOX
    write_bmp(at('exclusive.bmp'), 26, 13, exclusive)
    write_bmp(at('icon_a.bmp'), 16, 16, lambda x, y: (0xF0, 0x8C, 0x1E))
    write_bmp(at('icon_b.bmp'), 16, 16, lambda x, y: (0x3C, 0xB4, 0x3C))

    def button(face):
        return lambda x, y: ((0x1E, 0x1E, 0x1E, 255) if x in (0, 114) or y in (0, 28) else
                             face + (255,))
    write_png(at('button.png'), 115, 29, button(BUTTON))
    write_png(at('button_hover.png'), 115, 29, button(BUTTON_HOVER))

    def states(subwidth, height):
        return lambda x, y: STATES[x // subwidth] + (255,)
    write_png(at('home.png'), 30 * 4, 30, states(30, 30))
    write_png(at('stat15.png'), 16 * 4, 16, states(16, 16))

    glyphs = {'analyse': (0x3C, 0xB4, 0x3C), 'defrag': (0x28, 0x64, 0xA5), 'fullopt': (0xA5, 0x28, 0x64),
              'mftopt': (0x6A, 0x5A, 0xCD), 'pause': (0xF0, 0x8C, 0x1E), 'quickopt': (0x1E, 0xB4, 0xB4),
              'stop': (0xC8, 0x1E, 0x1E), 'goon': (0x8C, 0xC8, 0x1E)}
    for name, glyph in glyphs.items():
        def job(x, y, glyph=glyph):
            state, fx = divmod(x, 26)
            if state < 3 and 7 <= fx <= 18 and 7 <= y <= 18:
                return glyph + (255,)
            return STATES[state] + (255,)
        write_png(at('job_%s.png' % name), 26 * 4, 26, job)
    marks = {'folder': (0xFF, 0xD7, 0x00), 'file': (0xE6, 0xE6, 0xE6), 'frag': (0xFF, 0x45, 0x00),
             'compressed': (0x00, 0xBF, 0xFF), 'mft': (0x6A, 0x5A, 0xCD)}
    for name, colour in marks.items():
        write_png(at('stat_%s.png' % name), 16, 16, lambda x, y, colour=colour: colour + (255,))


if __name__ == '__main__':
    main(sys.argv[1])
