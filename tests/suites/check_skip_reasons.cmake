# The list of tests that did not run, printed after a ctest run, from a JUnit
# file that ctest wrote: two GoogleTest skips (one reason of two lines) and a
# script's skip, beside a test that ran. Each reason appears alone, without
# GoogleTest's summary lines.
#   cmake -DSCRIPT=<skip_reasons.cmake> -DRESULTS=<JUnit file> -P check_skip_reasons.cmake
cmake_minimum_required(VERSION 3.25)

execute_process(COMMAND "${CMAKE_COMMAND}" "-DRESULTS=${RESULTS}" -P "${SCRIPT}"
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
set(expected [[

3 tests did not run:
  Cgroup.MemoryLimit
      no memory cgroup of 512 MiB can be made: cannot create /sys/fs/cgroup/memory/korvanex-test-42: Read-only file system
  Cgroup.TwoLines
      first line
      second line
  script.skips
      podman cannot build an image here

]])
if(NOT status EQUAL 0 OR NOT "${out}${err}" STREQUAL expected)
  message(FATAL_ERROR "skip_reasons.cmake printed (status ${status}):\n${out}${err}\nexpected:\n${expected}")
endif()
