# File names in korvanex-report are UTF-8 on every system: a path is made
# with platform::path_of and read with platform::name_of, and files are
# opened with platform::open_file. path::string(), a path made straight from
# a std::string and std::fopen take the ANSI code page on Windows, where they
# lose every name outside it; this fails on any of them under src/report.
#
#   cmake -DSOURCE=<src/report> -P check_names.cmake
cmake_minimum_required(VERSION 3.25)

file(GLOB_RECURSE files RELATIVE ${SOURCE} ${SOURCE}/*.h ${SOURCE}/*.cpp)
set(problems "")
foreach(file IN LISTS files)
  file(STRINGS ${SOURCE}/${file} lines)
  set(number 0)
  foreach(line IN LISTS lines)
    math(EXPR number "${number} + 1")
    if(line MATCHES "\\.string\\(\\)|std::fopen|[^_]fopen\\(|(fs|filesystem)::path\\([^)\"]|(fs|filesystem)::path [a-z_]+\\(")
      list(APPEND problems "${file}:${number}: ${line}")
    endif()
  endforeach()
endforeach()
if(problems)
  list(JOIN problems "\n  " text)
  message(FATAL_ERROR "file names that bypass platform/names.h:\n  ${text}")
endif()
