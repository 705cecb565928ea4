#!/usr/bin/env python3
"""Wraps a raw volume image (an ISO 9660 file) in a UDIF disk image (.dmg).

The result is a read-only UDIF image with one partition map entry ("blkx")
covering the whole volume: chunks of 1 MiB, each compressed with the chosen
kind, or stored raw when compression does not pay (random padding), with the
CRC-32 data and master checksums filled in, so 7-Zip and the project's
disk-image tool read it without warnings.

Chunk kinds: zlib (the default, as most images are made), bzip2, lzfse and
raw. Nothing on Debian encodes LZFSE, so lzfse chunks are written here as
LZFSE streams of one LZVN block from a simple greedy parse (the format's
fast mode; real images may also carry FSE-coded blocks).

With --share-repeats, chunks equal to an earlier one point at its stored
bytes instead of storing them again, as no honest image does: a test image
whose few KB decode to far more.

usage: make-dmg.py [--chunks zlib|bzip2|lzfse|raw] [--share-repeats] VOLUME.iso OUT.dmg
"""
import argparse
import bz2
import hashlib
import os
import plistlib
import struct
import sys
import zlib

SECTOR = 512
CHUNK_SECTORS = 2048          # 1 MiB of volume data per chunk
CHUNK_ZLIB = 0x80000005
CHUNK_BZIP2 = 0x80000006
CHUNK_LZFSE = 0x80000007
CHUNK_RAW = 0x00000001
CHUNK_END = 0xFFFFFFFF


def checksum(crc):
    # UDIF checksum record: type 2 (CRC-32), 32 bits, 128 bytes of value.
    return struct.pack('>III', 2, 32, crc) + b'\0' * 124


def lzvn_matches(plain):
    """Greedy LZ77 parse for LZVN: (literal start, literal end, distance,
    length) per match, distances within the 16 bits LZVN can express."""
    table = {}
    n = len(plain)
    i = literal_start = 0
    while i + 4 <= n:
        key = plain[i:i + 4]
        candidate = table.get(key)
        table[key] = i
        if candidate is None or i - candidate > 0xFFFF:
            i += 1
            continue
        length = 4
        while i + length < n and plain[candidate + length] == plain[i + length]:
            length += 1
        yield literal_start, i, i - candidate, length
        i += length
        literal_start = i
    yield literal_start, n, 0, 0


def lzfse_chunk(plain):
    # One LZVN block ("bvxn", raw and payload sizes) and the end-of-stream
    # block. Literals go in literal opcodes (at most 271 a run); a match is
    # one long-distance opcode (length 3 to 10, 16-bit distance) followed by
    # match-only opcodes that reuse its distance for the rest of its length.
    payload = bytearray()
    for start, end, distance, length in lzvn_matches(bytes(plain)):
        for run_start in range(start, end, 271):
            run = plain[run_start:min(end, run_start + 271)]
            payload += bytes([0xE0, len(run) - 16]) if len(run) >= 16 else bytes([0xE0 | len(run)])
            payload += run
        if length:
            first = min(length, 10)
            payload += bytes([((first - 3) << 3) | 0x07, distance & 0xFF, distance >> 8])
            rest = length - first
            while rest:
                part = min(rest, 271)
                payload += bytes([0xF0, part - 16]) if part >= 16 else bytes([0xF0 | part])
                rest -= part
    payload += b'\x06' + b'\0' * 7
    return b'bvxn' + struct.pack('<II', len(plain), len(payload)) + bytes(payload) + b'bvx$'


COMPRESSORS = {
    'zlib': (CHUNK_ZLIB, lambda plain: zlib.compress(plain, 1)),
    'bzip2': (CHUNK_BZIP2, lambda plain: bz2.compress(plain, 9)),
    'lzfse': (CHUNK_LZFSE, lzfse_chunk),
}


def pack_chunk(plain, chunks_kind, cache):
    if chunks_kind == 'raw':
        return CHUNK_RAW, bytes(plain)
    kind, compress = COMPRESSORS[chunks_kind]
    # Large payloads repeat whole chunks; compressing each distinct one once
    # keeps big bzip2 images quick to make.
    key = hashlib.blake2b(plain, digest_size=16).digest()
    if key not in cache:
        packed = compress(plain)
        if len(packed) >= len(plain):
            cache[key] = (CHUNK_RAW, bytes(plain))
        else:
            cache[key] = (kind, packed)
    return cache[key]


def main(source, target, chunks_kind='zlib', share_repeats=False):
    with open(source, 'rb') as f:
        raw = f.read()
    raw += b'\0' * (-len(raw) % SECTOR)
    sectors = len(raw) // SECTOR
    view = memoryview(raw)

    data_crc = 0
    offset = 0
    chunks = []
    cache = {}
    stored = {}
    part = '%s.part.%d' % (target, os.getpid())
    with open(part, 'wb') as out:
        for start in range(0, sectors, CHUNK_SECTORS):
            count = min(CHUNK_SECTORS, sectors - start)
            plain = view[start * SECTOR:(start + count) * SECTOR]
            kind, body = pack_chunk(plain, chunks_kind, cache)
            if share_repeats and body in stored:
                chunks.append(struct.pack('>IIQQQQ', kind, 0, start, count, stored[body], len(body)))
                continue
            stored[body] = offset
            chunks.append(struct.pack('>IIQQQQ', kind, 0, start, count, offset, len(body)))
            out.write(body)
            data_crc = zlib.crc32(body, data_crc)
            offset += len(body)
        chunks.append(struct.pack('>IIQQQQ', CHUNK_END, 0, sectors, 0, offset, 0))

        volume_crc = zlib.crc32(raw) & 0xffffffff
        mish = (struct.pack('>4sIQQQII', b'mish', 1, 0, sectors, 0, 0, 0) + b'\0' * 24
                + checksum(volume_crc) + struct.pack('>I', len(chunks)) + b''.join(chunks))
        xml = plistlib.dumps({'resource-fork': {'blkx': [{
            'Attributes': '0x0050', 'CFName': 'whole disk (Apple_ISO : 0)', 'Data': mish,
            'ID': '0', 'Name': 'whole disk (Apple_ISO : 0)'}]}})
        koly = (struct.pack('>4sIIIQQQQQII16s', b'koly', 4, 512, 1, 0, 0, offset, 0, 0, 1, 1, b'\0' * 16)
                + checksum(data_crc & 0xffffffff) + struct.pack('>QQ', offset, len(xml)) + b'\0' * 120
                + checksum(zlib.crc32(struct.pack('>I', volume_crc)) & 0xffffffff)
                + struct.pack('>IQ', 1, sectors) + b'\0' * 12)
        assert len(koly) == 512
        out.write(xml)
        out.write(koly)
    os.replace(part, target)


if __name__ == '__main__':
    parser = argparse.ArgumentParser(usage=__doc__)
    parser.add_argument('--chunks', choices=['zlib', 'bzip2', 'lzfse', 'raw'], default='zlib')
    parser.add_argument('--share-repeats', action='store_true')
    parser.add_argument('volume')
    parser.add_argument('out')
    args = parser.parse_args()
    main(args.volume, args.out, args.chunks, args.share_repeats)
