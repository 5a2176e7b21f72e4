#!/usr/bin/env bash
# run.sh's clean-up: a child that ignores the request to end is killed once
# the grace time is over, one that ends is not waited for longer than it
# takes, and the clean-up itself always returns.
# Usage: test_children.sh CHILDREN_LIB
set -euo pipefail
# shellcheck source=../lib/children.sh
source "$1"

bash -c 'trap "" TERM; while :; do sleep 0.1; done' &
stubborn=$!
sleep 60 &
willing=$!
sleep 0.3 # the stubborn child has set its trap

start=$(date +%s%N)
stop_children 10 "$stubborn" "$willing" 2>/dev/null
elapsed_ms=$((($(date +%s%N) - start) / 1000000))

failures=0
for pid in "$stubborn" "$willing"; do
  if kill -0 "$pid" 2>/dev/null; then
    echo "FAIL process $pid still runs"
    failures=$((failures + 1))
    kill -KILL "$pid" 2>/dev/null || true
  fi
done
# One second of grace, then the kill: well under the generous limit.
if [ "$elapsed_ms" -gt 15000 ]; then
  echo "FAIL the clean-up took $elapsed_ms ms"
  failures=$((failures + 1))
fi
[ "$failures" -eq 0 ] && echo "PASS both ended after $elapsed_ms ms"
exit $((failures > 0))
