#!/usr/bin/env bash
# Formats the C++ sources with the root .clang-format.
#   scripts/format.sh            every tracked C++ file
#   scripts/format.sh --changed  only files changed against main (committed or not)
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
printf '%s\0' "${selected[@]}" | xargs -0 -n 50 "$clang_format" -i --style=file
