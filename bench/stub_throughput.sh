#!/usr/bin/env bash
# Extraction throughput of the self-extractor under Wine (`setup.exe /s`)
# beside native `vekx x` on the same self-extractor, in one run, for each
# kind of data: LZ, LZ with the x86 filter, PPM, stored, AES (LZ data).
# The tree is COPIES times text.txt and x86.dll of the benchmark corpus
# (8 copies: 54 MiB); PPM uses one copy (its encoder is slow). Each figure
# is the best of RUNS wall-clock runs; the encrypted stub's time includes
# answering its password dialog (a poll every 20 ms).
#
# Usage: bench/stub_throughput.sh [COPIES] [RUNS] [KIND...]
# Output, one line per kind (scripts read the columns by name):
#   kind MiB native_s stub_s native_MB/s stub_MB/s stub/native native_cpu
#   stub_cpu cpu_ratio
# stub/native is the throughput ratio (native time over stub time, wall
# clock); cpu_ratio the same from CPU seconds (user + system; for the stub
# its wineserver's share included), steadier on a busy machine.
# Environment: VEK_NATIVE_DIR, VEK_WIN32_DIR (builds to use; built when
# missing), VEK_STUB (another stub, e.g. an older one to compare),
# VEK_BENCH_CORPUS (the corpus folder).
set -euo pipefail
source "$(dirname "$0")/../scripts/lib.sh"
copies=${1:-8}
runs=${2:-3}
shift 2 2>/dev/null || shift $#
kinds=("$@")
[ ${#kinds[@]} -gt 0 ] || kinds=(lz x86 ppm stored aes)
corpus=${VEK_BENCH_CORPUS:-$root/../shared/bench-corpus}
[ -f "$corpus/text.txt" ] || corpus=/work/shared/bench-corpus

[ -x "$native_dir/tools/vekpack" ] && [ -x "$native_dir/tools/vekx" ] || build_native >/dev/null
stub=${VEK_STUB:-$win32_dir/src/vek-sfx.exe}
[ -f "$stub" ] || build_win32 >/dev/null
vekpack=$native_dir/tools/vekpack
vekx=$native_dir/tools/vekx

work=$(mktemp -d /tmp/vek-stubspeed.XXXXXX)
cleanup_paths+=("$work")
setup_wine
# One wineserver for all runs: each run pays only its own start-up.
wineserver -p >/dev/null 2>&1 || true
setup_display

mkdir -p "$work/tree" "$work/small"
for i in $(seq "$copies"); do
  cp "$corpus/text.txt" "$work/tree/text$i.txt"
  cp "$corpus/x86.dll" "$work/tree/x86_$i.dll"
done
cp "$corpus/text.txt" "$corpus/x86.dll" "$work/small/"

now_ms() { echo $(( $(date +%s%N) / 1000000 )); }

# CPU time (ms) of a process so far, from /proc.
cpu_ms() {
  local f
  { read -r -a f <"/proc/$1/stat"; } 2>/dev/null || { echo 0; return; }
  # Fields 14 and 15 (user, system) in clock ticks; the name (field 2)
  # holds no spaces here.
  echo $(( (f[13] + f[14]) * 1000 / $(getconf CLK_TCK) ))
}
# The wineserver of this prefix: its CPU time counts for the stub (every
# window message and handle lookup is a trip there).
server_of_prefix() {
  local p
  for p in $(pgrep '^wineserver' || true); do
    if tr '\0' '\n' <"/proc/$p/environ" 2>/dev/null | grep -qx "WINEPREFIX=$WINEPREFIX"; then echo "$p"; return; fi
  done
}

# run_timed WALL_VAR CPU_VAR COMMAND...: wall and CPU ms (user + system,
# children included) of COMMAND.
run_timed() {
  local -n wall_out=$1 cpu_out=$2
  shift 2
  local t0
  t0=$(now_ms)
  /usr/bin/time -o "$work/times" -f "%U %S" "$@" >/dev/null 2>&1
  wall_out=$(( $(now_ms) - t0 ))
  cpu_out=$(awk '{ printf "%d", ($1 + $2) * 1000 }' "$work/times")
}

# stub_once DIR PASSWORD: sets stub_wall and stub_cpu (ms, the wineserver's
# share included) of one silent run in an empty DIR.
stub_once() {
  local dest=$1 password=$2 start pid w seen= s0=0 timesfile=$work/times server_pid
  wineserver -p >/dev/null 2>&1 || true
  server_pid=$(server_of_prefix)
  [ -n "$server_pid" ] && s0=$(cpu_ms "$server_pid")
  start=$(now_ms)
  (cd "$dest" && exec /usr/bin/time -o "$timesfile" -f "%U %S" timeout -k 5 600 wine setup.exe /s) >"$work/wine.log" 2>&1 &
  pid=$!
  if [ -n "$password" ]; then
    while kill -0 "$pid" 2>/dev/null; do
      for w in $(xdotool search --onlyvisible --name '^Enter password$' 2>/dev/null); do
        case " $seen " in *" $w "*) continue ;; esac
        seen="$seen $w"
        xdotool type --window "$w" "$password" >/dev/null 2>&1
        xdotool key --window "$w" Return >/dev/null 2>&1
      done
      sleep 0.02
    done
  fi
  wait "$pid" || { echo "stub run failed ($?)" >&2; cat "$work/wine.log" >&2; return 1; }
  stub_wall=$(( $(now_ms) - start ))
  stub_cpu=$(awk '{ printf "%d", ($1 + $2) * 1000 }' "$timesfile")
  [ -n "$server_pid" ] && stub_cpu=$(( stub_cpu + $(cpu_ms "$server_pid") - s0 ))
  return 0
}

printf '%-8s %6s %9s %7s %12s %10s %12s %10s %9s %9s\n' kind MiB native_s stub_s native_MB/s stub_MB/s \
  stub/native native_cpu stub_cpu cpu_ratio
for kind in "${kinds[@]}"; do
  src=$work/tree password=
  case $kind in
    lz) opts=(-m3 --no-ppm) ;;
    x86) opts=(-m3 --no-ppm --filter x86) ;;
    ppm) opts=(-m3 --ppm); src=$work/small ;;
    stored) opts=(-m0) ;;
    aes) opts=(-m3 --no-ppm -p bench-password); password=bench-password ;;
    *) echo "unknown kind $kind" >&2; exit 2 ;;
  esac
  sfx=$work/$kind.exe
  (cd "$src" && "$vekpack" -q "${opts[@]}" --sfx "$stub" "$sfx" .)
  bytes=$(du -sb "$src" | cut -f1)
  best_native= best_stub= best_native_cpu= best_stub_cpu=
  for _ in $(seq "$runs"); do
    rm -rf "$work/out" && mkdir -p "$work/out"
    run_timed wall cpu "$vekx" x -q -o+ ${password:+-p "$password"} "$sfx" "$work/out"
    [ -z "$best_native" ] || [ "$wall" -lt "$best_native" ] && best_native=$wall
    [ -z "$best_native_cpu" ] || [ "$cpu" -lt "$best_native_cpu" ] && best_native_cpu=$cpu
    rm -rf "$work/out" && mkdir -p "$work/out"
    cp "$sfx" "$work/out/setup.exe"
    stub_once "$work/out" "$password"
    [ -z "$best_stub" ] || [ "$stub_wall" -lt "$best_stub" ] && best_stub=$stub_wall
    [ -z "$best_stub_cpu" ] || [ "$stub_cpu" -lt "$best_stub_cpu" ] && best_stub_cpu=$stub_cpu
  done
  # Check the stub's output once: every file as packed.
  rm -f "$work/out/setup.exe"
  diff -r "$src" "$work/out" >/dev/null || { echo "$kind: the stub's output differs" >&2; exit 1; }
  awk -v k="$kind" -v b="$bytes" -v n="$best_native" -v s="$best_stub" -v nc="$best_native_cpu" \
    -v sc="$best_stub_cpu" 'BEGIN {
    printf "%-8s %6.1f %9.3f %7.3f %12.1f %10.1f %12.2f %10.3f %9.3f %9.2f\n", k, b / 1048576, n / 1000,
      s / 1000, b / 1e6 / (n / 1000), b / 1e6 / (s / 1000), n / s, nc / 1000, sc / 1000, (sc > 0 ? nc / sc : 0) }'
done
