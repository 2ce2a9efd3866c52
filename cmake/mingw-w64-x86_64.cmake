# Cross-builds Windows x86-64 programs with Debian's mingw-w64 (the posix thread model, which
# std::jthread and std::stop_token need). Everything links statically: the programs need no DLL
# beyond the system's own.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(mingw_triple x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${mingw_triple}-gcc-posix)
set(CMAKE_CXX_COMPILER ${mingw_triple}-g++-posix)
set(CMAKE_RC_COMPILER ${mingw_triple}-windres)

# Libraries and headers come from the mingw-w64 tree only, never from the build machine's.
set(CMAKE_FIND_ROOT_PATH /usr/${mingw_triple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT -static)
set(ZLIB_USE_STATIC_LIBS ON)

# GCC 12's libstdc++ has no futex on Windows, so std::binary_semaphore falls back to a shared
# pool of condition variables that loses wakeups: the waiter reads the counter and only then takes
# the pool's mutex to sleep, while the releaser signals without that mutex, so a release in between
# is missed. std::stop_callback's destructor waits on such a semaphore when request_stop ran the
# callback on another thread, so a jthread stopped while it left a stoppable wait could sleep for
# ever, and the thread joining it with it. The library's own switch puts its semaphores on
# winpthreads' kernel-backed sem_t instead. Every translation unit must agree on it, as the
# semaphore's layout depends on it. The same pool still serves std::atomic<T>::wait, std::latch
# and std::barrier, which the project does not use.
set(CMAKE_CXX_FLAGS_INIT -D_GLIBCXX_USE_POSIX_SEMAPHORE=1)
