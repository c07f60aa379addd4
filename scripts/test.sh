#!/usr/bin/env bash
# Sets up what is missing, builds both targets and runs every test suite:
# the x86_64 suite under 64-bit Wine here, then the i686 suite under 32-bit Wine inside the
# emulated guest (CORVANTA_SKIP_I686=1 skips that phase for quick local runs). Fails when
# either suite fails, and repeats both CTest summaries at the end. Arguments go to ctest.
set -euo pipefail
. "$(dirname "$0")/lib.sh"

ensure_packages
configure_and_build x86_64
configure_and_build i686

status=0
logs=$(mktemp -d)
dir=$(build_dir x86_64)
ensure_display
use_wine_prefix "$dir/wineprefix"
trap 'stop_wine; stop_display; rm -rf "$logs"' EXIT
say "running the x86_64 tests under 64-bit Wine"
(cd "$dir" && ctest --output-on-failure -j"$(nproc)" "$@") | tee "$logs/x86_64" || status=1
stop_wine

# The guest runs one command line: ctest with this script's arguments, quoted for its shell.
i686_rc=""
if [ "${CORVANTA_SKIP_I686:-0}" != 1 ]; then
    say "running the i686 tests under 32-bit Wine in the emulated guest"
    dir=$(build_dir i686)
    command="ctest --output-on-failure"
    for arg in "$@"; do command+=" $(printf '%q' "$arg")"; done
    sudo=()
    [ "$(id -u)" -eq 0 ] || sudo=(sudo)
    i686_rc=0
    "${sudo[@]}" "$CORVANTA_ROOT/scripts/guest.sh" run --share "$dir" --timeout 3000 -- "$command" |
        tee "$logs/i686" || i686_rc=$?
    [ "$i686_rc" -eq 0 ] || status=1
    # What the guest wrote into the build folder belongs to root (QEMU ran as root): hand it back.
    [ ${#sudo[@]} -eq 0 ] || sudo chown -R "$(id -u):$(id -g)" "$dir" || true
fi

# summary NAME: the closing lines of that phase's CTest output.
summary() {
    if grep -q '% tests passed' "$logs/$1" 2>/dev/null; then
        sed -n '/% tests passed/,$p' "$logs/$1" | grep -vE '^\s*$|^Errors while running CTest' |
            sed 's/^/    /'
    else
        echo "    no CTest summary (see the output above)"
    fi
}
say "summary"
echo "x86_64 suite (64-bit Wine on this machine):"
summary x86_64
if [ -z "$i686_rc" ]; then
    echo "i686 suite: skipped (CORVANTA_SKIP_I686=1)"
else
    echo "i686 suite (32-bit Wine in the emulated guest):"
    summary i686
    case "$i686_rc" in
        124) echo "    the guest run timed out" ;;
        125) echo "    the guest itself failed" ;;
    esac
fi
[ "$status" -eq 0 ] && say "all suites passed" || say "FAILED"
exit $status
