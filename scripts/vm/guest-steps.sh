#!/usr/bin/env bash
# Runs inside the guest, in the host's root (read-only) with SHARE writable: the steps against
# a kernel HID device, each printed with its result and time. Exit status 0 when all passed.
set -uo pipefail

export TMPDIR=$SHARE/tmp XDG_RUNTIME_DIR=$SHARE/tmp/runtime QT_QPA_PLATFORM=offscreen
mkdir -p -m 700 "$XDG_RUNTIME_DIR"
devsim=$BUILD/tools/devsim/tovikdfu-devsim
upgrader=$SHARE/upgrader
failures=0
devsim_pids=()

now_ms() { date +%s%3N; }

# step NAME COMMAND...: runs COMMAND, keeps its output in SHARE/NAME.log, prints the result.
step() {
  local name=$1 started result
  shift
  started=$(now_ms)
  if "$@" > "$SHARE/$name.log" 2>&1; then result=ok; else result=FAILED; failures=$((failures + 1)); fi
  printf 'vm step %-28s %s (%d ms)\n' "$name" "$result" $(($(now_ms) - started))
  [ "$result" = ok ] || sed 's/^/    /' "$SHARE/$name.log"
}

# Serves one more uhid dongle, with the given extra options, until stop_devices; returns once
# every device served so far has its driver.
start_device() {
  "$devsim" --uhid --count 1 --vid 0x1915 --pid 0x520F --app-version 0.9.0.0 "$@" \
    > "$SHARE/devsim-${#devsim_pids[@]}.log" 2>&1 &
  devsim_pids+=($!)
  # hid-core drops input reports until hid-generic has bound the device.
  for _ in $(seq 100); do
    [ "$(ls -d /sys/bus/hid/devices/*:1915:520F.*/driver 2>/dev/null | wc -l)" -ge "${#devsim_pids[@]}" ] &&
      return 0
    sleep 0.1
  done
  echo "vm: a uhid device never got its driver"; cat "$SHARE"/devsim-*.log
  return 1
}
stop_devices() {
  local pid
  for pid in "${devsim_pids[@]}"; do kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null; done
  devsim_pids=()
  # The next device must not find an old one's node.
  for _ in $(seq 50); do
    ls /sys/bus/hid/devices/*:1915:520F.* >/dev/null 2>&1 || return 0
    sleep 0.1
  done
}

# expect ok|fails TEXT COMMAND...: COMMAND succeeds (ok) or fails, and prints TEXT either way.
expect() {
  local want=$1 text=$2 output status
  shift 2
  output=$("$@" 2>&1)
  status=$?
  echo "$output"
  grep -qF -- "$text" <<< "$output" || return 1
  if [ "$want" = ok ]; then [ $status -eq 0 ]; else [ $status -ne 0 ]; fi
}

# A second copy tries the device while the first waits for its (late) start to be executed.
contention() {
  "$upgrader" upgrade > "$SHARE/holder.log" 2>&1 &
  local holder=$!
  for _ in $(seq 100); do grep -q "Send successfully" "$SHARE/holder.log" 2>/dev/null && break; sleep 0.05; done
  expect fails "The USB device is occupied or does not exist." "$upgrader" versions
  local refused=$?
  wait "$holder"
  local held=$?
  cat "$SHARE/holder.log"
  [ $refused -eq 0 ] && [ $held -eq 0 ]
}

# Both devices are listed with their serial numbers.
both_listed() {
  local output
  output=$("$upgrader" list 2>&1) || { echo "$output"; return 1; }
  echo "$output"
  grep -qF "serial VMA0000" <<< "$output" && grep -qF "serial VMB0000" <<< "$output"
}

echo "vm: kernel $(uname -r), $(ls /dev/uhid)"
start_device
step list expect ok "(hidraw" "$upgrader" list
step versions expect ok "App Firmware Version" "$upgrader" versions
step upgrade expect ok "Upgrade Success" "$upgrader" upgrade
step versions-after-upgrade expect ok "App Firmware Version: 0x0100000000000000" "$upgrader" versions
stop_devices

start_device --fault start:0:late:2000
step second-copy-refused contention
stop_devices

start_device --fault data:0:no-reply
step acknowledgement-timeout expect fails "Download failure Location" "$upgrader" upgrade
stop_devices

# Two devices side by side, told apart by their serial numbers: only the chosen one is upgraded,
# and the system's reasons for failures reach the channel of the device that failed.
start_device --serial-prefix VMA
start_device --serial-prefix VMB
step two-listed-with-serials both_listed
step upgrade-chosen-by-serial expect ok "Upgrade Success" "$upgrader" upgrade --serial VMB0000
step chosen-one-upgraded expect ok "App Firmware Version: 0x0100000000000000" \
  "$upgrader" versions --serial VMB0000
step other-one-kept expect ok "App Firmware Version: 0x0009000000000000" \
  "$upgrader" versions --serial VMA0000
step failure-reasons expect ok "failure reasons ok" \
  "$BUILD/tests/vm/vm_failure_reasons" VMA0000 "${devsim_pids[0]}"
stop_devices

start_device
step window-upgrade expect ok "Upgrade Success" "$BUILD/tests/vm/vm_window_upgrade" \
  "$upgrader" "$SHARE/window-upgrade.png"
stop_devices

echo "vm: $failures failed"
[ "$failures" -eq 0 ]
