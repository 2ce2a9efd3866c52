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

# The share: the guest's only writable place, also where the packed tools and the results are.
share=$build/vm
rm -rf "$share"
mkdir -p "$share/tmp"
cli=$build/src/cli/tovikdfu-cli
# hidapi lists a uhid device without an interface number, so the filter selects on the ids.
"$cli" pack --tool "$cli" --image "$source_dir/testdata/mcuboot/ecdsa-p256-padded.bin" \
  --out "$share/upgrader" --caption "VM" --vid 0x1915 --pid 0x520F --language en \
  --filter "vid_1915" >/dev/null
cp "$cli" "$share/plain-cli"

exec "$source_dir/scripts/vm/boot.sh" vm-test "$share" 900 1536 \
  "cd '$source_dir' && SHARE='$share' BUILD='$build' bash scripts/vm/guest-steps.sh"
