# Cross-building Quillet for 64-bit Windows with MinGW-w64 (posix threads),
# with the tests run under Wine:
#   cmake --preset windows, which names this file
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(QUILLET_MINGW x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${QUILLET_MINGW}-gcc-posix)
set(CMAKE_CXX_COMPILER ${QUILLET_MINGW}-g++-posix)
set(CMAKE_RC_COMPILER ${QUILLET_MINGW}-windres)

# The run-time libraries go into each program and each DLL, so that they
# need only the system's own DLLs and each other.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# Libraries built for Windows elsewhere come in through roots given with
# -DCMAKE_FIND_ROOT_PATH=...
list(APPEND CMAKE_FIND_ROOT_PATH /usr/${QUILLET_MINGW})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# ctest runs the programs under Wine where it is installed.
find_program(QUILLET_WINE wine)
if(QUILLET_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${QUILLET_WINE})
endif()
