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
  log_want "$c/a.vek" "$bad" "$c/text-area.want"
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
        log_read_text_area
        step=close ticks=0
        ;;
      close) log_close_tick "$ticks" ;;
    esac
  done
  log_verdict "$pid" "$step" "$root" "$dest/sub"
}

more_cases+=(silent_log)
