#!/usr/bin/env bash
# Sets up what is missing, builds the host with its sample plug-ins (they land in the
# "plugins" folder beside it) and starts it under 64-bit Wine. Without a display it runs under
# Xvfb, saves a screenshot of the screen to build/x86_64/screenshot.png and ends the host after
# CORVANTA_RUN_SECONDS (default 20). CORVANTA_RUN_DPI (96, 120, 144, 192, ...; default 96)
# starts it at that screen resolution.
set -euo pipefail
. "$(dirname "$0")/lib.sh"

ensure_packages
configure_and_build x86_64 host
dir=$(build_dir x86_64)
exe=$dir/bin/Corvanta.exe
if [ ! -f "$exe" ]; then
    say "$exe was not built"
    exit 1
fi

headless=0
if [ -z "${DISPLAY:-}" ]; then headless=1; fi
ensure_display
use_wine_prefix "$dir/wineprefix"
trap 'stop_wine; stop_display' EXIT

say "screen resolution ${CORVANTA_RUN_DPI:-96} dpi"
set_wine_dpi "${CORVANTA_RUN_DPI:-96}"

plugins=$(cd "$dir/bin/plugins" 2>/dev/null && ls ./*.cvp 2>/dev/null | tr '\n' ' ' || true)
say "plug-ins in $dir/bin/plugins: ${plugins:-none}"

if [ $headless -eq 0 ]; then
    say "starting $exe"
    (cd "$dir/bin" && /usr/lib/wine/wine64 explorer /desktop=Corvanta,1280x960 "$exe")
    exit 0
fi

say "starting $exe under Xvfb"
(cd "$dir/bin" && exec /usr/lib/wine/wine64 explorer /desktop=Corvanta,1280x960 "$exe") &
pid=$!
sleep "${CORVANTA_RUN_SECONDS:-20}"
import -window root "$dir/screenshot.png"
say "screenshot saved to $dir/screenshot.png"
kill "$pid" 2>/dev/null || true
