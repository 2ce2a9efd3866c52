#!/usr/bin/env bash
# Runs inside the guest, in the host's root (read-only) with SHARE writable: the steps against
# a kernel HID device, each printed with its result and time. Exit status 0 when all passed.
set -uo pipefail

export TMPDIR=$SHARE/tmp XDG_RUNTIME_DIR=$SHARE/tmp/runtime QT_QPA_PLATFORM=offscreen
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
devsim=$BUILD/tools/devsim/tovikdfu-devsim
# shellcheck source=guest-common.sh source-path=SCRIPTDIR
. "$(dirname "$0")/guest-common.sh"
upgrader() { "$SHARE/upgrader" "$@"; }

# A second copy tries the device while the first waits for its (late) start to be executed.
contention() {
  upgrader upgrade > "$SHARE/holder.log" 2>&1 &
  local holder=$!
  for _ in $(seq 100); do
    grep -q "Send successfully" "$SHARE/holder.log" 2>/dev/null && break
    sleep 0.05
  done
  expect fails "The USB device is occupied or does not exist." upgrader versions
  local refused=$?
  wait "$holder"
  local held=$?
  cat "$SHARE/holder.log"
  [ $refused -eq 0 ] && [ $held -eq 0 ]
}

# Kernel HID devices come and go (three at a time, for 300 ms each) while the backend lists them
# again and again: one leaving the bus in the middle of a listing must not end the process. Each
# set lives in the foreground and ends by itself, so a stop of the loop, which waits for it, never
# leaves one behind: a left-over EMU0 would be a twin of the next steps' device.
listing_while_devices_leave() {
  (
    trap 'exit 0' TERM
    while :; do
      timeout 0.3 "$devsim" --uhid --count 3 --vid 0x1915 --pid 0x520F >/dev/null 2>&1
    done
  ) &
  local churner=$! status
  "$BUILD/tests/vm/vm_listing_churn" 60
  status=$?
  kill "$churner"
  wait "$churner"
  stop_devices
  return $status
}

# Both devices are listed with their serial numbers.
both_listed() {
  local output
  output=$(upgrader list 2>&1) || { echo "$output"; return 1; }
  echo "$output"
  grep -qF "serial VMA0000" <<< "$output" && grep -qF "serial VMB0000" <<< "$output"
}

echo "vm: kernel $(uname -r), $(ls /dev/uhid)"
start_device
step list expect ok "(hidraw" upgrader list
step versions expect ok "App Firmware Version" upgrader versions
step upgrade expect ok "Upgrade Success" upgrader upgrade
step versions-after-upgrade expect ok "App Firmware Version: 0x0100000000000000" upgrader versions
stop_devices

step listing-while-devices-leave listing_while_devices_leave

start_device --fault start:0:late:2000
step second-copy-refused contention
stop_devices

start_device --fault data:0:no-reply
step acknowledgement-timeout expect fails "Download failure Location" upgrader upgrade
stop_devices

# Two devices side by side, told apart by their serial numbers: only the chosen one is upgraded,
# and the system's reasons for failures reach the channel of the device that failed.
start_device --serial-prefix VMA
start_device --serial-prefix VMB
step two-listed-with-serials both_listed
step upgrade-chosen-by-serial expect ok "Upgrade Success" upgrader upgrade --serial VMB0000
step chosen-one-upgraded expect ok "App Firmware Version: 0x0100000000000000" \
  upgrader versions --serial VMB0000
step other-one-kept expect ok "App Firmware Version: 0x0009000000000000" \
  upgrader versions --serial VMA0000
step failure-reasons expect ok "failure reasons ok" \
  "$BUILD/tests/vm/vm_failure_reasons" VMA0000 "${devsim_pids[0]}"
stop_devices

# A station run upgrades both devices at once, each recorded under its own serial number; a
# second one, told to skip current devices, leaves both alone.
image_version=0x0100000000000000 old_version=0x0009000000000000
start_device --serial-prefix STA
start_device --serial-prefix STB
step station-upgrades-both station_expect 0 "$SHARE/station-upgrade.jsonl" -- \
  "[STA0000] result: success" "[STB0000] result: success" \
  "station: 2 devices, 2 attempts: 2 success, 0 failed, 0 current, 0 stopped, 0 unconfirmed"
step station-record-per-device record_holds "$SHARE/station-upgrade.jsonl" \
  STA0000=success STB0000=success
step station-both-upgraded app_versions_are "$image_version" STA0000 STB0000
step station-skips-current station_expect 0 "$SHARE/station-skip.jsonl" --skip-current -- \
  "[STA0000] result: current" "[STB0000] result: current" \
  "station: 2 devices, 2 attempts: 0 success, 0 failed, 2 current, 0 stopped, 0 unconfirmed"
step station-record-current record_holds "$SHARE/station-skip.jsonl" \
  STA0000=current STB0000=current
stop_devices

# One device of a station run stops answering in its download: the other is upgraded all the same.
start_device --serial-prefix STA --fault data:0:no-reply
start_device --serial-prefix STB
step station-one-faulty station_expect 1 "$SHARE/station-fault.jsonl" -- \
  "[STB0000] result: success" \
  "station: 2 devices, 2 attempts: 1 success, 1 failed, 0 current, 0 stopped, 0 unconfirmed"
step station-record-one-failed record_holds "$SHARE/station-fault.jsonl" \
  STA0000=failed STB0000=success
step station-other-upgraded app_versions_are "$image_version" STB0000
step station-faulty-kept app_versions_are "$old_version" STA0000
stop_devices

start_device
step window-upgrade expect ok "Upgrade Success" "$BUILD/tests/vm/vm_window_upgrade" \
  "$SHARE/upgrader" "$SHARE/window-upgrade.png"
stop_devices

echo "vm: $failures failed"
[ "$failures" -eq 0 ]
