# Hostile archives (declared sizes, entry counts, name lengths, nesting,
# solid damage, volumes) and extraction onto a full disk.

HOSTILE=(python3 "$here/hostile.py")

# hostile_build KIND ARGS...: a.vek from hostile.py, and setup.exe (the stub
# with the archive appended) when the stub exists.
hostile_build() {
  local kind=$1
  shift
  if ! "${HOSTILE[@]}" "$kind" "$@" "$c/a.vek" >"$c/pack.log" 2>&1; then
    record "$name" pack FAIL "hostile.py $kind: $(tail -n 1 "$c/pack.log")"
    return 1
  fi
  if have_stub; then cat "$STUB" "$c/a.vek" >"$c/setup.exe"; fi
}

# expect_files NAME=CONTENT...: the expected tree (printf escapes allowed).
expect_files() {
  local item
  expect=$c/expect
  mkdir -p "$expect"
  for item in "$@"; do
    mkdir -p "$(dirname "$expect/${item%%=*}")"
    printf "${item#*=}" >"$expect/${item%%=*}"
  done
}

case_hostile_sizes() {
  begin hostile-sizes
  # A comment of "4 GiB", files whose data is shorter than declared (their
  # CRC matches what is there: they keep exactly those bytes), and a last
  # entry whose packed size runs far past the end of the file (CRC failure,
  # nothing left of it). Nothing allocates or presizes the declared sizes.
  hostile_build sizes || return
  expect_files 'first.txt=first file\n' 'short.txt=only these bytes\n' 'huge.txt=tiny\n' \
    'unknown-size.txt=size not stored\n' 'last.txt=last file\n'
  both 3
}

# peak_rss ARCHIVE DEST: vekx x; sets rss (peak resident size in KiB) and
# rss_rc (its exit code).
peak_rss() {
  (cd "$2" && exec /usr/bin/time -o "$c/rss.txt" -f '%M' "$VEKX" x -q "$1") >"$c/native.log" 2>&1
  rss_rc=$?
  rss=$(tail -n 1 "$c/rss.txt")
}

case_hostile_many() {
  begin hostile-many-entries
  # A million entries that are never extracted (versioned names) between
  # two files that are: the walk must not keep anything per entry.
  expect_files 'first.txt=first file\n' 'last.txt=last file\n'
  if have_vekx && [ -x /usr/bin/time ]; then
    hostile_build many 1000 || return
    mkdir -p "$c/few" "$c/lots"
    local few lots
    peak_rss "$c/a.vek" "$c/few"
    few=$rss
    hostile_build many 1000000 || return
    started_ms=$(( $(date +%s%N) / 1000000 ))
    peak_rss "$c/a.vek" "$c/lots"
    lots=$rss
    if [ "$rss_rc" != 0 ]; then
      record "$name" native FAIL "exit code $rss_rc, expected 0"
    elif ! "${TREE[@]}" compare "$expect" "$c/lots" >/dev/null; then
      record "$name" native FAIL "tree differs"
    elif [ -z "$few" ] || [ -z "$lots" ] || [ $((lots - few)) -gt 4096 ]; then
      record "$name" native FAIL "peak RSS ${few:-?} KiB for 1000 entries, ${lots:-?} KiB for 1000000"
    else
      record "$name" native PASS "1000000 entries, peak RSS $lots KiB (1000 entries: $few KiB), $(( $(date +%s%N) / 1000000 - started_ms )) ms"
    fi
  else
    record "$name" native SKIP "vekx or /usr/bin/time missing"
  fi
  # The stub walks fewer: every header read is a system call under Wine.
  hostile_build many 100000 || return
  wine_sfx 0
}

case_hostile_names() {
  begin hostile-names-limits
  # A 200-character component and a path 100 folders deep are extracted.
  hostile_build names || return
  local long
  long=$(printf 'n%.0s' $(seq 196)).txt
  expect_files 'first.txt=first file\n' 'last.txt=last file\n' "$long=long component\\n" \
    "$(printf 'p/%.0s' $(seq 100))f.txt=deep path\\n"
  both 0

  begin hostile-names-too-long
  # Name fields of 1024, 4096 and 65503 bytes: too long to hold, reported
  # ("Cannot create"), never extracted under a cut name; the rest goes on.
  hostile_build names-over || return
  expect_files 'first.txt=first file\n' 'last.txt=last file\n'
  dialogs=1
  both 9
}

case_hostile_deep() {
  begin hostile-deep-tree
  # As deep as a name allows (about 500 folders, 1000 bytes of name; a
  # deeper tree has longer names, refused above).
  hostile_build deep 3000 || return
  expect_files 'first.txt=first file\n' 'last.txt=last file\n'
  local path
  path=$(printf 'a/%.0s' $(seq 500))
  expect_files "${path}deepest.txt=at the bottom\\n"
  native 0
  # Windows paths end at 260 characters: the stub gets a tree that fits.
  begin hostile-deep-tree-stub
  hostile_build deep 100 || return
  path=$(printf 'a/%.0s' $(seq 100))
  expect_files 'first.txt=first file\n' 'last.txt=last file\n' "${path}deepest.txt=at the bottom\\n"
  wine_sfx 0
}

# Files that come out must be the sources themselves.
same_as_source() {  # DEST MODE
  local f rel count=0
  while IFS= read -r f; do
    rel=${f#"$1"/}
    [ "$rel" = setup.exe ] && continue
    cmp -s "$f" "$c/src/$rel" || { echo "$rel differs from its source"; return 1; }
    count=$((count + 1))
  done < <(find "$1" -type f)
  [ ! -e "$1/first.txt" ] || { echo "the damaged file was kept"; return 1; }
  [ -e "$1/unrelated.bin" ] || { echo "a file outside the damaged stream is missing"; return 1; }
}

case_hostile_solid() {
  begin hostile-solid-damage
  need_lz || return
  # Damage in the first file of a solid stream garbles what the later files
  # copy from it: each such file fails its CRC and is removed; no file with
  # wrong content stays, and the run ends with a CRC error.
  "${TREE[@]}" text "$c/src/first.txt" 40000 91
  cp "$c/src/first.txt" "$c/src/second.txt"
  "${TREE[@]}" text "$c/src/third.txt" 30000 91
  "${TREE[@]}" random "$c/src/unrelated.bin" 5000 92
  damaged=1
  build -m3 -s @ARCHIVE first.txt second.txt third.txt unrelated.bin || return
  "${HOSTILE[@]}" damage "$c/a.vek" first.txt || { record "$name" pack FAIL "no first.txt to damage"; return; }
  if have_stub; then cat "$STUB" "$c/a.vek" >"$c/setup.exe"; fi
  expect=
  extra_check=same_as_source
  both 3
}

# archive_part FILE: the bytes of FILE from the archive's marker on (a
# self-extractor's volume without the stub).
archive_part() {
  python3 -c 'import sys; d = open(sys.argv[1], "rb").read(); sys.stdout.buffer.write(d[d.index(b"Vek!\x1a\x07\x00"):])' "$1"
}

case_hostile_volumes() {
  begin hostile-volume-loop
  # A volume whose end block says "more follows" while the next name is the
  # first volume again must end, not loop: the last volume (the third of
  # the plain set, the second of the self-extractor's, whose later volumes
  # are as large as its first) is replaced by the first one's archive,
  # without the stub. The copy is not the continuation of the split entry
  # and asks for yet another volume, which is absent (the stub's prompt for
  # it is cancelled): the walk ends with the entry's CRC failure and nothing
  # of it is left.
  "${TREE[@]}" random "$c/src/data.bin" 30000 93
  vol_build 12000 -m0 @ARCHIVE . || return
  local dir first last
  for dir in "$c/vol" "$c/sfx"; do
    [ -d "$dir" ] && [ -n "$(ls "$dir")" ] || continue
    first=$(vol_files "$dir" | head -n 1)
    last=$(vol_files "$dir" | tail -n 1)
    [ "$first" != "$last" ] || { record "$name" pack FAIL "one volume only in $dir"; return; }
    archive_part "$first" >"$c/first-archive"
    mv "$c/first-archive" "$last"
  done
  expect=$c/expect
  mkdir -p "$expect"
  vol_native 3
  vol_wine 3
}

# --- a full disk ----------------------------------------------------------------

# mount_small DIR KIB: a size-limited tmpfs; false when this machine cannot
# mount (no root, a container without the capability).
mount_small() {
  mkdir -p "$1"
  [ "$(id -u)" = 0 ] || return 1
  mount -t tmpfs -o "size=${2}k" tmpfs "$1" 2>/dev/null || return 1

}

unmount_small() { umount "$1" 2>/dev/null && rmdir "$1"; }

# Files on the disk before the run, and what must hold afterwards: they are
# intact, the file that did not fit is gone, and the log names the error.
disk_before() {
  printf 'was here before\n' >"$1/before.txt"
  "${TREE[@]}" random "$1/before.bin" 300000 94
  cp "$1/before.bin" "$c/before.bin"
}
disk_after() {  # DIR LOG
  cmp -s "$1/before.bin" "$c/before.bin" && grep -q 'was here before' "$1/before.txt" ||
    { echo "a file that was there before changed"; return 1; }
  [ ! -e "$1/big.bin" ] || { echo "the partial big.bin was left"; return 1; }
  [ -n "$2" ] || return 0
  grep -q 'Write error in the file' "$2" || { echo "no write error reported"; return 1; }
}

case_disk_full() {
  begin disk-full
  "${TREE[@]}" text "$c/src/small.txt" 3000 95
  "${TREE[@]}" random "$c/src/big.bin" $((3 * 1024 * 1024)) 96
  build -m0 @ARCHIVE small.txt big.bin || return
  local disk=$c/disk detail rc
  if ! mount_small "$disk" 2048; then
    record "$name" all SKIP "cannot mount a small file system here"
    return
  fi
  disk_before "$disk"
  if have_vekx; then
    # No terminal: the retry question is answered with Cancel.
    started_ms=$(( $(date +%s%N) / 1000000 ))
    (cd "$disk" && exec timeout -k 5 120 "$VEKX" x "$c/a.vek") </dev/null >"$c/native.log" 2>&1
    rc=$?
    if [ "$rc" != 5 ]; then
      record "$name" native FAIL "exit code $rc, expected 5"
    elif ! detail=$(disk_after "$disk" "$c/native.log"); then
      record "$name" native FAIL "$detail"
    else
      record "$name" native PASS "exit 5, $(( $(date +%s%N) / 1000000 - started_ms )) ms"
    fi
  else
    record "$name" native SKIP "vekx not built"
  fi
  rm -f "$disk/small.txt" "$disk/big.bin"
  if have_stub; then
    # The stub asks Retry or Cancel (caption "Error"); the test answers
    # Cancel, then closes the log that a fatal end shows.
    local pid ticks=0 box=0 w
    started_ms=$(( $(date +%s%N) / 1000000 ))
    (cd "$disk" && exec timeout -k 5 "$wine_timeout" wine "$c/setup.exe" /s) >"$c/wine.log" 2>&1 &
    pid=$!
    while kill -0 "$pid" 2>/dev/null; do
      sleep 0.25
      ticks=$((ticks + 1))
      for w in $(xdotool search --onlyvisible --name '^Error$' 2>/dev/null); do
        [ "$box" = 1 ] || import -window root "$c/wine-retry.png" >/dev/null 2>&1
        box=1
        xdotool windowfocus --sync "$w" key Escape >/dev/null 2>&1
      done
      if [ "$box" = 1 ] || [ "$ticks" -ge 120 ]; then
        for w in $(xdotool search --onlyvisible --name '.' 2>/dev/null); do
          xdotool windowfocus --sync "$w" key Escape >/dev/null 2>&1
        done
      fi
    done
    wait "$pid"
    rc=$?
    if [ "$rc" != 5 ]; then
      record "$name" wine FAIL "exit code $rc, expected 5"
    elif [ "$box" != 1 ]; then
      record "$name" wine FAIL "no Retry/Cancel prompt seen"
    elif ! detail=$(disk_after "$disk" ""); then
      record "$name" wine FAIL "$detail"
    else
      record "$name" wine PASS "prompt cancelled, exit 5, $(( $(date +%s%N) / 1000000 - started_ms )) ms"
    fi
  else
    record "$name" wine SKIP "stub not built"
  fi
  unmount_small "$disk"
}

more_cases+=(hostile_sizes hostile_many hostile_names hostile_deep hostile_solid hostile_volumes disk_full)
