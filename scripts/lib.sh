# Shared by the project's scripts: packages, builds, the Wine prefix and the display.
# Source it; it defines functions only.

CORVANTA_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
CORVANTA_PACKAGES=(cmake make googletest zip
    g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix binutils-mingw-w64
    wine wine64 xvfb xauth x11-utils imagemagick fonts-wine)

say() { printf '==> %s\n' "$*" >&2; }

# Installs the Debian packages that are missing (needs root, as on the project's machines).
ensure_packages() {
    local missing=() p
    for p in "${CORVANTA_PACKAGES[@]}" "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    say "installing ${missing[*]}"
    local sudo=""
    [ "$(id -u)" -eq 0 ] || sudo=sudo
    export DEBIAN_FRONTEND=noninteractive
    $sudo apt-get update -qq
    $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}

# source_date_epoch: the time that reproducible output carries (file times in the packages):
# SOURCE_DATE_EPOCH when set, else the time of the last commit, else now (outside a checkout).
source_date_epoch() {
    if [ -n "${SOURCE_DATE_EPOCH:-}" ]; then
        echo "$SOURCE_DATE_EPOCH"
    else
        git -C "$CORVANTA_ROOT" log -1 --format=%ct 2>/dev/null || date +%s
    fi
}

# build_dir ARCH -> the build folder of that target
build_dir() { echo "${CORVANTA_BUILD_ROOT:-$CORVANTA_ROOT/build}/$1"; }

# configure_and_build ARCH [targets...]: configures once, then builds incrementally, with
# CORVANTA_JOBS parallel jobs (default: one per processor).
configure_and_build() {
    local arch=$1; shift
    local dir; dir=$(build_dir "$arch")
    if [ ! -f "$dir/CMakeCache.txt" ]; then
        say "configuring the $arch build in $dir"
        cmake -S "$CORVANTA_ROOT" -B "$dir" -DCMAKE_TOOLCHAIN_FILE="$CORVANTA_ROOT/cmake/toolchain-$arch.cmake" >/dev/null
    fi
    say "building $arch"
    local args=()
    [ $# -gt 0 ] && args=(--target "$@")
    cmake --build "$dir" -j"${CORVANTA_JOBS:-$(nproc)}" "${args[@]}" -- --no-print-directory | grep -vE '^\[ *[0-9]+%\]|^(Consolidate|Scanning|Built target)' || true
    [ "${PIPESTATUS[0]}" -eq 0 ]
}

# use_wine_prefix DIR: a 64-bit Wine prefix of the build's own, created once, with a
# persistent wineserver so that later starts are quick.
use_wine_prefix() {
    export WINEPREFIX=$1 WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
        say "creating the Wine prefix $WINEPREFIX"
        mkdir -p "$WINEPREFIX"
        /usr/lib/wine/wine64 wineboot -i >/dev/null 2>&1 || true
        wineserver -w
    fi
    # Wine's own fonts (MS Sans Serif, Marlett for the window buttons and the list's close
    # button, Tahoma) come with Debian's fonts-wine, where this Wine does not look for them: the
    # prefix gets a copy of each one it lacks, also where an older copy is incomplete, before
    # any of its programs starts.
    local fonts="$WINEPREFIX/drive_c/windows/Fonts"
    mkdir -p "$fonts"
    cp -n /usr/share/wine/fonts/* "$fonts/" 2>/dev/null || true
    local font
    for font in marlett.ttf sserife.fon; do
        [ -f "$fonts/$font" ] || { say "Wine's font $font is missing in $fonts (fonts-wine)"; return 1; }
    done
    wineserver -p 2>/dev/null || true
    keep_wine_alive
    # No window manager runs on the test display: windows are left unmanaged, so Wine neither
    # waits for a manager when a window is hidden nor lets one undo a maximized state.
    if ! grep -q '^"Managed"="N"' "$WINEPREFIX/user.reg" 2>/dev/null; then
        /usr/lib/wine/wine64 reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1 || true
    fi
    # A crashing test prints its backtrace and fails at once instead of waiting, behind Wine's
    # crash dialog, for its time-out.
    if ! grep -q '^"ShowCrashDialog"=dword:00000000' "$WINEPREFIX/user.reg" 2>/dev/null; then
        /usr/lib/wine/wine64 reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f >/dev/null 2>&1 || true
    fi
}

# set_wine_dpi DPI: the screen resolution that the prefix's programs started from now on see
# (the user's setting LogPixels, which this Wine reads when a program starts).
set_wine_dpi() {
    /usr/lib/wine/wine64 reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD \
        /d "$1" /f >/dev/null 2>&1
}

# One Windows process lives while the tests run: Wine's own services start with it, detached
# from any test's output, so ctest sees each test end at once and later starts are quick.
CORVANTA_WINE_KEEP_PID=""
keep_wine_alive() {
    [ -z "$CORVANTA_WINE_KEEP_PID" ] || return 0
    local fifo="$WINEPREFIX/.keep-alive"
    rm -f "$fifo" && mkfifo "$fifo"
    (exec /usr/lib/wine/wine64 cmd /k <"$fifo" >/dev/null 2>&1) &
    CORVANTA_WINE_KEEP_PID=$!
    exec {CORVANTA_WINE_KEEP_FD}>"$fifo"
    /usr/lib/wine/wine64 cmd /c exit 0 </dev/null >/dev/null 2>&1 || true
}

stop_wine() {
    if [ -n "$CORVANTA_WINE_KEEP_PID" ]; then
        exec {CORVANTA_WINE_KEEP_FD}>&-
        CORVANTA_WINE_KEEP_PID=""
    fi
    [ -n "${WINEPREFIX:-}" ] && wineserver -k 2>/dev/null || true
}

# ensure_display: starts Xvfb on a free display when none is set; stop_display ends it.
CORVANTA_XVFB_PID=""
ensure_display() {
    if [ -n "${DISPLAY:-}" ]; then return 0; fi
    local n=90
    while [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ]; do n=$((n + 1)); done
    Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
    CORVANTA_XVFB_PID=$!
    export DISPLAY=":$n"
    local i
    for i in $(seq 50); do
        xdpyinfo >/dev/null 2>&1 && return 0
        sleep 0.1
    done
    say "Xvfb did not start on $DISPLAY"
    return 1
}
stop_display() {
    if [ -n "$CORVANTA_XVFB_PID" ]; then
        kill "$CORVANTA_XVFB_PID" 2>/dev/null || true
        wait "$CORVANTA_XVFB_PID" 2>/dev/null || true
        CORVANTA_XVFB_PID=""
    fi
}
