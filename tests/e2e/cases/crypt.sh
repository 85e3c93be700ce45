# Encrypted archives: entries (-p) and headers (-hp), method versions 29 and
# 36, the password typed once per run on the terminal (vekx) or into the
# stub's password dialog, a wrong password and a cancelled prompt.

long_password='Correct-Horse-Battery-Staple-0123456789!'   # 40 characters

crypt_files() {  # DIR: compressible and incompressible files in a folder
  mkdir -p "$1/docs"
  "${TREE[@]}" text "$1/readme.txt" 20000 31
  "${TREE[@]}" random "$1/docs/data.bin" 30000 32
  "${TREE[@]}" text "$1/docs/manual.txt" 50000 33
}

# The prompts answered by the last run must be exactly one.
one_prompt() {  # DEST MODE
  [ "$prompts" = 1 ] || { echo "password asked $prompts times"; return 1; }
}

# native_pw WANT ANSWER [VEKX OPTIONS]: vekx x on a terminal that answers
# every password prompt with ANSWER ("--eof" ends the input instead).
native_pw() {
  local want=$1 answer=$2
  shift 2
  if ! have_vekx; then record "$name" native SKIP "vekx not built"; return; fi
  local root=$c/native dest=$c/native/x/y/dest rc
  rm -rf "$root" && mkdir -p "$dest"
  started_ms=$(( $(date +%s%N) / 1000000 ))
  (cd "$dest" && exec timeout -k 5 120 python3 "$here/pty_answer.py" "$answer" "$VEKX" x "$@" "$c/a.vek") \
    >"$c/native.log" 2>&1
  rc=$?
  prompts=$(sed -n 's/^.*prompts: //p' "$c/native.log")
  if grep -q '^echoed$' "$c/native.log"; then
    record "$name" native FAIL "the password was echoed"
    return
  fi
  verdict native "$rc" "$want" "$root" "$dest"
}

# wine_pw WANT ANSWER: setup.exe /s; every password dialog gets ANSWER and
# Return ("--cancel" presses Escape). The dialogs seen are counted.
wine_pw() {
  local want=$1 answer=$2
  if ! have_stub; then record "$name" wine SKIP "stub not built"; return; fi
  local root=$c/wine dest=$c/wine/x/y/dest rc ticks=0 w seen=
  rm -rf "$root" && mkdir -p "$dest"
  cp "$c/setup.exe" "$dest/setup.exe"
  started_ms=$(( $(date +%s%N) / 1000000 ))
  error_box_seen=0
  (cd "$dest" && exec timeout -k 5 "$wine_timeout" wine setup.exe /s) >"$c/wine.log" 2>&1 &
  local pid=$!
  while kill -0 "$pid" 2>/dev/null; do
    sleep 0.25
    ticks=$((ticks + 1))
    for w in $(xdotool search --onlyvisible --name '^Enter password$' 2>/dev/null); do
      case " $seen " in *" $w "*) continue ;; esac
      seen="$seen $w"
      xdotool windowfocus --sync "$w" >/dev/null 2>&1
      if [ "$answer" = --cancel ]; then
        xdotool key --window "$w" Escape >/dev/null 2>&1
      else
        xdotool type --window "$w" "$answer" >/dev/null 2>&1
        xdotool key --window "$w" Return >/dev/null 2>&1
      fi
    done
    if [ "$want" != 0 ] || [ "$ticks" -ge 120 ]; then close_dialogs "$ticks"; fi
  done
  wait "$pid"
  rc=$?
  prompts=$(echo $seen | wc -w)
  verdict wine "$rc" "$want" "$root" "$dest"
}

# Good passwords: stored and compressed entries, solid or not, method 29
# and 36, plain or encrypted headers, with and without a comment.
case_crypt_ok() {
  local variant
  for variant in entries solid-36 headers-comment headers-36; do
    begin "crypt-$variant"
    crypt_files "$c/src"
    damaged=1   # the independent lister cannot read encrypted data or headers
    extra_check=one_prompt
    case $variant in
      entries)         build -m3 -p 'Open Sesame 1' @ARCHIVE . || continue; pw='Open Sesame 1' ;;
      solid-36)        build -m3 -s --method-version 36 -p "$long_password" @ARCHIVE . || continue; pw=$long_password ;;
      headers-comment) build -m3 -hp 'Open Sesame 2' --comment 'Thanks for installing.' @ARCHIVE . || continue
                       pw='Open Sesame 2' ;;
      headers-36)      build -m0 -s --method-version 36 -hp "$long_password" @ARCHIVE . || continue; pw=$long_password ;;
    esac
    native_pw 0 "$pw"
    wine_pw 0 "$pw"
  done
  # The password from the command line, without any prompt.
  begin crypt-option-p
  crypt_files "$c/src"
  damaged=1
  build -m3 -hp 'Open Sesame 3' @ARCHIVE . || return
  if have_vekx; then
    local dest=$c/native/x/y/dest
    rm -rf "$c/native" && mkdir -p "$dest"
    started_ms=$(( $(date +%s%N) / 1000000 ))
    (cd "$dest" && exec timeout -k 5 120 "$VEKX" x -p 'Open Sesame 3' "$c/a.vek" </dev/null) >"$c/native.log" 2>&1
    verdict native $? 0 "$c/native" "$dest"
  fi
}

# A wrong password: "CRC failed in the encrypted file", exit code 3 and no
# file left; a cancelled prompt: exit code 255 and nothing left.
case_crypt_fail() {
  local variant
  for variant in wrong headers-wrong cancel headers-cancel; do
    begin "crypt-$variant"
    crypt_files "$c/src"
    damaged=1
    # Plain folder entries are made before the first file fails; with
    # encrypted headers nothing is made at all.
    mkdir -p "$c/none"
    [[ $variant == headers-* ]] || mkdir -p "$c/none/docs"
    expect=$c/none
    case $variant in
      headers-*) build -m3 -hp right @ARCHIVE . || continue ;;
      *)         build -m3 -p right @ARCHIVE . || continue ;;
    esac
    case $variant in
      *wrong)
        extra_check=crc_message
        native_pw 3 Bad-Guess-7
        extra_check=
        wine_pw 3 Bad-Guess-7 ;;
      *cancel)
        native_pw 255 --eof
        wine_pw 255 --cancel ;;
    esac
  done
}

crc_message() {  # DEST MODE
  grep -q 'CRC failed in the encrypted file .*(wrong password ?)' "$c/$2.log" ||
    { echo "no wrong-password message"; return 1; }
}

more_cases+=(crypt_ok crypt_fail)
