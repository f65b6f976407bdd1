#!/usr/bin/python3
"""Makes "tsym", the runtime's small symbol font, from DejaVu Sans.

It keeps the symbols that Inter and JetBrains Mono may lack (currency signs, fractions, arrows, box
drawing, shapes, check marks), maps the four medium triangles U+23F4..U+23F7 that DejaVu lacks onto its
small triangles, and draws a plain clipboard for U+1F4CB, so that the font covers every code point of
its ranges that text in Studio is known to use.

usage: make_tsym.py DejaVuSans.ttf out.ttf
"""
import sys

from fontTools import subset
from fontTools.pens.ttGlyphPen import TTGlyphPen
from fontTools.ttLib import TTFont
from fontTools.ttLib.tables._c_m_a_p import CmapSubtable

RANGES = [
    (0x20A0, 0x20BE),  # currency signs
    (0x2150, 0x215F),  # vulgar fractions
    (0x219A, 0x21FF),  # arrows
    (0x22EE, 0x22EF),  # midline and down-right ellipses
    (0x2318, 0x2318),  # command key
    (0x23CF, 0x23CF),  # eject
    (0x23F4, 0x23F7),  # medium triangles (aliased below)
    (0x2500, 0x259F),  # box drawing, block elements
    (0x25A2, 0x25FF),  # geometric shapes
    (0x2605, 0x2606),  # stars
    (0x2714, 0x2716),  # check and cross marks
    (0x1F4CB, 0x1F4CB),  # clipboard (drawn below)
]

# Medium triangles left, right, up, down -> DejaVu's small black triangles.
TRIANGLES = {0x23F4: 0x25C2, 0x23F5: 0x25B8, 0x23F6: 0x25B4, 0x23F7: 0x25BE}
CLIPBOARD = 0x1F4CB
FAMILY = "Tarq Symbols"


def rect(pen, x0, y0, x1, y1, hole=False):
    # TrueType fills clockwise outlines; a hole runs the other way.
    points = [(x0, y0), (x0, y1), (x1, y1), (x1, y0)]
    if hole:
        points.reverse()
    pen.moveTo(points[0])
    for p in points[1:]:
        pen.lineTo(p)
    pen.closePath()


def clipboard_glyph(font):
    em = font["head"].unitsPerEm
    u = em / 2048.0
    s = lambda v: round(v * u)
    pen = TTGlyphPen(None)
    rect(pen, s(260), s(-120), s(1380), s(1480))           # board
    rect(pen, s(380), s(0), s(1260), s(1360), hole=True)   # its face
    rect(pen, s(560), s(1300), s(1080), s(1620))           # clip
    for y in (1000, 720, 440):                             # lines of writing
        rect(pen, s(520), s(y), s(1120), s(y + 90))
    return pen.glyph(), s(1640), s(260)


def main(src, out):
    font = TTFont(src)
    unicodes = [c for a, b in RANGES for c in range(a, b + 1)]
    options = subset.Options()
    options.name_IDs = ["*"]
    options.notdef_outline = True
    options.glyph_names = True
    subsetter = subset.Subsetter(options)
    subsetter.populate(unicodes=unicodes)
    subsetter.subset(font)

    cmap = dict(font.getBestCmap())
    for code, source in TRIANGLES.items():
        if code not in cmap and source in cmap:
            cmap[code] = cmap[source]

    glyph, advance, lsb = clipboard_glyph(font)
    name = "u%04X" % CLIPBOARD
    order = font.getGlyphOrder()
    if name not in order:
        font.setGlyphOrder(order + [name])
    font["glyf"][name] = glyph
    glyph.recalcBounds(font["glyf"])
    font["hmtx"][name] = (advance, glyph.xMin)
    cmap[CLIPBOARD] = name

    # A BMP table and a full one, so that code points above U+FFFF are found too.
    tables = []
    for fmt, plat, enc in ((4, 3, 1), (12, 3, 10)):
        table = CmapSubtable.newSubtable(fmt)
        table.platformID, table.platEncID, table.language = plat, enc, 0
        table.cmap = {c: g for c, g in cmap.items() if fmt == 12 or c <= 0xFFFF}
        tables.append(table)
    font["cmap"].tables = tables

    names = font["name"]
    names.removeNames(nameID=1)
    names.removeNames(nameID=4)
    names.removeNames(nameID=6)
    names.removeNames(nameID=16)
    names.setName(FAMILY, 1, 3, 1, 0x409)
    names.setName(FAMILY, 4, 3, 1, 0x409)
    names.setName(FAMILY.replace(" ", ""), 6, 3, 1, 0x409)
    font.save(out)


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    main(sys.argv[1], sys.argv[2])
