#!/usr/bin/env bash
# Installs every Debian package that building, testing and the demo need; with --windows, also
# what the Windows build and its tests under wine need (about 1.1 GB installed), and nothing else.
# Idempotent: when everything is present it only checks and exits.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git
  clang libclang-rt-14-dev        # libFuzzer and the sanitizer runtimes for clang
  libhidapi-dev                   # names the hidapi version whose source the build compiles
  libudev-dev patch               # hidapi's hidraw backend; the project's fixes to its source
  qt6-base-dev qt6-base-dev-tools libgl-dev  # the window
  qt6-translations-l10n           # Qt's own texts (standard buttons, menus) in Chinese
  qt6-svg-dev                     # the icons, rendered from SVG at build time
  libssl-dev                      # SHA-256 (libcrypto)
  zlib1g-dev                      # CRC-32 of the emulated devices, the lock names and the tests
  libisal-dev                     # CRC-32 of the package load (ISA-L, folding by carry-less multiply)
  libcli11-dev                    # command-line parsing of the companion program
  nlohmann-json3-dev              # JSON output and emulated-device descriptions
  libgtest-dev libgmock-dev libbenchmark-dev
  file lintian help2man           # the Debian package: cpack's library scan, its check, manual pages
  xvfb xauth                      # the window without a screen
  fonts-liberation                # metric-compatible "Times New Roman"
  fonts-wqy-microhei              # CJK glyphs for the Chinese texts
  qemu-system-x86 busybox-static  # a Linux guest with a kernel HID device (scripts/vm-test.sh)
  kmod cpio                       # reading kernel modules' dependencies, packing the guest's initramfs
)
if [ "${1:-}" = --windows ]; then
  packages=(
    g++-mingw-w64-x86-64-posix    # the cross compiler, with the thread model std::jthread needs
    libz-mingw-w64-dev            # zlib for Windows, linked statically
    # The static Qt for Windows, built from Debian's Qt source (scripts/build-qt-windows.sh) with
    # the host's Qt tools of the list above; these usually come with build-essential already:
    perl                          # Qt's build generates its module headers with a Perl script
    xz-utils                      # Debian's tarballs of Qt's source and its security fix
    wine64                        # runs the Windows tests and programs here
    openssl                       # keys and signatures for the Windows build's signature checks
    # The Windows half of the VM test (scripts/vm-windows-test.sh): hot plug under wine needs
    # udevd in the guest; the window there is clicked as a person would, and photographed.
    udev                          # systemd-udevd, which wine's HID bus hears devices come and go by
    xdotool                       # finds the window and clicks its buttons on Xvfb
    x11-apps netpbm               # xwd takes the screen; xwdtopnm and pnmtopng make it a PNG
  )
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${db:Status-Status}' "$p" 2>/dev/null | grep -qx installed; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
echo "install-deps: installing ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
# One line per step that takes time (a download, a package set up) rather than silence or apt's
# full chatter; errors still reach the terminal on stderr.
apt_progress() {
  grep --line-buffered -E '^(Get:|Fetched|Setting up|[0-9]+ upgraded)' || true
}
$sudo apt-get update -q | apt_progress
$sudo apt-get install -y -q --no-install-recommends "${missing[@]}" | apt_progress
