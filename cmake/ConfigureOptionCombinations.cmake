# Configures and generates the project once for each combination of the switches that leave a
# part out — the windows (TOVIKDFU_WINDOW), the tests (BUILD_TESTING), the benchmarks
# (TOVIKDFU_BENCH) — and fails when any of them reports an error. A target that a switch may
# leave out is named only as a namespaced link item (tovikdfu::app), in a generator expression
# ($<TARGET_FILE:tovikdfu-emu>) or behind that switch, so that a part still naming it when it is
# left out stops the configure or the generate step here, without anything being built.
#
#   cmake -D SOURCE_DIR=... -D WORK_DIR=... -D GENERATOR=... -D CXX_COMPILER=...
#         [-D MAKE_PROGRAM=...] [-D BUILD_TYPE=...] -P ConfigureOptionCombinations.cmake
#
# Each run works in a folder of its own under WORK_DIR, so that two runs side by side never
# share one; a combination's folder is removed once it passed, and kept when it failed.

foreach(required SOURCE_DIR WORK_DIR GENERATOR CXX_COMPILER)
  if(NOT ${required})
    message(FATAL_ERROR "${required} is not set")
  endif()
endforeach()

# The build's own tools, so that every combination is configured as the build itself was.
set(tools -D CMAKE_CXX_COMPILER=${CXX_COMPILER})
if(MAKE_PROGRAM)
  list(APPEND tools -D CMAKE_MAKE_PROGRAM=${MAKE_PROGRAM})
endif()

# CMake seeds its random numbers from the system's entropy, so two runs draw different names.
string(RANDOM LENGTH 12 ALPHABET "0123456789abcdefghijklmnopqrstuvwxyz" run_id)
set(run_dir ${WORK_DIR}/run-${run_id})
file(MAKE_DIRECTORY ${run_dir})

set(failed "")
foreach(window ON OFF)
  foreach(testing ON OFF)
    foreach(bench ON OFF)
      set(name window-${window}_testing-${testing}_bench-${bench})
      execute_process(
        COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${run_dir}/${name} -G ${GENERATOR} ${tools}
          -D CMAKE_BUILD_TYPE=${BUILD_TYPE} -D TOVIKDFU_WINDOW=${window}
          -D BUILD_TESTING=${testing} -D TOVIKDFU_BENCH=${bench}
        RESULT_VARIABLE status
        OUTPUT_VARIABLE output
        ERROR_VARIABLE output)
      if(status EQUAL 0)
        message(STATUS "${name}: configured and generated")
        file(REMOVE_RECURSE ${run_dir}/${name})
      else()
        message(STATUS "${name}: FAILED (status ${status})\n${output}")
        list(APPEND failed ${name})
      endif()
    endforeach()
  endforeach()
endforeach()

if(failed)
  string(JOIN ", " failed_list ${failed})
  message(FATAL_ERROR "Not configured: ${failed_list} (kept in ${run_dir})")
endif()
file(REMOVE_RECURSE ${run_dir})
