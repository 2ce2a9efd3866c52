#!/usr/bin/env bash
# Runs inside the guest, in the host's root (read-only) with SHARE writable: the Windows build's
# packed programs (SHARE/programs) under wine, with the prefix SHARE/prefix, against kernel HID
# devices of the Linux build's tovikdfu-devsim (LINUX_BUILD). Each step prints its result and
# time. Exit status 0 when all passed.
set -uo pipefail

export TMPDIR=$SHARE/tmp XDG_RUNTIME_DIR=$SHARE/tmp/runtime
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
devsim=$LINUX_BUILD/tools/devsim/tovikdfu-devsim
# shellcheck source=guest-common.sh source-path=SCRIPTDIR
. "$(dirname "$0")/guest-common.sh"
# shellcheck source=wine-window.sh source-path=SCRIPTDIR
. "$(dirname "$0")/wine-window.sh"

export WINEPREFIX=$SHARE/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
wine64=/usr/lib/wine/wine64 wineserver=/usr/lib/wine/wineserver
# The programs run from the guest's own memory: the share is mounted without a cache, and wine
# cannot load a program's code from a 9p file system that cannot map it (it reads zeros).
programs=$SHARE/tmp/programs
cp -r "$SHARE/programs" "$programs"
image_version=0x0100000000000000 old_version=0x0009000000000000

# win PROGRAM ARGUMENT...: a Windows program under wine, bounded; its CR LF line ends made LF.
# Its output goes through a file, not a pipe: wine's services, started by the first program,
# inherit its output and would hold a pipe open for good.
win() {
  local out status=0
  out=$(mktemp)
  timeout 120 "$wine64" "$@" < /dev/null > "$out" 2>&1 || status=$?
  tr -d '\r' < "$out"
  rm -f "$out"
  return $status
}
upgrader() { win "$programs/upgrader.exe" "$@"; }

# fails_clearly TEXT COMMAND...: COMMAND fails by itself, printing TEXT, rather than being ended
# by win's time limit (a hang).
fails_clearly() {
  local output status
  output=$("${@:2}")
  status=$?
  echo "$output"
  [ $status -ne 124 ] || { echo "vm: it hung"; return 1; }
  [ $status -ne 0 ] && grep -qF -- "$1" <<< "$output"
}

# until_listed SERIAL...: waits (two minutes at most) until wine lists every device of these
# serial numbers; prints how long that took.
until_listed() {
  local started output serial missing
  started=$(now_ms)
  while [ $(($(now_ms) - started)) -lt 120000 ]; do
    output=$(upgrader list)
    missing=()
    for serial in "$@"; do grep -qF "serial $serial " <<< "$output" || missing+=("$serial"); done
    if [ ${#missing[@]} -eq 0 ]; then
      echo "vm: wine lists $* $(($(now_ms) - started)) ms after the first look"
      return 0
    fi
    sleep 1
  done
  echo "vm: wine never listed ${missing[*]}: $output"
  return 1
}

# listed_count: how many devices wine lists.
listed_count() { upgrader list | grep -cF " serial "; }

# stop_devices, one device at a time, each once wine has let the one before go (a minute at
# most): wine 8 can miss one of two hidraw nodes that leave at once and keep it listed, and a
# device plugged in later under that node then goes unanswered.
stop_devices_for_wine() {
  local pid left=${#devsim_pids[@]} started
  started=$(now_ms)
  for pid in "${devsim_pids[@]}"; do
    kill "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    left=$((left - 1))
    while [ "$(listed_count)" -gt "$left" ]; do
      [ $(($(now_ms) - started)) -lt 60000 ] ||
        { echo "vm: wine still lists devices that left"; break; }
      sleep 1
    done
  done
  echo "vm: wine let the devices go in $(($(now_ms) - started)) ms"
  devsim_pids=()
  stop_devices
}

# The listing as Windows gives it: the path in the HID class's form, the serial number as the
# device has it, and no location (wine's device tree knows no port above a uhid device).
windows_listing() {
  local output
  output=$(upgrader list) || { echo "$output"; return 1; }
  echo "$output"
  local path='\\\\\?\\hid#vid_1915&pid_520f#[^ ]*wa0000[^ ]*'
  path+='#\{4d1e55b2-f16f-11cf-88cb-001111000030\}'
  grep -qE "$path  serial WA0000  location \\(unknown\\)\$" <<< "$output"
}

# contention SERIAL: a second copy is refused while the first holds the device. The first is
# held still (SIGSTOP) once it has sent its start, which the device answers late: no reply delay
# could cover a wine program's start-up, but the late answer leaves the device held until this
# script has seen the start sent, however fast the rest of the upgrade goes. Once the first has
# ended, the device is free again.
contention() {
  local holder refused held
  cp "$programs/upgrader.exe" "$programs/holder.exe"
  timeout 300 "$wine64" "$programs/holder.exe" upgrade --serial "$1" \
    < /dev/null > "$SHARE/holder.log" 2>&1 &
  holder=$!
  for _ in $(seq 600); do
    grep -q "Send successfully" "$SHARE/holder.log" && break
    sleep 0.1
  done
  mapfile -t held < <(pgrep -f -- "$programs/holder.exe")
  if [ ${#held[@]} -eq 0 ]; then
    echo "vm: the first copy is not running"; cat "$SHARE/holder.log"
    return 1
  fi
  kill -STOP "${held[@]}"
  expect fails "The USB device is occupied or does not exist." upgrader versions --serial "$1"
  refused=$?
  kill -CONT "${held[@]}"
  wait "$holder"
  echo "--- the first copy:"
  tr -d '\r' < "$SHARE/holder.log"
  echo "---"
  [ $refused -eq 0 ] && expect ok "App Firmware Version" upgrader versions --serial "$1"
}

# Devices come and go (three at a time, for 2 s each) while the tool lists them: each listing
# ends by itself with one of its own exit statuses (0, or 1 for a listing failure), never with a
# crash's or a hang's. It runs last: under TCG wine 8 has been seen to list no device plugged in
# after such churn.
listing_while_devices_leave() {
  local churner status=0 round output
  (
    trap 'exit 0' TERM
    while :; do
      timeout 2 "$devsim" --uhid --count 3 --vid 0x1915 --pid 0x520F --serial-prefix CH \
        > /dev/null 2>&1
    done
  ) &
  churner=$!
  for round in 1 2 3; do
    output=$(upgrader list)
    status=$?
    echo "listing $round: status $status"
    echo "$output"
    [ $status -le 1 ] || break
  done
  kill "$churner"
  wait "$churner"
  stop_devices
  [ $status -le 1 ] || { echo "vm: a listing ended with $status: a hang or a crash"; return 1; }
}

# show_window PROGRAM: starts the packed PROGRAM, bounded, and returns once its window is shown
# and has drawn itself; sets window (its id) and running (the program's process).
show_window() {
  local started
  started=$(now_ms)
  timeout 600 "$wine64" "$programs/$1" < /dev/null > "$SHARE/$1.log" 2>&1 &
  running=$!
  window=$(window_of "VM HID") || { echo "vm: no window"; kill "$running"; return 1; }
  echo "vm: $1 shows its window after $(($(now_ms) - started)) ms"
  until_still "$window" 3
}

# window_upgrade PROGRAM LANGUAGE SERIAL: the packed window opens on the screen, is clicked on
# Start Upgrade as a person would, and once it is still its picture is taken; closed, it leaves
# the device at the image's version.
window_upgrade() {
  local language=$2 serial=$3 window running status=0
  show_window "$1" || return 1
  # Once it has drawn itself with the device chosen, Start Upgrade: the right-hand button of the
  # upgrade row, 128 pixels down at any font size.
  click "$window" -70 128
  # Its progress moves through every step, the restart wait's included: once it has been still
  # for a while, the outcome is on the screen.
  until_still "$window" 8
  picture "$window" "$SHARE/window-windows-hid-$language.png"
  close_window "$running" || return 1
  wait "$running" || status=$?
  echo "vm: the window ended with $status"
  [ "$status" -eq 0 ] &&
    expect ok "App Firmware Version: $image_version" upgrader versions --serial "$serial"
}

# station_window: the packed station window upgrades three devices, recording each, and its
# picture is then taken. The devices are plugged in one after another, each once the one before is
# recorded, and each is upgraded with "Upgrade all" once wine lists it (the devices before it are
# current by then). Wine's HID bus under TCG brings a restarted device back in 1-1.5 s alone, but
# in 3.5 s to over 10 s when several come and go together, while the input reports of its other
# devices wait; and a device restarted in the first seconds after wine first lists it may never
# be listed again.
station_window() {
  local window running records serial recorded=0 started before
  records=$WINEPREFIX/drive_c/users/$(id -un)/AppData/Local/tovikdfu
  show_window station.exe || return 1
  for serial in SWA0000 SWB0000 SWC0000; do
    [ "$serial" = SWA0000 ] || until_still "$window" 2
    before=$(window_look "$window")
    start_device --serial-prefix "${serial%0000}"
    until_listed "$serial" || return 1
    # Once the station's table shows the new row, "Upgrade all": the first button below the
    # header.
    started=$(now_ms)
    until [ "$(window_look "$window")" != "$before" ]; do
      [ $(($(now_ms) - started)) -lt 60000 ] || { echo "vm: the station never showed $serial"; break; }
      sleep 0.5
    done
    until_still "$window" 1
    started=$(now_ms)
    click "$window" 45 107
    recorded=$((recorded + 1))
    # Each attempt is recorded as it ends, whatever its result.
    until [ "$(cat "$records"/*.jsonl 2>/dev/null | grep -c '"result":')" -ge $recorded ]; do
      [ $(($(now_ms) - started)) -lt 120000 ] || { echo "vm: $serial was never recorded"; break; }
      sleep 1
    done
    echo "vm: $serial recorded $(($(now_ms) - started)) ms after Upgrade all"
  done
  # Its rate and times keep moving: the picture is taken once the rows had a moment to show the
  # records' results.
  sleep 3
  picture "$window" "$SHARE/station-windows-hid.png"
  local record closed=0
  close_window "$running" || closed=1
  wait "$running"
  record=$(find "$records" -name '*.jsonl' | head -n 1)
  record_holds "$record" SWA0000=success SWB0000=success SWC0000=success &&
    [ $closed -eq 0 ]
}

uptime_ms() { awk '{ printf "%d", $1 * 1000 }' /proc/uptime; }
started_all=$(now_ms)
echo "vm: kernel $(uname -r), $(ls /dev/uhid)"
# udevd before wine: wine's HID bus hears devices come and go through udev's monitor. What the
# kernel and udevd say about hidraw nodes is kept, with times since boot, to see where hot plug
# time goes.
/lib/systemd/systemd-udevd --daemon
for _ in $(seq 100); do [ -S /run/udev/control ] && break; sleep 0.1; done
echo "vm: udevd up after $(($(now_ms) - started_all)) ms"
SYSTEMD_IGNORE_CHROOT=1 udevadm monitor --kernel --udev --subsystem-match=hidraw \
  > "$SHARE/udev-monitor.log" 2>&1 &
monitor=$!

# The first devices are there before wine starts, so its first listing finds them: two that
# only their serial numbers tell apart (the second answers its first start late, for
# second-copy-refused), and two whose replies go wrong.
start_device --serial-prefix WA
start_device --serial-prefix WB --fault start:0:late:2000
start_device --serial-prefix WT --fault data:0:no-reply
start_device --serial-prefix WS --fault data:0:short
"$wineserver" -p
step wine-first-program win "$wine64" wineboot
step list windows_listing
step versions expect ok "App Firmware Version: $old_version" upgrader versions --serial WA0000
echo "vm: the upgrade starts at $(uptime_ms) ms after boot"
step upgrade-chosen-by-serial expect ok "Upgrade Success" upgrader upgrade --serial WA0000
step chosen-one-upgraded expect ok "App Firmware Version: $image_version" \
  upgrader versions --serial WA0000
step other-one-kept expect ok "App Firmware Version: $old_version" \
  upgrader versions --serial WB0000
step second-copy-refused contention WB0000
step acknowledgement-timeout fails_clearly "Download failure Location" \
  upgrader upgrade --serial WT0000
# Input that is not as it should be: a reply cut short, which wine drops.
step short-input-report fails_clearly "Download failure Location" upgrader upgrade --serial WS0000
stop_devices_for_wine

# Unplugged in the middle of the download: a clear failure, then, plugged in again, upgraded.
start_device --serial-prefix WU --fault data:3:disconnect
step unplug-device-listed until_listed WU0000
step unplug-in-download fails_clearly "Download failure" upgrader upgrade --serial WU0000
stop_devices_for_wine
start_device --serial-prefix WU
step replugged-upgrades expect ok "Upgrade Success" upgrader upgrade --serial WU0000
stop_devices_for_wine

# The station over three devices, the middle one stopping in its download. One device at a
# time: two restarts at once are two hidraw nodes leaving at once, and wine 8 may then miss one
# of them (seen: one device back in 1 s, the other not within the 10 s restart wait).
start_device --serial-prefix SA
start_device --serial-prefix SB --fault data:0:no-reply
start_device --serial-prefix SC
step station-devices-listed until_listed SA0000 SB0000 SC0000
step station-one-faulty station_expect 1 "Z:$SHARE/station-fault.jsonl" --jobs 1 -- \
  "[SA0000] result: success" "[SC0000] result: success" \
  "station: 3 devices, 3 attempts: 2 success, 1 failed, 0 current, 0 stopped, 0 unconfirmed"
step station-record record_holds "$SHARE/station-fault.jsonl" \
  SA0000=success SB0000=failed SC0000=success
stop_devices_for_wine

# The windows, on a screen of the guest's own.
step screen screen_start
if [ -n "${DISPLAY:-}" ]; then
  for language in en zh; do
    start_device --serial-prefix "G${language^^}"
    step "window-$language-device-listed" until_listed "G${language^^}0000"
    step "window-upgrade-$language" window_upgrade "window-$language.exe" "$language" \
      "G${language^^}0000"
    stop_devices_for_wine
  done
  step station-window station_window
  # Only the churn follows, which judges no listing of these: they may go at once.
  stop_devices
  screen_stop
fi

# Last: wine's HID bus may not recover from it (see listing_while_devices_leave).
step listing-while-devices-leave listing_while_devices_leave
stop_devices

kill "$monitor"

echo "vm: the Windows part took $(($(now_ms) - started_all)) ms"
"$wineserver" -k
echo "vm: $failures failed"
[ "$failures" -eq 0 ]
