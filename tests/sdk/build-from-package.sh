#!/usr/bin/env bash
# build-from-package.sh ZIP ARCH OUTDIR
#
# What a plug-in author does with the SDK package, with nothing but its own files: unpacks ZIP
# into an empty folder outside the source tree; configures and builds (Release, with the
# package's toolchain file for ARCH, i686 or x86_64) the template, the samples and a plug-in
# that uses the stdcall adapter; installs the template into a host folder; checks that each
# plug-in imports system libraries only, exports the entry points undecorated and is
# stripped; checks that a plug-in needing a foreign library fails to build with the helper's
# message; and copies the plug-ins into OUTDIR for the host test. Prints the template's build
# time from the empty folder and the sizes of the package and the plug-ins.
set -euo pipefail
zip=$(realpath "$1") arch=$2 out=$3
here=$(cd "$(dirname "$0")" && pwd)

work=$(mktemp -d "${TMPDIR:-/tmp}/corvanta-sdk-$arch.XXXXXX")
trap 'rm -rf "$work"' EXIT
say() { printf 'sdk %s: %s\n' "$arch" "$*"; }
fail() {
    say "FAILED: $*"
    exit 1
}
# A parent make's job server is not ours: the nested builds run on their own.
unset MAKEFLAGS MFLAGS MAKELEVEL

(cd "$work" && cmake -E tar xf "$zip")
sdk=$(echo "$work"/BV-Corvanta-SDK-*)
[ -f "$sdk/CorvantaPluginConfig.cmake" ] || fail "no package config in $zip"
toolchain=$sdk/toolchains/toolchain-$arch.cmake
objdump=$arch-w64-mingw32-objdump

# configure NAME SOURCE [extra cmake arguments]: a build folder of the author's.
configure() {
    local name=$1 source=$2; shift 2
    cmake -S "$source" -B "$work/build-$name" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
        -DCMAKE_PREFIX_PATH="$sdk" -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_C_FLAGS="-Wall -Wextra -Werror" -DCMAKE_CXX_FLAGS="-Wall -Wextra -Werror" \
        "$@" >"$work/$name.log" 2>&1 || { cat "$work/$name.log"; fail "configuring $name"; }
}
build() {
    local name=$1
    cmake --build "$work/build-$name" -j2 >>"$work/$name.log" 2>&1 ||
        { cat "$work/$name.log"; fail "building $name"; }
}

# The template, copied as an author copies it, timed from the empty folder to the .cvp.
cp -r "$sdk/template" "$work/notizen"
start=$(date +%s.%N)
configure template "$work/notizen"
build template
seconds=$(awk -v a="$start" -v b="$(date +%s.%N)" 'BEGIN { printf "%.1f", b - a }')
say "template configured and built from an empty folder in $seconds s"
# Installed into a host's folder: the .cvp lands in its "plugins" folder.
cmake --install "$work/build-template" --prefix "$work/host" >>"$work/template.log" 2>&1 ||
    { cat "$work/template.log"; fail "installing the template"; }
[ -f "$work/host/plugins/Notizen.cvp" ] || fail "the install rule did not put Notizen.cvp into plugins"

configure samples "$sdk/samples"
build samples
configure stdcall "$here/stdcall"
build stdcall

# The helper refuses a plug-in that imports a library Windows lacks.
configure foreign "$here/foreign"
if cmake --build "$work/build-foreign" >"$work/foreign-build.log" 2>&1; then
    fail "a plug-in importing libhelper.dll was built without complaint"
fi
grep -q "imports libhelper.dll, which Windows does not provide" "$work/foreign-build.log" ||
    { cat "$work/foreign-build.log"; fail "the refusal does not name libhelper.dll"; }
say "a plug-in importing libhelper.dll is refused"

# A plug-in with a library of its own (LIBRARIES): allowed, checked, copied beside the .cvp,
# installed beside it, and both moved aside at the next install (the host may hold them).
configure ownlib "$here/ownlib" -DCORVANTA_WINE=/bin/true
build ownlib
for file in OwnLibrary.cvp ownlib-kern.dll; do
    [ -f "$work/build-ownlib/$file" ] || fail "$file is not in the plug-in's build folder"
done
grep -q "ownlib-kern.dll imports only system or allowed libraries" "$work/ownlib.log" ||
    { cat "$work/ownlib.log"; fail "the plug-in's own library was not checked"; }
for round in 1 2; do
    cmake --install "$work/build-ownlib" --prefix "$work/host" >>"$work/ownlib.log" 2>&1 ||
        { cat "$work/ownlib.log"; fail "installing the plug-in with its own library"; }
done
for file in OwnLibrary.cvp ownlib-kern.dll; do
    [ -f "$work/host/plugins/$file" ] || fail "the install rule did not put $file into plugins"
    compgen -G "$work/host/plugins/$file.*.old" >/dev/null || fail "$file was not moved aside at the second install"
done
say "a plug-in with its own library: checked, beside the .cvp, installed with it"
# The check target, where cvpcheck cannot run (a "Wine" that runs nothing, as one without
# 32-bit support does for a 32-bit plug-in): it fails with the reason, never succeeds.
if cmake --build "$work/build-ownlib" --target check >"$work/ownlib-check.log" 2>&1; then
    cat "$work/ownlib-check.log"
    fail "the check target succeeded although cvpcheck did not run"
fi
grep -q "cvpcheck did not run: it wrote no report" "$work/ownlib-check.log" ||
    { cat "$work/ownlib-check.log"; fail "the check target's failure does not say that cvpcheck did not run"; }
say "the check target fails when cvpcheck cannot run: $(grep -o 'cvpcheck did not run[^.]*' "$work/ownlib-check.log" | head -1)"

# Every plug-in: system libraries only (this list is the test's own, not the helper's),
# the entry points it offers, undecorated, no symbol table or debugging sections.
system='^(kernel32|user32|gdi32|comctl32|comdlg32|shell32|advapi32|ole32|version|msvcrt)\.dll$'
mkdir -p "$out"
rm -f "$out"/*.cvp
plugins=("$work/build-template/Notizen.cvp" "$work/build-samples/Zeichentabelle.cvp"
    "$work/build-samples/Systeminfo.cvp" "$work/build-samples/Uhr.cvp"
    "$work/build-stdcall/Stdcall.cvp")
for plugin in "${plugins[@]}"; do
    [ -f "$plugin" ] || fail "$plugin was not built"
    name=$(basename "$plugin")
    dump=$("$objdump" -p "$plugin")
    while read -r dll; do
        lower=$(echo "$dll" | tr 'A-Z' 'a-z')
        [[ $lower =~ $system ]] || fail "$name imports $dll"
    done < <(sed -n 's/^\s*DLL Name: //p' <<<"$dump")
    exports=(GetCvpPluginType IsFeatureSupported GetPluginInfo)
    [ "$name" = Systeminfo.cvp ] || exports+=(InitPlugin ShowChildWindow)
    [ "$name" = Zeichentabelle.cvp ] || exports+=(ShowInfoDialog)
    for export in "${exports[@]}"; do
        grep -qE "\] $export\$" <<<"$dump" || fail "$name does not export $export"
    done
    if grep -q '\.debug_' <<<"$("$objdump" -h "$plugin")"; then fail "$name is not stripped"; fi
    if grep -q '^\[' <<<"$("$objdump" -t "$plugin")"; then fail "$name keeps its symbol table"; fi
    cp "$plugin" "$out/"
    say "$name: $(stat -c %s "$plugin") bytes, imports $(sed -n 's/^\s*DLL Name: //p' <<<"$dump" | tr '\n' ' ')"
done
say "package $(basename "$zip"): $(stat -c %s "$zip") bytes, $(cd "$sdk" && find . -type f | wc -l) files"
