#!/usr/bin/env bash
# Fails when a C or C++ file (scripts/source-files.sh) differs from what clang-format makes of it
# with the repository's .clang-format; changes nothing. Debian 12's clang-format 14 is the one the
# tree is formatted with (setup-deps installs it); another version may place things differently.
set -euo pipefail
cd "$(dirname "$0")/.."
clang_format=$(command -v clang-format-14 || command -v clang-format)

# Taken whole first, so that a failed listing fails the check instead of leaving nothing to check.
listing=$(./scripts/source-files.sh)
sources=()
[ -z "$listing" ] || mapfile -t sources <<<"$listing"
status=0
if [ ${#sources[@]} -gt 0 ]; then
  "$clang_format" --dry-run -Werror --style=file "${sources[@]}" || status=1
fi
if [ $status -eq 0 ]; then
  echo "format: every C and C++ file is formatted"
else
  echo "format: the files above differ from $clang_format's format (clang-format -i FILE mends one)"
fi
exit $status
