# Configures the project in a fresh folder and expects the configure step to
# fail with a given message.
#   cmake -DSOURCE=<dir> -DWORK=<dir> -DEXPECT=<regex> [-DSKIP_IF=<regex>]
#         -DARGS=<arg|arg|...> -P expect_refusal.cmake
# SKIP_IF: output that means the machine lacks what the case needs; the
# script then prints the reason and "SKIPPED" (the test's skip expression).
cmake_minimum_required(VERSION 3.25)

string(REPLACE "|" ";" args "${ARGS}")
file(REMOVE_RECURSE "${WORK}")
execute_process(COMMAND "${CMAKE_COMMAND}" -S "${SOURCE}" -B "${WORK}" ${args}
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 240)
set(output "${out}${err}")
# CMake wraps long messages: compare the text with its line breaks undone.
string(REGEX REPLACE "[ \n]+" " " flat "${output}")
file(REMOVE_RECURSE "${WORK}")

if(DEFINED SKIP_IF AND NOT SKIP_IF STREQUAL "" AND flat MATCHES "${SKIP_IF}")
  message(STATUS "SKIPPED: this machine cannot set up the case (${CMAKE_MATCH_0})")
  return()
endif()
if(status EQUAL 0)
  message(FATAL_ERROR "configure succeeded, expected it to stop with: ${EXPECT}\n${output}")
endif()
if(NOT flat MATCHES "${EXPECT}")
  message(FATAL_ERROR "configure failed, but without the expected message: ${EXPECT}\n${output}")
endif()
message(STATUS "configure stopped as expected: ${CMAKE_MATCH_0}")
