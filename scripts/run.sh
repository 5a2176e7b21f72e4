#!/usr/bin/env bash
# README command 1: installs what is missing, builds, and starts the client.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/setup.sh"
bash "$root/scripts/build.sh"
client="$root/build/client/app/OrbiClient"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "run: no display found; starting OrbiClient under xvfb-run (a virtual screen)"
  exec xvfb-run -a -s "-screen 0 1920x1080x24" "$client" "$@"
fi
exec "$client" "$@"
