#!/usr/bin/env bash
# Makes the test machine's base image from Debian packages: a bookworm root file system with the
# kernel, NetworkManager with its L2TP plugin, strongSwan, xl2tpd, pppd and the client's runtime
# libraries (packages.txt), and the boot service that runs whatever the per-run disk carries
# (image/). The result is cached under /var/cache/quorvane-vm/<hash of those files>/ and built
# only once per machine; it never depends on our build.
#   build-image.sh            prints the cache folder, building it first when missing
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
cache_root=${QUORVANE_VM_CACHE:-/var/cache/quorvane-vm}
mirror=${QUORVANE_VM_MIRROR:-http://deb.debian.org/debian}

key=$(cd "$here" && cat packages.txt build-image.sh image/* | sha256sum | cut -c1-16)
dest=$cache_root/$key
if [ -f "$dest/root.img" ] && [ -f "$dest/vmlinuz" ] && [ -f "$dest/initrd.img" ]; then
  echo "$dest"
  exit 0
fi

mkdir -p "$cache_root"
work=$(mktemp -d "$cache_root/build.XXXXXX")
trap 'rm -rf "$work"' EXIT
root=$work/root
include=$(grep -v '^\s*#' "$here/packages.txt" | grep -v '^\s*$' | paste -sd, -)

echo "building the test machine's image in $dest (debootstrap from $mirror)" >&2
debootstrap --variant=minbase --include="$include" bookworm "$root" "$mirror" >"$work/debootstrap.log" 2>&1 || {
  tail -n 30 "$work/debootstrap.log" >&2
  exit 1
}

# No network to the outside and no interactive console: the serial line belongs to the test.
echo qvm >"$root/etc/hostname"
printf '127.0.0.1 localhost\n127.0.1.1 qvm\n' >"$root/etc/hosts"
echo '/dev/vda / ext4 rw,noatime 0 1' >"$root/etc/fstab"
: >"$root/etc/resolv.conf"
for unit in serial-getty@ttyS0.service getty@tty1.service strongswan-starter.service ipsec.service \
            xl2tpd.service apt-daily.timer apt-daily-upgrade.timer e2scrub_all.timer fstrim.timer \
            systemd-timesyncd.service ModemManager.service wpa_supplicant.service; do
  ln -sf /dev/null "$root/etc/systemd/system/$unit"
done
install -m 0755 "$here/image/quorvane-vm-boot" "$root/usr/local/sbin/quorvane-vm-boot"
install -m 0644 "$here/image/quorvane-vm-boot.service" "$root/etc/systemd/system/quorvane-vm-boot.service"
ln -sf /etc/systemd/system/quorvane-vm-boot.service "$root/etc/systemd/system/multi-user.target.wants/quorvane-vm-boot.service"
rm -rf "$root/var/cache/apt/archives/"*.deb "$root/var/lib/apt/lists/"*

cp -L "$root/vmlinuz" "$work/vmlinuz"
cp -L "$root/initrd.img" "$work/initrd.img"
truncate -s 2G "$work/root.img"
mkfs.ext4 -q -F -L qvmroot -d "$root" "$work/root.img"
rm -rf "$root"
mkdir -p "$dest"
mv "$work/vmlinuz" "$work/initrd.img" "$dest/"
mv "$work/root.img" "$dest/root.img"
echo "$dest"
