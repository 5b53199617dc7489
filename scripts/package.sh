#!/usr/bin/env bash
# Makes the Debian package of Velmora, build-deb/velmora_VERSION_ARCH.deb, and
# runs lintian on it (the script fails on any lintian error).
#   scripts/package.sh
#   JOBS=4 scripts/package.sh
# The interface and the WebAssembly engine come from scripts/build.sh (run
# first); the program is then built once more as Debian builds its packages:
# with dpkg-buildflags' hardening flags, without tests or benchmarks, in
# build-deb/build. The package holds what `cmake --install` installs (see
# packaging/CMakeLists.txt), its copyright and changelog, and depends on the
# libraries the program links (found by dpkg-shlibdeps), libcurl (loaded when
# the account is first used) and bubblewrap (the LilyPond sandbox); LilyPond
# itself is recommended.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
JOBS=${JOBS:-$(nproc)}
OUT=$ROOT/build-deb

need=()
for tool in dpkg-shlibdeps:dpkg-dev lintian:lintian rsvg-convert:librsvg2-bin; do
  command -v "${tool%%:*}" >/dev/null || need+=("${tool#*:}")
done
if [ ${#need[@]} -gt 0 ]; then
  echo "== Installing ${need[*]}"
  DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${need[@]}" >/dev/null
fi

if [ -z "${VELMORA_PACKAGE_NO_BUILD:-}" ]; then
  bash scripts/build.sh
fi

# Every date in the package is the last commit's, so the same commit makes the same files.
export SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct 2>/dev/null || date +%s)}
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
eval "$(dpkg-buildflags --export=sh)"

echo "== The program as the package builds it"
if [ ! -f "$OUT/build/build.ninja" ]; then
  CXXFLAGS="$CXXFLAGS $CPPFLAGS" CFLAGS="$CFLAGS $CPPFLAGS" cmake -S . -B "$OUT/build" -G Ninja \
    -DCMAKE_BUILD_TYPE=None -DVELMORA_TESTS=OFF -DVELMORA_BENCH=OFF >/dev/null
fi
cmake --build "$OUT/build" -j"$JOBS"

VERSION=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$OUT/build/CMakeCache.txt")
ARCH=$(dpkg --print-architecture)
STAGE=$OUT/stage
DEB=$OUT/velmora_${VERSION}_${ARCH}.deb
rm -rf "$STAGE" "$OUT"/velmora_*.deb
DESTDIR=$STAGE cmake --install "$OUT/build" --prefix /usr --strip >/dev/null

DOC=$STAGE/usr/share/doc/velmora
gzip -9n "$STAGE/usr/share/man/man1/velmora.1"
# The copyright file, with the font's licence text in its licence paragraph.
LELAND=$ROOT/ui/node_modules/@vexflow-fonts/leland/LICENSE.txt
awk -v licence="$LELAND" '
  $0 == "@LELAND_LICENCE@" {
    while ((getline line < licence) > 0) {
      sub(/\r$/, "", line)
      print (line ~ /^[ \t]*$/ ? " ." : " " line)
    }
    next
  }
  { print }' packaging/debian/copyright.in >"$DOC/copyright"
{
  echo "velmora ($VERSION) bookworm; urgency=medium"
  echo
  echo "  * Velmora $VERSION."
  echo
  echo " -- The Velmora developers <developers@velmora.invalid>  $(date -u -R -d "@$SOURCE_DATE_EPOCH")"
} | gzip -9n >"$DOC/changelog.gz"

# What dh_strip also takes out: the compiler's notes.
for binary in "$STAGE/usr/bin/velmora" "$STAGE"/usr/lib/velmora/*.so; do
  strip --remove-section=.comment --remove-section=.note "$binary"
done
# A private module, loaded with dlopen: readable, not executable.
chmod 0644 "$STAGE"/usr/lib/velmora/*.so
find "$STAGE" -type d -exec chmod 0755 {} +

# The libraries the program and its window module link, as package names.
SHLIBS=$OUT/shlibs
rm -rf "$SHLIBS"
mkdir -p "$SHLIBS/debian"
printf 'Source: velmora\n\nPackage: velmora\nArchitecture: any\n' >"$SHLIBS/debian/control"
LINKED=$(cd "$SHLIBS" && dpkg-shlibdeps -O "$STAGE/usr/bin/velmora" "$STAGE"/usr/lib/velmora/*.so 2>/dev/null |
  sed -n 's/^shlibs:Depends=//p')

mkdir -p "$STAGE/DEBIAN"
cat >"$STAGE/DEBIAN/control" <<EOF
Package: velmora
Version: $VERSION
Architecture: $ARCH
Maintainer: The Velmora developers <developers@velmora.invalid>
Installed-Size: $(du -sk --exclude=DEBIAN "$STAGE" | cut -f1)
Depends: $LINKED, libcurl4, bubblewrap
Recommends: lilypond (>= 2.24)
Section: sound
Priority: optional
Description: button and piano accordion arrangement editor
 Velmora turns ordinary scores into accordion arrangements. It opens MIDI
 files, MusicXML (plain or compressed), MuseScore 3 and 4 scores and LilyPond
 files, and for a button accordion in B or C system or a piano accordion it
 gives every note a hand, a button and a finger: it splits the hands, fits the
 left hand to Stradella bass and chord buttons or to free bass, moves notes out
 of range by octaves and computes the fingering.
 .
 The editor shows the instrument with the pressed buttons lit, the staff
 notation, a piano roll and the volume curve, and plays the arrangement with
 sampled accordion reeds. The velmora command reads, arranges and converts
 scores without a window (projects, player files, MusicXML, PDF and MIDI).
 .
 LilyPond files are read by running LilyPond, in a bubblewrap sandbox.
EOF
(cd "$STAGE" && find usr -type f -print0 | LC_ALL=C sort -z | xargs -0 md5sum) >"$STAGE/DEBIAN/md5sums"
chmod 0644 "$STAGE/DEBIAN/control" "$STAGE/DEBIAN/md5sums"

dpkg-deb --root-owner-group -Zxz --build "$STAGE" "$DEB" >/dev/null
echo "== $DEB"
dpkg-deb --field "$DEB" Depends Recommends

echo "== lintian"
# Errors fail the package; warnings are listed (README, "The Debian package").
lintian --fail-on error --display-info "$DEB"
echo "lintian: no errors"
