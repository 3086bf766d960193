#!/bin/bash
# The VM's init (PID 1, /sbin/vorna-init in its image): mounts what the checks need, the unified
# cgroup v2 hierarchy alone at /sys/fs/cgroup, runs the checks of /vorna/src/tests/vm/ways.sh and
# powers off. Its lines go to the serial console, which run.sh reads.
# Usage: the kernel's init=/sbin/vorna-init
set -uo pipefail
export PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8

# The initrd hands over /dev, /proc, /sys and /run mounted; the rest is up to init.
mountpoint -q /proc || mount -t proc proc /proc
mountpoint -q /sys || mount -t sysfs sysfs /sys
mountpoint -q /sys/fs/cgroup || mount -t cgroup2 cgroup2 /sys/fs/cgroup
mount -t tmpfs -o mode=1777 tmpfs /tmp
mkdir -p /dev/shm /dev/pts
mount -t tmpfs -o mode=1777 tmpfs /dev/shm
mount -t devpts devpts /dev/pts
hostname vorna-vm
# A machine has its loopback up: the runs without namespaces reach it, as the runner test expects.
ip link set lo up
# After the firmware's last line, which has no line end.
echo
echo "vm: booted"
bash /vorna/src/tests/vm/ways.sh
echo "vm: checks done"
sync
# Powers off at once; were that to fail, init's end panics the kernel, and qemu -no-reboot ends.
echo o >/proc/sysrq-trigger
sleep 10
