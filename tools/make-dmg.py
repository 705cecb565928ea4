#!/usr/bin/env python3
"""Wraps a raw disk image (such as an ISO 9660 file system) in a UDIF .dmg.

Usage: make-dmg.py INPUT.iso OUTPUT.dmg

The image is stored as zlib chunks of 1 MiB (block type 0x80000005) with a
"blkx" resource describing one whole-disk partition, and ends in the 512-byte
"koly" trailer with CRC32 checksums of the data and of the partition.

Make the ISO with Rock Ridge and without Joliet, so links and modes survive:
    xorriso -as mkisofs -r -V NAME -o image.iso folder
"""
import plistlib
import struct
import sys
import zlib


def main(source, target):
    raw = open(source, 'rb').read()
    raw += b'\0' * (-len(raw) % 512)
    sectors = len(raw) // 512
    data = bytearray()
    chunks = []
    for s in range(0, sectors, 2048):
        n = min(2048, sectors - s)
        comp = zlib.compress(raw[s * 512:(s + n) * 512])
        chunks.append(struct.pack('>IIQQQQ', 0x80000005, 0, s, n, len(data), len(comp)))
        data += comp
    chunks.append(struct.pack('>IIQQQQ', 0xFFFFFFFF, 0, sectors, 0, len(data), 0))  # terminator
    crc = zlib.crc32(raw) & 0xffffffff

    def checksum(value):  # UDIF checksum, CRC32
        return struct.pack('>III', 2, 32, value) + b'\0' * 124

    mish = struct.pack('>4sIQQQII', b'mish', 1, 0, sectors, 0, 0, 0) + b'\0' * 24 + checksum(crc) \
        + struct.pack('>I', len(chunks)) + b''.join(chunks)
    xml = plistlib.dumps({'resource-fork': {'blkx': [{
        'Attributes': '0x0050', 'CFName': 'whole disk (Apple_ISO : 0)',
        'Data': mish, 'ID': '0', 'Name': 'whole disk (Apple_ISO : 0)'}]}})
    koly = struct.pack('>4sIIIQQQQQII16s', b'koly', 4, 512, 1, 0, 0, len(data), 0, 0, 1, 1, b'\0' * 16) \
        + checksum(zlib.crc32(bytes(data)) & 0xffffffff) + struct.pack('>QQ', len(data), len(xml)) \
        + b'\0' * 120 + checksum(zlib.crc32(struct.pack('>I', crc)) & 0xffffffff) \
        + struct.pack('>IQ', 1, sectors) + b'\0' * 12
    assert len(koly) == 512
    with open(target, 'wb') as out:
        out.write(bytes(data) + xml + koly)


if __name__ == '__main__':
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    main(sys.argv[1], sys.argv[2])
