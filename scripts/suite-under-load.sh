#!/usr/bin/env bash
# Runs a built test suite several times in a row while two other CPU-bound processes keep the
# machine's cores busy, and says how many rounds passed: a suite whose verdicts rest on timers
# racing each other fails here. Build first (./run test, or cmake --build --preset PRESET).
#
#   scripts/suite-under-load.sh [--rounds N] [PRESET]
#
# PRESET is a CTest preset: release (the default; 5 rounds unless told) or windows (the Windows
# build's tests under wine; 3 rounds unless told). Each round's whole output is kept in
# build/PRESET/under-load/round-N.log. Exits 0 when every round passed, 1 otherwise.
set -euo pipefail

me=suite-under-load
rounds=""
preset=release
while [ $# -gt 0 ]; do
  case $1 in
    --rounds) rounds=${2:?--rounds needs a number}; shift 2 ;;
    -h | --help) sed -n '2,10s/^# \{0,1\}//p' "$0"; exit 0 ;;
    -*) echo "$me: unknown option $1" >&2; exit 2 ;;
    *) preset=$1; shift ;;
  esac
done
if [ -z "$rounds" ]; then
  if [ "$preset" = windows ]; then rounds=3; else rounds=5; fi
fi
[[ $rounds =~ ^[1-9][0-9]*$ ]] || { echo "$me: --rounds takes a positive number" >&2; exit 2; }

cd "$(dirname "$0")/.."
[ -d "build/$preset" ] || { echo "$me: build/$preset does not exist; build it first" >&2; exit 2; }
logs=build/$preset/under-load
mkdir -p "$logs"

# Two busy loops, one per core of the machines this runs on, for the whole run.
load=()
stop_load() { [ ${#load[@]} -eq 0 ] || kill "${load[@]}" 2>/dev/null || true; }
trap stop_load EXIT
trap 'exit 130' INT TERM  # through the EXIT trap: the busy loops end with the script
for _ in 1 2; do
  (while :; do :; done) &
  load+=($!)
done
echo "$me: two CPU-bound processes running (${load[*]}); $rounds rounds of ctest --preset $preset"

passed=0
for round in $(seq 1 "$rounds"); do
  log=$logs/round-$round.log
  start=$SECONDS
  if ctest --preset "$preset" --output-on-failure >"$log" 2>&1; then
    passed=$((passed + 1))
    verdict=passed
  else
    verdict="FAILED: $(grep -E '^\s+[0-9]+ - ' "$log" | sed 's/^ *//' | paste -sd ';' - || true)"
  fi
  echo "$me: round $round of $rounds $verdict ($((SECONDS - start)) s; $(grep -E 'tests passed' "$log" || echo 'no summary'))"
done
echo "$me: $passed of $rounds rounds passed under load (logs in $logs)"
[ "$passed" -eq "$rounds" ]
