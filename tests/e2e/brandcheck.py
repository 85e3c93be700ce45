#!/usr/bin/env python3
"""Reads back what branding put into a self-extractor, from the files that
wrestool extracted (independent of vekpack's own reader).

  brandcheck.py icons WANT.ico GOT.ico   same images, in the same order
  brandcheck.py version RAW              VS_VERSIONINFO as KEY=VALUE lines
"""
import struct
import sys


def ico_images(path):
    data = open(path, "rb").read()
    reserved, kind, count = struct.unpack_from("<HHH", data, 0)
    if reserved != 0 or kind != 1:
        sys.exit(f"{path}: not an icon file")
    images = []
    for i in range(count):
        width, height, colors, _, planes, bits, size, offset = struct.unpack_from("<BBBBHHII", data, 6 + 16 * i)
        image = data[offset:offset + size]
        if len(image) != size:
            sys.exit(f"{path}: image {i + 1} is truncated")
        images.append(((width, height, colors), image))
    return images


def icons(want, got):
    a, b = ico_images(want), ico_images(got)
    if len(a) != len(b):
        sys.exit(f"{len(b)} images, expected {len(a)}")
    for i, ((dims_a, img_a), (dims_b, img_b)) in enumerate(zip(a, b)):
        if dims_a != dims_b or img_a != img_b:
            sys.exit(f"image {i + 1} differs ({dims_b} against {dims_a})")
    print(f"{len(a)} images equal")


def version(path):
    data = open(path, "rb").read()

    def node(pos):
        length, value_length, kind = struct.unpack_from("<HHH", data, pos)
        end = pos + length
        key_end = pos + 6
        while data[key_end:key_end + 2] != b"\0\0":
            key_end += 2
        key = data[pos + 6:key_end].decode("utf-16-le")
        value_at = (key_end + 2 + 3) & ~3
        value_size = value_length * 2 if kind == 1 else value_length
        value = data[value_at:value_at + value_size]
        children = []
        child = (value_at + value_size + 3) & ~3
        while child < end:
            c = node(child)
            children.append(c)
            child = (child + c[3] + 3) & ~3
        return key, value, children, length

    key, fixed, children, _ = node(0)
    if key != "VS_VERSION_INFO":
        sys.exit(f"root key {key!r}")
    sig, _, fms, fls, pms, pls = struct.unpack_from("<IIIIII", fixed, 0)
    if sig != 0xFEEF04BD:
        sys.exit("no fixed file information")
    print(f"FILEVERSION={fms >> 16}.{fms & 0xFFFF}.{fls >> 16}.{fls & 0xFFFF}")
    print(f"PRODUCTVERSION={pms >> 16}.{pms & 0xFFFF}.{pls >> 16}.{pls & 0xFFFF}")
    for k, _, tables, _ in children:
        if k != "StringFileInfo":
            continue
        for table_key, _, strings, _ in tables:
            for name, value, _, _ in strings:
                print(f"{table_key}/{name}={value.decode('utf-16-le').rstrip(chr(0))}")


if __name__ == "__main__":
    if sys.argv[1] == "icons":
        icons(sys.argv[2], sys.argv[3])
    elif sys.argv[1] == "version":
        version(sys.argv[2])
    else:
        sys.exit(__doc__)
