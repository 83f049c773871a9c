# Configures the project with cmake/mingw-w64-x86_64.cmake against folders of
# MinGW-w64 tools named as distributions name them, with the system's own
# folders out of the search, and checks which compiler the toolchain file takes:
#   plain/  x86_64-w64-mingw32-g++ only (Fedora, Arch, MSYS2, Homebrew): that one;
#   both/   that and x86_64-w64-mingw32-g++-posix (Debian, Ubuntu): the POSIX one.
# The names are links to the MinGW-w64 tools of this machine.
#   cmake -DSOURCE=<dir> -DWORK=<dir> -DTOOLS=<folder of the tools> -DGENERATOR=<g>
#         -DMAKE_PROGRAM=<p> -P mingw_names.cmake
cmake_minimum_required(VERSION 3.25)

set(triplet x86_64-w64-mingw32)
file(REMOVE_RECURSE "${WORK}")
file(GLOB tools RELATIVE "${TOOLS}" "${TOOLS}/${triplet}-*")

# Each tool under its plain name. Where a -posix variant exists it stands in
# for the plain name (which may be the win32-thread variant); -win32 variants
# are left out.
foreach(tool IN LISTS tools)
  string(REGEX REPLACE "-posix$" "" name "${tool}")
  if(tool MATCHES "-win32$" OR (name STREQUAL tool AND EXISTS "${TOOLS}/${tool}-posix"))
    continue()
  endif()
  foreach(folder IN ITEMS plain both)
    file(MAKE_DIRECTORY "${WORK}/${folder}")
    file(CREATE_LINK "${TOOLS}/${tool}" "${WORK}/${folder}/${name}" SYMBOLIC)
  endforeach()
endforeach()
set(real_cxx "${TOOLS}/${triplet}-g++-posix")
if(NOT EXISTS "${real_cxx}")
  set(real_cxx "${TOOLS}/${triplet}-g++")
endif()
set(real_cc "${TOOLS}/${triplet}-gcc-posix")
if(NOT EXISTS "${real_cc}")
  set(real_cc "${TOOLS}/${triplet}-gcc")
endif()
file(CREATE_LINK "${real_cxx}" "${WORK}/both/${triplet}-g++-posix" SYMBOLIC)
file(CREATE_LINK "${real_cc}" "${WORK}/both/${triplet}-gcc-posix" SYMBOLIC)

set(failures "")
set(folders plain both)
set(expected_names ${triplet}-g++ ${triplet}-g++-posix)
set(path "$ENV{PATH}")
foreach(folder expected IN ZIP_LISTS folders expected_names)
  set(ENV{PATH} "${WORK}/${folder}:${path}")
  execute_process(COMMAND "${CMAKE_COMMAND}" -S "${SOURCE}" -B "${WORK}/build-${folder}" -G "${GENERATOR}"
                          "-DCMAKE_MAKE_PROGRAM=${MAKE_PROGRAM}"
                          "-DCMAKE_TOOLCHAIN_FILE=${SOURCE}/cmake/mingw-w64-x86_64.cmake" -DBUILD_TESTING=OFF
                          "-DCMAKE_IGNORE_PATH=${TOOLS};/usr/bin;/bin;/usr/local/bin"
                  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 240)
  if(NOT status EQUAL 0)
    string(APPEND failures "${folder}: configure failed (${status}):\n${out}${err}\n")
    continue()
  endif()
  file(STRINGS "${WORK}/build-${folder}/CMakeCache.txt" chosen REGEX "^KORVANEX_MINGW_CXX:")
  string(REGEX REPLACE "^[^=]*=" "" chosen "${chosen}")
  if(NOT chosen STREQUAL "${WORK}/${folder}/${expected}")
    string(APPEND failures "${folder}: the toolchain file took '${chosen}', expected ${WORK}/${folder}/${expected}\n")
  else()
    message(STATUS "${folder}: ${expected}")
  endif()
endforeach()
file(REMOVE_RECURSE "${WORK}")
if(NOT failures STREQUAL "")
  message(FATAL_ERROR "${failures}")
endif()
