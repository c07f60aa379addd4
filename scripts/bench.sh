#!/usr/bin/env bash
# Builds and runs a benchmark of the x86_64 build under 64-bit Wine (with Xvfb when there is
# no display), and prints the machine's load before and after it.
#
#   scripts/bench.sh startup [-r ROUNDS] [-R REREADS] [-P PROGRAM] [-v] [N...]
#                                                     start-up and re-read of the program
#   scripts/bench.sh catalogue [N...]                  ScanFolder + Clear of the catalogue
set -euo pipefail
. "$(dirname "$0")/lib.sh"

which=${1:-startup}
[ $# -gt 0 ] && shift
case $which in
startup | catalogue) ;;
*)
    echo "usage: $0 startup|catalogue [arguments...]" >&2
    exit 2
    ;;
esac

ensure_packages
configure_and_build x86_64 "bench_$which"
dir=$(build_dir x86_64)
ensure_display
use_wine_prefix "$dir/wineprefix"
trap 'stop_wine; stop_display' EXIT

say "load before: $(uptime)"
(cd "$dir/bench" && /usr/lib/wine/wine64 "./bench_$which.exe" "$@")
say "load after: $(uptime)"
