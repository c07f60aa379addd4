#!/usr/bin/env bash
# package-sdk.sh OUTDIR: builds the plug-in SDK package BV-Corvanta-SDK-<version>.zip (header,
# CMake helper and package config, toolchain files, stdcall adapter, template and samples,
# guide) and copies it into OUTDIR. Sets up and builds what it needs, like the other commands;
# the package is the same from either target's build.
set -euo pipefail
. "$(dirname "$0")/lib.sh"

[ $# -eq 1 ] || { echo "usage: $0 OUTDIR" >&2; exit 2; }
out=$1

ensure_packages
# The package's file times: the last commit's (or SOURCE_DATE_EPOCH), and packed anew on every
# call, so that an older package of the build folder does not carry an earlier commit's time.
export SOURCE_DATE_EPOCH; SOURCE_DATE_EPOCH=$(source_date_epoch)
rm -f "$(build_dir x86_64)"/sdk/BV-Corvanta-SDK-*.zip
# Both builds of cvpcheck go into the package: the i686 one first, the x86_64 build packs.
configure_and_build i686 cvpcheck
configure_and_build x86_64 corvanta_sdk
dir=$(build_dir x86_64)
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:[A-Z]*=//p' "$dir/CMakeCache.txt")
zip=$dir/sdk/BV-Corvanta-SDK-$version.zip
if [ -z "$version" ] || [ ! -f "$zip" ]; then
    say "the SDK package was not built"
    exit 1
fi
mkdir -p "$out"
cp "$zip" "$out/"
say "$out/$(basename "$zip"): $(stat -c %s "$zip") bytes"
