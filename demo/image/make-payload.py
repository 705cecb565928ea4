#!/usr/bin/env python3
"""Writes SIZE_MB of payload that compresses like a real application's files
(zlib level 1 keeps about 60% of it), not like random data (which does not
compress at all and so never exercises a disk image's compressed chunks).

It is words drawn from a vocabulary of short random byte strings, the way
machine code and resources repeat short sequences. An 8 MiB pattern is made
once and repeated: disk-image chunks are compressed one MiB at a time, so a
repeat that far apart is invisible to them.

usage: make-payload.py SIZE_MB OUT
"""
import os
import random
import sys

PATTERN_BYTES = 8 << 20


def pattern():
    rng = random.Random(0x5EED)
    words = [rng.randbytes(rng.randint(2, 12)) for _ in range(4096)]
    parts, size = [], 0
    while size < PATTERN_BYTES:
        word = words[rng.randrange(len(words))]
        parts.append(word)
        size += len(word)
    return b''.join(parts)[:PATTERN_BYTES]


def main(size_mb, out):
    remaining = size_mb << 20
    block = pattern()
    with open(out, 'wb') as f:
        while remaining > 0:
            f.write(block[:remaining])
            remaining -= len(block)


if __name__ == '__main__':
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    main(int(sys.argv[1]), sys.argv[2])
