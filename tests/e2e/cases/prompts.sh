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
