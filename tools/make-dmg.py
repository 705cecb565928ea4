#!/usr/bin/env python3
"""Wraps a raw volume image (an ISO 9660 file) in a UDIF disk image (.dmg).

The result is a read-only UDIF image with one partition map entry ("blkx")
covering the whole volume: chunks of 1 MiB, each stored zlib-compressed, or
uncopied-raw when compression does not pay (random padding), with the
CRC-32 data and master checksums filled in, so 7-Zip and the project's
disk-image tool read it without warnings.

usage: make-dmg.py VOLUME.iso OUT.dmg
"""
import os
import plistlib
import struct
import sys
import zlib

SECTOR = 512
CHUNK_SECTORS = 2048          # 1 MiB of volume data per chunk
CHUNK_ZLIB = 0x80000005
CHUNK_RAW = 0x00000001
CHUNK_END = 0xFFFFFFFF


def checksum(crc):
    # UDIF checksum record: type 2 (CRC-32), 32 bits, 128 bytes of value.
    return struct.pack('>III', 2, 32, crc) + b'\0' * 124


def main(source, target):
    with open(source, 'rb') as f:
        raw = f.read()
    raw += b'\0' * (-len(raw) % SECTOR)
    sectors = len(raw) // SECTOR
    view = memoryview(raw)

    data_crc = 0
    offset = 0
    chunks = []
    part = '%s.part.%d' % (target, os.getpid())
    with open(part, 'wb') as out:
        for start in range(0, sectors, CHUNK_SECTORS):
            count = min(CHUNK_SECTORS, sectors - start)
            plain = view[start * SECTOR:(start + count) * SECTOR]
            packed = zlib.compress(plain, 1)
            if len(packed) < len(plain):
                kind, body = CHUNK_ZLIB, packed
            else:
                kind, body = CHUNK_RAW, bytes(plain)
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
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    main(sys.argv[1], sys.argv[2])
