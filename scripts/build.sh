#!/usr/bin/env bash
# Configures and builds the project in build/ (or $ORBI_BUILD_DIR).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${ORBI_BUILD_DIR:-$root/build}
# shellcheck source=lib/configure.sh
source "$root/scripts/lib/configure.sh"
configure_build "$root" "$build" "$@"
cmake --build "$build" -j"$(nproc)"
