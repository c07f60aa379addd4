#!/bin/bash
# The release packages tested as a user meets them, inside the emulated guest under 32-bit
# Wine (scripts/test.sh runs it there after the i686 suite). usage:
#   install-test.sh DIR PREFIX
# DIR holds what the host laid out: setup.exe (the installer), portable/ (the zip unpacked),
# install_installed.exe (the test program, tests/install), extra.cvp (a plug-in from
# elsewhere); screenshots land in DIR/shots as XWD files. PREFIX is a Wine prefix that nothing
# has been installed into yet (a copy of the guest's own, taken before the suite ran).
#
# The installer runs silently into that prefix; the installed program starts with its samples
# and Windows lists it among its programs; with its folder made read-only (chattr +i, which
# holds even for root, as whom Wine runs here) a plug-in added through the add/remove dialog
# gets its link file in the per-user plug-in folder; a second installation over the first
# keeps what the user added; the quiet uninstall string removes everything the installer wrote
# and leaves the user's settings, plug-ins and link files. The portable package starts the
# same way from its unpacked folder. Ends with one line "install test: ..." and exit code 0
# only when every check passed.
#   install-test.sh --copy-prefix PREFIX
# copies the guest's own Wine prefix to PREFIX before anything has used it. The prefix's
# files that are links to Wine's installed ones (and so never written) are linked again; the
# rest are copied, so that nothing done in one prefix shows in the other.
set -u
if [ "${1:-}" = --copy-prefix ]; then
    src=${WINEPREFIX:-/root/.wine}
    (cd "$src" && find . -type f -links 1 -print0) >/tmp/prefix-own-files
    cp -al "$src" "$2" || exit 1
    (cd "$src" && xargs -0 -r cp -a --parents --remove-destination -t "$2" </tmp/prefix-own-files)
    exit $?
fi
dir=$(cd "$1" && pwd)
fresh=$2
export WINEDLLOVERRIDES="mscoree,mshtml=,winemenubuilder.exe=d"

passed=0
failed=0
ok() { echo "install test: ok: $*"; passed=$((passed + 1)); }
bad() { echo "install test: FAILED: $*"; failed=$((failed + 1)); }
check() {
    local what=$1
    shift
    if "$@"; then ok "$what"; else bad "$what"; fi
}
now() { cut -d' ' -f1 /proc/uptime; }
phase_start=$(now)
phase() {
    local t
    t=$(now)
    echo "install test: --- $1 (previous step $(awk -v a="$phase_start" -v b="$t" 'BEGIN { printf "%.1f", b - a }') s)"
    phase_start=$t
}
finish() {
    WINEPREFIX=$fresh wineserver -k >/dev/null 2>&1
    [ -n "${keep_pid:-}" ] && kill "$keep_pid" 2>/dev/null
    [ -n "${shot_pid:-}" ] && kill "$shot_pid" 2>/dev/null
    echo "install test: $passed checks passed, $failed failed"
    [ "$failed" -eq 0 ]
    exit $?
}

# A second display whose screen Xvfb keeps in a file, for the screenshots.
shots=$dir/shots
mkdir -p "$shots" /tmp/fb
Xvfb :98 -screen 0 1024x768x24 -fbdir /tmp/fb -nolisten tcp >/tmp/xvfb98.log 2>&1 &
shot_pid=$!
# shot NAME: the second display's screen as it is now, into DIR/shots/NAME.xwd
shot() { cp /tmp/fb/Xvfb_screen0 "$shots/$1.xwd" 2>/dev/null && echo "install test: screenshot $1"; }

export WINEPREFIX=$fresh
# One Windows process lives in the prefix throughout, so Wine's services stay up and each start
# of a program is quick (a new server costs about a minute in the emulated machine).
mkfifo /tmp/install-keep
sleep infinity >/tmp/install-keep &
keep_pid=$!
wine cmd /k </tmp/install-keep >/dev/null 2>&1 &
wine cmd /c exit 0 >/dev/null 2>&1 </dev/null
# stop IMAGE: ends the program of that image name in the prefix.
stop() { wine taskkill /f /im "$1" >/dev/null 2>&1; }
inst_win='C:\Program Files\Brosvik Software\BV Corvanta'
inst="$WINEPREFIX/drive_c/Program Files/Brosvik Software/BV Corvanta"
user_plugins="$WINEPREFIX/drive_c/users/$USER/AppData/Local/Brosvik Software/BV Corvanta/plugins"
mkdir -p "$WINEPREFIX/drive_c/Zusatz"
cp "$dir/extra.cvp" "$WINEPREFIX/drive_c/Zusatz/Zusatz.cvp"
# Everything in the prefix before the installer ran, to compare with after the uninstall.
listing() {
    (cd "$WINEPREFIX/drive_c" && find . -path ./windows -prune -o -path './users/*/Temp' -prune \
        -o -path './users/*/AppData/Local/Temp' -prune -o -print) | LC_ALL=C sort
}
listing >/tmp/before.txt
installed_test() { (cd "$dir" && wine install_installed.exe --gtest_color=no "$@"); }
with_key() { wine reg query "$1" >/dev/null 2>&1; }
shortcut() { find "$WINEPREFIX/drive_c" -name 'BV Corvanta.lnk' | grep -q .; }

phase "silent installation into a fresh prefix"
wine "$dir/setup.exe" /S
check "the installer ends with exit code 0" [ $? -eq 0 ]
for f in Corvanta.exe cvpcheck.exe Uninstall.exe Lizenz.txt Drittanbieter.txt; do
    check "installed: $f" [ -f "$inst/$f" ]
done
samples=$(cd "$dir/portable/BV Corvanta/plugins" && ls)
for f in $samples; do check "installed: plugins/$f" [ -f "$inst/plugins/$f" ]; done
check "a start-menu entry" shortcut

phase "the installed program"
CORVANTA_PROGRAM_FOLDER=$inst_win installed_test \
    --gtest_filter='Installed.StartsWithItsSamples:Installed.IsListedAmongWindowsPrograms'
check "the installed program starts with its samples; Windows lists it" [ $? -eq 0 ]
# What a person sees: the program in Wine's desktop window on the second display.
(DISPLAY=:98 wine explorer /desktop=Corvanta,1000x740 "$inst_win\\Corvanta.exe" >/dev/null 2>&1 &)
sleep 30
shot installed-program
stop Corvanta.exe

# The check for plug-in authors, beside the program: a sample passes every check.
check "the installed cvpcheck passes the sample Uhr" \
    wine "$inst_win\\cvpcheck.exe" --quiet --report "$(winepath -w "$dir/cvpcheck-uhr.txt")" "$inst_win\\plugins\\Uhr.cvp"

phase "a plug-in added while the program folder is read-only"
chattr +i "$inst" "$inst/plugins"
if touch "$inst/plugins/probe" 2>/dev/null; then
    rm -f "$inst/plugins/probe"
    bad "the program folder could be made read-only"
else
    ok "the program folder is read-only (chattr +i)"
    CORVANTA_PROGRAM_FOLDER=$inst_win CORVANTA_EXTRA_PLUGIN='C:\Zusatz\Zusatz.cvp' installed_test \
        --gtest_filter='Installed.AddsAPluginForTheUserWhenItsFolderIsReadOnly'
    check "the link file lies in the per-user folder" [ $? -eq 0 ]
fi
chattr -i "$inst" "$inst/plugins"
check "the per-user folder holds the link file" [ -f "$user_plugins/Zusatz.cvl" ]

phase "a second installation over the first"
# What the user puts beside the samples stays through installations and the uninstall.
cp "$dir/extra.cvp" "$inst/plugins/Eigenes.cvp"
printf '[Plugin]\r\nFilename=C:\\Zusatz\\Zusatz.cvp\r\n' >"$inst/plugins/Eigenes.cvl"
wine "$dir/setup.exe" /S
check "the second installation ends with exit code 0" [ $? -eq 0 ]
check "the user's files in plugins are kept" [ -f "$inst/plugins/Eigenes.cvp" -a -f "$inst/plugins/Eigenes.cvl" ]
check "the program is there again" [ -f "$inst/Corvanta.exe" -a -f "$inst/Uninstall.exe" ]
check "the uninstall entry is there again" with_key 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\BV Corvanta'

phase "quiet uninstall"
quiet=$(wine reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\BV Corvanta' \
    /v QuietUninstallString | tr -d '\r' | sed -n 's/.*REG_SZ[[:space:]]*//p')
echo "install test: QuietUninstallString: $quiet"
# Run as a tool runs it: the quoted program, then its arguments.
uninstaller=${quiet#\"}
uninstaller=${uninstaller%%\"*}
wine "$uninstaller" ${quiet##*\" }
# The uninstaller hands over to a copy of itself in the temporary folder and returns; the
# copy removes the uninstall entry last.
for _ in $(seq 300); do
    with_key 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\BV Corvanta' || break
    sleep 1
done
sleep 3
check "the uninstall entry is gone" eval '! with_key "HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\BV Corvanta"'
check "the start-menu entry is gone" eval '! shortcut'
check "the user's settings stay" with_key 'HKCU\Software\Brosvik Software\BV Corvanta\FormSettings'
check "the user's link file in the per-user folder stays" [ -f "$user_plugins/Zusatz.cvl" ]
remains=$(cd "$inst" 2>/dev/null && find . -type f | LC_ALL=C sort | tr '\n' ' ')
check "only the user's files stay in the program folder ($remains)" \
    [ "$remains" = "./plugins/Eigenes.cvl ./plugins/Eigenes.cvp " ]
# Besides those, the prefix holds nothing new but the per-user plug-in folder and Wine's own.
rm -f "$inst/plugins/Eigenes.cvl" "$inst/plugins/Eigenes.cvp"
rmdir "$inst/plugins" "$inst" "$(dirname "$inst")" 2>/dev/null
listing >/tmp/after.txt
extra=$(LC_ALL=C comm -13 /tmp/before.txt /tmp/after.txt | grep -v -e '/Brosvik Software' -e '^./Zusatz' |
    tr '\n' ' ')
check "nothing else of the installation is left (${extra:-nothing})" [ -z "$extra" ]

phase "the installer's first page"
(DISPLAY=:98 wine explorer /desktop=Setup,800x600 "$(winepath -w "$dir/setup.exe")" >/dev/null 2>&1 &)
sleep 45
shot installer
stop setup.exe

phase "the portable package"
portable=$(winepath -w "$dir/portable/BV Corvanta")
WINEPREFIX=/root/.wine CORVANTA_PROGRAM_FOLDER=$portable installed_test \
    --gtest_filter='Installed.StartsWithItsSamples'
check "the unpacked portable program starts with its samples" [ $? -eq 0 ]
phase "done"
finish
