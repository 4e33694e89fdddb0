#!/usr/bin/env python3
"""make_images.py OUTDIR: the bitmaps and PNG images of the two task-module libraries.

The page's frame and the list control's marks are flat colours, so that screenshots can be
checked pixel by pixel:
  page.bmp       502  21x9 page body, one dark grey
  check.bmp      211  26x13 check-box strip: checked frame at x 0, unchecked at x 13
  exclusive.bmp  213  26x13 exclusive-check strip on a magenta ground (the transparent colour)
  icon_a.bmp     214  16x16 row icon A     icon_b.bmp 215  16x16 row icon B
The pictograms are rendered from the SVG sources in art/ (see svg_art.py):
  button.png     1002 (and 1004) 115x29 push button face, light under a dark caption
  button_hover.png 1003
  home.png       1012 4 states of 92x26: the return-home button
  stat15.png     1016 4 status marks of 16x16: all right, warning, error, information
  job_<name>.png 1022-1028, 1039 4 states of 26x26: the defragmenter's job and run buttons
  stat_<name>.png 1029-1033 16x16: the defragmenter's statistics marks
Button states, left to right: normal, hover, pushed, disabled.
The message box's frames (4, 29) and close button (100) are the main program's.
"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..'))
from image_writers import write_bmp  # noqa: E402
from svg_art import colours, render  # noqa: E402

ART = os.path.join(os.path.dirname(os.path.abspath(__file__)), 'art')

PAGE = (0x2D, 0x2D, 0x2D)
BOX = (0xF0, 0xF0, 0xF0)
BOX_EDGE = (0x80, 0x80, 0x80)
TICK = (0x28, 0x64, 0xA5)
MAGENTA = (0xFF, 0x00, 0xFF)
# Faces of the job and run buttons and of the return-home button on the dark page, per state;
# every pictogram keeps at least 3:1 against its face, the disabled one included.
FACES = [colours(plate='#3A3F45', edge='#5B626B', ink='#E8EBEE', line='#E8EBEE'),
         colours(plate='#46627F', edge='#8DB4DB', ink='#FFFFFF', line='#FFFFFF'),
         colours(plate='#263A4F', edge='#46627F', ink='#CFD8E1', line='#CFD8E1'),
         colours(plate='#333333', edge='#3D3D3D', ink='#8C8C8C', line='#8C8C8C', accent='#8C8C8C')]
# The pictogram's own colour of each job and run button (the disabled state greys it).
JOBS = {'analyse': '#6CC24A', 'defrag': '#4FA3E0', 'fullopt': '#E8A838', 'mftopt': '#B59AF0',
        'quickopt': '#F2C94C', 'pause': '#E8EBEE', 'goon': '#6CC24A', 'stop': '#E8665A'}
MARKS = [('mark_ok', colours(accent='#3FA34D', line='#FFFFFF')),
         ('mark_warning', colours(accent='#F0B429', ink='#1E1E1E', line='#1E1E1E')),
         ('mark_error', colours(accent='#D64541', line='#FFFFFF')),
         ('mark_info', colours(accent='#3D8BD9', ink='#FFFFFF', line='#FFFFFF'))]
STATISTICS = {'folder': colours(accent='#F2C14E', ink='#7A5C12'),
              'file': colours(accent='#E6E6E6', line='#7A7A7A'),
              'frag': colours(accent='#FF6A3D'),
              'compressed': colours(accent='#29B6F6', line='#E6E6E6'),
              'mft': colours(accent='#8C7DF0', line='#2D2D2D')}
# The push button's face under a black caption (grey 808080 when disabled): light enough for
# both, its corners in the page's colour.
BUTTON_FACES = {'button': {'page': 'fill:#2D2D2D', 'face-top': 'stop-color:#FFFFFF',
                           'face-bottom': 'stop-color:#E6EBF0', 'edge': 'stroke:#8795A3'},
                'button_hover': {'page': 'fill:#2D2D2D', 'face-top': 'stop-color:#FFFFFF',
                                 'face-bottom': 'stop-color:#D6E6F7', 'edge': 'stroke:#3D7CC0'}}


def art(name):
    return os.path.join(ART, name + '.svg')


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

    for name, css in BUTTON_FACES.items():
        render(at(name + '.png'), [([art('button_face')], css)])
    render(at('home.png'), [([art('home')], face) for face in FACES])
    render(at('stat15.png'), [([art(mark)], css) for mark, css in MARKS])
    for name, colour in JOBS.items():
        cells = []
        for state, face in enumerate(FACES):
            css = dict(face)
            if state < 3:
                css.update(colours(accent=colour))
            cells.append(([art('job_plate'), art('job_' + name)], css))
        render(at('job_%s.png' % name), cells)
    for name, css in STATISTICS.items():
        render(at('stat_%s.png' % name), [([art('stat_' + name)], css)])


if __name__ == '__main__':
    main(sys.argv[1])
