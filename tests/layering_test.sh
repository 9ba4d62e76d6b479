#!/usr/bin/env bash
# layering_test.sh SOURCE_DIR: lower rooms never include higher ones. The platforms' folders
# include neither the loop's nor the key table's header, and the bottom of the core
# (the logical screen, the events, the redraw source, the view) includes only what is below it.
set -euo pipefail
src=$1/src
status=0

# refuse FILES... -- HEADERS...: fails for each FILE that includes one of HEADERS.
refuse() {
  local files=() headers=() in_headers=false
  for word in "$@"; do
    if [ "$word" = -- ]; then in_headers=true
    elif $in_headers; then headers+=("$word")
    else files+=("$word"); fi
  done
  for file in "${files[@]}"; do
    [ -e "$file" ] || continue
    for header in "${headers[@]}"; do
      if grep -q "^#include \"$header\"" "$file"; then
        echo "layering: ${file#"$src"/} includes $header, a higher room" >&2
        status=1
      fi
    done
  done
}

higher=(viewer.h commands.h tiles.h options.h help.h png_export.h image.h watch.h platform.h)
shopt -s nullglob
for folder in "$src"/*/; do
  [ "$folder" = "$src/core/" ] && continue
  refuse "$folder"*.cpp "$folder"*.h -- viewer.h commands.h options.h help.h png_export.h
done
refuse "$src/core/view_state.h" -- screen.h events.h redraw_source.h "${higher[@]}"
refuse "$src/core/events.h" -- view_state.h screen.h redraw_source.h "${higher[@]}"
refuse "$src/core/screen.h" "$src/core/screen.cpp" -- events.h redraw_source.h "${higher[@]}"
refuse "$src/core/redraw_source.h" -- screen.h "${higher[@]}"
[ $status -eq 0 ] && echo "layering: every room includes only what is below it"
exit $status
