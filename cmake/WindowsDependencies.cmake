# What a Windows build uses in place of the Linux build's packages. OpenSSL is not used: digests
# come from Windows' own CNG. Built here by cross-compiling with Debian's mingw-w64, which has
# neither Windows builds of the header-only libraries nor of GoogleTest: those come from the
# Debian packages' sources and headers instead.

# Header-only libraries: their own CMake packages where the build has them, otherwise their headers
# alone, staged under the build tree (adding the build machine's /usr/include would put its C
# library ahead of mingw-w64's).
find_package(CLI11 CONFIG QUIET)
find_package(nlohmann_json 3 CONFIG QUIET)
if(NOT TARGET CLI11::CLI11 OR NOT TARGET nlohmann_json::nlohmann_json)
  set(staged_headers ${CMAKE_BINARY_DIR}/third_party/include)
  file(MAKE_DIRECTORY ${staged_headers})
  foreach(header_dir CLI nlohmann)
    if(NOT EXISTS /usr/include/${header_dir})
      message(FATAL_ERROR "/usr/include/${header_dir} is missing: run scripts/install-deps.sh")
    endif()
    file(CREATE_LINK /usr/include/${header_dir} ${staged_headers}/${header_dir} SYMBOLIC)
  endforeach()
  add_library(tovikdfu_staged_headers INTERFACE)
  target_include_directories(tovikdfu_staged_headers SYSTEM INTERFACE ${staged_headers})
  add_library(CLI11::CLI11 ALIAS tovikdfu_staged_headers)
  add_library(nlohmann_json::nlohmann_json ALIAS tovikdfu_staged_headers)
endif()

if(BUILD_TESTING)
  find_package(GTest QUIET)
  if(NOT GTest_FOUND)
    # GoogleTest from Debian's source package of it, built with the cross compiler.
    set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
  endif()
endif()

if(CMAKE_CROSSCOMPILING)
  set(TOVIKDFU_LINUX_BUILD ${PROJECT_SOURCE_DIR}/build/release CACHE PATH
    "The native build whose programs the cross build runs: the icon renderer, and in the tests tovikdfu-cli and tovikdfu-devsim")
endif()

if(BUILD_TESTING AND CMAKE_CROSSCOMPILING)
  # The tests run under wine, in a wine prefix of the build tree's own (a first start creates it).
  find_program(TOVIKDFU_WINE64 wine64 PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
  find_program(TOVIKDFU_WINESERVER wineserver PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
  if(NOT TOVIKDFU_WINE64 OR NOT TOVIKDFU_WINESERVER)
    message(FATAL_ERROR "wine64 runs the Windows tests here: run scripts/install-deps.sh --windows")
  endif()
  set(TOVIKDFU_WINE_PREFIX ${CMAKE_BINARY_DIR}/wine-prefix)
  # Wine's own dialogs (Mono and Gecko installers) stay shut; its debug chatter too.
  set(TOVIKDFU_WINE_ENVIRONMENT WINEPREFIX=${TOVIKDFU_WINE_PREFIX} WINEDEBUG=-all
    "WINEDLLOVERRIDES=mscoree,mshtml=" DISPLAY=)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_COMMAND} -E env ${TOVIKDFU_WINE_ENVIRONMENT}
    ${TOVIKDFU_WINE64})
endif()
