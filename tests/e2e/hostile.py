#!/usr/bin/env python3
"""Hostile archives for the end-to-end table, written block by block.

  hostile.py sizes OUT       sizes far beyond the data
  hostile.py many N OUT      N entries that are never extracted between two
                             files that are
  hostile.py names OUT       names at the length limits
  hostile.py deep N OUT      a folder tree N levels deep
  hostile.py damage ARCHIVE NAME   flips a byte in the middle of the packed
                             data of entry NAME, in place

Every archive starts and ends with a good file (first.txt, last.txt) where
the damage lets the walk reach it. Prints nothing; exit 0.
"""
import struct
import sys
import zlib

MARKER = b'Vek!\x1a\x07\x00'
DOS_TIME = ((2021 - 1980) << 25) | (6 << 21) | (15 << 16) | (13 << 11) | (45 << 5) | 15


def seal(h, covered=None):
    h[5:7] = struct.pack('<H', len(h))
    crc = zlib.crc32(bytes(h[2:covered if covered else len(h)])) & 0xFFFF
    h[0:2] = struct.pack('<H', crc)
    return bytes(h)


def main_header(flags=0):
    return seal(bytearray(struct.pack('<HBHH', 0, 0x73, flags, 0) + struct.pack('<HI', 0, 0)))


def entry(name, data, btype=0x74, flags=0, packed=None, unpacked=None, crc=None, attributes=0x20,
          method=0x30, version=29, with_data=True):
    packed = len(data) if packed is None else packed
    unpacked = len(data) if unpacked is None else unpacked
    crc = zlib.crc32(data) if crc is None else crc
    if packed >= 1 << 32 or unpacked >= 1 << 32:
        flags |= 0x100
    h = bytearray(struct.pack('<HBHH', 0, btype, flags, 0))
    h += struct.pack('<IIBIIBBHI', packed & 0xFFFFFFFF, unpacked & 0xFFFFFFFF, 2, crc, DOS_TIME,
                     version, method, len(name), attributes)
    if flags & 0x100:
        h += struct.pack('<II', packed >> 32, unpacked >> 32)
    h += name
    return seal(h) + (data if with_data else b'')


def folder(name):
    return entry(name, b'', flags=0xE0, attributes=0x10)


def end_block():
    return seal(bytearray(struct.pack('<HBHH', 0, 0x7B, 0, 0)))


def write(path, blocks, main_flags=0):
    with open(path, 'wb') as f:
        f.write(MARKER + main_header(main_flags))
        for b in blocks:
            f.write(b)


FIRST = entry(b'first.txt', b'first file\n')
LAST = entry(b'last.txt', b'last file\n')


def sizes(out):
    blocks = [FIRST]
    # A comment that claims 4 GiB.
    blocks.append(entry(b'CMT', b'Just a comment', btype=0x7A, unpacked=0xFFFFFFF0, attributes=0))
    # Less data than declared, CRC of what is there: the file gets what came.
    blocks.append(entry(b'short.txt', b'only these bytes\n', unpacked=5000))
    blocks.append(entry(b'huge.txt', b'tiny\n', unpacked=1 << 44))
    blocks.append(entry(b'unknown-size.txt', b'size not stored\n', unpacked=0xFFFFFFFF))
    blocks.append(LAST)
    # Packed data declared far beyond the end of the file: the CRC fails,
    # nothing of it stays.
    blocks.append(entry(b'cut.bin', b'the rest of the file', packed=1 << 40, unpacked=1 << 40,
                        crc=0x12345678))
    # The comment must come right after the main header.
    blocks[0], blocks[1] = blocks[1], blocks[0]
    write(out, blocks)


def many(n, out):
    with open(out, 'wb') as f:
        f.write(MARKER + main_header())
        f.write(FIRST)
        # Versioned names are never selected: each costs a header read only.
        chunk = []
        for i in range(n):
            chunk.append(entry(b'old\\v%08d.txt' % i, b'', flags=0x0800))
            if len(chunk) == 10000:
                f.write(b''.join(chunk))
                chunk = []
        f.write(b''.join(chunk))
        f.write(LAST + end_block())


def names(out):
    blocks = [FIRST]
    # One component of 200 characters; a path of 100 one-letter folders.
    blocks.append(entry(b'n' * 196 + b'.txt', b'long component\n'))
    blocks.append(entry(b'\\'.join([b'p'] * 100) + b'\\f.txt', b'deep path\n'))
    blocks.append(LAST)
    write(out, blocks + [end_block()])


def names_over(out):
    blocks = [FIRST]
    # Name fields beyond what a name can hold: 1024 bytes, 4096 bytes and the
    # largest a header allows. None of them may land under a cut name.
    for length in (1024, 4096, 65535 - 32):
        stem = (b'd' * 200 + b'\\') * (length // 201 + 1)
        name = stem[:length - 4] + b'.txt'
        blocks.append(entry(name, b'too long %d\n' % length))
    blocks.append(LAST)
    write(out, blocks + [end_block()])


def deep(n, out):
    blocks = [FIRST]
    path = b''
    for i in range(n):
        deeper = path + (b'\\' if path else b'') + b'a'
        if len(deeper) > 1000:
            break
        path = deeper
        blocks.append(folder(path))
    blocks.append(entry(path + b'\\deepest.txt', b'at the bottom\n'))
    blocks.append(LAST)
    write(out, blocks + [end_block()])


def damage(path, name):
    data = bytearray(open(path, 'rb').read())
    pos = data.find(MARKER) + 7
    while pos + 7 <= len(data):
        crc, btype, flags, size = struct.unpack_from('<HBHH', data, pos)
        nxt = pos + size
        if btype in (0x74, 0x7A):
            packed = struct.unpack_from('<I', data, pos + 7)[0]
            nlen = struct.unpack_from('<H', data, pos + 26)[0]
            off = 40 if flags & 0x100 else 32
            if btype == 0x74 and bytes(data[pos + off:pos + off + nlen]) == name.encode():
                data[nxt + packed // 2] ^= 0x55
                open(path, 'wb').write(data)
                return
            nxt += packed
        if btype == 0x7B or size < 7:
            break
        pos = nxt
    sys.exit('no entry ' + name)


def main():
    what = sys.argv[1]
    if what == 'sizes':
        sizes(sys.argv[2])
    elif what == 'many':
        many(int(sys.argv[2]), sys.argv[3])
    elif what == 'names':
        names(sys.argv[2])
    elif what == 'names-over':
        names_over(sys.argv[2])
    elif what == 'damage':
        damage(sys.argv[2], sys.argv[3])
    elif what == 'deep':
        deep(int(sys.argv[2]), sys.argv[3])
    else:
        sys.exit('unknown archive kind: ' + what)


if __name__ == '__main__':
    main()
