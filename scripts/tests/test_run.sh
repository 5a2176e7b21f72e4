#!/usr/bin/env bash
# run.sh against fakes of the programs it starts: a Ctrl-C (SIGINT to its
# process group, as a terminal sends it) ends the clients first, then the
# services, then the virtual screens, which run outside that process group;
# the script ends with 130. A second run.sh while one runs is refused and
# leaves the live run's folders where they are. On one display the two
# clients are told to keep their windows to different corners. The logs a
# run leaves are the user's alone.
# Usage: test_run.sh SCRIPTS_DIR WORK_DIR
set -euo pipefail
scripts=$1
# A folder of this run's own inside WORK_DIR: two runs of one build (a rerun
# beside CI) never remove each other's files.
work=$(mkdir -p "$2" && mktemp -d "$2/run.XXXXXX")
mkdir -p "$work/scripts/lib" "$work/bin" "$work/build/tools/lesson-services" "$work/build/client/app"
# Whatever a failed check leaves running is ended with the test. A listed
# process that has ended may have left its number to another program of the
# busy machine: only one that carries this test's events file is ours.
: >"$work/pids"
# Read by builtins alone: a process started per pid would slow the end of the
# test on a loaded machine.
is_ours() {
  local entry entries=()
  mapfile -d '' entries 2>/dev/null <"/proc/$1/environ" || return 1
  for entry in "${entries[@]}"; do
    if [ "$entry" = "FAKE_EVENTS=$work/events" ]; then return 0; fi
  done
  return 1
}
end_leftovers() {
  local pid
  while read -r pid; do
    if is_ours "$pid"; then kill -KILL "$pid" 2>/dev/null || true; fi
  done <"$work/pids"
  rm -rf "$work"
}
trap end_leftovers EXIT
cp "$scripts/run.sh" "$work/scripts/"
cp "$scripts/lib/"*.sh "$work/scripts/lib/"
printf '#!/usr/bin/env bash\n' >"$work/scripts/setup.sh"
printf '#!/usr/bin/env bash\n' >"$work/scripts/build.sh"
events=$work/events
export FAKE_EVENTS=$events FAKE_PIDS=$work/pids PATH="$work/bin:$PATH"

# Each fake notes in the events file where it runs and when it is asked to
# end; a client and the services take a while to end, as real ones do. A
# fake idles in a wait that its signal ends at once, not in a loop of short
# sleeps: the whole test would otherwise start a process every few
# milliseconds, which on a loaded machine makes every step of it slow.
cat >"$work/bin/fake-idle.sh" <<'FAKE'
# Sourced by the fakes: waits until a trapped signal ends the script. The
# sleeper is listed with the fakes, so that it goes with them.
idle() {
  while :; do
    sleep 3600 </dev/null >/dev/null 2>&1 &
    echo $! >>"$FAKE_PIDS"
    wait $! || true
  done
}
FAKE
cat >"$work/build/client/app/OrbiClient" <<'FAKE'
#!/usr/bin/env bash
source fake-idle.sh
role=$(basename "$(dirname "$0")")
echo $$ >>"$FAKE_PIDS"
trap 'echo "$role asked to end" >>"$FAKE_EVENTS"; sleep 0.3; echo "$role ended" >>"$FAKE_EVENTS"; exit 1' TERM
echo "$role runs in process group $(cut -d" " -f5 /proc/$$/stat)" >>"$FAKE_EVENTS"
idle
FAKE
cat >"$work/build/tools/lesson-services/lesson-services" <<'FAKE'
#!/usr/bin/env bash
source fake-idle.sh
echo $$ >>"$FAKE_PIDS"
echo "services arguments $*" >>"$FAKE_EVENTS"
while [ $# -gt 0 ]; do
  if [ "$1" = --stage-client ]; then
    dir=${2%:*}
    mkdir -p "$dir"
    cp "$(dirname "$0")/../../client/app/OrbiClient" "$dir/"
    shift
  fi
  shift
done
trap 'echo "services asked to end" >>"$FAKE_EVENTS"; sleep 0.3; echo "services ended" >>"$FAKE_EVENTS"; exit 0' TERM
echo "services runs in process group $(cut -d" " -f5 /proc/$$/stat)" >>"$FAKE_EVENTS"
echo "lesson-services ready http=http://127.0.0.1:1 ws=ws://127.0.0.1:2"
idle
FAKE
cat >"$work/bin/Xvfb" <<'FAKE'
#!/usr/bin/env bash
source fake-idle.sh
echo $$ >>"$FAKE_PIDS"
trap 'echo "xvfb asked to end" >>"$FAKE_EVENTS"; exit 0' TERM
echo "xvfb runs in process group $(cut -d" " -f5 /proc/$$/stat)" >>"$FAKE_EVENTS"
echo $((90 + $$ % 9)) >&3
exec 3>&-
idle
FAKE
chmod +x "$work/scripts/"*.sh "$work/bin/Xvfb" "$work/build/tools/lesson-services/lesson-services" \
  "$work/build/client/app/OrbiClient"

failures=0
fail() {
  echo "FAIL $*"
  failures=$((failures + 1))
}

# Starts run.sh as a terminal starts a job: in a process group of its own,
# the group a Ctrl-C goes to, with SIGINT not ignored. Sets run_pid and
# waits until both clients run.
start_run() {
  : >"$events"
  set -m
  env "$@" bash "$work/scripts/run.sh" >"$work/run.out" 2>&1 &
  run_pid=$!
  set +m
  echo "$run_pid" >>"$work/pids"
  local tenths=0
  until [ "$(grep -c '^\(teacher\|student\) runs' "$events")" -eq 2 ]; do
    tenths=$((tenths + 1))
    if [ "$tenths" -gt 300 ] || ! kill -0 "$run_pid" 2>/dev/null; then
      fail "run.sh did not start both clients:"
      cat "$work/run.out"
      return 1
    fi
    sleep 0.1
  done
}

# Ctrl-C: SIGINT to run.sh's whole process group; sets run_status.
interrupt_run() {
  kill -INT -- "-$run_pid"
  # Three stages of at most 10 s each, then the script must be gone.
  local tenths=0
  while kill -0 "$run_pid" 2>/dev/null && [ "$tenths" -lt 400 ]; do
    sleep 0.1
    tenths=$((tenths + 1))
  done
  if kill -0 "$run_pid" 2>/dev/null; then
    fail "run.sh did not end after Ctrl-C:"
    cat "$work/run.out"
    kill -KILL -- "-$run_pid" 2>/dev/null || true
  fi
  run_status=0
  wait "$run_pid" || run_status=$?
}

# The number of the first (or, given "last", the last) line of the events
# that matches; empty when none does.
line_of() {
  local lines
  lines=$(grep -n "$1" "$events" | cut -d: -f1 || true)
  if [ "${2:-first}" = last ]; then echo "$lines" | tail -1; else echo "$lines" | head -1; fi
}

check_order() {
  local last_client services_asked services_ended first_xvfb
  last_client=$(line_of '^\(teacher\|student\) ended' last)
  services_asked=$(line_of '^services asked to end')
  services_ended=$(line_of '^services ended')
  if [ -z "$last_client" ] || [ -z "$services_asked" ] || [ "$last_client" -gt "$services_asked" ]; then
    fail "the services were asked to end before both clients had ended:"
    cat "$events"
  fi
  first_xvfb=$(line_of '^xvfb asked to end')
  if [ -n "$first_xvfb" ] && [ "$first_xvfb" -lt "${services_ended:-0}" ]; then
    fail "a screen was asked to end before the services had ended:"
    cat "$events"
  fi
}

# Without a display: two screens of run.sh's own.
if start_run -u DISPLAY -u WAYLAND_DISPLAY; then
  group=$(cut -d" " -f5 "/proc/$run_pid/stat")
  if [ "$(grep -c '^xvfb runs' "$events")" -ne 2 ]; then fail "not two screens started"; fi
  if grep -q "^\(xvfb\|services\) runs in process group $group$" "$events"; then
    fail "the services or a screen share the terminal's process group $group"
  fi

  mkdir -p "$work/build/run/teacher/data"
  second_status=0
  timeout 20 env -u DISPLAY -u WAYLAND_DISPLAY bash "$work/scripts/run.sh" >"$work/second.out" 2>&1 \
    || second_status=$?
  if [ "$second_status" -eq 0 ] || ! grep -q "already runs" "$work/second.out"; then
    fail "a second run.sh was not refused (status $second_status):"
    cat "$work/second.out"
  fi
  if [ -e "$work/build/run/previous" ] || [ ! -d "$work/build/run/teacher/data" ]; then
    fail "the second run.sh moved the live run's folders"
  fi

  interrupt_run
  if [ "$run_status" -ne 130 ]; then fail "run.sh ended with $run_status after Ctrl-C, not 130"; fi
  if [ "$(grep -c '^xvfb asked to end' "$events")" -ne 2 ]; then fail "the screens were not both ended"; fi
  check_order
fi

# On one display: no screens of its own, windows to different corners.
if start_run DISPLAY=:99; then
  if grep -q '^xvfb runs' "$events"; then fail "a screen was started although there is a display"; fi
  for wanted in teacher:Window/corner=top-left student:Window/corner=bottom-right; do
    if ! grep -q -- "--client-setting $wanted" "$events"; then fail "the services were not given $wanted"; fi
  done
  for log in services/lesson-services.log teacher/client.out student/client.out; do
    mode=$(stat -c %a "$work/build/run/$log" 2>&1 || true)
    if [ "$mode" != 600 ]; then fail "$log has mode $mode, not 600"; fi
  done
  interrupt_run
  if [ "$run_status" -ne 130 ]; then fail "run.sh ended with $run_status after Ctrl-C, not 130"; fi
  check_order
fi

if [ "$failures" -eq 0 ]; then echo "PASS"; fi
exit $((failures > 0))
