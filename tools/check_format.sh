#!/usr/bin/env bash
# check_format.sh [-i]: checks the C++ files named by tools/format_paths.txt
# against .clang-format; with -i, formats them instead.
set -euo pipefail
cd "$(dirname "$0")/.."
mapfile -t specs < <(sed -e 's/#.*//' -e '/^[[:space:]]*$/d' tools/format_paths.txt)
mapfile -t files < <(git ls-files -- "${specs[@]}" | grep -E '\.(cpp|h)$' || true)
if [ ${#files[@]} -eq 0 ]; then
  echo "check_format: tools/format_paths.txt names no C++ file" >&2
  exit 1
fi
if [ "${1:-}" = "-i" ]; then
  clang-format -i "${files[@]}"
else
  clang-format --dry-run --Werror "${files[@]}"
  echo "check_format: ${#files[@]} files formatted as .clang-format says"
fi
