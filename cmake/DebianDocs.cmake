# The documents every Debian package carries: /usr/share/doc/tovikdfu/copyright (machine-readable),
# the Debian changelog and the programs' manual pages, the last two compressed as Debian wants
# them (gzip -9, no name or time in the header, so that each build makes the same bytes).
find_program(GZIP_EXECUTABLE gzip REQUIRED)
find_program(HELP2MAN_EXECUTABLE help2man)

set(doc_dir ${CMAKE_INSTALL_DATADIR}/doc/${PROJECT_NAME})
set(deb_dir ${PROJECT_BINARY_DIR}/deb)
set(debian_docs "")

# deb_compress(SOURCE OUTPUT)
function(deb_compress source output)
  get_filename_component(output_dir ${output} DIRECTORY)
  add_custom_command(OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${output_dir}
    COMMAND sh -c "${GZIP_EXECUTABLE} -9n <\"$1\" >\"$2\"" sh ${source} ${output}
    DEPENDS ${source}
    VERBATIM)
  set(debian_docs ${debian_docs} ${output} PARENT_SCOPE)
endfunction()

install(FILES ${CMAKE_CURRENT_LIST_DIR}/deb/copyright DESTINATION ${doc_dir})

# The project is its own upstream, so the package is native (its version has no Debian revision)
# and its Debian-format changelog is changelog.gz; a "-1" revision would make it a first upload to
# Debian, which closes a bug asking for the package. The entry's date is the build's, or
# SOURCE_DATE_EPOCH's when that is set for a reproducible build.
string(TIMESTAMP TOVIKDFU_CHANGELOG_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
configure_file(${CMAKE_CURRENT_LIST_DIR}/deb/changelog.in ${deb_dir}/changelog @ONLY)
deb_compress(${deb_dir}/changelog ${deb_dir}/changelog.gz)
install(FILES ${deb_dir}/changelog.gz DESTINATION ${doc_dir})

# The companion program and the device simulator get their pages from their --help through
# help2man, so that the pages cannot drift from the options; the windows take no options and
# have hand-written pages in docs/man.
set(man_pages "")
function(help_manual_page program summary)  # [SUBCOMMAND...]: one section each
  if(NOT TARGET ${program})
    return()
  endif()
  set(page ${deb_dir}/man/${program}.1.gz)
  set(script ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/deb/help-manual-page.sh)
  add_custom_command(OUTPUT ${page}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${deb_dir}/man
    COMMAND ${script} $<TARGET_FILE:${program}> ${PROJECT_VERSION} ${summary} ${page} ${ARGN}
    DEPENDS ${program} ${script}
    COMMENT "Manual page of ${program}"
    VERBATIM)
  set(man_pages ${man_pages} ${page} PARENT_SCOPE)
endfunction()

if(HELP2MAN_EXECUTABLE)
  help_manual_page(tovikdfu-cli "firmware packages and device upgrades from a terminal"
    pack inspect list versions upgrade udev-rule)
  help_manual_page(tovikdfu-devsim "emulated devices that speak the firmware upgrade protocol")
else()
  message(WARNING "help2man not found: tovikdfu-cli and tovikdfu-devsim get no manual page "
    "(scripts/install-deps.sh installs it)")
endif()
foreach(program tovikdfu tovikdfu-emu tovikdfu-station tovikdfu-station-emu)
  if(TARGET ${program})
    deb_compress(${PROJECT_SOURCE_DIR}/docs/man/${program}.1 ${deb_dir}/man/${program}.1.gz)
    list(APPEND man_pages ${deb_dir}/man/${program}.1.gz)
  endif()
endforeach()

add_custom_target(debian_docs ALL DEPENDS ${debian_docs} ${man_pages})
install(FILES ${man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
