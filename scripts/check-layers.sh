#!/usr/bin/env bash
# Names every include under src/ that points up the layers or sideways
# between tui and the image side.  Each folder may include its own headers
# and those of the layers below it:
#   base:  base
#   lzh:   base lzh
#   image: base lzh image
#   texts (the words of the image library's codes): base lzh image texts
#   builder (the synthetic image builder): base lzh image
#   tui:   base tui
#   picture (PNG files): base picture
#   editors, setup (the screens): base lzh image texts tui editors setup
#   shell (the top layer): everything
# The build enforces the same through per-library include roots; this
# check also catches a relative include ("../shell/...") that gets around
# them.  It also names a call that ends the process in base, lzh or image.
# Exit status 1 when it finds one.
set -euo pipefail
cd "$(dirname "$0")/.."

allowed() {
  case "$1" in
    base) echo "base" ;;
    lzh) echo "base lzh" ;;
    image) echo "base lzh image" ;;
    texts) echo "base lzh image texts" ;;
    builder) echo "base lzh image builder" ;;
    tui) echo "base tui" ;;
    picture) echo "base picture" ;;
    editors | setup) echo "base lzh image texts tui editors setup" ;;
    shell) echo "base lzh image texts tui shell editors setup" ;;
    *) echo "" ;;
  esac
}

status=0
for dir in src/*/ src/image/contents/; do
  layer=$(basename "${dir%/contents/}")
  ok=" $(allowed "$layer") "
  while IFS= read -r line; do
    file=${line%%:*}
    rest=${line#*:}
    lineno=${rest%%:*}
    target=$(sed -E 's/^[^"]*"([^"]*)".*/\1/' <<<"${rest#*:}")
    if [[ $target == *..* ]]; then
      echo "$file:$lineno: relative include \"$target\"" >&2
      status=1
      continue
    fi
    top=${target%%/*}
    [[ $target == */* ]] || continue  # a system header or a file of the same folder
    if [[ $ok != *" $top "* ]]; then
      echo "$file:$lineno: $layer includes \"$target\" of a higher or unrelated layer" >&2
      status=1
    fi
  done < <(grep -Hn '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$dir"*.cpp "$dir"*.h 2>/dev/null || true)
done

# The lower layers never end the process: they return what went wrong.
while IFS= read -r line; do
  echo "$line: the process is ended below the shell" >&2
  status=1
done < <(grep -d skip -HnE '(^|[^_[:alnum:]])(std::)?(exit|_Exit|quick_exit|abort)[[:space:]]*\(' src/base/* src/lzh/* src/image/* src/image/contents/* \
           | grep -vE '^[^:]*:[0-9]+:[[:space:]]*//' || true)
exit $status
