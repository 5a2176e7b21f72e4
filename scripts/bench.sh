#!/usr/bin/env bash
# Builds and runs every benchmark; each prints its comparisons as ratios.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/setup.sh"
bash "$root/scripts/build.sh"
cmake --build "$root/build" -j"$(nproc)" --target orbi_benchmarks
# Some benchmarks draw with OpenGL: without a display they run on a virtual one.
screen=()
if [ -z "${DISPLAY:-}" ]; then
  screen=(xvfb-run -a -s "-screen 0 1920x1080x24")
fi
status=0
for bench in "$root"/build/bench/bench_*; do
  # Programs only: the build puts folders of its own (a target's generated sources) beside them.
  [ -f "$bench" ] && [ -x "$bench" ] || continue
  echo "== $(basename "$bench")"
  "${screen[@]}" "$bench" "$@" || status=1
done
exit $status
