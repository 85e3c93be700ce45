#!/usr/bin/env python3
"""Seeds for the fuzz targets that do not take whole archives: the packed
data of every compressed entry of the archives given, wrapped as each
target expects its input.

  seeds.py OUTDIR ARCHIVE...   writes OUTDIR/lz_decoder_fuzz/* and
                               OUTDIR/comment_fuzz/*
"""
import os
import struct
import sys

MARKER = b'Vek!\x1a\x07\x00'


def entries(data):
    """(packed bytes, unpacked size, crc, version, method, is sub-block)"""
    start = data.find(MARKER)
    if start < 0:
        return
    pos = start + 7
    while pos + 7 <= len(data):
        crc, btype, flags, size = struct.unpack_from('<HBHH', data, pos)
        if size < 7:
            return
        nxt = pos + size
        if btype in (0x74, 0x7A) and size >= 32:
            packed, unpacked, host, dcrc, dos, ver, method, nlen, attr = struct.unpack_from('<IIBIIBBHI', data, pos + 7)
            if flags & 0x100:
                ph, uh = struct.unpack_from('<II', data, pos + 32)
                packed |= ph << 32
                unpacked |= uh << 32
            yield data[nxt:nxt + packed], unpacked, dcrc, ver, method, btype == 0x7A
            nxt += packed
        elif btype == 0x73 and flags & 0x02:
            pass
        elif btype not in (0x73, 0x74, 0x7A, 0x7B) and flags & 0x8000:
            nxt += struct.unpack_from('<I', data, pos + 7)[0]
        if btype == 0x7B:
            return
        pos = nxt


def main(outdir, archives):
    lz = os.path.join(outdir, 'lz_decoder_fuzz')
    cmt = os.path.join(outdir, 'comment_fuzz')
    os.makedirs(lz, exist_ok=True)
    os.makedirs(cmt, exist_ok=True)
    n = 0
    for path in archives:
        data = open(path, 'rb').read()
        for packed, unpacked, crc, ver, method, sub in entries(data):
            if method == 0x30 or not packed:
                continue
            n += 1
            # lz_decoder_fuzz: one file, a 4 MiB destination, the version.
            control = 0x0C | (0x20 if ver >= 36 else 0)
            if unpacked <= 65536:
                control = 0x08 | (0x20 if ver >= 36 else 0)
            open(os.path.join(lz, 'gen%04d' % n), 'wb').write(bytes([control]) + packed[:1 << 20])
            # comment_fuzz: packed, the right declared size and CRC.
            head = bytes([0x02 | (0x04 if ver >= 36 else 0)]) + struct.pack('<II', unpacked & 0xFFFFFF, crc)
            if unpacked < (1 << 24) and len(packed) < (1 << 18):
                open(os.path.join(cmt, 'gen%04d' % n), 'wb').write(head + packed)
    print('seeds.py: %d packed entries' % n)


if __name__ == '__main__':
    main(sys.argv[1], sys.argv[2:])
