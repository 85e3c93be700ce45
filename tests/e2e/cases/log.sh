# The log of a run: every "Extracting" line and the error line reach the
# start dialog's text area, in order, although the screen shows them in
# batches. Many small files and a damaged last one make the run end with
# the log on screen; the probe reads the text area from outside.

LOG_PROBE=
[ -n "$win32" ] && LOG_PROBE=$win32/tests/vek-probe.exe

case_log_lines() {
  begin log-lines
  if ! have_stub || [ ! -f "$LOG_PROBE" ]; then record "$name" wine SKIP "stub or probe not built"; return; fi
  local i files=400
  for i in $(seq -f %03g 1 "$files"); do echo "line $i" >"$c/src/f$i.txt"; done
  echo damaged >"$c/src/zz.txt"
  damaged=1
  build -m0 --corrupt-data-crc zz.txt @ARCHIVE . || return

  local root=$c/wine dest=$c/wine/x/y/dest
  rm -rf "$root" && mkdir -p "$dest"
  cp "$c/setup.exe" "$dest/setup.exe"
  cp "$LOG_PROBE" "$c/vek-probe.exe"
  (cd "$dest" && exec timeout -k 5 "$wine_timeout" wine setup.exe /s) >"$c/wine.log" 2>&1 &
  local pid=$! w= ticks=0
  # The summary box comes after the last line; the log is read behind it.
  while kill -0 "$pid" 2>/dev/null && [ "$ticks" -lt 240 ]; do
    w=$(xdotool search --onlyvisible --name '^Error$' 2>/dev/null | head -n 1)
    [ -n "$w" ] && break
    sleep 0.25
    ticks=$((ticks + 1))
  done
  if [ -n "$w" ]; then
    (cd "$c" && VEK_PROBE_LOG="$(echo "$c/text-area.txt" | sed 's|^|Z:|; s|/|\\|g')" \
      timeout 60 wine vek-probe.exe --text-area) >>"$c/wine.log" 2>&1
    xdotool windowfocus --sync "$w" key Return >/dev/null 2>&1
    sleep 0.5
    for w in $(xdotool search --onlyvisible --name '^Zolbex self-extracting archive$' 2>/dev/null); do
      xdotool windowfocus --sync "$w" key Escape >/dev/null 2>&1
    done
  fi
  wait "$pid"
  local rc=$?
  if [ ! -s "$c/text-area.txt" ]; then
    record "$name" wine FAIL "no text area read (exit $rc)"
    return
  fi
  {
    for i in $(seq -f %03g 1 "$files"); do echo "Extracting f$i.txt"; done
    echo "Extracting zz.txt"
    echo "CRC failed in zz.txt"
  } >"$c/text-area.want"
  tr -d '\r' <"$c/text-area.txt" | sed '/^$/d' >"$c/text-area.got"
  if ! cmp -s "$c/text-area.want" "$c/text-area.got"; then
    record "$name" wine FAIL "text area differs: $(diff "$c/text-area.want" "$c/text-area.got" | head -n 3 | tr '\n' ' ')"
    return
  fi
  expect=$c/expect
  mkdir -p "$expect" && cp "$c"/src/f*.txt "$expect/"
  started_ms=$(( $(date +%s%N) / 1000000 ))
  verdict wine "$rc" 3 "$root" "$dest"
}

more_cases+=(log_lines)
