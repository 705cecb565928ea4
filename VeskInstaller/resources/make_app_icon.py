#!/usr/bin/env python3
"""Writes the installer's application icon (AppIcon.png, 128 x 128): a blue
rounded square with a white downward arrow. Standard library only."""
import struct
import sys
import zlib

SIZE = 128


def inside_rounded_square(x, y, inset=4, radius=28):
    lo, hi = inset, SIZE - inset
    if not (lo <= x < hi and lo <= y < hi):
        return False
    cx = min(max(x, lo + radius), hi - radius)
    cy = min(max(y, lo + radius), hi - radius)
    return (x - cx) ** 2 + (y - cy) ** 2 <= radius ** 2


def inside_arrow(x, y):
    if 54 <= x < 74 and 28 <= y < 70:
        return True
    return 70 <= y < 96 and abs(x - 64) <= (96 - y) * 1.1


def pixel(x, y):
    if not inside_rounded_square(x + 0.5, y + 0.5):
        return (0, 0, 0, 0)
    if inside_arrow(x, y):
        return (255, 255, 255, 255)
    t = y / SIZE
    return (int(20 + 30 * t), int(110 + 40 * t), int(235 - 20 * t), 255)


def main(path):
    rows = b"".join(b"\x00" + b"".join(bytes(pixel(x, y)) for x in range(SIZE)) for y in range(SIZE))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b"")
    with open(path, "wb") as out:
        out.write(png)


if __name__ == "__main__":
    main(sys.argv[1])
