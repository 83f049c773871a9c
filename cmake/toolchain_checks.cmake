# What the build needs of its target and its compiler, checked once at
# configure time so that an unsupported set-up stops here with a reason
# instead of failing later in the build or, worse, at run time.

# The target processor. The benchmark identifies the processor with the x86
# CPUID instruction, builds on SSE2 intrinsics and measures an AVX2 kernel:
# none of it exists on another architecture.
set(korvanex_x86_64_names x86_64 AMD64 amd64 x64 EM64T)
if(NOT CMAKE_SYSTEM_PROCESSOR IN_LIST korvanex_x86_64_names OR NOT CMAKE_SIZEOF_VOID_P EQUAL 8)
  if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    set(korvanex_target_text "a 32-bit ${CMAKE_SYSTEM_PROCESSOR} target")
  else()
    set(korvanex_target_text "${CMAKE_SYSTEM_PROCESSOR}")
  endif()
  message(FATAL_ERROR
    "Korvanex builds for x86-64 only, and the target processor is ${korvanex_target_text}. "
    "The benchmark reads the x86 CPUID instruction, is written with SSE2 intrinsics and measures an AVX2 "
    "kernel; none of these exist on another processor architecture.")
endif()

# The compiler. GCC and Clang on Linux, and MinGW-w64's GCC for Windows
# (cross-built, or natively in an MSYS2 MinGW shell), are the supported
# toolchains: the sources use their intrinsics headers, builtins and flags.
set(korvanex_supported_toolchains "GCC or Clang on Linux, or MinGW-w64 GCC for Windows \
(cross-built with cmake/mingw-w64-x86_64.cmake, or natively in an MSYS2 UCRT64 or MINGW64 shell with the \
windows-native preset)")
if(MSVC OR CMAKE_CXX_SIMULATE_ID STREQUAL "MSVC" OR CMAKE_CXX_COMPILER_FRONTEND_VARIANT STREQUAL "MSVC")
  message(FATAL_ERROR
    "Korvanex does not build with MSVC or clang-cl (found ${CMAKE_CXX_COMPILER_ID} "
    "${CMAKE_CXX_COMPILER_VERSION}). Supported toolchains: ${korvanex_supported_toolchains}.")
endif()
if(NOT CMAKE_CXX_COMPILER_ID MATCHES "^(GNU|Clang)$" OR (WIN32 AND NOT (MINGW AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")))
  message(FATAL_ERROR
    "Korvanex does not build with ${CMAKE_CXX_COMPILER_ID} ${CMAKE_CXX_COMPILER_VERSION} for "
    "${CMAKE_SYSTEM_NAME}. Supported toolchains: ${korvanex_supported_toolchains}.")
endif()

# The OpenMP runtime. The program is made for GCC's libgomp: how it sizes its
# worker threads' stacks, how it treats OMP_THREAD_LIMIT and how it fails when
# a thread cannot be started are part of the program's behaviour, and other
# runtimes (LLVM's libomp, Intel's libiomp5) differ in all three.
#
# Clang links libomp by default, and generates OpenMP code for libomp's entry
# points only (with -fopenmp=libgomp it ignores the directives altogether).
# So with Clang the directives are compiled as usual (-fopenmp), libgomp is
# linked instead of libomp, and src/bench/clang_openmp_bridge.cpp starts the
# regions through libgomp; the GCC installation's omp.h is read through a
# wrapper (cmake/clang-libgomp/omp.h.in). Settings given on the command line
# (OpenMP_CXX_FLAGS and the like) are kept, and checked like the rest below.
set(KORVANEX_CLANG_OPENMP_BRIDGE ${PROJECT_SOURCE_DIR}/src/bench/clang_openmp_bridge.cpp)
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang" AND NOT DEFINED OpenMP_CXX_FLAGS)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libgomp.so
                  OUTPUT_VARIABLE korvanex_clang_libgomp OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  # The GCC installation keeps omp.h in the include folder beside its
  # libraries. A bare file name back means clang found no libgomp.
  if(NOT IS_ABSOLUTE "${korvanex_clang_libgomp}" OR NOT EXISTS "${korvanex_clang_libgomp}")
    message(FATAL_ERROR
      "Clang must link GCC's OpenMP runtime, libgomp, and ${CMAKE_CXX_COMPILER} -print-file-name=libgomp.so "
      "finds none. Install GCC's libgomp development files (Debian: libgcc-<version>-dev, which g++ brings).")
  endif()
  get_filename_component(korvanex_gcc_library_dir "${korvanex_clang_libgomp}" DIRECTORY)
  get_filename_component(korvanex_gcc_library_dir "${korvanex_gcc_library_dir}" REALPATH)
  set(KORVANEX_LIBGOMP_OMP_H "${korvanex_gcc_library_dir}/include/omp.h")
  if(NOT EXISTS "${KORVANEX_LIBGOMP_OMP_H}")
    message(FATAL_ERROR "Clang links libgomp from ${korvanex_gcc_library_dir}, but its omp.h is not in "
                        "${korvanex_gcc_library_dir}/include.")
  endif()
  configure_file(${CMAKE_CURRENT_LIST_DIR}/clang-libgomp/omp.h.in ${CMAKE_BINARY_DIR}/clang-libgomp/omp.h @ONLY)
  set(OpenMP_CXX_FLAGS "-fopenmp" CACHE STRING "Compiler flag for OpenMP directives")
  set(OpenMP_CXX_LIB_NAMES "gomp" CACHE STRING "OpenMP libraries: libgomp")
  set(OpenMP_gomp_LIBRARY "${korvanex_gcc_library_dir}/libgomp.so" CACHE FILEPATH "GCC's libgomp")
  set(OpenMP_CXX_INCLUDE_DIR "${CMAKE_BINARY_DIR}/clang-libgomp" CACHE PATH "Folder of libgomp's omp.h, as Clang reads it")
endif()

# The Windows program links its runtime libraries statically (src/), as does
# the portable Linux one, so the OpenMP library found must be the static
# archive, not the DLL's import one or the shared object.
if(MINGW OR KORVANEX_PORTABLE)
  set(CMAKE_FIND_LIBRARY_SUFFIXES .a)
endif()
find_package(OpenMP REQUIRED COMPONENTS CXX)

# Whatever found it: libgomp and nothing else, and libgomp's own omp.h.
set(korvanex_openmp_problem "")
list(JOIN OpenMP_CXX_LIB_NAMES ", " korvanex_openmp_libraries)
if(NOT "gomp" IN_LIST OpenMP_CXX_LIB_NAMES)
  set(korvanex_openmp_problem "it links ${korvanex_openmp_libraries} instead of libgomp (gomp)")
else()
  foreach(korvanex_other_runtime IN ITEMS omp libomp iomp5 libiomp5 gomp5)
    if(korvanex_other_runtime IN_LIST OpenMP_CXX_LIB_NAMES)
      set(korvanex_openmp_problem "it links ${korvanex_other_runtime} besides libgomp")
    endif()
  endforeach()
endif()
if(korvanex_openmp_problem STREQUAL "")
  # A parallel region that really forms a team, built against libgomp's
  # omp.h; with Clang, through the bridge.
  set(korvanex_probe_dir ${CMAKE_BINARY_DIR}/CMakeFiles/korvanex_openmp_probe)
  file(WRITE ${korvanex_probe_dir}/probe.cpp [[
#include <omp.h>
#ifndef _OPENMP
#error the compiler ignores OpenMP directives
#endif
#ifndef _LIBGOMP_OMP_LOCK_DEFINED
#error this omp.h is not libgomp's
#endif
int main() {
    int team = 0;
#pragma omp parallel num_threads(2)
    if (omp_get_thread_num() == 0) team = omp_get_num_threads();
    return team == 2 ? 0 : 1;
}
]])
  set(korvanex_probe_sources ${korvanex_probe_dir}/probe.cpp)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    list(APPEND korvanex_probe_sources ${KORVANEX_CLANG_OPENMP_BRIDGE})
  endif()
  try_compile(KORVANEX_OPENMP_IS_LIBGOMP ${korvanex_probe_dir}/build SOURCES ${korvanex_probe_sources}
              LINK_LIBRARIES OpenMP::OpenMP_CXX CXX_STANDARD 17 OUTPUT_VARIABLE korvanex_probe_output)
  if(NOT KORVANEX_OPENMP_IS_LIBGOMP)
    string(CONCAT korvanex_openmp_problem "a program with a parallel region does not build with "
                  "'${OpenMP_CXX_FLAGS}', libgomp's omp.h and libgomp alone:\n${korvanex_probe_output}")
  endif()
endif()
if(NOT korvanex_openmp_problem STREQUAL "")
  message(FATAL_ERROR
    "Korvanex needs GCC's OpenMP runtime, libgomp, and the OpenMP set-up found does not give it: "
    "${korvanex_openmp_problem}. The program relies on libgomp's behaviour: worker stacks that follow the "
    "process's default thread stack size, OMP_THREAD_LIMIT honoured without messages, and a thread that "
    "cannot start ending the run in the documented way. LLVM's libomp and Intel's libiomp5 differ in each. "
    "With Clang, leave OpenMP_CXX_FLAGS unset: the build then links libgomp.")
endif()
