# The log of a silent run that meets an error. Such a run starts without the
# start dialog and creates it at the first error line: the lines before it
# (kept meanwhile), the error line and the lines after it must all be in
# the text area when the dialog comes up, and the script's destination must
# hold. Uses the probe and the helpers of log.sh.

case_silent_log() {
  begin silent-log
  if ! have_stub || [ ! -f "$LOG_PROBE" ]; then record "$name" wine SKIP "stub or probe not built"; return; fi
  log_files "$c/src" 40
  local bad
  bad=$(cd "$c/src" && ls | sed -n 25p)
  damaged=1
  build -m0 --comment 'Path=.\sub' --corrupt-data-crc "$bad" @ARCHIVE . || return
  python3 "$here/vekls.py" "$c/a.vek" 2>/dev/null |
    awk -v bad="$bad" '$3 == "74" {
      n = ($NF == "BAD-DATA-CRC") ? $(NF - 1) : $NF
      print "Extracting " n
      if (n == bad) print "CRC failed in " n
    }' >"$c/text-area.want"
  expect=$c/expect
  mkdir -p "$expect" && cp "$c"/src/f*.txt "$expect/" && rm "$expect/$bad"

  local root=$c/wine dest=$c/wine/x/y/dest
  rm -rf "$root" && mkdir -p "$dest"
  cp "$c/setup.exe" "$dest/setup.exe"
  cp "$LOG_PROBE" "$c/vek-probe.exe"
  started_ms=$(( $(date +%s%N) / 1000000 ))
  (cd "$dest" && exec timeout -k 5 "$wine_timeout" wine setup.exe /s) >"$c/wine.log" 2>&1 &
  local pid=$! w box step=summary ticks=0 problem=
  while kill -0 "$pid" 2>/dev/null && [ "$ticks" -lt 300 ]; do
    sleep 0.2
    ticks=$((ticks + 1))
    case $step in
      summary)
        box=$(log_window '^Error$')
        [ -n "$box" ] || continue
        (cd "$c" && VEK_PROBE_LOG="$(echo "$c/text-area.txt" | sed 's|^|Z:|; s|/|\\|g')" \
          timeout 60 wine vek-probe.exe --text-area) >>"$c/wine.log" 2>&1 ||
          problem="the probe found no text area"
        step=close ticks=0
        ;;
      close)
        if [ $((ticks % 5)) -eq 1 ]; then
          box=$(log_window '^Error$')
          if [ -n "$box" ]; then log_key "$box" Return
          else
            w=$(log_window '^Zolbex self-extracting archive$')
            [ -n "$w" ] && log_key "$w" Escape
          fi
        fi
        ;;
    esac
  done
  if kill -0 "$pid" 2>/dev/null; then
    import -window root "$c/wine-screen.png" >/dev/null 2>&1
    kill "$pid" 2>/dev/null
    wait "$pid"
    record "$name" wine FAIL "stuck at step $step (screenshot $c/wine-screen.png)"
    return
  fi
  wait "$pid"
  local rc=$?
  if [ -n "$problem" ] || [ ! -s "$c/text-area.txt" ]; then
    record "$name" wine FAIL "${problem:-no text area read} (exit $rc)"
    return
  fi
  tr -d '\r' <"$c/text-area.txt" >"$c/text-area.got"
  if ! cmp -s "$c/text-area.want" "$c/text-area.got"; then
    record "$name" wine FAIL "text area differs: $(diff "$c/text-area.want" "$c/text-area.got" | head -n 4 | tr '\n' ' ')"
    return
  fi
  verdict wine "$rc" 3 "$root" "$dest/sub"
}

more_cases+=(silent_log)
