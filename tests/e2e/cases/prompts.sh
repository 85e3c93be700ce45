# Silent runs and the prompt dialogs of the stub under Wine.

# watch_silent DEST: runs setup.exe /s in DEST and looks for visible windows
# every 50 ms; sets `shown` (the windows seen, empty for none), `rc` and
# `elapsed_ms`.
watch_silent() {
  local dest=$1 pid w start
  shown=
  start=$(date +%s%N)
  (cd "$dest" && exec timeout -k 5 "$wine_timeout" wine setup.exe /s) >"$c/wine.log" 2>&1 &
  pid=$!
  while kill -0 "$pid" 2>/dev/null; do
    for w in $(xdotool search --onlyvisible --name '.' 2>/dev/null); do
      case " $shown " in *" $w "*) ;; *) shown="$shown $w"; echo "$w $(xdotool getwindowname "$w" 2>/dev/null)" >>"$c/windows.log" ;; esac
    done
    sleep 0.05
  done
  wait "$pid"
  rc=$?
  elapsed_ms=$(( ($(date +%s%N) - start) / 1000000 ))
}

# A silent run never maps the start dialog, however long the extraction
# takes; unmapped, a small run also ends quickly (Wine waits for a window
# manager that is not there when a mapped window goes away).
case_silent_unseen() {
  begin silent-unseen-20m
  if ! have_stub; then record "$name" wine SKIP "stub not built"; return; fi
  "${TREE[@]}" random "$c/src/big.bin" $((20 * 1024 * 1024)) 81
  "${TREE[@]}" text "$c/src/small.txt" 3000 82
  build -m0 @ARCHIVE . || return
  local root=$c/wine dest=$c/wine/x/y/dest
  mkdir -p "$dest" && cp "$c/setup.exe" "$dest/"
  started_ms=$(( $(date +%s%N) / 1000000 ))
  watch_silent "$dest"
  if [ -n "$shown" ]; then
    record "$name" wine FAIL "windows mapped: $(tr '\n' ';' <"$c/windows.log")"
  else
    verdict wine "$rc" 0 "$root" "$dest"
  fi
  rm -rf "$root"

  begin silent-one-file-fast
  echo "one file" >"$c/src/one.txt"
  build -m0 @ARCHIVE . || return
  # The best of three runs, so that a busy machine does not decide; a mapped
  # window alone costs two seconds.
  local best= try
  for try in 1 2 3; do
    rm -rf "$c/wine" && mkdir -p "$c/wine/x/y/dest" && cp "$c/setup.exe" "$c/wine/x/y/dest/"
    watch_silent "$c/wine/x/y/dest"
    if [ -n "$shown" ] || [ "$rc" != 0 ]; then
      record "$name" wine FAIL "exit $rc, windows: $(tr '\n' ';' <"$c/windows.log" 2>/dev/null)"
      return
    fi
    if [ -z "$best" ] || [ "$elapsed_ms" -lt "$best" ]; then best=$elapsed_ms; fi
    [ "$best" -lt 1000 ] && break
  done
  if [ "$best" -ge 1000 ]; then
    record "$name" wine FAIL "best of three runs took $best ms"
  else
    record "$name" wine PASS "no window, $best ms"
  fi
}

more_cases+=(silent_unseen)

# --- prompts answered with xdotool ------------------------------------------

# next_window REGEX: the id of a visible window named REGEX that was not
# answered before (a closed dialog can stay mapped for a while under Wine);
# fails after 40 s.
next_window() {
  local i w
  for ((i = 0; i < 400; i++)); do
    for w in $(xdotool search --onlyvisible --name "$1" 2>/dev/null); do
      case "$handled" in *" $w "*) ;; *) echo "$w"; return 0 ;; esac
    done
    sleep 0.1
  done
  echo "no window named '$1'" >>"$c/answers.log"
  return 1
}

# answer REGEX KEY...: focuses the next window named REGEX, presses KEYs.
answer() {
  local re=$1 w
  shift
  w=$(next_window "$re") || return 1
  handled="$handled$w "
  last_window=$w
  echo "$re: $*" >>"$c/answers.log"
  press_in "$w" "$@"
}

# press_in WINDOW KEY...: the keys into a window already found.
press_in() {
  local w=$1
  shift
  xdotool windowfocus --sync "$w" >/dev/null 2>&1
  sleep 0.3
  xdotool key --delay 50 "$@"
}

# type_in WINDOW TEXT: types TEXT into the focused field of WINDOW, then Return.
type_in() {
  xdotool windowfocus --sync "$1" >/dev/null 2>&1
  sleep 0.3
  xdotool type --delay 30 "$2"
  xdotool key Return
}

# prompt_run DEST DRIVER ARGS...: setup.exe ARGS in DEST while the function
# DRIVER answers its prompts; sets rc (a driver that fails ends the run).
prompt_run() {
  local dest=$1 driver=$2 pid
  shift 2
  handled=" "
  driver_ok=1
  : >"$c/answers.log"
  (cd "$dest" && exec timeout -k 5 "$wine_timeout" wine setup.exe "$@") >"$c/wine.log" 2>&1 &
  pid=$!
  started_ms=$(( $(date +%s%N) / 1000000 ))
  if ! $driver; then
    driver_ok=0
    import -window root "$c/stuck.png" >/dev/null 2>&1
    kill "$pid" 2>/dev/null
  fi
  wait "$pid"
  rc=$?
}

# prompt_verdict WANT DEST [IGNORE...]: exit code and tree against $expect.
prompt_verdict() {
  local want=$1 dest=$2 detail ignores=(--ignore setup.exe) n
  shift 2
  for n in "$@"; do ignores+=(--ignore "$n"); done
  if [ "$driver_ok" = 0 ]; then
    record "$name" wine FAIL "$(tail -n 1 "$c/answers.log") (screenshot $c/stuck.png)"
  elif [ "$rc" != "$want" ]; then
    record "$name" wine FAIL "exit code $rc, expected $want"
  elif ! detail=$("${TREE[@]}" compare "$expect" "$dest" "${ignores[@]}"); then
    record "$name" wine FAIL "tree differs"
    echo "$detail"
  else
    record "$name" wine PASS "exit $rc, $(( $(date +%s%N) / 1000000 - started_ms )) ms"
  fi
}

replace_files() {  # DIR WORD [NAMES...]: small files whose content is WORD and the name
  local dir=$1 word=$2 f
  shift 2
  [ $# -gt 0 ] || set -- 1-yes 2-no 3-rename 4-all 5-all
  for f in "$@"; do echo "$word $f" >"$dir/$f.txt"; done
}

# A fresh destination with setup.exe; the expected tree starts as the new files.
prompt_dest() {
  dest=$c/wine/dest
  rm -rf "$c/wine" && mkdir -p "$dest" && cp "$c/setup.exe" "$dest/"
  expect=$c/expect
  rm -rf "$expect" && mkdir -p "$expect"
}

drive_replace_answers() {
  next_window 'Confirm file replace' >/dev/null && sleep 0.5 && snap replace
  answer 'Confirm file replace' alt+y || return 1      # 1-yes replaced
  answer 'Confirm file replace' alt+n || return 1      # 2-no kept
  answer 'Confirm file replace' alt+r || return 1      # 3-rename ...
  local w
  w=$(next_window '^Rename$') || return 1
  handled="$handled$w "
  type_in "$w" 'bad?name.txt'                          # refused: the dialog stays
  sleep 2.5
  xdotool search --onlyvisible --name '^Rename$' 2>/dev/null | grep -qx "$w" ||
    { echo "the rename dialog took bad?name.txt" >>"$c/answers.log"; return 1; }
  snap rename
  type_in "$w" 'renamed.txt'                           # ... under a new name
  answer 'Confirm file replace' alt+a                  # 4-all and 5-all replaced
}

drive_no_to_all() {
  answer 'Confirm file replace' alt+r || return 1
  answer '^Rename$' Escape || return 1                 # back to the same question
  answer 'Confirm file replace' alt+l                  # 1..4 kept without asking again
}

drive_replace_cancel() {
  answer 'Confirm file replace' alt+c || return 1
  # The run stops; its log stays on screen until closed.
  answer 'self-extracting archive' Return
}

case_replace() {
  begin replace-answers
  if ! have_stub; then record "$name" wine SKIP "stub not built"; return; fi
  replace_files "$c/src" new
  build -m0 @ARCHIVE . || return
  prompt_dest
  replace_files "$dest" old
  replace_files "$expect" new
  replace_files "$expect" old 2-no 3-rename
  echo "new 3-rename" >"$expect/renamed.txt"
  prompt_run "$dest" drive_replace_answers /s
  prompt_verdict 0 "$dest"

  local shared=$c/setup.exe
  begin replace-no-to-all
  cp "$shared" "$c/setup.exe"
  prompt_dest
  replace_files "$dest" old 1-yes 2-no 3-rename 4-all
  replace_files "$expect" old 1-yes 2-no 3-rename 4-all
  replace_files "$expect" new 5-all
  prompt_run "$dest" drive_no_to_all /s
  prompt_verdict 0 "$dest"

  begin replace-cancel
  cp "$shared" "$c/setup.exe"
  prompt_dest
  replace_files "$dest" old 3-rename
  replace_files "$expect" new 1-yes 2-no
  replace_files "$expect" old 3-rename
  prompt_run "$dest" drive_replace_cancel /s
  prompt_verdict 255 "$dest"
}

volume_files() {
  "${TREE[@]}" text "$c/src/first.txt" 3000 91
  "${TREE[@]}" random "$c/src/split.bin" 100000 92
  "${TREE[@]}" text "$c/src/last.txt" 4000 93
  python3 "$here/make_volumes.py" "$c/a.vek" "$c/a.v00" "$c/src/first.txt" "$c/src/split.bin" "$c/src/last.txt" &&
    cat "$STUB" "$c/a.vek" >"$c/setup.exe"
}

drive_volume_browse() {
  next_window 'Next volume is required' >/dev/null && sleep 0.5 && snap next-volume
  answer 'Next volume is required' alt+b || return 1
  local w
  w=$(next_window '^Next volume$') || return 1         # the open-file dialog
  handled="$handled$w "
  sleep 0.5
  snap next-volume-browse
  type_in "$w" 'second.bin'
  sleep 2.5
  press_in "$last_window" Return
}

drive_volume_cancel() {
  answer 'Next volume is required' Escape || return 1
  next_window '^Error$' >/dev/null && sleep 0.5 && snap summary
  answer '^Error$' Return || return 1                  # the summary
  next_window 'self-extracting archive' >/dev/null && sleep 1 && snap start-after-errors
  answer 'self-extracting archive' Return              # Close
}

case_volume_prompt() {
  begin volume-prompt-browse
  if ! have_stub; then record "$name" wine SKIP "stub not built"; return; fi
  volume_files || { record "$name" pack FAIL "make_volumes.py"; return; }
  prompt_dest
  cp "$c/a.v00" "$dest/second.bin"
  cp "$c/src/"* "$expect/"
  prompt_run "$dest" drive_volume_browse /s
  prompt_verdict 0 "$dest" second.bin

  # Without the next volume the split file fails its check and is removed;
  # what was complete stays.
  local shared=$c/setup.exe
  begin volume-prompt-cancel
  cp "$shared" "$c/setup.exe"
  prompt_dest
  cp "$work/volume-prompt-browse/src/first.txt" "$expect/"
  prompt_run "$dest" drive_volume_cancel /s
  prompt_verdict 3 "$dest"
}

more_cases+=(replace volume_prompt)

# --- the message catalogue -------------------------------------------------------

# snap NAME: a screenshot into $VEK_E2E_SCREENS (when set), for the README.
snap() {
  [ -n "${VEK_E2E_SCREENS:-}" ] || return 0
  mkdir -p "$VEK_E2E_SCREENS" && import -window root "$VEK_E2E_SCREENS/$1.png" >/dev/null 2>&1
}

# geometry WINDOW: "X Y WIDTH HEIGHT"
geometry() {
  xdotool getwindowgeometry --shell "$1" 2>/dev/null |
    awk -F= '/^X=/{x=$2} /^Y=/{y=$2} /^WIDTH=/{w=$2} /^HEIGHT=/{h=$2} END{print x, y, w, h}'
}

drive_german() {
  # Caption and button text come from the catalogue: Alt+J is "&Ja".
  answer 'Ersetzen best' alt+j || return 1
  answer '^Fehler$' Return || return 1                 # message 126 as caption
  local w
  w=$(next_window 'Selbstentpacker$') || return 1
  handled="$handled$w "
  sleep 0.5
  plain_geometry=$(geometry "$w")
  snap start-german-errors
  press_in "$w" Return                                 # "Schließen"
}

drive_mirrored() {
  local w
  w=$(next_window 'self-extracting archive') || return 1
  handled="$handled$w "
  sleep 1
  mirrored_geometry=$(geometry "$w")
  import -window root "$c/mirrored.png" >/dev/null 2>&1
  snap start-rtl-scaled
  press_in "$w" Escape
}

# blueness PNG X Y W H: mean blue minus mean red of a region, in percent.
blueness() {
  convert "$1" -crop "$4x$5+$2+$3" +repage -format '%[fx:int(100*(mean.b-mean.r))]' info: 2>/dev/null
}

case_catalog() {
  begin translated-german
  if ! have_stub; then record "$name" wine SKIP "stub not built"; return; fi
  local sample=$here/../../samples/messages/german
  python3 "$here/../../tools/make_catalog.py" "$sample.txt" "$c/german.vekmsg" &&
    cmp -s "$c/german.vekmsg" "$sample.vekmsg" ||
    { record "$name" pack FAIL "samples/messages/german.vekmsg is not made from german.txt"; return; }
  replace_files "$c/src" new 1-keep 2-bad
  if ! (cd "$c/src" && "$VEKPACK" -m0 --corrupt-data-crc 2-bad.txt --sfx "$STUB" \
          --sfx-messages "$sample.vekmsg" "$c/setup.exe" .) >"$c/pack.log" 2>&1; then
    record "$name" pack FAIL "vekpack: $(tail -n 1 "$c/pack.log")"
    return
  fi
  prompt_dest
  replace_files "$dest" old 1-keep
  replace_files "$expect" new 1-keep
  plain_geometry=
  prompt_run "$dest" drive_german /s
  prompt_verdict 3 "$dest"

  # Scaled by 120 % and 110 %, and mirrored: the picture moves to the right.
  begin scaled-mirrored
  printf '%s\n' '$|STARTDLG||120*110' '$|LTR|LTR|RTL' >"$c/layout.txt"
  echo one >"$c/src/one.txt"
  python3 "$here/../../tools/make_catalog.py" "$c/layout.txt" "$c/layout.vekmsg" &&
    (cd "$c/src" && "$VEKPACK" -m0 --sfx "$STUB" --sfx-messages "$c/layout.vekmsg" "$c/setup.exe" .) \
      >"$c/pack.log" 2>&1 || { record "$name" pack FAIL "vekpack: $(tail -n 1 "$c/pack.log")"; return; }
  prompt_dest
  mirrored_geometry=
  prompt_run "$dest" drive_mirrored       # interactive; Escape cancels
  if [ "$driver_ok" = 0 ] || [ "$rc" != 255 ]; then
    record "$name" wine FAIL "exit $rc; $(tail -n 1 "$c/answers.log")"
    return
  fi
  local x y w h pw ph left right
  read -r x y w h <<<"$mirrored_geometry"
  read -r _ _ pw ph <<<"$plain_geometry"
  if [ -z "$pw" ] || [ -z "$w" ]; then
    record "$name" wine FAIL "no geometry (plain '$plain_geometry', scaled '$mirrored_geometry')"
    return
  fi
  # The frame does not grow with the client area: a little below the factors.
  if [ $((w * 100 / pw)) -lt 113 ] || [ $((w * 100 / pw)) -gt 121 ] ||
     [ $((h * 100 / ph)) -lt 104 ] || [ $((h * 100 / ph)) -gt 111 ]; then
    record "$name" wine FAIL "size ${w}x$h against ${pw}x$ph unscaled"
    return
  fi
  left=$(blueness "$c/mirrored.png" $((x + w * 3 / 100)) $((y + h * 15 / 100)) $((w * 12 / 100)) $((h * 50 / 100)))
  right=$(blueness "$c/mirrored.png" $((x + w * 85 / 100)) $((y + h * 15 / 100)) $((w * 12 / 100)) $((h * 50 / 100)))
  if [ -z "$left" ] || [ -z "$right" ] || [ "$right" -le $((left + 10)) ]; then
    record "$name" wine FAIL "picture not on the right (blue left $left, right $right)"
    return
  fi
  record "$name" wine PASS "${w}x$h from ${pw}x$ph, picture right ($right against $left)"
}

more_cases+=(catalog)
