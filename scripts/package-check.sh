#!/usr/bin/env bash
# Builds the Debian package (scripts/package.sh) and tries it on a fresh
# Debian 12 root made by mmdebstrap from this machine's own package sources:
# the package installs with apt-get and its dependencies, and the program
# works there (packaging/check-installed.sh: the command line, LilyPond
# missing and then installed, the desktop files, bash completion, the editor
# under Xvfb opening a project, and the start-up of the installed program
# beside the built one). Not part of scripts/test.sh: it takes a few minutes
# and downloads some 300 MB of packages. The last line is "N passed, N failed".
#   scripts/package-check.sh
#   VELMORA_PACKAGE_KEEP=1 scripts/package-check.sh   # the package made before
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
OUT=$ROOT/build-deb
[ "$(id -u)" -eq 0 ] || { echo "run as root: the clean root is made and entered with chroot"; exit 1; }

if ! command -v mmdebstrap >/dev/null; then
  DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends mmdebstrap >/dev/null
fi
if [ -z "${VELMORA_PACKAGE_KEEP:-}" ] || ! ls "$OUT"/velmora_*.deb >/dev/null 2>&1; then
  bash scripts/package.sh
fi
DEB=$(ls "$OUT"/velmora_*.deb | head -1)

echo "== A clean Debian 12 root"
TREE=$OUT/clean-root
rm -rf "$TREE"
SOURCES=/etc/apt/sources.list.d/debian.sources
[ -f "$SOURCES" ] || SOURCES=/etc/apt/sources.list
mmdebstrap --quiet --variant=apt --mode=root bookworm "$TREE" "$SOURCES"

mkdir -p "$TREE/check/built"
cp "$DEB" packaging/check-installed.sh native/cli/tests/one_bar.musicxml \
  native/lilypond/tests/fixtures/bellows.ly "$TREE/check/"
# The program as scripts/build.sh builds it, to compare the start-up with.
cp build/native/cli/velmora build/native/cli/libvelmora-desktop.so "$TREE/check/built/"

echo "== The package installed and tried there"
# bubblewrap enters the root (with pivot_root: under chroot the kernel would
# refuse the namespaces of the LilyPond sandbox), keeping root's
# capabilities for apt-get; everything it mounts goes when the check ends.
bwrap --cap-add ALL --bind "$TREE" / --dev-bind /dev /dev --bind /proc /proc --ro-bind /sys /sys --perms 1777 --tmpfs /tmp \
  --ro-bind /etc/resolv.conf /etc/resolv.conf \
  --setenv PATH /usr/sbin:/usr/bin:/sbin:/bin --unsetenv DISPLAY --unsetenv WAYLAND_DISPLAY \
  /bin/bash /check/check-installed.sh
