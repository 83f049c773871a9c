# Cross-compiles for 64-bit Windows with the MinGW-w64 toolchain of the
# Debian package g++-mingw-w64-x86-64. The posix-threads variant of the
# compiler is used because it ships libgomp (OpenMP).
#
#   cmake -S . -B build/windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -DBUILD_TESTING=OFF
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(KORVANEX_MINGW_TRIPLET x86_64-w64-mingw32)

set(CMAKE_C_COMPILER ${KORVANEX_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${KORVANEX_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${KORVANEX_MINGW_TRIPLET}-windres)

# Libraries and headers come from the MinGW sysroot only, never from the
# build machine; programs (code generators and the like) from the build
# machine only.
set(CMAKE_FIND_ROOT_PATH /usr/${KORVANEX_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Lets ctest and test discovery run the cross-built programs on this machine.
find_program(KORVANEX_WINE_PROGRAM NAMES wine wine64)
if(KORVANEX_WINE_PROGRAM)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${KORVANEX_WINE_PROGRAM})
endif()
