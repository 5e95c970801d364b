# Cross compilation for 64-bit Windows with Debian's mingw-w64:
#   cmake -S . -B build/win -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake
# The posix thread model of the compilers is the one with std::thread and std::mutex.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(KELVO_MINGW x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${KELVO_MINGW}-gcc-posix)
set(CMAKE_CXX_COMPILER ${KELVO_MINGW}-g++-posix)
set(CMAKE_RC_COMPILER ${KELVO_MINGW}-windres)

# Libraries and headers come from the mingw-w64 tree only; programs (flex, bison) from the host.
set(CMAKE_FIND_ROOT_PATH /usr/${KELVO_MINGW})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# C99 printf formats (%zu, %lld) instead of the system C library's; the Windows 7 API, which has
# the known folders. Programs carry the compiler's runtime and the thread library in themselves.
set(CMAKE_C_FLAGS_INIT "-D__USE_MINGW_ANSI_STDIO=1 -D_WIN32_WINNT=0x0601")
set(CMAKE_CXX_FLAGS_INIT "-D__USE_MINGW_ANSI_STDIO=1 -D_WIN32_WINNT=0x0601")
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)
set(ZLIB_USE_STATIC_LIBS ON)
