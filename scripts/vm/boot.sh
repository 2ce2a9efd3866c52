#!/usr/bin/env bash
# Boots Debian's current kernel under qemu (TCG) with the host's root shared read-only and SHARE
# shared writable, and runs GUEST_COMMAND there as root, in the host's root; the caller has put
# in SHARE what the command needs. Both halves of the VM test boot their guest through here.
#
# usage: scripts/vm/boot.sh NAME SHARE TIMEOUT_S MEMORY_MB GUEST_COMMAND
# NAME prefixes the messages. Exit status: the guest command's (0 passed), 1 when the guest did
# not finish, 77 when qemu or the kernel cannot be had on this machine. The console is kept in
# SHARE/console.log. The kernel package is cached in ${XDG_CACHE_HOME:-~/.cache}/tovikdfu-vm.
set -euo pipefail

usage="usage: scripts/vm/boot.sh NAME SHARE TIMEOUT_S MEMORY_MB GUEST_COMMAND"
[ $# -eq 5 ] || { echo "$usage" >&2; exit 2; }
name=$1 share=$(realpath "$2") timeout_s=$3 memory_mb=$4 guest_command=$5
script_dir=$(cd "$(dirname "$0")" && pwd)
skip() {
  echo "$name: SKIPPED: $*"
  exit 77
}

command -v qemu-system-x86_64 >/dev/null || skip "qemu-system-x86_64 is not installed"
busybox=$(command -v busybox) || skip "busybox-static is not installed"
if ldd "$busybox" >/dev/null 2>&1; then skip "$busybox is not the static busybox"; fi

# The kernel: Debian's current generic one, unpacked rather than installed. Two guests may boot
# at once (the release and the Windows test runs): the first to fetch it holds the others off.
cache=${XDG_CACHE_HOME:-$HOME/.cache}/tovikdfu-vm
mkdir -p "$cache"
package=$(apt-cache depends linux-image-amd64 2>/dev/null |
  awk '/Depends: linux-image-[0-9]/ { print $2; exit }')
[ -n "$package" ] || skip "apt-cache does not know linux-image-amd64"
kernel_root=$cache/$package
exec 9>"$cache/fetch.lock"
flock 9
if [ ! -d "$kernel_root/lib/modules" ]; then
  echo "$name: fetching $package"
  rm -rf "$kernel_root" "$cache"/*.deb
  (cd "$cache" && apt-get download "$package" >/dev/null 2>&1) || skip "cannot download $package"
  dpkg-deb -x "$cache/$package"_*.deb "$kernel_root.part" && mv "$kernel_root.part" "$kernel_root"
  rm -f "$cache/$package"_*.deb
fi
flock -u 9
exec 9>&-  # qemu, started below, must not hold it
vmlinuz=$(ls "$kernel_root"/boot/vmlinuz-*)
modules_dir=$(ls -d "$kernel_root"/lib/modules/*)

# Modules in load order: each after the modules it depends on (the package has no modules.dep).
declare -A module_path=() loaded=()
while IFS= read -r file; do
  module=$(basename "$file" .ko)
  module_path[${module//-/_}]=$file
done < <(find "$modules_dir" -name '*.ko')
order=()
add_module() {
  local module=${1//-/_} dependency
  [ -n "${loaded[$module]:-}" ] && return
  [ -n "${module_path[$module]:-}" ] ||
    { echo "$name: module $module not in $package" >&2; exit 1; }
  for dependency in $(modinfo -F depends "${module_path[$module]}" | tr ',' ' '); do
    add_module "$dependency"
  done
  loaded[$module]=1
  order+=("$module")
}
for module in virtio_pci 9pnet_virtio 9p overlay hid uhid hid_generic; do add_module "$module"; done

# The initramfs: busybox, the modules, the first stage and what it is to run.
initramfs=$share/initramfs
rm -rf "$initramfs" "$share/status"
mkdir -p "$initramfs/bin" "$initramfs/modules"
cp "$busybox" "$initramfs/bin/busybox"
cp "$script_dir/init" "$initramfs/init"
for module in "${order[@]}"; do
  cp "${module_path[$module]}" "$initramfs/modules/$module.ko"
  echo "$module.ko" >> "$initramfs/modules/order"
done
printf 'SHARE=%q\nGUEST_COMMAND=%q\n' "$share" "$guest_command" > "$initramfs/vm.env"
(cd "$initramfs" && find . | cpio -o -H newc --quiet | gzip -1) > "$share/initramfs.gz"

echo "$name: booting $package under qemu (TCG)"
started=$(date +%s)
qemu_status=0
timeout "$timeout_s" qemu-system-x86_64 -machine q35 -accel tcg,thread=multi -smp 2 \
  -m "$memory_mb" -nographic -nic none -no-reboot -fw_cfg name=etc/sercon-port,string=0 \
  -kernel "$vmlinuz" -initrd "$share/initramfs.gz" \
  -append "console=ttyS0 quiet loglevel=3 panic=-1" \
  -virtfs local,path=/,mount_tag=hostroot,security_model=none,readonly=on,multidevs=remap \
  -virtfs "local,path=$share,mount_tag=share,security_model=none,multidevs=remap" \
  -device isa-debug-exit,iobase=0xf4,iosize=0x04 2>&1 | tee "$share/console.log" ||
  qemu_status=$?
echo "$name: the guest ran $(($(date +%s) - started)) s"

if ! grep -q "vm: first stage running" "$share/console.log"; then
  # Not a fault of the programs under test: this machine cannot run the guest at all.
  skip "qemu could not start the guest (status $qemu_status)"
fi
if [ ! -f "$share/status" ]; then
  echo "$name: FAILED: the guest did not finish its steps"
  exit 1
fi
status=$(cat "$share/status")
[ "$status" = 0 ] && echo "$name: passed" || echo "$name: FAILED (status $status)"
[ "$status" = 0 ]
