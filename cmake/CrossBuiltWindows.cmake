# The windows of a cross build: Qt built statically for the target, and the build-time icon
# renderer taken from a native build of this project, since a program of the target cannot run
# during the build.

# The toolchain looks for packages inside the mingw-w64 tree only; the Qt for the target is
# beside it, under its own prefix.
list(PREPEND CMAKE_FIND_ROOT_PATH ${CMAKE_PREFIX_PATH})
find_package(Qt6 6.4 REQUIRED COMPONENTS Widgets Test)

set(TOVIKDFU_RENDER_ICONS ${TOVIKDFU_LINUX_BUILD}/tools/render_icons/tovikdfu-render-icons
  CACHE FILEPATH "The native build's tovikdfu-render-icons, which renders the windows' icons")
if(NOT EXISTS ${TOVIKDFU_RENDER_ICONS})
  message(FATAL_ERROR "The windows' icons are rendered by a native build's program, which is not at "
    "${TOVIKDFU_RENDER_ICONS}: build it first (cmake --preset release && cmake --build --preset "
    "release --target tovikdfu-render-icons), or set TOVIKDFU_RENDER_ICONS")
endif()
add_executable(tovikdfu-render-icons IMPORTED)
set_target_properties(tovikdfu-render-icons PROPERTIES IMPORTED_LOCATION ${TOVIKDFU_RENDER_ICONS})

# Windows has no Qt translations installed: Qt's own Chinese texts (standard buttons, menus)
# travel inside the programs, taken from the native system's copy of the same Qt version.
find_file(TOVIKDFU_QT_ZH_TEXTS qtbase_zh_CN.qm PATHS /usr/share/qt6/translations
  NO_CMAKE_FIND_ROOT_PATH NO_DEFAULT_PATH)
if(NOT TOVIKDFU_QT_ZH_TEXTS)
  message(FATAL_ERROR "qtbase_zh_CN.qm (Qt's Chinese texts) is missing: run scripts/install-deps.sh")
endif()

# A program with windows: linked with the platform plugins it needs, as Qt is static — the
# system's windows, and the offscreen platform with which the tests run without a screen.
function(tovikdfu_import_platforms target)
  qt_import_plugins(${target}
    INCLUDE Qt6::QWindowsIntegrationPlugin Qt6::QOffscreenIntegrationPlugin)
endfunction()

# A window program for people: a GUI program, which Windows starts without a console window.
function(tovikdfu_window_program target)
  tovikdfu_import_platforms(${target})
  set_target_properties(${target} PROPERTIES WIN32_EXECUTABLE ON)
endfunction()

# The fonts the window tests draw with under wine, in the one folder the offscreen platform
# reads on Windows: the metric-compatible "Times New Roman" and Chinese glyphs.
set(TOVIKDFU_TEST_FONT_DIR ${CMAKE_BINARY_DIR}/test-fonts)
file(MAKE_DIRECTORY ${TOVIKDFU_TEST_FONT_DIR})
foreach(font /usr/share/fonts/truetype/liberation/LiberationSerif-Regular.ttf
    /usr/share/fonts/truetype/liberation/LiberationSerif-Bold.ttf
    /usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf
    /usr/share/fonts/truetype/liberation/LiberationSans-Bold.ttf
    /usr/share/fonts/truetype/wqy/wqy-microhei.ttc)
  if(NOT EXISTS ${font})
    message(FATAL_ERROR "${font} is missing: run scripts/install-deps.sh")
  endif()
  cmake_path(GET font FILENAME name)
  file(CREATE_LINK ${font} ${TOVIKDFU_TEST_FONT_DIR}/${name} SYMBOLIC)
endforeach()
