#!/usr/bin/env bash
# Fails on an include against the layers that scripts/layers.txt declares. Every include of every C
# and C++ file (scripts/source-files.sh), in either bracket form, whose path leads into a source
# folder must lead into the including file's own folder or one that its line names; a folder built
# without the window modules may not include them; and a top-level folder with sources but no line
# fails as well. An include counts by where it resolves, not by how it is spelt: a quoted one beside
# the including file when it is found there, else from the source root, the include folder every
# library hands on. A first folder that holds no sources (<vector>, <juce_core/...>) is no layer.
set -euo pipefail
cd "$(dirname "$0")/.."
declaration=scripts/layers.txt

declare -A allowed=() # folder -> " itself and the folders it may include "
windowless=() windowed=() window_modules=()
while read -r kind rest; do
  case $kind in
    '' | '#'*) ;;
    layer)
      read -r folder others <<<"$rest"
      allowed[$folder]=" $folder $others "
      ;;
    windowless) read -ra windowless <<<"$rest" ;;
    windowed) read -ra windowed <<<"$rest" ;;
    window-modules) read -ra window_modules <<<"$rest" ;;
    *)
      echo "layers: $declaration: unknown line: $kind $rest"
      exit 1
      ;;
  esac
done <"$declaration"

# Taken whole first, so that a failed listing fails the check instead of leaving nothing to check.
listing=$(./scripts/source-files.sh)
sources=()
[ -z "$listing" ] || mapfile -t sources <<<"$listing"

status=0
declare -A source_folders=()
for file in "${sources[@]}"; do
  if [[ $file != */* ]]; then
    echo "layers: $file: a source outside every folder"
    status=1
    continue
  fi
  source_folders[${file%%/*}]=1
done
for folder in "${!source_folders[@]}"; do
  if [ -z "${allowed[$folder]+set}" ]; then
    echo "layers: $folder/ holds sources but has no layer line in $declaration"
    status=1
  fi
done

# Sets `resolved` to the path without its "." and ".." steps (a ".." above the root stays).
normalize() {
  local -a steps out=()
  local step
  IFS=/ read -ra steps <<<"$1"
  for step in "${steps[@]}"; do
    case $step in
      '' | .) ;;
      ..)
        if [ ${#out[@]} -gt 0 ] && [ "${out[-1]}" != .. ]; then unset 'out[-1]'; else out+=(..); fi
        ;;
      *) out+=("$step") ;;
    esac
  done
  resolved=""
  [ ${#out[@]} -eq 0 ] || printf -v resolved '%s/' "${out[@]}"
  resolved=${resolved%/}
}

in_list() {
  local item=$1 entry
  shift
  for entry in "$@"; do [ "$entry" = "$item" ] && return 0; done
  return 1
}

# Whether a file is built without the window modules.
is_windowless() {
  local file=$1 path
  in_list "${file%%/*}" "${windowless[@]}" || return 1
  for path in "${windowed[@]}"; do
    [[ $file == "$path" || $file == "$path"/* ]] && return 1
  done
  return 0
}

include_re='^[[:space:]]*#[[:space:]]*include[[:space:]]*([<"])([^">]*)[">]'
declare -A windowless_files=()
for file in "${sources[@]}"; do
  if is_windowless "$file"; then windowless_files[$file]=1; fi
done

while IFS= read -r hit; do
  file=${hit%%:*}
  rest=${hit#*:}
  text=${rest#*:}
  [[ $text =~ $include_re ]] || continue
  bracket=${BASH_REMATCH[1]}
  path=${BASH_REMATCH[2]}
  layer=${file%%/*}
  [[ $file == */* ]] || continue

  if [ -n "${windowless_files[$file]+set}" ] && in_list "${path%%/*}" "${window_modules[@]}"; then
    echo "layers: ${file}:${rest%%:*}: $layer/ is built without the window modules: $path"
    status=1
  fi

  if [ "$bracket" = '"' ] && [ -e "${file%/*}/$path" ]; then
    normalize "${file%/*}/$path"
  else
    normalize "$path"
  fi
  [[ $resolved == */* ]] || continue
  target=${resolved%%/*}
  [ -n "${source_folders[$target]+set}" ] || continue
  may=${allowed[$layer]:-}
  if [[ $may != *" $target "* && $may != *" * "* ]]; then
    echo "layers: ${file}:${rest%%:*}: $layer/ may not include $target/ ($resolved)"
    status=1
  fi
done < <([ ${#sources[@]} -eq 0 ] || grep -HnE '^[[:space:]]*#[[:space:]]*include' "${sources[@]}" || true)

[ $status -eq 0 ] && echo "layers: every include follows the layers"
exit $status
