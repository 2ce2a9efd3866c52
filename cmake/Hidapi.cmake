# hidapi, compiled with the project from Debian's source with the fixes in scripts/hidapi-patches
# (fetched by scripts/fetch-hidapi-source.sh), or from a tree given: on Windows its Windows
# backend, since no Windows build of hidapi is packaged (it loads hid.dll and cfgmgr32.dll when
# it starts; only SetupDi, its listing where cfgmgr32 is incomplete, is imported); elsewhere its
# hidraw backend over libudev, since the packaged library ends the process when a device leaves
# the bus while it lists.
set(TOVIKDFU_HIDAPI_SOURCE "" CACHE PATH
  "hidapi's source tree with the fixes applied; fetched from Debian when empty")
set(hidapi_source ${TOVIKDFU_HIDAPI_SOURCE})
if(NOT hidapi_source)
  # Asked at every configure (a cached tree answers at once), so that changed fixes are picked up.
  file(GLOB hidapi_patches ${PROJECT_SOURCE_DIR}/scripts/hidapi-patches/*.patch)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${hidapi_patches})
  execute_process(COMMAND ${PROJECT_SOURCE_DIR}/scripts/fetch-hidapi-source.sh
    OUTPUT_VARIABLE hidapi_source OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE fetch_result)
  if(NOT fetch_result EQUAL 0)
    message(FATAL_ERROR "hidapi's source is needed: set TOVIKDFU_HIDAPI_SOURCE")
  endif()
endif()

enable_language(C)
if(WIN32)
  add_library(tovikdfu_hidapi STATIC ${hidapi_source}/windows/hid.c)
  target_link_libraries(tovikdfu_hidapi PRIVATE setupapi)
  # The choice of listing way is tested through its own header.
  target_include_directories(tovikdfu_hidapi SYSTEM PUBLIC ${hidapi_source}/windows)
else()
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(UDEV REQUIRED IMPORTED_TARGET libudev)
  add_library(tovikdfu_hidapi STATIC ${hidapi_source}/linux/hid.c)
  target_link_libraries(tovikdfu_hidapi PRIVATE PkgConfig::UDEV)
endif()
target_include_directories(tovikdfu_hidapi SYSTEM PUBLIC ${hidapi_source}/hidapi)
add_library(tovikdfu::hidapi ALIAS tovikdfu_hidapi)
