#!/usr/bin/env bash
# The client's real tunnel, end to end, in a small Debian 12 virtual machine: our package is
# installed there, signs in against the simulator, and NetworkManager's L2TP plugin with
# strongSwan, xl2tpd and pppd brings up an L2TP-over-IPsec tunnel to a real server inside the
# machine; guest/run.sh checks the tunnel, its routes, a ping, a dropped link, the exit, two
# refusals and an upgrade through the real pkexec and polkit as an unprivileged user, and prints
# its results on the serial console, which this script reads.
#   tests/vm/run.sh PACKAGE.deb SIMULATOR
# The base image comes from build-image.sh (cached per machine); the package, the simulator and
# the guest scripts go on a small second disk made for this run. The machine has no network
# device. QUORVANE_VM_ACCEL=kvm uses KVM; the default is software emulation, since the nested
# KVM of the machines we test on hangs a stock kernel.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
deb=$1
sim=$2
timeout_s=${QUORVANE_VM_TIMEOUT:-1500}

start=$SECONDS
image=$(bash "$here/build-image.sh")
echo "vm image: $image ($((SECONDS - start)) s)"

run=$(mktemp -d /tmp/quorvane-vm-XXXXXX)
trap 'rm -rf "$run"' EXIT
mkdir "$run/disk"
cp "$here/guest/run.sh" "$here/guest/server.sh" "$here/scenario.json" "$here/strongswan.conf" "$run/disk/"
cp "$deb" "$run/disk/quorvane.deb"
cp "$sim" "$run/disk/quorvane-sim"
# The simulator's HTTPS certificate for the upgrade's download, from an authority of this run that
# only the machine's run trusts.
bash "$here/../../scripts/test-authority.sh" "$run"
cp "$run/ca.pem" "$run/tls.pem" "$run/tls-key.pem" "$run/disk/"
truncate -s 256M "$run/run.img"
mkfs.ext4 -q -F -L qvmrun -d "$run/disk" "$run/run.img"

case "${QUORVANE_VM_ACCEL:-tcg}" in
kvm) accel=(-accel kvm -cpu host) ;;
*) accel=(-accel tcg,thread=multi -cpu max) ;;
esac
console=$run/console.log
boot=$SECONDS
set +e
timeout "$timeout_s" qemu-system-x86_64 "${accel[@]}" -smp 2 -m 1536 -nic none -no-reboot \
  -display none -monitor none -serial "file:$console" \
  -drive "file=$image/root.img,format=raw,if=virtio,snapshot=on" \
  -drive "file=$run/run.img,format=raw,if=virtio" \
  -kernel "$image/vmlinuz" -initrd "$image/initrd.img" \
  -append "root=/dev/vda rw console=ttyS0 quiet loglevel=3 systemd.show_status=0 panic=-1 net.ifnames=0 mitigations=off init_on_alloc=0 apparmor=0 audit=0"
qemu_rc=$?
set -e
tr -d '\r' <"$console" >"$run/console.txt"
grep -E '^QVM-(CHECK|INFO)' "$run/console.txt" || true
echo "vm run: $((SECONDS - boot)) s (qemu exit $qemu_rc)"

first_fail=$(grep -m1 '^QVM-CHECK fail' "$run/console.txt" || true)
if [ -n "$first_fail" ] || ! grep -q '^QVM-DONE' "$run/console.txt"; then
  grep '^QVM-LOG' "$run/console.txt" | tail -n 600 >&2 || true
  if [ -z "$first_fail" ]; then
    [ "$qemu_rc" = 124 ] && echo "vm test: the machine did not finish within $timeout_s s" >&2
    echo "vm test: the run ended early; the console's last lines:" >&2
    tail -n 40 "$run/console.txt" >&2
    exit 1
  fi
  echo "vm test failed: ${first_fail#QVM-CHECK fail }" >&2
  exit 1
fi
echo "vm test passed"
