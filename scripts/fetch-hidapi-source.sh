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

# The source index of the suites the system installs from, and nothing else.
state=$cache/apt
rm -rf "$state"
mkdir -p "$state/lists/partial" "$state/sources"
for list in /etc/apt/sources.list.d/*.sources; do
  [ -e "$list" ] || continue
  sed 's/^Types: deb$/Types: deb-src/' "$list" > "$state/sources/$(basename "$list")"
done
if [ -s /etc/apt/sources.list ]; then
  sed -n 's/^deb /deb-src /p' /etc/apt/sources.list > "$state/sources/main.list"
fi
apt_private=(-o Dir::Etc::SourceList=/dev/null -o "Dir::Etc::SourceParts=$state/sources"
  -o "Dir::State::Lists=$state/lists" -o Debug::NoLocking=1)
if ! apt-get "${apt_private[@]}" update -q >"$state/update.log" 2>&1; then
  echo "fetch-hidapi-source: cannot read Debian's source index (see $state/update.log)" >&2
  exit 1
fi
download=$cache/download
rm -rf "$download"
mkdir -p "$download"
if ! (cd "$download" && apt-get "${apt_private[@]}" source --download-only "hidapi=$version") \
  >"$state/source.log" 2>&1; then
  echo "fetch-hidapi-source: cannot download hidapi $version's source (see $state/source.log)" >&2
  exit 1
fi
# The original tarball is all the Windows backend needs; Debian's changes are for Linux.
tarball=$(ls "$download"/hidapi_*.orig.tar.* | head -n 1)
rm -rf "$source_dir.part"
mkdir -p "$source_dir.part"
tar -xf "$tarball" -C "$source_dir.part" --strip-components=1
mv "$source_dir.part" "$source_dir"
rm -rf "$download" "$state"
echo "$source_dir"
