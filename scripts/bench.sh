#!/usr/bin/env bash
# Builds and runs a benchmark of the x86_64 build under 64-bit Wine (with Xvfb when there is
# no display), and prints the machine's load before and after it.
#
#   scripts/bench.sh startup [-r ROUNDS] [-R REREADS] [-P PROGRAM] [-O] [-v] [N...] [Nd...]
#                                                     start-up and re-read of the program (Nd:
#                                                     N plug-ins that load on demand; -O: the
#                                                     open of the first plug-in timed too)
#   scripts/bench.sh catalogue [N...]                  ScanFolder + Clear of the catalogue
#   scripts/bench.sh peimage [-B COMMIT] [N...]        the header check of one module with N
#                                                     exported names; with -B also the check
#                                                     as it was at COMMIT, in the same run
set -euo pipefail
. "$(dirname "$0")/lib.sh"

which=${1:-startup}
[ $# -gt 0 ] && shift
case $which in
startup | catalogue | peimage) ;;
*)
    echo "usage: $0 startup|catalogue|peimage [arguments...]" >&2
    exit 2
    ;;
esac

before=""
if [ "$which" = peimage ] && [ "${1:-}" = -B ]; then
    before=${2:?"-B needs a commit"}
    shift 2
fi

ensure_packages
configure_and_build x86_64 "bench_$which"
dir=$(build_dir x86_64)
if [ -n "$before" ]; then
    # The check's two files as they were at that commit, built into a second benchmark.
    src="$dir/bench-before/catalogue"
    mkdir -p "$src"
    for file in peimage.h peimage.cpp; do
        git -C "$CORVANTA_ROOT" show "$before:catalogue/$file" >"$src/$file.new"
        cmp -s "$src/$file.new" "$src/$file" && rm "$src/$file.new" || mv "$src/$file.new" "$src/$file"
    done
    cmake -S "$CORVANTA_ROOT" -B "$dir" -DCORVANTA_BENCH_PEIMAGE_BEFORE="$dir/bench-before" >/dev/null
    configure_and_build x86_64 bench_peimage_before
fi
ensure_display
# A prefix of the benchmark's own: the tests leave fault records and memories in theirs, which
# would meet the program here (a fault's box holds a start).
use_wine_prefix "$dir/benchprefix"
trap 'stop_wine; stop_display' EXIT

say "load before: $(uptime)"
if [ -n "$before" ]; then
    say "the check at $before"
    (cd "$dir/bench" && /usr/lib/wine/wine64 ./bench_peimage_before.exe "$@")
    say "the check of this tree"
fi
(cd "$dir/bench" && /usr/lib/wine/wine64 "./bench_$which.exe" "$@")
say "load after: $(uptime)"
