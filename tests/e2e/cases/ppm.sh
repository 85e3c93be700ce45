# PPM blocks through vekx and the stub: every order class, a small model
# that restarts many times, LZ and PPM mixed inside files and across a
# solid run with a changed escape byte and every escape command the
# compressor sends, and damaged PPM data.

# ppm_files DIR: text of a few kinds and a little binary data.
ppm_files() {
  local d=$1 i
  mkdir -p "$d/doc"
  for i in 1 2 3 4 5 6; do "${TREE[@]}" text "$d/doc/t$i.txt" $((20000 + i * 9000)) $((i + 300)); done
}

case_ppm_orders() {
  # Six files, each with its own fresh model: orders 2, 4, 6, 8, 16 and 64;
  # then a 1 MiB model over several MiB of varied data.
  begin ppm-orders
  need_lz || return
  ppm_files "$c/src"
  "${TREE[@]}" text "$c/src/z-big.txt" $((2 * 1024 * 1024)) 310
  "${TREE[@]}" random "$c/src/z-big.txt.rnd" $((512 * 1024)) 311
  cat "$c/src/z-big.txt.rnd" >>"$c/src/z-big.txt" && rm "$c/src/z-big.txt.rnd"
  "${TREE[@]}" text "$c/src/z-more.txt" $((1024 * 1024)) 312
  cat "$c/src/z-more.txt" >>"$c/src/z-big.txt" && rm "$c/src/z-more.txt"
  build --ppm --ppm-cycle 2:1,4:2,6:16,8:3,16:8,64:8,64:1 @ARCHIVE . || return
  both 0
}

case_ppm_mixed() {
  # Solid: kinds chosen per 48 KiB, so blocks switch inside files and from
  # file to file; escape byte 'e' (common in text); matches and runs.
  begin ppm-mixed-solid
  need_lz || return
  ppm_files "$c/src"
  mixed_files "$c/src"
  python3 -c "
import sys
t = open(sys.argv[1], 'rb').read()
b = bytes((i * 7) & 0xff for i in range(30000))
open(sys.argv[2], 'wb').write(t[:40000] + b + t[:60000] + bytes(3000) + b + t)" "$c/src/doc/t6.txt" "$c/src/mix.bin"
  build -m3 -s --ppm=auto:8:2 --ppm-segment 49152 --ppm-escape 101 --ppm-match 40 @ARCHIVE . || return
  both 0

  begin ppm-separate
  ppm_files "$c/src"
  mixed_files "$c/src"
  build -m5 @ARCHIVE . || return
  both 0
}

case_ppm_damaged() {
  # Damaged PPM data: the file fails its CRC and is removed, the others
  # extract, exit code 3.
  begin ppm-damaged
  need_lz || return
  "${TREE[@]}" text "$c/src/a.txt" 3000 320
  "${TREE[@]}" text "$c/src/b.txt" 400000 321
  "${TREE[@]}" text "$c/src/c.txt" 3000 322
  expect=$c/expect
  mkdir -p "$expect" && cp "$c/src/a.txt" "$c/src/c.txt" "$expect/"
  damaged=1
  build --ppm=6:4 @ARCHIVE . || return
  # b.txt's packed data fills the middle of the archive.
  python3 -c "
import sys
p = sys.argv[1]
d = bytearray(open(p, 'rb').read())
for k in range(0, 40, 4):
    d[len(d) // 2 + k * 97] ^= 0x5a
open(p, 'wb').write(d)" "$c/a.vek"
  native 3
  if have_stub; then
    python3 - "$STUB" "$c/a.vek" "$c/setup.exe" <<'EOF'
import sys
stub, archive, out = sys.argv[1:]
open(out, 'wb').write(open(stub, 'rb').read() + open(archive, 'rb').read())
EOF
  fi
  wine_sfx 3
}

more_cases+=(ppm_orders ppm_mixed ppm_damaged)
