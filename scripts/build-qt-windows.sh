#!/usr/bin/env bash
# Builds a static Qt for Windows (Core, Gui, Widgets, Test; the windows and offscreen platform
# plugins) with mingw-w64, once per machine, from Debian's source of the Qt the system has, and
# prints its install prefix on stdout, the only thing printed there: the Windows window links it
# statically, since no Windows build of Qt is packaged. Progress and timings go to stderr.
#
# The prefix is ${XDG_CACHE_HOME:-~/.cache}/tovikdfu-qt-windows/<Qt version>-<key>, where the key
# hashes everything the result depends on: Debian's source version, the patches, the configure
# options, the project's toolchain file and the cross compiler's version. When that prefix is
# complete, nothing is done. A build takes about 26 minutes of two idle cores and 2.4 GB of disk
# while it runs; what stays installed is about 100 MB. Uses the host's Qt tools (moc, rcc, uic) from
# qt6-base-dev-tools, which must be of the same version. An interrupted build resumes where it
# stopped on the next run. Exits non-zero with the reason on stderr on failure.
set -euo pipefail

me=build-qt-windows
say() { echo "$me: $*" >&2; }
fail() { say "$*"; exit 1; }

script_dir=$(cd "$(dirname "$0")" && pwd)
toolchain=$script_dir/../cmake/mingw-w64-x86_64.cmake
[ -f "$toolchain" ] || fail "no toolchain file at $toolchain"
toolchain=$(cd "$(dirname "$toolchain")" && pwd)/$(basename "$toolchain")

# Qt's build runs the host's tools, so the source must be that of the host's Qt, to the version.
source_package=$(dpkg-query -W -f='${source:Package}' qt6-base-dev 2>/dev/null || true)
debian_version=$(dpkg-query -W -f='${source:Version}' qt6-base-dev 2>/dev/null || true)
[ -n "$debian_version" ] || fail "qt6-base-dev is not installed (scripts/install-deps.sh)"
tools_version=$(dpkg-query -W -f='${source:Version}' qt6-base-dev-tools 2>/dev/null || true)
[ "$tools_version" = "$debian_version" ] ||
  fail "qt6-base-dev-tools ($tools_version) must match qt6-base-dev ($debian_version)"
upstream_version=${debian_version%-*}
qt_version=${upstream_version%%+*}
compiler=x86_64-w64-mingw32-g++-posix
command -v "$compiler" >/dev/null ||
  fail "$compiler is missing (scripts/install-deps.sh --windows)"
compiler_versions=$(dpkg-query -W -f='${Package} ${Version}\n' g++-mingw-w64-x86-64-posix \
  mingw-w64-x86-64-dev 2>/dev/null || true)

# Of Debian's patches, only the one security fix that touches what is built here: the other
# security fixes are to Network and the SQL ODBC driver, both left out; the rest adapt Debian's own
# Linux build (build paths, pkg-config when cross-building, shared zstd, docs) or add CPU detection
# for hppa, m68k and armel, none of which a Windows x86-64 build meets.
patches=(
  cve-2023-32763.diff   # QTextLayout: overflow on very long text lines (QtGui)
)

configure_options=(
  -G Ninja
  -DCMAKE_BUILD_TYPE=Release
  -DBUILD_SHARED_LIBS=OFF
  # The C and C++ runtimes linked in too; programs still link with -static (the toolchain file
  # does) or they import libgcc_s_seh-1.dll.
  -DFEATURE_static_runtime=ON
  # The host's Qt; Debian keeps its Qt6HostInfo in the multiarch folder, outside QT_HOST_PATH.
  -DQT_HOST_PATH=/usr
  -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake
  -DQT_QMAKE_TARGET_MKSPEC=win32-g++
  -DQT_QPA_DEFAULT_PLATFORM=windows
  -DQT_BUILD_EXAMPLES=OFF
  -DQT_BUILD_TESTS=OFF
  # The build machine's libraries must not leak in: pkg-config would report Linux ones.
  -DFEATURE_pkg_config=OFF
  # Modules the programs do not use. Testlib stays on: the window's tests run under wine.
  -DFEATURE_network=OFF
  -DFEATURE_sql=OFF
  -DFEATURE_dbus=OFF
  -DFEATURE_printsupport=OFF
  -DFEATURE_concurrent=OFF
  -DFEATURE_xml=OFF
  -DFEATURE_testlib=ON
  -DFEATURE_vulkan=OFF
  # ICU would be one more library to cross-build; Qt's own tables serve the programs' texts.
  -DFEATURE_icu=OFF
  -DFEATURE_zstd=OFF
  # Debian's tarball drops the wintab headers (licence) that tablet support includes.
  -DFEATURE_tabletevent=OFF
  # No OpenGL at all: FEATURE_opengl=OFF alone leaves dynamic OpenGL on, and the windows plugin
  # then does not compile.
  -DINPUT_opengl=no
  -DFEATURE_opengl_dynamic=OFF
  # Without Direct2D, QtGui leaves out the DirectWrite font database that DirectWrite 3 makes the
  # windows plugin call, and programs fail to link; Direct2D off also leaves out its platform
  # plugin. Text is drawn by the GDI font engine, Qt's default on Windows.
  -DFEATURE_direct2d=OFF
  -DFEATURE_directwrite3=OFF
  # Screen readers read the window through it.
  -DFEATURE_accessibility=ON
  # Image format plugins the programs do not use: their icons are PNG, built into QtGui.
  -DFEATURE_jpeg=OFF
  -DFEATURE_gif=OFF
  -DFEATURE_ico=OFF
  # Widgets and text features no program reaches (no dock widget, file or font dialog, graphics
  # view, Markdown or ODF): fewer steps in the fresh build, less in every program. The main
  # window and its tool bar stay: Qt's compatibility code includes the tool bar unconditionally.
  -DFEATURE_dockwidget=OFF
  -DFEATURE_mdiarea=OFF
  -DFEATURE_graphicsview=OFF
  -DFEATURE_columnview=OFF
  -DFEATURE_calendarwidget=OFF
  -DFEATURE_colordialog=OFF
  -DFEATURE_fontdialog=OFF
  -DFEATURE_filedialog=OFF
  -DFEATURE_fscompleter=OFF
  -DFEATURE_wizard=OFF
  -DFEATURE_dial=OFF
  -DFEATURE_lcdnumber=OFF
  -DFEATURE_keysequenceedit=OFF
  -DFEATURE_commandlinkbutton=OFF
  -DFEATURE_toolbox=OFF
  -DFEATURE_undocommand=OFF
  -DFEATURE_undostack=OFF
  -DFEATURE_undogroup=OFF
  -DFEATURE_undoview=OFF
  -DFEATURE_textodfwriter=OFF
  -DFEATURE_textmarkdownreader=OFF
  -DFEATURE_textmarkdownwriter=OFF
  # -Os: GCC compiles it faster than -O2 and the programs come out smaller; a window that waits on
  # USB replies does not miss the speed.
  -DFEATURE_optimize_size=ON
  # Qt's bundled third-party code, rather than whatever the mingw-w64 tree has (its zlib among
  # them): everything ends up inside the program.
  -DFEATURE_system_zlib=OFF
  -DFEATURE_system_png=OFF
  -DFEATURE_system_freetype=OFF
  -DFEATURE_system_harfbuzz=OFF
  -DFEATURE_system_pcre2=OFF
  -DFEATURE_system_doubleconversion=OFF
  -DFEATURE_system_libb2=OFF
)

recipe=$(
  echo "source $source_package $debian_version"
  printf 'patch %s\n' "${patches[@]}"
  printf 'option %s\n' "${configure_options[@]}"
  echo "$compiler_versions"
  echo "toolchain:"
  cat "$toolchain"
)
key=$(printf '%s\n' "$recipe" | sha256sum | cut -c1-12)
cache=${XDG_CACHE_HOME:-$HOME/.cache}/tovikdfu-qt-windows
prefix=$cache/$qt_version-$key
work=$cache/work-$qt_version-$key
# Written last, after the install was checked: a prefix without it is an interrupted install.
stamp=$prefix/.complete

if [ -f "$stamp" ]; then
  echo "$prefix"
  exit 0
fi

mkdir -p "$cache"
# Two builds at once would share the work folder; the second waits and then finds the result.
exec 9>"$cache/.lock"
if ! flock -n 9; then
  say "another build of this Qt is running; waiting for it"
  flock 9
fi
if [ -f "$stamp" ]; then
  echo "$prefix"
  exit 0
fi

say "building Qt $qt_version ($debian_version) for Windows into $prefix"
say "work folder $work (removed after a successful install)"

# Runs a step, timed, with its output in LOG; its own progress reports go to fd 3, the terminal.
# A failing command in it ends the script (set -e), and the exit trap then shows the log's end.
current_step=""
current_log=""
step() {
  current_step=$1 current_log=$2
  shift 2
  say "$current_step..."
  TIMEFORMAT="$me: $current_step took %0R s (CPU: %0U s user, %0S s system)"
  time "$@" 3>&2 >"$current_log" 2>&1
  current_step=""
}
on_exit() {
  local status=$1
  if [ "$status" -ne 0 ] && [ -n "$current_step" ]; then
    tail -n 40 "$current_log" >&2
    say "$current_step failed (exit $status); the whole output is in $current_log"
  fi
}
trap 'on_exit $?' EXIT

fetch_source() {
  # shellcheck source=debian-source.sh source-path=SCRIPTDIR
  . "$script_dir/debian-source.sh"
  download_debian_source "$me" "$work" "$source_package" "$debian_version" || return 1
  local download=$work/download
  local tarballs=("$download/${source_package}_$upstream_version".orig.tar.*)
  local debian_tarballs=("$download/${source_package}_$debian_version".debian.tar.*)
  rm -rf "$work/src" "$work/debian"
  mkdir -p "$work/src"
  tar -xf "${tarballs[0]}" -C "$work/src" --strip-components=1
  tar -xf "${debian_tarballs[0]}" -C "$work" debian/patches
  local p
  for p in "${patches[@]}"; do
    echo "applying $p"
    patch -d "$work/src" -p1 --forward --batch -i "$work/debian/patches/$p"
  done
  rm -rf "$download"
}

configure_qt() {
  rm -rf "$work/build"
  cmake -S "$work/src" -B "$work/build" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_INSTALL_PREFIX="$prefix" "${configure_options[@]}"
  # The project compiles every translation unit with this flag (see the toolchain file) and the
  # layout of libstdc++'s semaphores depends on it: Qt must agree.
  grep -q -e '-D_GLIBCXX_USE_POSIX_SEMAPHORE=1' "$work/build/CMakeCache.txt" || {
    echo "the toolchain's -D_GLIBCXX_USE_POSIX_SEMAPHORE=1 did not reach Qt's compile flags"
    return 1
  }
}

# Ninja's output goes to the log; every 100th step is reported too, as the build is long.
build_qt() {
  local line
  nice cmake --build "$work/build" --parallel 2 2>&1 | while IFS= read -r line; do
    printf '%s\n' "$line"
    if [[ $line =~ ^\[([0-9]+)/([0-9]+)\] ]] &&
      { [ $((BASH_REMATCH[1] % 100)) -eq 0 ] || [ "${BASH_REMATCH[1]}" = "${BASH_REMATCH[2]}" ]; }; then
      say "build step ${BASH_REMATCH[1]} of ${BASH_REMATCH[2]}" 2>&3
    fi
  done
}

install_qt() {
  rm -rf "$prefix"
  cmake --install "$work/build"
  local f missing=0
  for f in lib/cmake/Qt6/Qt6Config.cmake lib/libQt6Core.a lib/libQt6Gui.a lib/libQt6Widgets.a \
    lib/libQt6Test.a plugins/platforms/libqwindows.a plugins/platforms/libqoffscreen.a; do
    [ -f "$prefix/$f" ] || { echo "not installed: $prefix/$f"; missing=1; }
  done
  [ "$missing" -eq 0 ]
}

mkdir -p "$work"
if [ -f "$work/configured" ]; then
  # An earlier run of these very options stopped during the build: Ninja carries on from there.
  say "resuming the build in $work/build"
else
  step "fetch of $source_package $debian_version's source" "$work/fetch.log" fetch_source
  step configure "$work/configure.log" configure_qt
  touch "$work/configured"
fi
say "build log: $work/build.log"
step build "$work/build.log" build_qt
step install "$work/install.log" install_qt
printf '%s\n' "$recipe" >"$stamp"
rm -rf "$work"
say "installed: $(du -sh "$prefix" | cut -f1)"
echo "$prefix"
