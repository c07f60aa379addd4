#!/usr/bin/env bash
# reproduce.sh [--against RELEASE_DIR]: checks that the release packages are reproducible.
# Copies this tree (its files under version control, as they are now, and new files not
# ignored) into a temporary folder, makes the release packages there (scripts/package.sh,
# unsigned) in a build folder of their own, and compares them byte for byte:
#   without arguments   with a second such build in another folder, made after the first;
#   --against DIR       with the packages that scripts/package.sh already made of this tree in
#                       DIR (the test command's build/release), so that only one build is new.
# Prints the check sums and exits 0 when every package is the same; otherwise names each file
# that differs (also the files inside the zips) and exits 1. CORVANTA_JOBS sets the parallel
# jobs of the builds; CORVANTA_REPRODUCE_KEEP=1 keeps the temporary folders for a closer look.
set -euo pipefail
. "$(dirname "$0")/lib.sh"

against=""
case "${1:-}" in
    "") ;;
    --against) [ $# -eq 2 ] || { echo "usage: $0 [--against RELEASE_DIR]" >&2; exit 2; }
               against=$(cd "$2" && pwd) ;;
    *) echo "usage: $0 [--against RELEASE_DIR]" >&2; exit 2 ;;
esac
if [ -n "$against" ] && [ ! -f "$against/SHA256SUMS" ]; then
    say "no SHA256SUMS in $against: make the packages there first (scripts/package.sh)"
    exit 1
fi
ensure_packages unzip
git -C "$CORVANTA_ROOT" rev-parse --git-dir >/dev/null 2>&1 || {
    say "reproduce.sh copies the tree from its git checkout, and $CORVANTA_ROOT is none"
    exit 1
}

# Both sides carry the same time: the last commit's, taken here, where the history is.
export SOURCE_DATE_EPOCH; SOURCE_DATE_EPOCH=$(source_date_epoch)
tmp=$(mktemp -d "${TMPDIR:-/tmp}/corvanta-reproduce.XXXXXX")
if [ "${CORVANTA_REPRODUCE_KEEP:-0}" = 1 ]; then
    trap 'say "kept $tmp"' EXIT
else
    trap 'rm -rf "$tmp"' EXIT
fi

# build_side DIR: a copy of the tree in DIR/..., built and packaged there; prints the release folder.
build_side() {
    local side=$1 src=$1/$2 root=$1/$3
    mkdir -p "$src"
    (cd "$CORVANTA_ROOT" && git ls-files -z --cached --others --exclude-standard |
        while IFS= read -r -d '' f; do [ -e "$f" ] && printf '%s\0' "$f"; done |
        tar -c --null -T - -f -) | tar -x -C "$src"
    say "building the release packages in $src"
    if ! env -u CORVANTA_SIGN_CERT -u CORVANTA_SIGN_KEY -u CORVANTA_SIGN_PASS \
            -u CORVANTA_SIGN_TIMESTAMP -u CORVANTA_RELEASE_DIR CORVANTA_BUILD_ROOT="$root" \
            "$src/scripts/package.sh" >"$side.log" 2>&1; then
        tail -n 30 "$side.log" >&2
        say "FAILED: the build in $src failed (the end of its output above)"
        exit 1
    fi
    echo "$root/release"
}

# Different folder names and depths on the two sides, so that a path in a file shows.
if [ -n "$against" ]; then
    first=$against
else
    first=$(build_side "$tmp/a" src b)
fi
second=$(build_side "$tmp/second-side" sources/corvanta build-root)

say "comparing $first with $second"
if cmp -s "$first/SHA256SUMS" "$second/SHA256SUMS"; then
    sed 's/^/    /' "$second/SHA256SUMS"
    say "reproducible: the $(wc -l <"$second/SHA256SUMS") packages of both builds are byte for byte the same"
    exit 0
fi

# What differs, down to the files inside the zips.
diff "$first/SHA256SUMS" "$second/SHA256SUMS" | sed 's/^/    /' >&2 || true
while read -r _ name; do
    a=$first/$name b=$second/$name
    [ -f "$a" ] || { say "  $name: only in $second"; continue; }
    cmp -s "$a" "$b" && continue
    say "  $name differs: $(cmp -l "$a" "$b" 2>/dev/null | wc -l) bytes, sizes $(stat -c %s "$a") and $(stat -c %s "$b")"
    case "$name" in
        *.zip)
            # The entries' names, permissions and times, then the files whose bytes differ.
            diff <(zipinfo -T "$a" | sed '1d;$d') <(zipinfo -T "$b" | sed '1d;$d') |
                grep '^[<>]' | head -n 20 | sed 's/^/      /' >&2 || true
            ua=$tmp/unzip/a/$name ub=$tmp/unzip/b/$name
            mkdir -p "$ua" "$ub"
            unzip -q "$a" -d "$ua" && unzip -q "$b" -d "$ub" || true
            (cd "$ua" && find . -type f -printf '%P\n') | LC_ALL=C sort | while IFS= read -r f; do
                [ ! -f "$ub/$f" ] || cmp -s "$ua/$f" "$ub/$f" || say "      $f differs"
            done
            ;;
    esac
done <"$second/SHA256SUMS"
say "FAILED: the packages are not reproducible"
exit 1
