#!/usr/bin/env bash
# Times the signalling frame queue's spinning lock against std::mutex: the
# TCP transport benchmark (bench_rtcsignal) built once with each lock, run
# in interleaved rounds so both meet the same load; each round's ratios with
# the load average beside them. ROUNDS=N rounds (5 unless told); arguments
# go to the benchmark (e.g. --benchmark_filter=...). Run it on a quiet
# machine and again beside `stress -c 4`, and compare the figures of one run.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
rounds=${ROUNDS:-5}
spinning=${ORBI_BUILD_DIR:-$root/build}
stdmutex=$root/build-framequeue-stdmutex
generator=()
if command -v ninja >/dev/null 2>&1; then
  generator=(-G Ninja)
fi
for folder in "$spinning" "$stdmutex"; do
  if [ ! -f "$folder/CMakeCache.txt" ]; then
    lock=OFF
    [ "$folder" = "$stdmutex" ] && lock=ON
    cmake -S "$root" -B "$folder" "${generator[@]}" -DCMAKE_BUILD_TYPE=Release -DORBI_FRAME_QUEUE_STD_MUTEX=$lock
  fi
  cmake --build "$folder" -j"$(nproc)" --target bench_rtcsignal
done
# A folder configured before keeps its own setting: each must hold its lock.
built_with_std_mutex() { grep -q '^ORBI_FRAME_QUEUE_STD_MUTEX:BOOL=ON' "$1/CMakeCache.txt"; }
if built_with_std_mutex "$spinning" || ! built_with_std_mutex "$stdmutex"; then
  echo "want $spinning with ORBI_FRAME_QUEUE_STD_MUTEX=OFF and $stdmutex with it ON" >&2
  exit 1
fi
for ((round = 1; round <= rounds; ++round)); do
  for lock in spinning stdmutex; do
    echo "== round $round of $rounds: $lock (load average $(cut -d' ' -f1-3 /proc/loadavg))"
    "${!lock}/bench/bench_rtcsignal" "$@"
  done
done
