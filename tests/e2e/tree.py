#!/usr/bin/env python3
"""Helpers of the end-to-end table: fixture files and tree comparison.

  tree.py random PATH SIZE SEED     pseudo-random bytes (incompressible)
  tree.py text PATH SIZE SEED       text-like bytes (compressible)
  tree.py compare EXPECT ACTUAL [--times] [--readonly] [--ignore NAME]...
      compares names, kinds and contents; --times also the modification
      times of files and empty folders (to 100 ns), --readonly the owner's
      write permission of files.
"""
import os
import random
import stat
import sys


def write_random(path, size, seed):
    rng = random.Random(seed)
    with open(path, 'wb') as f:
        left = size
        while left:
            n = min(left, 1 << 16)
            f.write(rng.randbytes(n))
            left -= n


def write_text(path, size, seed):
    rng = random.Random(seed)
    words = [b'archive', b'folder', b'setup', b'the', b'of', b'window', b'data',
             b'install', b'\n', b'extract', b'1234', b'value=', b'Path', b'zolbex']
    out = bytearray()
    while len(out) < size:
        out += rng.choice(words) + b' '
    with open(path, 'wb') as f:
        f.write(out[:size])


def listing(root, ignore):
    items = {}
    for dirpath, dirnames, filenames in os.walk(root):
        rel_dir = os.path.relpath(dirpath, root)
        for name in dirnames + filenames:
            rel = os.path.normpath(os.path.join(rel_dir, name))
            if rel in ignore:
                continue
            items[rel] = os.lstat(os.path.join(root, rel))
    return items


def same_content(a, b):
    with open(a, 'rb') as fa, open(b, 'rb') as fb:
        while True:
            x, y = fa.read(1 << 20), fb.read(1 << 20)
            if x != y:
                return False
            if not x:
                return True


def compare(expect, actual, times, readonly, ignore):
    e, a = listing(expect, ignore), listing(actual, ignore)
    problems = []
    for rel in sorted(set(e) - set(a)):
        problems.append('missing: ' + rel)
    for rel in sorted(set(a) - set(e)):
        problems.append('unexpected: ' + rel)
    for rel in sorted(set(e) & set(a)):
        se, sa = e[rel], a[rel]
        if stat.S_ISDIR(se.st_mode) != stat.S_ISDIR(sa.st_mode):
            problems.append('kind differs: ' + rel)
            continue
        is_dir = stat.S_ISDIR(se.st_mode)
        if not is_dir and not same_content(os.path.join(expect, rel), os.path.join(actual, rel)):
            problems.append('content differs: ' + rel)
        # A folder's time changes when its contents are created, so only
        # empty folders can keep the stored time.
        empty_dir = is_dir and not os.listdir(os.path.join(expect, rel))
        if times and (not is_dir or empty_dir):
            te, ta = se.st_mtime_ns // 100, sa.st_mtime_ns // 100
            if te != ta:
                problems.append('time differs: %s (%d vs %d, in 100 ns)' % (rel, te, ta))
        if readonly and not is_dir:
            we, wa = bool(se.st_mode & stat.S_IWUSR), bool(sa.st_mode & stat.S_IWUSR)
            if we != wa:
                problems.append('read-only differs: %s (expected %s)' % (rel, 'writable' if we else 'read-only'))
    for p in problems[:20]:
        print('   ', p)
    return not problems


def main(argv):
    cmd = argv[1]
    if cmd == 'random':
        write_random(argv[2], int(argv[3]), int(argv[4]))
    elif cmd == 'text':
        write_text(argv[2], int(argv[3]), int(argv[4]))
    elif cmd == 'compare':
        expect, actual = argv[2], argv[3]
        times = readonly = False
        ignore = set()
        rest = argv[4:]
        while rest:
            opt = rest.pop(0)
            if opt == '--times':
                times = True
            elif opt == '--readonly':
                readonly = True
            elif opt == '--ignore':
                ignore.add(rest.pop(0))
            else:
                raise SystemExit('unknown option ' + opt)
        return 0 if compare(expect, actual, times, readonly, ignore) else 1
    else:
        raise SystemExit(__doc__)
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
