#!/usr/bin/env bash
# Fails when a tracked C++ file differs from .clang-format, naming each such file.
# `clang-format -i FILE` mends one. The tree is formatted with clang-format 14 (tools/deps.sh
# installs it); other major versions lay some constructs out differently.
set -euo pipefail
cd "$(dirname "$0")/.."
formatter=$(command -v clang-format-14 || command -v clang-format || true)
if [ -z "$formatter" ]; then
  echo "check_format: clang-format is not installed (bash tools/deps.sh)" >&2
  exit 1
fi
if ! git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  echo "check_format: not a git checkout; nothing checked" >&2
  exit 0
fi
mapfile -d '' files < <(git ls-files -z -- '*.cpp' '*.h')
[ ${#files[@]} -eq 0 ] && exit 0
differ=$(printf '%s\0' "${files[@]}" |
  xargs -0 -n 64 "$formatter" --dry-run -Werror 2>&1 |
  sed -n 's/^\(.*\):[0-9]*:[0-9]*: error: code should be clang-formatted.*/\1/p' | sort -u || true)
if [ -n "$differ" ]; then
  echo "check_format: these files differ from .clang-format ($("$formatter" --version | head -1)):" >&2
  printf '  %s\n' $differ >&2
  echo "check_format: run clang-format -i on them" >&2
  exit 1
fi
