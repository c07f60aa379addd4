#!/usr/bin/env bash
# Builds the release packages of the 32-bit product from the i686 build into build/release:
#   BV-Corvanta-<version>-win32-setup.exe   the installer (NSIS, German)
#   BV-Corvanta-<version>-win32.zip         the same files in a folder "BV Corvanta", portable
# and the plug-in SDK's package when the SDK's own packaging script is there. The version is
# the CMake project version, the one the program's version resource carries. Installs what is
# missing on a Debian 12 machine (needs root for apt-get), builds incrementally.
set -euo pipefail
. "$(dirname "$0")/lib.sh"

ensure_packages nsis zip
configure_and_build i686 host cvpcheck

build=$(build_dir i686)
version=$(cat "$build/corvanta-version.txt")
[[ "$version" =~ ^[0-9]+\.[0-9]+\.[0-9]+\.[0-9]+$ ]] || {
    say "unexpected version '$version' in $build/corvanta-version.txt"
    exit 1
}
out=${CORVANTA_BUILD_ROOT:-$CORVANTA_ROOT/build}/release
setup=$out/BV-Corvanta-$version-win32-setup.exe
portable=$out/BV-Corvanta-$version-win32.zip
mkdir -p "$out"
work=$(mktemp -d "$out/.stage.XXXXXX")
trap 'rm -rf "$work"' EXIT

# What both packages hold, under the folder name the zip shows: the program, the sample
# plug-ins in "plugins" and the licence texts (UTF-8 with a byte-order mark and CR LF, as
# Notepad and the installer's licence page read them). Debug information stays in the build.
app="$work/BV Corvanta"
mkdir -p "$app/plugins"
i686-w64-mingw32-strip -o "$app/Corvanta.exe" "$build/bin/Corvanta.exe"
# The plug-in check for authors, beside the program.
i686-w64-mingw32-strip -o "$app/cvpcheck.exe" "$build/bin/cvpcheck.exe"
samples=0
for plugin in "$build"/bin/plugins/*.cvp; do
    [ -f "$plugin" ] || continue
    i686-w64-mingw32-strip -o "$app/plugins/${plugin##*/}" "$plugin"
    samples=$((samples + 1))
done
[ "$samples" -gt 0 ] || { say "no sample plug-ins in $build/bin/plugins"; exit 1; }
for text in Lizenz.txt Drittanbieter.txt; do
    { printf '\xEF\xBB\xBF'; sed 's/$/\r/' "$CORVANTA_ROOT/packaging/$text"; } >"$app/$text"
done
# Reproducible packages: every file dated at the last commit (or now outside a checkout).
stamp=$(git -C "$CORVANTA_ROOT" log -1 --format=%ct 2>/dev/null || date +%s)
find "$app" -exec touch -h -d "@$stamp" {} +

# The installer's file lists: what the Section writes and exactly that for the uninstaller.
(
    cd "$app"
    {
        echo 'SetOutPath "$INSTDIR"'
        find . -maxdepth 1 -type f -printf '%P\n' | LC_ALL=C sort | while read -r f; do
            echo "File \"$app/$f\""
        done
        echo 'SetOutPath "$INSTDIR\plugins"'
        find plugins -type f -printf '%P\n' | LC_ALL=C sort | while read -r f; do
            echo "File \"$app/plugins/$f\""
        done
    } >"$work/files.nsh"
    find . -type f -printf '%P\n' | LC_ALL=C sort | sed -e 's:/:\\:g' \
        -e 's/^\(.*\)$/Delete "$INSTDIR\\\1"/' >"$work/unfiles.nsh"
)

say "making $setup"
rm -f "$setup" "$portable"
makensis -V2 -INPUTCHARSET UTF8 \
    "-DVERSION=$version" "-DSTAGE=$app" "-DFILES=$work/files.nsh" \
    "-DUNFILES=$work/unfiles.nsh" "-DOUTFILE=$setup" \
    "-DICON=$CORVANTA_ROOT/shell/res/corvanta.ico" \
    "$CORVANTA_ROOT/packaging/corvanta.nsi"

say "making $portable"
(cd "$work" && TZ=UTC zip -q -X -r "$portable" "BV Corvanta")

# The plug-in SDK's package comes from its own script, into the same folder.
if [ -x "$CORVANTA_ROOT/scripts/package-sdk.sh" ]; then
    "$CORVANTA_ROOT/scripts/package-sdk.sh" "$out"
fi

say "release packages in $out:"
ls -l "$out" | sed -n '2,$p' | grep -v ' \.stage' >&2
