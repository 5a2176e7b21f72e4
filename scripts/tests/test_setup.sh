#!/usr/bin/env bash
# setup.sh against a fake dpkg and apt: it asks dpkg once for the whole list
# and installs exactly what dpkg does not report installed.
# Usage: test_setup.sh SETUP_SCRIPT WORK_DIR
set -euo pipefail
setup=$1
# A folder of this run's own inside WORK_DIR: two runs of one build (a rerun
# beside CI) never remove each other's files.
work=$(mkdir -p "$2" && mktemp -d "$2/run.XXXXXX")
mkdir -p "$work/bin"
trap 'rm -rf "$work"' EXIT

# The fake dpkg answers for every package but those named in $work/absent
# (unknown to it) and $work/removed (left as configuration files only).
cat >"$work/bin/dpkg-query" <<'FAKE'
#!/usr/bin/env bash
echo "dpkg-query $*" >>"$FAKE_WORK/calls"
status=0
for name in "${@:3}"; do
  if grep -qx "$name" "$FAKE_WORK/absent"; then
    echo "dpkg-query: no packages found matching $name" >&2
    status=1
  elif grep -qx "$name" "$FAKE_WORK/removed"; then
    echo "$name deinstall ok config-files"
  else
    echo "$name install ok installed"
  fi
done
exit $status
FAKE
cat >"$work/bin/apt-get" <<'FAKE'
#!/usr/bin/env bash
echo "apt-get $*" >>"$FAKE_WORK/calls"
FAKE
cat >"$work/bin/sudo" <<'FAKE'
#!/usr/bin/env bash
exec "$@"
FAKE
chmod +x "$work/bin/"*
export FAKE_WORK=$work PATH="$work/bin:$PATH"

failures=0
check() {
  local what=$1 expected=$2 actual=$3
  if [ "$expected" != "$actual" ]; then
    echo "FAIL $what: expected [$expected], got [$actual]"
    failures=$((failures + 1))
  else
    echo "PASS $what"
  fi
}

# case: nothing missing, missing packages
for case in none two; do
  : >"$work/calls"
  : >"$work/absent"
  : >"$work/removed"
  expected_install=""
  if [ "$case" = two ]; then
    echo xdotool >"$work/absent"
    echo ffmpeg >"$work/removed"
    expected_install="ffmpeg xdotool"
  fi
  bash "$setup" >"$work/out" 2>&1 || { echo "FAIL $case: setup.sh failed"; cat "$work/out"; failures=$((failures + 1)); }
  check "$case: dpkg asked once" 1 "$(grep -c '^dpkg-query' "$work/calls" || true)"
  installed=$(grep '^apt-get .*install' "$work/calls" | tr ' ' '\n' | grep -v '^-\|^apt-get$\|^install$' | sort | xargs || true)
  check "$case: packages installed" "$expected_install" "$installed"
done
exit $((failures > 0))
