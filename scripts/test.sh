#!/usr/bin/env bash
# Sets up what is missing, builds both targets and runs every test suite:
# the x86_64 suite under 64-bit Wine here, then the i686 suite under 32-bit Wine inside the
# emulated guest (CORVANTA_SKIP_I686=1 skips that phase for quick local runs), and in the same
# guest boot the install test of the release packages that scripts/package.sh makes
# (scripts/guest/install-test.sh; CORVANTA_SKIP_INSTALL_TEST=1 skips it). The release
# packages get two checks of their own here (CORVANTA_SKIP_RELEASE_CHECKS=1 skips them): their
# signatures (scripts/test-signing.sh), and a second build in another folder that must give the
# same bytes (scripts/reproduce.sh --against build/release), which builds on one processor at
# the lowest priority while the emulated guest, itself one processor, runs. Fails when any of
# them fails, and repeats their summaries at the end. Arguments go to ctest.
set -euo pipefail
. "$(dirname "$0")/lib.sh"

ensure_packages unzip
configure_and_build x86_64
configure_and_build i686

status=0
logs=$(mktemp -d)
dir=$(build_dir x86_64)
release=${CORVANTA_BUILD_ROOT:-$CORVANTA_ROOT/build}/release
reproduce_pid=""
ensure_display
use_wine_prefix "$dir/wineprefix"
trap 'stop_wine; stop_display; [ -z "$reproduce_pid" ] || kill -- -"$reproduce_pid" 2>/dev/null; rm -rf "$logs"' EXIT
# The suites run at the design's resolution (a run of scripts/run.sh may have set another);
# the test of other resolutions sets its own.
set_wine_dpi 96
say "running the x86_64 tests under 64-bit Wine"
# One suite at a time, as in the guest: the suites share one display (whose foreground window
# gets the keys a test types, and whose keyboard state a test sets) and the user's settings
# key, and a suite run beside another lost its focus or its stored layout to it.
(cd "$dir" && ctest --output-on-failure "$@") | tee "$logs/x86_64" || status=1
stop_wine

run_i686=0
[ "${CORVANTA_SKIP_I686:-0}" = 1 ] || run_i686=1
release_checks=0
[ "${CORVANTA_SKIP_RELEASE_CHECKS:-0}" = 1 ] || release_checks=1
if [ "$release_checks" -eq 1 ] || { [ "$run_i686" -eq 1 ] && [ "${CORVANTA_SKIP_INSTALL_TEST:-0}" != 1 ]; }; then
    "$CORVANTA_ROOT/scripts/package.sh"
fi
if [ "$release_checks" -eq 1 ]; then
    say "testing the release packages' signatures"
    "$CORVANTA_ROOT/scripts/test-signing.sh" 2>&1 | tee "$logs/signing" || status=1
    say "building the release packages a second time, in another folder"
    # Its own process group, so that an interrupted run ends the whole build.
    set -m
    CORVANTA_JOBS=1 nice -n 19 "$CORVANTA_ROOT/scripts/reproduce.sh" --against "$release" \
        </dev/null >"$logs/reproduce" 2>&1 &
    reproduce_pid=$!
    set +m
    if [ "$run_i686" -eq 0 ]; then
        wait "$reproduce_pid" || status=1
        reproduce_pid=""
        cat "$logs/reproduce"
    fi
fi

# The guest runs one command line: ctest with this script's arguments, quoted for its shell.
i686_rc=""
if [ "$run_i686" -eq 1 ]; then
    say "running the i686 tests under 32-bit Wine in the emulated guest"
    dir=$(build_dir i686)
    command="ctest --output-on-failure"
    for arg in "$@"; do command+=" $(printf '%q' "$arg")"; done
    # Wine starts its desktop process with the first program that opens a window; started by
    # a test under ctest it would keep ctest's output pipe open. A window test run once first,
    # with its output in a file, starts it outside ctest.
    command="(cd tests && timeout 300 wine ./toolkit_layout.exe >/tmp/desktop-start.log 2>&1 </dev/null); $command"
    if [ "${CORVANTA_SKIP_INSTALL_TEST:-0}" != 1 ]; then
        # The packages (made above), and what the install test needs beside them, laid out in
        # the shared build folder. The guest copies its untouched Wine prefix before the suite runs.
        version=$(cat "$dir/corvanta-version.txt")
        packages=$dir/install-test
        rm -rf "$packages" && mkdir -p "$packages/portable"
        cp "$release/BV-Corvanta-$version-win32-setup.exe" "$packages/setup.exe"
        unzip -q "$release/BV-Corvanta-$version-win32.zip" -d "$packages/portable"
        cp "$dir/tests/install/install_installed.exe" "$dir/tests/fixtures/full.cvp" "$packages/"
        mv "$packages/full.cvp" "$packages/extra.cvp"
        cp "$CORVANTA_ROOT/scripts/guest/install-test.sh" "$packages/"
        command="bash install-test/install-test.sh --copy-prefix /root/install-prefix; $command; suite=\$?"
        command+="; bash install-test/install-test.sh install-test /root/install-prefix; install=\$?"
        command+="; [ \$suite -ne 0 ] && exit \$suite; exit \$install"
    fi
    sudo=()
    [ "$(id -u)" -eq 0 ] || sudo=(sudo)
    i686_rc=0
    "${sudo[@]}" "$CORVANTA_ROOT/scripts/guest.sh" run --share "$dir" --timeout 3000 -- "$command" |
        tee "$logs/i686" || i686_rc=$?
    [ "$i686_rc" -eq 0 ] || status=1
    # The install test's screenshots, as PNG files beside the X window dumps.
    for xwd in "$dir"/install-test/shots/*.xwd; do
        if [ -f "$xwd" ] && convert "xwd:$xwd" "${xwd%.xwd}.png"; then
            say "screenshot ${xwd%.xwd}.png"
        fi
    done
    # What the guest wrote into the build folder belongs to root (QEMU ran as root): hand it back.
    [ ${#sudo[@]} -eq 0 ] || sudo chown -R "$(id -u):$(id -g)" "$dir" || true
fi
if [ -n "$reproduce_pid" ]; then
    say "waiting for the second build of the release packages"
    wait "$reproduce_pid" || status=1
    reproduce_pid=""
    cat "$logs/reproduce"
fi

# summary NAME: the closing lines of that phase's CTest output.
summary() {
    if grep -q '% tests passed' "$logs/$1" 2>/dev/null; then
        sed -n '/% tests passed/,$p' "$logs/$1" | sed '/^install test:/,$d' |
            grep -vE '^\s*$|^Errors while running CTest' |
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
    if grep -q '^install test: [0-9]* checks passed' "$logs/i686" 2>/dev/null; then
        echo "install test of the release packages (in the same guest):"
        grep -E '^install test: ([0-9]+ checks passed|FAILED)' "$logs/i686" | sed 's/^/    /'
    elif [ "${CORVANTA_SKIP_INSTALL_TEST:-0}" = 1 ]; then
        echo "install test: skipped (CORVANTA_SKIP_INSTALL_TEST=1)"
    fi
    case "$i686_rc" in
        124) echo "    the guest run timed out" ;;
        125) echo "    the guest itself failed" ;;
    esac
fi
if [ "$release_checks" -eq 1 ]; then
    echo "release packages:"
    grep -E '^==> (signature test: |FAILED)' "$logs/signing" | sed 's/^==> /    /' ||
        echo "    signature test: no result (see the output above)"
    grep -E '^==> (reproducible: |FAILED)' "$logs/reproduce" | sed 's/^==> /    /' ||
        echo "    reproduction: no result (see the output above)"
else
    echo "release packages: checks skipped (CORVANTA_SKIP_RELEASE_CHECKS=1)"
fi
[ "$status" -eq 0 ] && say "all suites passed" || say "FAILED"
exit $status
