#!/usr/bin/env bash
# Runs commands under 32-bit Wine in an emulated Debian guest (QEMU, software emulation), for
# machines that cannot execute 32-bit x86 code themselves.
#
#   guest.sh build
#       Installs the host tools (apt) and builds the guest image into the cache folder
#       ${CORVANTA_GUEST_CACHE:-/var/cache/corvanta-guest} unless it is there and current.
#   guest.sh run --share DIR [--timeout SECONDS] -- COMMAND...
#       Boots a fresh copy of the image, mounts DIR at the same absolute path inside, and runs
#       COMMAND (a bash command line; the words are joined with spaces) in DIR. Its output
#       comes on stdout and its exit code is guest.sh's. The guest has wine (32-bit, a ready
#       win32 prefix in WINEPREFIX, a Windows process kept alive, windows unmanaged, no crash
#       dialog: a crashing program prints its backtrace and ends), Xvfb on DISPLAY and ctest.
#       The guest caches DIR's files: leave DIR alone on the host while the command runs.
#       Exit 124: time-out (default 3600 s, 0 = none; the image build is not counted).
#       Exit 125: the guest itself failed (its console log is shown).
#
# Needs root. Environment: CORVANTA_GUEST_CACHE (cache folder), CORVANTA_GUEST_MIRROR and
# CORVANTA_GUEST_SECURITY_MIRROR (Debian mirrors; by default the ones apt uses here).
set -euo pipefail

SELF_DIR=$(cd "$(dirname "$(readlink -f "${BASH_SOURCE[0]}")")" && pwd)
GUEST_FILES=$SELF_DIR/guest
CACHE=${CORVANTA_GUEST_CACHE:-/var/cache/corvanta-guest}
IMAGE=$CACHE/rootfs.img
KERNEL=$CACHE/vmlinuz
INITRD=$CACHE/initrd.img
STAMP=$CACHE/recipe
# Bump when the image changes in a way the recipe files below do not show.
RECIPE_VERSION="1 bookworm amd64 8G"
GUEST_MEMORY=3072
HOST_TOOLS=(qemu-system-x86_64:qemu-system-x86 debootstrap:debootstrap mkfs.ext4:e2fsprogs
    flock:util-linux timeout:coreutils)

TMP=""
QEMU_PID=""
TAIL_PID=""
CHROOT=""

say() { printf 'guest.sh: %s\n' "$*" >&2; }
die() {
    say "$*"
    exit 125
}

usage() {
    cat >&2 <<'EOF'
usage: guest.sh build
       guest.sh run --share DIR [--timeout SECONDS] -- COMMAND...
EOF
    exit 2
}

cleanup() {
    if [ -n "$QEMU_PID" ]; then
        # timeout(1) leads its own process group, qemu in it.
        kill -TERM -- "-$QEMU_PID" 2>/dev/null || true
        wait "$QEMU_PID" 2>/dev/null || true
        QEMU_PID=""
    fi
    if [ -n "$TAIL_PID" ]; then
        kill "$TAIL_PID" 2>/dev/null || true
        wait "$TAIL_PID" 2>/dev/null || true
        TAIL_PID=""
    fi
    unmount_chroot
    if [ -n "$TMP" ]; then
        rm -rf --one-file-system "$TMP"
        TMP=""
    fi
}
trap cleanup EXIT
trap 'say "interrupted"; exit 130' INT
trap 'say "terminated"; exit 143' TERM HUP

require_root() { [ "$(id -u)" -eq 0 ] || die "must run as root"; }

now() { date +%s.%N; }
elapsed() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.1f", b - a }'; }

# step [MESSAGE]: ends the current step of the image build, printing its time, and starts
# the next one.
STEP_MESSAGE=""
STEP_START=""
step() {
    local t
    t=$(now)
    [ -z "$STEP_MESSAGE" ] || say "  ... $(elapsed "$STEP_START" "$t") s"
    STEP_MESSAGE=${1:-}
    STEP_START=$t
    [ -z "$STEP_MESSAGE" ] || say "$STEP_MESSAGE"
}

ensure_host_tools() {
    local missing=() entry
    for entry in "${HOST_TOOLS[@]}"; do
        command -v "${entry%%:*}" >/dev/null 2>&1 || missing+=("${entry#*:}")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    require_root
    step "installing ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq >/dev/null || die "apt-get update failed"
    apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null </dev/null ||
        die "could not install ${missing[*]}"
    step
}

recipe_stamp() {
    { echo "$RECIPE_VERSION"; cat "$GUEST_FILES/rootfs.sh" "$GUEST_FILES/setup.sh"; } |
        sha256sum | cut -d' ' -f1
}

image_ready() {
    [ -f "$IMAGE" ] && [ -f "$KERNEL" ] && [ -f "$INITRD" ] && [ -f "$STAMP" ] &&
        [ "$(cat "$STAMP")" = "$(recipe_stamp)" ]
}

# The Debian mirrors that apt on this machine uses (one-line and deb822 source files).
apt_uris() {
    local f
    for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
        [ -f "$f" ] || continue
        awk '$1 == "deb" { for (i = 2; i <= NF; i++) if ($i ~ /^[a-z]+:\/\//) { print $i; break } }' "$f"
    done
    for f in /etc/apt/sources.list.d/*.sources; do
        [ -f "$f" ] || continue
        sed -n 's/^URIs:[[:space:]]*//p' "$f" | tr -s ' \t' '\n'
    done
}
debian_mirror() {
    local uri
    uri=$(apt_uris | sed 's:/*$::' | grep -E "/$1\$" | head -n1 || true)
    echo "${uri:-$2}"
}

unmount_chroot() {
    [ -n "$CHROOT" ] || return 0
    local m
    for m in dev/pts dev sys proc; do
        if mountpoint -q "$CHROOT/$m"; then
            umount "$CHROOT/$m" 2>/dev/null || umount -l "$CHROOT/$m"
        fi
    done
    CHROOT=""
}

# boot_guest IMAGE_OPTS CTL [SHARE] : boots the guest on the image with the control folder;
# prints the command's output as it comes; returns qemu's (or timeout's) exit code.
boot_guest() {
    local drive=$1 ctl=$2 share=${3:-} limit=${4:-0}
    local args=(-nodefaults -no-user-config -accel tcg -machine pc -m "$GUEST_MEMORY" -smp 1
        -display none -serial "file:$ctl/console.log" -no-reboot
        -kernel "$KERNEL" -initrd "$INITRD"
        -append "root=/dev/vda rw rootfstype=ext4 fsck.mode=skip console=ttyS0 quiet loglevel=3 panic=1 init=/sbin/guest-init"
        -drive "$drive"
        -virtfs "local,path=$ctl,mount_tag=ctl,security_model=none,id=ctl")
    [ -z "$share" ] || args+=(-virtfs "local,path=$share,mount_tag=share,security_model=none,id=share")
    : >"$ctl/out"
    # The snapshot overlay goes to TMPDIR: keep it in our temporary folder.
    TMPDIR=$TMP timeout --kill-after=10 "$limit" \
        qemu-system-x86_64 "${args[@]}" </dev/null >"$TMP/qemu.log" 2>&1 &
    QEMU_PID=$!
    tail -n +1 -f --pid="$QEMU_PID" "$ctl/out" &
    TAIL_PID=$!
    local rc=0
    wait "$QEMU_PID" || rc=$?
    QEMU_PID=""
    wait "$TAIL_PID" || true
    TAIL_PID=""
    return $rc
}

show_guest_logs() {
    local ctl=$1
    say "qemu said:"
    tail -n 20 "$TMP/qemu.log" >&2 || true
    say "the guest console ended with:"
    tail -n 40 "$ctl/console.log" >&2 || true
}

build_image() {
    require_root
    ensure_host_tools
    image_ready && return 0
    mkdir -p "$CACHE"
    exec 9>"$CACHE/.lock"
    if ! flock -n 9; then
        say "waiting for another build of the guest image"
        flock 9
    fi
    if image_ready; then
        exec 9>&-
        return 0
    fi
    local start mirror security
    start=$(now)
    mirror=${CORVANTA_GUEST_MIRROR:-$(debian_mirror debian http://deb.debian.org/debian)}
    security=${CORVANTA_GUEST_SECURITY_MIRROR:-$(debian_mirror debian-security "")}
    say "building the guest image in $CACHE (from $mirror; takes a few minutes)"
    rm -rf --one-file-system "$CACHE"/build.*
    TMP=$(mktemp -d "$CACHE/build.XXXXXX")
    local root=$TMP/root ctl=$TMP/ctl
    mkdir -p "$ctl"

    step "debootstrap (minbase)"
    debootstrap --variant=minbase --arch=amd64 bookworm "$root" "$mirror" >"$TMP/build.log" 2>&1 || {
        tail -n 30 "$TMP/build.log" >&2
        die "debootstrap failed"
    }
    CHROOT=$root
    mount -t proc proc "$root/proc"
    mount -t sysfs sysfs "$root/sys"
    mount --bind /dev "$root/dev"
    mount --bind /dev/pts "$root/dev/pts"
    cp /etc/resolv.conf "$root/etc/resolv.conf"
    cp "$GUEST_FILES/rootfs.sh" "$root/tmp/rootfs.sh"
    step "installing the guest's packages (wine, wine32:i386, xvfb, cmake, kernel)"
    chroot "$root" /bin/bash /tmp/rootfs.sh "$mirror" "$security" >>"$TMP/build.log" 2>&1 </dev/null || {
        tail -n 30 "$TMP/build.log" >&2
        die "provisioning the guest failed"
    }
    unmount_chroot
    rm -f "$root/tmp/rootfs.sh"

    local kernel initrd
    kernel=$(find "$root/boot" -name 'vmlinuz-*' | sort -V | tail -n1)
    initrd=$(find "$root/boot" -name 'initrd.img-*' | sort -V | tail -n1)
    if [ -z "$kernel" ] || [ -z "$initrd" ]; then die "the guest has no kernel or initrd"; fi
    cp "$kernel" "$TMP/vmlinuz"
    cp "$initrd" "$TMP/initrd.img"
    rm -rf "${root:?}"/boot/*

    step "making the file system"
    truncate -s "${RECIPE_VERSION##* }" "$TMP/rootfs.img"
    mkfs.ext4 -q -F -m 0 -L guest -d "$root" "$TMP/rootfs.img" >>"$TMP/build.log" 2>&1 || {
        tail -n 30 "$TMP/build.log" >&2
        die "mkfs.ext4 failed"
    }
    rm -rf --one-file-system "$root"

    step "first boot: creating the Wine prefix"
    cp "$GUEST_FILES/init.sh" "$GUEST_FILES/setup.sh" "$ctl/"
    echo setup >"$ctl/mode"
    local saved_kernel=$KERNEL saved_initrd=$INITRD rc=0
    KERNEL=$TMP/vmlinuz INITRD=$TMP/initrd.img
    boot_guest "file=$TMP/rootfs.img,format=raw,if=virtio,cache=writeback,discard=unmap" "$ctl" "" 1800 \
        >>"$TMP/build.log" || rc=$?
    KERNEL=$saved_kernel INITRD=$saved_initrd
    if [ "$rc" -ne 0 ] || [ "$(cat "$ctl/rc" 2>/dev/null)" != 0 ]; then
        tail -n 30 "$ctl/out" >&2 || true
        show_guest_logs "$ctl"
        die "the first boot of the guest failed"
    fi
    local up done
    read -r up done < <(awk '{ t[$1] = $2 } END { print t["init"], t["command"] }' "$ctl/times")
    say "  guest up in ${up}s, prefix ready at ${done}s after boot"
    step

    mv -f "$TMP/rootfs.img" "$IMAGE"
    mv -f "$TMP/vmlinuz" "$KERNEL"
    mv -f "$TMP/initrd.img" "$INITRD"
    recipe_stamp >"$STAMP"
    mv -f "$TMP/build.log" "$CACHE/build.log"
    rm -rf --one-file-system "$TMP"
    TMP=""
    exec 9>&-
    say "guest image ready in $(elapsed "$start" "$(now)") s ($(du -h "$IMAGE" | cut -f1) on disk)"
}

# Guest paths that the shared folder must not cover.
check_share_path() {
    local dir=$1 vital
    case "$dir" in
        / | /proc | /proc/* | /sys | /sys/* | /dev | /dev/* | /run | /run/*)
            die "cannot share $dir: the guest needs that path for itself" ;;
    esac
    for vital in /bin /etc /lib /lib64 /sbin /usr /var/lib /root/.wine /tmp/.X11-unix; do
        case "$vital/" in
            "$dir"/* | "$dir/") die "cannot share $dir: it would hide the guest's $vital" ;;
        esac
    done
}

run_command() {
    local share="" limit=3600
    while [ $# -gt 0 ]; do
        case "$1" in
            --share) [ $# -ge 2 ] || usage; share=$2; shift 2 ;;
            --share=*) share=${1#*=}; shift ;;
            --timeout) [ $# -ge 2 ] || usage; limit=$2; shift 2 ;;
            --timeout=*) limit=${1#*=}; shift ;;
            --) shift; break ;;
            *) usage ;;
        esac
    done
    if [ -z "$share" ] || [ $# -eq 0 ]; then usage; fi
    [[ "$limit" =~ ^[0-9]+$ ]] || die "--timeout wants a whole number of seconds"
    [ -d "$share" ] || die "no such folder: $share"
    local real
    share=$(cd "$share" && pwd -L)
    real=$(cd "$share" && pwd -P)
    check_share_path "$share"
    check_share_path "$real"

    ensure_host_tools
    image_ready || build_image

    local start ctl rc=0
    start=$(now)
    TMP=$(mktemp -d "${TMPDIR:-/tmp}/corvanta-guest.XXXXXX")
    ctl=$TMP/ctl
    mkdir -p "$ctl"
    cp "$GUEST_FILES/init.sh" "$ctl/"
    echo run >"$ctl/mode"
    printf '%s\n' "$share" >"$ctl/share"
    printf '%s\n' "$real" >"$ctl/share-real"
    printf '%s' "$*" >"$ctl/command"

    boot_guest "file=$IMAGE,format=raw,if=virtio,snapshot=on,cache=unsafe" "$ctl" "$share" "$limit" || rc=$?
    local total
    total=$(elapsed "$start" "$(now)")
    if [ "$rc" -eq 124 ] || [ "$rc" -eq 137 ]; then
        say "time-out: the guest was stopped after $limit s"
        exit 124
    fi
    if [ ! -f "$ctl/rc" ]; then
        show_guest_logs "$ctl"
        die "the guest stopped without finishing the command (qemu exit $rc)"
    fi
    rc=$(cat "$ctl/rc")
    # Seconds since boot at each step, as the guest saw them.
    local init wine command
    read -r init wine command < <(awk '{ t[$1] = $2 } END { print t["init"], t["wine"], t["command"] }' "$ctl/times")
    say "exit $rc; guest up in ${init}s, wine ready at ${wine}s, command $(elapsed "$wine" "$command")s, total ${total}s"
    exit "$rc"
}

case "${1:-}" in
    build) [ $# -eq 1 ] || usage; build_image ;;
    run) shift; run_command "$@" ;;
    *) usage ;;
esac
