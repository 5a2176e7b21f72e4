#!/usr/bin/env bash
# bench.sh against a fake cmake and fake benchmark programs: it builds in the
# build folder it is given, only the benchmarks it is told to run (and never
# the whole project), runs only those with the options given, and closes
# with their figures; with no benchmark named it builds and runs them all.
# Usage: test_bench.sh SCRIPTS_DIR WORK_DIR
set -euo pipefail
scripts=$1
# A folder of this run's own inside WORK_DIR: two runs of one build (a rerun
# beside CI) never remove each other's files.
work=$(mkdir -p "$2" && mktemp -d "$2/run.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/scripts/lib" "$work/bench" "$work/bin"
cp "$scripts/bench.sh" "$work/scripts/"
cp "$scripts/lib/"*.sh "$work/scripts/lib/"
printf '#!/usr/bin/env bash\n' >"$work/scripts/setup.sh"
printf '#!/usr/bin/env bash\necho "build.sh $*" >>"$FAKE_EVENTS"\n' >"$work/scripts/build.sh"
benchmarks=(bench_boardsave bench_drawpanel bench_kcp)
for name in "${benchmarks[@]}"; do : >"$work/bench/$name.cpp"; done
events=$work/events
export FAKE_EVENTS=$events PATH="$work/bin:$PATH" DISPLAY=:99

# Configuring writes a cache; a build of a target makes its program (every
# benchmark's for orbi_benchmarks), which notes each run and prints a goal
# line, or the lines of $FAKE_GOALS.<its run's number> where there is one.
cat >"$work/bin/cmake" <<'FAKE'
#!/usr/bin/env bash
echo "cmake $*" >>"$FAKE_EVENTS"
make_program() {
  mkdir -p "$1/bench"
  cat >"$1/bench/$2" <<PROGRAM
#!/usr/bin/env bash
echo "ran $2 \$*" >>"\$FAKE_EVENTS"
run=\$(grep -c "^ran $2" "\$FAKE_EVENTS")
if [ -f "\${FAKE_GOALS:-}.\$run" ]; then
  cat "\$FAKE_GOALS.\$run"
else
  echo "goal | figure of $2 | 1.50 | at most 2.00 | met"
fi
PROGRAM
  chmod +x "$1/bench/$2"
}
if [ "$1" = -S ]; then
  mkdir -p "$4"
  echo "ORBI_BUILD_BENCH:BOOL=ON" >"$4/CMakeCache.txt"
  exit 0
fi
build=$2
targets=$(echo "$*" | sed -n 's/.*--target //p')
for target in $targets; do
  if [ "$target" = orbi_benchmarks ]; then
    for source in "$(dirname "$0")"/../bench/bench_*.cpp; do make_program "$build" "$(basename "$source" .cpp)"; done
  else
    make_program "$build" "$target"
  fi
done
FAKE
# Ninja is there, so the folder is configured for it.
printf '#!/usr/bin/env bash\n' >"$work/bin/ninja"
chmod +x "$work/scripts/"*.sh "$work/bin/cmake" "$work/bin/ninja"

failures=0
fail() {
  echo "FAIL $*"
  failures=$((failures + 1))
}

# Runs bench.sh with the arguments; sets bench_status, its output in $work/out.
bench() {
  : >"$events"
  bench_status=0
  bash "$work/scripts/bench.sh" "$@" >"$work/out" 2>&1 || bench_status=$?
}

expect_events() {
  local wanted=$1
  if ! grep -qx -- "$wanted" "$events"; then
    fail "no \"$wanted\" among what bench.sh did:"
    cat "$events"
  fi
}

# One benchmark by its short name, in a build folder of its own not yet configured.
folder=$work/elsewhere
ORBI_BUILD_DIR=$folder bench boardsave --benchmark_filter=save
if [ "$bench_status" -ne 0 ]; then fail "bench.sh ended with $bench_status:" && cat "$work/out"; fi
expect_events "cmake -S $work -B $folder -G Ninja -DCMAKE_BUILD_TYPE=Release"
expect_events "cmake --build $folder -j$(nproc) --target bench_boardsave"
expect_events "ran bench_boardsave --benchmark_filter=save"
if grep -q '^build\.sh\|orbi_benchmarks\|^ran bench_\(drawpanel\|kcp\)' "$events"; then
  fail "more than the one benchmark was built or run:"
  cat "$events"
fi
if ! grep -q '^bench_boardsave | figure of bench_boardsave .* goal at most 2.00: met' "$work/out"; then
  fail "the run does not close with the benchmark's figure:"
  cat "$work/out"
fi

# Two of them, the folder configured already: built together, run in the order named.
ORBI_BUILD_DIR=$folder bench bench_kcp drawpanel
expect_events "cmake --build $folder -j$(nproc) --target bench_kcp bench_drawpanel"
if grep -q '^cmake -S' "$events" || [ "$(grep '^ran' "$events" | tr '\n' ,)" != "ran bench_kcp ,ran bench_drawpanel ," ]; then
  fail "not configured once and run as named:"
  cat "$events"
fi

# None named: every benchmark, through the one target that builds them all.
ORBI_BUILD_DIR=$folder bench
expect_events "cmake --build $folder -j$(nproc) --target orbi_benchmarks"
if [ "$(grep -c '^ran bench_' "$events")" -ne "${#benchmarks[@]}" ]; then
  fail "not every benchmark ran:"
  cat "$events"
fi

# Several runs, some of whose figures were not judged. A row: the number of
# runs, what each run of bench_kcp says of figure a (its value and verdict;
# "-" for a run that ended before it said anything of a), and the closing line
# expected of a. The median is of the runs that judged the figure, each figure
# says in how many runs it was judged, and one judged in fewer than half the
# runs is not judged: its median would stand for the runs that went well only.
export FAKE_GOALS=$work/goals
noisy='not judged (repetitions of ours spread 231 %, over 50 %)'
summary_rows=(
  # A 1.60 of the two runs that judged it, which a median of all three would miss.
  "3|1.50 met;1.70 met;9.00 $noisy|1.60 [1.50 1.70 (9.00)]  judged in 2 of 3 runs  goal at most 2.00: met"
  "4|1.50 met;9.00 $noisy;1.70 met;9.00 $noisy|1.60 [1.50 (9.00) 1.70 (9.00)]  judged in 2 of 4 runs  goal at most 2.00: met"
  # Four runs at about 0.3x unjudged and one at 1.10x: no "met" (the slowdown seen).
  "5|0.30 $noisy;0.31 $noisy;1.10 met;0.29 $noisy;0.32 $noisy|- [(0.30) (0.31) 1.10 (0.29) (0.32)]  judged in 1 of 5 runs  goal at least 1.00: not judged (judged in fewer than half the runs; the last of the others: repetitions of ours spread 231 %, over 50 %)"
  # A run that ended before it told the figure did not judge it either.
  "3|1.50 met;-;-|- [1.50]  judged in 1 of 3 runs  goal at most 2.00: not judged (judged in fewer than half the runs)"
  "3|9.00 $noisy;9.00 $noisy;9.00 $noisy|- [(9.00) (9.00) (9.00)]  judged in 0 of 3 runs  goal at most 2.00: $noisy"
  "1|1.50 met|1.50 [1.50]  judged in 1 of 1 run  goal at most 2.00: met"
)
for row in "${summary_rows[@]}"; do
  IFS='|' read -r runs said expected <<<"$row"
  IFS=';' read -r -a told <<<"$said"
  rm -f "$FAKE_GOALS".*
  for ((run = 1; run <= runs; ++run)); do
    # A goal of at least 1.00 for the figures below 1, of at most 2.00 for the others.
    value=${told[run - 1]%% *} verdict=${told[run - 1]#* } goal='at most 2.00'
    case $value in 0.*) goal='at least 1.00' ;; esac
    if [ "$value" = - ]; then : >"$FAKE_GOALS.$run"; else
      printf 'goal | a | %s | %s | %s\n' "$value" "$goal" "$verdict" >"$FAKE_GOALS.$run"
    fi
  done
  BENCH_RUNS=$runs ORBI_BUILD_DIR=$folder bench kcp
  if ! grep -qF -- "$expected" "$work/out" || ! grep -q '^bench_kcp | a  ' "$work/out"; then
    fail "$runs runs telling \"$said\" did not close with \"$expected\":"
    cat "$work/out"
  fi
done
unset FAKE_GOALS

# A number of runs that is none: refused before anything is built.
BENCH_RUNS=none ORBI_BUILD_DIR=$folder bench kcp
if [ "$bench_status" -ne 2 ] || ! grep -q 'BENCH_RUNS must be a whole number' "$work/out" || grep -q '^cmake' "$events"; then
  fail "BENCH_RUNS=none was not refused up front (status $bench_status):"
  cat "$work/out" "$events"
fi

# A name that is no benchmark: refused before anything is built.
ORBI_BUILD_DIR=$folder bench boardsav
if [ "$bench_status" -ne 2 ] || ! grep -q 'no benchmark boardsav' "$work/out" || grep -q '^cmake' "$events"; then
  fail "an unknown benchmark was not refused up front (status $bench_status):"
  cat "$work/out" "$events"
fi

if [ "$failures" -eq 0 ]; then echo "PASS"; fi
exit $((failures > 0))
