#!/bin/sh
# Renders the icon set and the splash logo from icons/source/emblem.svg.
# Needs rsvg-convert (librsvg2-bin) and python3. The outputs are committed; run this again only
# after changing the emblem.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
src="$here/source/emblem.svg"
tools="$here/tools/png_tools.py"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# Icons: the emblem (172 x 175 canvas, ring of outer diameter 140 centred on it) scaled so the
# ring spans 78% of a white square, centred.
render_icon() {
  size=$1 out=$2
  geometry=$(awk -v n="$size" 'BEGIN {
    s = 0.78 * n / 140; w = 172 * s; h = 175 * s
    printf "%.3f %.3f %.3f %.3f", w, h, (n - w) / 2, (n - h) / 2 }')
  set -- $geometry
  rsvg-convert --background-color white --stylesheet "$here/source/icon.css" \
    --page-width "$size" --page-height "$size" --width "$1" --height "$2" --left "$3" --top "$4" \
    "$src" -o "$tmp/raw.png"
  python3 "$tools" icon "$tmp/raw.png" "$out"
}

render_icon 32 "$here/32x32.png"
render_icon 64 "$here/64x64.png"
render_icon 128 "$here/128x128.png"
render_icon 256 "$here/128x128@2x.png"
render_icon 512 "$here/icon.png"
python3 "$tools" ico "$here/icon.ico" "$here/32x32.png" "$here/64x64.png" "$here/128x128.png" \
  "$here/128x128@2x.png"
python3 "$tools" icns "$here/icon.icns" "$here/32x32.png" "$here/64x64.png" "$here/128x128.png" \
  "$here/128x128@2x.png" "$here/icon.png"

# Splash logo: the emblem at its own size, white, shape in alpha only. The shipped logo file is
# 2,697 bytes; the encoder places a flush point in the compressed stream to keep that size.
rsvg-convert --stylesheet "$here/source/logo.css" "$src" -o "$tmp/logo.png"
python3 "$tools" logo "$tmp/logo.png" "$root/splash/logo-white.png" 2697
