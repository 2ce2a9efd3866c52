# Installation and the Debian package.
include(GNUInstallDirs)

# The window programs are guarded too: a tree without them still installs and packs the rest.
foreach(program tovikdfu tovikdfu-emu tovikdfu-station tovikdfu-station-emu tovikdfu-cli
    tovikdfu-devsim)
  if(TARGET ${program})
    install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
endforeach()

install(FILES ${PROJECT_SOURCE_DIR}/resources/tovikdfu.desktop
  ${PROJECT_SOURCE_DIR}/resources/tovikdfu-station.desktop
  DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
# The button icons are compiled into the windows; only the application icons are needed outside.
install(FILES ${PROJECT_SOURCE_DIR}/resources/icons/tovikdfu.svg
  ${PROJECT_SOURCE_DIR}/resources/icons/tovikdfu-station.svg
  DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)

# The udev rule is made for one pair of ids: those of the devices the production line upgrades.
set(TOVIKDFU_UDEV_VENDOR_ID "1915" CACHE STRING
  "USB vendor id (4 hex digits) of the devices the installed udev rule lets the user open")
set(TOVIKDFU_UDEV_PRODUCT_ID "520f" CACHE STRING
  "USB product id (4 hex digits) of the devices the installed udev rule lets the user open")
# Relative to the prefix, so that a /usr prefix (the package's) lands where udev reads packaged
# rules; an absolute /etc/udev/rules.d suits an install under /usr/local, which udev never reads.
set(TOVIKDFU_UDEV_RULES_DIR "lib/udev/rules.d" CACHE STRING
  "Where the udev rule is installed (relative to the prefix, or absolute)")

block()
  set(hex "[0-9a-fA-F]")
  foreach(name VENDOR_ID PRODUCT_ID)
    set(value "${TOVIKDFU_UDEV_${name}}")
    if(NOT value MATCHES "^${hex}${hex}${hex}${hex}$")
      message(FATAL_ERROR "TOVIKDFU_UDEV_${name} is \"${value}\"; it takes exactly 4 hex digits "
        "without 0x, e.g. -DTOVIKDFU_UDEV_${name}=1915")
    endif()
    # sysfs writes the ids in lower case and udev compares attributes case-sensitively, so an
    # upper-case id would make a rule that never matches.
    string(TOLOWER "${value}" ${name})
  endforeach()
  # The installed rule's place depends on the prefix (the package's is /usr/lib/udev/rules.d), so
  # its comment names the one place that overrides it.
  string(CONCAT RULE_PLACE "Installed with tovikdfu. For other ids, write what "
    "tovikdfu-cli udev-rule TOOL prints\n# to /etc/udev/rules.d/70-tovikdfu.rules, which takes "
    "this file's place, then:\n# udevadm control --reload && udevadm trigger")
  configure_file(${PROJECT_SOURCE_DIR}/resources/70-tovikdfu.rules.in
    ${PROJECT_BINARY_DIR}/udev/70-tovikdfu.rules @ONLY)
endblock()
install(FILES ${PROJECT_BINARY_DIR}/udev/70-tovikdfu.rules DESTINATION ${TOVIKDFU_UDEV_RULES_DIR})

# The package's maintainer, named in its control file and changelog. The default is the project's
# address form, maintainers@<the project's domain>, under the reserved .invalid domain until the
# project has one of its own: whoever distributes a package sets their own.
set(TOVIKDFU_PACKAGE_MAINTAINER "tovikdfu developers <maintainers@tovikdfu.invalid>" CACHE STRING
  "Maintainer of the Debian package, as \"Name <address>\"")
if(NOT TOVIKDFU_PACKAGE_MAINTAINER MATCHES "^[^<>]+ <[^<>@ ]+@[^<>@ ]+>$")
  message(FATAL_ERROR "TOVIKDFU_PACKAGE_MAINTAINER is \"${TOVIKDFU_PACKAGE_MAINTAINER}\"; it takes "
    "\"Name <address>\", e.g. -DTOVIKDFU_PACKAGE_MAINTAINER=\"Line 3 tools <tools@example.com>\"")
endif()

include(${CMAKE_CURRENT_LIST_DIR}/DebianDocs.cmake)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tovikdfu)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "tovikdfu developers")
set(CPACK_PACKAGE_CONTACT "${TOVIKDFU_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${TOVIKDFU_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "firmware upgrader for Bluetooth Low Energy USB dongles")
# One line of the control file per line here, each under 80 columns.
string(CONCAT CPACK_PACKAGE_DESCRIPTION
  "tovikdfu upgrades the firmware of Bluetooth Low Energy USB dongles over USB\n"
  "HID. A copy of the tool carries one signed firmware image and its settings;\n"
  "the window and the companion program tovikdfu-cli send it to the selected\n"
  "device, check it and restart the device into it; the station window\n"
  "tovikdfu-station upgrades every device on a hub side by side, recording each\n"
  "attempt. The package also holds a device simulator for trying the tool\n"
  "without hardware and a udev rule that lets the user at the seat open the\n"
  "production line's devices.")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# Debian ships programs stripped; a copy packed from an installed program keeps its package, since
# the package is appended after stripping.
set(CPACK_STRIP_FILES ON)

# dpkg-shlibdeps finds the libraries the programs link against, with their minimum versions.
# It cannot see what Qt loads at run time: the platform plugins besides xcb (vnc among them),
# which libqt6gui6 only recommends, are named by hand.
set(window_plugins "")
if(TARGET tovikdfu OR TARGET tovikdfu-emu OR TARGET tovikdfu-station)
  set(window_plugins "qt6-qpa-plugins")
endif()
find_program(DPKG_SHLIBDEPS_EXECUTABLE dpkg-shlibdeps)
if(DPKG_SHLIBDEPS_EXECUTABLE)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "${window_plugins}")
else()
  # Debian 12's packages, named by hand.
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libstdc++6, libgcc-s1, libisal2, libssl3, libudev1, zlib1g")
  if(window_plugins)
    string(APPEND CPACK_DEBIAN_PACKAGE_DEPENDS
      ", libqt6widgets6, libqt6gui6, libqt6core6, ${window_plugins}")
  endif()
endif()
# Qt's own texts (such as the log's context menu) in Chinese for a Chinese package; without them
# they stay English, so the window only recommends them.
if(window_plugins)
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-translations-l10n")
endif()

set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_CURRENT_LIST_DIR}/deb/postinst)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

include(CPack)

# lintian, Debian's own checker, on the package a release build makes.
if(BUILD_TESTING AND CMAKE_BUILD_TYPE STREQUAL "Release")
  add_test(NAME package_deb
    COMMAND ${CMAKE_CURRENT_LIST_DIR}/deb/lint-package.sh ${CMAKE_CPACK_COMMAND} ${PROJECT_BINARY_DIR})
  set_tests_properties(package_deb PROPERTIES LABELS deb SKIP_RETURN_CODE 77 TIMEOUT 300)
endif()
