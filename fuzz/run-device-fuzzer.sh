#!/usr/bin/env bash
# Runs the device fuzzer for a bounded time on a small corpus: an upgrade with the device
# model's answers throughout, one in small buffers, a version query, and one with an
# adversarial answer to the first version request.
# usage: run-device-fuzzer.sh FUZZER SECONDS
set -euo pipefail
fuzzer=$(realpath "$1") seconds=$2

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/corpus"
: > "$work/corpus/model-upgrade"
printf '\x00\x10\x00\x03' > "$work/corpus/one-byte-buffers"
printf '\x03' > "$work/corpus/version-query"
printf '\x07\x00\x00\x00\x00\x94\x08\x00\x01\x02\x03\x04\x05\x06\x07' \
  > "$work/corpus/version-reply-of-bytes"

cd "$work"
# -timeout backs up the runs' own 30 s watchdog.
"$fuzzer" -max_total_time="$seconds" -timeout=60 -max_len=4096 -print_final_stats=1 \
  -artifact_prefix="$work/" corpus 2>&1 | tail -n 15
