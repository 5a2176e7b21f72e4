# Sourced by run.sh: ending the programs a script started.

# Asks each pid to end (SIGTERM), gives them together up to grace_tenths
# tenths of a second, then kills what still runs, and reaps them all, so the
# caller never hangs on a child that does not end.
# Usage: stop_children GRACE_TENTHS PID...
stop_children() {
  local grace_tenths=$1
  shift
  local pid tenths=0 running
  for pid in "$@"; do
    kill "$pid" 2>/dev/null || true
  done
  while [ "$tenths" -lt "$grace_tenths" ]; do
    running=0
    for pid in "$@"; do
      if kill -0 "$pid" 2>/dev/null; then running=1; fi
    done
    if [ "$running" -eq 0 ]; then break; fi
    sleep 0.1
    tenths=$((tenths + 1))
  done
  for pid in "$@"; do
    if kill -0 "$pid" 2>/dev/null; then
      echo "run: process $pid did not end within $((grace_tenths / 10)) s; killing it" >&2
      kill -KILL "$pid" 2>/dev/null || true
    fi
    wait "$pid" 2>/dev/null || true
  done
}
