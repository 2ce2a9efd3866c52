# Sourced, not run: fetching a Debian source package the way the Windows build needs it, for
# sources of which no Windows build is packaged (hidapi, Qt). The system's apt configuration is
# left alone: the source index lives in a private list under the caller's cache folder.
# shellcheck shell=bash

# download_debian_source WHO CACHE PACKAGE VERSION
# Downloads source package PACKAGE at VERSION (its .dsc, original tarball and Debian tarball) into
# CACHE/download, emptied first. The index is built in CACHE/apt from the suites the system
# installs from, and nothing else, and removed again once the download is done. Returns 1 with the
# reason on stderr, prefixed with WHO, when the source cannot be had; apt's output is then kept in
# CACHE/apt for a look.
download_debian_source() {
  local who=$1 cache=$2 package=$3 version=$4
  local state=$cache/apt download=$cache/download list
  rm -rf "$state"
  mkdir -p "$state/lists/partial" "$state/sources"
  for list in /etc/apt/sources.list.d/*.sources; do
    [ -e "$list" ] || continue
    sed 's/^Types: deb$/Types: deb-src/' "$list" > "$state/sources/$(basename "$list")"
  done
  if [ -s /etc/apt/sources.list ]; then
    sed -n 's/^deb /deb-src /p' /etc/apt/sources.list > "$state/sources/main.list"
  fi
  local apt_private=(-o Dir::Etc::SourceList=/dev/null -o "Dir::Etc::SourceParts=$state/sources"
    -o "Dir::State::Lists=$state/lists" -o Debug::NoLocking=1)
  if ! apt-get "${apt_private[@]}" update -q >"$state/update.log" 2>&1; then
    echo "$who: cannot read Debian's source index (see $state/update.log)" >&2
    return 1
  fi
  rm -rf "$download"
  mkdir -p "$download"
  if ! (cd "$download" && apt-get "${apt_private[@]}" source --download-only "$package=$version") \
    >"$state/source.log" 2>&1; then
    echo "$who: cannot download $package $version's source (see $state/source.log)" >&2
    return 1
  fi
  rm -rf "$state"
}
