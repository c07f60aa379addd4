#!/bin/bash
# Runs once inside the guest, on the first boot of a new image (the disk is writable then):
# creates the win32 Wine prefix that every later run starts from, and shrinks the image.
set -euo pipefail

echo "creating the win32 Wine prefix in $WINEPREFIX"
wineboot -i
wineserver -w
grep -q '^#arch=win32' "$WINEPREFIX/system.reg" || { echo "the prefix is not a win32 prefix" >&2; exit 1; }
wine cmd /c ver
# A crashing test prints its backtrace and ends, instead of waiting for a click on the crash
# dialog until the test's time-out.
wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f
# No window manager runs on the guest's display: windows are left unmanaged, as on the test
# display of the host, so hiding a window does not wait for a manager.
wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f
wineserver -w
# Wine's own fonts (MS Sans Serif, Marlett for the window buttons, Tahoma) come with Debian's
# fonts-wine, where this Wine does not look for them: the prefix gets a copy, as on the host.
cp -n /usr/share/wine/fonts/* "$WINEPREFIX/drive_c/windows/Fonts/"
[ -f "$WINEPREFIX/drive_c/windows/Fonts/marlett.ttf" ] || { echo "Wine's fonts are missing" >&2; exit 1; }
grep -q '"ShowCrashDialog"=dword:00000000' "$WINEPREFIX/user.reg" || { echo "the crash dialog is still on" >&2; exit 1; }
grep -q '^"Managed"="N"' "$WINEPREFIX/user.reg" || { echo "windows are still managed" >&2; exit 1; }

# The prefix holds copies of Wine's own PE files: link them to the installed ones.
builtin_dir=$(dirname "$(find /usr/lib -path '*/wine/i386-windows/kernel32.dll' -print -quit)")
linked=0
while IFS= read -r -d '' f; do
    b=$builtin_dir/${f##*/}
    if [ -f "$b" ] && cmp -s "$f" "$b"; then
        ln -f "$b" "$f"
        linked=$((linked + 1))
    fi
done < <(find "$WINEPREFIX/drive_c" -type f -print0)
echo "linked $linked prefix files to $builtin_dir"
du -sh "$WINEPREFIX"

sync
fstrim -v /
