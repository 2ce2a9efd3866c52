# Project code builds warning-free; third-party headers are included as system headers.
function(tovikdfu_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Werror)
endfunction()

# A library of the project: tovikdfu_NAME with the alias tovikdfu::NAME, headers included from
# src/ as "layer/file.h", warnings as errors.
function(tovikdfu_library name)
  add_library(tovikdfu_${name} ${ARGN})
  add_library(tovikdfu::${name} ALIAS tovikdfu_${name})
  target_include_directories(tovikdfu_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  tovikdfu_warnings(tovikdfu_${name})
endfunction()
