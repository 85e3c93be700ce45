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

# A silent run without trouble loads kernel32, advapi32 and msvcrt (with
# what they bring) and nothing else: no window system, shell or COM, whose
# start under Wine costs more than extracting a small archive. The loader's
# trace of the stub's own thread lists what it loaded.
silent_libraries_check() {
  local tid extra
  tid=$(grep -m 1 'loaddll:.*Loaded L".*setup\.exe"' "$c/wine.log" | cut -d: -f1)
  if [ -z "$tid" ]; then
    echo "no loader trace of setup.exe in $c/wine.log"
    return 1
  fi
  extra=$(grep "^$tid:trace:loaddll:.*Loaded L" "$c/wine.log" | sed 's/.*\\\([^\\"]*\)".*/\1/' | tr 'A-Z' 'a-z' |
    grep -vxE 'setup\.exe|kernelbase\.dll|kernel32\.dll|msvcrt\.dll|ucrtbase\.dll|sechost\.dll|advapi32\.dll' |
    tr '\n' ' ')
  if [ -n "$extra" ]; then
    echo "loaded by a clean silent run: $extra"
    return 1
  fi
}

case_silent_libraries() {
  begin silent-libraries
  if ! have_stub; then record "$name" wine SKIP "stub not built"; return; fi
  need_lz || return
  mixed_files "$c/src"
  build -m3 -s --comment 'Title=Quiet install' @ARCHIVE . || return
  local root=$c/wine dest=$c/wine/x/y/dest rc
  rm -rf "$root" && mkdir -p "$dest"
  cp "$c/setup.exe" "$dest/setup.exe"
  started_ms=$(( $(date +%s%N) / 1000000 ))
  (cd "$dest" && WINEDEBUG=+loaddll exec timeout -k 5 "$wine_timeout" wine setup.exe /s) >"$c/wine.log" 2>&1
  rc=$?
  extra_check=silent_libraries_check
  verdict wine "$rc" 0 "$root" "$dest"
}

more_cases+=(silent_libraries)
