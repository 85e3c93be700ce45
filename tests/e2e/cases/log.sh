# The log of an interactive run: every "Extracting" line and the error line
# reach the start dialog's text area, in the order of the archive's entries,
# although the screen gets them in batches. Install is pressed as a user
# would; a damaged entry among many makes the run stop with the log on
# screen, where the probe reads the text area from outside.

LOG_PROBE=
[ -n "$win32" ] && LOG_PROBE=$win32/tests/vek-probe.exe

# Names of 6 to about 150 characters, so that some batches fill the pending
# buffer before their interval is up and others are flushed by time.
log_files() {  # DIR COUNT
  python3 - "$1" "$2" <<'EOF'
import os, sys
folder, count = sys.argv[1], int(sys.argv[2])
for i in range(1, count + 1):
    name = 'f%04d' % i + '-' * (i * 37 % 140) + '.txt'
    with open(os.path.join(folder, name), 'w') as f:
        f.write('line %d\n' % i)
EOF
}

# xdotool on one window, bounded: without a window manager a focus request
# may never be granted.
log_key() {  # WINDOW KEY
  timeout 10 xdotool windowfocus --sync "$1" >/dev/null 2>&1
  timeout 10 xdotool key "$2" >/dev/null 2>&1
}

log_window() {  # TITLE-REGEX: the first visible window of that title
  xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n 1
}

# The text area as the run should leave it: "Extracting" for every entry in
# the archive's order (from the independent lister), and the error line
# after the damaged one.
log_want() {  # ARCHIVE BAD-NAME OUT
  python3 "$here/vekls.py" "$1" 2>/dev/null |
    awk -v bad="$2" '$3 == "74" {
      n = ($NF == "BAD-DATA-CRC") ? $(NF - 1) : $NF
      print "Extracting " n
      if (n == bad) print "CRC failed in " n
    }' >"$3"
}

# The probe reads the text area of the dialog behind the summary box into
# $c/text-area.txt; sets problem when there is none.
log_read_text_area() {
  (cd "$c" && VEK_PROBE_LOG="$(echo "$c/text-area.txt" | sed 's|^|Z:|; s|/|\\|g')" \
    timeout 60 wine vek-probe.exe --text-area) >>"$c/wine.log" 2>&1 ||
    problem="the probe found no text area"
}

# One tick of closing: Return closes the summary box (after it Wine waits up
# to 2 s for a window manager that this display lacks); then the dialog,
# now reading Close, ends with Escape. Keys are repeated until the process
# ends.
log_close_tick() {  # TICK
  [ $(($1 % 5)) -eq 1 ] || return 0
  local box w
  box=$(log_window '^Error$')
  if [ -n "$box" ]; then log_key "$box" Return
  else
    w=$(log_window '^Zolbex self-extracting archive$')
    [ -n "$w" ] && log_key "$w" Escape
  fi
  return 0
}

# The verdict of a run driven by the loops above: stuck, no text area, a
# text area other than wanted, or the usual checks of exit code and tree.
log_verdict() {  # PID STEP ROOT DEST
  if kill -0 "$1" 2>/dev/null; then
    import -window root "$c/wine-screen.png" >/dev/null 2>&1
    kill "$1" 2>/dev/null
    wait "$1"
    record "$name" wine FAIL "stuck at step $2 (screenshot $c/wine-screen.png)"
    return
  fi
  wait "$1"
  local rc=$?
  if [ -n "$problem" ] || [ ! -s "$c/text-area.txt" ]; then
    record "$name" wine FAIL "${problem:-no text area read} (exit $rc)"
    return
  fi
  # Lines end in CR LF, the last one too.
  tr -d '\r' <"$c/text-area.txt" >"$c/text-area.got"
  if ! cmp -s "$c/text-area.want" "$c/text-area.got"; then
    record "$name" wine FAIL "text area differs: $(diff "$c/text-area.want" "$c/text-area.got" | head -n 4 | tr '\n' ' ')"
    return
  fi
  verdict wine "$rc" 3 "$3" "$4"
}

case_log_lines() {
  begin log-lines
  if ! have_stub || [ ! -f "$LOG_PROBE" ]; then record "$name" wine SKIP "stub or probe not built"; return; fi
  local files=1000
  log_files "$c/src" "$files"
  local bad
  bad=$(cd "$c/src" && ls | sed -n 500p)
  damaged=1
  build -m0 --corrupt-data-crc "$bad" @ARCHIVE . || return
  log_want "$c/a.vek" "$bad" "$c/text-area.want"
  if [ "$(wc -l <"$c/text-area.want")" != $((files + 1)) ]; then
    record "$name" format FAIL "the lister gave $(wc -l <"$c/text-area.want") lines for $files entries"
    return
  fi
  expect=$c/expect
  mkdir -p "$expect" && cp "$c"/src/f*.txt "$expect/" && rm "$expect/$bad"

  local root=$c/wine dest=$c/wine/x/y/dest
  rm -rf "$root" && mkdir -p "$dest"
  cp "$c/setup.exe" "$dest/setup.exe"
  cp "$LOG_PROBE" "$c/vek-probe.exe"
  started_ms=$(( $(date +%s%N) / 1000000 ))
  (cd "$dest" && exec timeout -k 5 "$wine_timeout" wine setup.exe) >"$c/wine.log" 2>&1 &
  local pid=$! w= box= step=start ticks=0 presses=0 problem=
  # One loop of 0.2 s ticks, each step with a bounded wait, so that a lost
  # key or a slow Wine ends in a message and not in the timeout.
  while kill -0 "$pid" 2>/dev/null && [ "$ticks" -lt 300 ]; do
    sleep 0.2
    ticks=$((ticks + 1))
    case $step in
      start)
        # The dialog is up; it takes the key once its opening is over.
        w=$(log_window '^Zolbex self-extracting archive$')
        [ -n "$w" ] || continue
        sleep 0.5
        log_key "$w" Return
        presses=1 step=install ticks=0
        ;;
      install)
        box=$(log_window '^Error$')
        if [ -n "$box" ]; then
          # The summary box has come after the last line: the log is read
          # behind it.
          log_read_text_area
          step=close ticks=0
        elif [ "$ticks" -eq 25 ] && [ -z "$(ls "$dest" | sed -n 2p)" ] && [ "$presses" -lt 3 ]; then
          # Nothing extracted after 5 s: the key went nowhere, press again.
          log_key "$w" Return
          presses=$((presses + 1)) ticks=0
        fi
        ;;
      close) log_close_tick "$ticks" ;;
    esac
  done
  log_verdict "$pid" "$step" "$root" "$dest"
}

more_cases+=(log_lines)
