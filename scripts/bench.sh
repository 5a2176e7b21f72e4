#!/usr/bin/env bash
# Builds and runs the benchmarks; each prints its comparisons as ratios, and
# the figures with a goal close the run, each against its goal.
# Usage: bench.sh [BENCHMARK...] [OPTION...]
# BENCHMARKs (bench_boardsave or boardsave) are the ones built and run, every
# one when none is named; only they and what they link are built, in build/
# or $ORBI_BUILD_DIR (configured first when it is not yet). OPTIONs (those
# starting with "-") go to every benchmark run (e.g. --benchmark_filter=...).
# BENCH_RUNS=N runs each benchmark N times; the closing figures are then the
# median of the runs that judged them, with every run's value beside it and in
# how many runs each was judged. A figure whose repetitions spread too widely
# to judge is "not judged", with why; so is one judged in fewer than half the
# runs, whose median would stand for the runs that went well only.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${ORBI_BUILD_DIR:-$root/build}
runs=${BENCH_RUNS:-1}
if ! [[ $runs =~ ^[1-9][0-9]*$ ]]; then
  echo "bench: BENCH_RUNS must be a whole number of runs, 1 or more (not \"$runs\")" >&2
  exit 2
fi
names=()
options=()
for arg in "$@"; do
  case $arg in
  -*) options+=("$arg") ;;
  *)
    name=bench_${arg#bench_}
    if [ ! -f "$root/bench/$name.cpp" ]; then
      echo "bench: no benchmark $arg (the benchmarks are bench/bench_*.cpp)" >&2
      exit 2
    fi
    names+=("$name")
    ;;
  esac
done
bash "$root/scripts/setup.sh"
# shellcheck source=lib/configure.sh
source "$root/scripts/lib/configure.sh"
configure_build "$root" "$build"
if grep -q '^ORBI_BUILD_BENCH:BOOL=OFF' "$build/CMakeCache.txt"; then
  echo "bench: $build is configured without the benchmarks (ORBI_BUILD_BENCH=OFF)" >&2
  exit 2
fi
if [ ${#names[@]} -eq 0 ]; then
  cmake --build "$build" -j"$(nproc)" --target orbi_benchmarks
  programs=("$build"/bench/bench_*)
else
  cmake --build "$build" -j"$(nproc)" --target "${names[@]}"
  programs=("${names[@]/#/$build/bench/}")
fi
# Some benchmarks draw with OpenGL: without a display they run on a virtual one.
screen=()
if [ -z "${DISPLAY:-}" ]; then
  screen=(xvfb-run -a -s "-screen 0 1920x1080x24")
fi
goals=$(mktemp)
log=$(mktemp)
trap 'rm -f "$goals" "$log"' EXIT
status=0
for bench in "${programs[@]}"; do
  # Programs only: the build puts folders of its own (a target's generated sources) beside them.
  [ -f "$bench" ] && [ -x "$bench" ] || continue
  name=$(basename "$bench")
  for ((run = 1; run <= runs; ++run)); do
    # The machine's load beside every run: a figure from a busy machine says so.
    echo "== $name (run $run of $runs; load average $(cut -d' ' -f1-3 /proc/loadavg))"
    "${screen[@]}" "$bench" "${options[@]}" | tee "$log" || status=1
    grep '^goal | ' "$log" | sed "s/^goal | /$name | /" >>"$goals" || true
  done
done
echo
echo "== figures against their goals (median of the runs judged, of $runs; every run's value in brackets, in parentheses where not judged; a figure judged in fewer than half the runs is not judged)"
# Lines "<benchmark> | <figure> | <value> | <goal> | <verdict>": each figure's
# values in run order, then the median of the runs that judged it against the
# goal, and in how many of all the runs it was judged (a run that ended before
# it reported a figure did not judge it). A run whose repetitions spread too
# widely says "not judged (why)"; a figure no run judged says so, with the
# last run's why, and one judged in fewer than half the runs is not judged.
awk -F' \\| ' -v runs="$runs" '
  {
    key = $1 " | " $2
    if (!(key in count)) order[++figures] = key
    judged = $5 !~ /^not judged/
    values[key, ++count[key]] = judged ? $3 : "(" $3 ")"
    if (judged) kept[key, ++keptCount[key]] = $3 + 0
    else why[key] = $5
    goal[key] = $4
  }
  END {
    for (f = 1; f <= figures; ++f) {
      key = order[f]
      all = ""
      for (i = 1; i <= count[key]; ++i) all = all (i > 1 ? " " : "") values[key, i]
      n = keptCount[key] + 0
      judgedIn = sprintf("judged in %d of %d run%s", n, runs, runs == 1 ? "" : "s")
      if (n == 0) {
        printf "%-100s %7s [%s]  %s  goal %s: %s\n", key, "-", all, judgedIn, goal[key], why[key]
        continue
      }
      if (2 * n < runs) {
        others = why[key]
        sub(/^not judged \(/, "", others)
        sub(/\)$/, "", others)
        printf "%-100s %7s [%s]  %s  goal %s: not judged (judged in fewer than half the runs%s)\n", key, "-", all,
          judgedIn, goal[key], others == "" ? "" : "; the last of the others: " others
        continue
      }
      for (i = 1; i <= n; ++i) sorted[i] = kept[key, i]
      for (i = 2; i <= n; ++i)
        for (j = i; j > 1 && sorted[j - 1] > sorted[j]; --j) {
          t = sorted[j]; sorted[j] = sorted[j - 1]; sorted[j - 1] = t
        }
      median = n % 2 ? sorted[(n + 1) / 2] : (sorted[n / 2] + sorted[n / 2 + 1]) / 2
      split(goal[key], g, " ")
      met = (g[2] == "least") ? median >= g[3] : median <= g[3]
      printf "%-100s %7.2f [%s]  %s  goal %s: %s\n", key, median, all, judgedIn, goal[key], met ? "met" : "NOT MET"
    }
  }' "$goals"
exit $status
