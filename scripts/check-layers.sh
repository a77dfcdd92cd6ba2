#!/usr/bin/env bash
# Fails on an include against the direction of the layers. Each folder may include its own files
# and those of the layers below it: app/ -> lookandfeel/, device/, platform/; lookandfeel/, device/,
# sim/ and installer/ -> platform/ only; platform/ -> nothing above it. The code built without the
# framework's window modules (device/, sim/, installer/ and platform/) may not include them either. Includes are written from the source root, so the first folder names the layer.
set -euo pipefail
cd "$(dirname "$0")/.."

below() {
  case $1 in
    app) echo "lookandfeel device platform" ;;
    lookandfeel | device | sim | installer) echo "platform" ;;
    platform) echo "" ;;
  esac
}

status=0
for layer in app lookandfeel device sim installer platform; do
  allowed=" $layer $(below "$layer") "
  while IFS= read -r hit; do
    file=${hit%%:*}
    target=$(sed -E 's/.*#[[:space:]]*include[[:space:]]*"([^/"]+)\/.*/\1/' <<<"${hit#*:*:}")
    if [[ $allowed != *" $target "* ]]; then
      echo "layers: $hit: $layer/ may not include $target/"
      status=1
    fi
  done < <(grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[^"/]+/' "$layer" --include='*.h' --include='*.cpp' || true)
done

window_modules='juce_gui_basics|juce_gui_extra|juce_graphics|juce_data_structures'
while IFS= read -r hit; do
  echo "layers: $hit: built without the window modules"
  status=1
done < <(grep -rnE "^[[:space:]]*#[[:space:]]*include[[:space:]]*<($window_modules)/" device sim installer platform \
           --include='*.h' --include='*.cpp' || true)

[ $status -eq 0 ] && echo "layers: every include follows the layers"
exit $status
