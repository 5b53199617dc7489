#!/bin/bash
# Run inside a fresh Debian 12 root by scripts/package-check.sh, as root, with
# /check holding the package, two small scores and the program as it is built
# (check/built/). Installs the package as a user would and tries what a user
# does; the last line is "N passed, N failed".
set -uo pipefail
export DEBIAN_FRONTEND=noninteractive LC_ALL=C.UTF-8 HOME=/root
cd /check
PASSED=0
FAILED=0
check() {
  local name=$1
  shift
  if "$@"; then
    echo "ok: $name"
    PASSED=$((PASSED + 1))
  else
    echo "FAILED: $name"
    FAILED=$((FAILED + 1))
  fi
}
install() { apt-get install -y -qq --no-install-recommends "$@" >/tmp/apt.log 2>&1 || { tail -20 /tmp/apt.log; return 1; }; }
has() { grep -qF -- "$1" "$2" || { echo "  no \"$1\" in $2:"; sed 's/^/  | /' "$2"; return 1; }; }

# Under the display: `check-installed.sh window`.
window_shown() {  # PROGRAM: milliseconds from its start to the project's window
  local program=$1 started pid id
  started=$(date +%s%N)
  XDG_DATA_HOME=/tmp/data XDG_CACHE_HOME=/tmp/cache "$program" /tmp/song.accproj 2>>/tmp/editor.log &
  pid=$!
  for _ in $(seq 1200); do
    for id in $(xdotool search --pid "$pid" --name song 2>/dev/null); do
      if [ "$(xdotool getwindowname "$id")" = "song — Velmora" ]; then
        echo $((($(date +%s%N) - started) / 1000000))
        kill "$pid" 2>/dev/null
        wait "$pid" 2>/dev/null
        return 0
      fi
    done
    sleep 0.05
  done
  kill "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
  return 1
}
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }'; }
if [ "${1:-}" = window ]; then
  if ! first=$(window_shown /usr/bin/velmora); then
    echo "FAILED: the installed editor shows the project"
    tail -20 /tmp/editor.log | sed 's/^/  | /'
    exit 1
  fi
  echo "ok: the installed editor opens a project in its window (first start: $first ms)"
  runs=${VELMORA_START_RUNS:-7}
  # In turns, so that a busier moment of the machine weighs on both alike.
  for _ in $(seq "$runs"); do
    window_shown /usr/bin/velmora >>/tmp/installed.ms
    window_shown /check/built/velmora >>/tmp/built.ms
  done
  echo "start to the project shown, median: installed $(median </tmp/installed.ms) ms" \
    "($(wc -l </tmp/installed.ms) of $runs runs shown it), built $(median </tmp/built.ms) ms" \
    "($(wc -l </tmp/built.ms) of $runs)"
  exit 0
fi

apt-get update -qq || { echo "0 passed, 1 failed"; exit 1; }
no_build_tools() {
  local tool
  for tool in cc c++ gcc g++ cmake ninja make node; do
    if command -v "$tool" >/dev/null; then echo "  $tool is here"; return 1; fi
  done
}
check "the root has no build tools" no_build_tools
check "apt-get install ./velmora_*.deb" install ./velmora_*.deb
if [ $FAILED -gt 0 ]; then
  echo "$PASSED passed, $FAILED failed"
  exit 1
fi
check "the build tools came with no dependency" no_build_tools
VERSION=$(dpkg-query -W -f='${Version}' velmora)

check "velmora --version" test "$(velmora --version)" = "velmora $VERSION"
velmora --help >/tmp/help.txt
check "velmora --help points to the manual" has "man velmora" /tmp/help.txt
check "the manual is installed" test -s /usr/share/man/man1/velmora.1.gz
velmora frobnicate 2>/tmp/usage.txt
check "an unknown command is a usage error" test $? -eq 2
check "the usage error hints at --help" has "Try 'velmora --help'" /tmp/usage.txt

velmora info one_bar.musicxml >/tmp/info.txt 2>&1
check "velmora info" test $? -eq 0
check "info tells the hands" has "Hands:" /tmp/info.txt
check "info tells the issues" has "Issues:" /tmp/info.txt
check "velmora convert to a project" velmora convert one_bar.musicxml -o /tmp/song.accproj
check "velmora convert to a PDF" velmora convert one_bar.musicxml -o /tmp/song.pdf
check "the PDF is one" has "%PDF-1.4" /tmp/song.pdf

# LilyPond is recommended, not required: without it the import says what is missing.
velmora info bellows.ly >/tmp/ly.txt 2>&1
check "a .ly file without LilyPond fails" test $? -eq 1
check "... and says LilyPond is needed" has "LilyPond 2.24 or newer is needed" /tmp/ly.txt
check "apt-get install lilypond" install lilypond
velmora info bellows.ly >/tmp/ly.txt 2>&1
check "a .ly file is imported through LilyPond in its sandbox" has "Notes:       5 played" /tmp/ly.txt

for doc in copyright changelog.gz Leland-OFL-1.1.txt Bravura-OFL-1.1.txt recordings-MIT.md; do
  check "/usr/share/doc/velmora/$doc" test -s "/usr/share/doc/velmora/$doc"
done
check "the font's licence text" has "SIL OPEN FONT LICENSE Version 1.1" /usr/share/doc/velmora/Leland-OFL-1.1.txt
check "the recordings' licence text" has "MIT" /usr/share/doc/velmora/recordings-MIT.md

# The desktop's databases, as a desktop system has them.
check "the desktop's tools" install shared-mime-info desktop-file-utils appstream bash-completion libglib2.0-bin
check "the desktop entry validates" desktop-file-validate /usr/share/applications/com.velmora.editor.desktop
check "appstreamcli validate accepts the metainfo" appstreamcli validate --no-net /usr/share/metainfo/com.velmora.editor.metainfo.xml
check "projects are known by their MIME type" has "application/x-velmora-project" <(gio info -a standard::content-type /tmp/song.accproj)
check "... with their file icon" has "application/x-velmora-project:application-x-velmora-project" /usr/share/mime/icons
check "... and the player file's" has "application/x-velmora-player:application-x-velmora-player" /usr/share/mime/icons
for size in 16x16 48x48 256x256 scalable; do
  ext=png
  [ $size = scalable ] && ext=svg
  check "icons: $size" test -s "/usr/share/icons/hicolor/$size/apps/com.velmora.editor.$ext" -a \
    -s "/usr/share/icons/hicolor/$size/mimetypes/application-x-velmora-project.$ext"
done

complete_words() {
  bash -c 'source /usr/share/bash-completion/bash_completion
    COMP_LINE=$1; COMP_POINT=${#1}; read -ra COMP_WORDS <<<"$1"; [[ $1 == *" " ]] && COMP_WORDS+=("")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    _completion_loader velmora; _velmora velmora; printf "%s\n" "${COMPREPLY[@]}"' _ "$1" | sort | tr '\n' ' '
}
check "bash completes the commands" test "$(complete_words 'velmora c')" = "check convert "
check "bash completes an instrument" test "$(complete_words 'velmora info x --instrument p')" = "piano-accordion "
check "bash completes info's options" has "--json" <(complete_words 'velmora info x --j')

# The editor in a window: it opens the project, and its title says so.
check "a display" install xvfb xauth xdotool
xvfb-run -a -s "-screen 0 1440x900x24" bash /check/check-installed.sh window >/tmp/window.txt 2>&1
status=$?
cat /tmp/window.txt
if [ $status -eq 0 ]; then PASSED=$((PASSED + 1)); else FAILED=$((FAILED + 1)); fi

echo "$PASSED passed, $FAILED failed"
[ "$FAILED" -eq 0 ]
