# Cross-compiles for 64-bit Windows with a MinGW-w64 GCC toolchain.
#
#   cmake -S . -B build/windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -DBUILD_TESTING=OFF
#
# The compilers are found by their usual names. Where a distribution ships a
# POSIX-thread and a win32-thread variant side by side (Debian, Ubuntu), the
# POSIX-thread one is taken: it is the variant that comes with libgomp
# (OpenMP) built on winpthreads. Give -DKORVANEX_MINGW_CXX=<g++> to choose.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(KORVANEX_MINGW_TRIPLET x86_64-w64-mingw32)

find_program(KORVANEX_MINGW_CXX NAMES ${KORVANEX_MINGW_TRIPLET}-g++-posix ${KORVANEX_MINGW_TRIPLET}-g++
             DOC "MinGW-w64 C++ compiler")
if(NOT KORVANEX_MINGW_CXX)
  message(FATAL_ERROR "No MinGW-w64 C++ compiler found (${KORVANEX_MINGW_TRIPLET}-g++-posix or "
                      "${KORVANEX_MINGW_TRIPLET}-g++). Install it (Debian: g++-mingw-w64-x86-64) or give "
                      "-DKORVANEX_MINGW_CXX=<path>.")
endif()
# The C compiler and the binary tools of the same installation and variant.
get_filename_component(korvanex_mingw_bin "${KORVANEX_MINGW_CXX}" DIRECTORY)
get_filename_component(korvanex_mingw_cxx_name "${KORVANEX_MINGW_CXX}" NAME)
string(REGEX REPLACE "g\\+\\+" "gcc" korvanex_mingw_cc_name "${korvanex_mingw_cxx_name}")
find_program(KORVANEX_MINGW_CC NAMES ${korvanex_mingw_cc_name} ${KORVANEX_MINGW_TRIPLET}-gcc
             HINTS "${korvanex_mingw_bin}" DOC "MinGW-w64 C compiler")
find_program(KORVANEX_MINGW_WINDRES NAMES ${KORVANEX_MINGW_TRIPLET}-windres HINTS "${korvanex_mingw_bin}"
             DOC "MinGW-w64 resource compiler")

set(CMAKE_CXX_COMPILER ${KORVANEX_MINGW_CXX})
if(KORVANEX_MINGW_CC)
  set(CMAKE_C_COMPILER ${KORVANEX_MINGW_CC})
endif()
if(KORVANEX_MINGW_WINDRES)
  set(CMAKE_RC_COMPILER ${KORVANEX_MINGW_WINDRES})
endif()

# Libraries and headers come from the MinGW-w64 sysroot only, never from the
# build machine; programs (code generators and the like) from the build
# machine only. The sysroot lies beside the compiler's bin folder, as
# <prefix>/x86_64-w64-mingw32 (Debian, Arch, Homebrew) or below it as
# .../sys-root/mingw (Fedora).
get_filename_component(korvanex_mingw_prefix "${korvanex_mingw_bin}" DIRECTORY)
set(CMAKE_FIND_ROOT_PATH "${korvanex_mingw_prefix}/${KORVANEX_MINGW_TRIPLET}/sys-root/mingw"
                         "${korvanex_mingw_prefix}/${KORVANEX_MINGW_TRIPLET}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Lets ctest and test discovery run the cross-built programs on this machine.
find_program(KORVANEX_WINE_PROGRAM NAMES wine wine64)
if(KORVANEX_WINE_PROGRAM)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${KORVANEX_WINE_PROGRAM})
endif()
