#!/usr/bin/env bash
# Tests the runs' containment on cgroup v2 for real: builds a small Debian 12 root with a normal
# user (cached in BUILD/vm/, rebuilt when its recipe changes), puts the programs of the build BUILD
# and the package's tracked sources into its image, and boots it in qemu with the host's Debian
# kernel and the unified cgroup v2 hierarchy alone (KVM where a guest boots, else emulation). Its
# init (init.sh) runs the checks of ways.sh as root, as a user with a delegated cgroup and as a
# user without one, and powers off. Prints the checks' lines; exits 0 when all passed, 1 with the
# failing ones when one failed, and 0 with one line that says why when this machine cannot run
# a VM (no qemu, no kernel image, no root, no mirror, a qemu that boots nothing).
# Usage: tests/vm/run.sh BUILD   (as root; VORNA_VM_MIRROR: the Debian mirror for debootstrap)
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)
build=$(cd "${1:?usage: tests/vm/run.sh BUILD}" && pwd)
vm=$build/vm
mirror=${VORNA_VM_MIRROR:-http://deb.debian.org/debian}
# What the checks need beyond minbase's bash, coreutils, util-linux (unshare, setpriv, flock) and
# findutils: python3 for the Python solution and the runner test's sockets, ps, and ip.
packages=python3,procps,iproute2
# The root is made again when this changes.
recipe="bookworm minbase $packages, user jury 1000"
# Bounds in seconds: KVM's boot, emulation's boot, and the whole VM run.
kvm_boot=30 tcg_boot=300 whole=1500

# Ends the script with the one line $* that says why the VM test cannot run here.
skip() {
  echo "vm: skipped: $*"
  exit 0
}

# Stops the qemu started last, if it still runs.
stop_qemu() {
  [[ -z ${qemu_pid:-} ]] || kill "$qemu_pid" 2>/dev/null || true
}
trap stop_qemu EXIT

# Stops the script as failed when the build lacks a program that the checks run.
check_build() {
  local program
  for program in runner judge gen validator vorna_strict vorna_plain CMakeCache.txt \
    tests/runner/runner_fixture tests/runner/runner_without_close_range; do
    [[ -e $build/$program ]] || {
      echo "FAILED: no $build/$program: build all of $build first" >&2
      exit 1
    }
  done
}

# Fills $kernel and $initrd with the host's newest Debian kernel and its initrd; skips without.
find_kernel() {
  kernel=$(find /boot -maxdepth 1 -name 'vmlinuz-*' 2>/dev/null | sort -V | tail -n 1)
  [[ -n $kernel ]] || skip "no kernel image in /boot (apt-get install linux-image-amd64)"
  initrd=/boot/initrd.img-${kernel#/boot/vmlinuz-}
  [[ -r $kernel && -r $initrd ]] || skip "cannot read $kernel and $initrd"
}

# Fills $vm/root with the Debian root of $recipe and its user, unless the one there was made by
# the same recipe; skips when debootstrap fails, as it does without the mirror.
build_root() {
  [[ ! -d $vm/root || $(cat "$vm/root.recipe" 2>/dev/null) != "$recipe" ]] || return 0
  rm -rf "$vm/root" "$vm/root.recipe"
  mkdir -p "$vm"
  if ! timeout 900 debootstrap --variant=minbase --include="$packages" bookworm \
    "$vm/root" "$mirror" >"$vm/debootstrap.log" 2>&1; then
    rm -rf "$vm/root"
    skip "debootstrap cannot build a Debian 12 root from $mirror: $(tail -n 1 "$vm/debootstrap.log")"
  fi
  echo 'jury:x:1000:1000::/home/jury:/bin/bash' >>"$vm/root/etc/passwd"
  echo 'jury:x:1000:' >>"$vm/root/etc/group"
  echo 'jury:!:19000:0:99999:7:::' >>"$vm/root/etc/shadow"
  install -d -o 1000 -g 1000 "$vm/root/home/jury"
  rm -rf "$vm/root/var/cache/apt/archives"/*.deb
  echo "$recipe" >"$vm/root.recipe"
}

# Fills $vm/root.img, an ext4 image of the root with the init, the programs of the build (its
# programs, the tests' fixtures, and CMakeCache.txt, which the job reads) and the tracked sources.
make_image() {
  local payload=$vm/root/vorna
  rm -rf "$payload"
  mkdir -p "$payload/build" "$payload/src"
  install -m 755 "$here/init.sh" "$vm/root/sbin/vorna-init"
  (cd "$build" && {
    find . -maxdepth 1 -type f \( -executable -o -name CMakeCache.txt \) -print0
    find tests -name CMakeFiles -prune -o -type f -executable -print0
  } | xargs -0 cp --parents -t "$payload/build")
  (cd "$root" && git ls-files -z | xargs -0 cp --parents -t "$payload/src")
  rm -f "$vm/root.img"
  mke2fs -q -t ext4 -d "$vm/root" "$vm/root.img" "$(($(du -sm "$vm/root" | cut -f1) + 512))M" >/dev/null
}

# Starts qemu with the accelerator $1 on the image, its console (the serial port) into
# $vm/console.log; fills $qemu_pid.
start_qemu() {
  local cpu=max cores
  [[ $1 == tcg ]] && set -- tcg,thread=multi || cpu=host
  cores=$(nproc)
  ((cores <= 4)) || cores=4
  timeout "$whole" qemu-system-x86_64 -accel "$1" -cpu "$cpu" -smp "$cores" -m 3072 -nographic \
    -monitor none -no-reboot -nic none -kernel "$kernel" -initrd "$initrd" \
    -drive "file=$vm/root.img,format=raw,if=virtio" \
    -append "root=/dev/vda rw console=ttyS0 quiet panic=-1 init=/sbin/vorna-init cgroup_no_v1=all" \
    </dev/null >"$vm/console.log" 2>&1 &
  qemu_pid=$!
}

# Succeeds when the VM's init says that it has booted within $1 seconds; else stops qemu.
booted() {
  local deadline=$((SECONDS + $1))
  until grep -q '^vm: booted' "$vm/console.log"; do
    if ! kill -0 "$qemu_pid" 2>/dev/null || ((SECONDS >= deadline)); then
      stop_qemu
      wait "$qemu_pid" 2>/dev/null || true
      return 1
    fi
    sleep 1
  done
}

command -v qemu-system-x86_64 >/dev/null || skip "no qemu-system-x86_64 (apt-get install qemu-system-x86)"
command -v debootstrap >/dev/null || skip "no debootstrap (apt-get install debootstrap)"
command -v mke2fs >/dev/null || skip "no mke2fs (apt-get install e2fsprogs)"
((EUID == 0)) || skip "building the VM's root (debootstrap, the files of root and jury) needs root"
check_build
find_kernel
build_root
make_image
start=$SECONDS
accel=KVM
if ! [[ -r /dev/kvm && -w /dev/kvm ]] || ! { start_qemu kvm && booted "$kvm_boot"; }; then
  accel="TCG (emulation)"
  start_qemu tcg
  booted "$tcg_boot" || skip "qemu boots no VM here: $(tr -d '\r' <"$vm/console.log" | grep -v '^$' | tail -n 1)"
fi
wait "$qemu_pid" || true
qemu_pid=
console=$(tr -d '\r' <"$vm/console.log")
grep '^vm: ' <<<"$console" | grep -v '^vm: \(booted\|checks done\)' || true
took=$((SECONDS - start))
echo "vm: $accel, $((took / 60)) min $((took % 60)) s; the console is in $vm/console.log"
failed=$(grep '^vm: FAIL' <<<"$console" || true)
grep -q '^vm: checks done' <<<"$console" ||
  failed+=${failed:+$'\n'}"vm: FAIL the VM stopped before its checks ended (a bound of $whole s): $(tail -n 3 <<<"$console")"
if [[ -n $failed ]]; then
  echo "$failed" >&2
  exit 1
fi
echo "vm: every check passed"
