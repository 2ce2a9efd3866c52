#!/usr/bin/env bash
# Prints the directory of hidapi's source, the version Debian ships with the fixes in
# scripts/hidapi-patches applied, fetching it first when it is not cached yet. Both builds compile
# their hidapi backend from it: Windows its Windows backend (windows/hid.c), since no Windows build
# of hidapi is packaged; Linux its hidraw backend (linux/hid.c), since the packaged one ends the
# process when a device leaves the bus while it lists (the fix is one of the patches). The
# system's apt configuration is left alone: the source index lives in a private list in the cache,
# ${XDG_CACHE_HOME:-~/.cache}/tovikdfu-hidapi. Exits 1 with the reason on stderr when the source
# cannot be had.
set -euo pipefail

cache=${XDG_CACHE_HOME:-$HOME/.cache}/tovikdfu-hidapi
version=$(dpkg-query -W -f='${source:Version}' libhidapi-dev 2>/dev/null || true)
[ -n "$version" ] || { echo "fetch-hidapi-source: libhidapi-dev is not installed" >&2; exit 1; }
patches_dir=$(cd "$(dirname "$0")/hidapi-patches" && pwd)
patches=("$patches_dir"/*.patch)
# A change to the patches makes a tree of its own.
patches_hash=$(cat "${patches[@]}" | sha256sum | cut -c1-12)
source_dir=$cache/hidapi-$version-$patches_hash
if [ -d "$source_dir" ]; then
  echo "$source_dir"
  exit 0
fi

# shellcheck source=debian-source.sh source-path=SCRIPTDIR
. "$(dirname "$0")/debian-source.sh"
download_debian_source fetch-hidapi-source "$cache" hidapi "$version" || exit 1
download=$cache/download
# The original tarball is what Debian builds: its packaging carries no patches of its own.
tarballs=("$download"/hidapi_*.orig.tar.*)
tarball=${tarballs[0]}
rm -rf "$source_dir.part"
mkdir -p "$source_dir.part"
tar -xf "$tarball" -C "$source_dir.part" --strip-components=1
for patch_file in "${patches[@]}"; do
  if ! patch -d "$source_dir.part" -p1 --forward --batch --quiet -i "$patch_file" >&2; then
    echo "fetch-hidapi-source: $(basename "$patch_file") does not apply to hidapi $version" >&2
    exit 1
  fi
done
mv "$source_dir.part" "$source_dir"
rm -rf "$download"
echo "$source_dir"
