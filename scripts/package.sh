#!/usr/bin/env bash
# Builds the release packages of the 32-bit product from the i686 build into build/release:
#   BV-Corvanta-<version>-win32-setup.exe   the installer (NSIS, German)
#   BV-Corvanta-<version>-win32.zip         the same files in a folder "BV Corvanta", portable
# and the plug-in SDK's package when the SDK's own packaging script is there. The version is
# the CMake project version, the one the program's version resource carries. SHA256SUMS beside
# them lists each package's SHA-256 sum. Installs what is missing on a Debian 12 machine (needs
# root for apt-get), builds incrementally.
#
# The packages are reproducible: the same sources give the same bytes in any folder at any time
# (file times are the last commit's, or SOURCE_DATE_EPOCH's; scripts/reproduce.sh checks it).
#
# Signed when the environment names the maker's certificate (scripts/sign.sh: CORVANTA_SIGN_CERT,
# CORVANTA_SIGN_KEY, CORVANTA_SIGN_PASS, CORVANTA_SIGN_TIMESTAMP): the program, cvpcheck, the
# sample plug-ins, the installer and the uninstaller in it get Authenticode signatures (SHA-256).
# CORVANTA_RELEASE_DIR writes the packages into another folder than build/release.
set -euo pipefail
. "$(dirname "$0")/lib.sh"

ensure_packages nsis zip osslsigncode
sign=0
if [ -n "${CORVANTA_SIGN_CERT:-}${CORVANTA_SIGN_KEY:-}" ]; then
    for file in "${CORVANTA_SIGN_CERT:-}" "${CORVANTA_SIGN_KEY:-}"; do
        [ -n "$file" ] && [ -r "$file" ] || {
            say "signing needs both CORVANTA_SIGN_CERT and CORVANTA_SIGN_KEY, readable files (PEM)"
            exit 1
        }
    done
    sign=1
fi
configure_and_build i686 host cvpcheck
# The time the packages carry: the last commit's, unless SOURCE_DATE_EPOCH gives one. The
# tools honour it too: strip writes it as the programs' link time.
export SOURCE_DATE_EPOCH; SOURCE_DATE_EPOCH=$(source_date_epoch)

build=$(build_dir i686)
version=$(cat "$build/corvanta-version.txt")
[[ "$version" =~ ^[0-9]+\.[0-9]+\.[0-9]+\.[0-9]+$ ]] || {
    say "unexpected version '$version' in $build/corvanta-version.txt"
    exit 1
}
out=${CORVANTA_RELEASE_DIR:-${CORVANTA_BUILD_ROOT:-$CORVANTA_ROOT/build}/release}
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
if [ "$sign" -eq 1 ]; then
    say "signing the program, cvpcheck and the sample plug-ins"
    "$CORVANTA_ROOT/scripts/sign.sh" "$app"/*.exe "$app"/plugins/*.cvp
else
    say "not signing: CORVANTA_SIGN_CERT and CORVANTA_SIGN_KEY name no certificate, the packages are unsigned"
fi
# Reproducible packages: every file dated at the last commit (or SOURCE_DATE_EPOCH), with the
# same permissions whatever the umask.
chmod -R u=rwX,go=rX "$app"
find "$app" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +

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
rm -f "$setup" "$portable" "$out/SHA256SUMS"
nsis=()
# The uninstaller is signed as the compiler writes it, before it goes into the installer.
[ "$sign" -eq 1 ] && nsis+=("-DSIGN=$CORVANTA_ROOT/scripts/sign.sh")
makensis -V2 -INPUTCHARSET UTF8 \
    "-DVERSION=$version" "-DSTAGE=$app" "-DFILES=$work/files.nsh" \
    "-DUNFILES=$work/unfiles.nsh" "-DOUTFILE=$setup" \
    "-DICON=$CORVANTA_ROOT/shell/res/corvanta.ico" "${nsis[@]}" \
    "$CORVANTA_ROOT/packaging/corvanta.nsi"
[ "$sign" -eq 0 ] || "$CORVANTA_ROOT/scripts/sign.sh" "$setup"

say "making $portable"
# Entries in sorted order, times in UTC (zip stores local times), no owners or access times.
(cd "$work" && find "BV Corvanta" | LC_ALL=C sort | TZ=UTC zip -q -X -@ "$portable")
packages=("$setup" "$portable")

# The plug-in SDK's package comes from its own script, into the same folder.
if [ -x "$CORVANTA_ROOT/scripts/package-sdk.sh" ]; then
    "$CORVANTA_ROOT/scripts/package-sdk.sh" "$out"
    packages+=("$out/BV-Corvanta-SDK-$version.zip")
fi

# The check sums of this version's packages, in the form "sha256sum -c" reads.
(cd "$out" && for p in "${packages[@]}"; do echo "${p##*/}"; done | LC_ALL=C sort |
    xargs -d '\n' sha256sum >SHA256SUMS)

say "release packages in $out:"
ls -l "$out" | sed -n '2,$p' | grep -v ' \.stage' >&2
