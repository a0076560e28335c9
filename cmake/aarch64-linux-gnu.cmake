# Cross-building Quillet for 64-bit ARM Linux with Debian's cross compiler,
# with the tests run under qemu-user:
#   cmake --preset arm64, which names this file
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(QUILLET_AARCH64 aarch64-linux-gnu)
set(CMAKE_C_COMPILER ${QUILLET_AARCH64}-gcc)
set(CMAKE_CXX_COMPILER ${QUILLET_AARCH64}-g++)

# Each program carries its C and C++ libraries, so that qemu runs it as it
# is, with no root of ARM libraries to find, whoever starts it.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# Libraries built for ARM elsewhere come in through roots given with
# -DCMAKE_FIND_ROOT_PATH=...
list(APPEND CMAKE_FIND_ROOT_PATH /usr/${QUILLET_AARCH64})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# ctest runs the programs under qemu where it is installed.
find_program(QUILLET_QEMU qemu-aarch64-static)
if(QUILLET_QEMU)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${QUILLET_QEMU})
endif()
