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

With --zero-fill, runs of all-zero sectors are zero-fill entries that store
nothing, as images made on the original platform have them.

With --zero-tail BYTES, the partition goes on after the volume with one
zero-fill entry of that many bytes (whole sectors): a few KB of image that
declare gigabytes.

With --filled-tail BYTES, the partition goes on after the volume with that
many bytes (whole sectors) of --tail-byte (0 unless given) in chunks of the
chosen kind at its best compression, each stored apart: bytes that
compress to next to nothing (about 1 KB a MiB with zlib, a few dozen bytes
with bzip2).

With --zero-partition BYTES, a second partition ("Apple_HFS") follows the
first, held by one zero-fill entry of that many bytes (whole sectors).

usage: make-dmg.py [--chunks zlib|bzip2|lzfse|raw] [--share-repeats] [--zero-fill]
                   [--zero-tail BYTES] [--filled-tail BYTES [--tail-byte VALUE]]
                   [--zero-partition BYTES] VOLUME.iso OUT.dmg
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
CHUNK_ZERO = 0x00000000
CHUNK_END = 0xFFFFFFFF


def checksum(crc):
    # UDIF checksum record: type 2 (CRC-32), 32 bits, 128 bytes of value.
    return struct.pack('>III', 2, 32, crc) + b'\0' * 124


def gf2_times(matrix, vector):
    total = 0
    row = 0
    while vector:
        if vector & 1:
            total ^= matrix[row]
        vector >>= 1
        row += 1
    return total


def crc32_with_zeros(crc, count):
    """The CRC-32 of some bytes followed by count zero bytes, from the CRC-32
    of those bytes, in a few dozen steps (zlib's crc32_combine)."""
    register = crc ^ 0xFFFFFFFF
    # The operator of one zero bit, then of 2, 4, 8... zero bits.
    operator = [0xEDB88320] + [1 << n for n in range(31)]
    operator = [gf2_times(operator, row) for row in operator]
    operator = [gf2_times(operator, row) for row in operator]
    while count:
        operator = [gf2_times(operator, row) for row in operator]  # one more doubling: bytes
        if count & 1:
            register = gf2_times(operator, register)
        count >>= 1
    return register ^ 0xFFFFFFFF


def crc32_combine(crc1, crc2, length2):
    """The CRC-32 of two pieces of data, from the CRC-32 of each and the
    second one's length."""
    return crc32_with_zeros(crc1, length2) ^ crc2 ^ crc32_with_zeros(0, length2)


def crc32_repeated(crc, length, count):
    """The CRC-32 of count copies of data of that CRC-32 and length, in a
    few dozen steps whatever the count (doubling)."""
    total = 0
    while count:
        if count & 1:
            total = crc32_combine(total, crc, length)
        count >>= 1
        if count:
            crc = crc32_combine(crc, crc, length)
            length *= 2
    return total


def zero_runs(plain):
    """(first sector, sector count, all zero) pieces of plain, in order."""
    pieces = []
    zero = bytes(SECTOR)
    for sector in range(len(plain) // SECTOR):
        is_zero = plain[sector * SECTOR:(sector + 1) * SECTOR] == zero
        if pieces and pieces[-1][2] == is_zero:
            pieces[-1][1] += 1
        else:
            pieces.append([sector, 1, is_zero])
    return pieces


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


# As small as each kind makes a run of one byte, as a hostile image would
# have it.
BEST_COMPRESSORS = dict(COMPRESSORS, zlib=(CHUNK_ZLIB, lambda plain: zlib.compress(plain, 9)))


def pack_chunk(plain, chunks_kind, cache, compressors=COMPRESSORS):
    if chunks_kind == 'raw':
        return CHUNK_RAW, bytes(plain)
    kind, compress = compressors[chunks_kind]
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


def mish_table(first_sector, sectors, crc, chunks):
    return (struct.pack('>4sIQQQII', b'mish', 1, first_sector, sectors, 0, 0, 0) + b'\0' * 24
            + checksum(crc) + struct.pack('>I', len(chunks)) + b''.join(chunks))


def main(source, target, chunks_kind='zlib', share_repeats=False, zero_fill=False, zero_tail=0,
         filled_tail=0, tail_byte=0, zero_partition=0):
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
        pieces = []
        for start in range(0, sectors, CHUNK_SECTORS):
            count = min(CHUNK_SECTORS, sectors - start)
            if not zero_fill:
                pieces.append((start, count, False))
                continue
            plain = view[start * SECTOR:(start + count) * SECTOR]
            pieces += [(start + first, n, is_zero) for first, n, is_zero in zero_runs(plain)]
        for start, count, is_zero in pieces:
            if is_zero:
                chunks.append(struct.pack('>IIQQQQ', CHUNK_ZERO, 0, start, count, offset, 0))
                continue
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
        volume_crc = zlib.crc32(raw) & 0xffffffff
        if zero_tail:
            tail_sectors = -(-zero_tail // SECTOR)
            chunks.append(struct.pack('>IIQQQQ', CHUNK_ZERO, 0, sectors, tail_sectors, offset, 0))
            volume_crc = crc32_with_zeros(volume_crc, tail_sectors * SECTOR)
            sectors += tail_sectors
        if filled_tail:
            tail_sectors = -(-filled_tail // SECTOR)
            # Packed once per length (every chunk but the last is whole).
            packed = {}
            for start in range(sectors, sectors + tail_sectors, CHUNK_SECTORS):
                count = min(CHUNK_SECTORS, sectors + tail_sectors - start)
                if count not in packed:
                    packed[count] = pack_chunk(bytes([tail_byte]) * (count * SECTOR), chunks_kind, {},
                                               BEST_COMPRESSORS)
                kind, body = packed[count]
                chunks.append(struct.pack('>IIQQQQ', kind, 0, start, count, offset, len(body)))
                out.write(body)
                data_crc = zlib.crc32(body, data_crc)
                offset += len(body)
            # Whole chunks, then what is left of the last one.
            whole, rest = divmod(tail_sectors, CHUNK_SECTORS)
            chunk_bytes = CHUNK_SECTORS * SECTOR
            volume_crc = crc32_combine(volume_crc, crc32_repeated(zlib.crc32(bytes([tail_byte]) * chunk_bytes),
                                                                  chunk_bytes, whole), whole * chunk_bytes)
            volume_crc = crc32_combine(volume_crc, zlib.crc32(bytes([tail_byte]) * (rest * SECTOR)), rest * SECTOR)
            sectors += tail_sectors
        chunks.append(struct.pack('>IIQQQQ', CHUNK_END, 0, sectors, 0, offset, 0))

        partitions = [('whole disk (Apple_ISO : 0)', mish_table(0, sectors, volume_crc, chunks), volume_crc)]
        total_sectors = sectors
        if zero_partition:
            zero_sectors = -(-zero_partition // SECTOR)
            zero_crc = crc32_with_zeros(0, zero_sectors * SECTOR)
            entries = [struct.pack('>IIQQQQ', CHUNK_ZERO, 0, 0, zero_sectors, offset, 0),
                       struct.pack('>IIQQQQ', CHUNK_END, 0, zero_sectors, 0, offset, 0)]
            partitions.append(('disk image (Apple_HFS : 1)', mish_table(sectors, zero_sectors, zero_crc, entries),
                               zero_crc))
            total_sectors += zero_sectors
        xml = plistlib.dumps({'resource-fork': {'blkx': [{
            'Attributes': '0x0050', 'CFName': name, 'Data': mish, 'ID': str(index), 'Name': name}
            for index, (name, mish, _) in enumerate(partitions)]}})
        master = zlib.crc32(b''.join(struct.pack('>I', crc) for _, _, crc in partitions))
        koly = (struct.pack('>4sIIIQQQQQII16s', b'koly', 4, 512, 1, 0, 0, offset, 0, 0, 1, 1, b'\0' * 16)
                + checksum(data_crc & 0xffffffff) + struct.pack('>QQ', offset, len(xml)) + b'\0' * 120
                + checksum(master & 0xffffffff)
                + struct.pack('>IQ', 1, total_sectors) + b'\0' * 12)
        assert len(koly) == 512
        out.write(xml)
        out.write(koly)
    os.replace(part, target)


if __name__ == '__main__':
    parser = argparse.ArgumentParser(usage=__doc__)
    # A bad argument is one line naming it, not the whole usage first.
    parser.error = lambda message: (print('%s: %s (--help for usage)' % (parser.prog, message), file=sys.stderr), sys.exit(2))
    parser.add_argument('--chunks', choices=['zlib', 'bzip2', 'lzfse', 'raw'], default='zlib')
    parser.add_argument('--share-repeats', action='store_true')
    parser.add_argument('--zero-fill', action='store_true')
    parser.add_argument('--zero-tail', type=int, default=0)
    parser.add_argument('--filled-tail', type=int, default=0)
    parser.add_argument('--tail-byte', type=lambda text: int(text, 0), default=0, choices=range(256),
                        metavar='VALUE')
    parser.add_argument('--zero-partition', type=int, default=0)
    parser.add_argument('volume')
    parser.add_argument('out')
    args = parser.parse_args()
    main(args.volume, args.out, args.chunks, args.share_repeats, args.zero_fill, args.zero_tail,
         args.filled_tail, args.tail_byte, args.zero_partition)
