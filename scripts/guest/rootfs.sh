#!/bin/bash
# Provisions the guest's root file system. guest.sh runs it inside a chroot of a fresh
# debootstrap (minbase) tree: usage rootfs.sh MIRROR [SECURITY_MIRROR]
# Nothing here may run 32-bit code: the machine that builds the image cannot.
set -euo pipefail
export DEBIAN_FRONTEND=noninteractive LC_ALL=C.UTF-8
mirror=$1
security=${2:-}

{
    echo "deb $mirror bookworm main"
    echo "deb $mirror bookworm-updates main"
    [ -z "$security" ] || echo "deb $security bookworm-security main"
} >/etc/apt/sources.list

cat >/etc/apt/apt.conf.d/90guest <<'EOF'
APT::Install-Recommends "false";
APT::Install-Suggests "false";
Acquire::Retries "3";
EOF
# Documentation and translations are dead weight in a throwaway test machine.
cat >/etc/dpkg/dpkg.cfg.d/90guest-nodoc <<'EOF'
path-exclude /usr/share/doc/*
path-exclude /usr/share/man/*
path-exclude /usr/share/info/*
path-exclude /usr/share/locale/*
path-exclude /usr/share/lintian/*
EOF
# No services are started while packages install.
printf '#!/bin/sh\nexit 101\n' >/usr/sbin/policy-rc.d
chmod +x /usr/sbin/policy-rc.d

dpkg --add-architecture i386
apt-get update -qq

# A small initrd: just what mounts the virtio disk and the 9p shares.
apt-get install -y -qq initramfs-tools >/dev/null
cat >/etc/initramfs-tools/conf.d/guest <<'EOF'
MODULES=list
COMPRESS=gzip
EOF
printf '%s\n' virtio_pci virtio_blk crc32c_generic ext4 9pnet_virtio 9p >>/etc/initramfs-tools/modules

# winex11 loads these X libraries at run time, so wine32 does not depend on them.
x86_libs=(libxrender1 libxrandr2 libxcursor1 libxi6 libxinerama1 libxcomposite1 libxfixes3
    libxxf86vm1 libgnutls30 libfreetype6 libfontconfig1)
apt-get install -y -qq linux-image-amd64 wine wine32:i386 xvfb xauth fonts-wine cmake \
    iproute2 procps "${x86_libs[@]/%/:i386}" >/dev/null

# What every command in the guest sees (the run-time init sources it).
cat >/etc/guest.env <<'EOF'
export HOME=/root USER=root LOGNAME=root LANG=C.UTF-8
export PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin
export WINEPREFIX=/root/.wine WINEARCH=win32 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
export DISPLAY=:99
EOF

# PID 1: mounts the control folder that the host shares and hands over to the init in it,
# so the boot logic can change without a new image.
cat >/sbin/guest-init <<'EOF'
#!/bin/sh
mountpoint -q /proc || mount -t proc proc /proc
mkdir -p /run/ctl
if mount -t 9p -o trans=virtio,version=9p2000.L,msize=512000 ctl /run/ctl && [ -f /run/ctl/init.sh ]; then
    exec /bin/bash /run/ctl/init.sh
fi
echo "guest-init: no control folder shared by the host" >&2
echo o >/proc/sysrq-trigger
sleep 60
EOF
chmod +x /sbin/guest-init

echo corvanta-guest >/etc/hostname
printf '127.0.0.1 localhost\n127.0.1.1 corvanta-guest\n::1 localhost\n' >/etc/hosts

apt-get clean
rm -rf /var/lib/apt/lists/* /var/cache/apt/*.bin /var/log/apt/* /var/log/dpkg.log \
    /usr/sbin/policy-rc.d /etc/resolv.conf
: >/etc/resolv.conf
