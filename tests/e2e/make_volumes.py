#!/usr/bin/env python3
"""Writes a two-volume Vek archive of stored files, with one file split
across the volumes (vekpack writes no volumes).

  make_volumes.py OUT1 OUT2 FIRST SPLIT LAST

OUT1 holds FIRST whole and the first half of SPLIT; OUT2 the rest of SPLIT
and LAST whole. Entries are stored under their base names.
"""
import os
import struct
import sys
import zlib

MARKER = b'Vek!\x1a\x07\x00'
DOS_TIME = ((2021 - 1980) << 25) | (1 << 21) | (2 << 16) | (12 << 11)


def seal(block):
    block[5:7] = struct.pack('<H', len(block))
    check = zlib.crc32(bytes(block[2:])) & 0xFFFF
    block[0:2] = struct.pack('<H', check)
    return bytes(block)


def start(flags):
    # main header: another volume follows / is part of a set (0x0001)
    return MARKER + seal(bytearray(struct.pack('<HBHH', 0, 0x73, flags, 0) + bytes(6)))


def entry(name, flags, part, unpacked, crc):
    raw = name.encode()
    head = bytearray(struct.pack('<HBHH', 0, 0x74, flags, 0))
    head += struct.pack('<IIBIIBBHI', len(part), unpacked, 2, crc, DOS_TIME, 29, 0x30, len(raw), 0x20)
    return seal(head + raw) + part


def end(flags):
    return seal(bytearray(struct.pack('<HBHH', 0, 0x7B, flags, 0)))


def main():
    out1, out2, first, split, last = sys.argv[1:6]
    data = {p: open(p, 'rb').read() for p in (first, split, last)}
    s = data[split]
    half = len(s) // 2
    n = os.path.basename
    v1 = start(0x0001)
    v1 += entry(n(first), 0, data[first], len(data[first]), zlib.crc32(data[first]))
    v1 += entry(n(split), 0x0002, s[:half], len(s), zlib.crc32(s[:half]))
    v1 += end(0x0001)
    v2 = start(0x0001)
    v2 += entry(n(split), 0x0001, s[half:], len(s), zlib.crc32(s))
    v2 += entry(n(last), 0, data[last], len(data[last]), zlib.crc32(data[last]))
    v2 += end(0)
    open(out1, 'wb').write(v1)
    open(out2, 'wb').write(v2)


if __name__ == '__main__':
    main()
