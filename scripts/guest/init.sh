#!/bin/bash
# PID 1 of a guest boot, handed over from /sbin/guest-init. The host shares this folder as
# /run/ctl with the files:
#   mode     "run" (run the command in the shared folder) or "setup" (first boot of a new image)
#   share    the host folder shared as "share", mounted here at the same absolute path
#   command  the shell command line to run there
# and this script writes back:
#   out      everything the command printed (stdout and stderr, in order)
#   times    seconds since boot at each step, for the host's summary
#   rc       the command's exit code, written last
# Then it ends every process and powers the machine off.
set -u
ctl=/run/ctl
uptime_s() { cut -d' ' -f1 /proc/uptime; }
mark() { echo "$1 $(uptime_s)" >>"$ctl/times"; }
mark init

mountpoint -q /sys || mount -t sysfs sysfs /sys
mountpoint -q /dev || mount -t devtmpfs devtmpfs /dev
mkdir -p /dev/pts /dev/shm
mountpoint -q /dev/pts || mount -t devpts devpts /dev/pts
mountpoint -q /dev/shm || mount -t tmpfs -o mode=1777 tmpfs /dev/shm
mountpoint -q /run || mount -t tmpfs -o mode=755 tmpfs /run
mount -t tmpfs -o mode=1777 tmpfs /tmp
ip link set lo up 2>/dev/null
hostname corvanta-guest

# shellcheck source=/dev/null
. /etc/guest.env
mode=$(cat "$ctl/mode")

finish() {
    local rc=$1
    cd /
    wineserver -k 2>/dev/null
    kill -TERM -1 2>/dev/null
    sleep 0.5
    kill -KILL -1 2>/dev/null
    sync
    echo "$rc" >"$ctl/rc.tmp" && mv "$ctl/rc.tmp" "$ctl/rc"
    sync
    umount -a -t 9p -l 2>/dev/null
    echo o >/proc/sysrq-trigger
    sleep 60
}

fail() {
    echo "guest: $*" >>"$ctl/out"
    finish 125
}

if [ "$mode" = run ]; then
    share=$(cat "$ctl/share")
    mkdir -p "$share" || fail "cannot create $share"
    # Wine loads a PE section whose file offset is not page-aligned (every MinGW executable)
    # with one pread into fresh memory and ignores a short count. Over uncached 9p
    # (cache=none or mmap) the code beyond about the first half megabyte of a large test
    # executable stayed zero and the process faulted on entry; through the page cache
    # ("loose") the sections arrive whole. The host leaves the folder alone during the run.
    mount -t 9p -o trans=virtio,version=9p2000.L,msize=512000,cache=loose share "$share" ||
        fail "cannot mount the shared folder at $share"
    # CMake may have recorded the folder's real path rather than the one given: serve both.
    real=$(cat "$ctl/share-real" 2>/dev/null)
    if [ -n "$real" ] && [ "$real" != "$share" ]; then
        mkdir -p "$real" && mount --bind "$share" "$real"
    fi
fi

# A display for the Windows GUI code.
Xvfb "$DISPLAY" -screen 0 1280x1024x24 -nolisten tcp -noreset >/tmp/xvfb.log 2>&1 &
for _ in $(seq 100); do
    [ -S "/tmp/.X11-unix/X${DISPLAY#:}" ] && break
    sleep 0.1
done
[ -S "/tmp/.X11-unix/X${DISPLAY#:}" ] || fail "Xvfb did not start: $(cat /tmp/xvfb.log)"
mark display

if [ "$mode" = setup ]; then
    bash "$ctl/setup.sh" >>"$ctl/out" 2>&1 </dev/null
    rc=$?
    mark command
    finish $rc
fi

# One Windows process lives for the whole run, so the Wine services stay up and every
# later wine start is quick. It waits on a pipe that nobody writes to.
mkfifo /run/wine-keep
sleep infinity >/run/wine-keep &
wine cmd /k </run/wine-keep >/dev/null 2>&1 &
wine cmd /c exit 0 >/dev/null 2>&1 </dev/null
mark wine

cd "$share" || fail "cannot enter $share"
bash -c "$(cat "$ctl/command")" >>"$ctl/out" 2>&1 </dev/null
rc=$?
mark command
finish $rc
