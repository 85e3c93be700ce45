# Shared by the scripts: build directories, Wine and a virtual display.
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
native_dir=${VEK_NATIVE_DIR:-$root/build/native}
win32_dir=${VEK_WIN32_DIR:-$root/build/win32}
asan_dir=${VEK_ASAN_DIR:-$root/build/asan}
jobs=$(nproc 2>/dev/null || echo 2)

build_native() {
  cmake -S "$root" -B "$native_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$native_dir" -j "$jobs"
}

build_win32() {
  cmake -S "$root" -B "$win32_dir" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-i686.cmake" >/dev/null
  cmake --build "$win32_dir" -j "$jobs"
}

build_asan() {
  cmake -S "$root" -B "$asan_dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVEK_SANITIZE=ON >/dev/null
  cmake --build "$asan_dir" -j "$jobs"
}

# A throwaway Wine prefix, quiet, without the installer prompts for Mono and
# Gecko; removed when the calling script ends.
setup_wine() {
  export WINEDEBUG=-all
  export WINEDLLOVERRIDES="mscoree=;mshtml="
  if [ -z "${WINEPREFIX:-}" ]; then
    WINEPREFIX=$(mktemp -d /tmp/vek-wine.XXXXXX)
    export WINEPREFIX
    cleanup_paths+=("$WINEPREFIX")
  fi
  wineboot -i >/dev/null 2>&1 || true
}

# A virtual display for the dialogs, unless one is already there.
setup_display() {
  if [ -z "${DISPLAY:-}" ]; then
    local n=99
    while [ -e /tmp/.X11-unix/X$n ] || [ -e /tmp/.X$n-lock ]; do n=$((n + 1)); done
    Xvfb :$n -screen 0 1024x768x24 >/dev/null 2>&1 &
    cleanup_pids+=($!)
    export DISPLAY=:$n
    for _ in $(seq 50); do [ -e /tmp/.X11-unix/X$n ] && break; sleep 0.1; done
  fi
}

cleanup_paths=()
cleanup_pids=()
cleanup() {
  for p in "${cleanup_pids[@]}"; do kill "$p" 2>/dev/null || true; done
  if [ -n "${WINEPREFIX:-}" ]; then wineserver -k >/dev/null 2>&1 || true; fi
  for p in "${cleanup_paths[@]}"; do rm -rf "$p"; done
}
trap cleanup EXIT
