# Sourced, not run: what the end-to-end scripts that run Windows programs under wine against the
# Linux build share — their arguments, their log, skip/pass/fail and the summary, the Linux
# build's programs, a work folder and the emulated devices they serve.
# shellcheck shell=bash

# e2e_begin NAME WINDOWS_BUILD_DIR LINUX_BUILD_DIR
# Sets windows_build, linux_build, source_dir, wine64, linux_cli, devsim and work; sends the
# script's output to WINDOWS_BUILD_DIR/NAME.log too (CTest shows a passing test's output to
# nobody, and ./run windows shows the logs); skips when wine or the Linux build is missing.
e2e_begin() {
  e2e_name=$1
  local usage="usage: scripts/$e2e_name.sh WINDOWS_BUILD_DIR LINUX_BUILD_DIR"
  windows_build=$(realpath "${2:?$usage}")
  linux_build=${3:?$usage}
  # shellcheck disable=SC2034  # for the scripts that source this
  source_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
  exec > >(tee "$windows_build/$e2e_name.log") 2>&1

  wine64=${WINE64:-/usr/lib/wine/wine64}
  [ -x "$wine64" ] || skip "wine64 is not installed"
  linux_cli=$linux_build/src/cli/tovikdfu-cli
  devsim=$linux_build/tools/devsim/tovikdfu-devsim
  if [ ! -x "$linux_cli" ] || [ ! -x "$devsim" ]; then
    skip "the Linux build's tovikdfu-cli and tovikdfu-devsim are not in $linux_build (./run windows builds them)"
  fi
  export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  unset DISPLAY WAYLAND_DISPLAY

  work=$(mktemp -d)
  e2e_pids=()
  failures=0
  trap e2e_clean_up EXIT
}

e2e_clean_up() {
  local pid
  for pid in "${e2e_pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}

skip() {
  echo "$e2e_name: SKIPPED: $*"
  exit 77
}
pass() { echo "$e2e_name: ok: $*"; }
fail() {
  echo "$e2e_name: FAILED: $*"
  failures=$((failures + 1))
}
# A Windows program under wine; paths of this machine reach it through wine's drive Z:. Its text
# output ends lines with CR LF, as Windows programs do.
win() { "$wine64" "$@"; }

# serve DIR DEVSIM_OPTION...: emulated devices of the Linux tovikdfu-devsim in DIR, reached
# through their TCP ports, until the script ends; returns once they serve.
serve() {
  local dir=$1
  shift
  mkdir "$dir"
  "$devsim" --dir "$dir" --vid 0x1915 --pid 0x520F --app-version 0.9.0.0 "$@" >"$dir.out" &
  e2e_pids+=($!)
  for _ in $(seq 100); do
    grep -q serving "$dir.out" && return
    sleep 0.1
  done
  fail "devsim never served in $dir"
}

# e2e_end: the summary line, and the exit status: 0 when nothing failed, 1 otherwise.
e2e_end() {
  if [ "$failures" -ne 0 ]; then
    echo "$e2e_name: $failures FAILED"
    exit 1
  fi
  echo "$e2e_name: passed"
}
