# Filters through vekx and the stub: every standard filter and four programs
# of our own that the decoder's interpreter runs (one writes its output
# after its input; register mask, user global data, static data, calls) in
# one solid archive whose files reuse the filters by number; a file beyond
# the window with chained filters, a block across the window's end and
# records written a megabyte ahead of their blocks; and records inside PPM
# blocks with a reset of the filter table at every file. Three archives,
# three Wine starts.

# filter_files DIR: one small file for each filter.
filter_files() {
  python3 - "$1" <<'EOF'
import math, os, random, struct, sys
d = sys.argv[1]
rng = random.Random(700)

def code(n, wide):
    # Machine code of sorts: instructions from a few patterns, calls and
    # jumps to a few hundred functions, so relative targets vary.
    funcs = [rng.randrange(0, n) for _ in range(300)]
    out = bytearray()
    while len(out) < n:
        r = rng.random()
        if r < 0.2:
            out += b'\xe8' + struct.pack('<i', rng.choice(funcs) - len(out) - 5)
        elif r < 0.3 and wide:
            out += b'\xe9' + struct.pack('<i', rng.choice(funcs) - len(out) - 5)
        else:
            out += rng.choice([b'\x55\x8b\xec', b'\x8b\x45\x08', b'\x50', b'\x83\xc4\x08', b'\x5d\xc3', b'\x33\xc0'])
    return bytes(out[:n])

def pe(machine, body):
    head = bytearray(0x200)
    head[0:2] = b'MZ'
    struct.pack_into('<I', head, 0x3c, 0x80)
    head[0x80:0x84] = b'PE\0\0'
    struct.pack_into('<H', head, 0x84, machine)
    return bytes(head) + body

open(os.path.join(d, 'prog.exe'), 'wb').write(pe(0x14c, code(60000, False)))
# Last in the solid run: takes up the x86 filter again by its number.
open(os.path.join(d, 'zz-again.exe'), 'wb').write(pe(0x14c, code(30000, False)))
elf = bytearray(64)
elf[0:4] = b'\x7fELF'
struct.pack_into('<H', elf, 18, 62)
open(os.path.join(d, 'prog64.so'), 'wb').write(bytes(elf) + code(50000, True))

# A 24-bit bitmap with smooth colours; 4-byte row padding.
w, h = 96, 70
stride = (w * 3 + 3) & ~3
pix = bytearray()
for y in range(h):
    row = bytearray()
    for x in range(w):
        row += bytes([(x * 2 + y) & 255, (y * 3) & 255, (x + y * 2 + rng.randrange(3)) & 255])
    pix += row + bytes(stride - len(row))
bmp = b'BM' + struct.pack('<IHHI', 54 + len(pix), 0, 0, 54)
bmp += struct.pack('<IiiHHIIiiII', 40, w, h, 1, 24, 0, len(pix), 2835, 2835, 0, 0)
open(os.path.join(d, 'pic.bmp'), 'wb').write(bmp + pix)

# 16-bit stereo PCM.
frames = 12000
samples = b''.join(struct.pack('<hh', int(8000 * math.sin(i / 9)), int(5000 * math.sin(i / 23) + rng.randrange(-40, 40)))
                   for i in range(frames))
wav = b'RIFF' + struct.pack('<I', 36 + len(samples)) + b'WAVE'
wav += b'fmt ' + struct.pack('<IHHIIHH', 16, 1, 2, 44100, 44100 * 4, 4, 16)
wav += b'data' + struct.pack('<I', len(samples)) + samples
open(os.path.join(d, 'sound.wav'), 'wb').write(wav)

# A table of 12-byte records whose columns change slowly.
table = b''.join(struct.pack('<IIHH', 100000 + i * 7, i * i & 0xffffff, i % 500, 7) for i in range(5000))
open(os.path.join(d, 'table.dat'), 'wb').write(table)

# Itanium-like bundles: templates 0x10 .. 0x1d and branch opcodes.
ia = bytearray()
for i in range(3000):
    b = bytearray(rng.randbytes(16))
    b[0] = (b[0] & 0xe0) | rng.choice([0x10, 0x11, 0x12, 0x16, 0x18, 0x1c, 0x05])
    b[15] = (b[15] & 0x0f) | 0x50
    ia += b
open(os.path.join(d, 'code.ia64'), 'wb').write(bytes(ia))

words = [b'Install', b'the', b'Setup', b'Folder', b'file', b'WINDOW', b'\x02', b'data', b'\n']
txt = bytearray()
while len(txt) < 40000:
    txt += rng.choice(words) + b' '
open(os.path.join(d, 'notes.up'), 'wb').write(bytes(txt))

base = bytes((i * 7 + (i >> 5)) & 255 for i in range(30000))
for name in ('data.xor', 'data.rev', 'data.sum', 'data.tab'):
    open(os.path.join(d, name), 'wb').write(base)
EOF
}

# Custom programs and the filters that need a request, by file name.
filter_modes=(--filter-file '*.ia64=ia64' --filter-file '*.up=text' --filter-file 'table.dat=delta:12'
              --filter-file '*.xor=xor:77' --filter-file '*.rev=reverse' --filter-file '*.sum=sum'
              --filter-file '*.tab=table')

# filter_counts MIN [PPM_MIN]: vekpack -v wrote at least MIN filter records
# (at least PPM_MIN of them in PPM blocks) for every file it added.
filter_counts() {
  awk -v min="$1" -v ppm="${2:-0}" '
    /^adding / { if (file != "") { print "no filter for " file; bad = 1 } file = $2; next }
    /filter records/ { n = $1; p = substr($4, 2) + 0
      if (n < min || p < ppm) { print "too few records for " file ": " $0; bad = 1 }
      file = "" }
    END { if (file != "") { print "no filter for " file; bad = 1 } exit bad }' "$c/pack.log"
}

case_filters() {
  begin filters-every
  need_lz || return
  filter_files "$c/src"
  # Small blocks: many records per file; the solid run reuses each filter
  # by number from file to file.
  build -m3 -s -v --filter-block 20000 "${filter_modes[@]}" @ARCHIVE . || return
  local detail
  detail=$(filter_counts 1) || { record "$name" pack FAIL "$detail"; return; }
  both 0

  begin filters-window
  # Past the window, chained filters (x86 calls, then delta) on 100000-byte
  # blocks, every record written 1 MiB ahead, in a solid run. win.exe: two
  # code sections around data; the records made in the window's last
  # megabyte for blocks of the second start beyond its free room, and the
  # flush at the window's end passes over them once. straddle.bin (x86 by
  # request) goes on in the window and has a block across its end.
  python3 - "$c/src" <<'EOF'
import os, random, struct, sys
rng = random.Random(710)
def code(n, at):
    out = bytearray()
    while len(out) < n:
        out += b'\xe8' + struct.pack('<i', rng.randrange(0, 40) * 4096 - at - len(out))
        out += rng.choice([b'\x8b\x45\x08\x50', b'\x5d\xc3', b'\x33\xc0'])
    return bytes(out[:n])
sections = [(b'.text', 0x400, 3300000 - 0x400, 0x60000020), (b'.data', 3300000, 1100000, 0xc0000040),
            (b'.text2', 4400000, 800000, 0x60000020)]
head = bytearray(0x400)
head[0:2] = b'MZ'
struct.pack_into('<I', head, 0x3c, 0x80)
head[0x80:0x84] = b'PE\0\0'
struct.pack_into('<HH', head, 0x84, 0x14c, len(sections))  # no optional header
for i, (name, at, size, flags) in enumerate(sections):
    struct.pack_into('<8sIIIIIIHHI', head, 0x98 + 40 * i, name, size, at, size, at, 0, 0, 0, 0, flags)
body = bytearray(head)
for name, at, size, flags in sections:
    body += code(size, at) if flags & 0x20 else bytes((i * 13 + (i >> 9)) & 0x7f for i in range(size))
open(os.path.join(sys.argv[1], 'win.exe'), 'wb').write(body)
open(os.path.join(sys.argv[1], 'straddle.bin'), 'wb').write(code(3300000, 0))
EOF
  build -m1 -s -v --filter-chain --filter-block 100000 --filter-lead 1048576 --filter-file 'straddle.bin=x86' @ARCHIVE . || return
  detail=$(filter_counts 30) || { record "$name" pack FAIL "$detail"; return; }
  both 0

  begin filters-ppm-reset
  # Records inside PPM blocks (text parts) and LZ blocks (the tables) of
  # the same files; every file's first record resets the filter table.
  local i
  for i in 1 2 3; do
    python3 - "$c/src/part$i.up" "$i" <<'EOF'
import random, struct, sys
rng = random.Random(int(sys.argv[2]))
words = [b'the', b'folder', b'setup', b'of', b'window', b'data', b'install', b'\n', b'extract', b'zolbex']
out = bytearray()
while len(out) < 30000:
    out += rng.choice(words) + b' '
out = bytes(out[:30000])
table = b''.join(struct.pack('<II', 5000 + k * 3, k * 11) for k in range(4000))
open(sys.argv[1], 'wb').write(out + table + out[:10000])
EOF
  done
  build -m3 -s -v --ppm=auto:4:2 --ppm-segment 16384 --filter text --filter-block 8000 --filter-reset @ARCHIVE . || return
  detail=$(filter_counts 2 1) || { record "$name" pack FAIL "$detail"; return; }
  both 0
}

more_cases+=(filters)
