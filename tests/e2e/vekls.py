#!/usr/bin/env python3
"""Lists a Vek archive block by block and checks it: header check values,
names in every layout, the time record and the CRC of stored data.

  vekls.py ARCHIVE [VOLUME...]   prints one line per block; exit 1 on any problem

Encrypted data is checked only as packed bytes (the parts of a split entry).
Volumes are given in order: a split entry's parts are checked against the
CRC of their own packed data, a stored entry's whole content against the
CRC of its last part, and each end block's volume number and CRC of the
volume's archive bytes.
"""
import struct
import sys
import zlib

MARKER = b'Vek!\x1a\x07\x00'


def decode_encoded(field, nlen):
    enc = field[nlen + 1:]
    at = lambda b, i: b[i] if i < len(b) else 0
    high, i, out, flags, bits = at(enc, 0), 1, [], 0, 0
    while i < len(enc) and len(out) < 1024:
        if bits == 0:
            flags, i, bits = at(enc, i), i + 1, 8
        cmd = flags >> 6
        if cmd == 0:
            out.append(at(enc, i)); i += 1
        elif cmd == 1:
            out.append(high << 8 | at(enc, i)); i += 1
        elif cmd == 2:
            out.append(at(enc, i) | at(enc, i + 1) << 8); i += 2
        else:
            count = at(enc, i); i += 1
            if count & 0x80:
                k = at(enc, i); i += 1
                for _ in range((count & 0x7F) + 2):
                    out.append(high << 8 | ((at(field, len(out)) + k) & 0xFF))
            else:
                for _ in range(count + 2):
                    out.append(at(field, len(out)))
        flags, bits = (flags << 2) & 0xFF, bits - 2
    return struct.pack('<%dH' % len(out), *out).decode('utf-16-le', 'replace')


def main(paths):
    state = {'crc': 0, 'problems': 0}
    for index, path in enumerate(paths):
        if len(paths) > 1:
            print('==', path)
        list_volume(path, index, state)
    return 1 if state['problems'] else 0


def list_volume(path, index, state):
    data = open(path, 'rb').read()
    start = data.find(MARKER)
    if start < 0:
        print('no marker'); state['problems'] += 1; return
    pos, problems = start + 7, 0
    print('archive at offset', start)
    while pos < len(data):
        if pos + 7 > len(data):
            print('partial block header at', pos); problems += 1; break
        crc, btype, flags, size = struct.unpack_from('<HBHH', data, pos)
        h = data[pos:pos + size]
        ok = (zlib.crc32(h[2:]) & 0xFFFF) == crc
        line = '%08x type %02x flags %04x size %d%s' % (pos, btype, flags, size, '' if ok else ' BAD-HEADER-CRC')
        problems += not ok
        nxt = pos + size
        if btype in (0x74, 0x7A):
            packed, unpacked, host, dcrc, dos, ver, method, nlen, attr = struct.unpack_from('<IIBIIBBHI', h, 7)
            off = 32
            if flags & 0x100:
                ph, uh = struct.unpack_from('<II', h, 32)
                packed, unpacked, off = packed | ph << 32, unpacked | uh << 32, 40
            field = h[off:off + nlen]
            off += nlen
            if not flags & 0x200:
                name = field.decode('cp437')
            elif 0 not in field:
                name = 'utf8:' + field.decode('utf-8', 'replace')
            else:
                z = field.index(0)
                name = 'enc:' + decode_encoded(field, z) + ' (narrow ' + field[:z].decode('cp437') + ')'
            tinfo = ''
            if flags & 0x1000 and btype == 0x74:
                (tw,) = struct.unpack_from('<H', h, off)
                n = tw >> 12
                frac = 0
                for j in range(n & 3):
                    frac |= h[off + 2 + j] << (8 * (3 - (n & 3) + j))
                tinfo = ' +%ds frac %d' % (1 if n & 4 else 0, frac)
            line += ' host %d ver %d method %02x attr %02x dos %08x%s packed %d unpacked %d %s' % (
                host, ver, method, attr, dos, tinfo, packed, unpacked, name)
            body = data[nxt:nxt + packed]
            whole = zlib.crc32(body, state['crc'] if flags & 1 else 0)
            state['crc'] = whole
            if len(body) < packed:
                line += ' TRUNCATED'; problems += 1
            elif flags & 2 and (zlib.crc32(body) & 0xFFFFFFFF) != dcrc:
                line += ' BAD-PART-CRC'; problems += 1
            elif not flags & 6 and method == 0x30 and (whole & 0xFFFFFFFF) != dcrc:
                line += ' BAD-DATA-CRC'; problems += 1
            nxt += packed
        if btype == 0x7B:
            off = 7
            if flags & 2:
                (acrc,) = struct.unpack_from('<I', h, off)
                off += 4
                ok = acrc == zlib.crc32(data[start:pos]) & 0xFFFFFFFF
                line += ' archive-crc %08x%s' % (acrc, '' if ok else ' BAD-VOLUME-CRC')
                problems += not ok
            if flags & 8:
                (number,) = struct.unpack_from('<H', h, off)
                line += ' volume %d%s' % (number, '' if number == index else ' BAD-VOLUME-NUMBER')
                problems += number != index
        print(line)
        if btype == 0x7B:
            break
        pos = nxt
    state['problems'] += problems


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
