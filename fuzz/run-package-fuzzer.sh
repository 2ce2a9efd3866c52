#!/usr/bin/env bash
# Runs the package fuzzer for a bounded time on a corpus seeded from the sample images, both as
# bare images and packed into a small stand-in tool.
# usage: run-package-fuzzer.sh FUZZER CLI TESTDATA_DIR SECONDS
set -euo pipefail
fuzzer=$(realpath "$1") cli=$(realpath "$2") testdata=$(realpath "$3") seconds=$4

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/corpus"
printf 'stand-in tool\n' > "$work/tool"
for image in ed25519.bin rsa3072.bin rsa3072-bad-hash.bin ecdsa-p256-padded.bin; do
  cp "$testdata/$image" "$work/corpus/$image"
  "$cli" pack --tool "$work/tool" --image "$testdata/$image" --out "$work/corpus/packed-$image" \
    --caption seed >/dev/null 2>&1 || true
done

cd "$work"
"$fuzzer" -max_total_time="$seconds" -max_len=65536 -print_final_stats=1 \
  -artifact_prefix="$work/" corpus 2>&1 | tail -n 15
