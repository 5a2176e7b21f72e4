#!/usr/bin/env bash
# Configures and builds the project in build/ (or $ORBI_BUILD_DIR).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${ORBI_BUILD_DIR:-$root/build}
generator=()
if command -v ninja >/dev/null 2>&1; then
  generator=(-G Ninja)
fi
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$build" "${generator[@]}" -DCMAKE_BUILD_TYPE="${ORBI_BUILD_TYPE:-Release}" "$@"
fi
cmake --build "$build" -j"$(nproc)"
