# NTFS security ("ACL") and alternate stream ("STM") sub-blocks written by
# vekpack --acl/--stream. vekx (not of the NT family) passes over them
# silently. Under Wine 8 the stub's calls succeed and show what Wine makes
# of them: the descriptor's access list becomes Unix permission bits (full
# access for everyone gives rwxrwxrwx; owner, group and system list leave no
# trace), and a stream becomes an ordinary file "name:stream" beside the file.

# A self-relative descriptor: owner and group S-1-1-0 (everyone), an access
# list that gives everyone full access.
write_descriptor() {  # FILE
  python3 -c '
import struct, sys
sid = bytes([1, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0])
ace = bytes([0, 0, 20, 0]) + struct.pack("<I", 0x1F01FF) + sid
acl = bytes([2, 0, 8 + len(ace), 0, 1, 0, 0, 0]) + ace
header = bytes([1, 0, 0x04, 0x80]) + struct.pack("<IIII", 20, 32, 0, 44)
open(sys.argv[1], "wb").write(header + sid + sid + acl)' "$1"
}

# Under Wine: the access list reached the file as its mode, the streams lie
# beside their files with their content.
wine_ntfs_check() {  # DEST MODE
  [ "$2" = wine ] || return 0
  local mode
  mode=$(stat -c %a "$1/a.txt")
  [ "$mode" = 777 ] || { echo "a.txt has mode $mode, not 777 from its access list"; return 1; }
}

case_ntfs() {
  begin ntfs-metadata
  mkdir -p "$c/src/d"
  echo "plain file" >"$c/src/a.txt"
  echo "read only" >"$c/src/ro.txt"
  chmod 444 "$c/src/ro.txt"
  touch -d '2020-02-02 02:02:02' "$c/src/a.txt" "$c/src/ro.txt"
  write_descriptor "$c/sd.bin"
  echo "stream of a" >"$c/a-stream.txt"
  echo "stream of ro" >"$c/ro-stream.txt"
  build -m3 --acl a.txt="$c/sd.bin" --acl d="$c/sd.bin" --stream a.txt:info="$c/a-stream.txt" \
    --stream ro.txt:more="$c/ro-stream.txt" @ARCHIVE . || return
  tree_opts=(--times --readonly)
  native 0
  # Under Wine the streams are files of their own; the files keep their
  # times and the read-only one stays read-only.
  expect=$c/expect
  cp -a "$c/src" "$expect"
  cp "$c/a-stream.txt" "$expect/a.txt:info"
  cp "$c/ro-stream.txt" "$expect/ro.txt:more"
  touch -r "$c/src/a.txt" "$expect/a.txt:info" "$expect/ro.txt:more"
  tree_opts=(--readonly)
  extra_check=wine_ntfs_check
  wine_sfx 0

  # Damaged sub-blocks: the stub reports them with a CRC error and applies
  # nothing; the files themselves are extracted.
  begin ntfs-damaged
  echo "first" >"$c/src/a.txt"
  echo "second" >"$c/src/b.txt"
  write_descriptor "$c/sd.bin"
  echo "stream" >"$c/stream.txt"
  damaged=1
  dialogs=1
  build -m0 --acl a.txt="$c/sd.bin" --stream b.txt:s="$c/stream.txt" \
    --corrupt-data-crc '<acl>a.txt' --corrupt-data-crc '<stm>b.txt' @ARCHIVE . || return
  native 0
  wine_sfx 3
}

more_cases+=(ntfs)
