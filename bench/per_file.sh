#!/usr/bin/env bash
# The stub's cost per file under Wine, beside the least a Windows program
# must do to write the same files (bench/win32/plain_writer.cpp: CreateFileA,
# WriteFile, SetFileTime, CloseHandle, SetFileAttributesA per file), all in
# one Wine session:
#   plain        plain-writer.exe, whole process
#   silent       setup.exe /s, whole process
#   interactive  setup.exe, from the Install key press until the process ends
#                (log and progress shown on a virtual display)
# Each is run REPS times, interleaved, after one unmeasured round, while a
# Notepad window keeps Wine's desktop process up (see below). The runs have
# a Wine session of their own (prefix and server), whatever WINEPREFIX
# says. Prints medians in seconds and the ratios to plain:
#   per-file files 1200 bytes 46800 reps 5
#   per-file plain 0.41 s
#   per-file silent 1.14 s plain 0.41 s ratio 2.78
#   per-file interactive 0.51 s plain 0.41 s ratio 1.24
#   per-file stub 182784 bytes
# Usage: bench/per_file.sh [--files N] [--reps R] [--source DIR] [--no-build]
#                          [--no-interactive] [--stub FILE] [--wm-wait]
#   --files N     N one-line files in one folder (default 1200)
#   --source DIR  the files of DIR instead (e.g. a documentation tree)
#   --no-build    use the existing builds (VEK_NATIVE_DIR, VEK_WIN32_DIR)
#   --reps R      R measured runs of each (default 5)
#   --stub FILE   another build of vek-sfx.exe (e.g. an older one)
#   --wm-wait     keep Wine's wait for a window manager (below):
#                 the interactive runs then take 2 s more each
#
# The virtual display has no window manager. Wine waits for one whenever a
# window it has handed to the window manager is hidden: when the start
# dialog closes at the end of an interactive run, 2 s pass until Wine gives
# up (a "wait_for_withdrawn_state ... wait timed out" of the event
# channel). On a desktop the window manager answers at once, and it is the
# same 2 s for 10 files as for 1200, so it would only hide the cost per
# file: Wine's X11 driver is told to keep its windows to itself (Managed
# set to N in the session's registry).
set -euo pipefail
source "$(dirname "$0")/../scripts/lib.sh"

files=1200 reps=5 source_dir= build=1 interactive=1 stub= wm_wait=0
while [ $# -gt 0 ]; do
  case $1 in
    --files) files=$2; shift 2 ;;
    --reps) reps=$2; shift 2 ;;
    --source) source_dir=$(cd "$2" && pwd); shift 2 ;;
    --no-build) build=0; shift ;;
    --no-interactive) interactive=0; shift ;;
    --stub) stub=$(cd "$(dirname "$2")" && pwd)/$(basename "$2"); shift 2 ;;
    --wm-wait) wm_wait=1; shift ;;
    *) echo "usage: $0 [--files N] [--reps R] [--source DIR] [--no-build] [--no-interactive] [--stub FILE] [--wm-wait]" >&2; exit 2 ;;
  esac
done
# Whatever stops the script says where; a silent stop left a caller such
# as scripts/bench without any figure and without a reason.
trap 'echo "per_file.sh: line $LINENO: \"$BASH_COMMAND\" failed" >&2' ERR
# Runs start in other folders: the build folders as absolute paths.
native_dir=$(realpath -m "$native_dir")
win32_dir=$(realpath -m "$win32_dir")

if [ "$build" = 1 ]; then
  build_native >/dev/null
  build_win32 >/dev/null
fi
stub=${stub:-$win32_dir/src/vek-sfx.exe}
plain_exe=$win32_dir/tests/plain-writer.exe
vekpack=$native_dir/tools/vekpack
for f in "$stub" "$plain_exe" "$vekpack"; do
  [ -x "$f" ] || [ -f "$f" ] || { echo "per_file.sh: missing $f" >&2; exit 1; }
done

work=$(mktemp -d /tmp/vek-perfile.XXXXXX)
cleanup_paths+=("$work")

# The set: a folder for vekpack and the same files as one record file for
# the plain writer (name length, name, data length, data).
mkdir -p "$work/set"
if [ -z "$source_dir" ]; then
  for i in $(seq -f %04g 1 "$files"); do
    printf 'Line of text in the file number %s.\r\n' "$i" >"$work/set/file$i.txt"
  done
else
  cp -r "$source_dir/." "$work/set/"
fi
# One fixed time for every file, the one the plain writer sets.
find "$work/set" -type f -exec touch -d '2024-06-14 12:30:00' {} +
python3 - "$work/set" "$work/set.bin" <<'EOF'
import os, struct, sys
root, out = sys.argv[1], sys.argv[2]
with open(out, "wb") as f:
    for folder, dirs, names in os.walk(root):
        dirs.sort()
        for n in sorted(names):
            p = os.path.join(folder, n)
            name = os.path.relpath(p, root).replace("/", "\\").encode()
            data = open(p, "rb").read()
            f.write(struct.pack("<I", len(name)) + name + struct.pack("<I", len(data)) + data)
EOF
count=$(find "$work/set" -type f | wc -l)
bytes=$(find "$work/set" -type f -printf '%s\n' | awk '{s += $1} END {print s + 0}')
"$vekpack" -q --sfx "$stub" "$work/setup.exe" "$work/set/." >/dev/null

# One server for the whole run, so that no run pays for starting it. The
# prefix is always our own: a caller's session (scripts/bench exports its
# own, with its server running) would make "wineserver -p" end at once with
# status 2 and no message, and the cleanup would stop the caller's server.
WINEPREFIX=$work/prefix
export WINEPREFIX
mkdir -p "$WINEPREFIX"
wineserver -p || { echo "per_file.sh: wineserver did not start" >&2; exit 1; }
setup_wine
setup_display
if [ "$wm_wait" = 0 ]; then
  wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f >/dev/null 2>&1 ||
    { echo "per_file.sh: cannot set Wine's X11 Driver option" >&2; exit 1; }
fi
winpath() { printf 'Z:%s' "${1//\//\\}"; }

now() { date +%s.%N; }
# Runs happen inside $(...), where a plain exit would only end that
# subshell: a failure also leaves a mark that the main shell checks.
fail() {
  echo "per_file.sh: $*" >&2
  : >"$work/failed"
  exit 1
}
fresh_dest() {
  rm -rf "$work/out"
  mkdir "$work/out"
}
check_dest() {
  local got
  got=$(find "$work/out" -type f | wc -l)
  if [ "$got" != "$count" ]; then
    fail "$1 wrote $got of $count files"
  fi
}

run_plain() {
  fresh_dest
  local t0 t1
  t0=$(now)
  local rc=0
  (cd "$work/out" && exec wine "$plain_exe" "$(winpath "$work/set.bin")") >/dev/null 2>&1 || rc=$?
  t1=$(now)
  [ "$rc" = 0 ] || fail "plain writer ended with $rc"
  check_dest plain
  echo "$t1 - $t0" | bc -l
}

run_silent() {
  fresh_dest
  local t0 t1
  t0=$(now)
  local rc=0
  (cd "$work/out" && exec timeout 300 wine "$work/setup.exe" /s) >/dev/null 2>&1 || rc=$?
  t1=$(now)
  [ "$rc" = 0 ] || fail "silent run ended with $rc"
  check_dest silent
  echo "$t1 - $t0" | bc -l
}

# The start dialog comes up; Install is pressed by its default key; the
# run ends when the process does (a successful Install ends the dialog).
run_interactive() {
  fresh_dest
  (cd "$work/out" && exec timeout 300 wine "$work/setup.exe") >/dev/null 2>&1 &
  local pid=$! w= t0 t1
  for _ in $(seq 600); do
    w=$(xdotool search --onlyvisible --name '^Zolbex self-extracting archive$' 2>/dev/null | head -n 1) || true
    [ -n "$w" ] && break
    sleep 0.05
  done
  if [ -z "$w" ]; then
    kill "$pid" 2>/dev/null || true
    fail "the start dialog did not appear"
  fi
  # Let the dialog finish its opening before the key goes in.
  sleep 0.5
  xdotool windowfocus --sync "$w" >/dev/null 2>&1 || true
  t0=$(now)
  xdotool key Return
  local rc=0
  wait "$pid" || rc=$?
  t1=$(now)
  [ "$rc" = 0 ] || fail "interactive run ended with $rc"
  check_dest interactive
  echo "$t1 - $t0" | bc -l
}

# A window kept open for the whole measurement keeps Wine's desktop process
# alive. Without it each run that opens a window may have to start that
# process again, and there it can wait 10 s for a system service, a cost of
# Wine's session and not of the files.
wine notepad.exe >/dev/null 2>&1 &
keeper=$!
cleanup_pids+=("$keeper")
for _ in $(seq 100); do
  xdotool search --onlyvisible --name 'Notepad' >/dev/null 2>&1 && break
  sleep 0.1
done

plain_times=() silent_times=() interactive_times=()
run_plain >/dev/null
run_silent >/dev/null
if [ "$interactive" = 1 ]; then run_interactive >/dev/null; fi
for _ in $(seq "$reps"); do
  plain_times+=("$(run_plain)")
  silent_times+=("$(run_silent)")
  if [ "$interactive" = 1 ]; then interactive_times+=("$(run_interactive)"); fi
done
# Every run on stderr, for a look at the spread.
echo "per_file.sh: plain ${plain_times[*]}; silent ${silent_times[*]}; interactive ${interactive_times[*]:-}" >&2

[ ! -e "$work/failed" ] || exit 1
median() { printf '%s\n' "$@" | sort -g | awk '{v[NR] = $1} END {m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2; printf "%.2f", m}'; }
plain=$(median "${plain_times[@]}")
silent=$(median "${silent_times[@]}")
echo "per-file files $count bytes $bytes reps $reps"
echo "per-file plain $plain s"
echo "per-file silent $silent s plain $plain s ratio $(echo "$silent / $plain" | bc -l | xargs printf '%.2f')"
if [ "$interactive" = 1 ]; then
  inter=$(median "${interactive_times[@]}")
  echo "per-file interactive $inter s plain $plain s ratio $(echo "$inter / $plain" | bc -l | xargs printf '%.2f')"
fi
echo "per-file stub $(stat -c %s "$stub") bytes"
