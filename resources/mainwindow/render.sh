#!/usr/bin/env bash
# Renders the SVG sources into the PNG files compiled into the program (needs rsvg-convert from
# librsvg2-bin). Run after editing an SVG; the PNG files are committed so a build needs no renderer.
set -euo pipefail
cd "$(dirname "$0")"
mkdir -p png
render() { # name width height
    rsvg-convert -w "$2" -h "$3" "svg/$1.svg" -o "png/$1.png"
    rsvg-convert -w "$(($2 * 2))" -h "$(($3 * 2))" "svg/$1.svg" -o "png/$1@2x.png"
}
render logo 194 56
render balance 32 32
render credits 32 32
render rating 32 32
render newsdate 73 15
render tray1 16 16
render tray2 16 16
render btn-minimize 16 16
render btn-update 16 16
render btn-setup 16 16
render btn-account 16 16
render banner-placeholder 468 60
for s in 16 24 32 48 64 128 256; do
    rsvg-convert -w $s -h $s svg/appicon.svg -o "png/appicon-$s.png"
done
