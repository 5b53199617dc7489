#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine, builds Velmora and starts it: the editor
# when a display is there, else the command line's help. Arguments go to velmora.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] || [ $# -gt 0 ]; then
  exec build/native/cli/velmora "$@"
fi
echo "No display: this is the command line."
exec build/native/cli/velmora --help
