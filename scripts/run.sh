#!/usr/bin/env bash
# README command 1: installs what is missing, builds, and opens a lesson
# between a teacher and a student on this machine: the local lesson services
# and two clients, each staged in a folder of its own under build/run/.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${ORBI_BUILD_DIR:-$root/build}
run="$build/run"
services_program="$build/tools/lesson-services/lesson-services"
client="$build/client/app/OrbiClient"

# One lesson per build at a time: a second one would move the live run's
# folders away and start a second set of everything. The lock goes with this
# shell: the programs it starts are started without it, so that none that
# outlives the script keeps it.
mkdir -p "$run"
exec {run_lock}>>"$run/run.lock"
if ! flock -n "$run_lock"; then
  echo "run: a lesson of this build already runs (run.sh pid $(cat "$run/run.lock")) with its folders in $run;" \
    "end it first (Ctrl-C in its terminal, or close both clients)" >&2
  exit 1
fi
echo "$$" >"$run/run.lock"

bash "$root/scripts/setup.sh"
bash "$root/scripts/build.sh"

# What the run leaves is the user's alone, as the clients' own logs are: the
# logs of the services and the clients, and the staged settings that hold
# the run's signing key.
umask 077

# The previous run's folders stay readable, one run back.
if [ -e "$run/services" ] || [ -e "$run/teacher" ] || [ -e "$run/student" ]; then
  rm -rf "$run/previous"
  mkdir -p "$run/previous"
  for name in services teacher student; do
    if [ -e "$run/$name" ]; then mv "$run/$name" "$run/previous/$name"; fi
  done
  echo "run: the previous run's folders are in $run/previous"
fi
mkdir -p "$run/services"

client_pids=()
services_pids=()
xvfb_pids=()
# shellcheck source=lib/children.sh
source "$root/scripts/lib/children.sh"
stop_all() {
  # A second Ctrl-C does not cut the clean-up short: the services and the
  # screens would be left running.
  trap '' INT TERM
  trap - EXIT
  # In order, each program with 10 s to end, so the script never hangs on
  # one: the clients while their services and screens are still there, then
  # the services, then the screens.
  stop_children 100 "${client_pids[@]}"
  stop_children 100 "${services_pids[@]}"
  stop_children 100 "${xvfb_pids[@]}"
  echo "run: logs: services $run/services/lesson-services.log;" \
    "teacher $run/teacher/data/TavroClient/logs; student $run/student/data/TavroClient/logs"
}
trap stop_all EXIT
trap 'exit 130' INT TERM

have_display=1
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  have_display=0
fi

# Two clients on one machine must not contend for one camera or microphone:
# the student shows the test pattern, and whoever finds no microphone left
# speaks through the tone microphone. On one display, each keeps its windows
# to a corner of its own, so that neither covers the other.
# shellcheck source=lib/microphones.sh
source "$root/scripts/lib/microphones.sh"
client_settings=(--client-setting student:Rtc/camera=testpattern)
if [ "$have_display" -eq 1 ]; then
  client_settings+=(--client-setting teacher:Window/corner=top-left --client-setting student:Window/corner=bottom-right)
fi
mapfile -t -O "${#client_settings[@]}" client_settings < <(tone_microphone_settings /proc/asound/pcm teacher student)

# The services and the screens run in sessions of their own: a Ctrl-C in the
# terminal reaches only this script and the clients, and the clean-up ends
# the rest after the clients.
setsid "$services_program" --data "$run/services" \
  --stage-client "$run/teacher:teacher" --stage-client "$run/student:student" \
  --client-program "$client" --page-package "$build/client/app/config/dist" \
  "${client_settings[@]}" "$@" >"$run/services/lesson-services.log" 2>&1 {run_lock}>&- &
services_pid=$!
services_pids+=("$services_pid")
until grep -q '^lesson-services ready' "$run/services/lesson-services.log" 2>/dev/null; do
  if ! kill -0 "$services_pid" 2>/dev/null; then
    echo "run: lesson-services did not start:" >&2
    cat "$run/services/lesson-services.log" >&2
    exit 1
  fi
  sleep 0.2
done
grep '^lesson-services ready' "$run/services/lesson-services.log"

common_env=()
if [ "$(id -u)" -eq 0 ]; then
  echo "run: running as root: the web engine's sandbox is off for these clients (QTWEBENGINE_DISABLE_SANDBOX=1)"
  common_env+=(QTWEBENGINE_DISABLE_SANDBOX=1)
fi
if [ "$have_display" -eq 0 ]; then
  echo "run: no display found; each client gets a virtual screen of its own (Xvfb)"
fi

# Starts an X server that picks a free display itself (so two never race for
# one); sets xvfb_display to ":N".
start_xvfb() {
  local fifo number
  fifo=$(mktemp -u)
  mkfifo "$fifo"
  setsid Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$fifo" >/dev/null 2>&1 {run_lock}>&- &
  xvfb_pids+=("$!")
  read -r number <"$fifo"
  rm -f "$fifo"
  xvfb_display=":$number"
}

for role in teacher student; do
  dir="$run/$role"
  # Per-user folders, the web engine's profile and the local sockets (the
  # updater's reply server) of the two clients stay apart.
  mkdir -p -m 700 "$dir/xdg-runtime"
  env_list=("${common_env[@]}" XDG_DATA_HOME="$dir/data" XDG_CONFIG_HOME="$dir/xdg-config"
    XDG_CACHE_HOME="$dir/xdg-cache" XDG_RUNTIME_DIR="$dir/xdg-runtime")
  if [ "$have_display" -eq 0 ]; then
    start_xvfb
    echo "run: the $role's client shows on the virtual screen $xvfb_display"
    env_list+=(DISPLAY="$xvfb_display" QT_QPA_PLATFORM=xcb)
  fi
  env "${env_list[@]}" "$dir/OrbiClient" >"$dir/client.out" 2>&1 {run_lock}>&- &
  client_pids+=("$!")
  echo "run: $role's client started from $dir (pid $!)"
done
if [ "$have_display" -eq 1 ]; then
  echo "run: confirm each client's audio and video settings: the teacher's dialog is in the left half of the screen," \
    "the student's in the right half; click 确认 in each (or click into it and press Return); close both clients to end"
else
  echo "run: confirm each client's audio and video settings (OK or Return); close both clients to end"
fi

for pid in "${client_pids[@]}"; do
  wait "$pid" 2>/dev/null || true
done
