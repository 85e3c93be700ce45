# Multi-volume archives: vekpack --volume-size in both namings, entries cut
# across volumes (one across three), an entry that ends exactly at a volume's
# end, solid volumes, and a missing middle volume. Each set is extracted by
# vekx and, as self-extracting volumes next to each other, by the stub.

# vol_files DIR: the volume files of DIR in their order.
vol_files() {
  local d=$1
  {
    ls "$d" | grep -E '\.(exe|vek)$' | grep -vE '\.part[0-9]+\.(exe|vek)$'
    ls "$d" | grep -E '\.part[0-9]+\.(exe|vek)$' | sort -V
    ls "$d" | grep -E '\.[v-z][0-9][0-9]$' | sort
  } | sed "s|^|$d/|"
}

# vol_check DIR: the independent listing of every volume in order.
vol_check() {
  local files
  mapfile -t files < <(vol_files "$1")
  if ! python3 "$here/vekls.py" "${files[@]}" >"$1.vekls" 2>&1; then
    record "$name" format FAIL "$(grep -m 1 -E 'BAD|TRUNC|partial|marker' "$1.vekls")"
    return 1
  fi
}

# vol_build SIZE ARGS...: volumes of SIZE bytes from src/ into vol/a.vek and,
# with the stub, volumes of (stub + SIZE) bytes into sfx/setup.exe, so that
# the self-extractor's first volume holds as much archive as vol/'s. @ARCHIVE
# in ARGS stands for the archive.
vol_build() {
  local size=$1 a plain=() sfx=()
  shift
  for a in "$@"; do
    if [ "$a" = @ARCHIVE ]; then plain+=("$c/vol/a.vek"); sfx+=("$c/sfx/setup.exe"); else plain+=("$a"); sfx+=("$a"); fi
  done
  rm -rf "$c/vol" "$c/sfx" && mkdir -p "$c/vol" "$c/sfx"
  if ! (cd "$c/src" && "$VEKPACK" --volume-size "$size" "${plain[@]}") >"$c/pack.log" 2>&1; then
    record "$name" pack FAIL "vekpack: $(tail -n 1 "$c/pack.log")"
    return 1
  fi
  vol_check "$c/vol" || return 1
  if have_stub; then
    local sfx_size=$(($(stat -c %s "$STUB") + size))
    if ! (cd "$c/src" && "$VEKPACK" --sfx "$STUB" --volume-size "$sfx_size" "${sfx[@]}") \
        >>"$c/pack.log" 2>&1; then
      record "$name" pack FAIL "vekpack --sfx: $(tail -n 1 "$c/pack.log")"
      return 1
    fi
    vol_check "$c/sfx" || return 1
  fi
  # The extracted trees hold the volumes' names only as files to ignore.
  local f
  for f in $(ls "$c/sfx"); do tree_opts+=(--ignore "$f"); done
}

# vol_native WANT: vekx x on the first volume of vol/.
vol_native() {
  native "$1" "$(vol_files "$c/vol" | head -n 1)"
}

# vol_wine WANT: every volume of sfx/ copied into an empty destination, the
# first one run silently there.
vol_wine() {
  local want=$1
  if ! have_stub; then
    record "$name" wine SKIP "stub not built"
    return
  fi
  local root=$c/wine dest=$c/wine/x/y/dest rc first
  rm -rf "$root" && mkdir -p "$dest"
  cp "$c/sfx/"* "$dest/"
  first=$(vol_files "$dest" | head -n 1)
  started_ms=$(($(date +%s%N) / 1000000))
  run_wine "$dest" "$want" "$(basename "$first")"
  rc=$?
  if [ "$error_box_seen" = 1 ] && [ "$want" = 0 ] && [ "$dialogs" = 0 ]; then
    record "$name" wine FAIL "error summary shown (screenshot $c/wine-screen.png)"
    return
  fi
  verdict wine "$rc" "$want" "$root" "$dest"
}

# vol_has_middle DIR: some entry has a part that both continues and is continued
# (it spans at least three volumes).
vol_has_middle() {
  grep -qE 'type 74 flags [0-9a-f]{3}[37bf] ' "$1.vekls"
}

# vol_have_names FILE... -- SFX_FILE...: the files exist (those after -- only
# when the stub is built).
vol_have_names() {
  local f
  for f in "$@"; do
    if [ "$f" = -- ]; then have_stub || return 0; continue; fi
    [ -f "$f" ] || return 1
  done
}

vol_fixture() {
  mixed_files "$c/src"
  "${TREE[@]}" random "$c/src/bin/big.bin" 300000 81
  "${TREE[@]}" text "$c/src/docs/more.txt" 200000 82
}

case_volumes() {
  begin volumes-new-naming
  need_lz || return
  vol_fixture
  vol_build 50000 -m3 @ARCHIVE . || return
  vol_has_middle "$c/vol" && { ! have_stub || vol_has_middle "$c/sfx"; } ||
    { record "$name" format FAIL "no entry spans three volumes"; return; }
  vol_have_names "$c/vol/a.part1.vek" "$c/vol/a.part2.vek" -- "$c/sfx/setup.part1.exe" "$c/sfx/setup.part2.vek" ||
    { record "$name" format FAIL "unexpected volume names: $(ls "$c/sfx" "$c/vol" | tr '\n' ' ')"; return; }
  vol_native 0
  # The listing goes across all volumes and shows each entry once.
  "$VEKX" l "$c/vol/a.part1.vek" >"$c/list.log" 2>&1
  [ "$(grep -c 'big.bin' "$c/list.log")" = 1 ] && grep -q 'bin/big.bin$' "$c/list.log" &&
    grep -qE '^ +7 +[0-9]+' "$c/list.log" ||
    { record "$name" list FAIL "$(tail -n 3 "$c/list.log" | tr '\n' ' ')"; return; }
  "$VEKX" t "$c/vol/a.part1.vek" >"$c/test.log" 2>&1 ||
    { record "$name" test FAIL "vekx t: $(tail -n 1 "$c/test.log")"; return; }
  record "$name" list PASS "vekx l and t across $(ls "$c/vol" | wc -l) volumes"
  vol_wine 0

  begin volumes-old-naming-solid
  vol_fixture
  vol_build 50000 -m3 -s --old-naming @ARCHIVE . || return
  vol_have_names "$c/vol/a.vek" "$c/vol/a.v00" -- "$c/sfx/setup.exe" "$c/sfx/setup.v00" ||
    { record "$name" format FAIL "unexpected volume names: $(ls "$c/sfx" "$c/vol" | tr '\n' ' ')"; return; }
  vol_native 0
  vol_wine 0
}

# An entry whose data ends exactly where its volume's end block begins: the
# next volume starts with the next entry, nothing is split. Without that
# next volume, extraction ends after the first entry with a warning.
case_volume_exact_end() {
  begin volumes-exact-end
  "${TREE[@]}" random "$c/src/a.bin" 30000 91
  "${TREE[@]}" random "$c/src/b.bin" 20000 92
  (cd "$c/src" && "$VEKPACK" -m0 "$c/single.vek" a.bin b.bin) >"$c/pack.log" 2>&1 || return
  # The end of a.bin's data in the single archive, plus the end block.
  local size
  size=$(python3 "$here/vekls.py" "$c/single.vek" |
    python3 -c 'import sys
for l in sys.stdin:
    f = l.split()
    if f[-1] == "a.bin":
        print(int(f[0], 16) + int(f[6]) + int(f[f.index("packed") + 1]) + 13)')
  vol_build "$size" -m0 @ARCHIVE a.bin b.bin || return
  [ "$(stat -c %s "$c/vol/a.part1.vek")" = "$size" ] && ! grep -qE 'type 74 flags [0-9a-f]{3}[1-3] ' "$c/vol.vekls" ||
    { record "$name" format FAIL "a.bin does not end exactly at the first volume's end"; return; }
  vol_native 0
  vol_wine 0

  begin volumes-missing-last
  cp -r "$work/volumes-exact-end/src" "$work/volumes-exact-end/vol" "$c/"
  rm "$c/vol/a.part2.vek"
  expect=$c/expect
  mkdir -p "$expect" && cp "$c/src/a.bin" "$expect/"
  vol_native 1
  grep -q 'The required volume is absent' "$c/native.log" ||
    record "$name" native FAIL "no message for the missing volume"
}

# The middle volume of an entry across three volumes is missing: the entry
# fails, its partial output is removed, the entry before it stays.
case_volume_missing() {
  begin volumes-missing-middle
  "${TREE[@]}" text "$c/src/first.txt" 3000 93
  "${TREE[@]}" random "$c/src/spans.bin" 400000 94
  vol_build 100000 -m0 @ARCHIVE first.txt spans.bin || return
  rm "$c/vol/a.part2.vek"
  [ -f "$c/sfx/setup.part2.vek" ] && rm "$c/sfx/setup.part2.vek"
  expect=$c/expect
  mkdir -p "$expect" && cp "$c/src/first.txt" "$expect/"
  dialogs=1
  vol_native 3
  grep -q 'The required volume is absent' "$c/native.log" ||
    record "$name" native FAIL "no message for the missing volume"
  # No prompt can be answered in a silent run without the dialog; with it,
  # the dialog is cancelled (Escape).
  vol_wine 3
}

# Encrypted entries (-p) split across volumes: vekx with -p, the stub with
# its password dialog answered once.
case_volume_encrypted() {
  begin volumes-encrypted
  need_lz || return
  vol_fixture
  vol_build 50000 -m3 -s -p 'Split Secret' @ARCHIVE . || return
  vol_has_middle "$c/vol" || { record "$name" format FAIL "no entry spans three volumes"; return; }
  local dest=$c/native/x/y/dest
  rm -rf "$c/native" && mkdir -p "$dest"
  started_ms=$(($(date +%s%N) / 1000000))
  (cd "$dest" && exec timeout -k 5 120 "$VEKX" x -p 'Split Secret' "$c/vol/a.part1.vek" </dev/null) >"$c/native.log" 2>&1
  verdict native $? 0 "$c/native" "$dest"
  if ! have_stub; then
    record "$name" wine SKIP "stub not built"
    return
  fi
  local root=$c/wine w seen= ticks=0 rc
  dest=$root/x/y/dest
  rm -rf "$root" && mkdir -p "$dest"
  cp "$c/sfx/"* "$dest/"
  started_ms=$(($(date +%s%N) / 1000000))
  error_box_seen=0
  (cd "$dest" && exec timeout -k 5 "$wine_timeout" wine setup.part1.exe /s) >"$c/wine.log" 2>&1 &
  local pid=$!
  while kill -0 "$pid" 2>/dev/null; do
    sleep 0.25
    ticks=$((ticks + 1))
    for w in $(xdotool search --onlyvisible --name '^Enter password$' 2>/dev/null); do
      case " $seen " in *" $w "*) continue ;; esac
      seen="$seen $w"
      xdotool windowfocus --sync "$w" >/dev/null 2>&1
      xdotool type --window "$w" 'Split Secret' >/dev/null 2>&1
      xdotool key --window "$w" Return >/dev/null 2>&1
    done
    [ "$ticks" -ge 120 ] && close_dialogs "$ticks"
  done
  wait "$pid"
  rc=$?
  verdict wine "$rc" 0 "$root" "$dest"
}

more_cases+=(volumes volume_exact_end volume_missing volume_encrypted)
