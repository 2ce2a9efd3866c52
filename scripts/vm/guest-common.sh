# Sourced by both halves' guest steps (guest-steps.sh, windows-guest-steps.sh): a step with its
# verdict line, the uhid devices of tovikdfu-devsim ($devsim), and checks of what the packed tool
# prints. Each half defines `upgrader`, its packed tool, before calling the checks that use it.
# shellcheck shell=bash

: "${devsim:?the caller sets devsim, the path of tovikdfu-devsim}"
failures=0
devsim_pids=()

now_ms() { date +%s%3N; }

# step NAME COMMAND...: runs COMMAND, keeps its output in SHARE/NAME.log, prints the result.
step() {
  local name=$1 started result
  shift
  started=$(now_ms)
  result=ok
  "$@" > "$SHARE/$name.log" 2>&1 || { result=FAILED; failures=$((failures + 1)); }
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
    local bound=0 driver
    for driver in /sys/bus/hid/devices/*:1915:520F.*/driver; do
      [ -e "$driver" ] && bound=$((bound + 1))
    done
    [ "$bound" -ge "${#devsim_pids[@]}" ] && return 0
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

# station_expect STATUS RECORD [OPTION...] -- LINE...: a station run over the present devices,
# with RECORD as its record, ends with exit status STATUS and prints each LINE whole.
station_expect() {
  local want=$1 record=$2 options=() output status line
  shift 2
  while [ "$1" != -- ]; do options+=("$1"); shift; done
  shift
  output=$(upgrader station --record "$record" "${options[@]}" 2>&1)
  status=$?
  echo "$output"
  [ "$status" -eq "$want" ] || { echo "vm: station ended with $status, not $want"; return 1; }
  for line in "$@"; do
    grep -qxF -- "$line" <<< "$output" || { echo "vm: station did not print: $line"; return 1; }
  done
}

# record_holds RECORD SERIAL=RESULT...: RECORD has one JSON object a line, exactly one for each
# SERIAL, that one with its RESULT.
record_holds() {
  local record=$1 pair serial result objects
  shift
  cat "$record" || return 1
  [ "$(wc -l < "$record")" -eq $# ] || { echo "vm: the record does not hold $# objects"; return 1; }
  for pair in "$@"; do
    serial=${pair%=*} result=${pair#*=}
    objects=$(grep -F "\"serial_number\":\"$serial\"," "$record")
    [ "$(grep -c . <<< "$objects")" -eq 1 ] || { echo "vm: not one object of $serial"; return 1; }
    grep -qF "\"result\":\"$result\"," <<< "$objects" ||
      { echo "vm: $serial is not $result"; return 1; }
  done
}

# app_versions_are VERSION SERIAL...: the App firmware version each device reports.
app_versions_are() {
  local version=$1 serial
  shift
  for serial in "$@"; do
    expect ok "App Firmware Version: $version" upgrader versions --serial "$serial" || return 1
  done
}

