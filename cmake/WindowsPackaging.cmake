# The download for Windows users: one ZIP with the five programs, the licence and a short guide.
# Each program is a single file that needs no DLL beyond Windows' own.
foreach(program tovikdfu tovikdfu-emu tovikdfu-station tovikdfu-station-emu tovikdfu-cli)
  if(TARGET ${program})
    install(TARGETS ${program} RUNTIME DESTINATION .)
  endif()
endforeach()
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION .)
# Windows' Notepad reads CR LF line ends.
file(READ ${PROJECT_SOURCE_DIR}/resources/windows/README.txt windows_readme)
string(REPLACE "\n" "\r\n" windows_readme "${windows_readme}")
file(WRITE ${CMAKE_BINARY_DIR}/README.txt "${windows_readme}")
install(FILES ${CMAKE_BINARY_DIR}/README.txt DESTINATION .)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_FILE_NAME ${PROJECT_NAME}-${PROJECT_VERSION}-windows-x86_64)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR})
include(CPack)
