#!/usr/bin/env bash
# Boots Debian's kernel under qemu and runs the released, hidapi-linked programs of BUILD_DIR
# against a kernel HID device that tovikdfu-devsim creates through /dev/uhid: list, versions, a
# full upgrade with its restart, a second copy refused while the first holds the device, an
# acknowledgement time-out, two devices told apart by their serial numbers (only the chosen one
# is upgraded; the system's failure reasons reach each device's channel, also with several
# threads opening at once), a station run upgrading two devices at once with a record per device,
# then finding both current, and another where one device stops answering and the other is
# upgraded all the same, and the window upgrading through its own workers.
#
# usage: scripts/vm-test.sh BUILD_DIR
# Exit status: 0 passed, 1 failed, 77 skipped (qemu or the kernel cannot be had on this machine).
# The kernel package is cached in ${XDG_CACHE_HOME:-~/.cache}/tovikdfu-vm; the guest's share,
# with its screenshot, stays in BUILD_DIR/vm.
set -euo pipefail

build=$(realpath "${1:?usage: scripts/vm-test.sh BUILD_DIR}")
source_dir=$(cd "$(dirname "$0")/.." && pwd)
skip() {
  echo "vm-test: SKIPPED: $*"
  exit 77
}

command -v qemu-system-x86_64 >/dev/null || skip "qemu-system-x86_64 is not installed"
busybox=$(command -v busybox) || skip "busybox-static is not installed"
if ldd "$busybox" >/dev/null 2>&1; then skip "$busybox is not the static busybox"; fi

# The kernel: Debian's current generic one, unpacked rather than installed.
cache=${XDG_CACHE_HOME:-$HOME/.cache}/tovikdfu-vm
package=$(apt-cache depends linux-image-amd64 2>/dev/null | awk '/Depends: linux-image-[0-9]/ { print $2; exit }')
[ -n "$package" ] || skip "apt-cache does not know linux-image-amd64"
kernel_root=$cache/$package
if [ ! -d "$kernel_root/lib/modules" ]; then
  echo "vm-test: fetching $package"
  mkdir -p "$cache"
  rm -rf "$kernel_root" "$cache"/*.deb
  (cd "$cache" && apt-get download "$package" >/dev/null 2>&1) || skip "cannot download $package"
  dpkg-deb -x "$cache/$package"_*.deb "$kernel_root.part" && mv "$kernel_root.part" "$kernel_root"
  rm -f "$cache/$package"_*.deb
fi
vmlinuz=$(ls "$kernel_root"/boot/vmlinuz-*)
modules_dir=$(ls -d "$kernel_root"/lib/modules/*)

# Modules in load order: each after the modules it depends on (the package has no modules.dep).
declare -A module_path=() loaded=()
while IFS= read -r file; do
  name=$(basename "$file" .ko)
  module_path[${name//-/_}]=$file
done < <(find "$modules_dir" -name '*.ko')
order=()
add_module() {
  local name=${1//-/_} dependency
  [ -n "${loaded[$name]:-}" ] && return
  [ -n "${module_path[$name]:-}" ] || { echo "vm-test: module $name not in $package" >&2; exit 1; }
  for dependency in $(modinfo -F depends "${module_path[$name]}" | tr ',' ' '); do
    add_module "$dependency"
  done
  loaded[$name]=1
  order+=("$name")
}
for module in virtio_pci 9pnet_virtio 9p hid uhid hid_generic; do add_module "$module"; done

# The share: the guest's only writable place, also where the packed tools and the results are.
share=$build/vm
rm -rf "$share"
mkdir -p "$share/tmp" "$share/initramfs/bin" "$share/initramfs/modules"
cli=$build/src/cli/tovikdfu-cli
# hidapi lists a uhid device without an interface number, so the filter selects on the ids.
"$cli" pack --tool "$cli" --image "$source_dir/testdata/mcuboot/ecdsa-p256-padded.bin" \
  --out "$share/upgrader" --caption "VM" --vid 0x1915 --pid 0x520F --language en \
  --filter "vid_1915" >/dev/null
cp "$cli" "$share/plain-cli"

# The initramfs: busybox, the modules, the first stage and what it is to run.
initramfs=$share/initramfs
cp "$busybox" "$initramfs/bin/busybox"
cp "$source_dir/scripts/vm/init" "$initramfs/init"
for name in "${order[@]}"; do
  cp "${module_path[$name]}" "$initramfs/modules/$name.ko"
  echo "$name.ko" >> "$initramfs/modules/order"
done
guest_command="cd '$source_dir' && SHARE='$share' BUILD='$build' bash scripts/vm/guest-steps.sh"
printf 'SHARE=%q\nGUEST_COMMAND=%q\n' "$share" "$guest_command" > "$initramfs/vm.env"
(cd "$initramfs" && find . | cpio -o -H newc --quiet | gzip -1) > "$share/initramfs.gz"

echo "vm-test: booting $package under qemu (TCG)"
started=$(date +%s)
qemu_status=0
timeout 900 qemu-system-x86_64 -machine q35 -accel tcg,thread=multi -smp 2 -m 1536 \
  -nographic -nic none -no-reboot -fw_cfg name=etc/sercon-port,string=0 \
  -kernel "$vmlinuz" -initrd "$share/initramfs.gz" \
  -append "console=ttyS0 quiet loglevel=3 panic=-1" \
  -virtfs local,path=/,mount_tag=hostroot,security_model=none,readonly=on,multidevs=remap \
  -virtfs "local,path=$share,mount_tag=share,security_model=none,multidevs=remap" \
  -device isa-debug-exit,iobase=0xf4,iosize=0x04 2>&1 | tee "$share/console.log" ||
  qemu_status=$?
echo "vm-test: the guest ran $(($(date +%s) - started)) s"

if ! grep -q "vm: first stage running" "$share/console.log"; then
  # Not a fault of the programs under test: this machine cannot run the guest at all.
  skip "qemu could not start the guest (status $qemu_status)"
fi
if [ ! -f "$share/status" ]; then
  echo "vm-test: FAILED: the guest did not finish its steps"
  exit 1
fi
status=$(cat "$share/status")
[ "$status" = 0 ] && echo "vm-test: passed" || echo "vm-test: FAILED (status $status)"
[ "$status" = 0 ]
