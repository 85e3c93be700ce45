# The comment script under Wine: destination (Path, SavePath), licence,
# Title and Text, Silent levels, Overwrite, Delete with the root guard,
# Presetup and Setup (through a probe that records its command line and
# folder), shortcuts in the user's folders, TempMode.

PROBE=
[ -n "$win32" ] && PROBE=$win32/tests/vek-probe.exe

# Wine paths of the prefix and of Unix folders.
wine_c() { echo "$WINEPREFIX/drive_c"; }
wine_user() { echo "$WINEPREFIX/drive_c/users/$(id -un)"; }
unix_to_wine() { echo "Z:$(echo "$1" | tr / '\\')"; }

# sx_start DIR ARGS...: runs setup.exe of DIR in DIR in the background
# (no menu entries on the host).
sx_start() {
  local dir=$1
  shift
  (cd "$dir" && WINEDLLOVERRIDES="$WINEDLLOVERRIDES;winemenubuilder.exe=d" exec timeout -k 5 "$wine_timeout" \
    wine setup.exe "$@") >>"$c/wine.log" 2>&1 &
  sx_pid=$!
}
sx_wait() { wait "$sx_pid"; }

# sx_window REGEX: the id of the first visible window whose name matches,
# waiting while the run goes on.
sx_window() {
  local w i
  for i in $(seq 160); do
    w=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n 1)
    if [ -n "$w" ]; then
      echo "$w"
      return 0
    fi
    kill -0 "$sx_pid" 2>/dev/null || return 1
    sleep 0.25
  done
  return 1
}

# sx_key REGEX KEYS...: sends keys to the window.
sx_key() {
  local w
  w=$(sx_window "$1") || return 1
  shift
  xdotool windowfocus --sync "$w" key "$@" >/dev/null 2>&1
}

# Fails the case with a message; the caller returns.
sx_fail() {
  record "$name" wine FAIL "$1"
  sx_failed=1
}

# A shortcut names its target: the path is in the link (ANSI or UTF-16).
lnk_names() {  # LNK TEXT
  python3 - "$1" "$2" <<'EOF'
import sys
data = open(sys.argv[1], 'rb').read()
t = sys.argv[2]
sys.exit(0 if t.encode('latin-1') in data or t.encode('utf-16-le') in data else 1)
EOF
}

script_files() {  # DIR: the installed files
  mkdir -p "$1/docs"
  echo "new app" >"$1/app.exe.txt"
  cp "$PROBE" "$1/app.exe"
  echo "manual" >"$1/docs/manual.txt"
  echo "new config" >"$1/config.ini"
}

# One archive, run three times: interactively with the licence (accepted,
# then declined) and once more with /s, which must take the folder the
# first run remembered.
case_script_install() {
  begin script-install
  if ! have_stub || [ ! -f "$PROBE" ]; then record "$name" wine SKIP "stub or probe not built"; return; fi
  sx_failed=0
  script_files "$c/src"
  local probe=$c/probe/vek-probe.exe
  mkdir -p "$c/probe" && cp "$PROBE" "$probe"
  export VEK_PROBE
  VEK_PROBE=$(unix_to_wine "$probe")
  cat >"$c/script.txt" <<'EOF'
Title=Vek Script Test
Text
{
<h2>Vek Script Test</h2>
<p>Installs the <b>test files</b> &amp; makes shortcuts.</p>
<ul><li>first point</li><li>second point</li></ul>
}
License=Vek Licence
{
Permission is granted to test this package.

It comes WITHOUT ANY WARRANTY.
}
Path="VekScriptApp"
SavePath
Overwrite=1
Presetup="%VEK_PROBE%" pre "quoted arg"
Presetup=no-such-presetup.exe
Delete=*.old
Delete=oldfolder
Shortcut=D,app.exe -x --y,,Desk description,Desk App,app.exe
Shortcut=P,app.exe,VekGroup,Programs entry
Shortcut=S,"app.exe" /s,,,Start.LNK
Shortcut=T,app.exe
Setup="%VEK_PROBE%" post
EOF
  build -m0 -c "$c/script.txt" @ARCHIVE . || return
  local user chosen programs scripted rc
  user=$(wine_user)
  chosen="$(wine_c)/VekChosen"
  scripted="$(wine_c)/Program Files/VekScriptApp"
  programs="$user/AppData/Roaming/Microsoft/Windows/Start Menu"
  rm -rf "$chosen" "$scripted" "$programs/Programs/VekGroup"
  # The desktop of a fresh prefix is the host's home: a throwaway prefix
  # gets a folder of its own.
  if [ -L "$user/Desktop" ] && [[ " ${cleanup_paths[*]} " == *" $WINEPREFIX "* ]]; then
    rm "$user/Desktop" && mkdir "$user/Desktop"
  fi
  local desktop="$user/Desktop/Desk App.lnk" lnks=()
  if [ -L "$user/Desktop" ]; then desktop=; else rm -f "$desktop" && lnks+=("$desktop"); fi
  mkdir -p "$chosen/oldfolder/deep" "$c/run1"
  echo old >"$chosen/a.old"
  echo old >"$chosen/oldfolder/deep/x"
  echo "old config" >"$chosen/config.ini"
  echo keep >"$chosen/keep.txt"
  cp "$c/setup.exe" "$c/run1/"
  started_ms=$(( $(date +%s%N) / 1000000 ))

  # Run 1: the licence, then the start dialog with the scripted caption;
  # the user types another folder.
  sx_start "$c/run1" -q
  local w
  if ! w=$(sx_window '^Vek Licence$'); then sx_fail "no licence dialog"; sx_wait; return; fi
  import -window root "$c/licence.png" >/dev/null 2>&1
  xdotool windowfocus --sync "$w" key Return
  if ! w=$(sx_window '^Vek Script Test$'); then sx_fail "no start dialog with the Title"; sx_wait; return; fi
  sleep 0.5
  import -window root "$c/start.png" >/dev/null 2>&1
  # The destination field has the focus with its text selected.
  xdotool windowfocus --sync "$w" type --delay 20 'C:\VekChosen'
  xdotool windowfocus --sync "$w" key Return
  sx_wait
  rc=$?
  [ "$rc" = 0 ] || { sx_fail "first run: exit code $rc"; return; }
  local detail
  if ! detail=$("${TREE[@]}" compare "$c/src" "$chosen" --ignore a.old --ignore keep.txt 2>&1); then
    sx_fail "first run: tree differs: $detail"; return
  fi
  [ -e "$chosen/a.old" ] && { sx_fail "Delete=*.old left a.old"; return; }
  [ -e "$chosen/oldfolder" ] && { sx_fail "Delete=oldfolder left the folder"; return; }
  [ -e "$chosen/keep.txt" ] || { sx_fail "Delete removed keep.txt"; return; }
  [ -e "$scripted" ] && { sx_fail "the scripted folder was created too"; return; }
  # Presetup ran before the extraction, in the destination; Setup after it,
  # with the switch tail.
  local log=$probe.log
  grep -q '^cmdline=.*vek-probe.exe"  *pre "quoted arg" -q$' "$log" || { sx_fail "Presetup: $(head -n 1 "$log")"; return; }
  grep -q '^cwd=C:\\VekChosen$' "$log" || { sx_fail "Presetup folder: $(sed -n 2p "$log")"; return; }
  sed -n 3p "$log" | grep -q 'app.exe' && { sx_fail "Presetup saw the extracted files: $(sed -n 3p "$log")"; return; }
  sed -n 4p "$log" | grep -q '^cmdline=.*vek-probe.exe"  *post -q$' || { sx_fail "Setup: $(sed -n 4p "$log")"; return; }
  sed -n 6p "$log" | grep -q 'app.exe' || { sx_fail "Setup ran before the files were there"; return; }
  [ "$(wc -l <"$log")" = 6 ] || { sx_fail "probe ran $(($(wc -l <"$log") / 3)) times"; return; }
  # Remembered for the scripted folder.
  local value
  value=$(wine reg query 'HKCU\Software\Zolbex SFX' /v 'C%%Program Files%VekScriptApp' 2>/dev/null | tr -d '\r' |
          awk -F'REG_SZ' 'NF > 1 { sub(/^[ \t]+/, "", $2); print $2 }')
  [ "$value" = 'C:\VekChosen' ] || { sx_fail "registry: '$value'"; return; }
  # Shortcuts of the four kinds.
  local lnk
  lnks+=("$programs/Programs/VekGroup/app.exe.lnk" "$programs/Start.LNK" "$programs/Programs/StartUp/app.exe.lnk")
  for lnk in "${lnks[@]}"; do
    [ -f "$lnk" ] || { sx_fail "missing shortcut ${lnk#"$WINEPREFIX"/}"; return; }
    lnk_names "$lnk" 'C:\VekChosen\app.exe' || { sx_fail "shortcut ${lnk##*/} names another target"; return; }
  done
  if [ -n "$desktop" ]; then
    lnk_names "$desktop" '-x --y' || { sx_fail "desktop shortcut without its arguments"; return; }
    lnk_names "$desktop" 'Desk description' || { sx_fail "desktop shortcut without description"; return; }
  fi
  lnk_names "$programs/Start.LNK" '/s' || { sx_fail "start menu shortcut without its arguments"; return; }
  record "$name" wine PASS "licence, Title, typed folder, Delete, Presetup/Setup, 4 shortcuts, registry"

  # Run 2: declining the licence extracts nothing and runs nothing.
  name=script-licence-declined
  rm -rf "$chosen" && rm -f "$log"
  mkdir -p "$c/run2" && cp "$c/setup.exe" "$c/run2/"
  sx_start "$c/run2"
  sx_key '^Vek Licence$' Escape || { sx_fail "no licence dialog"; sx_wait; return; }
  sx_wait
  rc=$?
  if [ "$rc" != 255 ]; then sx_fail "exit code $rc, expected 255"
  elif [ -e "$chosen" ] || [ -e "$log" ] || [ "$(ls "$c/run2")" != setup.exe ]; then sx_fail "something was done"
  else record "$name" wine PASS "exit 255, nothing extracted or started"; fi

  # Run 3: silent by the switch: no licence, the remembered folder, Setup
  # gets the switch.
  name=script-savepath-silent
  mkdir -p "$c/run3" && cp "$c/setup.exe" "$c/run3/"
  sx_start "$c/run3" /s
  sx_wait
  rc=$?
  if [ "$rc" != 0 ]; then sx_fail "exit code $rc"; return; fi
  if ! detail=$("${TREE[@]}" compare "$c/src" "$chosen" 2>&1); then sx_fail "not in the remembered folder: $detail"; return; fi
  grep -q '^cmdline=.*vek-probe.exe"  *post /s$' "$log" || { sx_fail "Setup: $(grep post "$log")"; return; }
  record "$name" wine PASS "remembered folder, Setup got /s"
  rm -rf "$chosen"
}

# Path forms and Overwrite=2 in one silent archive (Silent=1 from the
# comment, no switch); a second archive with Silent=2 and an absolute Path
# overwrites.
case_script_paths() {
  begin script-path-relative
  if ! have_stub; then record "$name" wine SKIP "stub not built"; return; fi
  sx_failed=0
  echo "new" >"$c/src/same.txt"
  echo "fresh" >"$c/src/fresh.txt"
  # A script file in UTF-8 with a byte order mark, stored as UTF-16.
  printf '\xef\xbb\xbfSilent=1\r\nOverwrite=2\r\nPath=".\\rel dir\\sub"\r\n' >"$c/script.txt"
  build -m0 -c "$c/script.txt" --comment-utf16 @ARCHIVE . || return
  mkdir -p "$c/run/rel dir/sub" && cp "$c/setup.exe" "$c/run/"
  echo "old" >"$c/run/rel dir/sub/same.txt"
  started_ms=$(( $(date +%s%N) / 1000000 ))
  sx_start "$c/run"
  sx_wait
  local rc=$?
  if [ "$rc" != 0 ]; then sx_fail "exit code $rc"
  elif [ "$(cat "$c/run/rel dir/sub/same.txt")" != old ]; then sx_fail "Overwrite=2 replaced a file"
  elif ! cmp -s "$c/src/fresh.txt" "$c/run/rel dir/sub/fresh.txt"; then sx_fail "not extracted under the current folder"
  else record "$name" wine PASS "UTF-16 script, Silent=1, quoted .\\ path, Overwrite=2 kept the old file"; fi

  begin script-path-absolute
  echo "new" >"$c/src/same.txt"
  local abs
  abs=$(wine_c)/VekAbs
  rm -rf "$abs" && mkdir -p "$abs" && echo old >"$abs/same.txt" && chmod 444 "$abs/same.txt"
  printf 'Silent=2\r\nOverwrite\r\nPath=C:\\VekAbs\r\nText=shown while it runs\r\n' >"$c/script.txt"
  build -m0 -c "$c/script.txt" @ARCHIVE . || return
  mkdir -p "$c/run" && cp "$c/setup.exe" "$c/run/"
  started_ms=$(( $(date +%s%N) / 1000000 ))
  sx_start "$c/run"
  sx_wait
  rc=$?
  if [ "$rc" != 0 ]; then sx_fail "exit code $rc"
  elif [ "$(cat "$abs/same.txt")" != new ]; then sx_fail "Overwrite did not replace the read-only file"
  elif [ -e "$c/run/same.txt" ]; then sx_fail "extracted into the current folder"
  else record "$name" wine PASS "Silent=2 started by itself, absolute Path, Overwrite"; fi
  rm -rf "$abs"
}

# Delete at a drive root: a wildcard removes no folder there; a plain name
# does. The drive is a scratch folder of its own.
case_script_root_guard() {
  begin script-delete-root
  if ! have_stub; then record "$name" wine SKIP "stub not built"; return; fi
  sx_failed=0
  echo "x" >"$c/src/x.txt"
  printf 'Silent=1\r\nPath=R:\\\r\nDelete=*\r\nDelete=gone\r\n' >"$c/script.txt"
  build -m0 -c "$c/script.txt" @ARCHIVE . || return
  local drive=$c/drive
  mkdir -p "$drive/kept/inner" "$drive/gone/inner" "$c/run" && cp "$c/setup.exe" "$c/run/"
  echo keep >"$drive/kept/inner/f.txt"
  echo gone >"$drive/gone/inner/f.txt"
  ln -sfn "$drive" "$WINEPREFIX/dosdevices/r:"
  started_ms=$(( $(date +%s%N) / 1000000 ))
  sx_start "$c/run"
  sx_wait
  local rc=$?
  rm -f "$WINEPREFIX/dosdevices/r:"
  if [ "$rc" != 0 ]; then sx_fail "exit code $rc"
  elif [ ! -f "$drive/kept/inner/f.txt" ]; then sx_fail "a wildcard removed a folder at the root"
  elif [ -e "$drive/gone" ]; then sx_fail "Delete=gone left the folder"
  elif [ ! -f "$drive/x.txt" ]; then sx_fail "not extracted"
  else record "$name" wine PASS "wildcard kept the folders, a plain name removed one"; fi
}

# TempMode: the question answered Yes (extraction into a fresh temp folder,
# Setup waited for, the folder removed) and No (nothing at all).
case_script_temp() {
  begin script-tempmode-yes
  if ! have_stub || [ ! -f "$PROBE" ]; then record "$name" wine SKIP "stub or probe not built"; return; fi
  sx_failed=0
  cp "$PROBE" "$c/src/run.exe"
  echo data >"$c/src/data.txt"
  printf 'TempMode=Install it now?\\nReally?@Vek Temp\r\nSetup=run.exe go\r\nTitle=Vek Temp Run\r\n' >"$c/script.txt"
  build -m0 -c "$c/script.txt" @ARCHIVE . || return
  local temp log=$c/probe.log
  temp="$(wine_user)/Temp"
  rm -rf "$temp"/VekSFX*
  mkdir -p "$c/run" && cp "$c/setup.exe" "$c/run/"
  started_ms=$(( $(date +%s%N) / 1000000 ))
  VEK_PROBE_LOG=$(unix_to_wine "$log") sx_start "$c/run"
  sx_key '^Vek Temp$' Return || { sx_fail "no question"; sx_wait; return; }
  sx_wait
  local rc=$?
  if [ "$rc" != 0 ]; then sx_fail "exit code $rc"
  elif ! grep -q '^cwd=C:\\users\\.*\\Temp\\VekSFX[0-9]*$' "$log"; then sx_fail "Setup folder: $(sed -n 2p "$log")"
  elif ! grep -q '^files=.*data.txt' "$log"; then sx_fail "Setup ran before the files were there"
  elif compgen -G "$temp/VekSFX*" >/dev/null; then sx_fail "temp folder left: $(ls -d "$temp"/VekSFX*)"
  elif [ "$(ls "$c/run")" != setup.exe ]; then sx_fail "extracted into the current folder"
  else record "$name" wine PASS "extracted, Setup waited for, folder removed"; fi

  rm -f "$log" && rm -rf "$c/run" && mkdir -p "$c/run" && cp "$c/setup.exe" "$c/run/"
  name=script-tempmode-no
  VEK_PROBE_LOG=$(unix_to_wine "$log") sx_start "$c/run"
  sx_key '^Vek Temp$' n || { sx_fail "no question"; sx_wait; return; }
  sx_wait
  rc=$?
  if [ "$rc" != 255 ]; then sx_fail "exit code $rc, expected 255"
  elif compgen -G "$temp/VekSFX*" >/dev/null || [ -e "$log" ]; then sx_fail "something was extracted or started"
  else record "$name" wine PASS "exit 255, nothing extracted"; fi
}

more_cases+=(script_install script_paths script_root_guard script_temp)
