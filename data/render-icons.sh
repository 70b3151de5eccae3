#!/usr/bin/env bash
# Renders the PNG sizes of the icon from zorbitp.svg (needs rsvg-convert from
# librsvg2-bin). The PNGs are committed, so the build does not need it; run
# this after changing the SVG.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
for size in 16 24 32 48 64 128 256; do
  rsvg-convert -w "$size" -h "$size" "$here/zorbitp.svg" -o "$here/icons/zorbitp-$size.png"
done
