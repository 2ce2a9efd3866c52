#!/usr/bin/env bash
# Runs the Windows companion program under wine against the Linux build's, end to end:
#  - tovikdfu-cli.exe packs a copy of itself, also under a Chinese file name; the copy lists
#    (hidapi cannot start under wine: it must say so and fail cleanly) and shows its package;
#  - for every sample image, inspect --json of a Windows-packed copy gives exactly the figures of a
#    Linux-packed one;
#  - pack --key gives the Linux build's verdict for images signed here with fresh keys of every
#    kind (openssl), except that an Ed25519 image with its signer's key, whose signature CNG cannot
#    check, is refused as not checkable on Windows;
#  - versions and upgrade of an emulated device served by the Linux tovikdfu-devsim, reached
#    through its TCP port, log the same lines as the Linux program does (times aside); a station
#    run then records both devices as current;
#  - a second copy is refused while the first holds the device (the named mutex);
#  - Ctrl-C (SIGINT, which wine delivers as a console control event) stops an upgrade.
#
# usage: scripts/windows-e2e.sh WINDOWS_BUILD_DIR LINUX_BUILD_DIR
# The wine prefix is the Windows build's (WINEPREFIX, its server already started by the caller).
# Exit status: 0 passed, 1 failed, 77 skipped (wine or the Linux build cannot be had).
set -euo pipefail

# shellcheck source=wine-e2e-common.sh source-path=SCRIPTDIR
. "$(dirname "$0")/wine-e2e-common.sh"
e2e_begin windows-e2e "$@"
command -v openssl >/dev/null || skip "openssl, which makes the keys and signs the images, is not installed"
windows_cli=$windows_build/src/cli/tovikdfu-cli.exe

# The log without what differs from run to run: line ends, the date line and elapsed times.
comparable_log() { sed -E -e 's/\r$//' -e '/^[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9:]{8}$/d' -e 's/ \([0-9.]+s\)$//'; }

echo "== The Windows program packs itself"
image=$source_dir/testdata/mcuboot/ecdsa-p256-padded.bin
pack_options=(--caption "演示 Demo" --vid 0x1915 --pid 0x520F --language en)
win "$windows_cli" pack --tool "$windows_cli" --image "$image" --out "$work/upgrader.exe" \
  "${pack_options[@]}" >/dev/null
"$linux_cli" pack --tool "$linux_cli" --image "$image" --out "$work/upgrader" "${pack_options[@]}" \
  >/dev/null
if win "$work/upgrader.exe" inspect | tr -d '\r' | grep -q '^Caption  *演示 Demo$'; then
  pass "a packed copy shows its package, the caption in UTF-8"
else
  fail "the packed copy's inspect"
fi

status=0
win "$windows_cli" pack --tool "$windows_cli" --image "$image" --out "$work/升级工具.exe" \
  "${pack_options[@]}" >"$work/chinese.out" 2>&1 || status=$?
if [ "$status" -eq 0 ] && [ -f "$work/升级工具.exe" ] && grep -q '升级工具\.exe' "$work/chinese.out"; then
  pass "a Chinese file name is written and said as given: $(tr -d '\r' <"$work/chinese.out")"
else
  fail "pack --out with a Chinese file name: exit $status: $(cat "$work/chinese.out"); written: $(ls "$work")"
fi

status=0
win "$work/upgrader.exe" list >"$work/list.out" 2>"$work/list.err" || status=$?
# Wine's configuration manager lacks calls that hidapi used to require: its listing must work
# all the same (there is no dongle on this machine's wine HID bus).
if [ "$status" -eq 0 ] && grep -q "^no device with VID=1915" "$work/list.err"; then
  pass "list lists wine's HID devices: $(tr -d '\r' <"$work/list.err")"
else
  fail "list ended with $status: $(cat "$work/list.err")"
fi

echo "== inspect --json: the same figures from both builds, for every sample image"
for sample in "$source_dir"/testdata/mcuboot/*.bin; do
  name=$(basename "$sample" .bin)
  status=0
  win "$windows_cli" pack --tool "$windows_cli" --image "$sample" --out "$work/$name.exe" \
    "${pack_options[@]}" >/dev/null 2>"$work/$name.windows-pack.err" || status=$?
  linux_status=0
  "$linux_cli" pack --tool "$linux_cli" --image "$sample" --out "$work/$name" "${pack_options[@]}" \
    >/dev/null 2>"$work/$name.linux-pack.err" || linux_status=$?
  if [ "$status" -ne "$linux_status" ]; then
    fail "$name: packing ended with $status on Windows, $linux_status on Linux"
    continue
  fi
  if [ "$status" -ne 0 ]; then
    # Refused images are refused alike.
    if diff <(tr -d '\r' <"$work/$name.windows-pack.err") "$work/$name.linux-pack.err" >/dev/null; then
      pass "$name: refused alike: $(cat "$work/$name.linux-pack.err")"
    else
      fail "$name: refused differently"
    fi
    continue
  fi
  if diff <(win "$work/$name.exe" inspect --json | tr -d '\r') <("$work/$name" inspect --json) \
    >"$work/$name.diff"; then
    pass "$name: $("$work/$name" inspect --json | grep -o '"code_crc32":"[^"]*","digest":"[^"]*"')"
  else
    fail "$name: inspect --json differs: $(cat "$work/$name.diff")"
  fi
done

echo "== pack --key: the Windows build's verdicts are the Linux build's"
le16() { printf '%b' "\\x$(printf %02x $(($1 & 255)))\\x$(printf %02x $((($1 >> 8) & 255)))"; }
le32() {
  le16 $(($1 & 65535))
  le16 $(($1 >> 16))
}
# signed_image KEY PUBLIC_KEY KIND DIGEST OUT: a small image whose hash is a DIGEST entry, signed
# with KEY as imgtool signs it: a key hash (the DIGEST of the public key as a bootloader has it
# built in: the RSAPublicKey DER for RSA, the SubjectPublicKeyInfo DER otherwise), then the
# signature over the hash value.
signed_image() {
  local key=$1 public_key=$2 kind=$3 digest=$4 out=$5 hash_type=16 signature_type
  { le32 0x96F3B83D; le32 0; le16 32; le16 0; le32 256; le32 0; le32 1; le32 0; le32 0
    head -c 256 /dev/urandom; } >"$out.covered"
  openssl dgst "-$digest" -binary "$out.covered" >"$out.hash"
  case $kind in
    rsa2048 | rsa3072) openssl rsa -pubin -in "$public_key" -RSAPublicKey_out -outform DER 2>/dev/null ;;
    *) openssl pkey -pubin -in "$public_key" -outform DER ;;
  esac | openssl dgst "-$digest" -binary >"$out.keyhash"
  case $kind in
    rsa2048 | rsa3072)
      openssl pkeyutl -sign -inkey "$key" -in "$out.hash" -pkeyopt digest:sha256 \
        -pkeyopt rsa_padding_mode:pss -pkeyopt rsa_pss_saltlen:digest -pkeyopt rsa_mgf1_md:sha256
      ;;
    p256 | p384) openssl pkeyutl -sign -inkey "$key" -in "$out.hash" -pkeyopt "digest:$digest" ;;
    ed25519) openssl pkeyutl -sign -inkey "$key" -rawin -in "$out.hash" ;;
  esac >"$out.signature"
  case $kind in
    rsa2048) signature_type=32 ;;
    rsa3072) signature_type=35 ;;
    p256 | p384) signature_type=34 ;;
    ed25519) signature_type=36 ;;
  esac
  [ "$digest" = sha384 ] && hash_type=17
  local hash_bytes signature_bytes
  hash_bytes=$(stat -c %s "$out.hash")
  signature_bytes=$(stat -c %s "$out.signature")
  { cat "$out.covered"
    le16 0x6907; le16 $((4 + 4 + hash_bytes + 4 + hash_bytes + 4 + signature_bytes))
    le16 $hash_type; le16 "$hash_bytes"; cat "$out.hash"
    le16 1; le16 "$hash_bytes"; cat "$out.keyhash"
    le16 $signature_type; le16 "$signature_bytes"; cat "$out.signature"; } >"$out"
}
while read -r kind digest genpkey_options; do
  for which in signer other; do
    # shellcheck disable=SC2086 # the options are words
    openssl genpkey $genpkey_options -out "$work/$kind-$which.key" 2>/dev/null
    openssl pkey -in "$work/$kind-$which.key" -pubout -out "$work/$kind-$which.pem"
  done
  signed_image "$work/$kind-signer.key" "$work/$kind-signer.pem" "$kind" "$digest" "$work/$kind.bin"
  for which in signer other; do
    status=0
    win "$windows_cli" pack --tool "$windows_cli" --image "$work/$kind.bin" --out "$work/keyed.exe" \
      --key "$work/$kind-$which.pem" >/dev/null 2>"$work/keyed.windows.err" || status=$?
    linux_status=0
    "$linux_cli" pack --tool "$linux_cli" --image "$work/$kind.bin" --out "$work/keyed" \
      --key "$work/$kind-$which.pem" >/dev/null 2>"$work/keyed.linux.err" || linux_status=$?
    expected=$([ "$which" = signer ] && echo 0 || echo 3)
    if [ "$linux_status" -ne "$expected" ]; then
      fail "$kind, $which key: Linux pack --key ended with $linux_status, not $expected"
    elif [ "$kind" = ed25519 ] && [ "$which" = signer ]; then
      # The image's key hash names the signer: only the signature, which CNG cannot check,
      # would tell more (another key is refused by the key hash, as on Linux).
      if [ "$status" -eq 3 ] && grep -q "Ed25519 signatures cannot be checked on Windows" "$work/keyed.windows.err"; then
        pass "$kind, $which key: refused on Windows as not checkable there (Linux: $linux_status)"
      else
        fail "$kind, $which key: Windows ended with $status: $(cat "$work/keyed.windows.err")"
      fi
    elif [ "$status" -eq "$linux_status" ] &&
      diff <(tr -d '\r' <"$work/keyed.windows.err") "$work/keyed.linux.err" >/dev/null; then
      pass "$kind, $which key: exit $status on both$([ "$status" -eq 0 ] || echo ": $(cat "$work/keyed.linux.err")")"
    else
      fail "$kind, $which key: Windows $status ($(cat "$work/keyed.windows.err")), Linux $linux_status"
    fi
    rm -f "$work/keyed.exe" "$work/keyed"
  done
done <<'KINDS'
rsa2048 sha256 -algorithm RSA -pkeyopt rsa_keygen_bits:2048
rsa3072 sha256 -algorithm RSA -pkeyopt rsa_keygen_bits:3072
p256 sha256 -algorithm EC -pkeyopt ec_paramgen_curve:P-256
p384 sha384 -algorithm EC -pkeyopt ec_paramgen_curve:P-384
ed25519 sha256 -algorithm ED25519
KINDS

echo "== Emulated devices of the Linux tovikdfu-devsim, reached through their TCP ports"
serve "$work/devices" --count 2
# A device at a tenth of USB full speed: its download takes seconds, long enough to try a second
# copy on it, and to stop it.
serve "$work/slow-devices" --count 1 --report-us 10000
devices=Z:$work/devices

run_both() {  # run_both NAME COMMAND...: the Linux and the Windows program, logs compared
  local name=$1
  shift
  local linux_status=0 windows_status=0
  "$work/upgrader" "$@" --emulated "$work/devices" >"$work/$name.linux" 2>&1 || linux_status=$?
  win "$work/upgrader.exe" "$@" --emulated "$devices" >"$work/$name.windows" 2>&1 ||
    windows_status=$?
  if [ "$linux_status" -eq 0 ] && [ "$windows_status" -eq 0 ] &&
    diff <(comparable_log <"$work/$name.linux") <(comparable_log <"$work/$name.windows") \
      >"$work/$name.diff"; then
    pass "$name: the same $(comparable_log <"$work/$name.windows" | wc -l) log lines, exit 0"
  else
    fail "$name: Linux $linux_status, Windows $windows_status: $(cat "$work/$name.diff" 2>/dev/null)"
  fi
}
run_both versions versions --device 0
# Device 0 by Linux and device 1 by Windows: each upgrades a device at the old version.
linux_status=0
"$work/upgrader" upgrade --device 0 --emulated "$work/devices" >"$work/upgrade.linux" 2>&1 ||
  linux_status=$?
windows_status=0
win "$work/upgrader.exe" upgrade --device 1 --emulated "$devices" >"$work/upgrade.windows" 2>&1 ||
  windows_status=$?
if [ "$linux_status" -eq 0 ] && [ "$windows_status" -eq 0 ] &&
  diff <(comparable_log <"$work/upgrade.linux") <(comparable_log <"$work/upgrade.windows") \
    >"$work/upgrade.diff"; then
  pass "upgrade: the same $(comparable_log <"$work/upgrade.windows" | wc -l) log lines, exit 0"
else
  fail "upgrade: Linux $linux_status, Windows $windows_status: $(cat "$work/upgrade.diff")"
fi
if win "$work/upgrader.exe" versions --device 1 --emulated "$devices" | tr -d '\r' | grep -q 'App Firmware Version: 0x0100000000000000'; then
  pass "versions after the upgrade: the image's version"
else
  fail "versions after the upgrade"
fi

status=0
win "$work/upgrader.exe" station --skip-current --emulated "$devices" --record "Z:$work/record.jsonl" \
  >"$work/station.out" 2>&1 || status=$?
if [ "$status" -eq 0 ] && [ "$(grep -c '"result":"current"' "$work/record.jsonl")" -eq 2 ]; then
  pass "station --skip-current: both devices recorded current: $(tail -n 1 "$work/station.out" | tr -d '\r')"
else
  fail "station: exit $status: $(cat "$work/station.out")"
fi

echo "== A second copy on a device the first holds"
slow_devices=Z:$work/slow-devices
# Started straight, not through a function: the shell would ignore SIGINT in a background
# subshell and the program would inherit that. Wine turns SIGINT into a console control event.
env --default-signal=INT "$wine64" "$work/upgrader.exe" upgrade --emulated "$slow_devices" \
  >"$work/held.out" 2>&1 &
holder=$!
for _ in $(seq 100); do
  grep -q '^6\.' "$work/held.out" && break
  sleep 0.1
done
second=0
win "$work/upgrader.exe" versions --emulated "$slow_devices" >"$work/second.out" 2>&1 ||
  second=$?
if [ "$second" -eq 1 ] && grep -q 'occupied' "$work/second.out"; then
  pass "second copy refused: $(grep occupied "$work/second.out" | comparable_log)"
else
  fail "second copy: exit $second: $(cat "$work/second.out")"
fi

echo "== Ctrl-C"
kill -INT "$holder" 2>/dev/null || true
status=0
wait "$holder" || status=$?
if [ "$status" -eq 130 ] && comparable_log <"$work/held.out" | grep -q '^7\.Stop Upgrade$'; then
  pass "Ctrl-C stopped the upgrade: $(tail -n 3 "$work/held.out" | comparable_log | tr '\n' ' ')"
else
  fail "Ctrl-C: exit $status: $(tail -n 3 "$work/held.out" | comparable_log | tr '\n' ' ')"
fi

e2e_end
