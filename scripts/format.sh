#!/usr/bin/env bash
# Formats the C++ sources with the root .clang-format.
#   scripts/format.sh            every tracked C++ file
#   scripts/format.sh --changed  only files changed against main (committed or not)
#   scripts/format.sh --check    changes nothing; lists every tracked file the
#                                formatter would change and fails if there is one
#   scripts/format.sh FILE...    the files named
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
clang_format=$(command -v clang-format || command -v clang-format-14 || true)
if [ -z "$clang_format" ]; then
  echo "format: clang-format is not installed (Debian package clang-format)" >&2
  exit 2
fi
is_cpp() { [[ "$1" =~ \.(c|cc|cpp|cxx|h|hh|hpp)$ ]]; }
files=()
check=0
if [ "${1:-}" = "--check" ]; then
  check=1
  shift
fi
if [ $# -eq 0 ]; then
  mapfile -t files < <(git ls-files)
elif [ "$1" = "--changed" ]; then
  base=$(git merge-base HEAD main 2>/dev/null || git rev-parse HEAD)
  mapfile -t files < <({ git diff --name-only --diff-filter=d "$base"; git ls-files --others --exclude-standard; } | sort -u)
else
  files=("$@")
fi
selected=()
for f in "${files[@]}"; do
  if is_cpp "$f" && [ -f "$f" ]; then
    selected+=("$f")
  fi
done
[ ${#selected[@]} -eq 0 ] && exit 0
if [ $check -eq 1 ]; then
  status=0
  report=$(printf '%s\0' "${selected[@]}" | xargs -0 -n 100 "$clang_format" --dry-run -Werror --style=file 2>&1 >/dev/null) \
    || status=$?
  # Each difference is one "FILE:LINE:COL: error: ..." line; only the names
  # are kept, so the output says which files drifted.
  mapfile -t drifted < <(sed -n 's/^\([^:]*\):[0-9]*:[0-9]*: error: .*clang-format-violations.*/\1/p' <<<"$report" | sort -u)
  if [ ${#drifted[@]} -ne 0 ]; then
    echo "format: ${#drifted[@]} file(s) differ from .clang-format (bash scripts/format.sh FILE... fixes them):" >&2
    printf '  %s\n' "${drifted[@]}" >&2
    exit 1
  fi
  if [ $status -ne 0 ]; then
    printf 'format: clang-format failed:\n%s\n' "$report" >&2
    exit 2
  fi
  exit 0
fi
printf '%s\0' "${selected[@]}" | xargs -0 -n 50 "$clang_format" -i --style=file
