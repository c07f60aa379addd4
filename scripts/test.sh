#!/usr/bin/env bash
# Sets up what is missing, builds both targets and runs every test suite:
# the x86_64 suite under 64-bit Wine here, then the i686 suite under 32-bit Wine inside the
# emulated guest (CORVANTA_SKIP_I686=1 skips that phase for quick local runs).
set -euo pipefail
. "$(dirname "$0")/lib.sh"

ensure_packages
configure_and_build x86_64
configure_and_build i686

status=0
dir=$(build_dir x86_64)
ensure_display
use_wine_prefix "$dir/wineprefix"
trap 'stop_wine; stop_display' EXIT
say "running the x86_64 tests under 64-bit Wine"
(cd "$dir" && ctest --output-on-failure -j"$(nproc)" "$@") || status=1
stop_wine

if [ "${CORVANTA_SKIP_I686:-0}" != 1 ] && [ -x "$CORVANTA_ROOT/scripts/guest.sh" ]; then
    say "running the i686 tests under 32-bit Wine in the emulated guest"
    dir=$(build_dir i686)
    "$CORVANTA_ROOT/scripts/guest.sh" run --share "$dir" --timeout 3000 -- \
        "ctest --output-on-failure $*" || status=1
fi
exit $status
