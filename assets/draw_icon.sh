#!/usr/bin/env bash
# Draws the window icon, assets/icon.png: 256 by 256 RGBA. An orange tile with rounded corners on a
# transparent ground (whose colour is the tile's, so that scaling it down leaves no dark rim), with a
# white "T" whose stem ends in a prompt cursor. Run by hand when the icon should change; the PNG is
# committed and built into the program.
set -euo pipefail
out=${1:-$(dirname "$0")/icon.png}
convert -size 256x256 xc:none \
  \( -size 224x224 gradient:'rgb(255,138,61)-rgb(217,89,11)' \
     \( -size 224x224 xc:black -fill white -draw 'roundrectangle 0,0 223,223 44,44' \) \
     -alpha off -compose CopyOpacity -composite \) \
  -geometry +16+16 -compose Over -composite \
  -fill 'rgb(255,250,245)' \
  -draw 'roundrectangle 60,62 196,92 10,10' \
  -draw 'roundrectangle 113,62 143,170 10,10' \
  -fill 'rgb(20,21,27)' \
  -draw 'roundrectangle 152,166 196,190 6,6' \
  -background 'rgb(236,114,36)' -alpha background -depth 8 -define png:color-type=6 -strip "$out"
