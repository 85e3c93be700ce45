#!/usr/bin/env bash
# End-to-end table: archives written by vekpack are extracted natively by
# vekx and, as self-extractors, by the stub under Wine; every case checks the
# exit code and the extracted tree. Prints a table and exits non-zero when a
# case fails. Parts that are not built yet (vekx, the stub, the compressor)
# are reported as SKIP.
#
# Usage: tests/e2e/run.sh NATIVE_BUILD_DIR [WIN32_BUILD_DIR]
# VEK_E2E_KEEP=1 keeps the work folder; VEK_E2E_ONLY=regex runs matching cases.
set -uo pipefail

here=$(cd "$(dirname "$0")" && pwd)
native=$(cd "${1:?usage: run.sh NATIVE_BUILD_DIR [WIN32_BUILD_DIR]}" && pwd)
win32=${2:-}
[ -n "$win32" ] && [ -d "$win32" ] && win32=$(cd "$win32" && pwd)
source "$here/../../scripts/lib.sh"

# Fixed zone and a UTF-8 locale: stored DOS times are local times, and Wine
# names Unix files in the locale's encoding.
export TZ=UTC LANG=C.UTF-8 LC_ALL=C.UTF-8

VEKPACK=$native/tools/vekpack
VEKX=$native/tools/vekx
STUB=
[ -n "$win32" ] && STUB=$win32/src/vek-sfx.exe
TREE=(python3 "$here/tree.py")
wine_timeout=${VEK_E2E_WINE_TIMEOUT:-90}

work=$(mktemp -d /tmp/vek-e2e.XXXXXX)
if [ -n "${VEK_E2E_KEEP:-}" ]; then echo "work folder: $work"; else cleanup_paths+=("$work"); fi

if [ ! -x "$VEKPACK" ]; then
  echo "e2e: $VEKPACK is missing" >&2
  exit 1
fi
have_vekx() { [ -x "$VEKX" ]; }
have_stub() { [ -n "$STUB" ] && [ -f "$STUB" ] && command -v wine >/dev/null; }
if have_stub; then
  setup_display
  setup_wine
fi

# The compressor may not be there yet: probe it once.
probe=$work/probe
mkdir -p "$probe" && "${TREE[@]}" text "$probe/t" 5000 1
have_lz=0
"$VEKPACK" -m3 "$probe/p.vek" "$probe/t" >/dev/null 2>&1 && have_lz=1

rows=()
failures=0
skips=0
record() {  # case mode verdict detail
  rows+=("$(printf '%-24s %-7s %-5s %s' "$1" "$2" "$3" "$4")")
  case $3 in
    FAIL) failures=$((failures + 1)) ;;
    SKIP) skips=$((skips + 1)) ;;
  esac
}

selected() { [ -z "${VEK_E2E_ONLY:-}" ] || [[ $1 =~ $VEK_E2E_ONLY ]]; }

# --- one case --------------------------------------------------------------

# begin NAME: a fresh case folder with an empty src/. The expected tree is
# src/ unless the case sets `expect`; `tree_opts` adds --times/--readonly.
begin() {
  name=$1
  c=$work/$1
  mkdir -p "$c/src"
  expect=$c/src
  tree_opts=()
  extra_check=
  dialogs=0
  damaged=0
  sfx_opts=()
}

# build ARGS...: runs vekpack in src/ with ARGS, where @ARCHIVE stands for the
# archive; writes a.vek and, when the stub exists, setup.exe (with the
# case's `sfx_opts` as well).
build() {
  local args=() a
  for a in "$@"; do if [ "$a" = @ARCHIVE ]; then args+=("$c/a.vek"); else args+=("$a"); fi; done
  if ! (cd "$c/src" && "$VEKPACK" "${args[@]}") >"$c/pack.log" 2>&1; then
    record "$name" pack FAIL "vekpack: $(tail -n 1 "$c/pack.log")"
    return 1
  fi
  # An independent listing of the blocks, unless the case damages them.
  if [ "$damaged" = 0 ] && ! python3 "$here/vekls.py" "$c/a.vek" >"$c/vekls.log" 2>&1; then
    record "$name" format FAIL "$(grep -m 1 -E 'BAD|TRUNC|partial|marker' "$c/vekls.log")"
    return 1
  fi
  if have_stub; then
    args=(--sfx "$STUB" "${sfx_opts[@]}")
    for a in "$@"; do if [ "$a" = @ARCHIVE ]; then args+=("$c/setup.exe"); else args+=("$a"); fi; done
    if ! (cd "$c/src" && "$VEKPACK" "${args[@]}") >>"$c/pack.log" 2>&1; then
      record "$name" pack FAIL "vekpack --sfx: $(tail -n 1 "$c/pack.log")"
      return 1
    fi
  fi
}

# verdict MODE RC WANT ROOT DEST: exit code, then the tree, then nothing
# outside the destination, then the case's own check.
verdict() {
  local mode=$1 rc=$2 want=$3 root=$4 dest=$5 detail
  if [ "$rc" != "$want" ]; then
    record "$name" "$mode" FAIL "exit code $rc, expected $want"
    sed 's/^/    /' "$c/$mode.log" | tail -n 8
    return
  fi
  if [ -n "$expect" ]; then
    if ! detail=$("${TREE[@]}" compare "$expect" "$dest" "${tree_opts[@]}" --ignore setup.exe); then
      record "$name" "$mode" FAIL "tree differs"
      echo "$detail"
      return
    fi
  fi
  local outside
  outside=$(cd "$root" && find . -mindepth 1 -not -path ./x -not -path ./x/y -not -path './x/y/dest*')
  if [ -n "$outside" ]; then
    record "$name" "$mode" FAIL "written outside the destination: $(echo $outside)"
    return
  fi
  if [ -n "$extra_check" ] && ! detail=$($extra_check "$dest" "$mode" 2>&1); then
    record "$name" "$mode" FAIL "$detail"
    return
  fi
  record "$name" "$mode" PASS "exit $rc, $(( $(date +%s%N) / 1000000 - started_ms )) ms"
}

# native WANT [ARCHIVE]: vekx x in an empty destination three levels deep.
native() {
  local want=$1 archive=${2:-$c/a.vek}
  if ! have_vekx; then
    record "$name" native SKIP "vekx not built"
    return
  fi
  local root=$c/native dest=$c/native/x/y/dest
  rm -rf "$root" && mkdir -p "$dest"
  started_ms=$(( $(date +%s%N) / 1000000 ))
  (cd "$dest" && exec timeout -k 5 120 "$VEKX" x "$archive") >"$c/native.log" 2>&1
  verdict native $? "$want" "$root" "$dest"
}

# Closes what a silent run with errors shows: the summary box (caption
# "Error"), then the log dialog that waits for Close. The log dialog is only
# dismissed after the box, or after a long quiet wait (a fatal error shows
# the log without a box), so that a slow extraction is never cancelled.
close_dialogs() {
  local ticks=$1 w
  for w in $(xdotool search --onlyvisible --name '^Error$' 2>/dev/null); do
    [ "$error_box_seen" = 1 ] || import -window root "$c/wine-screen.png" >/dev/null 2>&1
    error_box_seen=1
    echo "tick $ticks: summary box $w" >>"$c/wine-windows.log"
    xdotool windowfocus --sync "$w" key Return >/dev/null 2>&1
    return
  done
  if [ "$error_box_seen" = 1 ] || [ "$ticks" -ge 30 ]; then
    for w in $(xdotool search --onlyvisible --name '.' 2>/dev/null); do
      echo "tick $ticks: closing $w $(xdotool getwindowname "$w" 2>/dev/null)" >>"$c/wine-windows.log"
      xdotool windowfocus --sync "$w" key Escape >/dev/null 2>&1
    done
  fi
}

# run_wine DEST WANT [EXE]: EXE (setup.exe) /s in DEST; answers the exit code.
run_wine() {
  local dest=$1 want=$2 exe=${3:-setup.exe} ticks=0
  error_box_seen=0
  (cd "$dest" && exec timeout -k 5 "$wine_timeout" wine "$exe" /s) >"$c/wine.log" 2>&1 &
  local pid=$!
  while kill -0 "$pid" 2>/dev/null; do
    sleep 0.25
    ticks=$((ticks + 1))
    # A run that should succeed must end by itself; its leftovers are only
    # cleared after a long wait so that the timeout is not the only exit.
    if [ "$want" != 0 ] || [ "$dialogs" = 1 ] || [ "$ticks" -ge 120 ]; then close_dialogs "$ticks"; fi
  done
  wait "$pid"
}

# wine WANT [EXE]: the self-extractor, copied as setup.exe into an empty
# destination, run silently.
wine_sfx() {
  local want=$1 exe=${2:-$c/setup.exe}
  if ! have_stub; then
    record "$name" wine SKIP "stub not built"
    return
  fi
  local root=$c/wine dest=$c/wine/x/y/dest rc
  rm -rf "$root" && mkdir -p "$dest"
  cp "$exe" "$dest/setup.exe"
  started_ms=$(( $(date +%s%N) / 1000000 ))
  run_wine "$dest" "$want"
  rc=$?
  if [ "$error_box_seen" = 1 ] && [ "$want" = 0 ] && [ "$dialogs" = 0 ]; then
    record "$name" wine FAIL "error summary shown (screenshot $c/wine-screen.png)"
    return
  fi
  verdict wine "$rc" "$want" "$root" "$dest"
}

both() {  # WANT: the same expectation for vekx and the stub
  native "$1"
  wine_sfx "$1"
}

need_lz() {
  if [ "$have_lz" = 0 ]; then
    record "$name" all SKIP "compressor not implemented"
    return 1
  fi
}

# --- fixtures ---------------------------------------------------------------

mixed_files() {  # DIR: a few files of both kinds in nested folders
  mkdir -p "$1/docs/deep" "$1/bin"
  "${TREE[@]}" text "$1/readme.txt" 20000 1
  "${TREE[@]}" text "$1/docs/deep/manual.txt" 300000 2
  "${TREE[@]}" random "$1/bin/tool.bin" 70000 3
  "${TREE[@]}" text "$1/docs/again.txt" 20000 1   # same as readme: solid pays off
  : >"$1/docs/empty.txt"
}

# --- the table ----------------------------------------------------------------

case_empty() {
  begin empty
  build -m0 @ARCHIVE || return
  both 1   # nothing extracted is a warning
}

case_sizes() {
  begin sizes
  : >"$c/src/zero.bin"
  printf 'x' >"$c/src/one.bin"
  "${TREE[@]}" random "$c/src/64k.bin" 65536 11
  "${TREE[@]}" random "$c/src/3m.bin" $((3 * 1024 * 1024 + 17)) 12
  "${TREE[@]}" text "$c/src/5m.txt" $((5 * 1024 * 1024)) 13
  build -m0 @ARCHIVE . || return
  both 0
}

case_folders() {
  begin folders
  mkdir -p "$c/src/a/b/c" "$c/src/empty" "$c/src/a/empty2" "$c/src/a/b/empty3"
  echo deep >"$c/src/a/b/c/deep.txt"
  echo top >"$c/src/a/top.txt"
  touch -d '2019-03-04 05:06:07' "$c/src/empty" "$c/src/a/b/empty3"
  tree_opts=(--times)
  build -m0 @ARCHIVE . || return
  both 0
}

unicode_names() {  # DIR
  mkdir -p "$1/Привет" "$1/日本語フォルダ"
  echo a >"$1/déjà vu.txt"
  echo b >"$1/Привет/мир.txt"
  echo c >"$1/日本語フォルダ/ファイル.txt"
  echo d >"$1/Ωμέγα ÄÖÜ ß.txt"
  echo e >"$1/emoji 😀.txt"
  echo f >"$1/plain.txt"
}

case_names_encoded() {
  begin names-encoded
  unicode_names "$c/src"
  build -m0 --names=encoded @ARCHIVE . || return
  both 0
}

case_names_utf8() {
  begin names-utf8
  unicode_names "$c/src"
  build -m0 --names=utf8 @ARCHIVE . || return
  both 0
}

case_names_plain() {
  begin names-plain-oem
  # Characters of the OEM code page survive the narrow-only layout.
  echo a >"$c/src/café.txt"
  echo b >"$c/src/Ünïcödé ñ.txt"
  build -m0 --names=plain @ARCHIVE . || return
  both 0
}

case_times() {
  begin times-readonly
  mkdir -p "$c/src/sub"
  local i=0 t
  for t in '2021-05-06 07:08:09.1234567' '2000-01-01 00:00:00' '1999-12-31 23:59:59.9999999' \
           '2030-07-01 12:00:01.5' '1980-01-01 00:00:02'; do
    i=$((i + 1))
    echo "$t" >"$c/src/sub/t$i.txt"
    touch -d "$t" "$c/src/sub/t$i.txt"
  done
  echo locked >"$c/src/locked.txt"
  chmod 444 "$c/src/locked.txt" "$c/src/sub/t2.txt"
  touch -d '2010-10-10 10:10:11.25' "$c/src/locked.txt"
  tree_opts=(--times --readonly)
  build -m0 @ARCHIVE . || return
  both 0
}

# Stored times are local times: packing and extracting in a zone far from
# UTC (with a half-hour offset) must still give back the same instants.
case_time_zone() {
  begin times-zone
  local -x TZ=XST-5:30
  echo a >"$c/src/a.txt"
  touch -d '2022-02-03 04:05:07.7654321 UTC' "$c/src/a.txt"
  echo b >"$c/src/b.txt"
  touch -d '2022-08-09 23:50:00 UTC' "$c/src/b.txt"
  tree_opts=(--times)
  build -m0 @ARCHIVE . || return
  both 0
}

case_host_system() {
  begin host-unix-attrs
  echo locked >"$c/src/locked.txt"
  chmod 444 "$c/src/locked.txt"
  # Attributes of another host system are not taken: the file comes out
  # writable.
  expect=$c/expect
  mkdir -p "$expect" && cp "$c/src/locked.txt" "$expect/" && chmod 644 "$expect/locked.txt"
  tree_opts=(--readonly)
  build -m0 --host-system 3 @ARCHIVE . || return
  both 0
}

three_files() {
  "${TREE[@]}" text "$c/src/first.txt" 3000 21
  "${TREE[@]}" text "$c/src/second.txt" 5000 22
  "${TREE[@]}" text "$c/src/third.txt" 7000 23
}

case_bad_data_crc() {
  begin bad-data-crc
  three_files
  expect=$c/expect
  mkdir -p "$expect" && cp "$c/src/first.txt" "$c/src/third.txt" "$expect/"
  damaged=1
  build -m0 --corrupt-data-crc second.txt @ARCHIVE . || return
  both 3   # the damaged file is removed, the others stay
}

case_bad_header_crc() {
  begin bad-header-crc
  three_files
  dialogs=1
  damaged=1
  build -m0 --corrupt-header-crc second.txt @ARCHIVE . || return
  both 1   # reported, yet the file is still produced when its data is good
}

case_bad_main_header() {
  begin bad-main-header
  three_files
  dialogs=1
  damaged=1
  build -m0 --corrupt-header-crc '<main>' @ARCHIVE . || return
  both 0   # reported, extraction goes on, no exit code of its own
}

case_truncated() {
  begin truncated-data
  three_files
  build -m0 @ARCHIVE . || return
  local size
  size=$(stat -c %s "$c/a.vek")
  # Cut inside the data of the last entry (the end block is 7 bytes).
  expect=$c/expect
  mkdir -p "$expect" && cp "$c/src/first.txt" "$c/src/second.txt" "$expect/"
  damaged=1
  build -m0 --truncate $((size - 7 - 100)) @ARCHIVE . || return
  both 3

  begin truncated-end
  three_files
  build -m0 @ARCHIVE . || return
  size=$(stat -c %s "$c/a.vek")
  build -m0 --truncate $((size - 7)) @ARCHIVE . || return
  both 0   # no end block: the archive simply ends after the last entry
}

case_vek_names() {
  begin vek-internal-names
  mkdir -p "$c/src/sub"
  echo keep >"$c/src/keep.txt"
  echo hidden >"$c/src/__vek_setup.dat"
  echo hidden >"$c/src/sub/__vek_x"
  echo keep >"$c/src/sub/keep2.txt"
  expect=$c/expect
  mkdir -p "$expect/sub" && cp "$c/src/keep.txt" "$expect/" && cp "$c/src/sub/keep2.txt" "$expect/sub/"
  build -m0 @ARCHIVE . || return
  both 0
}

evil_abs=/tmp/vek-e2e-evil5-$$.txt
outside_check() {  # DEST MODE: nothing of the hostile names outside DEST
  local found
  [ ! -e "$evil_abs" ] || { echo "wrote $evil_abs"; rm -f "$evil_abs"; return 1; }
  if [ -n "${WINEPREFIX:-}" ] && [ -d "$WINEPREFIX/drive_c" ]; then
    found=$(find "$WINEPREFIX/drive_c" -maxdepth 2 -name 'evil*' | head -n 3)
    [ -z "$found" ] || { echo "wrote $found"; return 1; }
  fi
  found=$(find / -maxdepth 1 -name 'evil*' 2>/dev/null)
  [ -z "$found" ] || { echo "wrote $found"; return 1; }
}

case_hostile() {
  begin hostile-names
  # Every name loses its drive, share, root and climbing parts and lands in
  # the destination; an absolute Unix path keeps its folders below it.
  local names=('..\..\evil1.txt' '../../evil2.txt' 'C:\evil3.txt' '\\srv\share\evil4.txt'
               "$evil_abs" '\evil6.txt' 'dir\..\..\..\evil7.txt' 'C:evil8.txt'
               '..\\..\\.\\x\\..\\..\\evil9.txt')
  local args=() i
  expect=$c/expect
  mkdir -p "$expect/tmp"
  for i in "${!names[@]}"; do
    local n=$((i + 1))
    echo "content $n" >"$c/evil$n.src"
    args+=(--raw-name "${names[$i]}=$c/evil$n.src")
    if [ "$n" = 5 ]; then cp "$c/evil$n.src" "$expect/tmp/$(basename "$evil_abs")"
    else cp "$c/evil$n.src" "$expect/evil$n.txt"; fi
  done
  extra_check=outside_check
  build -m0 "${args[@]}" @ARCHIVE || return
  both 0
}

case_not_archive() {
  begin not-an-archive
  expect=$c/src
  "${TREE[@]}" random "$c/junk.vek" 5000 31
  "${TREE[@]}" random "$c/junk.bin" 5000 31
  native 1 "$c/junk.vek"
  begin not-an-archive-bin
  native 1 "$work/not-an-archive/junk.bin"
  begin missing-archive
  native 6 "$c/nothing-here.vek"
  # The comment reader finds no archive and says so: the log and the
  # summary box come up, and the run ends with "no file extracted".
  begin stub-alone
  dialogs=1
  if have_stub; then wine_sfx 1 "$STUB"; else record "$name" wine SKIP "stub not built"; fi
  begin stub-with-junk
  dialogs=1
  if have_stub; then
    cat "$STUB" "$work/not-an-archive/junk.bin" >"$c/setup.exe"
    wine_sfx 1
  else
    record "$name" wine SKIP "stub not built"
  fi
}

case_solid_stored() {
  begin solid-stored
  mixed_files "$c/src"
  build -m0 -s @ARCHIVE . || return
  both 0
}

case_large_sizes() {
  begin large-size-fields
  mixed_files "$c/src"
  build -m0 --large-sizes @ARCHIVE . || return
  both 0
}

case_compressed() {
  local level
  for level in 1 3 5; do
    begin "packed-m$level"
    need_lz || continue
    mixed_files "$c/src"
    "${TREE[@]}" text "$c/src/big.txt" $((3 * 1024 * 1024)) 41
    tree_opts=(--times)
    build -m$level @ARCHIVE . || continue
    both 0
  done
  begin packed-solid
  need_lz || return
  mixed_files "$c/src"
  "${TREE[@]}" text "$c/src/docs/deep/copy.txt" 300000 2
  build -m3 -s @ARCHIVE . || return
  both 0

  begin packed-bad-crc
  three_files
  expect=$c/expect
  mkdir -p "$expect" && cp "$c/src/first.txt" "$c/src/third.txt" "$expect/"
  build -m3 --corrupt-data-crc second.txt @ARCHIVE . || return
  both 3

  begin packed-unknown-version
  "${TREE[@]}" text "$c/src/packed.txt" 20000 51
  : >"$c/src/empty.txt"   # stored: any method version is fine
  expect=$c/expect
  mkdir -p "$expect" && : >"$expect/empty.txt"
  dialogs=1
  build -m3 --method-version 15 @ARCHIVE . || return
  both 1
}

# Every path of the decoder through the stub: edge inputs kept packed even
# when that is larger, a file beyond the 4 MiB window whose matches cross
# its wrap, many small solid files, and random choices among all legal
# encodings (every symbol kind, block ends, delta tables, kept and new
# tables across solid files).
case_lz_paths() {
  begin packed-edges
  need_lz || return
  : >"$c/src/empty.bin"
  printf 'x' >"$c/src/one.bin"
  "${TREE[@]}" text "$c/src/text.txt" 200000 61
  python3 -c "
import struct, sys
out = bytearray()
for i in range(40000):
    out += struct.pack('<IHBB', i * 2654435761 % 2**32, i % 977, i % 7, 0x90)
open(sys.argv[1], 'wb').write(out)" "$c/src/binary.bin"
  "${TREE[@]}" random "$c/src/random.bin" 300000 62
  "${TREE[@]}" random "$c/src/block.bin" $((1536 * 1024)) 63
  for _ in 1 2 3 4; do cat "$c/src/block.bin"; done >"$c/src/wrap.bin"
  rm "$c/src/block.bin"
  build -m3 --lz-always @ARCHIVE . || return
  both 0

  begin packed-solid-many
  local i
  for i in $(seq 1 300); do "${TREE[@]}" text "$c/src/f$i.txt" $((100 + i * 7)) $((i % 9)); done
  build -m3 -s @ARCHIVE . || return
  both 0

  local variant
  for variant in "1" "2 --lz-tables=delta --lz-file-end=new" "3 --lz-file-end=keep" "4 --lz-tables=absolute"; do
    set -- $variant
    begin "packed-chaos-$1"
    mixed_files "$c/src"
    for i in 1 2 3 4 5 6; do "${TREE[@]}" text "$c/src/small$i.txt" $((500 * i)) $((i + 70)); done
    build -m3 -s --lz-always --lz-block-size 30000 --lz-chaos "$@" @ARCHIVE . || continue
    both 0
  done
}

case_comments() {
  local variant
  for variant in narrow utf16 narrow-packed utf16-packed; do
    begin "comment-$variant"
    local opts=(-m0)
    case $variant in *packed) need_lz || continue; opts=(-m3) ;; esac
    case $variant in utf16*) opts+=(--comment-utf16) ;; esac
    three_files
    # Text without script commands: it is read and shown, and changes
    # nothing about where the files go.
    build "${opts[@]}" --comment "Thanks for installing. Grüße — $variant" @ARCHIVE . || continue
    native 0
    "$VEKX" l "$c/a.vek" | grep -q "Thanks for installing. Grüße — $variant" ||
      { record "$name" native FAIL "comment not listed by vekx"; continue; }
    wine_sfx 0
  done

  begin comment-bad-crc
  three_files
  damaged=1
  build -m0 --comment 'Thanks for installing.' --corrupt-data-crc '<comment>' @ARCHIVE . || return
  # The damaged comment is dropped without a message: extraction into the
  # current folder, exit code 3.
  wine_sfx 3
}

# Further tables live in cases/*.sh, one file per topic: each defines its
# case_* functions and appends their names (without "case_") to more_cases.
more_cases=()
for f in "$here"/cases/*.sh; do
  [ -e "$f" ] && source "$f"
done

for fn in empty sizes folders names_encoded names_utf8 names_plain times time_zone host_system \
          bad_data_crc bad_header_crc bad_main_header truncated vek_names hostile \
          not_archive solid_stored large_sizes compressed lz_paths comments "${more_cases[@]}"; do
  selected "$fn" && "case_$fn"
done

echo
printf '%-24s %-7s %-5s %s\n' CASE MODE RESULT DETAIL
printf '%s\n' "${rows[@]}"
echo
echo "e2e: ${#rows[@]} checks, $failures failed, $skips skipped"
[ "$failures" = 0 ]
