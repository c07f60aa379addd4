#!/usr/bin/env bash
# Draws the icons of the sample plug-ins, the SDK's template and the test fixtures (16 x 16 and 32 x 32 in one
# ICO file each) with ImageMagick. The ICO files are committed; run this only to change them.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# icon NAME OUTPUT DRAW...: draws on a transparent 64 x 64 canvas, scales to 32 and 16 pixels.
icon() {
    local name=$1 out=$2; shift 2
    convert -size 64x64 xc:none "$@" "$tmp/$name-64.png"
    convert "$tmp/$name-64.png" -filter Lanczos -resize 32x32 "$tmp/$name-32.png"
    convert "$tmp/$name-64.png" -filter Lanczos -resize 16x16 "$tmp/$name-16.png"
    convert "$tmp/$name-16.png" "$tmp/$name-32.png" "$out"
    echo "$out"
}

# Character table: a sheet with a 3 x 3 grid of cells, the middle one highlighted.
icon charmap "$here/zeichentabelle.ico" \
    -fill '#fdfdfd' -stroke '#2b4f81' -strokewidth 4 -draw 'roundrectangle 4,4 59,59 6,6' \
    -stroke '#2b4f81' -strokewidth 3 -draw 'line 22,6 22,57' -draw 'line 41,6 41,57' \
    -draw 'line 6,22 57,22' -draw 'line 6,41 57,41' \
    -stroke none -fill '#e8792b' -draw 'rectangle 24,24 39,39'

# System information: a blue disc with a white "i".
icon sysinfo "$here/systeminfo.ico" \
    -fill '#2f6fc0' -stroke '#1d4a85' -strokewidth 3 -draw 'circle 32,32 32,3' \
    -stroke none -fill white -draw 'circle 32,17 32,11' -draw 'roundrectangle 26,26 38,53 3,3'

# Clock: a white face with a dark rim and two hands.
icon clock "$here/uhr.ico" \
    -fill white -stroke '#303030' -strokewidth 5 -draw 'circle 32,32 32,4' \
    -stroke '#303030' -strokewidth 5 -draw 'line 32,32 32,13' \
    -stroke '#c0392b' -strokewidth 4 -draw 'line 32,32 46,40' \
    -stroke none -fill '#303030' -draw 'circle 32,32 32,28'

# Notes (the SDK's template plug-in): a yellow sheet with a folded corner and ruled lines.
icon notes "$root/sdk/template/notizen.ico" \
    -fill '#fff3a8' -stroke '#8a7a20' -strokewidth 3 -draw 'polygon 8,4 44,4 56,16 56,60 8,60' \
    -fill '#e6d67a' -draw 'polygon 44,4 44,16 56,16' \
    -stroke '#5a6a8a' -strokewidth 3 -draw 'line 15,26 49,26' -draw 'line 15,36 49,36' \
    -draw 'line 15,46 40,46'

# Test fixtures: an orange square with a dark diagonal.
icon fixture "$root/tests/catalogue/fixtures/fixture.ico" \
    -fill '#f0a030' -stroke '#604010' -strokewidth 4 -draw 'rectangle 6,6 57,57' \
    -draw 'line 8,8 55,55'
