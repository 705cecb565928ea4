#!/usr/bin/env python3
# Writes ProportionalDigits.ttf, the fixture font of the monospaced-digit
# tests: its digits are proportional ("1" is half as wide as "0") unless
# the OpenType "tnum" feature swaps in tabular ones, all as wide as "0".
# The installed families the tests pin have tabular digits either way.
# Needs python3-fonttools; run it again only to change the font.
import os

from fontTools.feaLib.builder import addOpenTypeFeaturesFromString
from fontTools.fontBuilder import FontBuilder
from fontTools.pens.ttGlyphPen import TTGlyphPen

DIGITS = ["zero", "one", "two", "three", "four", "five", "six", "seven", "eight", "nine"]
PROPORTIONAL = [600, 300, 520, 540, 600, 540, 580, 480, 580, 580]
TABULAR = 600


def box(advance):
    # Ink inset from both sides, so each digit draws as a bar of its own.
    pen = TTGlyphPen(None)
    pen.moveTo((60, 0))
    pen.lineTo((60, 700))
    pen.lineTo((advance - 60, 700))
    pen.lineTo((advance - 60, 0))
    pen.closePath()
    return pen.glyph()


names = [".notdef", "space"] + DIGITS + [d + ".tnum" for d in DIGITS]
glyphs = {".notdef": box(500), "space": TTGlyphPen(None).glyph()}
metrics = {".notdef": (500, 60), "space": (250, 0)}
for name, advance in zip(DIGITS, PROPORTIONAL):
    glyphs[name] = box(advance)
    metrics[name] = (advance, 60)
    glyphs[name + ".tnum"] = box(TABULAR)
    metrics[name + ".tnum"] = (TABULAR, 60)

builder = FontBuilder(1000, isTTF=True)
builder.setupGlyphOrder(names)
cmap = {0x20: "space"}
cmap.update({0x30 + i: d for i, d in enumerate(DIGITS)})
builder.setupCharacterMap(cmap)
builder.setupGlyf(glyphs)
builder.setupHorizontalMetrics(metrics)
builder.setupHorizontalHeader(ascent=800, descent=-200)
builder.setupNameTable({"familyName": "Proportional Digits Test", "styleName": "Regular"})
builder.setupOS2(sTypoAscender=800, sTypoDescender=-200, usWinAscent=800, usWinDescent=200)
builder.setupPost()
addOpenTypeFeaturesFromString(
    builder.font,
    "languagesystem DFLT dflt;\nlanguagesystem latn dflt;\n"
    "feature tnum { sub [%s] by [%s]; } tnum;\n" % (" ".join(DIGITS), " ".join(d + ".tnum" for d in DIGITS)),
)
builder.save(os.path.join(os.path.dirname(os.path.abspath(__file__)), "ProportionalDigits.ttf"))
