#!/usr/bin/env bash
# run.sh's choice of microphones: the first clients take the machine's
# capture devices, every client past them gets the tone microphone.
# Usage: test_microphones.sh MICROPHONES_LIB WORK_DIR
set -euo pipefail
# shellcheck source=../lib/microphones.sh
source "$1"
# A folder of this run's own inside WORK_DIR: two runs of one build (a rerun
# beside CI) never remove each other's files.
work=$(mkdir -p "$2" && mktemp -d "$2/run.XXXXXX")
trap 'rm -rf "$work"' EXIT

playback='00-00: ALC892 Analog : ALC892 Analog : playback 1'
both='00-00: ALC892 Analog : ALC892 Analog : playback 1 : capture 1'
failures=0
# name | PCM list lines | expected tone clients
while IFS='|' read -r name lines expected; do
  printf '%b' "$lines" >"$work/pcm"
  actual=$(tone_microphone_settings "$work/pcm" teacher student | grep -v '^--client-setting$' | xargs || true)
  if [ "$actual" != "$expected" ]; then
    echo "FAIL $name: expected [$expected], got [$actual]"
    failures=$((failures + 1))
  else
    echo "PASS $name"
  fi
done <<CASES
no sound card||teacher:Rtc/microphone=tone student:Rtc/microphone=tone
playback only|$playback\n|teacher:Rtc/microphone=tone student:Rtc/microphone=tone
one microphone|$both\n|student:Rtc/microphone=tone
two microphones|$both\n01-00: USB Audio : USB Audio : capture 1\n|
CASES
actual=$(tone_microphone_settings "$work/no-such-list" teacher student | grep -c tone || true)
if [ "$actual" != 2 ]; then
  echo "FAIL no PCM list: expected 2 tone clients, got $actual"
  failures=$((failures + 1))
fi
exit $((failures > 0))
