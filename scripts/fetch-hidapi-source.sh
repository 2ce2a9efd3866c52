#!/usr/bin/env bash
# Prints the directory of hidapi's source, the version Debian ships, fetching it first when it is
# not cached yet: the Windows build compiles hidapi's Windows backend (windows/hid.c) from it,
# since no Windows build of hidapi is packaged. The system's apt configuration is left alone: the
# source index lives in a private list in the cache, ${XDG_CACHE_HOME:-~/.cache}/tovikdfu-hidapi.
# Exits 1 with the reason on stderr when the source cannot be had.
set -euo pipefail

cache=${XDG_CACHE_HOME:-$HOME/.cache}/tovikdfu-hidapi
version=$(dpkg-query -W -f='${source:Version}' libhidapi-dev 2>/dev/null || true)
[ -n "$version" ] || { echo "fetch-hidapi-source: libhidapi-dev is not installed" >&2; exit 1; }
source_dir=$cache/hidapi-$version
if [ -f "$source_dir/windows/hid.c" ]; then
  echo "$source_dir"
  exit 0
fi

# shellcheck source=debian-source.sh source-path=SCRIPTDIR
. "$(dirname "$0")/debian-source.sh"
download_debian_source fetch-hidapi-source "$cache" hidapi "$version" || exit 1
download=$cache/download
# The original tarball is all the Windows backend needs; Debian's changes are for Linux.
tarballs=("$download"/hidapi_*.orig.tar.*)
tarball=${tarballs[0]}
rm -rf "$source_dir.part"
mkdir -p "$source_dir.part"
tar -xf "$tarball" -C "$source_dir.part" --strip-components=1
mv "$source_dir.part" "$source_dir"
rm -rf "$download"
echo "$source_dir"
