#!/bin/sh
# lint-package.sh CPACK BUILD_DIR
# Makes the Debian package of BUILD_DIR in a directory of this run's own and has lintian check it:
# an error or a warning fails; lintian's informational notes are shown only.
set -eu
cpack=$1 build=$2

if ! command -v lintian >/dev/null 2>&1; then
  echo "lintian is not installed (scripts/install-deps.sh installs it): skipped"
  exit 77
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/tovikdfu-deb.XXXXXX")
trap 'rm -rf "$work"' EXIT
if ! "$cpack" --config "$build/CPackConfig.cmake" -B "$work" >"$work/cpack.log" 2>&1; then
  cat "$work/cpack.log"
  exit 1
fi
set -- "$work"/*.deb
echo "lintian on $(basename "$1"):"
lintian --fail-on error,warning --display-info "$1"
