# Extraction memory: the window, the models and fixed buffers, nothing that
# grows with the number of files written or with an entry's size (the walk
# over entries that are never written is hostile-many-entries). Native only:
# under Wine the log's text area holds every line, by design.

# rss_of NAME ARCHIVE: vekx x into a fresh folder; sets rss (peak resident
# KiB) and rss_rc, and leaves the tree in $c/NAME.
rss_of() {
  rm -rf "${c:?}/$1" && mkdir -p "$c/$1"
  (cd "$c/$1" && exec /usr/bin/time -o "$c/rss.txt" -f '%M' "$VEKX" x -q "$2") >"$c/native.log" 2>&1
  rss_rc=$?
  rss=$(tail -n 1 "$c/rss.txt")
}

# rss_grows WHAT FEW MANY: records a failure when MANY's peak is more than
# 4 MiB above FEW's (the peak for WHAT).
rss_grows() {
  if [ -z "$2" ] || [ -z "$3" ] || [ $(($3 - $2)) -gt 4096 ]; then
    record "$name" native FAIL "peak RSS ${3:-?} KiB, against ${2:-?} KiB for $1"
    return 0
  fi
  return 1
}

case_memory() {
  begin memory-many-files
  need_lz || return
  if ! have_vekx || [ ! -x /usr/bin/time ]; then
    record "$name" native SKIP "vekx or /usr/bin/time missing"
    return
  fi
  # 20000 files in 20 folders, against 200.
  python3 - "$c/many" "$c/few" <<'EOF'
import os, sys
for root, folders in ((sys.argv[1], 20), (sys.argv[2], 2)):
    for d in range(folders):
        os.makedirs(f"{root}/d{d:02}")
        for i in range(1000 if folders == 20 else 100):
            with open(f"{root}/d{d:02}/f{i:04}.txt", "w") as f:
                f.write(f"file {d} {i}\n")
EOF
  local few many started_ms
  "$VEKPACK" -q -m3 "$c/few.vek" "$c/few/." >"$c/pack.log" 2>&1 &&
    "$VEKPACK" -q -m3 "$c/many.vek" "$c/many/." >>"$c/pack.log" 2>&1 ||
    { record "$name" pack FAIL "vekpack: $(tail -n 1 "$c/pack.log")"; return; }
  rss_of out-few "$c/few.vek"
  few=$rss
  started_ms=$(( $(date +%s%N) / 1000000 ))
  rss_of out-many "$c/many.vek"
  many=$rss
  if [ "$rss_rc" != 0 ]; then
    record "$name" native FAIL "exit code $rss_rc, expected 0"
  elif ! "${TREE[@]}" compare "$c/many" "$c/out-many" >/dev/null; then
    record "$name" native FAIL "tree differs"
  elif ! rss_grows "200 files" "$few" "$many"; then
    record "$name" native PASS "20000 files, peak RSS $many KiB (200 files: $few KiB), $(( $(date +%s%N) / 1000000 - started_ms )) ms"
  fi

  begin memory-large-entry
  # One compressed entry of 96 MiB (mostly zeros, marks on both sides of
  # the window size and at the end), against one of 1 MiB: the decoder keeps
  # its window whatever the entry's size.
  python3 - "$c/large/big.bin" "$c/small/big.bin" <<'EOF'
import os, sys
for path, size in ((sys.argv[1], 96 << 20), (sys.argv[2], 1 << 20)):
    os.makedirs(os.path.dirname(path))
    with open(path, "wb") as f:
        f.truncate(size)
        for at in (0, (4 << 20) - 5, (4 << 20) + 77, size // 2, size - 9):
            if at < size - 8:
                f.seek(at)
                f.write(b"@%07d" % (at % 10**7))
EOF
  "$VEKPACK" -q -m3 "$c/small.vek" "$c/small/." >"$c/pack.log" 2>&1 &&
    "$VEKPACK" -q -m3 "$c/large.vek" "$c/large/." >>"$c/pack.log" 2>&1 ||
    { record "$name" pack FAIL "vekpack: $(tail -n 1 "$c/pack.log")"; return; }
  rss_of out-small "$c/small.vek"
  few=$rss
  started_ms=$(( $(date +%s%N) / 1000000 ))
  rss_of out-large "$c/large.vek"
  many=$rss
  if [ "$rss_rc" != 0 ]; then
    record "$name" native FAIL "exit code $rss_rc, expected 0"
  elif ! cmp -s "$c/large/big.bin" "$c/out-large/big.bin"; then
    record "$name" native FAIL "the large entry differs"
  elif ! rss_grows "a 1 MiB entry" "$few" "$many"; then
    record "$name" native PASS "96 MiB entry, peak RSS $many KiB (1 MiB: $few KiB), $(( $(date +%s%N) / 1000000 - started_ms )) ms"
  fi
  rm -rf "${c:?}/out-large" "${c:?}/large"
}

more_cases+=(memory)
