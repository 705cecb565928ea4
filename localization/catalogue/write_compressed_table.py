#!/usr/bin/env python3
"""Writes a string table file: an 8-byte little-endian decompressed size,
then an LZFSE stream of the JSON bytes made of stored blocks ("bvx-",
4-byte little-endian size, raw bytes) and the end-of-stream block ("bvx$").

Usage: write_compressed_table.py <table.json> <output.json.lzfse>
"""

import os
import struct
import sys

# Stored blocks carry a 32-bit size; smaller blocks keep decoders' work even.
BLOCK_SIZE = 1 << 20


def compressed_table(data):
    out = bytearray(struct.pack("<q", len(data)))
    for start in range(0, len(data), BLOCK_SIZE):
        block = data[start:start + BLOCK_SIZE]
        out += b"bvx-" + struct.pack("<I", len(block)) + block
    out += b"bvx$"
    return bytes(out)


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    with open(sys.argv[1], "rb") as f:
        data = f.read()
    os.makedirs(os.path.dirname(os.path.abspath(sys.argv[2])), exist_ok=True)
    with open(sys.argv[2], "wb") as f:
        f.write(compressed_table(data))


if __name__ == "__main__":
    main()
