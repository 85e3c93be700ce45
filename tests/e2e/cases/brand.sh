# Branded self-extractors (--sfx-icon, --sfx-picture, --sfx-version,
# --sfx-admin): a few success rows of the table again with a branded stub,
# each one's resources read back with independent tools (wrestool and
# icotool of icoutils, binutils' windres), and bad inputs that must end with
# a clear error and no file.

brand_in=$work/brand-inputs
brand_inputs() {  # the packager's files, made once
  [ -f "$brand_in/icon.ico" ] && return
  mkdir -p "$brand_in"
  convert -size 256x256 xc:none -fill '#d03020' -draw 'circle 128,128 128,16' \
    -fill white -draw 'rectangle 100,70 156,186' -define icon:auto-resize=256,48,32,16 "$brand_in/icon.ico"
  local g=(-size 93x302 gradient:'#1d2b64-#f8a040' -fill '#ffffff' -draw 'circle 46,70 46,40')
  convert "${g[@]}" BMP3:"$brand_in/pic24.bmp"
  convert "${g[@]}" -type Palette -colors 64 BMP3:"$brand_in/pic8rle.bmp"   # RLE-compressed
  convert "${g[@]}" -type Palette -colors 64 -compress none BMP3:"$brand_in/pic8.bmp"
  convert "${g[@]}" -alpha set -channel A -evaluate set 90% +channel BMP:"$brand_in/pic32.bmp"
  convert -size 150x120 xc:'#2060a0' BMP3:"$brand_in/wide.bmp"
}

# brand_check EXE ICON PICTURE LEVEL PRODUCT VERSION COMPANY DESCRIPTION:
# what wrestool, icotool and windres read from EXE equals what was given,
# and the stub's other resources are untouched.
brand_check() {
  local exe=$1 icon=$2 picture=$3 level=$4 product=$5 version=$6 company=$7 description=$8
  local d=$c/readback
  rm -rf "$d" && mkdir -p "$d"
  if [ -n "$icon" ]; then
    wrestool -x -t14 -n100 "$exe" >"$d/icon.ico" || { echo "wrestool: no icon group 100"; return 1; }
    python3 "$here/brandcheck.py" icons "$icon" "$d/icon.ico" >"$d/icons.log" ||
      { echo "icon: $(cat "$d/icons.log")"; return 1; }
    [ "$(icotool -l "$icon")" = "$(icotool -l "$d/icon.ico")" ] || { echo "icotool lists other sizes"; return 1; }
  fi
  if [ -n "$picture" ]; then
    wrestool -x -t2 -n101 "$exe" >"$d/picture.bmp" || { echo "wrestool: no bitmap 101"; return 1; }
    cmp -s "$picture" "$d/picture.bmp" || { echo "bitmap 101 differs from $(basename "$picture")"; return 1; }
  fi
  wrestool -x -t24 -n1 --raw "$exe" >"$d/manifest.xml" || { echo "wrestool: no manifest"; return 1; }
  grep -q "<requestedExecutionLevel level=\"$level\" uiAccess=\"false\"/>" "$d/manifest.xml" ||
    { echo "manifest without level $level"; return 1; }
  grep -q 'name="Microsoft.Windows.Common-Controls" version="6.0.0.0"' "$d/manifest.xml" ||
    { echo "manifest lost the common controls"; return 1; }
  if [ -n "$product" ]; then
    wrestool -x -t16 -n1 --raw "$exe" >"$d/version.bin" || { echo "wrestool: no version"; return 1; }
    python3 "$here/brandcheck.py" version "$d/version.bin" >"$d/version.txt" || { cat "$d/version.txt"; return 1; }
    local four=$version
    while [ "$(tr -cd . <<<"$four" | wc -c)" -lt 3 ]; do four=$four.0; done
    local want_lines=("FILEVERSION=$four" "PRODUCTVERSION=$four" "040904B0/ProductName=$product"
                      "040904B0/ProductVersion=$version" "040904B0/FileVersion=$version"
                      "040904B0/FileDescription=${description:-$product}")
    [ -n "$company" ] && want_lines+=("040904B0/CompanyName=$company")
    local l
    for l in "${want_lines[@]}"; do
      grep -qxF "$l" "$d/version.txt" || { echo "version: no line $l"; return 1; }
    done
    # binutils reads the same numbers.
    i686-w64-mingw32-windres -i "$exe" -O rc -o "$d/all.rc" 2>/dev/null &&
      grep -q "FILEVERSION ${four//./, }" "$d/all.rc" || { echo "windres: no FILEVERSION ${four//./, }"; return 1; }
  fi
  # Dialogs and strings are the plain stub's, byte for byte.
  local kind name
  local kept=0
  while read -r kind name _; do
    case $kind in --type=2|--type=3|--type=14|--type=16|--type=24) continue ;; esac
    name=${name//\'/}
    wrestool -x --raw "$kind" "$name" "$STUB" >"$d/plain.res"
    wrestool -x --raw "$kind" "$name" "$exe" >"$d/branded.res"
    [ -s "$d/plain.res" ] && cmp -s "$d/plain.res" "$d/branded.res" ||
      { echo "resource $kind $name changed"; return 1; }
    kept=$((kept + 1))
  done < <(wrestool -l "$STUB")
  [ "$kept" -ge 8 ] || { echo "only $kept dialogs and string tables compared"; return 1; }
  i686-w64-mingw32-objdump -p "$exe" >/dev/null || { echo "objdump cannot read it"; return 1; }
}

# brand_row NAME ICON PICTURE LEVEL PRODUCT VERSION COMPANY DESCRIPTION: the
# readback as a row of its own; the caller has built setup.exe.
brand_row() {
  local detail
  if ! detail=$(brand_check "$c/setup.exe" "$@" 2>&1); then
    record "$name" brand FAIL "$detail"
    return 1
  fi
  record "$name" brand PASS "icon, picture, version, manifest read back"
}

case_brand() {
  if ! have_stub || ! command -v wrestool >/dev/null; then
    begin brand
    record "$name" all SKIP "stub, Wine or icoutils missing"
    return
  fi
  brand_inputs

  begin brand-packed-admin
  need_lz || return
  mixed_files "$c/src"
  sfx_opts=(--sfx-icon "$brand_in/icon.ico" --sfx-picture "$brand_in/pic24.bmp"
            --sfx-version "Acme Tool" 1.2.3.4 --sfx-company "Acme Ltd" --sfx-admin)
  build -m3 -s --comment 'Thanks for installing.' @ARCHIVE . || return
  brand_row "$brand_in/icon.ico" "$brand_in/pic24.bmp" requireAdministrator "Acme Tool" 1.2.3.4 "Acme Ltd" ""
  wine_sfx 0

  begin brand-names-8bit
  unicode_names "$c/src"
  sfx_opts=(--sfx-icon "$brand_in/icon.ico" --sfx-picture "$brand_in/pic8rle.bmp"
            --sfx-version "Grüße Ω" 2.5 --sfx-description "Installer für Grüße")
  build -m0 --names=encoded @ARCHIVE . || return
  brand_row "$brand_in/icon.ico" "$brand_in/pic8rle.bmp" asInvoker "Grüße Ω" 2.5 "" "Installer für Grüße"
  wine_sfx 0

  begin brand-picture-only
  three_files
  # A 32-bit picture, and one of another size than the stub's own.
  sfx_opts=(--sfx-picture "$brand_in/pic32.bmp")
  build -m0 @ARCHIVE . || return
  brand_row "" "$brand_in/pic32.bmp" asInvoker "" "" "" ""
  wine_sfx 0
  sfx_opts=(--sfx-picture "$brand_in/wide.bmp")
  build -m0 @ARCHIVE . || return
  if grep -q "note: the picture is 150 by 120 pixels" "$c/pack.log"; then
    brand_row "" "$brand_in/wide.bmp" asInvoker "" "" "" ""
  else
    record "$name" brand FAIL "no note about the picture's size"
  fi
  sfx_opts=(--sfx-picture "$brand_in/pic8.bmp" --sfx-version X 1)
  build -m0 @ARCHIVE . && brand_row "" "$brand_in/pic8.bmp" asInvoker X 1 "" ""

  # Bad inputs: exit 2, the reason, and neither the output nor a temporary
  # file left behind.
  begin brand-refused
  echo a >"$c/src/a.txt"
  local bad=$c/bad
  mkdir -p "$bad"
  head -c 3000 "$brand_in/icon.ico" >"$bad/cut.ico"
  printf '\0\0\1\0\0\0' >"$bad/none.ico"
  convert -size 8x8 xc:red PNG:"$bad/png.bmp"
  echo 'not a program' >"$bad/text.exe"
  python3 - "$STUB" "$bad/stub64.exe" <<'EOF'
import struct, sys
d = bytearray(open(sys.argv[1], "rb").read())
pe = struct.unpack_from("<I", d, 0x3C)[0]
struct.pack_into("<H", d, pe + 4, 0x8664)   # machine x64
struct.pack_into("<H", d, pe + 24, 0x20B)   # PE32+
open(sys.argv[2], "wb").write(d)
EOF
  cp "$work/not-an-archive/junk.bin" "$bad/junk.bin" 2>/dev/null || "${TREE[@]}" random "$bad/junk.bin" 100 3
  cat "$STUB" "$bad/junk.bin" >"$bad/overlay.exe"
  local row
  local rows_bad=(
    "truncated icon|--sfx-icon $bad/cut.ico|cut.ico: truncated"
    "icon of 0 images|--sfx-icon $bad/none.ico|contains no images"
    "PNG named .bmp|--sfx-picture $bad/png.bmp|png.bmp: not a BMP file (it is a PNG image)"
    "64-bit stub|--sfx $bad/stub64.exe --sfx-admin|a 64-bit executable"
    "non-PE stub|--sfx $bad/text.exe --sfx-admin|not a Windows executable"
    "stub with overlay|--sfx $bad/overlay.exe --sfx-admin|follow the last section"
    "bad version|--sfx-version X 1.2.3.4.5|not 1 to 4 numbers")
  for row in "${rows_bad[@]}"; do
    local what=${row%%|*} rest=${row#*|}
    local opts=${rest%%|*} message=${rest#*|}
    rm -f "$c/out.exe"
    # shellcheck disable=SC2086
    (cd "$c/src" && "$VEKPACK" --sfx "$STUB" $opts "$c/out.exe" a.txt) >"$c/refused.log" 2>&1
    local rc=$?
    if [ "$rc" != 2 ]; then
      record "$name" refuse FAIL "$what: exit $rc"
    elif ! grep -qF "$message" "$c/refused.log"; then
      record "$name" refuse FAIL "$what: $(head -n 1 "$c/refused.log")"
    elif [ -n "$(ls -A "$c" | grep -v -e '^src$' -e '^bad$' -e '^refused.log$')" ]; then
      record "$name" refuse FAIL "$what: left $(ls "$c")"
    else
      record "$name" refuse PASS "$what: $(head -n 1 "$c/refused.log" | sed "s,.*/,,")"
    fi
  done
}

more_cases+=(brand)
