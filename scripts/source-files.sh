#!/usr/bin/env bash
# Prints the C and C++ files of the source tree, one a line, from the source root: what git tracks
# and what it would track (new files count before their first commit), never a build folder or
# anything else .gitignore leaves out. The layer and format checks both read their files from here.
set -euo pipefail
cd "$(dirname "$0")/.."

git ls-files --cached --others --exclude-standard -- \
  '*.c' '*.cc' '*.cpp' '*.cxx' '*.h' '*.hh' '*.hpp' '*.hxx' '*.ipp' '*.inl' '*.tpp' |
  sort -u |
  while IFS= read -r file; do
    # A tracked file deleted in the work tree is no longer a source.
    if [ -f "$file" ]; then printf '%s\n' "$file"; fi
  done
