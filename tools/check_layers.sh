#!/usr/bin/env bash
# Fails when a layer folder includes a folder above it (or a sibling) in the layer table: each layer may
# include only itself and the layers below it. tests/, bench/, fuzz/ and tools/ are outside the layers.
#   tools/check_layers.sh [REPOSITORY]
set -euo pipefail
cd "${1:-$(dirname "$0")/..}"

# The layers from top to bottom; folders on one line are siblings of one rank.
LAYERS=(
  "app"
  "control"
  "devices"
  "board"
  "modulator receiver"
  "chipdrivers"
  "bus"
  "frontend"
  "system"
  "sim"
  "common"
)

declare -A rank
for i in "${!LAYERS[@]}"; do
  for folder in ${LAYERS[$i]}; do
    rank[$folder]=$i
  done
done

status=0
for folder in "${!rank[@]}"; do
  [ -d "$folder" ] || continue
  while IFS= read -r line; do
    file=${line%%:*}
    rest=${line#*:}
    number=${rest%%:*}
    target=$(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^/"]*\)\/.*/\1/p' <<<"${rest#*:}")
    [ -n "$target" ] || continue
    [ -n "${rank[$target]+set}" ] || continue
    if [ "$target" != "$folder" ] && [ "${rank[$target]}" -le "${rank[$folder]}" ]; then
      echo "$file:$number: $folder/ includes $target/, which is not below it"
      status=1
    fi
  done < <(grep -rn --include='*.h' --include='*.cpp' '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$folder" || true)
done
if [ "$status" -eq 0 ]; then
  echo "layers: every include goes down"
fi
exit "$status"
