# Project code builds warning-free; third-party headers are included as system headers.
function(tovikdfu_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Werror)
endfunction()
