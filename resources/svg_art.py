"""Pictures rendered at build time from the SVG sources by rsvg-convert (Debian's librsvg2-bin).

A source draws with a few classes and leaves their colours to the caller:
  plate   a button's face (fill) and its edge (stroke)
  ink     shapes of the pictogram's main colour (fill)
  line    strokes of the pictogram's main colour
  accent  shapes in the pictogram's own colour (fill and stroke)
Any other class is given its CSS whole (see colours(extra=...)).
"""
import os
import shutil
import struct
import subprocess
import sys
import xml.etree.ElementTree as ET

SVG = 'http://www.w3.org/2000/svg'
ET.register_namespace('', SVG)


def colours(plate=None, edge=None, ink=None, line=None, accent=None, extra=None):
    """The CSS declarations per class for one cell."""
    css = dict(extra or {})
    if plate is not None:
        css['plate'] = 'fill:%s;stroke:%s' % (plate, edge or plate)
    if ink is not None:
        css['ink'] = 'fill:%s' % ink
    if line is not None:
        css['line'] = 'stroke:%s' % line
    if accent is not None:
        css['accent'] = 'fill:%s;stroke:%s' % (accent, accent)
    return css


def render(out_png, cells):
    """Renders cells side by side into one PNG. Each cell is (sources, css): the SVG files drawn in
    that order, all as wide as the first, under the classes' CSS of colours()."""
    strip = ET.Element('{%s}svg' % SVG)
    style = ET.SubElement(strip, '{%s}style' % SVG)
    rules = []
    x = height = 0
    for index, (sources, css) in enumerate(cells):
        group = ET.SubElement(strip, '{%s}g' % SVG,
                              {'class': 'c%d' % index, 'transform': 'translate(%d 0)' % x})
        width = None
        for source in sources:
            root = ET.parse(source).getroot()
            w, h = int(root.get('width')), int(root.get('height'))
            width = w if width is None else width
            height = max(height, h)
            group.extend(list(root))
        rules += ['.c%d .%s { %s }' % (index, name, value) for name, value in sorted(css.items())]
        x += width
    style.text = '\n'.join(rules)
    strip.set('width', str(x))
    strip.set('height', str(height))
    strip.set('viewBox', '0 0 %d %d' % (x, height))
    source = os.path.splitext(out_png)[0] + '.svg'
    ET.ElementTree(strip).write(source, encoding='utf-8', xml_declaration=True)
    if shutil.which('rsvg-convert') is None:
        sys.exit('rsvg-convert is missing: install librsvg2-bin (scripts/setup-machine.sh does)')
    subprocess.run(['rsvg-convert', '--format=png', '-o', out_png, source], check=True)
    keep_image_chunks(out_png)


# Chunks that make up the picture. The rest (rsvg-convert writes a background colour, bKGD) only
# cost: GDI+ under Wine reads such a chunk through its metadata readers, and finding them the
# first time takes as long as decoding every picture of the program.
IMAGE_CHUNKS = {b'IHDR', b'PLTE', b'tRNS', b'IDAT', b'IEND'}


def keep_image_chunks(path):
    with open(path, 'rb') as f:
        data = f.read()
    out, at = bytearray(data[:8]), 8
    while at + 12 <= len(data):
        length = struct.unpack('>I', data[at:at + 4])[0]
        end = at + 12 + length
        if data[at + 4:at + 8] in IMAGE_CHUNKS:
            out += data[at:end]
        at = end
    with open(path, 'wb') as f:
        f.write(out)
