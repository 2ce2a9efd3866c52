#!/usr/bin/env bash
# The Windows half of the VM test: boots the same qemu guest as scripts/vm-test.sh and runs the
# Windows build's packed programs under wine there, against kernel HID devices that the Linux
# build's tovikdfu-devsim creates through /dev/uhid; wine reaches them through its HID bus on
# hidraw, as it would a real dongle. The steps are in scripts/vm/windows-guest-steps.sh.
#
# usage: scripts/vm-windows-test.sh WINDOWS_BUILD_DIR LINUX_BUILD_DIR
# Exit status: 0 passed, 1 failed, 77 skipped (wine, qemu, the kernel or the Linux build cannot
# be had on this machine). The guest's share, with the logs and the pictures, stays in
# WINDOWS_BUILD_DIR/vm-windows.
set -euo pipefail

usage="usage: scripts/vm-windows-test.sh WINDOWS_BUILD_DIR LINUX_BUILD_DIR"
windows_build=$(realpath "${1:?$usage}")
linux_build=$(realpath "${2:?$usage}")
source_dir=$(cd "$(dirname "$0")/.." && pwd)
skip() {
  echo "vm-windows-test: SKIPPED: $*"
  exit 77
}

wine64=${WINE64:-/usr/lib/wine/wine64}
wineserver=$(dirname "$wine64")/wineserver
if [ ! -x "$wine64" ] || [ ! -x "$wineserver" ]; then skip "wine64 is not installed"; fi
for tool in Xvfb xdotool xwd xwdtopnm pnmtopng; do
  command -v "$tool" >/dev/null || skip "$tool is not installed (scripts/install-deps.sh --windows)"
done
[ -x /lib/systemd/systemd-udevd ] ||
  skip "systemd-udevd, by which wine hears of hot plug, is not installed"
linux_cli=$linux_build/src/cli/tovikdfu-cli
devsim=$linux_build/tools/devsim/tovikdfu-devsim
if [ ! -x "$linux_cli" ] || [ ! -x "$devsim" ]; then
  skip "the Linux build's tovikdfu-cli and tovikdfu-devsim are not in $linux_build"
fi

share=$windows_build/vm-windows
rm -rf "$share"
mkdir -p "$share/tmp" "$share/programs"

# The packed copies, packed here (packing only appends to the file); hidapi lists a uhid device
# without an interface number, so the filter selects on the ids.
image=$source_dir/testdata/mcuboot/ecdsa-p256-padded.bin
pack() {  # pack TOOL OUT LANGUAGE
  "$linux_cli" pack --tool "$1" --image "$image" --out "$share/programs/$2" --caption "VM HID" \
    --vid 0x1915 --pid 0x520F --language "$3" --filter vid_1915 >/dev/null
}
pack "$windows_build/src/cli/tovikdfu-cli.exe" upgrader.exe en
pack "$windows_build/src/app/tovikdfu.exe" window-en.exe en
pack "$windows_build/src/app/tovikdfu.exe" window-zh.exe zh
pack "$windows_build/src/station_app/tovikdfu-station.exe" station.exe en

# The wine prefix, made here (the guest would take minutes for it) with wine's HID bus on hidraw:
# winebus starts its udev bus only with its SDL bus off, and DisableInput hides the evdev device
# it would add beside each.
prefix=$share/prefix
"$source_dir/scripts/wine-prefix.sh" start "$prefix" "$wine64" "$wineserver"
WINEPREFIX=$prefix WINEDEBUG=-all "$wine64" reg add \
  'HKLM\System\CurrentControlSet\Services\winebus' /v 'Enable SDL' /t REG_DWORD /d 0 /f \
  </dev/null >/dev/null 2>&1
WINEPREFIX=$prefix WINEDEBUG=-all "$wine64" reg add \
  'HKLM\System\CurrentControlSet\Services\winebus' /v DisableInput /t REG_DWORD /d 1 /f \
  </dev/null >/dev/null 2>&1
# The registry reaches its files when the server ends.
WINEPREFIX=$prefix "$wineserver" -k </dev/null >/dev/null 2>&1 || true
WINEPREFIX=$prefix "$wineserver" -w </dev/null >/dev/null 2>&1 || true
grep -q '"Enable SDL"=dword:00000000' "$prefix/system.reg" ||
  { echo "vm-windows-test: FAILED: the prefix lacks winebus's setting"; exit 1; }

guest_steps="SHARE='$share' LINUX_BUILD='$linux_build' bash scripts/vm/windows-guest-steps.sh"
exec "$source_dir/scripts/vm/boot.sh" vm-windows-test "$share" 1200 2048 \
  "cd '$source_dir' && $guest_steps"
